#!/bin/bash
# Builds the Windows program (pellorin.exe) and its test exes on Debian 12 with
# MinGW-w64, from a fresh machine: installs the packages, builds a static
# libcurl (Schannel, HTTP and HTTPS only), a static TagLib (no zlib), static
# libmpg123 and libebur128 and GoogleTest for Windows from Debian's sources,
# then configures and builds the project into build-windows/ (the "mingw"
# preset). apt-get source needs
# deb-src entries: where apt has none, they are added beside its deb entries
# (see ensure_deb_src).
# Run as root or as a user who may sudo. Steps already done are skipped, so
# running it again only rebuilds the project.
#
#   scripts/build-windows.sh            everything
#   BUILD_TYPE=Debug scripts/build-windows.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
out="$repo/build-windows"
deps="$out/deps"
prefix="$deps/prefix"
toolchain="$repo/cmake/mingw-w64.cmake"
build_type="${BUILD_TYPE:-Release}"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

started=$(date +%s)
step() {
  echo "== [$(($(date +%s) - started)) s] $*"
}

# apt-get source needs deb-src entries. When there are none, the deb entries
# this machine already uses are repeated for sources, in the same format.
ensure_deb_src() {
  local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  local deb822=(/etc/apt/sources.list.d/*.sources)
  if grep -qs '^[[:space:]]*deb-src[[:space:]]' "${lists[@]}" ||
    grep -qsi '^Types:.*deb-src' "${deb822[@]}"; then
    return
  fi
  step "Adding deb-src entries beside the deb entries"
  local added=no
  for file in "${deb822[@]}"; do
    if ! { [ -f "$file" ] && grep -qi '^Types:[[:space:]]*deb[[:space:]]*$' "$file"; }; then continue; fi
    local name
    name=$(basename "$file" .sources)
    sed 's/^\([Tt]ypes:[[:space:]]*\)deb[[:space:]]*$/\1deb-src/' "$file" |
      "${as_root[@]}" tee "/etc/apt/sources.list.d/$name-src.sources" >/dev/null
    added=yes
  done
  for file in "${lists[@]}"; do
    if ! { [ -f "$file" ] && grep -qs '^[[:space:]]*deb[[:space:]]' "$file"; }; then continue; fi
    local name
    name=$(basename "$file" .list)
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" |
      "${as_root[@]}" tee "/etc/apt/sources.list.d/$name-src.list" >/dev/null
    added=yes
  done
  if [ "$added" = no ]; then
    echo "ERROR: No deb entries in /etc/apt to add deb-src entries for" >&2
    exit 1
  fi
  "${as_root[@]}" apt-get update
}

# fetch_source <package>: Debian's source of the package, unpacked into
# $deps/src/<package>/source. A mirror may lack a file of a source package in
# one release and have it in another (mpg123's upstream signature has been
# missing from bookworm while bookworm-security had it), so when apt's choice
# cannot be fetched whole, each release that has sources is tried in turn.
fetch_source() {
  ensure_deb_src
  step "Fetching Debian's $1 source"
  local releases
  # shellcheck disable=SC2016  # apt-get expands $(CODENAME) itself
  mapfile -t releases < <(apt-get indextargets --format '$(CODENAME)' 'Created-By: Sources' |
    sort -u)
  for wanted in "$1" "${releases[@]/#/$1/}"; do
    rm -rf "$deps/src/$1"
    mkdir -p "$deps/src/$1"
    if (cd "$deps/src/$1" && apt-get source --download-only "$wanted"); then
      (cd "$deps/src/$1" && dpkg-source -x ./*.dsc source >/dev/null)
      return
    fi
    echo "== $wanted could not be fetched whole"
  done
  echo "ERROR: Debian's $1 source could not be fetched" >&2
  exit 1
}

# cmake_dependency <name> <source> [options...]: configures, builds and
# installs a CMake project into the prefix as a static Release library for
# Windows, in a build folder made afresh.
cmake_dependency() {
  local name=$1 source=$2
  shift 2
  rm -rf "$deps/build/$name"
  cmake -S "$source" -B "$deps/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPELLORIN_DEPS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$deps/build/$name"
  cmake --install "$deps/build/$name" >/dev/null
}

build_curl() {
  if [ -f "$deps/curl-no-ca-default.stamp" ]; then
    return
  fi
  fetch_source curl
  step "Building libcurl for Windows"
  cmake_dependency curl "$deps/src/curl/source" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DUSE_LIBRTMP=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DHTTP_ONLY=ON \
    -DENABLE_MANUAL=OFF -DCURL_DISABLE_COOKIES=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  touch "$deps/curl-no-ca-default.stamp"
}

build_taglib() {
  if [ -f "$deps/taglib.stamp" ]; then
    return
  fi
  fetch_source taglib
  local src="$deps/src/taglib/source"
  # Debian's patches have TagLib include <utf8/checked.h> from Debian's own
  # utf8cpp package; the copy TagLib ships in 3rdparty/ is shown under that
  # name instead.
  ln -sfn utf8-cpp "$src/3rdparty/utf8"
  step "Building TagLib for Windows"
  cmake_dependency taglib "$src" -DCMAKE_CXX_FLAGS="-I$src/3rdparty" -DWITH_ZLIB=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF -DBUILD_TESTING=OFF
  touch "$deps/taglib.stamp"
}

# The library alone: no player, output modules or network code. make install
# would build the player too, so the header and the library are copied. The
# x86-64 decoders pick SSE or AVX at run time.
build_mpg123() {
  if [ -f "$deps/mpg123.stamp" ]; then
    return
  fi
  fetch_source mpg123
  local src="$deps/src/mpg123/source"
  local build="$deps/build/mpg123"
  step "Building libmpg123 for Windows"
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" && "$src/configure" --quiet --host=x86_64-w64-mingw32 \
    CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" --enable-static --disable-shared \
    --with-cpu=x86-64 --disable-modules --with-audio=dummy --disable-network &&
    make -j"$(nproc)" src/libmpg123/libmpg123.la)
  install -d "$prefix/include" "$prefix/lib"
  install -m 644 "$build/src/libmpg123/mpg123.h" "$src/src/libmpg123/fmt123.h" "$prefix/include/"
  install -m 644 "$build/src/libmpg123/.libs/libmpg123.a" "$prefix/lib/"
  touch "$deps/mpg123.stamp"
}

build_ebur128() {
  if [ -f "$deps/libebur128.stamp" ]; then
    return
  fi
  fetch_source libebur128
  step "Building libebur128 for Windows"
  cmake_dependency libebur128 "$deps/src/libebur128/source" -DENABLE_TESTS=OFF
  touch "$deps/libebur128.stamp"
}

build_googletest() {
  if [ -f "$deps/googletest.stamp" ]; then
    return
  fi
  step "Building GoogleTest for Windows"
  # Win32 threads on both sides: with winpthreads GoogleTest would use
  # pthreads inside the library but not in the tests' view of its headers.
  cmake_dependency googletest /usr/src/googletest -Dgtest_disable_pthreads=ON
  touch "$deps/googletest.stamp"
}

# nlohmann/json is header-only: its headers are shown to the cross compiler
# through a folder of their own, so /usr/include never is. Debian's CMake
# package would name /usr/include, hence this small one.
provide_json() {
  mkdir -p "$prefix/include" "$prefix/share/cmake/nlohmann_json"
  ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
  cp /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake \
    "$prefix/share/cmake/nlohmann_json/"
  cat >"$prefix/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<'EOF'
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  get_filename_component(_json_include "${CMAKE_CURRENT_LIST_DIR}/../../../include" ABSOLUTE)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_json_include}")
endif()
EOF
}

build_project() {
  step "Configuring the project ($build_type)"
  (cd "$repo" && cmake --preset mingw -DPELLORIN_DEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE="$build_type")
  step "Building the project"
  (cd "$repo" && cmake --build --preset mingw)
  step "Packing the release archive"
  (cd "$repo" && cmake --build --preset mingw --target package >/dev/null)
}

bash "$repo/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 dpkg-dev make wine wine64 googletest
mkdir -p "$deps"
build_curl
build_taglib
build_mpg123
build_ebur128
build_googletest
provide_json
build_project

echo "Built in $(($(date +%s) - started)) s."
echo "pellorin.exe: $out/pellorin.exe"
echo "release:      $(ls "$out"/pellorin-*-windows-x64.zip)"
for exe in "$out"/tests/*.exe; do
  [ -f "$exe" ] && echo "test exe:     $exe"
done
echo "Run one with: scripts/wine-run.sh $out/pellorin.exe"
