# The 32-bit Windows build: the DLL under the name the host loads, every
# program beside it with the DLLs they all need, and tests run under a
# private, headless Wine prefix inside the build folder. Included from the
# root CMakeLists.txt before any target exists.

if(NOT WIN32)
  return()
endif()

# One folder, laid out as beside a host: the tests find Qt5Core.dll and the
# C++ runtime the way the host's process does.
include(GNUInstallDirs)
set(KZM_WINDOWS_BIN_DIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KZM_WINDOWS_BIN_DIR})

# The C++ runtime stays shared: an exception thrown inside Qt5Core.dll must
# unwind through the same libgcc and libstdc++ as the driver's, or guarded()
# never sees it.
set(KZM_WINDOWS_RUNTIME_DLLS "")
set(runtime "")
if(MINGW)
  set(runtime libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
endif()
foreach(dll IN LISTS runtime)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path "${path}" REALPATH)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${dll}")
  endif()
  list(APPEND KZM_WINDOWS_RUNTIME_DLLS "${path}")
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/QtCoreDll.cmake)
get_target_property(qt_core_location ${KZM_QT_CORE} IMPORTED_LOCATION_RELEASE)
kzm_qt_core_dll(KZM_QT_CORE_DLL ${KZM_QT_MAJOR} "${qt_core_location}" "${QT_BINARY_DIR}")
# kzm_windows_copy(<dll> <folder> <out>): `dll` copied into `folder` without
# its debug sections, which are most of libstdc++'s size; <out> names the copy.
function(kzm_windows_copy dll folder out)
  get_filename_component(name "${dll}" NAME)
  set(copy ${folder}/${name})
  file(MAKE_DIRECTORY ${folder})
  if(NOT CMAKE_STRIP)
    file(COPY "${dll}" DESTINATION ${folder})
  elseif(NOT EXISTS ${copy} OR "${dll}" IS_NEWER_THAN ${copy})
    execute_process(COMMAND ${CMAKE_STRIP} --strip-debug -o ${copy} "${dll}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(${out} ${copy} PARENT_SCOPE)
endfunction()

set(copies "")
foreach(dll IN LISTS KZM_WINDOWS_RUNTIME_DLLS KZM_QT_CORE_DLL)
  kzm_windows_copy("${dll}" ${KZM_WINDOWS_BIN_DIR} copy)
  list(APPEND copies ${copy})
endforeach()
set(KZM_WINDOWS_RUNTIME_DLLS ${copies})

# kzm_windows_qt(COMPONENT <c> MODULES <Qt5::X>... PLUGINS <Qt5::P>... [TEST_MODULES <Qt5::T>...]):
# a Qt program's DLLs beside it, its plugins in the folders Qt looks in
# beside the program (platforms/), both installed with <c>; TEST_MODULES
# are copied for the tests only.
function(kzm_windows_qt)
  cmake_parse_arguments(PARSE_ARGV 0 KZM "" "COMPONENT" "MODULES;PLUGINS;TEST_MODULES")
  foreach(target IN LISTS KZM_MODULES KZM_TEST_MODULES KZM_PLUGINS)
    get_target_property(dll ${target} IMPORTED_LOCATION_RELEASE)
    set(folder ${CMAKE_INSTALL_BINDIR})
    if(target IN_LIST KZM_PLUGINS)
      get_filename_component(kind "${dll}" DIRECTORY)
      get_filename_component(kind "${kind}" NAME)
      string(APPEND folder /${kind})
    endif()
    kzm_windows_copy("${dll}" ${PROJECT_BINARY_DIR}/${folder} copy)
    if(NOT target IN_LIST KZM_TEST_MODULES)
      install(FILES ${copy} DESTINATION ${folder} COMPONENT ${KZM_COMPONENT})
    endif()
  endforeach()
endfunction()

if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
  # Never the user's ~/.wine, never a window: scripts/test starts a
  # persistent wineserver on this same prefix so that each run starts fast.
  # KZM_WINE_ENV runs a command (a test script that starts several Windows
  # programs) in that same environment.
  set(KZM_WINEPREFIX ${PROJECT_BINARY_DIR}/wine)
  set(KZM_WINE_ENV ${CMAKE_COMMAND} -E env
    --unset=DISPLAY --unset=WAYLAND_DISPLAY
    WINEPREFIX=${KZM_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KZM_WINE_ENV} ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# ------------------------------------------------------- version resources

# What each shipped binary is, for Explorer's Details tab; the programs also
# get the icon (IDI_ICON1 is also the icon Qt gives the panel's windows).
set(KZM_WINDOWS_BINARIES
  "Tarvello_Kzm|Tarvello_Kzm controller communication driver"
  "kzm-host|Tarvello_Kzm reference host"
  "kzm-sim|Tarvello_Kzm controller simulator"
  "kzm-panel|Tarvello_Kzm operator panel")

# The commit the build comes from; CMake configures again when HEAD or the
# branch it names moves.
function(kzm_commit out)
  set(commit unknown)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed ERROR_QUIET)
  endif()
  if(GIT_FOUND AND NOT failed)
    set(commit ${head})
    execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE)
    foreach(ref IN ITEMS HEAD ${branch} packed-refs)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${ref}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(EXISTS "${file}")
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
      endif()
    endforeach()
  endif()
  set(${out} ${commit} PARENT_SCOPE)
