# Windows builds: no "lib" prefix on DLLs, and the mingw run-time DLLs copied
# next to the executables so that host and plug-in share one libstdc++.
function(obv_no_lib_prefix target)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  endif()
endfunction()

if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The run-time DLLs differ by architecture: x86 unwinds with DWARF-2, x64
  # with SEH.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(obv_libgcc libgcc_s_dw2-1.dll)
  else()
    set(obv_libgcc libgcc_s_seh-1.dll)
  endif()
  set(OBV_MINGW_RUNTIME_DLLS "")
  foreach(dll libstdc++-6.dll ${obv_libgcc} libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
      message(FATAL_ERROR "mingw run-time ${dll} not found by ${CMAKE_CXX_COMPILER}")
    endif()
    file(COPY "${found}" DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    list(APPEND OBV_MINGW_RUNTIME_DLLS "${found}")
  endforeach()
endif()

# The architecture as users and the packages name it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(OBV_ARCHITECTURE x86)
else()
  set(OBV_ARCHITECTURE x86-64)
endif()

# A VERSIONINFO resource for a Windows DLL or executable: product, version,
# architecture.
function(obv_version_resource target file description)
  if(NOT WIN32)
    return()
  endif()
  set(obv_rc_file ${file})
  set(obv_rc_description ${description})
  get_target_property(obv_rc_type ${target} TYPE)
  if(obv_rc_type STREQUAL "EXECUTABLE")
    set(obv_rc_filetype VFT_APP)
  else()
    set(obv_rc_filetype VFT_DLL)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()
