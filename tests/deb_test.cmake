# Builds the Debian packages with scripts/deb, checks their names, control
# data and contents, and runs lintian on them: any lintian error fails the
# test; its warnings and notes are listed in the output.
#
# Takes SOURCE_DIR, WORK_DIR, VERSION and BUILD_TOOLS (ON or OFF).

# Runs a command; sets var to its output, or fails with everything it said.
function(run var)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${shown}\n${output}${errors}")
  endif()
  set(${var} "${output}" PARENT_SCOPE)
endfunction()

# Fails with the message unless one of the package's paths matches regex.
function(expect_path regex message)
  set(hits ${paths})
  list(FILTER hits INCLUDE REGEX "${regex}")
  if(NOT hits)
    message(FATAL_ERROR "${message}")
  endif()
endfunction()

set(build ${WORK_DIR}/build)
run(ignored ${CMAKE_COMMAND} -E env KZM_JOBS=4
  ${SOURCE_DIR}/scripts/deb ${build} -DKZM_BUILD_TOOLS=${BUILD_TOOLS})
run(arch dpkg --print-architecture)
run(multiarch dpkg-architecture -qDEB_HOST_MULTIARCH)
string(STRIP "${arch}" arch)
string(STRIP "${multiarch}" multiarch)
string(REPLACE "." "\\." version "${VERSION}")
set(lib "usr/lib/${multiarch}/libTarvello_Kzm\\.so")

# package | what its Depends must name | what it must hold: patterns, each
# list separated by commas
set(packages
  "libtarvello-kzm1|libc6 \\(>= [^)]+\\),libqt5core5a \\(>= [^)]+\\)|${lib}\\.${version},${lib}\\.1 -> libTarvello_Kzm\\.so\\.${version}"
  "libtarvello-kzm-dev|libtarvello-kzm1 \\(= ${version}\\),qtbase5-dev|${lib} -> libTarvello_Kzm\\.so\\.1,usr/lib/${multiarch}/pkgconfig/tarvello-kzm\\.pc,\
usr/share/doc/libtarvello-kzm-dev/examples/CMakeLists\\.txt,usr/share/doc/libtarvello-kzm-dev/examples/minimal_host\\.cpp")
if(BUILD_TOOLS)
  list(APPEND packages
    "tarvello-kzm-tools|libtarvello-kzm1 \\(= ${version}\\),libqt5serialport5 \\(>= [^)]+\\),libsqlite3-0 \\(>= [^)]+\\)|usr/bin/kzm-host,usr/bin/kzm-sim,\
usr/bin/kzm-panel,usr/bin/kzm-gateway,usr/lib/systemd/system/kzm-gateway\\.service,\
usr/lib/systemd/system/kzm-gateway@\\.service,\
usr/share/doc/tarvello-kzm-tools/examples/gateway\\.json,\
usr/share/doc/tarvello-kzm-tools/examples/node-red-influxdb\\.json,\
usr/share/bash-completion/completions/kzm-gateway,usr/share/bash-completion/completions/kzm-panel")
endif()

set(expected_debs "")
foreach(entry IN LISTS packages)
  string(REGEX MATCH "^[^|]+" name "${entry}")
  list(APPEND expected_debs ${build}/${name}_${VERSION}_${arch}.deb)
