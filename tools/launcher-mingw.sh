#!/usr/bin/env bash
# Builds the launcher's libraries for Windows x86-64 once, as static
# libraries, from Debian 12's own source packages into their own prefix, so
# that launcher.exe loads no DLL of them: GLFW, Dear ImGui (with its GLFW and
# OpenGL 3 back ends), stb_image, nlohmann-json, libzip (with zlib from
# Debian's libz-mingw-w64-dev, no crypto) and libcurl (HTTP only, Windows'
# own TLS, Schannel). SHA-256 comes from Windows itself (BCrypt). Skipped
# once the prefix holds them all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${ZEVRIK_LAUNCHER_MINGW_PREFIX:-/opt/zevrik/launcher-mingw}
# Raise when the set of libraries or their options change.
stamp="$prefix/.zevrik-launcher-mingw-1"
[ -f "$stamp" ] && exit 0

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
jobs=$(nproc)
if [ "$jobs" -gt 3 ]; then jobs=3; fi
cc=x86_64-w64-mingw32-gcc-posix
cxx=x86_64-w64-mingw32-g++-posix
ar=x86_64-w64-mingw32-ar
toolchain="$root/cmake/mingw-w64.cmake"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/stage"  # installed here first, copied into the prefix at the end

fetch() { bash "$root/tools/debian-source.sh" bookworm "$1" "$2" "$work/$1"; }

cmake_library() {
  local name=$1
  shift
  cmake -S "$work/$name" -B "$work/build-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$work/build-$name" -j"$jobs" >/dev/null
  cmake --install "$work/build-$name" >/dev/null
}

fetch glfw3 3.3.8
cmake_library glfw3 -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF

fetch nlohmann-json3 3.11.2
cmake_library nlohmann-json3 -DJSON_BuildTests=OFF -DJSON_Install=ON

fetch libzip 1.7.3
cmake_library libzip -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

fetch curl 7.88.1
cmake_library curl -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF \
  -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
  -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DENABLE_UNIX_SOCKETS=OFF

# Dear ImGui has no build of its own: its core, the two back ends and the
# std::string helpers, with the stb parts it carries.
fetch imgui 1.86
imgui="$work/imgui"
mkdir -p "$work/build-imgui" "$stage/include/imgui/backends" "$stage/lib"
for src in imgui imgui_draw imgui_tables imgui_widgets imgui_demo backends/imgui_impl_glfw \
           backends/imgui_impl_opengl3 misc/cpp/imgui_stdlib; do
  "$cxx" -std=c++17 -O2 -DNDEBUG -I"$imgui" -I"$stage/include" -c "$imgui/$src.cpp" \
    -o "$work/build-imgui/$(basename "$src").o" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
done
wait
"$ar" rcs "$stage/lib/libimgui.a" "$work"/build-imgui/*.o
cp "$imgui"/*.h "$imgui/misc/cpp/imgui_stdlib.h" "$stage/include/imgui/"
cp "$imgui"/backends/imgui_impl_glfw.h "$imgui"/backends/imgui_impl_opengl3*.h "$stage/include/imgui/backends/"

# stb is headers; the launcher decodes its logo with stb_image.
fetch libstb 0.0~git20220908
mkdir -p "$stage/include/stb"
cp "$work/libstb/stb_image.h" "$stage/include/stb/"
printf '#define STB_IMAGE_IMPLEMENTATION\n#include "stb/stb_image.h"\n' > "$work/stb_image.c"
"$cc" -O2 -I"$stage/include" -c "$work/stb_image.c" -o "$work/stb_image.o"
"$ar" rcs "$stage/lib/libstb.a" "$work/stb_image.o"

"${sudo_cmd[@]}" mkdir -p "$prefix"
"${sudo_cmd[@]}" cp -a "$stage"/. "$prefix"/
"${sudo_cmd[@]}" touch "$stamp"
echo "launcher-mingw: installed the launcher's Windows libraries into $prefix"
