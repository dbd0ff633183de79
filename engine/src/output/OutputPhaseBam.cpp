/*
 * Writes aligned reads as BAM records through a single BamProxy: openBamFile comes first, then
 * writeBamEntry for a read at a time, then closeBamFile. A mapping run registers its references
 * and the placement of paired reads before the file is opened, while an assembly run opens a
 * temporary file and gets its references later, from outputContigSeq. Placement rests on
 * chordMeta, which initRefOffsets fills; getRefPosAtCNoffsets uses it to turn chord columns into
 * reference positions, and getSeqMappedSegments joins those into stretches.
 */
#include "output/OutputPhase.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "output/BamProxy.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

namespace {

const char kBamVersion[] = "2.7 (20120228_1408)";

/// Lowest and highest read position a node covers.
int lowPos(ChordNodePtr n) { return n->getSeqAbsStart(); }
int highPos(ChordNodePtr n) { return n->getSeqAbsEnd(); }

/// Columns of [from, to) where the reference node c has no base: the chord's gap columns where
/// c has no difference, and the columns where its difference is a deletion.
int refGapCols(const Chord* chord, ChordNodePtr c, int from, int to) {
    if (to <= from) return 0;
    int g = 0;
    for (int col = from; col < to; col++) g += chord->spaces_test(col);
    const int n = c->getNumDiffs();
    // The first loop treated c as having a base exactly where the chord has no gap column. Only
    // two kinds of difference contradict that: a deletion outside a gap column adds one, a base
    // inside a gap column takes one away. The break relies on the differences being in ascending
    // column order.
    for (int i = 0; i < n; i++) {
        const int col = c->getChordOffset() + c->getDiffCol(i);
        if (col < from) continue;
        if (col >= to) break;
        const bool gapCol = chord->spaces_test(col);
        const bool del = c->getDiffChar(i) == '-';
        if (del && !gapCol) g++;
        if (!del && gapCol) g--;
    }
    return g;
}

}  // namespace

// Fills chordMeta with one entry per chord. A chord crossed by a reference keeps that node and the
// sequence id; a chord without one inherits the id of the chord before it and the last reference
// position reached there. Going through the chords in ascending order carries that position along
// a run of them: after a forward node with start 100 and length 50, the following chords without a
// reference hold 149.
void OutputPhase::initRefOffsets() {
    const int numChords = chordMatrix->getNumChords();
    chordMeta.assign(size_t(numChords), chordMetadata{ChordNodePtr(), -1, -1});
    const int numSeqs = seqCache->getNumSequences();
    for (int id = 0; id < numSeqs; id++) {
        if (!seqCache->isRefSeq(id)) continue;
        for (ChordNodePtr n = chordMatrix->getSeqList(id); n != nullptr; n = n->getSeqNext()) {
            if (n->getChordId() < 0 || n->getChordId() == INTNULL) safeAssert("false", __FILE__, __LINE__, __func__);
            // If several reference nodes lie in one chord, the one visited last replaces the
            // others.
            chordMeta[size_t(n->getChordId())] = chordMetadata{n, id, -1};
        }
    }
    for (int k = 0; k < numChords; k++) {
        chordMetadata& m = chordMeta[size_t(k)];
        if (!m.refNode.isNull() && m.refNode->getChordId() != -1) continue;
        // Chord 0 has no predecessor to inherit from, so it gets id -1 and position -1, which pass
        // on until a chord with a reference node.
        if (k == 0) {
            m = chordMetadata{ChordNodePtr(), -1, -1};
            continue;
        }
        const chordMetadata& p = chordMeta[size_t(k - 1)];
        int e = p.refPos;
        if (!p.refNode.isNull()) {
            const int s = p.refNode->getSeqStart(), n = p.refNode->getSeqLength();
            e = s >= 0 ? s + n - 1 : -s - n - 1;
        }
        m = chordMetadata{ChordNodePtr(), p.refIndex, e};
    }
}

// Reference position at the read's start or end in node p; chordMeta must have been filled. A
// forward read starts at the left edge of its columns and a reversed one at the right, hence
// leftEdge. The left edge counts reference bases from the reference node's start: with start 100,
// ten columns between the two and two of them without a reference base, the result is 108. The
// right edge counts back from the node's last position in the same way.
int OutputPhase::getRefPosAtCNoffsets(const chordMetadata& md, ChordNodePtr p, bool atStart) const {
    const bool forward = p->getSeqStart() >= 0;
    const bool leftEdge = forward == atStart;
    const Chord* chord = chordMatrix->getChord(p->getChordId());
    const int off = p->getChordOffset(), span = p->getChordLength();
    // Without a reference node, columns are counted from the inherited position, forward from the
    // chord's first column or back from its end.
    if (md.refNode.isNull()) {
        if (leftEdge) return md.refPos + off;
        return md.refPos - (chord->getLength() - (off + span));
    }
    const ChordNodePtr c = md.refNode;
    const int cOff = c->getChordOffset(), cSpan = c->getChordLength();
    const int cStart = std::abs(c->getSeqStart());
    if (leftEdge) {
        const int r = (off - cOff) - refGapCols(chord, c, cOff, off);
        return cStart + r;
    }
    const int r = (cOff + cSpan) - (off + span) - refGapCols(chord, c, off + span, cOff + cSpan);
    const int last = c->getSeqStart() >= 0 ? cStart + c->getSeqLength() - 1 : cStart - c->getSeqLength() - 1;
    return last - r;
}

