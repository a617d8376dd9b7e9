#!/usr/bin/env bash
# Builds SDL3.dll for Windows x86-64 from the same Debian source package, with
# the mingw-w64 toolchain, into its own prefix; skipped once that prefix holds
# it. Debian strips SDL's precompiled Direct3D shaders, so its Direct3D render
# drivers (and with them SDL_gpu's Direct3D 12 back end) are left out: SDL_gpu
# on this build offers Vulkan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=/opt/zevrik/sdl3-mingw
version=3.2.10

if [ -f "$prefix/lib/cmake/SDL3/SDL3Config.cmake" ] && [ -f "$prefix/.zevrik-sdl3-$version" ]; then
  exit 0
fi
sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$root/tools/sdl3-source.sh" "$work/src"

jobs=$(nproc)
if [ "$jobs" -gt 4 ]; then jobs=4; fi
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_INSTALL_LIBDIR=lib \
  -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF \
  -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF -DSDL_RENDER_D3D12=OFF -DSDL_VULKAN=ON >/dev/null
cmake --build "$work/build" -j"$jobs" >/dev/null
"${sudo_cmd[@]}" cmake --install "$work/build" >/dev/null
"${sudo_cmd[@]}" touch "$prefix/.zevrik-sdl3-$version"
echo "sdl3-windows: installed SDL3 $version for Windows into $prefix"
