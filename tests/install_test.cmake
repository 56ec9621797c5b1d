# Installs the build into a fresh prefix, checks what landed there, then
# builds and runs a host-like project against the installed package only.
#
# Takes BUILD_DIR, WORK_DIR, CONSUMER_DIR, CONFIG, GENERATOR, CXX_COMPILER,
# TOOLCHAIN_FILE, SANITIZE, README (the project's README, installed when it
# exists), HOST_BUILT and SIM_BUILT (0 or 1).

set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${shown}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG})

# ---------------------------------------------------------------- the tree

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
set(libdir "lib[^/]*(/[^/]+)?")
set(required
  "${libdir}/libTarvello_Kzm\\.so\\.[0-9]+\\.[0-9]+\\.[0-9]+"
  "${libdir}/libTarvello_Kzm\\.so\\.[0-9]+"
  "${libdir}/libTarvello_Kzm\\.so"
  "include/tarvello_kzm/records\\.h"
  "include/tarvello_kzm/exports\\.h"
  "share/tarvello_kzm/translations/tarvello_kzm\\.qm"
  "${libdir}/cmake/TarvelloKzm/TarvelloKzmConfig\\.cmake"
  "${libdir}/cmake/TarvelloKzm/TarvelloKzmConfigVersion\\.cmake"
  "${libdir}/cmake/TarvelloKzm/TarvelloKzmTargets\\.cmake"
  "${libdir}/pkgconfig/tarvello-kzm\\.pc")
if(EXISTS ${README})
  list(APPEND required "share/doc/tarvello-kzm/README\\.md")
endif()
if(HOST_BUILT)
  list(APPEND required "bin/kzm-host")
endif()
if(SIM_BUILT)
  list(APPEND required "bin/kzm-sim")
endif()
if(GATEWAY_BUILT)
  list(APPEND required "bin/kzm-gateway" "lib/systemd/system/kzm-gateway\\.service")
endif()
# Man pages, when this build could make them.
if(EXISTS ${BUILD_DIR}/docs/man3)
  list(APPEND required "share/man/man3/tarvello_kzm\\.3\\.gz" "share/man/man3/DataCom\\.3\\.gz")
  if(HOST_BUILT)
    list(APPEND required "share/man/man1/kzm-host\\.1\\.gz")
  endif()
  if(SIM_BUILT)
    list(APPEND required "share/man/man1/kzm-sim\\.1\\.gz")
  endif()
  if(GATEWAY_BUILT)
    list(APPEND required "share/man/man1/kzm-gateway\\.1\\.gz")
  endif()
endif()
foreach(pattern IN LISTS required)
  set(hits ${installed})
  list(FILTER hits INCLUDE REGEX "^${pattern}$")
  if(NOT hits)
    message(FATAL_ERROR "not installed: ${pattern}\ninstalled: ${installed}")
  endif()
endforeach()

# The driver's own header and everything else private stay out.
set(headers ${installed})
list(FILTER headers INCLUDE REGEX "^include/")
if(NOT headers STREQUAL "include/tarvello_kzm/exports.h;include/tarvello_kzm/records.h")
  message(FATAL_ERROR "unexpected headers installed: ${headers}")
endif()

# ---------------------------------------------------------------- a consumer

set(consumer_options -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(TOOLCHAIN_FILE)
  list(APPEND consumer_options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
if(SANITIZE)
  # A sanitized driver loads only into a program with the same runtime.
  list(APPEND consumer_options
    -DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE}
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE})
endif()
# The environment's prefix path, because a toolchain file may set its own
# CMAKE_PREFIX_PATH variable and hide one given on the command line; and
# pkg-config's own path, which CMake extends from the prefix path only for
# native builds.
set(pc_file ${installed})
list(FILTER pc_file INCLUDE REGEX "/pkgconfig/tarvello-kzm\\.pc$")
get_filename_component(pc_dir ${prefix}/${pc_file} DIRECTORY)
run(${CMAKE_COMMAND} -E env CMAKE_PREFIX_PATH=${prefix} PKG_CONFIG_PATH=${pc_dir}
  ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build} ${consumer_options})

# Found in the fresh prefix, not in some earlier installation.
file(STRINGS ${consumer_build}/CMakeCache.txt package_dir REGEX "^TarvelloKzm_DIR:")
if(NOT package_dir MATCHES "=${prefix}/")
  message(FATAL_ERROR "package found elsewhere: ${package_dir}")
endif()

run(${CMAKE_COMMAND} --build ${consumer_build} --config ${CONFIG})
foreach(program IN ITEMS path_consumer linked_consumer pkgconfig_consumer)
  run(${consumer_build}/${program})
endforeach()
