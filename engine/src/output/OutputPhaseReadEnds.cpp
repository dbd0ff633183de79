/*
 * Collects where reads begin and end on contigs or references, and finds places where reads stop
 * matching although many flows remain. Two walks over alignment rows, one for assembly and one for
 * mapping, fill asmReadInfo and mappedReadInfo, which writeReadStatus later prints. With poorFlag
 * set, both hand 3' ends to testPoorReadEnd, and the ends that pass its filters gather in
 * poorStats. writePoorLocations has to run after those walks, because it sorts and merges what
 * poorStats holds at that moment.
 */
#include "output/OutputPhase.h"

#include <algorithm>
#include <cstdio>

#include "annotation/AnnotatedRegion.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"

namespace {

/// Locations closer than this on one contig share a window.
const int POOR_WINDOW_GAP = 30;

}  // namespace

// Updates the end records of the reads whose first or last column falls in firstCol up to, but not
// including, endCol. A read may appear in several alignments, so the smallest read position wins
// for the 5' end and the largest for the 3' end; on a tie the earlier record stays. The value -2
// marks an end not yet recorded.
void OutputPhase::getAsmReadsRegionInfo(bool inContig, int offset, int contigIndex, Alignment* alignment,
                                        int firstCol, int endCol, int contigNumber, const std::vector<int>& colPos) {
    if (!inContig) return;
    auto pos = [&](int col) {
        // A column outside colPos yields -2 in place of a position. Isotig output works relative
        // to offset: a stored 120 with offset 100 becomes 20.
        const int p = col >= 0 && size_t(col) < colPos.size() ? colPos[size_t(col)] : -2;
        return isotigOutput ? p - offset : p;
    };
    // The marks are set by outputIsotigContigSeq once a contig is written, so reads are not
    // collected again for a marked contig. An index outside the vector counts as unmarked.
    const bool inIsotig = isotigOutput && contigIndex >= 0 && size_t(contigIndex) < contigInIsotig.size() &&
                          contigInIsotig[size_t(contigIndex)] != 0;
    for (int row = 0; row < alignment->getNumRows(); row++) {
        if (alignment->rows[size_t(row)].isRef) continue;
        const int id = alignment->getRowSeqId(row);
        SAFE_ASSERT(id >= 0 && size_t(id) < asmReadInfo.size());
        AsmReadInfo& rec = asmReadInfo[size_t(id)];
        const bool rev = alignment->rows[size_t(row)].isReverse != 0;
        bool candidate = false;
        int candPos = 0, candContig = 0, candColPos = 0;

        // The leftmost column holds the 5' end of a forward row but the 3' end of a reverse row,
        // hence the two different updates. A direction of 1 means the end was found at the left
        // edge and prints as '+', so a forward read shows '+' then '-'.
        const int s = alignment->getPaddedStartPos(row);
        if (firstCol <= s && s < endCol) {
            const int p = alignment->getSeqStart(row);
            if (!rev) {
                if (rec.readPos5 == -2 || rec.readPos5 > p)
                    rec.readPos5 = p, rec.contig5 = contigNumber, rec.contigPos5 = pos(s), rec.dir5 = 1;
            } else if (rec.readPos3 == -2 || rec.readPos3 < p) {
                rec.readPos3 = p, rec.contig3 = contigNumber, rec.contigPos3 = pos(s), rec.dir3 = 1;
                candidate = true, candPos = p, candContig = contigNumber, candColPos = pos(s);
            }
        }
        // getPaddedEndPos is one past the last column; the subtraction gives the column that holds
        // the final base.
        const int t = alignment->getPaddedEndPos(row) - 1;
        if (firstCol <= t && t < endCol) {
            const int q = alignment->getSeqEnd(row);
            if (!rev) {
                if (rec.readPos3 == -2 || rec.readPos3 < q) {
                    rec.readPos3 = q, rec.contig3 = contigNumber, rec.contigPos3 = pos(t), rec.dir3 = 0;
                    candidate = true, candPos = q, candContig = contigNumber, candColPos = pos(t);
                }
            } else if (rec.readPos5 == -2 || rec.readPos5 > q) {
                rec.readPos5 = q, rec.contig5 = contigNumber, rec.contigPos5 = pos(t), rec.dir5 = 0;
            }
        }
        // A read spanning the column range counts even if neither of its ends lies inside. An id
        // may be pushed more than once; outputIsotigContigSeq removes repeats before counting.
        if (isotigOutput && !inIsotig && s < endCol && firstCol <= alignment->getPaddedEndPos(row))
            isotigReads.push_back(id);
        // candidate is set just when this row moved the recorded 3' end, so a row that loses to an
        // earlier one is not tested.
        if (context->poorFlag && candidate && !seqCache->isPairedRead(id))
            testPoorReadEnd(id, candPos, candContig, candColPos);
    }
}

