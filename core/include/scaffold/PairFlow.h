#pragma once

/// A flow between contig ends: supporting pairs or reads from one contig end to another contig.
struct PairFlow {
    int fromContig = 0;   ///< contig number
    int fromEnd = 0;      ///< 0 = 5' end, 1 = 3' end
    int toContig = 0;     ///< contig number of the linked contig
    int flowCount = 0;    ///< supporting pairs or reads
    float meanDist = 0;   ///< mean gap (pairs) or mean read bases between the contigs (reads)

    /// Order by fromContig, then fromEnd, then meanDist.
    static bool less(const PairFlow& a, const PairFlow& b) {
        if (a.fromContig != b.fromContig) return a.fromContig < b.fromContig;
        if (a.fromEnd != b.fromEnd) return a.fromEnd < b.fromEnd;
        return a.meanDist < b.meanDist;
    }
};