// Appends the read's mapped stretches to segs without clearing it, and returns whether segs holds
// anything, so a caller that reuses the vector has to empty it first. References, reads without
// nodes and reads with a node outside chordMeta add nothing.
bool OutputPhase::getSeqMappedSegments(int seqId, std::vector<MappedSegment>& segs) const {
    if (seqCache->isRefSeq(seqId)) return !segs.empty();
    const ChordNodePtr f0 = chordMatrix->getSeqList(seqId);
    if (f0.isNull()) return !segs.empty();
    for (ChordNodePtr n = f0; !n.isNull(); n = n->getSeqNext())
        if (n->getChordId() < 0 || size_t(n->getChordId()) >= chordMeta.size()) return !segs.empty();
    auto md = [&](ChordNodePtr n) -> const chordMetadata& { return chordMeta[size_t(n->getChordId())]; };

    int segRef = md(f0).refIndex;
    int segRefStart = getRefPosAtCNoffsets(md(f0), f0, true);
    int segReadStart = lowPos(f0);
    bool segForward = f0->getSeqStart() >= 0;
    int prevReadEnd = highPos(f0);
    int prevRefEnd = getRefPosAtCNoffsets(md(f0), f0, false);
    auto append = [&]() {
        MappedSegment s;
        s.refIndex = segRef;
        s.forward = segForward;
        // For a reversed read the reference positions fall along the read. The ends are swapped
        // together with their read positions, so that refStart is the lower one and readPosAtStart
        // still belongs to it.
        if (!segForward && prevRefEnd < segRefStart) {
            s.refStart = prevRefEnd;
            s.refEnd = segRefStart;
            s.readPosAtStart = prevReadEnd;
            s.readPosAtEnd = segReadStart;
        } else {
            s.refStart = segRefStart;
            s.refEnd = prevRefEnd;
            s.readPosAtStart = segReadStart;
            s.readPosAtEnd = prevReadEnd;
        }
        segs.push_back(s);
    };
    ChordNodePtr t = f0->getSeqNext();
    // A read with a single node is compared with itself. Covering positions 1 to 50 it differs by
    // 49, which is over 9, so the loop appends it; covering 1 to 8 on both read and reference it
    // gives no segment.
    if (t.isNull()) t = f0;
    ChordNodePtr last = t;
    for (; !t.isNull(); t = t->getSeqNext()) {
        last = t;
        const int refStart = getRefPosAtCNoffsets(md(t), t, true);
        // Small jumps stay within a segment: after read position 50, a node starting at 59
        // continues it and one at 60 begins a new one. append() has to run before the seg
        // variables are overwritten, as it reads them by reference.
        if (std::abs(lowPos(t) - prevReadEnd) > 9 || md(t).refIndex != segRef || std::abs(refStart - prevRefEnd) > 9) {
            append();
            segRef = md(t).refIndex;
            segRefStart = refStart;
            segReadStart = lowPos(t);
            segForward = t->getSeqStart() >= 0;
        }
        prevRefEnd = getRefPosAtCNoffsets(md(t), t, false);
        prevReadEnd = highPos(t);
        if (t == f0) break;  // a single node is looked at once
    }
    // Closes the stretch still running after several nodes. With a single node last equals f0, and
    // the loop has already decided.
    if (last != f0) append();
    return !segs.empty();
}

void OutputPhase::openBamFile() {
    if (!bamOutput) return;
    if (bamProxy == nullptr) bamProxy = new BamProxy();
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // A configured CPU count wins; otherwise the online processors count, and 1 is used when
    // sysconf fails and returns -1. The thread count ends up between 1 and 16.
    const int cpu = context->numCPU > 0 ? context->numCPU : online > 0 ? int(std::min(online, 4096L)) : 1;
    bamProxy->setThreads(std::min(cpu, 16));
    bamResult = results.add(context->bamPath);
    if (!context->isMapping()) {
        if (!bamProxy->openAssyTmpFile(context->bamAssyTmpPath, bamResult->tempPath(), context->cDNAMode))
            FileWrite::failOpen(context->bamAssyTmpPath, ("Error:  Unable to open file:  " + context->bamPath + "\n").c_str(), errno);
        return;
    }
    openBamFileMapping();
}

