// Variant rows: the section's single-read differences grouped into variants, checked, trimmed,
// annotated and printed to "JovAllDiffs.txt", "JovHCDiffs.txt" and ".HCDiffsMetadata".
#include "output/OutputPhase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "consensus/Alignment.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/IntNull.h"

/// The region and figures of the variant under analysis.
struct OutputPhase::VarRegion {
    int S = 0, T = 0;         ///< region columns, end exclusive
    bool strong = false;      ///< some member changes bases or is a significant length change
    // good counts the members that reach the quality limit for their cafie score; weight sums
    // nmerQuality minus the squared score, floored at 0 per member.
    int good = 0, weight = 0;
    // Reads that show the variant, with duplicates left out, by strand; total is fwd + rev.
    int total = 0, fwd = 0, rev = 0;
    bool hc = false;
    int lastCol = 0;          ///< last column where reference or variant has a base
    int P = 0;                ///< position of column S
};

namespace {

const char* const SEPARATOR = "\n-----------------------------\n\n";

/// Index of the largest count; the first wins a tie; -1 when every count is 0.
int majorityCode(const int* counts) {
    int best = -1;
    for (int b = 0; b < 8; b++)
        if (counts[b] > 0 && (best < 0 || counts[b] > counts[best])) best = b;
    return best;
}

int nonPads(const std::string& s) { return int(s.size() - size_t(std::count(s.begin(), s.end(), '-'))); }

/// The column's character taken reference first (the variant's where the reference has a pad).
char refFirst(const std::string& ref, const std::string& seq, size_t i) { return ref[i] != '-' ? ref[i] : seq[i]; }
/// Taken the other way round.
char seqFirst(const std::string& ref, const std::string& seq, size_t i) { return seq[i] != '-' ? seq[i] : ref[i]; }

/// Moves pads of a repeated-base indel to its left end, so that equal events print alike.
void shiftGaps(std::string& ref, std::string& seq) {
    // Reference CAAA over variant CAA- becomes CAAA over CA-A and then C-AA, where the pad meets
    // the C and stops. Only pads in the last run move, because the walk ends at the first column
    // with another base.
    const size_t n = ref.size();
    if (n < 2) return;
    int runs = 1;
    for (size_t i = 1; i < n; i++)
        if (refFirst(ref, seq, i) != refFirst(ref, seq, i - 1)) runs++;
    // A region made of one repeated base is left as it is.
    if (runs <= 1) return;
    // One swap at most per pass, then a rescan from the right end. A swap moves a pad one column
    // left, so the loop comes to an end.
    for (bool swapped = true; swapped;) {
        swapped = false;
        const char c = seqFirst(ref, seq, n - 1);
        for (size_t q = n - 1; q >= 1; q--) {
            if (seqFirst(ref, seq, q - 1) != c) break;
            if (ref[q - 1] != '-' && seq[q - 1] != '-' &&
                ((seq[q] == '-' && ref[q - 1] == ref[q]) || (ref[q] == '-' && seq[q - 1] == seq[q]))) {
                std::swap(ref[q - 1], ref[q]);
                std::swap(seq[q - 1], seq[q]);
                swapped = true;
                break;
            }
        }
    }
}

void dropPads(std::string& s) { s.erase(std::remove(s.begin(), s.end(), '-'), s.end()); }

/// Empties the texts of the record, keeping their storage for the next variant.
void clearTexts(VarStats& v) {
    // Several of these are filled only on some branches, such as the amino acids for a coding
    // region; without clearing, the previous variant's text would be printed again.
    for (std::string* t : {&v.accno, &v.refBases, &v.varBases, &v.refAA, &v.varAA, &v.codingFrame, &v.regionName,
                           &v.knownSnpInfo, &v.nearSnpInfo, &v.targetInfo})
        t->clear();
}

/// Most reference bases between two pieces of one deletion.
constexpr int kDeletionPieceGap = 5;

/// True when the read of d has, over d's columns, gaps where the reference (assembly: the
/// consensus) has bases and otherwise its bases.
bool showsDeletion(const Alignment& a, bool mapping, const Diff& d) {
    // Columns past the read's last one are not judged.
    const int last = std::min(d.endCol, a.rows[size_t(d.row)].endCol);
    bool gap = false;
    for (int c = d.startCol; c < last; c++) {
        const char ref = char(std::toupper((unsigned char)(mapping ? a.getChar(0, c) : a.getConsensus(c))));
        const char b = char(std::toupper((unsigned char)a.getChar(d.row, c)));
        // Also rejects a base the read has where the reference has a pad. For reference ACG, read
        // A-G passes, while A-T fails here and ACG fails for want of a gap.
        if (b != '-' && b != ref) return false;
        gap = gap || (b == '-' && ref != '-');
    }
    return gap;
}

/// A deletion the alignment laid in two pieces with a few reference bases between them: the
/// unused differences at the next start column past E + 1 join the members when the members
/// are deletions and exactly their reads carry that piece, once each, as one allele. Members
/// with a cafie score above 8 (long runs) keep their own weighing. Raises E; true when joined.
template <class StartPos, class EndPos>
bool joinDeletionPiece(const Alignment& a, bool mapping, std::vector<Diff>& diffs, std::vector<Diff>& vars,
                       std::vector<uint8_t>& mark, size_t X, int& E, StartPos startPos, EndPos endPos) {
    const size_t numDiffs = diffs.size();
    // With E at 100, candidates start at 102 to 106, which leaves one to five reference positions
    // between the pieces. Used differences inside that window are stepped over, and so are unused
    // ones up to 101, which adjoin the variant already.
    size_t D = X;
    while (D < numDiffs && startPos(diffs[D]) <= E + 1 + kDeletionPieceGap &&
           (diffs[D].grouped || startPos(diffs[D]) <= E + 1))
        D++;
    if (D == numDiffs || startPos(diffs[D]) > E + 1 + kDeletionPieceGap) return false;
    auto fits = [&](const Diff& d) { return d.cafieScore <= 8 && showsDeletion(a, mapping, d); };
    bool ok = true;
    // rows counts distinct member reads, since one read may hold several members. A mark of 1 says
    // "member, piece not yet seen" and 2 says "piece seen".
    int rows = 0, seen = 0;
    for (const Diff& v : vars) {
        ok = ok && fits(v);
        if (mark[size_t(v.row)] == 0) rows++;
        mark[size_t(v.row)] = 1;
    }
    const Diff& first = diffs[D];
    size_t end = D;
    for (; end < numDiffs && diffs[end].startCol == first.startCol; end++) {
        const Diff& z = diffs[end];
        if (z.grouped) continue;
        // Requiring exactly 1 rejects both a read that is no member and a second difference of the
        // same read at this column.
        ok = mark[size_t(z.row)] == 1 && z.diffType == first.diffType && z.diffValue == first.diffValue && fits(z);
        if (!ok) break;
        mark[size_t(z.row)] = 2;
        seen++;
    }
    ok = ok && seen == rows;
    // The marks are shared scratch and must be all 0 again on both ways out. Rows marked 2 were
    // marked 1 first, so clearing the members' rows clears everything.
    for (const Diff& v : vars) mark[size_t(v.row)] = 0;
    if (!ok) return false;
    // Changes begin only after all tests have passed, so a refused piece stays free to start a
    // variant of its own.
    for (size_t z = D; z < end; z++) {
        if (diffs[z].grouped) continue;
        diffs[z].grouped = 1;
        vars.push_back(diffs[z]);
        vars.back().listIndex = int(z);
        vars.back().grouped = 0;  // here: neighbours not yet gathered
        E = std::max(E, endPos(diffs[z]));
    }
    return true;
}

}  // namespace

