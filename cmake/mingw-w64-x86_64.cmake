# Cross-compiles for 64-bit Windows with Debian's mingw-w64 toolchain, posix thread variant
# (std::thread and std::mutex need it). The runtime is linked statically, so the programs run
# under wine, or on Windows, without the toolchain's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTOVA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTOVA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTOVA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTOVA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTOVA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# CTest starts the test programs through wine (the wrapper picks wine64 when there is no 32-bit
# wine).
find_program(KESTOVA_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(KESTOVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTOVA_WINE})
endif()
