/*
 * Searches chord consensi for tags and records the best placement of each tag in the job.
 * jobSearch starts the scans, pairMapChord writes consensus bases into the job's scan string, and
 * pairCheckForMatches looks up seeds at each scan position, screens and aligns the candidates and
 * keeps or replaces the tag's record. makeNodes turns an accepted alignment back into chord
 * columns. This depends on scanSeq, scanChords and scanCols staying parallel: entry p of each
 * describes the same base.
 */
#include "phases/TagPhase.h"

#include <algorithm>
#include <cstdio>

#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/TagChordNode.h"
#include "overlap/TagMatch.h"
#include "overlap/TagOverlapper.h"
#include "phases/TagPhaseJob.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"

namespace {

constexpr int TWO_HIT_WINDOW = 20;  ///< a tag is tried on its second seed hit within this distance
constexpr int MIN_IDENT = 11;       ///< alignments with this many identities or fewer are refused

/// Compares tag and scan bases from (x, y), stepping dt on the tag and ds on the scan, until
/// either sequence ends (true) or a mismatch (false, x and y at it).
inline bool exactWalk(const char* tag, int tagLen, const char* scan, int scanLen, bool comp, int dt, int ds,
                      int& x, int& y) {
    for (; x >= 0 && x < tagLen && y >= 0 && y < scanLen; x += dt, y += ds) {
        const char t = comp ? SeqUtil::revcomp[(unsigned char)tag[x]] : tag[x];
        if (t != scan[y]) return false;
    }
    return true;
}

/// One side of the quick screen: true when that side needs at most one edit.
inline bool sidePasses(const char* tag, int tagLen, const char* scan, int scanLen, bool comp, int dt, int ds, int a,
                       int s) {
    int x = a, y = s;
    if (exactWalk(tag, tagLen, scan, scanLen, comp, dt, ds, x, y)) return true;
    // The second walk starts behind one edit: a substitution, a base only in the tag, or a base
    // only in the scan. From a mismatch at (5, 9) going forward, these are (6, 10), (6, 9) and (5,
    // 10).
    const int tries[3][2] = {{x + dt, y + ds}, {x + dt, y}, {x, y + ds}};
    for (const auto& t : tries) {
        int tx = t[0], ty = t[1];
        if (exactWalk(tag, tagLen, scan, scanLen, comp, dt, ds, tx, ty)) return true;
    }
    return false;
}

}  // namespace

// Gaps stay in the string as '-', so an index into it is a column number; the length check at the
// end guards this, and callers drop the gaps themselves.
void TagPhase::_chordConsensus(int chordId, stringbuffer& out) {
    Chord* chord = matrix->getChord(chordId);
    SAFE_ASSERT(chord != nullptr);
    out.clear();
    if (matrix->isMapping())
        chord->getConsensus(out, 0, chord->getLength(), true, false);
    else
        matrix->getChordDetangleConsensus(chord, out, true, false);
    SAFE_ASSERT(out.getLen() == chord->getLength());
}

void TagPhase::jobSearch(TagPhaseJob* job) {
    if (!job->nodeBatch.empty()) {
        for (ChordNodePtr node : job->nodeBatch) {
            job->clearScan();
            pairMapChord(job, node->getChordId(), 1, 0, 0, node, job->maxTagLength);
        }
        return;
    }
    // The first call scans the whole chord and then the junctions at its right end. The second, in
    // mode 1, adds just the junctions at the left end; the chord itself needs no second scan
    // because seed matches come with a reverse flag.
    for (int chordId : job->chordBatch) {
        job->clearScan();
        pairMapChord(job, chordId, 1, 0, 0, ChordNodePtr(), job->maxTagLength);
        job->clearScan();
        const int last = matrix->getChord(chordId)->getLength() - 1;
        pairMapChord(job, chordId, 0, last, 1, ChordNodePtr(), job->maxTagLength);
    }
}

