# Builds the example host that the development package ships, as an
# integrator does: from a scratch install of the packages' components
# (runtime, dev and tools) and nothing of the source tree, once with its CMake
# file and once with its Makefile (pkg-config); then runs each build against
# the installed kzm-sim.
#
# Takes BUILD_DIR, WORK_DIR, CONFIG, GENERATOR, CXX_COMPILER, SANITIZE and
# RUN_HOST (the script that runs a host against kzm-sim).

set(prefix ${WORK_DIR}/prefix)
set(kit ${WORK_DIR}/kit)
file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

foreach(component IN ITEMS runtime dev tools)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG} --component ${component})
endforeach()

set(examples ${prefix}/share/doc/libtarvello-kzm-dev/examples)
foreach(file IN ITEMS CMakeLists.txt Makefile minimal_host.cpp)
  if(NOT EXISTS ${examples}/${file})
    message(FATAL_ERROR "the development files lack examples/${file}")
  endif()
endforeach()
# Copied out, as the README tells: the installed folder is read-only.
file(COPY ${examples}/ DESTINATION ${kit})

file(GLOB_RECURSE library ${prefix}/lib*/libTarvello_Kzm.so.[0-9])
file(GLOB_RECURSE pc_file ${prefix}/lib*/tarvello-kzm.pc)
if(NOT library OR NOT pc_file)
  message(FATAL_ERROR "no driver library or pkg-config file under ${prefix}")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)

# Warnings fail this build as they fail the project's own; a sanitized driver
# loads only into a program with the same runtime.
set(flags "-Wall -Wextra -Werror")
set(link_flags "")
if(SANITIZE)
  string(APPEND flags " -fsanitize=${SANITIZE}")
  set(link_flags "-fsanitize=${SANITIZE}")
endif()
set(environment ${CMAKE_COMMAND} -E env CMAKE_PREFIX_PATH=${prefix} PKG_CONFIG_PATH=${pc_dir})

# ---------------------------------------------------------------- CMake

run(${environment} ${CMAKE_COMMAND} -S ${kit} -B ${kit}/build -G ${GENERATOR}
  -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}")
# Found in the scratch prefix, not in some earlier installation.
file(STRINGS ${kit}/build/CMakeCache.txt package_dir REGEX "^TarvelloKzm_DIR:")
if(NOT package_dir MATCHES "=${prefix}/")
  message(FATAL_ERROR "package found elsewhere: ${package_dir}")
endif()
run(${CMAKE_COMMAND} --build ${kit}/build --config ${CONFIG})
message(STATUS "built with CMake; against kzm-sim:")
run(${RUN_HOST} ${prefix}/bin/kzm-sim ${kit}/build/minimal_host ${library})

# ---------------------------------------------------------------- make

find_program(MAKE_PROGRAM make REQUIRED)
run(${environment} ${MAKE_PROGRAM} -C ${kit} CXX=${CXX_COMPILER} "CXXFLAGS=${flags}" "LDFLAGS=${link_flags}")
message(STATUS "built with make and pkg-config; against kzm-sim:")
run(${RUN_HOST} ${prefix}/bin/kzm-sim ${kit}/minimal_host ${library})