// Read rows are clipped to the reference row's columns. f and e stay 0 until that row is met, so
// it has to come before the reads in the alignment.
void OutputPhase::getMappedReadsRegionInfo(Alignment* alignment, AnnotatedRegion* region) {
    const int rs = region != nullptr ? int(region->start) : 0;
    const int re = region != nullptr ? int(region->end) : 0;
    int f = 0, e = 0;
    for (int row = 0; row < alignment->getNumRows(); row++) {
        if (alignment->rows[size_t(row)].isRef) {
            f = alignment->getPaddedStartPos(row);
            e = alignment->getPaddedEndPos(row) - 1;
            continue;
        }
        const int id = alignment->getRowSeqId(row);
        SAFE_ASSERT(id >= 0 && size_t(id) < mappedReadInfo.size());
        if (seqCache->isOutlierSeq(id)) continue;  // chimeric
        const bool rev = alignment->rows[size_t(row)].isReverse != 0;
        const int c1 = std::max(alignment->getPaddedStartPos(row), f);
        const int c2 = std::min(e, alignment->getPaddedEndPos(row) - 1);
        const int start = alignment->getReferencePos(c1);
        const int end = alignment->getReferencePos(c2);
        const int ref = alignment->getRefSeqId();
        // The third test catches a read that covers the whole region: for region 100-200, a read
        // at 50-250 has neither end inside but still overlaps.
        const bool inRegion = (start >= rs && start <= re) || (end >= rs && end <= re) || (start <= rs && end >= re);
        UniquelyMappedReadInfo& rec = mappedReadInfo[size_t(id)];
        // A refStart of 0 marks an unused record. The first alignment fixes the reference, start
        // and strand; later ones can only lengthen the span or turn inRegion on.
        if (rec.refStart == 0) {
            rec.refId = ref;
            rec.assignRefPosRange(start, end);  // 32-bit span: no 65,000 limit
            rec.inRegion = inRegion;
            rec.inExtRegion = alignment->isColInExtRegion(c1);
            rec.forward = !rev;
        } else {
            // refStart + span is the last covered position. With refStart 100 and span 50, an end
            // of 180 raises span to 80.
            if (rec.refStart + rec.span < end) rec.span = end - rec.refStart;
            if (inRegion && !rec.inRegion) rec.inRegion = 1;
        }
        // The 3' end of a reverse row is at its left edge, so the read position and the reference
        // position are both taken from that side.
        if (context->poorFlag)
            testPoorReadEnd(id, rev ? alignment->getSeqStart(row) : alignment->getSeqEnd(row), ref, rev ? start : end);
    }
}

