#pragma once
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "util/Failure.h"

/// Kinds of difference of a query against the sequences it aligns to.
constexpr int DELDIFF = 1;    ///< the query holds a base the subject lacks
constexpr int SUBDIFF = 2;    ///< two different bases; `bases` holds the subject's
constexpr int INSDIFF = 3;    ///< a run of query gaps; `bases` holds the subject's bases
constexpr int STARTDIFF = 4;  ///< unaligned start
constexpr int ENDDIFF = 5;    ///< unaligned end

/// One difference at a position of the query's forward coordinates.
struct DiffStruct {
    int pos;
    int type;
    int count;             ///< pooled alignments that carry it
    unsigned char marked;  ///< set by the list's user; read by doCompare
    char bases[31];        ///< at most 29 characters, NUL-terminated

    bool keyedByBases() const { return type == SUBDIFF || type == INSDIFF; }
    /// By position, then kind, then (substitutions and insertions) bases in byte order.
    bool operator<(const DiffStruct& o) const {
        if (pos != o.pos) return pos < o.pos;
        if (type != o.type) return type < o.type;
        return keyedByBases() && strcmp(bases, o.bases) < 0;
    }
    bool operator==(const DiffStruct& o) const {
        return pos == o.pos && type == o.type && (!keyedByBases() || strcmp(bases, o.bases) == 0);
    }
};

/// The sorted differences of one query with the depth of the pooled alignment ranges.
/// Small lists: insertion by linear scan is the chosen cost.
class DiffList {
public:
    int numAligns;                ///< alignments pooled: 0 built, 1 once ranged, summed by merge
    std::vector<DiffStruct> diffs;  ///< sorted, no two equal
    bool isSingle;                ///< false once another list was merged in
    /// Range boundaries sorted by position: kind 1 opens at its position, kind 2 closes before it.
    std::vector<std::pair<int, int>> depthList;

    DiffList() : numAligns(0), isSingle(true) {}
    ~DiffList() {}

    /// Print label of a kind ("Del", "Sub", "Ins", "Beg", "End").
    static const char* typeLabel(int t) {
        static const char* const labels[] = {"?", "Del", "Sub", "Ins", "Beg", "End"};
        return (t >= 1 && t <= 5) ? labels[t] : labels[0];
    }

    /// The range of the list's alignment, first..last inclusive; on a fresh list only.
    void setRange(int first, int last) {
        SAFE_ASSERT(depthList.size() == 0);
        depthList.push_back(std::make_pair(first, 1));
        depthList.push_back(std::make_pair(last + 1, 2));
        numAligns = 1;
    }

    /// Adds one difference inside the range; bases may be null (cut to 29 characters).
    void add(int p, int t, const char* bases) {
        SAFE_ASSERT(t == INSDIFF || t == DELDIFF || t == SUBDIFF || t == STARTDIFF || t == ENDDIFF);
        SAFE_ASSERT(depthList.size() == 2 && p >= depthList[0].first && p < depthList[1].first);
        DiffStruct d;
        d.pos = p;
        d.type = t;
        d.count = 1;
        d.marked = 0;
        memset(d.bases, 0, sizeof(d.bases));
        if (bases) strncpy(d.bases, bases, 29);
        if (diffs.empty() || diffs.back() < d) {
            diffs.push_back(d);
            return;
        }
        for (size_t i = 0; i < diffs.size(); i++) {
            SAFE_ASSERT(!(diffs[i] == d));
            if (d < diffs[i]) {
                diffs.insert(diffs.begin() + (long)i, d);
                return;
            }
        }
        diffs.push_back(d);
    }

