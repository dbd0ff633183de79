#!/usr/bin/env bash
# Builds everything (Release) and runs every test and the sample run, runs each fuzz target
# briefly, then rebuilds with AddressSanitizer and UndefinedBehaviorSanitizer (shared libraries:
# small test programs) and runs the unit tests again. Installs missing packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)
# Tests' scratch directories go to one place, removed at the end whatever the outcome.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/veltests.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
(cd build && ctest -j "$jobs" --output-on-failure --timeout 600)
# The README's first command: a whole mapping and assembly of the sample, checked.
bash tools/sample.sh

# Every reader's fuzz target, briefly, from its committed corpus (fixed seed: repeatable).
FUZZ_SEED=${FUZZ_SEED:-1} FUZZ_PARALLEL=${FUZZ_PARALLEL:-6} bash fuzz/run.sh "${FUZZ_SECONDS:-20}"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_SANITIZE=ON -DVEL_SHARED_LIBS=ON -DVEL_BENCH=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest -j "$jobs" --output-on-failure --timeout 900 -L unit)
