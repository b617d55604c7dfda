# Windows x86 (32-bit), run under Wine's 32-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(OBV_MINGW_TRIPLE i686-w64-mingw32)
set(OBV_WINE_LOADER /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# IEEE double arithmetic in SSE2 registers, as on x64, instead of the x87's
# extended precision: the same bars then give the same plotted bits on both
# architectures (every CPU that runs a current Windows has SSE2).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
