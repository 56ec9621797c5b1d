# Checks that the library exports exactly the host's entry points and the
# driver's constructor, under their plain names. An ELF library is read with
# nm -D; a DLL's PE export table with OBJDUMP -p, which shows the names a
# host's GetProcAddress sees (any _ prefix or @N suffix included).
if(LIBRARY MATCHES "\\.dll$")
  execute_process(COMMAND ${OBJDUMP} -p "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  set(entry "^\t\\[ *[0-9]+\\] (.+)$")
else()
  execute_process(COMMAND nm -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  set(entry "^[0-9a-fA-F]+ [TtDdBbRrVvWwUu] (.+)$")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the symbols of ${LIBRARY}")
endif()
if(LIBRARY MATCHES "\\.dll$")
  # Only the export name table, not the import tables around it.
  string(REGEX REPLACE "^.*\\[Ordinal/Name Pointer\\] Table\n" "" listing "${listing}")
  string(REGEX REPLACE "\n\n.*$" "" listing "${listing}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "${entry}")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT found)
set(expected
  AddListOnceReadVar AddListReadVar AddListWriteVar AddrMutilCopy AddrStringToInt
  CheckAddrCorrect ComCommunication DataCom FlashLocalRegister GetRegisterData
  ReCreatReadVarList RegistCallBackFuncIntf SetComInfo SetRegisterData
  _ZN12Tarvello_KzmC1Ev _ZN12Tarvello_KzmC2Ev)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\n  expected: ${expected}\n  found:    ${found}")
endif()
