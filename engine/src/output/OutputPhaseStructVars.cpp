/*
 * Finds the structural variant clusters that touch each output section, measures their read
 * support and writes the reports at the end. outputStructVarsSection walks the reference columns,
 * looks clusters up in splitPairMgr and pointMgr, and has determineRPcoverage sort the alignment's
 * rows into supporting and other ones. Weak clusters are killed at once; the rest store counts and
 * printed alignments in themselves. closeStructVarsFile then displays the results through the
 * manager. The managers' cursors carry over from one column and section to the next.
 */
#include "output/OutputPhase.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/SVstats.h"
#include "consensus/VarStats.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "structvar/SVfalsePairCluster.h"
#include "structvar/SVfalsePairMgr.h"
#include "structvar/SVmgr.h"
#include "structvar/SVpointCluster.h"
#include "structvar/SVpointMgr.h"
#include "util/AtomicFile.h"
#include "util/stringbuffer.h"

namespace {

const int CDS_REGION = 33;

bool svSwitchOn(const OutputPhase& p) {
    return p.svEnabled && p.svMgr != nullptr && p.context->isMapping() && !p.context->phasebFlag;
}

/// Read positions from the start of the read's first chord node to the end of its last; -2
/// both without nodes.
std::pair<int, int> alignedSpan(const ChordMatrix* matrix, int seqId) {
    ChordNodePtr n = matrix->getSeqList(seqId);
    if (n.isNull()) return {-2, -2};
    const int s = n->getSeqAbsStart();
    int e = n->getSeqAbsEnd();
    // The end is overwritten at each node, so it is that of the last node in the chain, not the
    // largest one seen.
    for (ChordNodePtr m = n->getSeqNext(); !m.isNull(); m = m->getSeqNext()) e = m->getSeqAbsEnd();
    return {s, e};
}

/// The gene region texts at the reference position: strand (with the frame of a coding
/// region) and the gene's name; both empty without a region.
void regionTexts(OutputPhase& p, int refId, int refPos, int endPos, std::string& strand, std::string& name) {
    strand.clear();
    name.clear();
    const SequenceAnnotator* a = p.context->annotator;
    if (a == nullptr || refId < 0 || size_t(refId) >= a->seqList.size()) return;
    const SequenceAnnotator::AnnotatedSeq* seq = a->seqList[size_t(refId)];
    if (seq == nullptr || seq->transcriptList.empty()) return;
    const AnnotatedRegion* r = p.getGeneMajorRegionInfo(refId, refPos, endPos);
    if (r == nullptr) return;
    strand = r->strand != 0 ? "-" : "+";
    // The stored frame counts from 0 and the text from 1: a coding region on the forward strand
    // with frame 0 gives "+1", one on the reverse strand with frame 2 gives "-3".
    if (r->type == CDS_REGION) strand += std::to_string(int(r->frame) + 1);
    name = r->getGeneAnnotation(AnnotatedRegion::GENE_NAME);
}

}  // namespace

void OutputPhase::outputStructVarHeader(FILE* file, bool text) {
    if (text) {
        const bool fd = context->fdFlag;
        fputs("Ref\tRef\tVar\tRegion\tRef\tRef\tVar\tRegion\tTotal\tVar\tDeviation\tType", file);
        if (fd) fputs("\t# Fwd\t# Rev\t# Fwd\t# Rev", file);
        fputs("\n", file);
        fputs("Accno1\tPos1\tSide1\tName1\tAccno2\tPos2\tSide2\tName2\tDepth\tFreq\tLength", file);
        // The second header line has no word under Type, so the additional tab keeps the strand
        // columns below their upper halves.
        if (fd) fputs("\t\tw/ var\tw/var\tTotal\tTotal", file);
        fputs("\n", file);
        return;
    }
    // The eight strand columns of each side follow the order of counts[] in makeTexts:
    // representatives first, then the expanded counts over all rows.
    fputs("Reference Accno1\tRef Pos1\tVar Side1\tRegion Name1\tReference Accno2\tRef Pos2\tVar Side2\t"
          "Region Name2\tTotal Depth\tVar Freq\tDeviation Length\tType"
          "\t# fwd with var1\t# rev with var1\t# total fwd1\t# total rev1\t# fwd w/ var expanded1"
          "\t# rev w/ var expanded1\t# total fwd expanded1\t# total rev expanded1"
          "\t# fwd with var2\t# rev with var2\t# total fwd2\t# total rev2\t# fwd w/ var expanded2"
          "\t# rev w/ var expanded2\t# total fwd expanded2\t# total rev expanded2\tHigh Frequency Side\tVarID\n",
          file);
}

