#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine on the bundled sample (sample/): one
# mapping project against sample/reference.fna and one assembly project, both of
# sample/reads.fastq, in build/sample/; each run ends with its contigs, BAM, ACE, variant
# reports and metrics.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target programs  # the programs only: no test or benchmark
bin=$PWD/build/bin
rm -rf build/sample && mkdir -p build/sample && cd build/sample

run() {  # project directory
  local status=0
  "$bin/velmor" -cpu "$(nproc)" "$1" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "velmor failed on $1 (status $status)" >&2
    exit "$status"
  fi
  echo "== $1: metrics in $PWD/$1/$(basename "$(dirname "$1"/*/JovVelmorMetrics.txt)")/JovVelmorMetrics.txt"
}

"$bin/velInit" -t map mapping_sample
"$bin/velGenome" mapping_sample ../../sample/reference.fna
"$bin/velImport" mapping_sample ../../sample/reads.fastq
run mapping_sample
"$bin/velInit" -t asm assembly_sample
"$bin/velImport" assembly_sample ../../sample/reads.fastq
run assembly_sample
