#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a bounded time, starting from its
# committed seed corpus and its past crash inputs. Exits non-zero when a target finds a crash,
# a sanitizer report, a leak, a hang (over 10 s for one input) or an internal error.
#
#   fuzz/run.sh [seconds per target, default 20] [target ...]   (default: every target)
#
# Environment: FUZZ_PARALLEL targets run at once (default 4); FUZZ_BUILD build directory
# (default build-fuzz); FUZZ_SEED fixed libFuzzer seed (default: a fresh one per run).
# New inputs go to $FUZZ_BUILD/work/<target>/corpus, crash inputs to
# $FUZZ_BUILD/work/<target>/artifacts; copy a crash input to fuzz/regressions/<target>/ once it
# is fixed, so that the regression test replays it. The seed corpus itself is written by
# $FUZZ_BUILD/make_corpus fuzz/corpus (from the SFF writer and the read simulator of the tests),
# and the state-file seeds of a real run, with the project they belong to (fuzz/state/), by
# fuzz/state_seeds.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
secs=${1:-20}
if [ $# -gt 0 ]; then shift; fi
build=${FUZZ_BUILD:-build-fuzz}
parallel=${FUZZ_PARALLEL:-4}

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/targets/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

run_one() {
  local t=$1 work="$root/$build/work/$1"
  mkdir -p "$work/corpus" "$work/artifacts"
  local args=(-max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3
              -print_final_stats=1 -artifact_prefix="$work/artifacts/")
  if [ -n "${FUZZ_SEED:-}" ]; then args+=(-seed="$FUZZ_SEED"); fi
  # The first directory receives new inputs; the committed ones are only read.
  local dirs=("$work/corpus")
  for d in "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t"; do
    if [ -d "$d" ]; then dirs+=("$d"); fi
  done
  rm -f "$work/status"
  local status=0
  (cd "$work" && "$root/$build/fuzz_$t" "${args[@]}" "${dirs[@]}" </dev/null >"$work/log" 2>&1) || status=$?
  echo "$status" >"$work/status"
}

failed=()
for t in "${targets[@]}"; do
  [ -x "$build/fuzz_$t" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
  run_one "$t" &
done
wait
for t in "${targets[@]}"; do
  if [ "$(cat "$build/work/$t/status" 2>/dev/null)" = 0 ]; then
    echo "fuzz $t: $(grep -m1 'stat::number_of_executed_units' "$build/work/$t/log" | awk '{print $2}') inputs in ${secs} s, no finding"
  else
    failed+=("$t")
    echo "fuzz $t: FINDING (log $build/work/$t/log)"
    grep -E -A30 '^==[0-9]+==|SUMMARY|internal error|deadly signal|timeout' "$build/work/$t/log" | head -60 || true
    ls "$build/work/$t/artifacts"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, no finding"