int OutputPhase::varPos(int col) const {
    SAFE_ASSERT_TEXT(col >= 0 && col < int(consPosList.size()), "col >= 0 && col < numCols");
    return consPosList[size_t(col)];
}

// Takes the differences in column order, uses each free one as the seed of a variant, gathers its
// members, lets analyseVariant settle region, reads and alleles, and then trims, annotates and
// prints the result. The grouped flag in diffs marks a difference as used up; the list is sorted
// and flagged in place, so the caller sees both changes.
void OutputPhase::outputDiffSection(bool inContig, Alignment* alignment, int startCol, int endCol,
                                    std::vector<Diff>& diffs, int contigNum, int contigOffset) {
    varMapping = context->isMapping();
    if (!varMapping && !context->finishMode) return;
    if (diffAllFile == nullptr) return;
    const int numCols = alignment->getNumCols();
    const bool hasTargets = projectHasTargetedRegions();

    // Positions: reference positions in mapping, else contig positions from the section's
    // first column, which holds the contig's next base.
    consPosList.clear();
    if (consPosList.capacity() < 1000) consPosList.reserve(1000);
    // With contigOffset 500, the section's first column gets position 501; outside a contig
    // counting starts at 1.
    const int base = inContig ? contigOffset + 1 : 1;
    if (varMapping) {
        for (int c = 0; c < numCols; c++) consPosList.push_back(alignment->getReferencePos(c));
    } else {
        // A pad column gets the position of the next base: consensus AC-G from 501 gives 501, 502,
        // 503, 503. The second loop counts back from startCol by the same rule, since members and
        // their surroundings may lie before the section.
        consPosList.assign(size_t(numCols), 0);
        int p = base;
        for (int c = std::max(startCol, 0); c < numCols; c++) {
            consPosList[size_t(c)] = p;
            if (alignment->getConsensus(c) != '-') p++;
        }
        p = base;
        for (int c = std::min(startCol, numCols) - 1; c >= 0; c--) {
            if (alignment->getConsensus(c) != '-') p--;
            consPosList[size_t(c)] = p;
        }
    }
    if (varMapping) {
        refAccno = alignment->getRefAccNo();
    } else if (isotigOutput) {
        refAccno = curName;
    } else {
        char name[32];
        snprintf(name, sizeof name, "contig%05d", contigNum);
        refAccno = name;
    }

    // The early exits below, on start column and on position, depend on this order.
    std::stable_sort(diffs.begin(), diffs.end(), sortByColFn);
    if (vars.capacity() < 100) vars.reserve(100);
    // Rule for this scratch vector: whoever sets marks clears them again, since joinDeletionPiece
    // and the carrier step below both expect zeros.
    rowMark.assign(size_t(alignment->getNumRows()), 0);
    const size_t numDiffs = diffs.size();
    for (size_t X = 0; X < numDiffs; X++) {
        if (diffs[X].grouped) continue;
        if (diffs[X].startCol >= endCol) break;
        SAFE_ASSERT_TEXT(diffs[X].startCol >= 0 && diffs[X].endCol <= numCols, "col >= 0 && col < numCols");
        // Both the first and the last column must lie in a target region. A difference that fails
        // is flagged as used, so later gathering passes it by.
        if (hasTargets &&
            (!alignment->isColInExtRegion(diffs[X].startCol) || !alignment->isColInExtRegion(diffs[X].endCol - 1))) {
            diffs[X].grouped = 1;
            continue;
        }

        // Gather the members: the same allele at the same columns in other reads, and the
        // carriers' further differences up to one position past the variant's end.
        vars.clear();
        vars.push_back(diffs[X]);
        vars.back().listIndex = int(X);
        vars.back().grouped = 0;  // here: neighbours not yet gathered
        // endCol is exclusive, hence the last column is endCol - 1. In mapping, the difference
        // carries its own reference positions.
        auto endPos = [&](const Diff& d) { return varMapping ? d.refEndPos : varPos(d.endCol - 1); };
        auto startPos = [&](const Diff& d) { return varMapping ? d.refStartPos : varPos(d.startCol); };
        int E = endPos(diffs[X]);
        size_t m = 0;
        for (;;) {
            // m is not reset between rounds, so a member's neighbours are gathered once, and
            // members appended here or by joinDeletionPiece get their turn later.
            for (; m < vars.size(); m++) {
                vars[m].grouped = 1;
                const int mRow = vars[m].row, mIndex = vars[m].listIndex;
                // The scan restarts at the seed for every member, because the members' differences
                // may start anywhere up to the current E + 1, and E grows while gathering.
                for (size_t D = X; D < numDiffs; D++) {
                    if (startPos(diffs[D]) > E + 1) break;
                    if (diffs[D].grouped || diffs[D].row != mRow) continue;
                    const Diff d = diffs[D];
                    // Goes back to the first difference at this start column, so that reads sorted
                    // before d and sharing its allele are found as well.
                    size_t z = D;
                    while (z > 0 && diffs[z - 1].startCol == d.startCol) z--;
                    for (; z < numDiffs && diffs[z].startCol == d.startCol; z++) {
                        Diff& Z = diffs[z];
                        if (Z.grouped) continue;
                        // The member's own entry in the list: it is flagged as used but not
                        // appended a second time. This is also how the seed itself gets its flag.
                        if (int(z) == mIndex) {
                            Z.grouped = 1;
                        } else if (Z.diffType == d.diffType && Z.diffValue == d.diffValue) {
                            Z.grouped = 1;
                            vars.push_back(Z);
                            vars.back().listIndex = int(z);
                            vars.back().grouped = 0;
                            E = std::max(E, endPos(Z));
                        }
                    }
                }
            }
            if (!joinDeletionPiece(*alignment, varMapping, diffs, vars, rowMark, X, E, startPos, endPos)) break;
        }
        // Tested after gathering on purpose: the members are now flagged, so those that start
        // inside this section cannot seed a second report of the same variant.
        if (vars[0].startCol < startCol) continue;  // the previous section reported it

        VarRegion v;
        v.S = vars[0].startCol;
        v.T = vars[0].endCol;
        // A rejected variant prints nothing, and the scan goes on with the next free difference.
        if (!analyseVariant(alignment, diffs, v)) continue;

        // Trim the matching flanks and normalise the alleles.
        int markStart = v.S, markEnd = v.T;
        // Both texts have one character per kept column and thus equal length, so testing one for
        // empty is enough.
        while (!refBases.empty() && refBases.back() == seqBases.back() && refBases.back() != '-') {
            refBases.pop_back();
            seqBases.pop_back();
            markEnd--;
        }
        // No differing column is left, so there is nothing to report.
        if (refBases.empty()) continue;
        // Has to run between the two trims. Reference CAAAG over CAA-G, starting at 10, loses the
        // G first, is shifted to CAAA over C-AA, then loses the leading C and the trailing AA. The
        // deletion of A is thus reported at 11, the first A of the run, whichever A the alignment
        // had padded.
        shiftGaps(refBases, seqBases);
        int P = v.P;
        size_t lead = 0;
        while (lead < refBases.size() && refBases[lead] == seqBases[lead]) {
            if (refBases[lead] != '-') P++;
            markStart++;
            lead++;
        }
        refBases.erase(0, lead);
        seqBases.erase(0, lead);
        while (!refBases.empty() && refBases.back() == seqBases.back()) {
            refBases.pop_back();
            seqBases.pop_back();
        }
        const int refLen = nonPads(refBases);
        // The last reference base of the allele; without any reference base, the range is the
        // single position P.
        int Q = refLen > 0 ? P + refLen - 1 : P;
        dropPads(refBases);
        dropPads(seqBases);
        lead = 0;
        // Without pads the texts no longer match column by column and may differ in length, so
        // common ends can appear again. AC at 20..21 against AT becomes C against T at 21..21; the
        // P < Q test keeps the range from turning inside out.
        while (lead < refBases.size() && lead < seqBases.size() && refBases[lead] == seqBases[lead]) {
            if (P < Q) P++;
            lead++;
        }
        refBases.erase(0, lead);
        seqBases.erase(0, lead);
        while (!refBases.empty() && !seqBases.empty() && refBases.back() == seqBases.back()) {
            refBases.pop_back();
            seqBases.pop_back();
            if (P < Q) Q--;
        }
        const bool insertion = refBases.empty();
        if (seqBases.empty()) seqBases = "-";
        // An insertion is placed at the base before it: an A inserted between positions 10 and 11
        // has P and Q at 11 here and is reported at 10..10.
        if (insertion) {
            refBases = "-";
            P--;
            Q--;
        }
        // One-base insertions and deletions face a stricter rule for high confidence: six reads
        // and, in mapping, at least one strong member.
        if (v.hc && refBases.size() == 1 && seqBases.size() == 1 && (refBases == "-" || seqBases == "-"))
            v.hc = v.total >= 6 && (!varMapping || v.strong);

        // Record.
        clearTexts(vS);
        vS.contigNum = inContig ? contigNum : INTNULL;
        vS.posOffset = base;
        vS.anchorCol = startCol;
        vS.markStartCol = markStart;
        vS.markEndCol = markEnd;
        vS.varStartCol = v.S;
        vS.varEndCol = v.T;
        vS.accno = refAccno;
        vS.startPos = P;
        vS.endPos = Q;
        vS.refBases = refBases;
        vS.varBases = seqBases;
        vS.fwdWithVar = v.fwd;
        vS.revWithVar = v.rev;
        vS.targetInfo = setVarRegionStatus(alignment, v.S, v.T - 1);

        // varRows may hold reads that were never members. Their free differences that start before
        // the region's end are part of this variant and are used up here, or they would seed
        // further variants over the same columns.
        for (int r : varRows) rowMark[size_t(r)] = 1;
        for (size_t d = X; d < numDiffs && diffs[d].startCol < v.T; d++)
            if (!diffs[d].grouped && rowMark[size_t(diffs[d].row)]) diffs[d].grouped = 1;
        for (int r : varRows) rowMark[size_t(r)] = 0;

        refAllele.clear();
        refAllele.append(refBases.c_str());
        varAllele.clear();
        varAllele.append(seqBases.c_str());
        const int refId = alignment->getRefSeqId();
        const SequenceAnnotator* annotator = context->annotator;
        if (varMapping && annotator != nullptr && refId >= 0 && refId != INTNULL) {
            SAFE_ASSERT_TEXT(0 <= refId && refId < (int)annotator->seqList.size(),
                             "0 <= seqId && seqId < (int)seqList.size()");
            const SequenceAnnotator::AnnotatedSeq* as = annotator->seqList[size_t(refId)];
            SAFE_ASSERT_TEXT(as != nullptr, "seqList.at(seqId) != __null");
            if (!as->transcriptList.empty()) {
                AnnotatedRegion* region = getGeneMajorRegionInfo(refId, P, Q);
                if (region != nullptr) {
                    const bool coding = region->type == AnnotatedRegion::CDS_REGION;
                    // The frame is printed one higher than stored: a coding region with strand 0
                    // and frame 0 gives "+1". Regions that are not coding show the strand alone.
                    vS.codingFrame = region->strand != 0 ? "-" : "+";
                    if (coding) vS.codingFrame += char('1' + region->frame);
                    vS.regionName = region->getGeneAnnotation(AnnotatedRegion::GENE_NAME);
                    if (coding) {
                        refAAText.clear();
                        varAAText.clear();
                        if (aaTranslation(startCol, endCol, P, refAllele, varAllele, refAAText, varAAText, alignment,
                                          region)) {
                            vS.refAA = refAAText.c_str();
                            vS.varAA = varAAText.c_str();
                        }
                    }
                }
            }
            if (!as->variationList.empty()) {
                knownSnpText.clear();
                nearSnpText.clear();
                // Undoes the insertion's step back and passes an end one past Q: an insertion
                // reported at 10 asks for 11 to 11, a substitution at 20 for 20 to 21. The nearby
                // text is kept even when no match is found.
                const bool found = getSnpInfo(refId, P + (insertion ? 1 : 0), Q + 1, refAllele, varAllele, false,
                                              knownSnpText, nearSnpText);
                if (found) vS.knownSnpInfo = knownSnpText.c_str();
                vS.nearSnpInfo = nearSnpText.c_str();
            }
        }

        // Print.
        const int a = v.S - 30, b = v.T + 30;
        const bool runIndel = checkForSingleBaseIndel(refAllele, varAllele);
        const bool collapse = context->npoFlag;
        // This first print also decides, by its result, whether the high-confidence outputs get
        // the variant, so it cannot be moved behind them.
        const bool passes =
            alignment->varPrint(diffAllFile, a, b, 0, collapse, false, false, varRows, vS, coldiffs, false);
        if (runIndel && !context->phasebFlag) alignment->printSignalDistribution(diffAllFile, v.lastCol);
        fputs(SEPARATOR, diffAllFile);
        if (passes && v.hc && diffHCFile != nullptr) {
            alignment->varPrint(diffHCFile, a, b, 0, collapse, false, false, varRows, vS, coldiffs, false);
            if (runIndel && !context->phasebFlag) alignment->printSignalDistribution(diffHCFile, v.lastCol);
            fputs(SEPARATOR, diffHCFile);
            // The metadata row is written only along with an entry in the high-confidence file;
            // the last argument is what sets this call apart.
            if (diffMetadataFile != nullptr)
                alignment->varPrint(diffMetadataFile, a, b, 0, collapse, false, false, varRows, vS, coldiffs, true);
        }
    }
}

