#pragma once
#include <memory>
#include <string>
#include <vector>

/// One entry of a cluster manager's section index: a cluster side anchored at `start` on a
/// reference.
struct clusterInfo {
    int refId = 0;
    int start = 0;
    int end = 0;
    int clusterIndex = 0;            ///< slot in the manager's clusters
    bool side1 = true;
    std::unique_ptr<std::string> text;  ///< stays null

    clusterInfo() = default;
    clusterInfo(int refId, int start, int end, int clusterIndex, bool side1)
        : refId(refId), start(start), end(end), clusterIndex(clusterIndex), side1(side1) {}
};

/// Ascending by reference, start, end.
inline bool svClusterInfoSorter(const clusterInfo& a, const clusterInfo& b) {
    if (a.refId != b.refId) return a.refId < b.refId;
    if (a.start != b.start) return a.start < b.start;
    return a.end < b.end;
}

/// Moves cursor past the entries before (refId, pos).
inline void skipClusterInfoBefore(const std::vector<clusterInfo>& index, int& cursor, int refId, int pos) {
    const int n = int(index.size());
    while (cursor < n) {
        const clusterInfo& e = index[size_t(cursor)];
        if (e.refId > refId || (e.refId == refId && e.start >= pos)) break;
        cursor++;
    }
}

/// The section look-up of both cluster managers: moves cursor past the entries before (refId,
/// pos); returns the entry anchored exactly there and steps past it, or null (cursor stays).
inline const clusterInfo* nextClusterInfoAt(const std::vector<clusterInfo>& index, int& cursor, int refId,
                                            int pos) {
    const int n = int(index.size());
    skipClusterInfoBefore(index, cursor, refId, pos);
    if (cursor >= n) return nullptr;
    const clusterInfo& e = index[size_t(cursor)];
    if (e.refId != refId || e.start != pos) return nullptr;
    cursor++;
    return &e;
}

/// Whether look-ups at increasing positions within [from, to] of refId find no entry; moves
/// cursor as the first of them would.
inline bool noClusterInfoIn(const std::vector<clusterInfo>& index, int& cursor, int refId, int from, int to) {
    skipClusterInfoBefore(index, cursor, refId, from);
    if (size_t(cursor) >= index.size()) return true;
    const clusterInfo& e = index[size_t(cursor)];
    return e.refId != refId || e.start > to;
}
