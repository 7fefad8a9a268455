# What the two MinGW-w64 toolchain files share: Debian's cross compilers of
# the posix thread model (so that std::thread and std::mutex work) for
# MEROVIN_MINGW_TRIPLET, its sysroot, and Wine (MEROVIN_WINE_LOADER) to run
# the .exe tests under ctest.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MEROVIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MEROVIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MEROVIN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MEROVIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${MEROVIN_WINE_LOADER})
