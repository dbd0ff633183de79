#pragma once
#include "util/stringbuffer.h"

class SeqCache;

/// One piece of two-sided evidence: a discordant read pair or the two segments of a split read.
/// Side 1 is the lower coordinate (reference id, then position). Copies are deep.
class SVfalsePair {
public:
    int refId1 = 0;
    int refId2 = 0;
    int pos1 = 0;
    int pos2 = 0;
    int seqId = 0;               ///< read id in the read store
    bool forward1 = true;        ///< side 1 runs forward on the reference
    bool forward2 = true;
    stringbuffer accno;          ///< template name of a read pair; empty for a split read
    bool firstReadOnSide1 = true;
    int queryJump = 0;           ///< split reads: read bases between the two segments

    SVfalsePair() = default;
    SVfalsePair(int refId1, int pos1, bool forward1, int refId2, int pos2, bool forward2, int seqId,
                const stringbuffer& accno, bool firstReadOnSide1, int queryJump)
        : refId1(refId1), refId2(refId2), pos1(pos1), pos2(pos2), seqId(seqId), forward1(forward1),
          forward2(forward2), accno(accno.getLen() + 2), firstReadOnSide1(firstReadOnSide1), queryJump(queryJump) {
        // Sized to the name: many pairs are kept at once.
        this->accno.append(accno.c_str());
    }

    /// Appends the pair's line of a cluster's pair list; without a read store references
    /// print by id.
    void display(stringbuffer& out, const SeqCache* sc) const;
};

/// Ascending by refId1, pos1, forward1 (forward first), refId2, pos2, forward2 (forward
/// first), seqId.
inline bool ltSVfalsePairFn(const SVfalsePair& a, const SVfalsePair& b) {
    if (a.refId1 != b.refId1) return a.refId1 < b.refId1;
    if (a.pos1 != b.pos1) return a.pos1 < b.pos1;
    if (a.forward1 != b.forward1) return a.forward1;
    if (a.refId2 != b.refId2) return a.refId2 < b.refId2;
    if (a.pos2 != b.pos2) return a.pos2 < b.pos2;
    if (a.forward2 != b.forward2) return a.forward2;
    return a.seqId < b.seqId;
}
