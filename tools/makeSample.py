#!/usr/bin/env python3
"""Writes the bundled sample: a random 20 kb reference and 600 reads of it (FASTQ).

The reads are 200-400 bases from random places on either strand with 0.5% substitutions, so a
mapping run places every read and an assembly run has about 12x coverage. Fixed seed: the files
are the same on every run.
"""
import os
import random
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "sample")
rng = random.Random(7)
genome = "".join(rng.choice("ACGT") for _ in range(20000))
with open(os.path.join(out, "reference.fna"), "w") as f:
    f.write(">sampleRef random 20 kb sample reference\n")
    f.write("\n".join(genome[i:i + 60] for i in range(0, len(genome), 60)) + "\n")
comp = {"A": "T", "C": "G", "G": "C", "T": "A"}
with open(os.path.join(out, "reads.fastq"), "w") as f:
    for i in range(600):
        n = rng.randint(200, 400)
        p = rng.randint(0, len(genome) - n)
        s = "".join(c if rng.random() > 0.005 else rng.choice("ACGT") for c in genome[p:p + n])
        if rng.random() < 0.5:
            s = "".join(comp[c] for c in reversed(s))
        f.write("@sample%04d pos=%d\n%s\n+\n%s\n" % (i, p + 1, s, "I" * len(s)))