void OutputPhase::openBamFileMapping() {
    const int numRefs = seqCache->getNumRefSeq();
    // References occupy the lowest sequence ids, which is why the loop stops at the first other
    // sequence and the reads below start at numRefs. A reference counts as aligned once one of its
    // nodes has another node after it in the chord.
    for (int id = 0; id < numRefs; id++) {
        if (!seqCache->isRefSeq(id)) break;
        bool aligned = false;
        for (ChordNodePtr n = chordMatrix->getSeqList(id); n != nullptr && !aligned; n = n->getSeqNext())
            aligned = !n->getChordNext().isNull();
        bamProxy->addRef(seqCache->getAccno(id), seqCache->getSeqLength(id), aligned);
    }
    // getSeqMappedSegments finds nothing while chordMeta is empty, so the offsets have to exist
    // before the pairs are looked at.
    if (chordMeta.empty()) initRefOffsets();
    std::vector<MappedSegment> segs;
    const int numSeqs = seqCache->getNumSequences();
    for (int id = numRefs; id < numSeqs; id++) {
        if (!seqCache->isPairedRead(id)) continue;
        segs.clear();
        if (!getSeqMappedSegments(id, segs)) continue;
        // Only the first segment of a paired read is registered as its placement.
        const MappedSegment& s = segs[0];
        bamProxy->addPairInfo(id, seqCache->isLeftPairedRead(id), s.refIndex, s.refStart,
                              s.refEnd, s.forward);
    }
    if (!bamProxy->openMapFile(bamResult->tempPath()))
        FileWrite::failOpen(context->bamPath, ("Error:  Unable to open file:  " + context->bamPath + "\n").c_str(), errno);
}

void OutputPhase::closeBamFile() {
    if (!bamOutput || bamProxy == nullptr) return;
    if (!bamProxy->closeFile()) {
        // A recorded write error ends the run here with its own text; the general message below is
        // for a failed close without one.
        dieOnBamWriteError();
        FileWrite::fail(context->bamPath, "Error:  Unable to write BAM output file.\n", errno);
    }
}

void OutputPhase::dieOnBamWriteError() const {
    const int e = bamProxy->writeErrno();
    if (e != 0) die("Error:  Write error for file %s:  %s\n", context->bamPath.c_str(), strerror(e));
}

void OutputPhase::writeBamEntry(OutputRead* read) { writeBamEntry(read, read->refText.data(), read->refText.size()); }

void OutputPhase::writeBamEntry(OutputRead* read, const char* refRow, size_t refLen) {
    if (!bamOutput || bamProxy == nullptr) return;
    const int id = read->seqId;
    BamProxy& b = *bamProxy;
    b.setQueryId(id);
    b.setQueryStart(read->alignStart);
    b.setQueryEnd(read->alignEnd);
    b.setQueryLen(seqCache->getSeqLength(id));
    b.setStrandDir(!read->complemented);
    b.setQueryAccno(seqCache->getAccno(id));
    b.setQueryIsDuplicate(seqCache->isDuplicateSeq(id));
    b.setQueryIsPairedRead(seqCache->isPairedRead(id));
    b.setQueryIsLeftPair(seqCache->isLeftPairedRead(id));
    b.setQueryOtherId(seqCache->isPairedRead(id) ? seqCache->getPairOtherId(id) : 0);
    b.setQueryStrAligned(read->alignedSeq);
    // Qualities + 33 from read start towards read end: the record's orientation.
    bamQuals.clear();
    const Sequence* seq = seqCache->getSequence(id, false, true, false, false);
    if (seq != nullptr && seq->numQualityScores > 0) {
        const int step = read->alignEnd >= read->alignStart ? 1 : -1;
        // Runs from alignStart to alignEnd inclusive, downwards for a complemented read; testing
        // the end after the push lets a single position work too. Positions are 1-based within the
        // clipped read, so with clipOffset 4 position 1 reads quals[4]. A position without a score
        // gets '!', which is quality 0, and so the string keeps one character per position.
        for (int p = read->alignStart;; p += step) {
            const int k = seq->clipOffset + p - 1;
            bamQuals.push_back(k >= 0 && k < seq->numQualityScores ? char(seq->quals[k] + 33) : '!');
            if (p == read->alignEnd) break;
        }
    }
    b.setFastQ(bamQuals.c_str());
    b.assignRefView(refRow, refLen);
    const SeqFile* file = seqCache->getSeqFile(id);
    b.writeEntry(kBamVersion, seqCache->getSeqFileIdx(id), file != nullptr ? file->path.c_str() : "",
                 context->bamsubFlag);
    // Checked after each record, so that a full disk stops the run here and not only at closing.
    dieOnBamWriteError();
}
