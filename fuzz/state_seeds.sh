#!/usr/bin/env bash
# Writes the state-file fuzz seeds from a real run: a mapping and an assembly project of a small
# part of sample/ are made with the programs of a build (default build/bin) and run by velmor to
# its checkpoint; then every state file of both type directories goes to fuzz/state/<type>/ (the
# project the state entries open) and the fuzzed ones, again, to fuzz/corpus/<target>/.
#
#   fuzz/state_seeds.sh [bin dir]
#
# The read files are fuzz/state/reads.fastq and fuzz/state/ref.fna (cut from sample/). Paths in
# the files are written with the project directory as @PROJECT@ and the data directory as
# @DATA@; the entries put their own directories back in.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$(cd "${1:-build/bin}" && pwd)
state=$root/fuzz/state
corpus=$root/fuzz/corpus

mkdir -p "$state"
# 30 reads of the sample's first 2,400 reference bases; its first 2,800 bases with bases 1,201 to
# 1,800 once more at the end (a repeat); and a chimeric read of bases 101-250 and 2,201-2,350.
awk 'NR%4==1{split($2,a,"="); keep = (a[2]+0 < 2400 && n++ < 30)} keep' sample/reads.fastq >"$state/reads.fastq"
awk -v reads="$state/reads.fastq" 'NR==1{next}{s=s $0}
  END{s=substr(s,1,2800); r=s substr(s,1201,600); print ">sampleRef"
      for(i=1;i<=length(r);i+=60) print substr(r,i,60)
      q=""; for(i=0;i<300;i++) q=q "I"
      print "@chimera1\n" substr(s,101,150) substr(s,2201,150) "\n+\n" q >>reads}' \
  sample/reference.fna >"$state/ref.fna"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {  # ends 0 also when the engine stops at a phase this build lacks
  local status=0
  "$bin/velmor" -cpu 1 "$1" >"$work/$1.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] && ! grep -q "is not part of this build" "$work/$1.log"; then
    cat "$work/$1.log" >&2
    exit "$status"
  fi
}
cd "$work"
"$bin/velInit" -t map P >/dev/null
"$bin/velGenome" P "$state/ref.fna" >/dev/null
"$bin/velImport" P "$state/reads.fastq" >/dev/null
run P
"$bin/velInit" -t asm A >/dev/null
"$bin/velImport" A "$state/reads.fastq" >/dev/null
run A

# Every file of the type directory but the lock, log and output files.
keep() {
  local from=$1 to=$2 project=$3
  rm -rf "$to" && mkdir -p "$to"
  for f in "$from"/.* "$from"/*.xml; do
    [ -f "$f" ] || continue
    case "$(basename "$f")" in .ProjectLock | .RunLock | .AuditLog | .SequentialReads) continue ;; esac
    LC_ALL=C sed -e "s#$work/$project#@PROJECT@#g" -e "s#$state#@DATA@#g" \
      -e "s#<\(date[A-Za-z]*\)>[^<]*<#<\1>Fri Jan  2 11:00:00 2009<#" "$f" >"$to/$(basename "$f")"
  done
}
keep "$work/P/mapping" "$state/mapping" P
keep "$work/A/assembly" "$state/assembly" A

seed() {  # target, file name, seed name
  mkdir -p "$corpus/$1"
  if [ -s "$state/mapping/$2" ]; then cp "$state/mapping/$2" "$corpus/$1/$3"; fi
}
seed seqfile .SeqFileMetadata run
seed seqcache .SeqCacheMetadata run
seed pair .PairMetadata run
seed chord .ChordMatrixMetadata run
seed stats .StatsMetadata run
seed repeatregion .RepeatRegionMetadata run
seed chimeric .ChimericMetadata run
mkdir -p "$corpus/chordasm"
cp "$state/assembly/.ChordMatrixMetadata" "$corpus/chordasm/run"
ls -la "$state/mapping" "$state/assembly"
