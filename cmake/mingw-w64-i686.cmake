# Windows x86 (32-bit), tests under 32-bit Wine. The windows-x86 preset's
# toolchain, shipped in the x86 zip's sdk/ for building plug-ins against it:
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=<zip>/sdk/mingw-w64-i686.cmake
#         -DCMAKE_PREFIX_PATH=<zip>/sdk
set(CMAKE_SYSTEM_PROCESSOR x86)
set(OBV_MINGW_TRIPLE i686-w64-mingw32)
set(OBV_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# IEEE double arithmetic in SSE2 registers, as on x64, instead of the x87's
# extended precision: the same bars then give the same plotted bits on both
# architectures (every CPU that runs a current Windows has SSE2). A plug-in
# built against the SDK gets the same.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
