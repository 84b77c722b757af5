# TagLib, which writes the tags, as the one target pellorin::taglib on every
# build. Its headers are included by folder: #include <taglib/mpegfile.h>.
#   Linux, macOS:      pkg-config's taglib (libtag1-dev on Debian).
#   MinGW-w64:         the static TagLib that scripts/build-windows.sh puts in
#                      PELLORIN_DEPS_PREFIX.
#   Visual Studio:     vcpkg's taglib port and its CMake package.
# A static TagLib needs TAGLIB_STATIC wherever its headers are included on
# Windows; without it they declare every symbol dllimport.
add_library(pellorin::taglib INTERFACE IMPORTED)
if(MSVC)
  find_package(TagLib CONFIG REQUIRED)
  find_path(PELLORIN_TAGLIB_INCLUDE_DIR taglib/mpegfile.h REQUIRED)
  target_include_directories(pellorin::taglib INTERFACE "${PELLORIN_TAGLIB_INCLUDE_DIR}")
  target_link_libraries(pellorin::taglib INTERFACE TagLib::tag)
  get_target_property(_pellorin_taglib_type TagLib::tag TYPE)
  if(_pellorin_taglib_type STREQUAL "STATIC_LIBRARY")
    target_compile_definitions(pellorin::taglib INTERFACE TAGLIB_STATIC)
  endif()
elseif(WIN32)
  find_path(PELLORIN_TAGLIB_INCLUDE_DIR taglib/mpegfile.h REQUIRED)
  find_library(PELLORIN_TAGLIB_LIBRARY NAMES libtag.a REQUIRED)
  target_include_directories(pellorin::taglib INTERFACE "${PELLORIN_TAGLIB_INCLUDE_DIR}")
  target_link_libraries(pellorin::taglib INTERFACE "${PELLORIN_TAGLIB_LIBRARY}")
  target_compile_definitions(pellorin::taglib INTERFACE TAGLIB_STATIC)
else()
  find_package(PkgConfig REQUIRED)
  # Its Cflags name both the include folder and the taglib folder in it.
  pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
  target_link_libraries(pellorin::taglib INTERFACE PkgConfig::TAGLIB)
endif()
