#!/usr/bin/env bash
# Cross-compiles Zevrik for Windows x86-64 into build-windows/ (or the folder
# given as $1) with Debian's mingw-w64, SDL3.dll built once from Debian's
# source (tools/sdl3-windows.sh) and the launcher's static libraries likewise
# (tools/launcher-mingw.sh). The guest programs and the demo disc are
# data: they come from the native build in build/ ($ZEVRIK_HOST_BUILD_DIR),
# which is built first when needed. Extra arguments go to CMake's configure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-windows}
shift || true
host=${ZEVRIK_HOST_BUILD_DIR:-$root/build}
bash "$root/tools/setup.sh"
bash "$root/tools/sdl3-windows.sh"
if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$host" -G Ninja
fi
cmake --build "$host" --parallel "$(nproc)" --target zevrik_guest_programs zevrik_demo_disc
# The launcher: its libraries built once for Windows, and the logo picture
# that the native build draws (the cross build embeds the same file).
bash "$root/tools/launcher-mingw.sh"
cmake --build "$host" --parallel "$(nproc)" --target launcher_logo
# The player's shaders as SPIR-V for SDL_gpu's Vulkan back end: compiled on
# this host by the native build's zevrik_spirv_embed (no SPIR-V compiler runs
# in the Windows player) and built into zevrik_sdl.exe.
cmake --build "$host" --parallel "$(nproc)" --target zevrik_spirv_embed
cmake -S "$root" -B "$out" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tools/wine-run.sh" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DZEVRIK_HOST_BUILD_DIR="$host" "$@"
cmake --build "$out" --parallel "$(nproc)"
