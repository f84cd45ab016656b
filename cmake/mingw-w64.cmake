# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers, the
# posix-threads variant (std::thread and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KALDRA_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KALDRA_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALDRA_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KALDRA_MINGW_HOST}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KALDRA_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime goes into each program, so a program runs under
# Wine (or on a player's machine) without its DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through Wine.
find_program(KALDRA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KALDRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KALDRA_WINE})
endif()

# zlib linked in, not beside the program as zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
