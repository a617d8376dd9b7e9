#!/usr/bin/env bash
# Builds SDL3 from Debian's source package (tools/sdl3-source.sh) into a fixed
# prefix. Skips everything once the prefix holds the library.
set -euo pipefail

prefix=/opt/zevrik/sdl3
version=3.2.10

if [ -f "$prefix/lib/cmake/SDL3/SDL3Config.cmake" ] && [ -f "$prefix/.zevrik-sdl3-$version" ]; then
  exit 0
fi
sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$(dirname "$0")/../sdl3-source.sh" "$work/src"

jobs=$(nproc)
if [ "$jobs" -gt 4 ]; then jobs=4; fi
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_INSTALL_LIBDIR=lib \
  -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF \
  -DSDL_X11=ON -DSDL_WAYLAND=OFF -DSDL_VULKAN=ON \
  -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF \
  -DSDL_RPATH=ON >/dev/null
cmake --build "$work/build" -j"$jobs" >/dev/null
"${sudo_cmd[@]}" cmake --install "$work/build" >/dev/null
"${sudo_cmd[@]}" touch "$prefix/.zevrik-sdl3-$version"
echo "sdl3: installed SDL3 $version into $prefix"
