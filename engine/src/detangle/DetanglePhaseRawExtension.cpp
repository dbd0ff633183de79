// Raw chord-end extension: untrimmed read bases lengthen a chord's 3' end for the gap joining.
#include "detangle/DetanglePhase.h"

#include <algorithm>

#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignUpdate.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// Columns of the chord end that the extension works on.
constexpr int END_COLUMNS = 180;
/// Step A: a read's last node ends this many columns before the chord end, at least and at most.
constexpr int RETRIM_MIN_GAP = 4;
constexpr int RETRIM_MAX_GAP = 30;
/// Step B: tails shorter than this are dropped, longer ones cut to TAIL_MAX.
constexpr int TAIL_MIN = 11;
constexpr int TAIL_MAX = 41;
/// Score of a read position the read file gives none for.
constexpr unsigned char DEFAULT_SCORE = 20;

}  // namespace

// `updateLog` has to stay declared before `update`: members are built in declaration order, and
// `update` is handed the address of the logger.
struct DetanglePhase::GapTools {
    Logger updateLog;  ///< no target
    AlignUpdate update;
    explicit GapTools(ChordMatrix* matrix) : update(matrix, &updateLog) {}
};

// Defined below the full struct because deleting an incomplete type would not run the member
// destructors.
void DetanglePhase::GapToolsFree::operator()(GapTools* t) const { delete t; }

// Built on first use and then kept, so the AlignUpdate stays bound to the chord matrix that was
// current at that moment.
DetanglePhase::GapTools& DetanglePhase::gapTools() {
    if (!gapToolsPtr) gapToolsPtr.reset(new GapTools(chordMatrix));
    return *gapToolsPtr;
}

namespace {

/// The left half of a read split at a linker whose mate is its neighbour.
bool isLinkerLeftHalf(const SeqCache* store, int id) {
    const int flags = store->scmList[size_t(id)].flags();
    return (flags & SeqCacheMetadata::PAIR_LEFT) != 0 && (flags & SeqCacheMetadata::MATE_RECORDED) == 0;
}

/// Consensus characters of the chord and their columns.
void chordConsensus(const Chord* c, stringbuffer& text, std::vector<int>& cols) {
    // `text` and `cols` run in parallel and `cols` ascends, so 1-based alignment position q lies
    // at column cols[q - 1]. With consensus columns 0, 2 and 3, position 2 is column 2.
    text.clear();
    cols.clear();
    for (int col = 0; col < c->getLength(); col++) {
        if (!c->isColConsensus(col)) continue;
        text.append(c->getColChar(col));
        cols.push_back(col);
    }
}

}  // namespace

