#!/usr/bin/env bash
# Installs what is missing, builds, and runs a whole mapping and a whole assembly of the bundled
# sample (sample/) with the one-shot commands, in build/sample/: velRefAlign against
# sample/reference.fna into mapping_sample/ and velDenovo into assembly_sample/, both of
# sample/reads.fastq. Then checks the results (tools/checkSample.py). Fails when either run or
# the check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target programs  # the programs only: no test or benchmark
bin=$PWD/build/bin
rm -rf build/sample && mkdir -p build/sample && cd build/sample

"$bin/velRefAlign" -cpu "$(nproc)" -o mapping_sample ../../sample/reference.fna ../../sample/reads.fastq
echo "== mapping_sample: results in $PWD/mapping_sample"
"$bin/velDenovo" -cpu "$(nproc)" -o assembly_sample ../../sample/reads.fastq
echo "== assembly_sample: results in $PWD/assembly_sample"
# Debian's python3, which has the Biopython that tools/setup.sh installs.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" ../../tools/checkSample.py ../../sample .
