# The gateway's systemd units and its example settings, short of a running
# systemd: each unit checked by systemd-analyze (verify, and the security
# exposure it scores offline); the unit's command line run by the shell as
# systemd would run it, with the credential systemd hands over, once empty
# (no credentials file) and once with a user name and password; the
# template's files and state folder apart for each line; and the shipped
# example gateway.json accepted by kzm-gateway, which then runs on with its
# serial port away.
#
# Takes UNIT and TEMPLATE (the configured unit files), GATEWAY, EXAMPLE and
# WORK_DIR.

# What systemd-analyze scores these units (0 is the best, 10 the worst),
# with room for its rounding: a lost setting shows.
set(most_exposure 2.0)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/bin ${WORK_DIR}/credentials ${WORK_DIR}/units)

find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
  message(FATAL_ERROR "systemd-analyze is not installed (Debian's systemd; scripts/install-deps installs it)")
endif()

# unit file | the name systemd would know it by | settings file | credentials file | state folder
get_filename_component(template_name ${TEMPLATE} NAME)
set(units
  "${UNIT}|kzm-gateway.service|/etc/kzm-gateway/gateway.json|/etc/kzm-gateway/credentials|kzm-gateway"
  "${TEMPLATE}|kzm-gateway@line1.service|/etc/tarvello-kzm/line1.json|/etc/tarvello-kzm/line1.credentials|tarvello-kzm/line1"
  "${TEMPLATE}|kzm-gateway@line2.service|/etc/tarvello-kzm/line2.json|/etc/tarvello-kzm/line2.credentials|tarvello-kzm/line2")

# The unit with systemd's specifiers of instance `instance` replaced, as
# far as these units use them.
function(unit_text file instance out)
  file(READ ${file} text)
  string(REPLACE "%i" "${instance}" text "${text}")
  string(REPLACE "%S" "/var/lib" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# systemd-analyze verify says nothing about a sound unit, and prints every
# key it ignores, so any output is a fault.
function(verify_unit file name)
  get_filename_component(source_name ${file} NAME)
  configure_file(${file} ${WORK_DIR}/units/${source_name} COPYONLY)
  execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${WORK_DIR}/units/${name}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT "${output}${errors}" STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify ${name} (${status}):\n${output}${errors}")
  endif()
  execute_process(COMMAND ${SYSTEMD_ANALYZE} security --offline=true ${WORK_DIR}/units/${name}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT output MATCHES "Overall exposure level for [^:]+: ([0-9.]+)")
    message(FATAL_ERROR "systemd-analyze security ${name} gave no exposure level (${status}):\n${output}${errors}")
  endif()
  set(exposure ${CMAKE_MATCH_1})
  message(STATUS "${name}: exposure ${exposure}")
  if(exposure GREATER most_exposure)
    message(FATAL_ERROR "${name} scores ${exposure} in systemd-analyze security, more than ${most_exposure}:\n${output}")
  endif()
endfunction()

file(WRITE ${WORK_DIR}/bin/kzm-gateway "#!/bin/sh\nprintf '%s\\n' \"$@\"\n")
file(CHMOD ${WORK_DIR}/bin/kzm-gateway PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(credential ${WORK_DIR}/credentials/mqtt)
set(state_folders "")

foreach(entry IN LISTS units)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 file)
  list(GET fields 1 name)
  list(GET fields 2 settings)
  list(GET fields 3 credentials)
  list(GET fields 4 state)
  verify_unit(${file} ${name})
  string(REGEX REPLACE "^kzm-gateway@?(.*)\\.service$" "\\1" instance "${name}")
  unit_text(${file} "${instance}" unit)
  string(REPLACE "\\\n" " " unit "${unit}")
  foreach(line IN ITEMS "LoadCredential=mqtt:${credentials}" "SetCredential=mqtt:\\n" "StateDirectory=${state}"
                        "WorkingDirectory=/var/lib/${state}" "RestartPreventExitStatus=2" "SupplementaryGroups=dialout")
    string(FIND "${unit}" "\n${line}\n" at)
    if(at LESS 0)
      message(FATAL_ERROR "${name} lacks the line ${line}")
    endif()
  endforeach()
  list(APPEND state_folders ${state})

  if(NOT unit MATCHES "\nExecStart=([^\n]+)")
    message(FATAL_ERROR "${name} has no ExecStart")
  endif()
  # "$$" is systemd's escape for "$"; the gateway is replaced by a program
  # that prints its arguments.
  string(REPLACE "$$" "$" command "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "[^ ]*/kzm-gateway " "${WORK_DIR}/bin/kzm-gateway " command "${command}")
  # credential | arguments the gateway must get, separated by commas
  set(cases
    "\n|--config,${settings}"
    "user\nsecret\n|--config,${settings},--credentials,${credential}")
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
      message(FATAL_ERROR "${name}: with the credential \"${content}\" the gateway got (${status}) ${arguments}${errors}\n"
        "expected ${expected}\nfrom: ${command}")
    endif()
  endforeach()
endforeach()

# Two lines never share what they keep (a journal, a session number).
list(REMOVE_DUPLICATES state_folders)
list(LENGTH state_folders folders)
list(LENGTH units unit_count)
if(NOT folders EQUAL unit_count)
  message(FATAL_ERROR "units share a state folder: ${state_folders}")
endif()

# The example is a good file (a bad one is status 2 at once); its adapter
# is not plugged in, which the gateway says and then waits out, retrying,
# until SIGTERM ends it as systemd does (143).
set(log ${WORK_DIR}/example.log)
execute_process(COMMAND sh -c "\"$0\" --config \"$1\" --port \"$2\" --broker 127.0.0.1:1 2>\"$3\" & gateway=$!
    tries=0
    while [ $tries -lt 200 ] && kill -0 $gateway 2>/dev/null && ! grep -q 'trying again' \"$3\"; do
      sleep 0.1; tries=$((tries + 1))
    done
    kill -TERM $gateway 2>/dev/null
    wait $gateway" ${GATEWAY} ${EXAMPLE} ${WORK_DIR}/no-such-port ${log}
  RESULT_VARIABLE status TIMEOUT 60)
file(READ ${log} errors)
if(NOT status EQUAL 143 OR NOT errors MATCHES "no-such-port[^\n]*trying again")
  message(FATAL_ERROR "kzm-gateway --config ${EXAMPLE} with its port away: status ${status}\n${errors}")
endif()
