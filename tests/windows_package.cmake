# Builds the Windows ZIP and checks that it holds what a host needs beside
# the DLL, the headers, the translations and the licence notices.
#
# Takes BUILD_DIR, WORK_DIR and EXTRA_REQUIRED (the tools this build has).

cmake_minimum_required(VERSION 3.18)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP -B ${WORK_DIR}
  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status)
file(GLOB zip ${WORK_DIR}/*.zip)
if(NOT status EQUAL 0 OR NOT zip)
  message(FATAL_ERROR "cpack made no ZIP (${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list ${zip}")
endif()
# Paths inside the package's top folder.
string(REGEX MATCHALL "[^\n]+" entries "${listing}")
set(files "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^[^/]+/(.+[^/])$")
    list(APPEND files "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(doc share/doc/tarvello-kzm)
foreach(required IN ITEMS
    bin/Tarvello_Kzm.dll bin/Qt5Core.dll
    bin/libstdc++-6.dll bin/libgcc_s_dw2-1.dll bin/libwinpthread-1.dll
    include/tarvello_kzm/exports.h include/tarvello_kzm/records.h
    share/tarvello_kzm/translations/tarvello_kzm.ts
    ${doc}/LICENSE ${doc}/README.md
    ${doc}/licenses/qt/LICENSE.LGPL3 ${doc}/licenses/qt/LICENSE.GPL3 ${doc}/licenses/qt/SOURCE
    ${doc}/licenses/mingw-gcc-runtime.txt ${doc}/licenses/mingw-w64-winpthreads.txt
    ${doc}/html/index.html ${doc}/html/tarvello_kzm.3.html ${doc}/html/SetComInfo.3.html
    ${EXTRA_REQUIRED})
  if(NOT required IN_LIST files)
    message(FATAL_ERROR "${zip} lacks ${required}\nholds: ${files}")
  endif()
endforeach()

# Nothing but DLLs and the tools beside the driver: no test programs, no
# Linux builds, no roff pages.
set(programs ${files})
list(FILTER programs INCLUDE REGEX "^bin/")
list(FILTER programs EXCLUDE REGEX "^bin/(platforms/|styles/)?[^/]+\\.dll$")
list(FILTER programs EXCLUDE REGEX "^bin/kzm-(host|sim|panel)\\.exe$")
set(roff ${files})
list(FILTER roff INCLUDE REGEX "^share/man/")
if(roff)
  message(FATAL_ERROR "roff pages in a Windows package: ${roff}")
endif()
if(programs)
  message(FATAL_ERROR "unexpected files in bin/: ${programs}")
endif()