endfunction()

# The programs' icon, drawn from the panel's SVG at every size Windows asks for.
function(kzm_windows_icon out)
  find_program(KZM_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(KZM_ICOTOOL icotool REQUIRED)
  set(svg ${PROJECT_SOURCE_DIR}/tools/panel/kzm-panel.svg)
  set(folder ${PROJECT_BINARY_DIR}/resources)
  set(icon ${folder}/kzm.ico)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${svg})
  file(MAKE_DIRECTORY ${folder})
  set(pngs "")
  foreach(size IN ITEMS 16 24 32 48 256)
    set(png ${folder}/kzm-${size}.png)
    execute_process(COMMAND ${KZM_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${svg}
      COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND pngs ${png})
  endforeach()
  execute_process(COMMAND ${KZM_ICOTOOL} --create --output ${icon} ${pngs} COMMAND_ERROR_IS_FATAL ANY)
  set(${out} ${icon} PARENT_SCOPE)
endfunction()

kzm_commit(KZM_COMMIT)
kzm_windows_icon(KZM_WINDOWS_ICON)
enable_language(RC)

# Gives each of KZM_WINDOWS_BINARIES that this build has its version
# resource. Called once every target exists.
function(kzm_windows_resources)
  set(icon ${KZM_WINDOWS_ICON})
  foreach(entry IN LISTS KZM_WINDOWS_BINARIES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 KZM_RC_NAME)
    list(GET entry 1 KZM_RC_DESCRIPTION)
    if(NOT TARGET ${KZM_RC_NAME})
      continue()
    endif()
    get_target_property(type ${KZM_RC_NAME} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(KZM_RC_FILE_TYPE VFT_APP)
      set(KZM_RC_FILE_NAME ${KZM_RC_NAME}.exe)
      set(KZM_RC_ICON "IDI_ICON1 ICON \"${icon}\"")
    else()
      set(KZM_RC_FILE_TYPE VFT_DLL)
      set(KZM_RC_FILE_NAME ${KZM_RC_NAME}.dll)
      set(KZM_RC_ICON "")
    endif()
    set(rc ${PROJECT_BINARY_DIR}/resources/${KZM_RC_NAME}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
    target_sources(${KZM_RC_NAME} PRIVATE ${rc})
    set_source_files_properties(${rc} TARGET_DIRECTORY ${KZM_RC_NAME} PROPERTIES OBJECT_DEPENDS ${icon})
  endforeach()
endfunction()
