#!/bin/sh
# Builds the browser version with Debian's emscripten into its own tree
# (default build-web); the site is <tree>/site. Exits 3, with a message,
# when emcc is not installed.
set -e
dir=${1:-build-web}
if ! command -v emcc >/dev/null 2>&1 || ! command -v emcmake >/dev/null 2>&1; then
  echo "build-web: emcc not found (Debian package emscripten); the browser version is not built" >&2
  exit 3
fi
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
# The packaged emcc runs JavaScript tools that need Debian's Node.js modules,
# whichever node comes first on the PATH. Its system libraries come
# prebuilt in its own read-only cache; its scratch files stay in the tree.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p "$dir/tmp"
TMPDIR=$(cd "$dir/tmp" && pwd)
export TMPDIR
[ -f "$dir/CMakeCache.txt" ] || emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$jobs"
