# Fails unless the dynamic symbols that LIB defines are exactly the RE_ exports.
execute_process(COMMAND ${NM} -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(found "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  string(REGEX REPLACE "@.*" "" name "${name}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected RE_Close RE_DeletePattern RE_FreeReplacement RE_GetLastError RE_Init
    RE_Match RE_NewPattern RE_Replace RE_SetDigitChars RE_SetLowercaseChars
    RE_SetOptions RE_SetSpecialChars RE_SetUppercaseChars RE_SetWordChars
    RE_MatchAt RE_GetSpan RE_GetGroupCount RE_GetErrorOffset RE_SetMatchLimit)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  found:    ${found}\n  expected: ${expected}")
endif()
message(STATUS "exports: ${found}")
