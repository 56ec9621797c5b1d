# kzm_qt_core_dll picks the DLL a host loads, not Qt 4's import library:
# checked against fake Qt 4 (MinGW and MSVC) and Qt 5 prefix layouts.
#
# Takes WORK_DIR.

cmake_minimum_required(VERSION 3.18)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/QtCoreDll.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
foreach(file IN ITEMS qt4/lib/libQtCore4.a qt4/lib/QtCore4.lib qt4/bin/QtCore4.dll qt5/bin/Qt5Core.dll
    broken/lib/libQtCore4.a)
  file(WRITE ${WORK_DIR}/${file} "")
endforeach()

# major, imported location, binary dir, expected DLL
set(cases
  "4|${WORK_DIR}/qt4/lib/libQtCore4.a|${WORK_DIR}/qt4/bin|${WORK_DIR}/qt4/bin/QtCore4.dll"
  "4|${WORK_DIR}/qt4/lib/QtCore4.lib|${WORK_DIR}/qt4/bin|${WORK_DIR}/qt4/bin/QtCore4.dll"
  "5|${WORK_DIR}/qt5/bin/Qt5Core.dll||${WORK_DIR}/qt5/bin/Qt5Core.dll")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 major)
  list(GET case 1 location)
  list(GET case 2 binary_dir)
  list(GET case 3 expected)
  kzm_qt_core_dll(dll ${major} "${location}" "${binary_dir}")
  if(NOT dll STREQUAL expected)
    message(FATAL_ERROR "Qt ${major} with ${location}: got ${dll}, expected ${expected}")
  endif()
endforeach()

# A Qt 4 whose DLL is missing stops the configuration, naming the path.
file(WRITE ${WORK_DIR}/missing.cmake "include(${CMAKE_CURRENT_LIST_DIR}/../cmake/QtCoreDll.cmake)\n"
  "kzm_qt_core_dll(dll 4 ${WORK_DIR}/broken/lib/libQtCore4.a ${WORK_DIR}/broken/bin)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK_DIR}/missing.cmake RESULT_VARIABLE status ERROR_VARIABLE error)
if(status EQUAL 0 OR NOT error MATCHES "no QtCore DLL at[ \n]+${WORK_DIR}/broken/bin/QtCore4.dll")
  message(FATAL_ERROR "a missing QtCore4.dll was not reported: ${status} ${error}")
endif()