// Mode 0 scans the chord from startCol and then its junctions, mode 1 does the junctions alone,
// and mode 2 appends this chord to a scan the caller has begun. Mode 2 returns before the junction
// part, so the recursion goes one level deep.
void TagPhase::pairMapChord(TagPhaseJob* job, int chordId, int direction, int startCol, int mode, ChordNodePtr node,
                            int maxTagLength) {
    Chord* chord = matrix->getChord(chordId);
    SAFE_ASSERT(chord != nullptr);
    // The continued chord of a junction scan needs a buffer of its own.
    stringbuffer& cons = job->consBuf[mode == 2 ? 1 : 0];
    _chordConsensus(chordId, cons);
    const int len = chord->getLength();
    stringbuffer& scan = job->scanSeq;

    // Gap columns add nothing to any of the three lists, so columns "AC-G" from 0 give the bases
    // ACG with columns 0, 1 and 3.
    auto appendCol = [&](int c, bool comp) {
        const char ch = cons[c];
        if (ch == '-') return;
        scan.append(comp ? SeqUtil::revcomp[(unsigned char)ch] : ch);
        job->scanChords.push_back(chordId);
        job->scanCols.push_back(c);
    };

    if (mode == 0 || mode == 2) {
        if (mode == 0) job->clearScan();
        const int before = scan.getLen();
        // A tag that crosses the junction reaches less than about one tag length into the second
        // chord, so more bases would just repeat that chord's own scan.
        const int stopAt = before + maxTagLength;
        if (direction == 1) {
            for (int c = startCol; c < len; c++) {
                if (mode == 2 && scan.getLen() >= stopAt) break;
                appendCol(c, false);
            }
        } else {
            for (int c = startCol; c >= 0; c--) {
                if (mode == 2 && scan.getLen() >= stopAt) break;
                appendCol(c, true);
            }
        }
        // A new number makes the hit and alignment marks of earlier scans stale without clearing
        // them for each tag; positions in different scan strings must not be compared.
        job->scanCounter++;
        // Seeds in the first chord count too if a tag from there can reach the junction: with 500
        // bases before it and tags of up to 100, checking starts at 400.
        const int first = mode == 0 ? 0 : std::max(0, before - maxTagLength);
        for (int p = first; p < scan.getLen(); p++) pairCheckForMatches(job, p);
        if (mode == 2) return;
    }

    if (node.isNull()) {
        // Assembly: the junctions at the end the direction leads to, in the chord's edge order.
        const int end = direction == 1 ? 1 : 0;
        const ChordEnd me(chordId, end);
        // The shared buffer can be walked during the recursive calls because mode 2 returns before
        // it would refill it.
        std::vector<ChordEdgePtr>& edges = job->edgeBuf;
        edges.clear();
        // An edge is on the list of both its ends, so the link to follow depends on which of them
        // is ours.
        for (ChordEdgePtr e = chord->edges[end]; !e.isNull(); e = e->nextEdges[me == e->ends[0] ? 0 : 1])
            edges.push_back(e);
        for (ChordEdgePtr e : edges) {
            const int c1 = e->getEndColumn(me, ChordNodePtr(), INTNULL);
            const ChordEnd other = e->getOtherEnd(me);
            if (other.first == chordId) continue;
            const int c2 = e->getEndColumn(other, ChordNodePtr(), INTNULL);
            job->clearScan();
            // The first chord is rebuilt for each edge, as each may leave at a different column.
            // It is written towards the junction: rightwards up to c1, or complemented from the
            // last column down to c1.
            if (direction == 1)
                for (int c = 0; c <= c1 && c < len; c++) appendCol(c, false);
            else
                for (int c = len - 1; c >= c1 && c >= 0; c--) appendCol(c, true);
            // Entering at end 0 means reading on to the right, entering at end 1 reading leftwards
            // on the complement.
            pairMapChord(job, other.first, other.second == 0 ? 1 : 0, c2, 2, ChordNodePtr(), maxTagLength);
        }
        return;
    }

    // Mapping: the reference continues into the chord of its next node.
    ChordNodePtr next = node->getSeqNext();
    if (next.isNull()) return;
    job->clearScan();
    for (int c = 0; c < len; c++) appendCol(c, false);
    pairMapChord(job, next->getChordId(), 1, 0, 2, ChordNodePtr(), maxTagLength);
}