// Reduces rows to one per duplicate group and returns how many reference rows are among the
// result, so that the caller can take them off the depth. With the flag off, each row stands for
// itself and 0 is returned.
int OutputPhase::getBestRepOfDupGroups(const std::vector<int>& rows, std::vector<int>& reps, Alignment* alignment,
                                       int firstCol, int lastCol) {
    reps.clear();
    if (!context->svDupGroupFlag) {
        reps = rows;
        return 0;
    }
    const bool mapping = context->isMapping();
    int excluded = 0;
    int lastGroup = INTNULL;
    for (int r : rows) {
        const int start = alignment->getPaddedStartPos(r), end = alignment->getPaddedEndPos(r) - 1;
        // Both limits are inclusive. Skipping the row here, before its group is noted, lets a
        // later row of the same group that does overlap become the representative.
        if (end < firstCol || start > lastCol) continue;
        const int seqId = alignment->getRowSeqId(r);
        if (mapping && seqId >= 0 && seqCache->isRefSeq(seqId)) {
            excluded++;
            reps.push_back(r);
            continue;
        }
        const int group = alignment->rows[size_t(r)].dupRow;
        if (group == INTNULL) {
            reps.push_back(r);
        } else if (group != lastGroup) {
            // Only the last group is remembered, so the rows of a group must come without another
            // group between them. Groups 7, 7, none, 7, 9 keep the first, third and fifth row; a
            // row without a group does not reset the memory.
            reps.push_back(r);
            lastGroup = group;
        }
    }
    return excluded;
}