// Runs through a chain of filters and records the location only if the read's last aligned base is
// followed by many unused flows and no good run of quality scores.
void OutputPhase::testPoorReadEnd(int readId, int p, int contig, int position) {
    if (context->sqoFlag) return;
    const SeqFile* file = seqCache->getSeqFile(readId);
    if (file == nullptr || file->fileType != InputFile::SFF_FILE) return;
    ChordNodePtr last = chordMatrix->getSeqList(readId);
    if (last == nullptr) return;
    while (last->getSeqNext() != nullptr) last = last->getSeqNext();
    const int start = last->getSeqStart();
    // A negative start gives the last position directly: -80 means 80. A positive start needs the
    // length: start 41 with length 40 also gives 80.
    const int lastPos = start >= 0 ? start + last->getSeqLength() - 1 : -start;
    // Ends of earlier pieces of a split read stop here; only the end of the last node in the list
    // goes on.
    if (p != lastPos) return;

    const Sequence* seq = seqCache->getSequence(readId, true, true, true, false);
    if (seq == nullptr || !seq->hasFlowgram()) return;
    // Raw (1-based) position of base lastPos; the flow index and the scores cover the raw read.
    const int raw = lastPos + seq->clipOffset;
    if (raw < 1 || size_t(raw) > seq->flowIndex.size()) return;
    const int flow = seq->flowIndex[size_t(raw) - 1];
    const int numFlows = seq->getNumFlows();
    // At most 20 flows left counts as reaching the end of the run. With 800 flows, flow 780 is
    // dropped and 779 goes on.
    if (flow >= numFlows - 20) return;
    // Looks at ten scores beginning with the last aligned base itself. For raw 100 these are
    // quals[99] to quals[108], and at least 111 scores must exist; with fewer, the quality test is
    // skipped and the location is recorded.
    if (raw < seq->numQualityScores - 10) {
        int good = 0;
        for (int r = raw; r < raw + 10; r++)
            if (seq->quals[r - 1] >= 20) good++;
        if (good > 5) return;  // the read ended normally
    }
    addPoorLocationStat(contig, position, numFlows - flow);
}

void OutputPhase::addPoorLocationStat(int contig, int position, int remainingFlows) {
    PoorLocation l;
    l.contig = contig;
    l.position = position;
    l.remainingFlows = remainingFlows;
    poorStats.push_back(l);
}

// Groups by contig, then ascending position. The merge in writePoorLocations compares neighbours
// only, so it depends on this order.
bool OutputPhase::poorSortFn(const PoorLocation& a, const PoorLocation& b) {
    return a.contig < b.contig || (a.contig == b.contig && a.position < b.position);
}

bool OutputPhase::windowSortFn(const PoorWindow& a, const PoorWindow& b) { return a.totalFlows > b.totalFlows; }

void OutputPhase::writePoorLocations() {
    if (!context->poorFlag) return;
    std::stable_sort(poorStats.begin(), poorStats.end(), poorSortFn);
    std::vector<PoorWindow> windows;
    for (size_t i = 0; i < poorStats.size();) {
        PoorWindow w;
        w.contig = poorStats[i].contig;
        w.firstPos = w.lastPos = poorStats[i].position;
        w.totalFlows = poorStats[i].remainingFlows;
        size_t j = i + 1;
        // The distance is measured from the previous location, not from the window's start, so a
        // window can grow past the gap size. Positions 100, 125 and 150 form one window, while 180
        // opens the next because it is not below 150 + 30.
        for (; j < poorStats.size(); j++) {
            const PoorLocation& l = poorStats[j];
            if (l.contig != w.contig || l.position >= poorStats[j - 1].position + POOR_WINDOW_GAP) break;
            w.lastPos = l.position;
            w.totalFlows += l.remainingFlows;
        }
        windows.push_back(w);
        i = j;
    }
    std::stable_sort(windows.begin(), windows.end(), windowSortFn);

    FILE* out = results.open("issues.txt");
    const bool mapping = context->isMapping();
    for (const PoorWindow& w : windows) {
        // In mapping, contig holds a reference sequence id passed on by getMappedReadsRegionInfo,
        // so the name is looked up; in assembly it is the contig number.
        if (mapping) {
            const char* accno = seqCache->getAccno(w.contig);
            fprintf(out, "%s\t%d-%d\t%d\n", accno != nullptr ? accno : "", w.firstPos, w.lastPos, w.totalFlows);
        } else {
            fprintf(out, "contig%05d\t%d-%d\t%d\n", w.contig, w.firstPos, w.lastPos, w.totalFlows);
        }
    }
    fflush(out);
}
