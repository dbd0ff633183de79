/*
 * Writes an alignment to a text file in two forms: a plain block view, and a report for one
 * variant with counts, a frequency and the reads around it. The plain view walks the columns block
 * by block and recomputes a row's sequence position from its start at the head of a block. The
 * variant report first counts the spanning rows, then writes a header line, and finally draws the
 * rows in one or two groups. Drawing relies on a per-block visibility mask, which has to be built
 * before any line of that block is written.
 */
#include "consensus/Alignment.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "consensus/VarStats.h"
#include "project/Context.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"

namespace {

/// First 15 characters of a read's accession.
std::string label15(const Sequence* seq) { return std::string(seq->accno.c_str()).substr(0, 15); }

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

}  // namespace

// Columns are zero-based and the range is half-open; a negative endCol means up to the last
// column. A refPos on a mapping alignment replaces the requested range with a window around that
// position, so endCol is then ignored and startCol serves as the starting hint and the fallback
// centre.
void Alignment::print(FILE* file, int startCol, int endCol, int width, int refPos) const {
    if (file == nullptr) return;
    int from = std::max(startCol, 0);
    int to = endCol < 0 ? numCols : std::min(endCol, numCols);
    int M = INTNULL;
    if (refPos != INTNULL && seqCache != nullptr && seqCache->getContext()->isMapping()) {
        int col;
        M = getColFromRefPos(refPos, startCol, col) ? col : startCol;
        // With M = 100 and width = 60 the window is columns 70 to 130, which fits in one block;
        // near either end it is clipped and comes out shorter.
        from = std::max(M - width / 2, 0);
        to = std::min(M + width / 2, numCols);
    }
    // An empty range or a width of zero must stop here, because w is the loop step below and a
    // step of zero would never end.
    if (to <= from || width <= 0) return;
    const int w = std::min(to - from, width);
    for (int b = from; b < to; b += w) {
        const int e = std::min(b + w, to);
        if (b > from) fprintf(file, "--------------------------\n\n");
        if (M != INTNULL && M > b && M < b + w) {
            // The 28 characters equal the prefix of the lines below (1 + 15 + 1 + 9 + 2), so the
            // offset after them counts alignment columns.
            fprintf(file, "%28s", "->");
            for (int i = 0; i < M - b - 1; i++) fputc(' ', file);
            fprintf(file, "V  [%d]:%d\n", M, refPos);
        }
        fprintf(file, " %-15s %9d  ", "Consensus:", b + 1);
        for (int c = b; c < e; c++) fputc(cols[size_t(c)].consensus, file);
        fprintf(file, " %d\n", e);
        for (int r = 0; r < numRows; r++) {
            const AlignRow& row = rows[size_t(r)];
            // Row ranges are half-open, so a row ending exactly at b or starting exactly at e has
            // no cell in this block.
            if (row.endCol <= b || row.startCol >= e) continue;
            const int step = row.isReverse ? -1 : 1;
            int p = row.seqStart;
            // Gaps do not consume sequence, so the position at column b is found by stepping over
            // the bases before it. A reverse row starting at 50 with 10 bases before b begins this
            // block at 40.
            for (int c = row.startCol; c < b; c++)
                if (cells[r][c].base != '-') p += step;
            const char strand = row.isReverse ? '-' : '+';
            if (row.seq != nullptr) fprintf(file, " %-15s %9d%c ", label15(row.seq).c_str(), p, strand);
            else fprintf(file, " %-15d %9d%c ", row.seqId, p, strand);
            // Starts one step behind p, so a row with nothing but gaps in this block ends on the
            // position before its printed start.
            int last = p - step;
            for (int c = b; c < e; c++) {
                if (c < row.startCol || c >= row.endCol) {
                    fputc(' ', file);
                    continue;
                }
                const char ch = cells[r][c].base;
                fputc(ch, file);
                if (ch != '-') {
                    last = p;
                    p += step;
                }
            }
            fprintf(file, " %d\n", last);
        }
        fprintf(file, "\n");
    }
}

