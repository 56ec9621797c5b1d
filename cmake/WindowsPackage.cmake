# The Windows ZIP: the DLL with what it needs beside it (Qt5Core.dll and the
# MinGW C++ runtime), the headers and translations the ordinary install rules
# give, and the licence notices of everything shipped that is not ours.
# Included from Install.cmake before CPack.

if(NOT WIN32)
  return()
endif()

install(FILES ${KZM_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# The driver's own licence and README, beside the others' notices.
set(KZM_WINDOWS_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvello-kzm)
install(FILES LICENSE README.md DESTINATION ${KZM_WINDOWS_DOC_DIR} COMPONENT runtime)
set(KZM_LICENSE_DIR ${KZM_WINDOWS_DOC_DIR}/licenses)
# scripts/build-qt-mingw leaves Qt's licence texts and a note on where its
# source comes from in the prefix; another Qt brings its own notices.
get_filename_component(KZM_QT_LICENSES "${KZM_QT_CORE_DLL}/../../licenses" ABSOLUTE)
if(EXISTS ${KZM_QT_LICENSES}/SOURCE)
  install(DIRECTORY ${KZM_QT_LICENSES}/ DESTINATION ${KZM_LICENSE_DIR}/qt COMPONENT runtime)
else()
  message(WARNING "no licence notices beside ${KZM_QT_CORE_DLL}; the package will lack Qt's")
endif()
# libstdc++ and libgcc (GPL with the runtime library exception) and
# winpthreads, as Debian's packages of them state.
if(MINGW AND CMAKE_HOST_UNIX)
  install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright
    DESTINATION ${KZM_LICENSE_DIR} RENAME mingw-gcc-runtime.txt COMPONENT runtime)
  install(FILES /usr/share/doc/mingw-w64-common/copyright
    DESTINATION ${KZM_LICENSE_DIR} RENAME mingw-w64-winpthreads.txt COMPONENT runtime)
endif()

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_SYSTEM_NAME win32)

# The installer (CPack's NSIS, Debian's nsis package, with the template in
# packaging/windows): everything the ZIP holds under Program Files,
# Start-menu entries for the panel, the reference pages and a console with
# the tools on its PATH, an uninstaller that takes all of it away again, and
# the choice (off by default, /ADDTOPATH when silent) of the tools' folder on
# the system PATH. One package: a host needs all of it.
list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
set(CPACK_NSIS_PACKAGE_NAME "Tarvello_Kzm ${PROJECT_VERSION}")
# Add/Remove Programs shows the version in a column of its own.
set(CPACK_NSIS_DISPLAY_NAME "Tarvello_Kzm")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Tarvello_Kzm")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Tarvello_Kzm")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_NSIS_KZM_ICON ${KZM_WINDOWS_ICON})
set(CPACK_NSIS_KZM_PRODUCT_VERSION "${PROJECT_VERSION} (commit ${KZM_COMMIT})")
set(CPACK_NSIS_KZM_COPYRIGHT "Copyright (C) 2026 ${KZM_VENDOR}, LGPL-2.1-or-later")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\kzm-panel.exe")
# The product has no web site of its own: "about" is its reference pages.
set(CPACK_NSIS_KZM_ABOUT_PAGE "share\\doc\\tarvello-kzm\\html\\index.html")
set(CPACK_PACKAGE_EXECUTABLES kzm-panel kzm-panel)
set(CPACK_NSIS_MENU_LINKS
  "${KZM_WINDOWS_DOC_DIR}/html/index.html" "Reference pages"
  "${KZM_WINDOWS_DOC_DIR}/licenses" "Licence notices")
