#!/usr/bin/env bash
# Unpacks Debian's SDL3 3.2.10 source package into the folder given as $1.
# Debian 12 has no SDL3; its next release (trixie) carries the 3.2.10 source.
# A deb-src entry for that suite is written to its own file, with the archive
# URIs taken from the machine's own Debian sources, so that only source
# packages (never binaries) come from the newer suite.
set -euo pipefail
dest=$1
version=3.2.10
suite=trixie

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

sources=/etc/apt/sources.list.d/debian.sources
srcfile=/etc/apt/sources.list.d/zevrik-sdl3-src.sources
if [ ! -f "$sources" ]; then
  echo "sdl3: $sources not found; cannot locate the Debian archive" >&2
  exit 1
fi

# The URIs of the main archive stanza (the one listing the release suite).
uris=$(awk -v RS= '/(^|\n)Suites:[^\n]*bookworm( |\n|$)/ { if (match($0, /URIs:[^\n]*/)) { print substr($0, RSTART + 5, RLENGTH - 5); exit } }' "$sources" | xargs)
signed=$(awk -v RS= '/(^|\n)Suites:[^\n]*bookworm( |\n|$)/ { if (match($0, /Signed-By:[^\n]*/)) { print substr($0, RSTART + 10, RLENGTH - 10); exit } }' "$sources" | xargs)
if [ -z "$uris" ]; then
  echo "sdl3: no archive URI found in $sources" >&2
  exit 1
fi

entry="Types: deb-src
URIs: $uris
Suites: $suite
Components: main"
if [ -n "$signed" ]; then entry="$entry
Signed-By: $signed"; fi
if [ ! -f "$srcfile" ] || [ "$(cat "$srcfile")" != "$entry" ]; then
  printf '%s\n' "$entry" | "${sudo_cmd[@]}" tee "$srcfile" >/dev/null
fi

# Refresh only this entry's index, leaving the other lists as they are.
"${sudo_cmd[@]}" apt-get update -qq \
  -o Dir::Etc::sourcelist="$srcfile" -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0

pkgver=$(apt-cache showsrc libsdl3 2>/dev/null | awk '/^Version:/ { print $2 }' | grep "^$version" | sort -V | tail -n 1 || true)
if [ -z "$pkgver" ]; then
  echo "sdl3: the $suite sources offer no libsdl3 $version" >&2
  exit 1
fi

download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
(cd "$download" && apt-get source -qq --download-only "libsdl3=$pkgver" && dpkg-source -x ./*.dsc "$dest" >/dev/null)