// Requires a margin around the variant on both sides. For varStartCol 100 and varEndCol 103 a row
// has to start at column 95 or earlier and have an endCol of at least 108.
bool Alignment::_spansRegion(const AlignRow& row, const VarStats& vs) {
    return row.startCol + 5 <= vs.varStartCol && row.endCol >= vs.varEndCol + 5;
}

// Fills two buffers indexed by c - b. refText holds the reference row, or the consensus when row 0
// is not a reference. visible marks columns where at least one considered row has a base, so a
// column opened by an insertion in a skipped row is left out of the output. A null spanned
// considers rows whether or not they span the variant. Callers must apply visible to every line of
// the block, or the columns no longer line up.
void Alignment::_blockTexts(int b, int e, bool maskLower, bool collapseDups, const VarStats* spanned,
                            std::string& refText, std::vector<char>& visible) const {
    const bool hasRef = numRows > 0 && rows[0].isRef;
    refText.assign(size_t(e - b), '-');
    visible.assign(size_t(e - b), 0);
    for (int c = b; c < e; c++) {
        char ch = hasRef ? getChar(0, c) : cols[size_t(c)].consensus;
        if (maskLower && std::islower((unsigned char)ch)) ch = '-';
        refText[size_t(c - b)] = ch;
    }
    for (int r = 0; r < numRows; r++) {
        const AlignRow& row = rows[size_t(r)];
        if (spanned != nullptr && !_spansRegion(row, *spanned)) continue;
        // A duplicate is represented by the row its dupRow names, so a row pointing to itself is
        // the one that stays.
        if (collapseDups && !row.isRef && row.dupRow != r) continue;
        for (int c = std::max(b, row.startCol); c < std::min(e, row.endCol); c++)
            if (cells[r][c].base != '-') visible[size_t(c - b)] = 1;
    }
}

