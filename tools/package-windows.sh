#!/usr/bin/env bash
# Makes the Windows release package zevrik-<version>-windows-x64.zip and its
# .sha256 in dist/ from a Windows build (tools/build-windows.sh): the programs
# and SDL3.dll at the top level, as the launcher's update installs them, and
# the documents under docs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
dist=${2:-$root/dist}
version=$(sed -n 's/^project(zevrik VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="zevrik-$version-windows-x64.zip"
mkdir -p "$dist"
files=("$build/cli/zevrik.exe" "$build/player/zevrik_sdl.exe" "$build/player/SDL3.dll"
       "$build/launcher/launcher.exe")
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "package-windows: $f is missing (run tools/build-windows.sh)" >&2; exit 1; }
done
python3 - "$dist/$name" "$root" "${files[@]}" <<'PY'
import os, sys, zipfile
out, root, files = sys.argv[1], sys.argv[2], sys.argv[3:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for f in files:
        z.write(f, os.path.basename(f))
    z.write(os.path.join(root, "README.md"), "README.md")
    for doc in sorted(os.listdir(os.path.join(root, "docs"))):
        z.write(os.path.join(root, "docs", doc), "docs/" + doc)
PY
(cd "$dist" && sha256sum "$name" > "$name.sha256")
echo "package-windows: $dist/$name"
