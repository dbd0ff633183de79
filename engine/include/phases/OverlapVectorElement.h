#pragma once

class DiffAlign;

/// One alignment of a mapping job: the read's position in the job, the group's position in
/// the read's groups, the alignment's position in the group, and the alignment itself.
struct OverlapVectorElement {
    int seqIndex = 0;
    int groupIndex = 0;
    int alignIndex = 0;
    DiffAlign* align = nullptr;

    OverlapVectorElement() = default;
    OverlapVectorElement(int s, int g, int a, DiffAlign* al) : seqIndex(s), groupIndex(g), alignIndex(a), align(al) {}
};
