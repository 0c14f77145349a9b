# Fails unless regexp.dll (DLL) exports exactly the RE_ functions (the fourteen
# and the 1.1 extensions)
# under their plain names and imports only the Windows system DLLs listed
# below: the MinGW runtime must be linked in, never needed beside the DLL.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

# Exports: the rows "[   n] Name" of the name pointer table, which follows
# the heading "[Ordinal/Name Pointer] Table" up to the next empty line.
# (Brackets would confuse CMake's lists, so the rows become names at once.)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${out}")
string(REPLACE "[Ordinal/Name Pointer] Table\n" "" table "${table}")
string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\] ([^\n]+)\n" "\\1;" exports "${table}")
list(SORT exports)

string(REGEX MATCHALL "DLL Name: [^\n]+" rows "${out}")
set(imports "")
foreach(row ${rows})
  string(REGEX REPLACE "^DLL Name: " "" name "${row}")
  list(APPEND imports ${name})
endforeach()
list(SORT imports)

set(expected_exports RE_Close RE_DeletePattern RE_FreeReplacement RE_GetLastError RE_Init
    RE_Match RE_NewPattern RE_Replace RE_SetDigitChars RE_SetLowercaseChars
    RE_SetOptions RE_SetSpecialChars RE_SetUppercaseChars RE_SetWordChars
    RE_MatchAt RE_GetSpan RE_GetGroupCount RE_GetErrorOffset RE_SetMatchLimit)
list(SORT expected_exports)
set(expected_imports KERNEL32.dll msvcrt.dll)

if(NOT exports STREQUAL expected_exports)
  message(FATAL_ERROR "exports differ:\n  found:    ${exports}\n  expected: ${expected_exports}")
endif()
if(NOT imports STREQUAL expected_imports)
  message(FATAL_ERROR "imported DLLs differ:\n  found:    ${imports}\n  expected: ${expected_imports}")
endif()
message(STATUS "exports: ${exports}")
message(STATUS "imports: ${imports}")
