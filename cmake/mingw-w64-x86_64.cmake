# Windows x86-64 (64-bit), run under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OBV_MINGW_TRIPLE x86_64-w64-mingw32)
set(OBV_WINE_LOADER /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
