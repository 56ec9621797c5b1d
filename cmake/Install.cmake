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

# Every install rule names its component (runtime, dev or tools): each is
# one Debian package, and the install test fails on a file outside them.
install(TARGETS Tarvello_Kzm EXPORT TarvelloKzmTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

# Only the records and the entry points; driver.h is the library's own.
install(FILES include/tarvello_kzm/records.h include/tarvello_kzm/exports.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvello_kzm COMPONENT dev)

# The headers alone, with their QtCore dependency, for a host that loads the
# driver by path and links nothing of it: TarvelloKzm::Headers.
set_target_properties(kzm_headers PROPERTIES EXPORT_NAME Headers)
target_include_directories(kzm_headers INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS kzm_headers EXPORT TarvelloKzmTargets)

# ---------------------------------------------------------------- tools

foreach(tool IN ITEMS kzm-host kzm-sim)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

# ---------------------------------------------------------------- data

# The messages' Linguist source, for a host's translators (see
# translations/CMakeLists.txt for why no compiled catalogue ships).
install(FILES translations/tarvello_kzm.ts
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvello_kzm/translations COMPONENT dev)

# ---------------------------------------------------------------- CMake package

install(EXPORT TarvelloKzmTargets
  NAMESPACE TarvelloKzm::
  DESTINATION ${KZM_CMAKE_PACKAGE_DIR} COMPONENT dev)

configure_package_config_file(cmake/TarvelloKzmConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarvelloKzmConfig.cmake
  INSTALL_DESTINATION ${KZM_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarvelloKzmConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/TarvelloKzmConfig.cmake
  ${PROJECT_BINARY_DIR}/TarvelloKzmConfigVersion.cmake
  DESTINATION ${KZM_CMAKE_PACKAGE_DIR} COMPONENT dev)

# ---------------------------------------------------------------- pkg-config

set(KZM_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# Relative to the file by default, so that the tree can be installed under
# any prefix. A distribution package states its prefix, which pkg-config
# then recognises as the system's and leaves out of the flags.
option(KZM_PC_RELOCATABLE "pkg-config file with paths relative to itself" ON)
if(KZM_PC_RELOCATABLE)
  file(RELATIVE_PATH KZM_PC_TO_PREFIX /prefix/${KZM_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" KZM_PC_TO_PREFIX ${KZM_PC_TO_PREFIX})
  set(KZM_PC_PREFIX "\${pcfiledir}/${KZM_PC_TO_PREFIX}")
else()
  set(KZM_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
endif()
# The Cflags carry only our include directory. A Qt built with reduced
# relocations wants -fPIC of every program that includes its headers; its
# CMake target says so, its pkg-config file leaves that to the program's own
# flags, and so does ours (Debian's lintian rejects -fPIC in a .pc file).
configure_file(cmake/tarvello-kzm.pc.in ${PROJECT_BINARY_DIR}/tarvello-kzm.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvello-kzm.pc DESTINATION ${KZM_PC_DIR} COMPONENT dev)

# ---------------------------------------------------------------- packages

set(CPACK_PACKAGE_NAME tarvello-kzm)
set(CPACK_PACKAGE_VENDOR "${KZM_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${KZM_VENDOR} <kzm-team@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION
  "The shared library that an operator-panel host loads to talk to the\n\
controller over its serial link: request frames, reply checking, a local\n\
image of the controller's registers and the editor's address checks.\n\
Also ships the public headers, CMake and pkg-config packages, the message\n\
translations and, where built, the kzm-sim, kzm-host, kzm-panel and\n\
kzm-gateway tools.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  set(CPACK_GENERATOR DEB TGZ)
  include(cmake/DebianPackage.cmake)
endif()
include(cmake/WindowsPackage.cmake)

include(CPack)
