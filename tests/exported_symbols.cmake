# Checks that the library exports exactly the host's entry points and the
# driver's constructor, under their plain names.
execute_process(COMMAND nm -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [TtDdBbRrVvWwUu] (.+)$")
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
