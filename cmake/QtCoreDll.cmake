# kzm_qt_core_dll(<out> <qt major> <imported location> <qt binary dir>):
# the QtCore DLL that goes beside the driver on Windows. Qt 5's imported
# location is the DLL itself. FindQt4's is the import library (MinGW's
# lib/libQtCore4.a, MSVC's lib/QtCore4.lib); the DLL of the same name is in
# QT_BINARY_DIR, and a host folder without it cannot load the driver.
function(kzm_qt_core_dll out major location binary_dir)
  if(major EQUAL 4)
    get_filename_component(name "${location}" NAME_WE)
    string(REGEX REPLACE "^lib" "" name "${name}")
    set(dll "${binary_dir}/${name}.dll")
  else()
    set(dll "${location}")
  endif()
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "no QtCore DLL at ${dll} (Qt ${major}, imported location ${location})")
  endif()
  set(${out} "${dll}" PARENT_SCOPE)
endfunction()
