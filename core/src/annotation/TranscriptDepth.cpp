/*
 * Turns weighted start and end hits into a step map from position to depth, built at the first
 * query and printed as it stands. The hits are summed in list order.
 */
#include "annotation/TranscriptDepth.h"

void TranscriptDepth::makeDepthMap() {
    depthMap.clear();
    double total = 0.0;
    int key = 0;
    for (const ReferenceHit& h : rhs) {
        if (h.type == 0) {
            key = h.pos;
            total += h.weight;
        } else if (h.type == 1) {
            // A start at 5 and an end at 9, both of weight 1, give {5:1, 10:0}, so position 9
            // still has depth 1.
            key = h.pos + 1;  // an end hit still covers its own position
            total -= h.weight;
            if (total < 0.01) total = 0.0;  // rounding residue of fractional weights
        }
        depthMap[key] = total;
    }
}

double TranscriptDepth::getDepthAtPos(int pos) {
    if (rhs.size() < 2) return 0.0;
    if (depthMap.empty()) makeDepthMap();
    if (depthMap.empty() || pos < depthMap.begin()->first || pos > depthMap.rbegin()->first)
        return 0.0;
    // The last step at or before pos holds its depth.
    return std::prev(depthMap.upper_bound(pos))->second;
}

std::ostream& TranscriptDepth::printDepthMap(std::ostream& out) const {
    out << "SeqId\t" << seqId << "\n" << "\tPos\tDepth\n";
    std::streamsize old = out.precision(2);
    for (const auto& e : depthMap) out << '\t' << e.first << '\t' << e.second << '\n';
    out << '\n';
    out.precision(old);
    return out;
}

std::ostream& operator<<(std::ostream& out, const TranscriptDepth& td) {
    return td.printDepthMap(out);
}
