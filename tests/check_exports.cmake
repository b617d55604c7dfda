# Fails unless MODULE's dynamic symbol table defines exactly one symbol,
# Execute. Reads it as obv_add_indicator's export check does (EXPORT_CHECK).
include(${EXPORT_CHECK})
obv_module_names(${MODULE} elf ${NM} names known)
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
