#!/usr/bin/env python3
"""Checks the results of tools/sample.sh against the sample's truth.

Usage: checkSample.py SAMPLE_DIR RUN_DIR (RUN_DIR holds mapping_sample/ and assembly_sample/).

- assembly: the contigs of JovAllContigs.fna cover at least 95% of the reference at 99% identity
  or more (Biopython's FASTA reader and local pairwise aligner; each contig is aligned in 1 kb
  pieces, each against the reference window its k-mers point to, on the strand they point to);
- mapping: JovContigs.bam passes `samtools quickcheck`, `samtools flagstat` counts at least 99%
  of the reads mapped, at least 99% of the primary alignments start within 5 bases of the read's
  "pos=", and `samtools depth -a` is above 0 over at least 99% of the reference.
"""
import collections
import os
import subprocess
import sys

from Bio import SeqIO
from Bio.Align import PairwiseAligner
from Bio.Seq import Seq

K = 20
PIECE = 1000


def fail(msg):
    print("checkSample: FAILED: " + msg, file=sys.stderr)
    sys.exit(1)


def kmer_index(ref):
    index = collections.defaultdict(list)
    for i in range(len(ref) - K + 1):
        index[ref[i:i + K]].append(i)
    return index


def place(piece, index):
    """The reference offset of the piece's start most k-mers agree on, or None."""
    votes = collections.Counter()
    for i in range(0, len(piece) - K + 1, 5):
        for at in index.get(piece[i:i + K], ()):
            votes[at - i] += 1
    return votes.most_common(1)[0][0] if votes else None


def identity(aln, a, b):
    """Identical columns / all columns of a local alignment (gaps between blocks count)."""
    tb, qb = aln.aligned
    same = cols = 0
    for n, ((t0, t1), (q0, q1)) in enumerate(zip(tb, qb)):
        same += sum(1 for x, y in zip(a[t0:t1], b[q0:q1]) if x == y)
        cols += t1 - t0
        if n:
            cols += (t0 - tb[n - 1][1]) + (q0 - qb[n - 1][1])
    return same / cols if cols else 0.0, tb[0][0], tb[-1][1]


def check_assembly(ref, contigs_path):
    if not os.path.exists(contigs_path):
        fail("no " + contigs_path)
    aligner = PairwiseAligner()
    aligner.mode = "local"
    aligner.match_score, aligner.mismatch_score = 1, -3
    aligner.open_gap_score, aligner.extend_gap_score = -5, -2
    index = kmer_index(ref)
    covered = bytearray(len(ref))
    for rec in SeqIO.parse(contigs_path, "fasta"):
        contig = str(rec.seq).upper()
        for strand in (contig, str(Seq(contig).reverse_complement())):
            for start in range(0, len(strand), PIECE):
                piece = strand[start:start + PIECE]
                if len(piece) < 100:
                    continue
                at = place(piece, index)
                if at is None:
                    continue
                w0 = max(0, at - 50)
                window = ref[w0:at + len(piece) + 50]
                aln = aligner.align(window, piece)[0]
                ident, t0, t1 = identity(aln, window, piece)
                if ident >= 0.99:
                    covered[w0 + t0:w0 + t1] = b"\1" * (t1 - t0)
    share = sum(covered) / len(ref)
    print("assembly: %.2f%% of the reference covered at >= 99%% identity" % (100 * share))
    if share < 0.95:
        fail("contigs cover %.2f%% of the reference (want >= 95%%)" % (100 * share))


def samtools(*args):
    return subprocess.run(["samtools"] + list(args), check=True, capture_output=True, text=True).stdout


def check_mapping(ref, reads_path, bam):
    if not os.path.exists(bam):
        fail("no " + bam)
    if subprocess.run(["samtools", "quickcheck", bam]).returncode != 0:
        fail("samtools quickcheck rejects " + bam)
    truth = {}
    for rec in SeqIO.parse(reads_path, "fastq"):
        truth[rec.id] = int(rec.description.split("pos=")[1].split()[0])
    mapped = None
    for line in samtools("flagstat", bam).splitlines():
        if " mapped (" in line:
            mapped = int(line.split()[0])
            break
    if mapped is None or mapped < 0.99 * len(truth):
        fail("flagstat counts %s of %d reads mapped" % (mapped, len(truth)))
    near = 0
    for line in samtools("view", "-F", "0x904", bam).splitlines():
        f = line.split("\t")
        if f[0] in truth and abs(int(f[3]) - truth[f[0]]) <= 5:
            near += 1
    depth = [int(line.split("\t")[2]) for line in samtools("depth", "-a", bam).splitlines()]
    with_depth = sum(1 for d in depth if d > 0) / len(ref)
    print("mapping: %d of %d reads mapped, %d within 5 bases of their origin, depth > 0 over %.2f%%"
          % (mapped, len(truth), near, 100 * with_depth))
    if near < 0.99 * len(truth):
        fail("%d of %d reads placed within 5 bases of their origin" % (near, len(truth)))
    if with_depth < 0.99:
        fail("depth > 0 over %.2f%% of the reference" % (100 * with_depth))


def main():
    if len(sys.argv) != 3:
        fail("usage: checkSample.py SAMPLE_DIR RUN_DIR")
    sample, run = sys.argv[1], sys.argv[2]
    ref = str(next(SeqIO.parse(os.path.join(sample, "reference.fna"), "fasta")).seq).upper()
    check_mapping(ref, os.path.join(sample, "reads.fastq"), os.path.join(run, "mapping_sample", "JovContigs.bam"))
    check_assembly(ref, os.path.join(run, "assembly_sample", "JovAllContigs.fna"))
    print("checkSample: passed")


if __name__ == "__main__":
    main()
