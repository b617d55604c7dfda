# Cross-building the Windows DLLs and executables with mingw-w64 (posix
# thread model, which GoogleTest's std::mutex needs), run under Wine. The
# architecture's toolchain file sets OBV_MINGW_TRIPLE and OBV_WINE_LOADER
# and includes this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${OBV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OBV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OBV_MINGW_TRIPLE}-windres)
set(CMAKE_OBJCOPY ${OBV_MINGW_TRIPLE}-objcopy CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${OBV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OBV_WINE_LOADER})
