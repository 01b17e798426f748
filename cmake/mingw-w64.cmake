# Cross build for 64-bit Windows with Debian's MinGW-w64 (the -posix compiler,
# whose C++ library has std::thread).  Used by scripts/windows.sh:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DKELVARA_WINDOWS_DEPS=build-win/deps
#
# KELVARA_WINDOWS_DEPS is the folder scripts/windows-deps.sh fills (GoogleTest
# for Windows, zip.exe); tests run through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELVARA_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KELVARA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVARA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVARA_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KELVARA_MINGW})
if(KELVARA_WINDOWS_DEPS)
  get_filename_component(KELVARA_WINDOWS_DEPS "${KELVARA_WINDOWS_DEPS}" ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH "${KELVARA_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the C++ runtime, winpthreads and libgcrypt linked
# in, no DLL to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows programs built here run under Wine: ctest and test discovery start
# them through this wrapper (private prefix, quiet, Latin-1 locale).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
