# Windows x86-64 (64-bit), tests under 64-bit Wine. The windows preset's
# toolchain, shipped in the x64 zip's sdk/ for building plug-ins against it:
#   cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=<zip>/sdk/mingw-w64-x86_64.cmake
#         -DCMAKE_PREFIX_PATH=<zip>/sdk
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OBV_MINGW_TRIPLE x86_64-w64-mingw32)
set(OBV_WINE_NAMES wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