// Repeats the steps from the top whenever the region or the member list changes, because every
// figure below depends on both. False drops the variant. True means a whole pass went through
// without a change, and the region, read counts, varRows, coldiffs and allele texts all describe
// the same final state.
bool OutputPhase::analyseVariant(Alignment* alignment, std::vector<Diff>& diffs, VarRegion& v) {
    const int numCols = alignment->getNumCols();
    const int numRows = alignment->getNumRows();
    const int e = context->expectedDepth;
    // Consensus case only marks quality.
    auto refChar = [&](int c) {
        return char(std::toupper((unsigned char)(varMapping ? alignment->getChar(0, c) : alignment->getConsensus(c))));
    };
    auto covers = [&](int r, int c) {
        SAFE_ASSERT_TEXT(r >= 0 && r < numRows, "row >= 0 && row < numRows");
        const AlignRow& row = alignment->rows[size_t(r)];
        return c >= row.startCol && c < row.endCol;
    };
    // Majority character of column c over the given rows ('-' when none covers it).
    auto majority = [&](const std::vector<int>& rowList, bool ownOnly, int c) {
        int counts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        int chdepth = 0;
        for (int r : rowList) {
            if (ownOnly && alignment->rows[size_t(r)].dupRow != r) continue;
            if (!covers(r, c)) continue;
            chdepth++;
            counts[SeqUtil::charToThreeBits(alignment->getChar(r, c))]++;
        }
        if (chdepth == 0) return '-';
        const int best = majorityCode(counts);
        SAFE_ASSERT_TEXT(best >= 0, "chdepth > 0");
        return SeqUtil::threeBitsToChar(best);
    };

    for (;;) {
        if (vars.empty()) return false;  // a split left no member
        SAFE_ASSERT_TEXT(v.S >= 0 && v.S < numCols, "col >= 0 && col < numCols");
        // 1. Member figures.
        rowIdxs.clear();
        for (const Diff& d : vars) rowIdxs.push_back(d.row);
        std::sort(rowIdxs.begin(), rowIdxs.end());
        // A read with several members must vote once per column in step 4.
        rowIdxs.erase(std::unique(rowIdxs.begin(), rowIdxs.end()), rowIdxs.end());
        const int n = int(vars.size());
        const int nextNmer = alignment->getNextNmerCol(v.S);
        bool wide = false;
        // Reset on each pass, as members may have left since the last one.
        v.strong = false;
        v.good = v.weight = 0;
        int cafieSum = 0;
        for (const Diff& d : vars) {
            if (d.diffType == 1 || d.diffType == 3) v.strong = true;
            if (d.diffType == 1) wide = true;
            // The region grows to the furthest member's end. A member that reaches past the end
            // known so far also makes the variant wide.
            if (d.endCol > v.T) {
                v.T = d.endCol;
                wide = true;
            }
            if (d.endCol > nextNmer) wide = true;
            // Up to a cafie score of 4 a quality of 20 is enough; above that it takes 30.
            if ((d.cafieScore <= 4 && d.nmerQuality >= 20) || (d.cafieScore > 4 && d.nmerQuality >= 30)) v.good++;
            // Quality 40 with score 3 adds 31; quality 20 with score 5 would give -5 and adds 0,
            // so a poor member cannot lower the sum.
            v.weight += std::max(0, d.nmerQuality - d.cafieScore * d.cafieScore);
            cafieSum += d.cafieScore;
        }
        SAFE_ASSERT_TEXT(v.T > v.S && v.T <= numCols, "col >= 0 && col < numCols");
        // 2. Member tests.
        if (n == 1 && vars[0].nmerQuality < 30) return false;
        // A weight of 100 or more passes by itself. Below that, at least two of three signs are
        // needed: a good member, a wide region, a strong member.
        if (v.weight <= 99 && !((v.good > 0 && (wide || v.strong)) || (wide && v.strong))) return false;
        // Rejects an average cafie score of 8 or higher, without a division.
        if (cafieSum >= 8 * n) return false;
        // 3. A high-cafie member splits the variant.
        if (checkVarCafieScores(diffs, vars, v.S, v.T, alignment)) continue;
        // 4. Majority text of the members' rows.
        coldiffs.clear();
        // The columns where the members' majority departs from the reference become the pattern
        // that getMatchingRows looks for in the next step.
        for (int c = v.S; c < v.T; c++) {
            const char var = majority(rowIdxs, false, c);
            if (var != refChar(c)) coldiffs.emplace_back(c, var);
        }
        // 5. Reads that show the variant.
        varRows.clear();
        otherVarRows.clear();
        alignment->getMatchingRows(v.S, v.T, coldiffs, matchText1, matchText2, varRows, otherVarRows, false);
        if (varRows.empty()) return false;
        // 6. The carriers may differ beyond the region too.
        const std::pair<int, int> wider = alignment->expandMatchingRows(v.S, v.T, varRows, otherVarRows, false);
        // Weight, pattern and carriers were computed for the narrower region, so they are all
        // worked out again for the new one.
        if (wider.first != v.S || wider.second != v.T) {
            v.S = wider.first;
            v.T = wider.second;
            continue;
        }
        // 7-9. Read counts, minimum reads, high confidence.
        v.fwd = v.rev = 0;
        for (int r : varRows) {
            const AlignRow& row = alignment->rows[size_t(r)];
            // A duplicate row is not counted as further evidence, so total can be smaller than
            // varRows.size().
            if (row.dupRow != r) continue;
            (row.isReverse ? v.rev : v.fwd)++;
        }
        v.total = v.fwd + v.rev;
        if (v.total == 0) return false;
        if (!context->showSingleReadVariations) {
            // With no expected depth, two reads are needed. With depth 100 the limit is 5, so six
            // are needed; at depth 20 it is two again.
            if (e == 0 ? v.total <= 1 : v.total <= std::max(1, e / 20)) return false;
        }
        // At depth 50, five reads or fewer are never high confidence. Beyond that, either both
        // strands and three reads are enough, or seven reads with weight above 100 and good at 80
        // percent of total: for seven reads, six good members (60 >= 56) but not five (50 < 56).
        if (e != 0 && v.total <= e / 10)
            v.hc = false;
        else
            v.hc = (v.fwd > 0 && v.rev > 0 && v.total >= 3) ||
                   (v.weight > 100 && 10 * v.good >= 8 * v.total && v.total >= 7);
        // 10. Texts of the variant from the carriers' own rows.
        fullRefBases.clear();
        fullSeqBases.clear();
        refBases.clear();
        seqBases.clear();
        v.lastCol = v.S;
        for (int c = v.S; c < v.T; c++) {
            const char ref = refChar(c);
            // Unlike step 4, this votes over the reads that show the variant, not over the
            // members, and leaves duplicates out.
            const char seq = majority(varRows, true, c);
            fullRefBases += ref;
            fullSeqBases += seq;
            if (ref != '-' || seq != '-') {
                refBases += ref;
                seqBases += seq;
                v.lastCol = c;
            }
        }
        v.P = varPos(v.S);
        // 11. Split after a leading run of equal base counts.
        bool split = false;
        // Adds up bases n-mer by n-mer from the left. For ACTT against GCT-, with the first n-mer
        // ending at its first column, the sums are 1 and 1 there, so the substitution of A is kept
        // apart from the deletion that follows.
        int seqSum = 0, refSum = 0;
        for (int c = v.S; c < v.T;) {
            const int last = alignment->cols[size_t(c)].nmerEndCol;
            // The last n-mer has nothing behind it to split off.
            if (last + 1 >= v.T) break;
            for (int k = c; k <= last; k++) {
                seqSum += fullSeqBases[size_t(k - v.S)] != '-';
                refSum += fullRefBases[size_t(k - v.S)] != '-';
            }
            if (seqSum == refSum && seqSum > 0 && separateVariations(diffs, vars, last + 1, v.T)) {
                split = true;
                break;
            }
            c = last + 1;
        }
        if (split) continue;
        // 12. Split at a start column few members share.
        startCounts.clear();
        for (const Diff& d : vars) {
            // The list stays sorted by column. Stored counts are at least 1, so searching with 0
            // lands on the column's own entry if there is one.
            auto it = std::lower_bound(startCounts.begin(), startCounts.end(), std::make_pair(d.startCol, 0));
            if (it != startCounts.end() && it->first == d.startCol) it->second++;
            else startCounts.insert(it, std::make_pair(d.startCol, 1));
        }
        int maxCount = 0;
        for (const auto& sc : startCounts) {
            maxCount = std::max(maxCount, sc.second);
            // maxCount covers the columns up to this one, so a split needs a better shared column
            // further left. Halving rounds down: against 10 members, 4 lead to a split and 5 do
            // not; against 3 or fewer, none does. Just the first such column is tried.
            if (sc.second < maxCount / 2 && refChar(sc.first) != '-') {
                split = separateVariations(diffs, vars, sc.first, v.T);
                break;
            }
        }
        if (split) continue;
        // 13. A substitution split at the first n-mer that matches the reference.
        if (nonPads(seqBases) == nonPads(refBases)) {
            // Starts at the second n-mer, so something is left in front of the split. For ACG
            // against TCA in one-base n-mers, C matches, and the split there leaves A to T as this
            // variant.
            for (int c = alignment->getNextNmerCol(v.S); c < v.T;) {
                const int last = alignment->cols[size_t(c)].nmerEndCol;
                bool equal = true;
                // The n-mer may run on past the region, where the full texts have no characters;
                // hence the second bound.
                for (int k = c; k <= last && k < v.T && equal; k++) {
                    const char s = fullSeqBases[size_t(k - v.S)], r = fullRefBases[size_t(k - v.S)];
                    equal = s == r && s != '-';
                }
                if (equal) {
                    split = separateVariations(diffs, vars, c, v.T);
                    break;
                }
                c = last + 1;
            }
        }
        if (split) continue;
        return true;
    }
}
