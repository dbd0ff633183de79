#pragma once

/// One event of an interval stored in a DepthMap: its start or its end.
class DepthEntry {
public:
    int subjId;    ///< the reference
    int pos;       ///< the event's position
    int otherPos;  ///< the position of the interval's other end
    bool isStart;
    int id;        ///< the interval's id in a start event, 0 in an end event
};

/// Orders events by reference, position, other position; at equal keys a start comes first.
/// The id plays no part, so two intervals with the same reference and ends are equal.
struct ltDepthEntry {
    bool operator()(const DepthEntry& a, const DepthEntry& b) const {
        if (a.subjId != b.subjId) return a.subjId < b.subjId;
        if (a.pos != b.pos) return a.pos < b.pos;
        if (a.otherPos != b.otherPos) return a.otherPos < b.otherPos;
        return a.isStart && !b.isStart;
    }
};