// Works in two steps: reads already near the end are first pulled up to it in place, then the raw
// tails of reads reaching it form a separate chord, which is returned without being joined here.
// nullptr means no extension: a 5' end, no usable tail, no two tails that agree, or a chord
// replaced during an update.
Chord* DetanglePhase::rawExtension(Chord* chord, int end) {
    SAFE_ASSERT(end == 0 || end == 1);
    const int dir = end;
    SAFE_ASSERT(chord->getNumEdges(dir) == 0);
    if (end == 0) return nullptr;
    // A chord of 500 columns is cut at column 320, and the rest of the method goes on with `chord`
    // as the piece that holds the 3' end.
    if (chord->getLength() > END_COLUMNS)
        chordMatrix->splitChord(chord, chord->getLength() - END_COLUMNS, 1, false);
    const int chordId = chord->getId();
    AlignUpdate& update = gapTools().update;

    // Scores for raw positions 1 .. n of the read: its own where it has them.
    auto scoresOf = [&](const Sequence* seq, int n) -> const unsigned char* {
        // The result points either into the read or into the shared buffer `rawScores`, which the
        // next call may overwrite, so it must be used at once.
        if (seq->quals != nullptr && seq->numQualityScores >= n) return seq->quals;
        // At least one element is kept so that data() is usable even for an empty read.
        rawScores.assign(size_t(std::max(n, 1)), DEFAULT_SCORE);
        if (seq->quals != nullptr)
            std::copy(seq->quals, seq->quals + std::min(n, seq->numQualityScores), rawScores.begin());
        return rawScores.data();
    };

    // Step A: reads stopping a little before the end are re-trimmed when their untrimmed bases
    // match the consensus up to the end.
    rawTried.clear();
    // A pass re-trims at most one read and then starts over, because the update can change the
    // chord's columns and consensus. `rawTried` makes the loop end: a read gets one attempt per
    // call.
    for (;;) {
        chordConsensus(chord, rawCons, rawCols);
        const int len = chord->getLength(), consLen = rawCons.getLen();
        ChordNodePtr use;
        Sequence* seq = nullptr;
        for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
            const int id = cn->getSeqId();
            // The node must run forward and be the last of its read, otherwise the raw bases
            // behind the trimmed end would not continue past this 3' end.
            if (id < 0 || cn->getSeqStart() < 0 || cn->getSeqNext() != nullptr) continue;
            if (isLinkerLeftHalf(seqCache, id)) continue;
            const int before = len - cn->getChordEndOffset();
            if (before < RETRIM_MIN_GAP || before > RETRIM_MAX_GAP) continue;
            // Marked after the distance test, so a read outside the window now can still be tried
            // in a later pass if the chord's columns shift.
            if (!rawTried.insert(id).second) continue;
            seqCache->getUntrimmedSequence(id, rawUntrimmed);
            seq = seqCache->getSequence(id, true, true, true, false);
            if (seq == nullptr) continue;
            // Raw position, counted from 1, of the first base behind the node. With 5 clipped
            // bases, start 1 and length 100 it is 106.
            const int p = seq->clipOffset + cn->getSeqStart() + cn->getSeqLength();
            const int ulen = rawUntrimmed.getLen();
            // At least seven raw bases must remain from p on: p = 106 needs a raw length of 112.
            if (ulen - p <= 5) continue;
            int k = 0;
            while (k < consLen && rawCols[size_t(k)] <= cn->getChordEndOffset()) k++;
            const int n = std::min(8, consLen - k);
            if (k < 1 || p < 1) continue;
            rawAlign.clear();
            if (!DiffUtil::findAlignDiff(rawUntrimmed.c_str(), ulen, p, 0, rawCons.c_str(), consLen, k, 0, n, false,
                                         false, &rawAlign, 4, -5, -1.0f, 1000))
                continue;
            // The match has to come within two characters of the consensus end; for 150 characters
            // it must reach 148 or more.
            if (rawAlign.subjEnd < consLen - 2) continue;
            use = cn;
            break;
        }
        if (use == nullptr) break;
        const int id = use->getSeqId();
        const int colFrom = use->getChordEndOffset();
        const int clip = seq->clipOffset;
        const int qStart = rawAlign.queryStart, qEnd = rawAlign.queryEnd;
        // The start of the trimmed region stays at clip + 1, so existing positions on the read
        // keep their meaning and just the end moves. This must precede the update, whose bases up
        // to qEnd - clip may lie beyond the old trimmed end.
        seqCache->resetTrimmedSeq(id, rawUntrimmed.c_str(), scoresOf(seq, rawUntrimmed.getLen()), clip + 1, qEnd);
        // A failed update is tolerated while the id still leads to the same object. Otherwise
        // `chord` can no longer be used and the method gives up.
        if (!update.simpleUpdateChords(id, qStart - clip, qEnd - clip, 0, chordId, colFrom, len, rawAdded, nullptr,
                                       false) &&
            chordMatrix->getChord(chordId) != chord)
            return nullptr;
    }

    // Step B: the extension chord from the tails of the SFF reads that reach the end.
    const int len = chord->getLength();
    rawCands.clear();
    for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
        const int id = cn->getSeqId();
        if (id < 0 || cn->getSeqStart() < 0 || cn->getSeqNext() != nullptr) continue;
        if (isLinkerLeftHalf(seqCache, id)) continue;
        if (seqCache->getSeqFile(id)->fileType != InputFile::SFF_FILE) continue;
        if (cn->getChordEndOffset() < len - 2) continue;
        rawCands.push_back(cn);
    }
    // The order decides ties below, since a later tail must score strictly higher to win. The
    // stable sort keeps node list order among equals.
    std::stable_sort(rawCands.begin(), rawCands.end(), endPosSortFn);
    // `rawTails` keeps its strings between calls and may hold more than this call fills, so
    // `numTails`, not its size, is the valid count.
    size_t numTails = 0;
    for (ChordNodePtr cn : rawCands) {
        const int id = cn->getSeqId();
        seqCache->getUntrimmedSequence(id, rawUntrimmed);
        const Sequence* seq = seqCache->getSequence(id, true, true, true, false);
        if (seq == nullptr) continue;
        const int p = seq->clipOffset + cn->getSeqStart() + cn->getSeqLength();
        // Counts the base at p itself: p = 106 in a raw read of 120 bases leaves 15.
        const int tail = rawUntrimmed.getLen() - p + 1;
        if (tail < TAIL_MIN) continue;
        if (rawTails.size() <= numTails) rawTails.emplace_back();
        rawTails[numTails].assign(rawUntrimmed.c_str() + p - 1, size_t(std::min(tail, TAIL_MAX)));
        // Compacts the candidates in place, which works because the write index cannot pass the
        // one being read. Afterwards rawCands[i] belongs to rawTails[i].
        rawCands[numTails++] = cn;
    }
    rawCands.resize(numTails);
    if (numTails == 0) return nullptr;

    // Lengthens the read's trimmed region by n bases past its node.
    auto lengthenTrim = [&](ChordNodePtr cn, int n) {
        const int id = cn->getSeqId();
        seqCache->getUntrimmedSequence(id, rawUntrimmed);
        const Sequence* seq = seqCache->getSequence(id, true, true, true, false);
        const int clip = seq->clipOffset;
        // With clip 5, a node ending at read position 100 and n = 20, the region becomes raw 6 to
        // 125.
        seqCache->resetTrimmedSeq(id, rawUntrimmed.c_str(), scoresOf(seq, rawUntrimmed.getLen()), clip + 1,
                                  clip + cn->getSeqAbsEnd() + n);
    };
    // A new chord holding the first n bases of the candidate's tail.
    auto newExtension = [&](size_t i, int n) {
        ChordNodePtr cn = rawCands[i];
        const int e = cn->getSeqAbsEnd();
        const int id = cn->getSeqId();
        // Has to come before the read is added, since the new node covers bases that the old
        // trimming excluded.
        lengthenTrim(cn, n);
        Chord* x = new Chord(!context->isMapping());
        chordMatrix->getChordCache()->addChord(x);
        rawTailBuf.assign(rawTails[i].c_str(), rawTails[i].c_str() + n);
        // The read range here is half open: a node ending at 100 with n = 20 gives 101 up to, but
        // not including, 121.
        const bool status = chordMatrix->addSeqToChord(x, 0, n, id, e + 1, e + n + 1, rawTailBuf);
        SAFE_ASSERT(status);
        return x;
    };

    // A lone tail is used whole, up to 41 bases, with no second read to confirm it.
    if (numTails == 1) return newExtension(0, int(rawTails[0].size()));

    rawTaken.assign(numTails, 0);
    Chord* x = nullptr;
    int xId = INTNULL;
    // Greedy build-up: the best scoring pair starts the chord, then each round adds the tail that
    // fits its consensus best. A round either returns or marks a tail as taken, so the loop ends.
    for (;;) {
        int best = -100000;
        size_t bi = 0, bj = 0;
        auto score = [&](const char* q, int qlen, const char* s, int slen) -> int {
            rawAlign.clear();
            if (!DiffUtil::findAlignDiff(q, qlen, 1, 0, s, slen, 1, 0, 10, false, false, &rawAlign, 4, -5, -1.0f,
                                         1000))
                return INTNULL;
            rawAlign.computeStats();
            // Twenty matches with two differences score 70.
            return 4 * rawAlign.ident - 5 * rawAlign.origdiff;
        };
        if (x == nullptr) {
            for (size_t i = 0; i < numTails; i++) {
                for (size_t j = i + 1; j < numTails; j++) {
                    if (rawTaken[i] || rawTaken[j]) continue;
                    const int sc = score(rawTails[i].c_str(), int(rawTails[i].size()), rawTails[j].c_str(),
                                         int(rawTails[j].size()));
                    if (sc == INTNULL || sc <= best) continue;
                    best = sc;
                    bi = i;
                    bj = j;
                    // `rawAlign` is overwritten by the next comparison, so the best alignment is
                    // copied out.
                    rawMaxAlign.clear();
                    rawMaxAlign.assign(rawAlign);
                }
            }
        } else {
            chordConsensus(x, rawCons, rawCols);
            for (size_t i = 0; i < numTails; i++) {
                if (rawTaken[i]) continue;
                const int sc =
                    score(rawCons.c_str(), rawCons.getLen(), rawTails[i].c_str(), int(rawTails[i].size()));
                if (sc == INTNULL || sc <= best) continue;
                best = sc;
                bi = i;
                rawMaxAlign.clear();
                rawMaxAlign.assign(rawAlign);
            }
        }
        // Without a positive score the build-up stops. In the first round this returns nullptr,
        // even though several tails exist.
        if (best < 1) return x;

        size_t next;
        int colEnd;
        if (x == nullptr) {
            // The first tail enters just as far as it aligned with its partner, not in full
            // length.
            x = newExtension(bi, rawMaxAlign.queryEnd);
            xId = x->getId();
            rawTaken[bi] = 1;
            next = bj;
            colEnd = x->getLength();
        } else {
            next = bi;
            const int q = rawMaxAlign.queryEnd;
            if (q < 1 || q > int(rawCols.size())) {
                // Marking the tail before the retry prevents the same choice from coming back
                // forever.
                rawTaken[next] = 1;
                continue;
            }
            // One past the column of the last aligned consensus character: columns {0, 1, 3} with
            // q = 3 give 4.
            colEnd = rawCols[size_t(q - 1)] + 1;
        }
        ChordNodePtr cn = rawCands[next];
        const int e = cn->getSeqAbsEnd();
        const int s = rawMaxAlign.subjEnd;
        lengthenTrim(cn, s);
        // Unlike addSeqToChord, this call takes an inclusive last base, hence e + s without the
        // extra one.
        if (!update.simpleUpdateChords(cn->getSeqId(), e + 1, e + s, 0, xId, 0, colEnd, rawAdded, nullptr, false) &&
            chordMatrix->getChord(xId) != x)
            return nullptr;
        // Set after a failed update too, so that the tail is not chosen again.
        rawTaken[next] = 1;
    }
}
