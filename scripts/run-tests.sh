#!/bin/sh
# Checks the include layers, builds the release tree and the sanitizer tree
# and runs the whole suite in both: every test in the release build, the
# unit tests under ASan/UBSan; then every fuzz target for a bounded time (FUZZ_SECONDS each, default 20).
set -e
python3 scripts/check-includes.py
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
# The browser version, for the page's tests (they skip without it).
sh scripts/build-web.sh build-web || [ $? -eq 3 ]
# The window sessions type at real-time speed and read the screen back: they
# run two at a time, and not beside the CPU-heavy exercisers and the install
# test, so that a starved emulator does not fall far behind its keyboard.
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300 -LE "e2e|slow")
(cd build && ctest --output-on-failure -j 2 --timeout 300 -L e2e -LE slow)
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300 -L slow)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZX_SANITIZE=ON -DCMAKE_CXX_FLAGS=-O1 >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" --timeout 300 -L unit)
FUZZ_SECONDS=${FUZZ_SECONDS:-20} FUZZ_JOBS=$jobs sh scripts/run-fuzz.sh
