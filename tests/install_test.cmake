# Installs the build component by component, checks that every installed
# file belongs to one of the packages' components and that each component
# holds its files, then builds and runs a host-like project against the
# runtime and development components only.
#
# Takes BUILD_DIR, WORK_DIR, CONSUMER_DIR, CONFIG, GENERATOR, CXX_COMPILER,
# TOOLCHAIN_FILE, SANITIZE, DEB_DOCS (1 where each package carries its
# Debian documents), HOST_BUILT, SIM_BUILT, GATEWAY_BUILT and PANEL_BUILT
# (0 or 1).

set(components runtime dev tools)
set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/consumer)
file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

# Sets var to the files installed under dir, relative to it.
function(list_installed var dir)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

function(install_into dir)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${dir} --config ${CONFIG} ${ARGN})
endfunction()

# ---------------------------------------------------------------- components

install_into(${WORK_DIR}/all)
list_installed(everything ${WORK_DIR}/all)
set(unclaimed ${everything})
foreach(component IN LISTS components)
  install_into(${WORK_DIR}/${component} --component ${component})
  list_installed(files_${component} ${WORK_DIR}/${component})
  if(files_${component})
    list(REMOVE_ITEM unclaimed ${files_${component}})
  endif()
endforeach()
# An install rule without COMPONENT lands in "Unspecified", which no
# package ships.
if(unclaimed)
  list(JOIN components ", " names)
  message(FATAL_ERROR "installed outside the components ${names} "
    "(give their install rules a COMPONENT): ${unclaimed}")
endif()

set(libdir "lib[^/]*(/[^/]+)?")
# component | file (a pattern)
set(required
  "runtime|${libdir}/libTarvello_Kzm\\.so\\.[0-9]+\\.[0-9]+\\.[0-9]+"
  "runtime|${libdir}/libTarvello_Kzm\\.so\\.[0-9]+"
  "dev|share/tarvello_kzm/translations/tarvello_kzm\\.ts"
  "dev|${libdir}/libTarvello_Kzm\\.so"
  "dev|include/tarvello_kzm/records\\.h"
  "dev|include/tarvello_kzm/exports\\.h"
  "dev|${libdir}/cmake/TarvelloKzm/TarvelloKzmConfig\\.cmake"
  "dev|${libdir}/cmake/TarvelloKzm/TarvelloKzmConfigVersion\\.cmake"
  "dev|${libdir}/cmake/TarvelloKzm/TarvelloKzmTargets\\.cmake"
  "dev|${libdir}/pkgconfig/tarvello-kzm\\.pc")
set(tools_built "")
if(HOST_BUILT)
  list(APPEND tools_built kzm-host)
endif()
if(SIM_BUILT)
  list(APPEND tools_built kzm-sim)
endif()
if(GATEWAY_BUILT)
  list(APPEND tools_built kzm-gateway)
  list(APPEND required "tools|lib/systemd/system/kzm-gateway\\.service" "tools|lib/systemd/system/kzm-gateway@\\.service"
    "tools|share/doc/tarvello-kzm-tools/examples/gateway\\.json"
    "tools|share/doc/tarvello-kzm-tools/examples/node-red-influxdb\\.json")
endif()
if(PANEL_BUILT)
  list(APPEND tools_built kzm-panel)
endif()
foreach(tool IN LISTS tools_built)
  list(APPEND required "tools|bin/${tool}" "tools|share/bash-completion/completions/${tool}")
  if(EXISTS ${BUILD_DIR}/docs/man1)
    list(APPEND required "tools|share/man/man1/${tool}\\.1\\.gz")
  endif()
endforeach()
# The exports' man pages, where this build makes them.
if(EXISTS ${BUILD_DIR}/docs/man3)
  list(APPEND required "dev|share/man/man3/tarvello_kzm\\.3\\.gz" "dev|share/man/man3/DataCom\\.3\\.gz")
endif()
if(DEB_DOCS)
  list(APPEND required
    "runtime|share/doc/libtarvello-kzm1/copyright"
    "runtime|share/doc/libtarvello-kzm1/changelog\\.gz"
    "dev|share/doc/libtarvello-kzm-dev/copyright"
    "dev|share/doc/libtarvello-kzm-dev/changelog\\.gz"
    "dev|share/doc/libtarvello-kzm-dev/README\\.md")
  if(tools_built)
    list(APPEND required
      "tools|share/doc/tarvello-kzm-tools/copyright"
      "tools|share/doc/tarvello-kzm-tools/changelog\\.gz"
      "tools|share/doc/tarvello-kzm-tools/README\\.md")
  endif()
endif()
foreach(entry IN LISTS required)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 pattern)
  set(hits ${files_${component}})
  list(FILTER hits INCLUDE REGEX "^${pattern}$")
  if(NOT hits)
    message(FATAL_ERROR "not in ${component}: ${pattern}\n${component} holds: ${files_${component}}")
  endif()
endforeach()

# The driver's own header and everything else private stay out.
set(headers ${everything})
list(FILTER headers INCLUDE REGEX "^include/")
if(NOT headers STREQUAL "include/tarvello_kzm/exports.h;include/tarvello_kzm/records.h")
  message(FATAL_ERROR "unexpected headers installed: ${headers}")
endif()

# ---------------------------------------------------------------- a consumer

# What a host's developer installs: the library and its development files.
install_into(${prefix} --component runtime)
install_into(${prefix} --component dev)
list_installed(installed ${prefix})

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
# Qt's own pkg-config file brings what Qt needs; -fPIC is the program's
# business (and lintian rejects it in a .pc file).
file(STRINGS ${prefix}/${pc_file} pc_lines REGEX "^(Requires|Cflags):")
if(NOT pc_lines MATCHES "Requires: Qt5Core" OR pc_lines MATCHES "-fPIC")
  message(FATAL_ERROR "${pc_file}: ${pc_lines}")
endif()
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
