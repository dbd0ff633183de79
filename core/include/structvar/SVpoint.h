#pragma once

/// One breakpoint: a reference position where a mapped read segment leaves the reference.
struct SVpoint {
    int refId = 0;
    int pos = 0;
    bool forward = true;          ///< the read's unaligned rest continues toward higher positions
    bool bothEndsClipped = false; ///< the segment is clipped at both ends
    int seqId = 0;                ///< read id in the read store

    SVpoint() = default;
    SVpoint(int refId, int pos, bool forward, bool bothEndsClipped, int seqId)
        : refId(refId), pos(pos), forward(forward), bothEndsClipped(bothEndsClipped), seqId(seqId) {}
};

/// Ascending by reference, then position; at one position forward before reverse.
inline bool sortSVpointFn(const SVpoint& a, const SVpoint& b) {
    if (a.refId != b.refId) return a.refId < b.refId;
    if (a.pos != b.pos) return a.pos < b.pos;
    return a.forward && !b.forward;
}