// Collects the rows that cover the breakpoint without supporting it, the other part of the depth.
// A row qualifies if it runs through the breakpoint and agrees with the consensus there, or if its
// aligned part stops near it with a long enough unaligned rest.
void OutputPhase::getSVOtherRows(Alignment* alignment, const std::vector<int>& supportRows,
                                 std::vector<int>& otherRows, int col, int endCol) {
    otherRows.clear();
    const int numCols = alignment->getNumCols();
    const int startLimit = std::max(endCol - 5, 0);
    const int endLimit = std::min(col + 5, numCols);
    for (int r = 0; r < alignment->getNumRows(); r++) {
        if (std::find(supportRows.begin(), supportRows.end(), r) != supportRows.end()) continue;
        const int rowStart = alignment->getPaddedStartPos(r), rowEnd = alignment->getPaddedEndPos(r);
        // With col and endCol both 200, a row must start at 195 or before and have its last column
        // at 205 or after.
        if (rowStart > startLimit || rowEnd - 1 < endLimit) continue;
        const int seqId = alignment->getRowSeqId(r);
        if (seqId < 0) continue;
        const int p1 = alignment->getSeqPos(r, col, 2), p2 = alignment->getSeqPos(r, endCol, 1);
        // The two positions can come in either order, so they are sorted before the comparison
        // with the aligned span.
        const int lo = std::min(p1, p2), hi = std::max(p1, p2);

        // A reference's span is looked up once: its node chain is long.
        std::pair<int, int> span;
        if (seqCache->isRefSeq(seqId)) {
            auto it = svRefSpans.find(seqId);
            if (it == svRefSpans.end()) it = svRefSpans.emplace(seqId, alignedSpan(chordMatrix, seqId)).first;
            span = it->second;
        } else {
            span = alignedSpan(chordMatrix, seqId);
        }
        const int s = span.first, e = span.second;
        const int length = seqCache->getSeqLength(seqId);
        int m = context->overlapMinMatchLength;
        // A percentage is taken of this read's own length: 10 percent of 400 asks for 40 bases.
        if (context->overlapMinMatchLengthIsPercent) m = int(double(length) * m / 100.0 + 0.5);

        // The aligned part must reach more than 10 read positions beyond the breakpoint on both
        // sides to count as spanning it.
        if (s < lo - 10 && e > hi + 10) {
            // Spans the breakpoint: its flanks must match the consensus as well as an overlap must.
            int n = 0, k = 0;
            auto look = [&](int c) {
                n++;
                const char b = alignment->getChar(r, c);
                // A gap in the row counts as looked at but never as a match, even where the
                // consensus has a gap too.
                if (b != '-' && b == alignment->getConsensus(c)) k++;
            };
            for (int c = col; c >= col - 9 && c >= rowStart; c--) look(c);
            for (int c = endCol; c <= endCol + 9 && c < rowEnd; c++) look(c);
            // Up to ten columns are looked at on each side. With a required identity of 90 and 20
            // columns, 17 matches give 1700 < 1800 and drop the row, while 18 keep it.
            if (n > 0 && k * 100 < context->overlapMinMatchIdentity * n) continue;
        } else if (!(s > lo - 6 && s >= m - 4) && !(e < hi + 6 && e < length - m + 4)) {
            // Left out: the row neither spans the breakpoint nor breaks off there. With lo and hi
            // at 100, m 40 and length 400, an aligned part starting at 98 is kept (98 > 94 and 98
            // >= 36), as is one ending at 103 (103 < 106 and 103 < 364).
            continue;
        }
        otherRows.push_back(r);
    }
}

// Splits the rows at a breakpoint into supporting and other ones and returns the support in
// percent of the depth. It changes its arguments: seqIds is sorted in place, endPos is clamped,
// and the four row lists are refilled.
float OutputPhase::determineRPcoverage(std::vector<int>& seqIds, bool direction, std::vector<int>& supportRows,
                                       std::vector<int>& supportReps, std::vector<int>& otherRows,
                                       std::vector<int>& otherReps, Alignment* alignment, int& endPos, int& endCol,
                                       int col, int& depth) {
    supportRows.clear();
    supportReps.clear();
    otherRows.clear();
    otherReps.clear();
    const int lowPos = alignment->getReferencePos(alignment->getPaddedStartPos(0));
    const int highPos = alignment->getReferencePos(alignment->getPaddedEndPos(0) - 1);
    // Row 0 sets the range of reference positions in this alignment. An end beyond it, such as a
    // far partner of the breakpoint, moves to the nearest edge; if no column is found for it, the
    // breakpoint column itself serves as the end.
    endPos = std::max(lowPos, std::min(endPos, highPos));
    if (!alignment->getColFromRefPos(endPos, col, endCol)) endCol = col;

    std::sort(seqIds.begin(), seqIds.end());
    alignment->getRowNums(seqIds, supportRows, true);
    const int numCols = alignment->getNumCols();
    const int lo = std::max(col - 20, 0), hi = std::min(col + 20, numCols);
    auto wrongSide = [&](int r) {
        const int start = alignment->getPaddedStartPos(r), last = alignment->getPaddedEndPos(r) - 1;
        // Supporting rows must lie on one side of the breakpoint, with 20 columns of tolerance. At
        // column 500, direction true keeps a row from 300 to 505 and drops one from 300 to 700;
        // direction false keeps one from 490 to 700.
        return direction ? !(start <= lo && last <= hi) : !(start >= lo && last >= hi);
    };
    supportRows.erase(std::remove_if(supportRows.begin(), supportRows.end(), wrongSide), supportRows.end());

    getBestRepOfDupGroups(supportRows, supportReps, alignment, col, endCol);
    // Takes the full support list, not the representatives, so that duplicates of a supporting row
    // do not turn up among the others.
    getSVOtherRows(alignment, supportRows, otherRows, col, endCol);
    const int excluded = getBestRepOfDupGroups(otherRows, otherReps, alignment, col, endCol);
    // With 3 supporting and 10 other representatives, one of them the reference, the depth is 12
    // and the result 25 percent.
    depth = int(supportReps.size() + otherReps.size()) - excluded;
    // Also returned when there is no support at all, so a caller has to check the number of
    // supporting representatives as well as the percentage.
    if (otherReps.empty()) return 100.0f;
    return 100.0f * float(supportReps.size()) / float(depth);
}

