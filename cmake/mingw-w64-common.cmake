# Cross-building the Windows DLLs and executables with mingw-w64 (posix
# thread model, which GoogleTest's std::mutex needs and with which the SDK's
# libraries and run-time DLLs are built), run under Wine. The architecture's
# toolchain file sets OBV_MINGW_TRIPLE and OBV_WINE_NAMES and includes this
# one; both ship in the Windows zip's sdk/, so nothing here names a path of
# the machine that built it: the tools are found on PATH, then in the
# distributions' usual places.
set(CMAKE_SYSTEM_NAME Windows)
set(obv_usual_places /usr/bin /usr/local/bin)

# obv_mingw_tool(VAR NAME...): the first of the triple-prefixed NAMEs.
function(obv_mingw_tool var)
  set(names "")
  foreach(name IN LISTS ARGN)
    list(APPEND names ${OBV_MINGW_TRIPLE}-${name})
  endforeach()
  find_program(obv_tool NAMES ${names} PATHS ${obv_usual_places} NO_CACHE)
  if(NOT obv_tool)
    list(JOIN names " or " wanted)
    message(FATAL_ERROR "no ${wanted} on PATH or in ${obv_usual_places}: install mingw-w64 "
                        "with the posix thread model (Debian: g++-mingw-w64)")
  endif()
  set(${var} ${obv_tool} PARENT_SCOPE)
endfunction()

obv_mingw_tool(CMAKE_C_COMPILER gcc-posix gcc)
obv_mingw_tool(CMAKE_CXX_COMPILER g++-posix g++)
obv_mingw_tool(CMAKE_RC_COMPILER windres)
obv_mingw_tool(obv_objcopy objcopy)
set(CMAKE_OBJCOPY ${obv_objcopy} CACHE FILEPATH "")
# A compiler without the -posix suffix may be of the win32 thread model,
# whose libstdc++ does not match the run-time DLLs the SDK was built with.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -v ERROR_VARIABLE obv_compiler_about
                OUTPUT_QUIET)
if(NOT obv_compiler_about MATCHES "Thread model: posix")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} is not of the posix thread model; install and "
                      "put first on PATH the -posix mingw-w64 compilers")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${OBV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Wine runs the tests: OBV_WINE when given (-DOBV_WINE=... or in the
# environment), else the first of OBV_WINE_NAMES on PATH, then in the
# distributions' usual places (Debian's /usr/lib/wine, WineHQ's /opt).
set(OBV_WINE "$ENV{OBV_WINE}" CACHE FILEPATH "The Wine loader that runs the tests")
if(OBV_WINE)
  set(obv_wine ${OBV_WINE})
else()
  unset(obv_wine)
  find_program(obv_wine NAMES ${OBV_WINE_NAMES} NO_CACHE
               PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin /opt/wine-devel/bin
                     /opt/wine-staging/bin)
endif()
if(obv_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${obv_wine})
elseif(NOT CMAKE_IN_TRY_COMPILE)
  message(WARNING "No Wine (${OBV_WINE_NAMES}) on PATH or in the usual places, and no OBV_WINE: "
                  "the tests will not run")
endif()
