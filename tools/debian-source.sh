#!/usr/bin/env bash
# Unpacks a Debian source package into a folder:
#   debian-source.sh SUITE PACKAGE VERSION DEST
# VERSION is the upstream version; the newest Debian revision of it in SUITE
# is taken. A deb-src entry for SUITE is written to its own file, with the
# archive URIs taken from the machine's own Debian sources, so that only
# source packages (never binaries) come from it and no host name is written
# here.
set -euo pipefail
suite=$1
package=$2
version=$3
dest=$4

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

sources=/etc/apt/sources.list.d/debian.sources
srcfile=/etc/apt/sources.list.d/zevrik-$suite-src.sources
if [ ! -f "$sources" ]; then
  echo "debian-source: $sources not found; cannot locate the Debian archive" >&2
  exit 1
fi

# The URIs of the main archive stanza (the one listing the release suite).
uris=$(awk -v RS= '/(^|\n)Suites:[^\n]*bookworm( |\n|$)/ { if (match($0, /URIs:[^\n]*/)) { print substr($0, RSTART + 5, RLENGTH - 5); exit } }' "$sources" | xargs)
signed=$(awk -v RS= '/(^|\n)Suites:[^\n]*bookworm( |\n|$)/ { if (match($0, /Signed-By:[^\n]*/)) { print substr($0, RSTART + 10, RLENGTH - 10); exit } }' "$sources" | xargs)
if [ -z "$uris" ]; then
  echo "debian-source: no archive URI found in $sources" >&2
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
  # The entry of earlier versions of this script, now the file above.
  if [ "$suite" = trixie ]; then "${sudo_cmd[@]}" rm -f /etc/apt/sources.list.d/zevrik-sdl3-src.sources; fi
fi

# Refresh only this entry's index, leaving the other lists as they are.
"${sudo_cmd[@]}" apt-get update -qq \
  -o Dir::Etc::sourcelist="$srcfile" -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0

pkgver=$(apt-cache showsrc "$package" 2>/dev/null | awk '/^Version:/ { print $2 }' |
  grep -E "^([0-9]+:)?$version" | sort -V | tail -n 1 || true)
if [ -z "$pkgver" ]; then
  echo "debian-source: the $suite sources offer no $package $version" >&2
  exit 1
fi

download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
(cd "$download" && apt-get source -qq --download-only "$package=$pkgver" >/dev/null &&
  dpkg-source -x ./*.dsc "$dest" >/dev/null)