// Evaluates the clusters at each reference position of columns firstCol up to, but not including,
// stopCol. A cluster is looked up, counted, then either killed or given its counts, region name
// and texts; nothing is written to the report files here.
void OutputPhase::outputStructVarsSection(bool contigSection, int posOffset, int contigNumber, Alignment* alignment,
                                          int firstCol, int stopCol, int matchId,
                                          const std::vector<int>& /*positions*/) {
    if (!svSwitchOn(*this)) return;
    if (!contigSection) {
        contigNumber = -2;
        posOffset = 1;
    }
    SVfalsePairMgr& pairs = svMgr->splitPairMgr;
    SVpointMgr& points = svMgr->pointMgr;
    const bool refRow = alignment->getNumRows() > 0 && alignment->rows[0].isRef;
    // Pair and point clusters have separate row lists because both kinds can be kept at one
    // position and are printed only after both have been counted.
    std::vector<int>& pairSup = svPairRows[0];
    std::vector<int>& pairSupReps = svPairRows[1];
    std::vector<int>& pairOther = svPairRows[2];
    std::vector<int>& pairOtherReps = svPairRows[3];
    std::vector<int>& pointSup = svRows[0];
    std::vector<int>& pointSupReps = svRows[1];
    std::vector<int>& pointOther = svRows[2];
    std::vector<int>& pointOtherReps = svRows[3];
    std::string strand, regionName;
    // The reference alone (a section without reads): a cluster can only be found where one
    // starts between the section's first and last position.
    if (refRow && alignment->getNumRows() == 1 && stopCol > firstCol) {
        const int from = alignment->getReferencePos(firstCol), to = alignment->getReferencePos(stopCol - 1);
        // Kept in a variable so that both look-ups run: the point one stands left of the && and is
        // not skipped either.
        const bool noPairs = noClusterInfoIn(pairs.clusterIndex, pairs.cursor, matchId, from, to);
        if (noClusterInfoIn(points.clusterIndex, points.cursor, matchId, from, to) && noPairs) {
            svPairIds.clear();
            svPointIds.clear();
            return;
        }
    }
    stringbuffer text;
    const std::vector<std::pair<int, char>> noMarks;

    for (int c = firstCol; c < stopCol; c++) {
        // Gap columns hold no reference base of their own, so a position is looked up at the
        // column of its base and not again beside it.
        if (refRow && alignment->getReference(c) == '-') continue;
        const int r = alignment->getReferencePos(c);
        // Several clusters can share one position, so the look-ups repeat here until neither kind
        // returns a cluster and neither cursor moves.
        for (;;) {
            svPairIds.clear();
            svPointIds.clear();
            int pairEnd = 0, pointEnd = 0;
            bool side1 = false;
            // A look-up that lands on a killed cluster still moves its cursor: keep looking
            // at this position while either cursor moves.
            const size_t pairCursor = size_t(pairs.cursor), pointCursor = size_t(points.cursor);
            SVfalsePairCluster* pc = pairs.getSectionClusters(matchId, r, pairEnd, side1, svPairIds);
            SVpointCluster* bc = points.getSectionClusters(matchId, r, pointEnd, svPointIds);
            if (pc == nullptr && bc == nullptr) {
                if (size_t(pairs.cursor) != pairCursor || size_t(points.cursor) != pointCursor) continue;
                break;
            }

            float pcov = 0;
            int pointDepth = 0, pointEndCol = c;
            if (bc != nullptr) {
                pcov = determineRPcoverage(svPointIds, bc->forward, pointSup, pointSupReps, pointOther,
                                           pointOtherReps, alignment, pointEnd, pointEndCol, c, pointDepth);
                // A cluster needs at least two supporting representatives and 10 percent of the
                // depth. The kill call names no cluster, just the kind (false for points, true for
                // pairs), so it has to come before the next look-up.
                if (pointSupReps.size() < 2 || pcov < 10) {
                    svMgr->killMostRecentCluster(false);
                    bc = nullptr;
                }
            }
            int pairDepth = 0, pairEndCol = c;
            bool pairDir = false;
            if (pc != nullptr) {
                // The direction belongs to the side of the pair that lies at this position; the
                // other side has its own flag.
                pairDir = side1 ? pc->forward1 : pc->forward2;
                const float qcov = determineRPcoverage(svPairIds, pairDir, pairSup, pairSupReps, pairOther,
                                                       pairOtherReps, alignment, pairEnd, pairEndCol, c, pairDepth);
                if (pairSupReps.size() < 2 || qcov < 10) {
                    svMgr->killMostRecentCluster(true);
                    pc = nullptr;
                } else if (bc != nullptr) {
                    // When both kinds hold at one position, the point gives way to a strong pair
                    // or if it is below 25 percent itself. A pair with 3 representatives at 30
                    // percent removes the point; one with 2 at 30 percent leaves a point of 40
                    // percent in place, and both are reported.
                    const bool strongPair = pairSupReps.size() > 2 && qcov >= 25;
                    if (strongPair || pcov < 25) {
                        svMgr->killMostRecentCluster(false);
                        bc = nullptr;
                    }
                }
            }

            SVstats svs;
            svs.side1 = pc != nullptr && side1;
            svs.pairCluster = pc;
            svs.pointCluster = bc;
            // Steps shared by both kinds: counts, region, the two texts.
            auto makeTexts = [&](bool isPair, const std::vector<int>& sup, const std::vector<int>& supReps,
                                 const std::vector<int>& other, const std::vector<int>& otherReps, int depth,
                                 int endPos, int endCol) {
                regionTexts(*this, matchId, r, endPos, strand, regionName);
                int counts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                auto reverse = [&](int row) { return alignment->rows[size_t(row)].isReverse != 0; };
                auto excluded = [&](int row) {
                    const int id = alignment->getRowSeqId(row);
                    return id >= 0 && seqCache->isRefSeq(id);
                };
                for (int row : supReps) counts[reverse(row) ? 1 : 0]++;
                // Totals start from the supporting counts and the other rows are added, without
                // the reference. Support of 3 forward and 1 reverse with 5 and 2 others gives 3,
                // 1, 8, 3.
                counts[2] = counts[0];
                counts[3] = counts[1];
                for (int row : otherReps)
                    if (!excluded(row)) counts[reverse(row) ? 3 : 2]++;
                // The second four repeat the scheme with all rows in place of the representatives,
                // so duplicates count here.
                for (int row : sup) counts[reverse(row) ? 5 : 4]++;
                counts[6] = counts[4];
                counts[7] = counts[5];
                for (int row : other)
                    if (!excluded(row)) counts[reverse(row) ? 7 : 6]++;
                if (isPair) {
                    // One look-up fills one side of a pair cluster; the other side's fields stay
                    // untouched.
                    if (side1) {
                        pc->varCount1 = int(supReps.size());
                        pc->depth1 = depth;
                        std::copy(counts, counts + 8, pc->strandCounts1);
                        pc->regionName1 = regionName;
                    } else {
                        pc->varCount2 = int(supReps.size());
                        pc->depth2 = depth;
                        std::copy(counts, counts + 8, pc->strandCounts2);
                        pc->regionName2 = regionName;
                    }
                } else {
                    bc->varCount = int(supReps.size());
                    bc->depth = depth;
                    std::copy(counts, counts + 8, bc->strandCounts);
                    bc->regionName = regionName;
                }

                VarStats vs;
                vs.contigNum = contigNumber;
                vs.posOffset = posOffset;
                vs.markStartCol = c;
                vs.markEndCol = endCol;
                vs.varStartCol = c;
                vs.varEndCol = endCol;
                vs.startPos = r;
                vs.endPos = endPos;
                vs.codingFrame = strand;
                vs.regionName = regionName;
                svs.isPair = isPair;
                const bool dups = context->svDupGroupFlag;
                text.clear();
                alignment->svPrint(text, c - 40, endCol + 40, 120, dups, true, false, supReps, vs, noMarks, false,
                                   &svs, otherReps, false);
                std::unique_ptr<std::string>& detail = isPair ? pc->detailText : bc->detailText;
                if (detail == nullptr) detail.reset(new std::string());
                // Appended, because the two sides of a pair share one detail text. The context
                // text below has a string per side and is replaced.
                detail->append(text.c_str(), size_t(text.getLen()));
                text.clear();
                // The same print as above but for the last argument, which selects the context
                // form.
                alignment->svPrint(text, c - 40, endCol + 40, 120, dups, true, false, supReps, vs, noMarks, false,
                                   &svs, otherReps, true);
                // A text of the cluster, not to be confused with the member context.
                std::string& context2 = isPair ? (side1 ? pc->context1 : pc->context2) : bc->contextText;
                context2.assign(text.c_str(), size_t(text.getLen()));
            };

            if (pc != nullptr)
                makeTexts(true, pairSup, pairSupReps, pairOther, pairOtherReps, pairDepth, pairEnd, pairEndCol);
            if (bc != nullptr) {
                if (pc != nullptr) {
                    // Counted again from its own reads, on the pair side's direction and end.
                    int endPos = pairEnd;
                    determineRPcoverage(svPointIds, pairDir, pointSup, pointSupReps, pointOther, pointOtherReps,
                                        alignment, endPos, pointEndCol, c, pointDepth);
                    pointEnd = endPos;
                }
                makeTexts(false, pointSup, pointSupReps, pointOther, pointOtherReps, pointDepth, pointEnd,
                          pointEndCol);
            }
        }
    }
}

