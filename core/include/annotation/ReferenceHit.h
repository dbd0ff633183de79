#pragma once

/// A weighted start or end of a read's placement on a transcript.
class ReferenceHit {
public:
    int pos;        ///< position on the transcript
    int type;       ///< 0 start, 1 end
    double weight;

    ReferenceHit(int pos_ = 0, int type_ = 0, double weight_ = 0.0)
        : pos(pos_), type(type_), weight(weight_) {}
};

/// Orders hits by position; in a multiset, hits at equal positions keep their insertion order.
struct RHCmp {
    bool operator()(const ReferenceHit& a, const ReferenceHit& b) const { return a.pos < b.pos; }
};