    /// Pools another list into this one: shared differences add their counts.
    void merge(const DiffList& other) {
        if (&other == this) {
            DiffList copy(other);
            merge(copy);
            return;
        }
        isSingle = false;
        size_t i = 0;
        for (const DiffStruct& od : other.diffs) {
            while (i < diffs.size() && diffs[i] < od) i++;
            if (i == diffs.size())
                diffs.push_back(od);
            else if (diffs[i] == od)
                diffs[i].count += od.count;
            else
                diffs.insert(diffs.begin() + (long)i, od);
            i++;
        }
        for (const auto& e : other.depthList) {
            auto at = std::lower_bound(
                depthList.begin(), depthList.end(), e.first,
                [](const std::pair<int, int>& x, int pos) { return x.first < pos; });
            depthList.insert(at, e);
        }
        numAligns += other.numAligns;
    }

    /// Number of pooled ranges that cover p.
    int getDepthAtPos(int p) const {
        SAFE_ASSERT(depthList.size() >= 2);
        if (p < depthList.front().first || p >= depthList.back().first) return 0;
        int depth = 0;
        for (const auto& e : depthList) {
            if (e.first > p) break;
            depth += e.second == 1 ? 1 : -1;
        }
        return depth;
    }

    int getRangeLength() const {
        SAFE_ASSERT(depthList.size() >= 2);
        return depthList.back().first - depthList.front().first;
    }

    /// Disagreement of two single lists inside their common stretch, read against the marked
    /// differences of this pooled list; 1000 = not comparable.
    int doCompare(DiffList& a, DiffList& b) {
        const int aStart = a.depthList.at(0).first, aEnd = a.depthList.at(a.depthList.size() - 1).first;
        const int bStart = b.depthList.at(0).first, bEnd = b.depthList.at(b.depthList.size() - 1).first;
        if (aStart >= bEnd || bStart >= aEnd) return 1000;
        const int common = std::min(aEnd, bEnd) - std::max(aStart, bStart);
        const int shorter = std::min(a.getRangeLength(), b.getRangeLength());
        if (shorter <= 0 || (double)common / shorter < 0.5) return 1000;

        const int Sa = (!a.diffs.empty() && a.diffs.front().type == STARTDIFF) ? a.diffs.front().pos : -1;
        const int Sb = (!b.diffs.empty() && b.diffs.front().type == STARTDIFF) ? b.diffs.front().pos : -1;
        const int Ea = (!a.diffs.empty() && a.diffs.back().type == ENDDIFF) ? a.diffs.back().pos : -1;
        const int Eb = (!b.diffs.empty() && b.diffs.back().type == ENDDIFF) ? b.diffs.back().pos : -1;
        bool startA = false, startB = false, endA = false, endB = false;
        int score = 0;
        for (const DiffStruct& d : diffs) {
            if (!d.marked) continue;
            if (d.type == STARTDIFF) {
                if (Sa != -1 && abs(d.pos - Sa) <= 2) startA = true;
                if (Sb != -1 && abs(d.pos - Sb) <= 2) startB = true;
            } else if (d.type == ENDDIFF) {
                if (Ea != -1 && abs(d.pos - Ea) <= 2) endA = true;
                if (Eb != -1 && abs(d.pos - Eb) <= 2) endB = true;
            } else if (d.type == SUBDIFF) {
                if (d.pos >= aStart && d.pos < aEnd && d.pos >= bStart && d.pos < bEnd) {
                    bool inA = std::binary_search(a.diffs.begin(), a.diffs.end(), d);
                    bool inB = std::binary_search(b.diffs.begin(), b.diffs.end(), d);
                    if (inA != inB) score++;
                }
            }
        }
        if (startA && startB) {
            if (abs(Sa - Sb) > 3) score += 2;
        } else if (startA) {
            if (Sa - bStart > 3) score += 2;
        } else if (startB) {
            if (abs(aStart - Sb) >= 4) score += 2;
        }
        if (endA && endB) {
            if (abs(Ea - Eb) > 3) score += 2;
        } else if (endA) {
            if (bEnd - Ea > 3) score += 2;
        } else if (endB) {
            if (abs(aEnd - Eb) >= 4) score += 2;
        }
        return score;
    }
};
