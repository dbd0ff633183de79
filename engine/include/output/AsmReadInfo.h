#pragma once

/// Where a read's ends were placed in the contigs of a de novo run (-2: not yet placed).
struct AsmReadInfo {
    int readPos5 = -2, contig5 = -2, contigPos5 = -2, dir5 = 0;  ///< dir: 1 at the read's leftmost column
    int readPos3 = -2, contig3 = -2, contigPos3 = -2, dir3 = 0;
};
