# Cross-compiling for 64-bit Windows with MinGW-w64 on Linux:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
# The posix thread model is needed for std::thread and std::mutex. Libraries
# come from the prefix that scripts/build-windows.sh builds (PELLORIN_DEPS_PREFIX
# overrides it), never from the Linux system folders.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

if(NOT PELLORIN_DEPS_PREFIX)
  if(DEFINED ENV{PELLORIN_DEPS_PREFIX})
    set(PELLORIN_DEPS_PREFIX "$ENV{PELLORIN_DEPS_PREFIX}")
  else()
    get_filename_component(PELLORIN_DEPS_PREFIX
      "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/prefix" ABSOLUTE)
  endif()
endif()
# try_compile projects read this file again and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELLORIN_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${PELLORIN_DEPS_PREFIX}" /usr/${MINGW_TRIPLE})
set(CMAKE_PREFIX_PATH "${PELLORIN_DEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained exe: no libstdc++, libgcc or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets ctest and gtest_discover_tests run the test exes under Wine.
find_program(PELLORIN_WINE wine)
if(PELLORIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
endif()
