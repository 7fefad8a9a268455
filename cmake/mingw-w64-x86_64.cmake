# Cross-compiles for Windows x64 with Debian's MinGW-w64; ctest runs the .exe
# tests in Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MEROVIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(MEROVIN_WINE_LOADER /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