void OutputPhase::closeStructVarsFile() {
    if (!svSwitchOn(*this)) return;
    // This is pairMgr, not the splitPairMgr that the sections use, and it is prepared only now.
    SVfalsePairMgr& pairs = svMgr->pairMgr;
    pairs.ctx = context;
    pairs.prep(seqCache, &svMgr->depthMap, 0.0f);
    pairs.display(seqCache, &svMgr->depthMap);
    // The rearrangement reports are result files too, renamed with the others.
    svMgr->setReportPaths(results.add(context->allStructRearrangementsPath)->tempPath(),
                          results.add(context->hcStructRearrangementsPath)->tempPath(),
                          results.add(context->hcStructRearrangementsMetadataPath)->tempPath());
    svMgr->displayRearrangements(structVarAllFile, true, false, seqCache);
    svMgr->displayRearrangements(structVarHCFile, false, false, seqCache);
    svMgr->displayRearrangements(structVarMetadataFile, false, true, seqCache);
    // Closed when the phase's result files are committed.
    for (FILE* f : {structVarAllFile, structVarHCFile, structVarMetadataFile})
        if (f != nullptr) fflush(f);
    // The handles belong to results, so they are flushed and forgotten here, not closed; null
    // pointers keep later code from writing to them.
    structVarAllFile = structVarHCFile = structVarMetadataFile = nullptr;
}
