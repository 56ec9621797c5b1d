# The Debian packages: one per install component, laid out as Debian lays
# out a library: the runtime under its soname's package name, the files for
# building against it beside it, the tools apart. Whatever lands in a
# component is packaged with it. Included from Install.cmake before CPack.

set(KZM_DEB_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(KZM_DEB_RUNTIME libtarvello-kzm${PROJECT_VERSION_MAJOR})
set(KZM_DEB_DEV libtarvello-kzm-dev)
set(KZM_DEB_TOOLS tarvello-kzm-tools)
set(KZM_DEB_COMPONENTS runtime dev)
if(KZM_BUILD_TOOLS)
  list(APPEND KZM_DEB_COMPONENTS tools)
endif()

# The changelog is written by hand; its latest entry must be this version.
file(STRINGS ${KZM_DEB_DIR}/changelog KZM_DEB_LATEST LIMIT_COUNT 1)
string(REPLACE "." "\\." KZM_VERSION_PATTERN ${PROJECT_VERSION})
if(NOT KZM_DEB_LATEST MATCHES "^tarvello-kzm \\(${KZM_VERSION_PATTERN}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: the latest entry is not "
    "for version ${PROJECT_VERSION}: ${KZM_DEB_LATEST}")
endif()

# ---------------------------------------------------------------- documents

# Debian wants the changelog compressed at the maximum level and without a
# time stamp, so that rebuilds give the same bytes.
find_program(KZM_GZIP gzip REQUIRED)
set(KZM_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog.gz)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/debian)
execute_process(COMMAND ${KZM_GZIP} -9nc ${KZM_DEB_DIR}/changelog
  OUTPUT_FILE ${KZM_DEB_CHANGELOG} RESULT_VARIABLE KZM_GZIP_STATUS)
if(NOT KZM_GZIP_STATUS EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${KZM_DEB_DIR}/changelog")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KZM_DEB_DIR}/changelog)

foreach(component IN LISTS KZM_DEB_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KZM_DEB_${upper}})
  install(FILES ${KZM_DEB_DIR}/copyright ${KZM_DEB_CHANGELOG}
    DESTINATION ${docdir} COMPONENT ${component})
  # The README tells integrators and tool users how to start; the runtime
  # library alone is loaded by hosts that bring their own documents.
  if(NOT component STREQUAL "runtime")
    install(FILES README.md DESTINATION ${docdir} COMPONENT ${component})
  endif()
endforeach()

# The example host as an integrator copies it: its CMake file and Makefile
# build it against the installed package.
install(FILES examples/CMakeLists.txt examples/Makefile examples/minimal_host.cpp
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KZM_DEB_DEV}/examples COMPONENT dev)

# ---------------------------------------------------------------- packages

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${KZM_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE tarvello-kzm)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()

# The development files and the tools match the library of the same build.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KZM_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "controller communication driver library
The shared library that an operator-panel host loads to talk to one family
of programmable logic controllers over a serial link. The host owns the port
and the screens; the driver builds the ASCII request frames, checks and
decodes the replies with retries, keeps a local image of the controller's
registers, merges the host's variables into block reads and offers the
editor's address checks, with translatable messages.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${KZM_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The public headers include QtCore; the example host drives its port with
# QtSerialPort, which a host of one's own may not use.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS qtbase5-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "libqt5serialport5-dev, cmake, pkg-config, tarvello-kzm-tools")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "controller communication driver library - development files
The public headers of the driver library (the shared records and the entry
points), the link for building against it, the CMake package
(find_package(TarvelloKzm)) and pkg-config file (tarvello-kzm) that carry
its QtCore dependency, and the reference pages of the entry points
(section 3).
.
A complete example host, built with CMake or make against this package,
is in /usr/share/doc/libtarvello-kzm-dev/examples; it needs QtSerialPort
(libqt5serialport5-dev) and runs against kzm-sim from tarvello-kzm-tools.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${KZM_DEB_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
# The panel in Chinese: a font with the CJK glyphs (without one its texts and
# the Language menu show boxes) and Qt's own catalogues for its dialogs.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qttranslations5-l10n")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "simulator, reference host, operator panel and MQTT gateway for the driver
Tools around the driver library, each of which also works without hardware
against a simulated controller:
 - kzm-sim, a controller simulator that speaks the controller's protocol on a
   pseudo-terminal or a serial port, with pacing, faults and animated
   registers;
 - kzm-host, a reference host that loads the driver by path and watches,
   reads and writes registers on a serial port;
 - kzm-panel, a small operator panel (Qt Widgets) with live values, writes,
   a trend and a trace of every exchange;
 - kzm-gateway, a service that publishes the registers on an MQTT broker
   (as JSON topics, or as a Sparkplug B edge node) and takes writes from it,
   with systemd units (kzm-gateway.service, and kzm-gateway@.service for
   several lines on one host) and an example configuration.
Bash completion and manual pages come with each.")

# ---------------------------------------------------------------- control

# dpkg's trigger updates the linker cache. CPack would instead write
# maintainer scripts calling ldconfig whenever it inspects the library
# (to generate shlibs or dependencies), so for the library package it
# inspects nothing: the shlibs file is ours, and the dependencies and the
# checked symbols file come from dpkg-dev in DebianPackageConfig.cmake.
configure_file(${KZM_DEB_DIR}/shlibs.in ${PROJECT_BINARY_DIR}/debian/shlibs @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${KZM_DEB_DIR}/triggers ${PROJECT_BINARY_DIR}/debian/shlibs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)

find_program(KZM_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KZM_DPKG_GENSYMBOLS dpkg-gensymbols)
if(KZM_DPKG_SHLIBDEPS AND KZM_DPKG_GENSYMBOLS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  configure_file(cmake/DebianPackageConfig.cmake.in
    ${PROJECT_BINARY_DIR}/debian/DebianPackageConfig.cmake.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/debian/DebianPackageConfig.cmake
    INPUT ${PROJECT_BINARY_DIR}/debian/DebianPackageConfig.cmake.in)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/debian/DebianPackageConfig.cmake)
else()
  # Without dpkg-dev the runtime dependencies are stated by hand.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libqt5core5a (>= ${KZM_QT_MIN_VERSION})")
  # The host drives its serial port through QtSerialPort; the gateway keeps
  # its journal with SQLite.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    "libqt5core5a (>= ${KZM_QT_MIN_VERSION}), libqt5serialport5 (>= ${KZM_QT_MIN_VERSION}), libsqlite3-0 (>= 3.7.17)")
endif()
