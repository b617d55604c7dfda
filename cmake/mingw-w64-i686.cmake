# Windows x86 (32-bit), run under Wine's 32-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(OBV_MINGW_TRIPLE i686-w64-mingw32)
set(OBV_WINE_LOADER /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
