#!/bin/sh
# Builds the fuzz targets with clang in their own tree (build-fuzz) and runs
# each for FUZZ_SECONDS (default 20) from its seed corpus in fuzz/corpus,
# as many at a time as there are cores (at most FUZZ_JOBS). Inputs found on
# the way go to a scratch directory, never into the committed corpus. Any
# crash, sanitizer report, leak, hang or memory blow-up fails the run; the
# input that caused it is kept in $FUZZ_OUT (default build-fuzz/findings)
# and the end of its report printed.
set -e
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
tree=${FUZZ_BUILD:-build-fuzz}
out=${FUZZ_OUT:-$tree/findings}

# One target (called by the script itself through xargs).
if [ "$1" = "--one" ]; then
  name=$2
  seeds=fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=
  mkdir -p "$out/$name.corpus"
  # A tape may hold 2^26 pulses by design, and a few hundred bytes of
  # nested repeats reach that: reading it takes up to about 20 s under the
  # sanitizers, which is slow, not a hang; the per-input limit sits above it.
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$tree/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 \
       -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$out/$name-" \
       "$out/$name.corpus" $seeds >"$out/$name.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log")
    echo "fuzz_$name: ok, ${runs:-?} inputs in ${seconds}s"
    rm -rf "$out/$name.corpus"
    exit 0
  fi
  echo "fuzz_$name: FAILED (log: $out/$name.log)"
  grep -v '^#[0-9]' "$out/$name.log" | tail -n 60
  exit 1
fi

jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
cc=${FUZZ_CC:-clang-14}
cxx=${FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null 2>&1 || { cc=clang; cxx=clang++; }
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Debug -DZX_FUZZ=ON -DZX_BENCH=OFF \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS=-O1 >/dev/null
if [ "$1" = "--seeds" ]; then
  cmake --build "$tree" -j "$jobs" --target make_corpus
  "$tree/fuzz/make_corpus" fuzz/corpus
  exit
fi
cmake --build "$tree" -j "$jobs" --target fuzzers
rm -rf "$out"
mkdir -p "$out"
targets=""
for bin in "$tree"/fuzz/fuzz_*; do
  [ -f "$bin" ] && [ -x "$bin" ] && targets="$targets ${bin##*/fuzz_}"
done
[ -n "$targets" ] || { echo "run-fuzz: no fuzz targets were built" >&2; exit 1; }
if printf '%s\n' $targets | xargs -P "$jobs" -n 1 sh "$0" --one; then
  echo "run-fuzz: every target ran ${seconds}s without a finding"
else
  echo "run-fuzz: a fuzz target failed" >&2
  exit 1
fi
