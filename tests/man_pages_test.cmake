# Renders every generated man page with man -l, as a reader would, and
# fails on any warning of the formatter or a page without its sections.
# Takes MAN (the man program) and PAGES_DIR (the build's docs folder).

file(GLOB pages ${PAGES_DIR}/man1/*.1 ${PAGES_DIR}/man3/*.3)
list(LENGTH pages count)
if(count LESS 3)
  message(FATAL_ERROR "too few man pages in ${PAGES_DIR}: ${pages}")
endif()
string(ASCII 8 backspace)
foreach(page IN LISTS pages)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MAN_KEEP_FORMATTING=0
                    ${MAN} --warnings=w -l ${page}
                  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
  get_filename_component(name ${page} NAME)
  # Off a terminal man emboldens by overstriking: X backspace X.
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${name}: man -l failed (${status}):\n${warnings}")
  endif()
  foreach(section IN ITEMS NAME SYNOPSIS DESCRIPTION "SEE ALSO")
    if(NOT text MATCHES "\n${section}\n")
      message(FATAL_ERROR "${name}: no ${section} section in\n${text}")
    endif()
  endforeach()
endforeach()
message(STATUS "${count} man pages render")
