# The two libraries behind a track's loudness, as the targets pellorin::mpg123
# (decodes the MP3: #include <mpg123.h>) and pellorin::ebur128 (measures what
# it decodes: #include <ebur128.h>) on every build.
#   Linux, macOS:      pkg-config's libmpg123 and libebur128 (libmpg123-dev and
#                      libebur128-dev on Debian).
#   MinGW-w64:         the static libraries that scripts/build-windows.sh puts
#                      in PELLORIN_DEPS_PREFIX.
#   Visual Studio:     vcpkg's mpg123 port (its CMake package) and libebur128
#                      port (no CMake package: found by header and library).
# Neither header needs a define for a static library: mpg123.h declares its
# functions dllimport only when LINK_MPG123_DLL is defined. On Windows
# libmpg123 opens files by their UTF-16 names through shlwapi.
add_library(pellorin::mpg123 INTERFACE IMPORTED)
add_library(pellorin::ebur128 INTERFACE IMPORTED)
if(MSVC)
  find_package(mpg123 CONFIG REQUIRED)
  target_link_libraries(pellorin::mpg123 INTERFACE MPG123::libmpg123)
  find_path(PELLORIN_EBUR128_INCLUDE_DIR ebur128.h REQUIRED)
  find_library(PELLORIN_EBUR128_LIBRARY NAMES ebur128 REQUIRED)
  target_include_directories(pellorin::ebur128 INTERFACE "${PELLORIN_EBUR128_INCLUDE_DIR}")
  target_link_libraries(pellorin::ebur128 INTERFACE "${PELLORIN_EBUR128_LIBRARY}")
elseif(WIN32)
  find_path(PELLORIN_MPG123_INCLUDE_DIR mpg123.h REQUIRED)
  find_library(PELLORIN_MPG123_LIBRARY NAMES libmpg123.a REQUIRED)
  target_include_directories(pellorin::mpg123 INTERFACE "${PELLORIN_MPG123_INCLUDE_DIR}")
  target_link_libraries(pellorin::mpg123 INTERFACE "${PELLORIN_MPG123_LIBRARY}" shlwapi)
  find_path(PELLORIN_EBUR128_INCLUDE_DIR ebur128.h REQUIRED)
  find_library(PELLORIN_EBUR128_LIBRARY NAMES libebur128.a REQUIRED)
  target_include_directories(pellorin::ebur128 INTERFACE "${PELLORIN_EBUR128_INCLUDE_DIR}")
  target_link_libraries(pellorin::ebur128 INTERFACE "${PELLORIN_EBUR128_LIBRARY}")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
  pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
  target_link_libraries(pellorin::mpg123 INTERFACE PkgConfig::MPG123)
  target_link_libraries(pellorin::ebur128 INTERFACE PkgConfig::EBUR128)
endif()
