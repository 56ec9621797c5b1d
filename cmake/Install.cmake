# Installation, the CMake and pkg-config packages, and the Debian and archive
# packages. Included at the end of the root CMakeLists.txt, after every target
# exists; targets of optional parts are guarded so that any build installs
# what it has.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(KZM_QT_MAJOR EQUAL 4)
  set(KZM_QT_MIN_VERSION 4.8)
  set(KZM_QT_PC_MODULE QtCore)
else()
  set(KZM_QT_MIN_VERSION 5.15)
  set(KZM_QT_PC_MODULE Qt5Core)
endif()
set(KZM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TarvelloKzm)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Communication driver for a family of programmable logic controllers")

# ---------------------------------------------------------------- library

# Hosts load the driver by path; the soname lets them pin the interface
# generation (libTarvello_Kzm.so.N) while the unversioned link serves builds.
set_target_properties(Tarvello_Kzm PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(Tarvello_Kzm INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The public headers include QtCore.
target_link_libraries(Tarvello_Kzm INTERFACE ${KZM_QT_CORE})

install(TARGETS Tarvello_Kzm EXPORT TarvelloKzmTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Only the records and the entry points; driver.h is the library's own.
install(FILES driver/records.h driver/exports.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvello_kzm)

# ---------------------------------------------------------------- tools

foreach(tool IN ITEMS kzm-host kzm-sim)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# ---------------------------------------------------------------- data

if(TARGET kzm_translations)
  install(FILES ${PROJECT_BINARY_DIR}/translations/tarvello_kzm.qm
    DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvello_kzm/translations)
endif()

# Under the package's name, as Debian expects, rather than the project's.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvello-kzm OPTIONAL)

# ---------------------------------------------------------------- CMake package

install(EXPORT TarvelloKzmTargets
  NAMESPACE TarvelloKzm::
  DESTINATION ${KZM_CMAKE_PACKAGE_DIR})

configure_package_config_file(cmake/TarvelloKzmConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarvelloKzmConfig.cmake
  INSTALL_DESTINATION ${KZM_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarvelloKzmConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/TarvelloKzmConfig.cmake
  ${PROJECT_BINARY_DIR}/TarvelloKzmConfigVersion.cmake
  DESTINATION ${KZM_CMAKE_PACKAGE_DIR})

# ---------------------------------------------------------------- pkg-config

set(KZM_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KZM_PC_TO_PREFIX /prefix/${KZM_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" KZM_PC_TO_PREFIX ${KZM_PC_TO_PREFIX})
# A Qt built with reduced relocations demands position-independent code of
# everything that includes its headers; its CMake target says so, its
# pkg-config file does not.
get_target_property(KZM_QT_OPTIONS ${KZM_QT_CORE} INTERFACE_COMPILE_OPTIONS)
if("-fPIC" IN_LIST KZM_QT_OPTIONS)
  set(KZM_PC_EXTRA_CFLAGS " -fPIC")
endif()
configure_file(cmake/tarvello-kzm.pc.in ${PROJECT_BINARY_DIR}/tarvello-kzm.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvello-kzm.pc DESTINATION ${KZM_PC_DIR})

# ---------------------------------------------------------------- packages

set(CPACK_PACKAGE_NAME tarvello-kzm)
set(CPACK_PACKAGE_VENDOR "Tarvello KZM team")
set(CPACK_PACKAGE_CONTACT "Tarvello KZM team <kzm-team@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION
  "The shared library that an operator-panel host loads to talk to the\n\
controller over its serial link: request frames, reply checking, a local\n\
image of the controller's registers and the editor's address checks.\n\
Also ships the public headers, CMake and pkg-config packages, the message\n\
translations and, where built, the kzm-host and kzm-sim tools.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Building against the headers needs Qt's development files as well.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS qtbase5-dev)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()
find_program(KZM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KZM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev the runtime dependencies are stated by hand.
  set(KZM_QT_DEPENDS "libqt5core5a (>= ${KZM_QT_MIN_VERSION})")
  # The host drives its serial port through QtSerialPort.
  if(TARGET kzm-host)
    string(APPEND KZM_QT_DEPENDS ", libqt5serialport5 (>= ${KZM_QT_MIN_VERSION})")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${KZM_QT_DEPENDS})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackage.cmake)
include(CPack)