// Returns true only after a full report whose variant frequency is at least 10 percent. Null file,
// empty range and headerOnly all give false. Rows that do not span the variant are neither counted
// nor drawn, except that the reference row is still drawn. seqCache must be set, since the context
// is read from it unconditionally.
bool Alignment::varPrint(FILE* file, int startCol, int endCol, int, bool collapseDups, bool, bool byId,
                         const std::vector<int>& diffRows, const VarStats& vs,
                         const std::vector<std::pair<int, char>>&, bool headerOnly) const {
    if (file == nullptr) return false;
    const int S = std::max(startCol, 0);
    const int E = endCol < 0 ? numCols : std::min(endCol, numCols);
    if (E <= S) return false;
    const int W = std::min(E - S, 1000000);
    const int numGroups = diffRows.empty() ? 1 : 2;
    const bool hasRef = numRows > 0 && rows[0].isRef;
    const Context* ctx = seqCache->getContext();
    const bool mapping = ctx->isMapping();
    const bool cdnaName = ctx->cDNAMode && !mapping;

    // Position counter.
    int C0 = 0;
    // C0 becomes the signed number of upper-case consensus bases between the anchor and the first
    // printed column. With anchorCol 20, S 14 and six such bases it is -6, so numbering starts six
    // below posOffset. Mapping alignments count from column 0 instead.
    if (vs.posOffset != INTNULL) {
        const int a = mapping ? 0 : vs.anchorCol;
        const int lo = std::min(a, S), hi = std::max(a, S);
        for (int c = lo; c < hi; c++)
            if (std::isupper((unsigned char)cols[size_t(c)].consensus)) C0++;
        if (!mapping && S < vs.anchorCol) C0 = -C0;
    }
    auto spans = [&](const AlignRow& row) { return _spansRegion(row, vs); };
    // Counting.
    int total = 0, uniqueFwd = 0, uniqueRev = 0, allFwd = 0, allRev = 0, diffFwd = 0, diffRev = 0;
    for (int r = hasRef ? 1 : 0; r < numRows; r++) {
        const AlignRow& row = rows[size_t(r)];
        if (row.isRef || !spans(row)) continue;
        // The unique counts and total take one row per duplicate group, while the all and diff
        // counts include the duplicates.
        if (row.dupRow == r) {
            total++;
            (row.isReverse ? uniqueRev : uniqueFwd)++;
        }
        (row.isReverse ? allRev : allFwd)++;
        if (contains(diffRows, r)) (row.isReverse ? diffRev : diffFwd)++;
    }
    int varFwd, varRev, totFwd, totRev;
    // The larger of the two counts becomes the denominator, which keeps the frequency at or below
    // 100 percent. With 8 variant reads recorded but 6 unique spanning rows, total becomes 8 and
    // the result is 75 percent.
    if (vs.fwdWithVar + vs.revWithVar <= total) {
        varFwd = vs.fwdWithVar;
        varRev = vs.revWithVar;
        totFwd = uniqueFwd;
        totRev = uniqueRev;
    } else {
        total = vs.fwdWithVar + vs.revWithVar;
        totFwd = vs.fwdWithVar;
        totRev = vs.revWithVar;
        varFwd = uniqueFwd;
        varRev = uniqueRev;
    }
    // A total of 0 gives frequency 0.
    const double freq = total > 0 ? double(varFwd + varRev) * 100 / total : 0.0;
    // Tested on the unrounded value, so 9.6 percent is shown as 10% in the header yet does not
    // pass.
    const bool passes = freq >= 10.0;
    const bool hasTargets = hasTargets_;

    if (headerOnly) {
        fprintf(file, "%s\t%d\t%d\t%s\t%s\t%s\t%s\t%s\t%d\t%s\t%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d",
                vs.accno.c_str(), vs.startPos, vs.endPos, vs.refBases.c_str(), vs.varBases.c_str(), vs.refAA.c_str(),
                vs.varAA.c_str(), vs.codingFrame.c_str(), total, vs.regionName.c_str(), vs.knownSnpInfo.c_str(),
                vs.nearSnpInfo.c_str(), varFwd, varRev, totFwd, totRev, diffFwd, diffRev, allFwd, allRev,
                numRows > 0 ? rows[0].seqId : INTNULL, vs.startPos);
        if (hasTargets) fprintf(file, "\t%s", vs.targetInfo.c_str());
        fprintf(file, "\n");
        // The tab-separated row is the whole output in this mode, and the result is false whatever
        // the frequency.
        return false;
    }
    // Adding 0.49 rounds to the nearest percent with an exact half going down: 12.5 gives 12 and
    // 12.6 gives 13.
    fprintf(file, ">%s\t%d\t%d\t%s\t%s\t%d\t%d%%", vs.accno.c_str(), vs.startPos, vs.endPos, vs.refBases.c_str(),
            vs.varBases.c_str(), total, int(freq + 0.49));
    if (hasRef && (ctx->fdFlag || !ctx->annotationFile.empty() || !ctx->knownSNPFile.empty())) {
        fprintf(file, "\t%s\t%s\t%s\t%s\t%s\t%s", vs.refAA.c_str(), vs.varAA.c_str(), vs.codingFrame.c_str(),
                vs.regionName.c_str(), vs.knownSnpInfo.c_str(), vs.nearSnpInfo.c_str());
        if (ctx->fdFlag) fprintf(file, "\t%d\t%d\t%d\t%d", varFwd, varRev, totFwd, totRev);
    }
    if (hasTargets) fprintf(file, "\t%s", vs.targetInfo.c_str());
    fprintf(file, "\n\n");

    // W covers the whole range up to 1,000,000 columns, so a read stays on one line unless the
    // range is longer than that.
    for (int b = S; b < E; b += W) {
        const int e = std::min(b + W, E);
        std::string refText;
        std::vector<char> visible;
        _blockTexts(b, e, !hasRef && numGroups == 1, collapseDups, &vs, refText, visible);
        // Hidden columns get neither a space nor a star, which keeps the stars above the marked
        // bases. With S = 0 and marks from 10 to 13, fully visible columns give ten spaces and
        // three stars.
        auto markerLine = [&]() {
            fprintf(file, "%*s", collapseDups ? 33 : 59, "");
            for (int c = S; c < vs.markEndCol && c < e; c++) {
                if (c < b || !visible[size_t(c - b)]) continue;
                fputc(c < vs.markStartCol ? ' ' : '*', file);
            }
            fprintf(file, "\n");
        };
        for (int g = 0; g < numGroups; g++) {
            if (numGroups == 2) fprintf(file, g == 0 ? "Reads with Difference:\n" : "Other Reads:\n");
            // With two groups the consensus stands in for a missing reference, so it is drawn
            // once, above the reads with the difference.
            const bool consLine = numGroups == 1 || (!hasRef && g == 0);
            if (consLine) {
                char name[64];
                const char* label = name;
                if (vs.contigNum == INTNULL) label = "Consensus:";
                else if (cdnaName) label = vs.accno.c_str();
                else snprintf(name, sizeof name, "contig%05d", vs.contigNum);
                const int startPos = vs.posOffset == INTNULL ? b + 1 : vs.posOffset + C0;
                fprintf(file, "%-15s       %9d  ", label, startPos);
                for (int c = b; c < e; c++) {
                    char ch = cols[size_t(c)].consensus;
                    // A masked lower-case base becomes a gap and does not advance C0. Other bases
                    // advance it even in a hidden column, so the numbering follows the consensus
                    // and not the printed width.
                    if (numGroups == 1 && !byId && std::islower((unsigned char)ch)) ch = '-';
                    else if (ch != '-') C0++;
                    // Needs a real reference: without one refText is the consensus itself and the
                    // line would turn into dots.
                    if (hasRef && ch == refText[size_t(c - b)]) ch = '.';
                    if (visible[size_t(c - b)]) fputc(ch, file);
                }
                // C0 has moved past the last base by now, hence the minus one: posOffset 1 with 60
                // counted bases from C0 = 0 prints 1 and 60.
                const int endPos = vs.posOffset == INTNULL ? b + (e - b) : vs.posOffset + C0 - 1;
                fprintf(file, " %d\n\n", endPos);
            }
            // The star line waits for the first read of the group, so it lands below the reference
            // and is not printed for a group without reads.
            bool markerDue = numGroups == 2 && vs.markStartCol != INTNULL;
            bool anyRow = false;
            for (int r = 0; r < numRows; r++) {
                const AlignRow& row = rows[size_t(r)];
                const bool isRef0 = r == 0 && row.isRef;
                bool inGroup;
                if (numGroups == 1) inGroup = true;
                else if (g == 0) inGroup = isRef0 || contains(diffRows, r);
                else inGroup = !isRef0 && !contains(diffRows, r);
                if (!inGroup) continue;
                if (collapseDups && !row.isRef && row.dupRow != r) continue;
                if (row.endCol <= b || row.startCol >= e) continue;
                if (!row.isRef && !spans(row)) continue;
                if (!row.isRef && markerDue) {
                    markerLine();
                    markerDue = false;
                }
                anyRow = true;
                const int step = row.isReverse ? -1 : 1;
                int p = row.seqStart;
                for (int c = row.startCol; c < b; c++)
                    if (cells[r][c].base != '-') p += step;
                const char strand = row.isReverse ? '-' : '+';
                if (row.isRef) {
                    fprintf(file, "reference%22d%c ", p, strand);
                } else if (row.seq == nullptr || byId) {
                    fprintf(file, "%-15d %9d%c ", row.seqId, p, strand);
                } else {
                    char dup[16] = "";
                    if (row.dupCount >= 2) snprintf(dup, sizeof dup, "(%d)", row.dupCount);
                    fprintf(file, "%-15s %-5s %9d%c ", label15(row.seq).c_str(), dup, p, strand);
                }
                int last = p - step;
                for (int c = b; c < e; c++) {
                    const bool vis = visible[size_t(c - b)] != 0;
                    if (c < row.startCol || c >= row.endCol) {
                        if (vis) fputc(' ', file);
                        continue;
                    }
                    const char ch = cells[r][c].base;
                    if (vis) fputc(ch, file);
                    // Both assignments belong to the if through the comma operator; a base in a
                    // hidden column still moves the position.
                    if (ch != '-') last = p, p += step;
                }
                fprintf(file, " %d\n", last);
            }
            // A cleared markerDue proves the opening star line was written, so the closing one is
            // paired with it.
            if (anyRow && numGroups == 2 && vs.markStartCol != INTNULL && !markerDue) markerLine();
            fprintf(file, "\n");
        }
    }
    return passes;
}
