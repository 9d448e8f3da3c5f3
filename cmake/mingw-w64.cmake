# The windows build: Vintrela-Setup.exe from the mingw-w64 cross compiler (posix threads),
# linked statically so that the exe needs no DLL of the toolchain.
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VINTRELA_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VINTRELA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VINTRELA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VINTRELA_MINGW_TRIPLET}-windres)
set(CMAKE_ASM_COMPILER ${VINTRELA_MINGW_TRIPLET}-gcc-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${VINTRELA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the target's libraries only (zlib from libz-mingw-w64-dev).
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VINTRELA_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

