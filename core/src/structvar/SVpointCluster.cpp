/*
 * Collects breakpoints of one reference and one direction into a cluster and renders it as text
 * rows. The first point added fixes reference and direction; later ones must match and lie near
 * the range covered so far, which grows with them. Once all points are in, setEffectivePos() picks
 * the position that represents the cluster, which both the sort order and the summary row rely on.
 */
#include "structvar/SVpointCluster.h"

#include <algorithm>

#include "structvar/SVtext.h"
#include "util/MathUtils.h"

namespace {

/// Sets or extends an owned text.
void appendText(std::unique_ptr<std::string>& text, const stringbuffer& buf) {
    // Appending means that a second summary() call would put a second row into the same text.
    if (!text) text.reset(new std::string());
    text->append(buf.c_str(), size_t(buf.getLen()));
}

}  // namespace

// Builds two rows without a final newline. The metadata row has the numeric reference and maxPos;
// the summary row has the accession and effPos, or a copy of the metadata columns when there is no
// cache.
void SVpointCluster::summary(SeqCache* sc) {
    stringbuffer meta, sum;
    meta.appendInt(refId);
    SVtext::tabSide(meta, maxPos, forward, regionName);
    sum.append('>');
    if (sc != nullptr) {
        sum.append(SVtext::accno(sc, refId));
        SVtext::tabSide(sum, effPos, forward, regionName);
    } else {
        sum.append(meta.c_str());
    }
    // A breakpoint has no second side: its position, direction and region print as "?" and "".
    const float f = depth == 0 ? 0.0f : 100.0f * float(varCount) / float(depth);
    for (stringbuffer* b : {&meta, &sum}) {
        b->append("\t?\t?\t?\t");
        SVtext::tabInt(*b, depth);
        SVtext::tabFreq(*b, f);
        b->append("\t-\tPoint");
    }
    SVtext::tabCounts(meta, sum, strandCounts, SVtext::fdFlag(sc));
    meta.append("\t?\t?\t?\t?\t?\t?\t?\t?\t1");
    appendText(metaText, meta);
    appendText(summaryText, sum);
}

// Returns addOkay or duplicate for a point that fits, 2 for another reference, 3 for another
// direction and 1 for too great a distance. A refused point leaves the cluster unchanged.
int SVpointCluster::add(const SVpoint& point, int pointIndex) {
    const int p = point.pos;
    if (!pointIndices.empty()) {
        if (point.refId != refId) return 2;
        if (point.forward != forward) return 3;
        // 64 bits keep the sums below from overflowing near the ends of the int range.
        const int64_t w = window, h = window / 2;
        // A point is refused only if it is beyond both limits. With window 20 and a range of 100
        // to 108, the lower limits are 88 and 90, so 89 still fits and 87 does not.
        if ((p < maxPos - w && p < minPos - h) || (p > minPos + w && p > maxPos + h)) return 1;
        minPos = std::min(minPos, p);
        maxPos = std::max(maxPos, p);
    } else {
        refId = point.refId;
        forward = point.forward;
        minPos = maxPos = p;
    }
    positions.push_back(p);
    if (point.bothEndsClipped) bothEndsClippedCount++;
    return pointIndices.insert(pointIndex).second ? addOkay : duplicate;
}

// Appends to seqIds without clearing it; both ends of the range count. The indices are valid only
// for the vector, in the same order, that add() was fed from.
void SVpointCluster::getSectionSeqIds(int rid, int from, int to, std::vector<int>& seqIds,
                                      const std::vector<SVpoint>& points) const {
    for (int i : pointIndices) {
        const SVpoint& pt = points[size_t(i)];
        if (pt.refId == rid && pt.pos >= from && pt.pos <= to) seqIds.push_back(pt.seqId);
    }
}

void SVpointCluster::setEffectivePos() { effPos = getMode(positions); }

// Null pointers sort last, and two nulls count as equal, which keeps this a valid order for
// sorting.
bool sortSVpointClustersFn(const SVpointCluster* a, const SVpointCluster* b) {
    if (a == nullptr || b == nullptr) return a != nullptr && b == nullptr;
    if (a->refId != b->refId) return a->refId < b->refId;
    return a->effPos < b->effPos;
}
