# Windows builds: no "lib" prefix on DLLs, and the mingw run-time DLLs copied
# next to the executables so that host and plug-in share one libstdc++.
function(obv_no_lib_prefix target)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  endif()
endfunction()

if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(OBV_MINGW_RUNTIME_DLLS "")
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
      message(FATAL_ERROR "mingw run-time ${dll} not found by ${CMAKE_CXX_COMPILER}")
    endif()
    file(COPY "${found}" DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    list(APPEND OBV_MINGW_RUNTIME_DLLS "${found}")
  endforeach()
endif()
