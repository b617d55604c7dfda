# Fails unless MODULE's dynamic symbol table defines exactly one symbol,
# Execute.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "Execute")
  message(FATAL_ERROR "${MODULE} must export exactly Execute, exports: ${names}")
endif()
message(STATUS "${MODULE} exports exactly: ${names}")
