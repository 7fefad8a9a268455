# Cross-compiles for 32-bit Windows (x86) with Debian's MinGW-w64; ctest runs
# the .exe tests in 32-bit Wine. GCC's i686-w64-mingw32 calls member functions
# with thiscall, as MSVC does, so MSVC-built hosts can call the library
# through the host header.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MEROVIN_MINGW_TRIPLET i686-w64-mingw32)
set(MEROVIN_WINE_LOADER /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
