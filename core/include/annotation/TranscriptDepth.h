#pragma once

#include <map>
#include <ostream>
#include <set>

#include "annotation/ReferenceHit.h"

/// Weighted depth profile of one transcript, built once at the first query.
class TranscriptDepth {
public:
    int seqId;                                ///< the transcript's sequence id
    std::multiset<ReferenceHit, RHCmp> rhs;   ///< weighted start and end hits
    std::map<int, double> depthMap;           ///< position -> depth from there on

    explicit TranscriptDepth(int seqId_ = 0) : seqId(seqId_) {}

    /// Orders records by sequence id.
    struct TxDepthCmp {
        bool operator()(const TranscriptDepth& a, const TranscriptDepth& b) const {
            return a.seqId < b.seqId;
        }
        bool operator()(const TranscriptDepth* a, const TranscriptDepth* b) const {
            return a->seqId < b->seqId;
        }
    };

    /// Builds the profile from rhs.
    void makeDepthMap();
    /// 0 with fewer than two hits or outside the profile; the profile is built on first use.
    double getDepthAtPos(int pos);
    /// "SeqId\t<id>\n\tPos\tDepth\n", one "\t<pos>\t<depth>\n" per entry (precision 2), "\n".
    std::ostream& printDepthMap(std::ostream& out) const;
};

std::ostream& operator<<(std::ostream& out, const TranscriptDepth& td);