// If at most three edits are spread over the two sides of the seed, one side has at most one, so
// passing on either side is enough. Worse pairs can pass as well; the full alignment decides on
// them.
bool TagPhase::quickThreeDiffTest(const char* tag, int tagLen, int tagOffset, int reverse, const char* scan,
                                  int scanLen, int scanPos) {
    const int a = tagOffset - 1, s = scanPos - 1;
    const bool comp = reverse != 0;
    // With reverse set and tagOffset 10, the tag is read from index 9 to 8 to 7 as the scan moves
    // right.
    const int dt = comp ? -1 : 1;  // tag step while the scan moves rightwards
    if (sidePasses(tag, tagLen, scan, scanLen, comp, dt, 1, a, s)) return true;
    return sidePasses(tag, tagLen, scan, scanLen, comp, -dt, -1, a, s);
}

bool TagPhase::pairCheckForMatches(TagPhaseJob* job, int p) {
    std::pair<uint64_t, uint64_t> range;
    if (!job->overlapper->findSeedMatches(job->scanSeq, p, range)) return true;
    const uint32_t scanId = job->currentScan();
    const char* scan = job->scanSeq.c_str();
    const int scanLen = job->scanSeq.getLen();
    TagMatch m;
    for (uint64_t x = range.first; x < range.second; x++) {
        job->overlapper->getMatch(p, x, m);
        const int t = m.tagId;
        TagPhaseJob::JobSeqInfo& J = job->jobseqs[size_t(t)];
        const int r = tagInfos[size_t(t)].seqId;
        const int L = seqCache->getSeqLength(r);
        // Another hit could at best tie with a full-length score, and the tag is a repeat already.
        if (J.repeatFlag && J.score == L) continue;

        const bool hadHit = J.hitScan == scanId;
        const int prev = J.hitPos;
        J.hitScan = scanId;
        J.hitPos = p;
        // The hit is recorded before this test, so the next one is measured from it. After a hit
        // at 100, one at 115 goes on to the screen, while one at 130 is merely noted.
        if (!hadHit || prev < p - TWO_HIT_WINDOW) continue;
        // Seeds inside the stretch last aligned in this scan would mostly lead to the same
        // placement again.
        if (J.alignScan == scanId && p < J.alignEnd) continue;

        const char* text = tagSeqs.get(t);
        if (!quickThreeDiffTest(text, L, m.tagPos, m.reverse, scan, scanLen, p + 1)) continue;

        // Up to three bases may stay unaligned, but never below 15 aligned: 36 gives 33, and 16
        // gives 15.
        const int minLength = std::max(L - 3, 15);
        DiffAlign& a = job->searchAlign;
        a.clear();
        if (!DiffUtil::findAlignDiffScores(text, L, m.tagPos, m.reverse, scan, scanLen, p + 1, 0, minLength, false,
                                           true, &a, context->overlapMatchIdentScore, context->overlapMatchDiffScore,
                                           3.0f, 1000) ||
            a.ident <= MIN_IDENT)
            continue;
        // Set before the score is compared, so an alignment that loses also spares its stretch
        // further attempts.
        J.alignScan = scanId;
        J.alignEnd = a.subjEnd;
        if (a.ident < J.score) continue;
        const int ident = a.ident, ndiff = a.origdiff;

        TagChordNode* chain = makeNodes(job, r, text, L, m, job->scanSeq, p, minLength);
        if (chain == nullptr) continue;
        if (ident == J.score) {
            if (!J.repeatFlag && J.mn == nullptr) {
                printf("   -> Match to NULL mn, seq %d:  seqchange=%d  score=%d  numident=%d  repeat=%s\n", t,
                       J.seqchange, J.score, J.numident, "false");
                fflush(stdout);
            }
            // A missing chain equals nothing: the record becomes a repeat.
            if (!J.repeatFlag && !equalNodes(J.mn, chain)) {
                if (J.seqchange == INTNULL) freeChain(J.mn);
                freeChain(chain);
                job->changedTags.push_back(t);
                J.seqchange = INTNULL;
                J.repeatFlag = true;
                J.mn = nullptr;
            } else {
                freeChain(chain);
            }
            continue;
        }
        // INTNULL marks a record this job has already changed, whose chain it made and must free.
        // With another value the old chain is not the job's own and is just replaced. A tag
        // improved twice is entered in changedTags twice.
        if (J.seqchange == INTNULL) freeChain(J.mn);
        job->changedTags.push_back(t);
        J.seqchange = INTNULL;
        J.score = ident;
        // numident receives the alignment's origdiff, while score holds the identities.
        J.numident = ndiff;
        // A strictly better alignment also cancels an earlier repeat.
        J.repeatFlag = false;
        J.mn = chain;
    }
    return true;
}

