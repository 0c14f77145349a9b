# Cross build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686).
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The posix thread model, because GoogleTest needs std::mutex, which the win32
# model of this GCC lacks. The project links the MinGW runtime (libgcc,
# libstdc++, winpthread) statically, so regexp.dll imports only Windows system
# DLLs. When Wine is installed, ctest runs the Windows test programs through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(REGEXP_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${REGEXP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${REGEXP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${REGEXP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${REGEXP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(REGEXP_WINE wine)
  if(REGEXP_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${REGEXP_WINE})
  endif()
endif()
