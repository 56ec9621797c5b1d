# The gateway's systemd unit and its example settings, short of systemd:
# the unit's command line run by the shell as systemd would run it, with
# the credential systemd hands over, once empty (no credentials file) and
# once with a user name and password; and the shipped example gateway.json
# accepted by kzm-gateway (it then fails only at the serial port).
#
# Takes UNIT (the configured unit file), GATEWAY, EXAMPLE and WORK_DIR.

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/bin ${WORK_DIR}/credentials)

file(READ ${UNIT} unit)
string(REPLACE "\\\n" " " unit "${unit}")
foreach(line IN ITEMS "LoadCredential=mqtt:/etc/kzm-gateway/credentials" "SetCredential=mqtt:\\n")
  string(FIND "${unit}" "\n${line}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${UNIT} lacks the line ${line}")
  endif()
endforeach()
if(NOT unit MATCHES "\nExecStart=([^\n]+)")
  message(FATAL_ERROR "${UNIT} has no ExecStart")
endif()
# "$$" is systemd's escape for "$"; the gateway is replaced by a program
# that prints its arguments.
string(REPLACE "$$" "$" command "${CMAKE_MATCH_1}")
string(REGEX REPLACE "[^ ]*/kzm-gateway " "${WORK_DIR}/bin/kzm-gateway " command "${command}")
file(WRITE ${WORK_DIR}/bin/kzm-gateway "#!/bin/sh\nprintf '%s\\n' \"$@\"\n")
file(CHMOD ${WORK_DIR}/bin/kzm-gateway PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(credential ${WORK_DIR}/credentials/mqtt)
# credential | arguments the gateway must get, separated by commas
set(cases
  "\n|--config,/etc/kzm-gateway/gateway.json"
  "user\nsecret\n|--config,/etc/kzm-gateway/gateway.json,--credentials,${credential}")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^[^|]*" content "${case}")
  string(REGEX REPLACE "^[^|]*\\|" "" expected "${case}")
  string(REPLACE "," ";" expected "${expected}")
  file(WRITE ${credential} "${content}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env CREDENTIALS_DIRECTORY=${WORK_DIR}/credentials sh -c "${command}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  string(REGEX REPLACE "\n$" "" output "${output}")
  string(REPLACE "\n" ";" arguments "${output}")
  if(NOT status EQUAL 0 OR NOT arguments STREQUAL expected)
    message(FATAL_ERROR "with the credential \"${content}\" the gateway got (${status}) ${arguments}${errors}\n"
      "expected ${expected}\nfrom: ${command}")
  endif()
endforeach()

# Exit status 2 would be a bad configuration; 1 is the port that is not there.
execute_process(COMMAND ${GATEWAY} --config ${EXAMPLE} --port ${WORK_DIR}/no-such-port --broker 127.0.0.1:1
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 20)
if(NOT status EQUAL 1 OR NOT errors MATCHES "no-such-port")
  message(FATAL_ERROR "kzm-gateway --config ${EXAMPLE}: status ${status}\n${output}${errors}")
endif()
