# Included by CTest: registers one test for each slot of the panel's test
# program, as the program itself lists them (-functions), so that a new slot
# runs without being named anywhere else. Set before this file:
# PANEL_TEST_COMMAND (the program, after the emulator on a cross build) and
# PANEL_TEST_ENVIRONMENT (the tests' ENVIRONMENT property).
set(listing_environment ${PANEL_TEST_ENVIRONMENT})
foreach(assignment IN LISTS listing_environment)
  string(REGEX MATCH "^([^=]+)=(.*)$" matched "${assignment}")
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()
execute_process(COMMAND ${PANEL_TEST_COMMAND} -functions
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE listing_status
  TIMEOUT 120)
# A program that cannot list its slots is a failing test, not an empty list.
if(NOT listing_status EQUAL 0)
  add_test(panel.listSlots ${CMAKE_COMMAND} -E echo "cannot list the panel's tests: ${listing_status} ${listing_error}")
  set_tests_properties(panel.listSlots PROPERTIES WILL_FAIL ON LABELS panel)
  return()
endif()
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
foreach(line IN LISTS listing)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    set(slot ${CMAKE_MATCH_1})
    add_test(panel.${slot} ${PANEL_TEST_COMMAND} ${slot})
    set_tests_properties(panel.${slot} PROPERTIES LABELS panel TIMEOUT 60
      ENVIRONMENT "${PANEL_TEST_ENVIRONMENT}")
  endif()
endforeach()
