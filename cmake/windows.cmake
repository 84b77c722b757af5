# What the Windows build needs beyond the portable part of CMakeLists.txt,
# which includes this file right after pellorin_core is defined. Works for
# MinGW-w64 (cmake/mingw-w64.cmake) and, in principle, for MSVC with vcpkg.

# The system's UTF-16 entry points, and Windows 10 declarations: the process
# attribute list that limits what a child inherits and the console's escape
# sequence mode.
target_compile_definitions(pellorin_core PUBLIC UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00)

# A static libcurl needs CURL_STATICLIB wherever curl.h is included, and the
# system libraries it calls into (sockets, Schannel, certificates). curl's own
# CMake package says so itself; FindCURL's fallback without it does not, so
# it can be told with PELLORIN_CURL_STATIC.
set(_pellorin_curl_static OFF)
if(TARGET CURL::libcurl)
  get_target_property(_pellorin_curl_type CURL::libcurl TYPE)
  if(_pellorin_curl_type STREQUAL "STATIC_LIBRARY")
    set(_pellorin_curl_static ON)
  endif()
endif()
option(PELLORIN_CURL_STATIC "libcurl is linked statically" ${_pellorin_curl_static})
if(PELLORIN_CURL_STATIC)
  target_compile_definitions(pellorin_core PUBLIC CURL_STATICLIB)
  target_link_libraries(pellorin_core PUBLIC ws2_32 winmm crypt32 bcrypt secur32 advapi32
                                             iphlpapi wldap32)
endif()
