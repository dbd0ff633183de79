#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine on the bundled sample (sample/): one
# mapping project against sample/reference.fna and one assembly project, both of
# sample/reads.fastq, in build/sample/. The engine runs as far as this build's phases go (both
# projects get their contigs and scaffolds, then stop at the output phase).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target programs  # the programs only: no test or benchmark
bin=$PWD/build/bin
rm -rf build/sample && mkdir -p build/sample && cd build/sample

run() {  # project directory; ends 0 also when the engine stops at a phase this build lacks
  local status=0
  "$bin/velmor" -cpu "$(nproc)" "$1" || status=$?
  if [ "$status" -ne 0 ] && ! tail -n 1 "$1"/*/JovVelmorProgress.txt | grep -q "is not part of this build"; then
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