endforeach()
# scripts/deb removes the packages of an earlier run first.
file(GLOB debs ${build}/*.deb)
list(SORT debs)
list(SORT expected_debs)
if(NOT debs STREQUAL expected_debs)
  message(FATAL_ERROR "packages made: ${debs}\nexpected: ${expected_debs}")
endif()

foreach(entry IN LISTS packages)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 depends_patterns)
  list(GET entry 2 content_patterns)
  string(REPLACE "," ";" depends_patterns "${depends_patterns}")
  string(REPLACE "," ";" content_patterns "${content_patterns}")
  set(deb ${build}/${name}_${VERSION}_${arch}.deb)

  run(depends dpkg-deb --field ${deb} Depends)
  foreach(pattern IN ITEMS ${depends_patterns})
    if(NOT depends MATCHES "(^|, )${pattern}(,|\n|$)")
      message(FATAL_ERROR "${name}: Depends lacks ${pattern}: ${depends}")
    endif()
  endforeach()

  # No maintainer scripts: the library's linker cache is a dpkg trigger.
  set(control ${WORK_DIR}/control/${name})
  file(REMOVE_RECURSE ${control})
  file(MAKE_DIRECTORY ${WORK_DIR}/control)
  run(ignored dpkg-deb --control ${deb} ${control})
  foreach(script IN ITEMS preinst postinst prerm postrm)
    if(EXISTS ${control}/${script})
      message(FATAL_ERROR "${name} carries a ${script} script")
    endif()
  endforeach()

  # Lines of "mode owner/group size date time ./path[ -> target]".
  run(listing dpkg-deb --contents ${deb})
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(paths "")
  set(directories "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([-dl])[^ ]+ ([^ ]+) +[0-9]+ [^ ]+ [^ ]+ \\./(.*)$")
      message(FATAL_ERROR "${name}: unexpected listing line: ${line}")
    endif()
    set(type ${CMAKE_MATCH_1})
    set(owner ${CMAKE_MATCH_2})
    string(REGEX REPLACE "/$" "" path "${CMAKE_MATCH_3}")
    if(NOT owner STREQUAL "root/root")
      message(FATAL_ERROR "${name}: ${path} belongs to ${owner}, not root/root")
    endif()
    list(APPEND paths "${path}")
    if(type STREQUAL "d")
      list(APPEND directories "${path}")
    endif()
  endforeach()
  foreach(directory IN LISTS directories)
    expect_path("^${directory}/" "${name}: empty directory ${directory}")
  endforeach()
  foreach(pattern IN ITEMS ${content_patterns}
      "usr/share/doc/${name}/copyright" "usr/share/doc/${name}/changelog\\.gz")
    expect_path("^${pattern}$" "${name} lacks ${pattern}\nit holds: ${paths}")
  endforeach()
endforeach()

# The example host that the development package ships drives its port with
# QtSerialPort.
run(suggests dpkg-deb --field ${build}/libtarvello-kzm-dev_${VERSION}_${arch}.deb Suggests)
if(NOT suggests MATCHES "(^|, )libqt5serialport5-dev(,|\n|$)")
  message(FATAL_ERROR "libtarvello-kzm-dev's Suggests lacks libqt5serialport5-dev: ${suggests}")
endif()

# The panel in Chinese needs a CJK font (without one its texts show boxes)
# and Qt's catalogues for its buttons and dialogs.
if(BUILD_TOOLS)
  run(recommends dpkg-deb --field ${build}/tarvello-kzm-tools_${VERSION}_${arch}.deb Recommends)
  foreach(pattern IN ITEMS "fonts-noto-cjk \\| fonts-wqy-microhei" "qttranslations5-l10n")
    if(NOT recommends MATCHES "(^|, )${pattern}(,|\n|$)")
      message(FATAL_ERROR "tarvello-kzm-tools's Recommends lacks ${pattern}: ${recommends}")
    endif()
  endforeach()
endif()

run(triggers ${CMAKE_COMMAND} -E cat ${WORK_DIR}/control/libtarvello-kzm1/triggers)
if(NOT triggers STREQUAL "activate-noawait ldconfig\n")
  message(FATAL_ERROR "libtarvello-kzm1's triggers: ${triggers}")
endif()

# Lintian exits non-zero on an error tag; its report is shown either way.
execute_process(COMMAND lintian --allow-root --display-info --fail-on error ${debs}
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
file(WRITE ${WORK_DIR}/lintian.txt "${report}")
message(STATUS "lintian (also in ${WORK_DIR}/lintian.txt):\n${report}")
if(NOT status EQUAL 0 OR report MATCHES "(^|\n)E: ")
  message(FATAL_ERROR "lintian failed (${status})")
endif()
