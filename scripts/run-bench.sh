#!/bin/sh
# Runs every benchmark binary of a build tree.
set -e
dir=${1:-build}
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] && "$b"
done
