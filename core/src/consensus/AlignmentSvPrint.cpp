/*
 * Appends a structural variant's alignment section to a string buffer, after asking the matching
 * cluster to build its summary. The caller's row lists decide which rows appear and in which
 * group, and the visibility mask built per block decides which columns do. Star lines, row lines
 * and the consensus share that mask and the same left padding, so they must change together to
 * stay aligned. A compact mode skips the summary and draws no reads beyond row 0.
 */
#include "consensus/Alignment.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "consensus/SVstats.h"
#include "consensus/VarStats.h"
#include "reads/Sequence.h"
#include "structvar/SVfalsePairCluster.h"
#include "structvar/SVpointCluster.h"

namespace {

bool listed(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

}  // namespace

// Returns false for summaryOnly or an empty column range and true once a section has been written.
// The cluster summary is requested before either check, so it happens even when no alignment is
// drawn.
bool Alignment::svPrint(stringbuffer& out, int startCol, int endCol, int, bool collapseDups, bool, bool byId,
                        const std::vector<int>& diffRows, const VarStats& vs,
                        const std::vector<std::pair<int, char>>&, bool summaryOnly, SVstats* svs,
                        const std::vector<int>& otherRows, bool compact) const {
    // The cluster's report rows come first, built once per section.
    if (!compact && svs != nullptr) {
        // A pair cluster is summarised only from the section whose side1 is unset; the section for
        // side 1 leaves it alone.
        if (!svs->isPair) {
            if (svs->pointCluster != nullptr) svs->pointCluster->summary(seqCache);
        } else if (!svs->side1) {
            if (svs->pairCluster != nullptr) svs->pairCluster->summary(seqCache, nullptr, nullptr);
        }
    }
    if (summaryOnly) return false;

    // A start before column -1 pads every line, so blocks cut at the alignment's start line up.
    const int pad = startCol < -1 ? -startCol - 1 : 0;
    const int S = std::max(startCol, 0);
    const int E = endCol < 0 ? numCols : std::min(endCol, numCols);
    if (E <= S) return false;
    const int W = std::min(E - S, 1000000);
    const bool hasRef = numRows > 0 && rows[0].isRef;
    const int numGroups = diffRows.empty() ? 1 : 2;
    const bool marked = vs.markStartCol != INTNULL;
    // Stars run to the column of the reference position after the marked end.
    int markEnd = vs.markEndCol;
    // The range check ensures markEnd is a real column before its reference position is looked up.
    // If the next position has no column, the original end is kept.
    if (marked && markEnd >= 0 && markEnd < numCols) {
        int col;
        if (getColFromRefPos(getReferencePos(markEnd) + 1, markEnd, col)) markEnd = col;
    }
    char label[96];
    std::string refText;
    std::vector<char> visible;

    for (int b = S; b < E; b += W) {
        const int e = std::min(b + W, E);
        // Rows need to span the region for the mask only when no cluster is given.
        _blockTexts(b, e, !hasRef && numGroups == 1, collapseDups, svs == nullptr ? &vs : nullptr, refText,
                    visible);
        // The pad follows the fixed indent here as it does in the row and consensus lines;
        // dropping it from one of them would shift the stars off their bases.
        auto markerLine = [&]() {
            out.append(collapseDups ? 33 : 59, ' ');
            out.append(pad, ' ');
            for (int c = S; c < markEnd && c < e; c++) {
                if (c < b || !visible[size_t(c - b)]) continue;
                out.append(c < vs.markStartCol ? ' ' : '*');
            }
            out.append('\n');
        };
        // Appends one row for the current block. The position is found by walking the row's bases
        // from its start to b, so the call depends on no earlier block.
        auto rowLine = [&](int r) {
            const AlignRow& row = rows[size_t(r)];
            const int step = row.isReverse ? -1 : 1;
            int p = row.seqStart;
            for (int c = row.startCol; c < b; c++)
                if (cells[r][c].base != '-') p += step;
            const char strand = row.isReverse ? '-' : '+';
            if (row.seq == nullptr || byId) {
                snprintf(label, sizeof label, "reference             %9d%c ", p, strand);
            } else {
                char dup[16] = "";
                if (row.dupCount >= 2) snprintf(dup, sizeof dup, "(%d)", row.dupCount);
                // The precision in %-15.15s cuts long accessions, holding the prefix at 33
                // characters: 15 + 1 + 5 + 1 + 9 + 1 + 1.
                snprintf(label, sizeof label, "%-15.15s %-5s %9d%c ", row.seq->accno.c_str(), dup, p, strand);
            }
            out.append(label).append(pad, ' ');
            int last = p - step;
            for (int c = b; c < e; c++) {
                const bool vis = visible[size_t(c - b)] != 0;
                if (c < row.startCol || c >= row.endCol) {
                    if (vis) out.append(' ');
                    continue;
                }
                const char ch = cells[r][c].base;
                if (vis) out.append(ch);
                if (ch != '-') last = p, p += step;
            }
            snprintf(label, sizeof label, " %d\n", last);
            out.append(label);
        };
        auto overlaps = [&](int r) { return rows[size_t(r)].endCol > b && rows[size_t(r)].startCol < e; };

        if (compact) {
            // Without a reference, row 0 is drawn here only if it is listed among the reads with
            // the difference.
            if (numRows > 0 && (hasRef || listed(diffRows, 0)) && overlaps(0)) rowLine(0);
            if (marked) markerLine();
            out.append('\n');
            continue;
        }
        // Group order: reads with the difference first, unless the pair cluster was found by side 1.
        const bool otherFirst = svs != nullptr && svs->side1;
        for (int gi = 0; gi < numGroups; gi++) {
            // With side1 unset, gi 0 is the difference group; with it set, gi 0 holds the other
            // reads and gi 1 the difference. A single group is never the difference group.
            const bool diffGroup = numGroups == 2 && (gi == 0) != otherFirst;
            if (numGroups == 2) out.append(diffGroup ? "Reads with Difference:\n" : "Other Reads:\n");
            // Tied to the difference group and not to gi, so without a reference the consensus
            // moves along when that group comes second.
            if (numGroups == 1 || (!hasRef && diffGroup)) {
                snprintf(label, sizeof label, "%-15s       %9d  ", "Consensus:", b + 1);
                out.append(label).append(pad, ' ');
                for (int c = b; c < e; c++) {
                    char ch = cols[size_t(c)].consensus;
                    if (numGroups == 1 && !byId && std::islower((unsigned char)ch)) ch = '-';
                    if (hasRef && ch == refText[size_t(c - b)]) ch = '.';
                    if (visible[size_t(c - b)]) out.append(ch);
                }
                snprintf(label, sizeof label, " %d\n\n", e);
                out.append(label);
            }
            bool markerDue = numGroups == 2 && marked;
            bool anyRow = false;
            for (int r = 0; r < numRows; r++) {
                bool inGroup;
                // The reference goes into whichever group is printed first, and only if one of the
                // two lists names it.
                if (r == 0 && hasRef) inGroup = gi == 0 && (listed(diffRows, 0) || listed(otherRows, 0));
                else if (numGroups == 1 || !diffGroup) inGroup = listed(otherRows, r) && !listed(diffRows, r);
                else inGroup = listed(diffRows, r);
                if (!inGroup || !overlaps(r)) continue;
                // The reference does not trigger the star line, which therefore falls between it
                // and the first read.
                if (!rows[size_t(r)].isRef && markerDue) {
                    markerLine();
                    markerDue = false;
                }
                anyRow = true;
                rowLine(r);
            }
            if (anyRow && numGroups == 2 && marked && !markerDue) markerLine();
            out.append('\n');
        }
    }
    return true;
}
