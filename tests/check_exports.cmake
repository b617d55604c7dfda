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

# No static initialisers of our own: the one .init_array entry a module has
# is the C run-time's (frame_dummy). Sanitizers add their own constructors.
if(READELF AND NOT SANITIZE)
  execute_process(COMMAND ${READELF} -S -W ${MODULE} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.init_array +INIT_ARRAY +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)")
    math(EXPR bytes "0x${CMAKE_MATCH_1}")
    if(bytes GREATER 8)
      message(FATAL_ERROR "${MODULE} has static initialisers (.init_array of ${bytes} bytes)")
    endif()
  endif()
endif()