// Aligns again from the same seed, this time into nodeAlign, and returns a new chain that the
// caller owns. Null means that the alignment failed or its ends cannot be turned into nodes.
TagChordNode* TagPhase::makeNodes(TagPhaseJob* job, int seqId, const char* text, int tagLen, const TagMatch& match,
                                  const stringbuffer& scan, int pos, int minLength) {
    DiffAlign& a = job->nodeAlign;
    a.clear();
    if (!DiffUtil::findAlignDiff(text, tagLen, match.tagPos, match.reverse, scan.c_str(), scan.getLen(), pos + 1, 0,
                                 minLength, false, true, &a, context->overlapMatchIdentScore,
                                 context->overlapMatchDiffScore, 3.0f, 1000))
        return nullptr;
    const int s1 = a.subjStart, s2 = a.subjEnd;
    // The query ends can come in either order, so they are sorted here.
    const int seqStart = std::min(a.queryStart, a.queryEnd), seqEnd = std::max(a.queryStart, a.queryEnd);
    const int n = scan.getLen();
    if (s1 < 1 || s2 < 1 || s1 > n || s2 > n) return nullptr;
    const std::vector<int>& chords = job->scanChords;
    const std::vector<int>& cols = job->scanCols;

    auto newNode = [&](int chordId, int firstCol, int lastCol) {
        TagChordNode* tn = new TagChordNode();
        tn->chordId = chordId;
        tn->start = std::min(firstCol, lastCol);
        // Columns become a half-open range: first 40 and last 12 give start 12 and end 41.
        tn->end = std::max(firstCol, lastCol) + 1;
        // Descending columns mean the scan read the complement, so a reversed tag on such a
        // stretch is back on strand 0.
        tn->strand = (match.reverse != 0) != (lastCol < firstCol) ? 1 : 0;
        tn->seqId = seqId;
        tn->seqStart = seqStart;
        tn->seqEnd = seqEnd;
        return tn;
    };

    if (chords[size_t(s1 - 1)] == chords[size_t(s2 - 1)])
        return newNode(chords[size_t(s1 - 1)], cols[size_t(s1 - 1)], cols[size_t(s2 - 1)]);
    if (s2 < s1) return nullptr;

    // Runs of positions in one chord become one node each. A run goes on through gap columns
    // (the scan skips them) as long as its columns keep their direction.
    TagChordNode* head = nullptr;
    TagChordNode* tail = nullptr;
    int runStart = s1 - 1;
    // i = s2 is one past the last aligned index and serves to close the final run.
    for (int i = s1; i <= s2; i++) {
        bool cut = i == s2 || chords[size_t(i)] != chords[size_t(runStart)];
        if (!cut) {
            const int step = cols[size_t(i)] - cols[size_t(i - 1)];
            // The first two positions of a run set its direction; at the second one the step is
            // compared with itself. Columns 7, 8, 10 stay one run, while 7, 8, 7 is cut before the
            // last.
            const int runStep = i - 1 > runStart ? cols[size_t(runStart + 1)] - cols[size_t(runStart)] : step;
            cut = step == 0 || (step > 0) != (runStep > 0);
        }
        if (!cut) continue;
        TagChordNode* tn = newNode(chords[size_t(runStart)], cols[size_t(runStart)], cols[size_t(i - 1)]);
        // A reversed tag meets its last bases first, so its nodes are put in front;
        // addTagsToChords needs the node with the tag's start at the head.
        if (match.reverse == 0) {
            if (tail == nullptr) head = tn;
            else tail->seqNext = tn;
            tail = tn;
        } else {
            tn->seqNext = head;
            head = tn;
        }
        runStart = i;
    }
    return head;
}
