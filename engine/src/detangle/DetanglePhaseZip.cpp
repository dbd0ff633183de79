/*
 * Merges chords that leave the same junction with matching sequence, and removes short dead ends
 * that cannot be merged. zipChord tries pairs of neighbours of one chord, while deadendchord calls
 * zipthischord to compare a dead end with the other chords at its junction. Both searches read
 * each consensus away from the junction, align the texts, keep the best-scoring prefix and turn
 * its base counts into cut columns for zipMerge, which splits and merges. The winning stretch is
 * kept in the member zipBest, and the text and alignment buffers are members too, so one search
 * must not run inside another.
 */
#include "detangle/DetanglePhase.h"

#include <algorithm>
#include <string>

#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// Most bases of each side one zip merges.
constexpr int ZIP_MAX_BASES = 100;
// Start value of the running maxima. In zipChord it stays in pairBest when no column passes
// zipMatch, and the pair then loses against `best`, which starts at 0.
constexpr int NO_SCORE = -100000;
const char* const SEPARATOR = "\n-------------------------------\n\n";

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

/// Whether an edge at the far end of `chord` (entered at `junction`) leads to `target`.
bool farEdgeLeadsTo(Chord* chord, int junction, ChordEnd target) {
    const int far = 1 - junction;
    const ChordEnd at(chord->getId(), far);
    for (int k = 0; k < chord->getNumEdges(far); k++)
        if (chord->getEdge(far, k)->getOtherEnd(at) == target) return true;
    return false;
}

}  // namespace

// Decides whether a prefix of qn and sn bases with f differences is alike enough to zip. `partial`
// means that both texts go on past the prefix, which brings stricter rules. At level 1, 4 bases
// with 1 difference pass if one text ends there, but a partial match needs at least 6 bases and no
// difference.
bool DetanglePhase::zipMatch(int qlen, int slen, int qn, int sn, int, int f, int zipType) {
    const int max = std::max(qn, sn);
    const bool partial = qn != qlen && sn != slen;
    switch (zipType) {
    case ZIP_EXACT:
        return f == 0;
    case 1:
        if (partial && !(f == 0 && max > 5)) return false;
        if ((f == 0 && inRange(max, 1, 2)) || (f <= 1 && inRange(max, 3, 5)) || (f <= 2 && inRange(max, 6, 10)) ||
            (f <= 3 && inRange(max, 8, 25)))
            return true;
        // Longer stretches go by rate: 41 bases pass with 4 differences (4.1 > 4), 39 bases do not
        // (3.9 < 4).
        return max > 7 && 0.1 * max > f;
    case 2:
        if (partial && !(f == 0 && max > 3)) return false;
        if ((f == 0 && inRange(max, 1, 2)) || (f <= 1 && inRange(max, 3, 10)) || (f <= 2 && inRange(max, 10, 25)))
            return true;
        // Past 25 bases, 3 differences need at least 43 bases (3.01 > 3), as 42 give only 2.94.
        return max > 9 && 0.07 * max > f;
    default:
        // An exact stretch of 8 or more bases passes even when partial; the rules below need one
        // text to be used up.
        if (f == 0 && max > 7) return true;
        if (partial) return false;
        return (f == 0 && inRange(max, 1, 6)) || (f <= 2 && inRange(max, 7, 20)) || (f <= 4 && max >= 20);
    }
}

// Gives the consensus as read from the junction inwards. At end 1 the junction is the last column,
// so the text is reverse-complemented. Index 0 is then next to the junction for either end, and
// two chords can be compared from their starts whichever ends meet there.
void DetanglePhase::orientedConsensus(Chord* chord, int junctionEnd, stringbuffer& out) {
    out.clear();
    chordMatrix->getChordDetangleConsensus(chord, out, false, false);
    if (junctionEnd == 1) SeqUtil::revcomplement(out);
}

// Keeps columns 0 to k and takes the dropped ones out of the counts, so that these go on
// describing the text. With q = AC-GT, s = ACTGA and k = 3 the last column goes: qn falls from 4
// to 3, sn from 5 to 4 and diff from 2 to 1.
void DetanglePhase::cutStretch(ZipStretch& z, int k) {
    const int n = int(std::min(z.q.size(), z.s.size()));
    for (int u = n - 1; u > k; u--) {
        const char qc = z.q[size_t(u)], sc = z.s[size_t(u)];
        if (qc != '-') z.qn--;
        if (sc != '-') z.sn--;
        if (qc == sc)
            z.ident--;
        else
            z.diff--;
    }
    if (k + 1 < n) {
        z.q.resize(size_t(k + 1));
        z.s.resize(size_t(k + 1));
    }
}

// Walks back from the last column until both counts are within the limit. A gap lowers only the
// other side's count, so the two can end up different. Without gaps, 120 and 118 become 100 and
// 98. The aligned text itself is not shortened and is still logged in full.
void DetanglePhase::limitZip(const std::string& q, const std::string& s, int& qn, int& sn) {
    for (int u = int(q.size()) - 1; u >= 0 && (qn > ZIP_MAX_BASES || sn > ZIP_MAX_BASES); u--) {
        if (q[size_t(u)] != '-') qn--;
        if (s[size_t(u)] != '-') sn--;
    }
}

// Turns a count of n consensus bases, taken from end b, into a column boundary from 0 to the chord
// length. Columns outside the consensus are passed over without being counted, so the boundary can
// lie more than n columns in. With n = 0 it stays at end b.
int DetanglePhase::zipCutPoint(Chord* chord, int b, int n) const {
    const int len = chord->getLength();
    int p, count = 0;
    if (b == 0) {
        p = 0;
        while (n > 0 && len > 0) {
            if (chord->isColConsensus(p)) count++;
            p++;
            if (p == len || count == n) break;
        }
        while (p > 0 && p < len && chord->getColChar(p) == chord->getColChar(p - 1)) p++;
    } else {
        p = len;
        while (n > 0 && len > 0) {
            p--;
            if (chord->isColConsensus(p)) count++;
            if (p == 0 || count == n) break;
        }
        while (p >= 1 && p < len && chord->getColChar(p - 1) == chord->getColChar(p)) p--;
    }
    // The boundary has also moved on while the columns on its two sides held the same character,
    // so that a run is not cut in two. With columns AACCCT, all in the consensus, b = 0 and n = 3
    // first give 3 and then 5.
    return p;
}

// Does nothing when the boundary is at the end opposite b, because the whole chord is then to be
// merged. zipMerge afterwards merges the full length of `chord`, so after a split this pointer has
// to stand for the stretch at the junction.
void DetanglePhase::zipSplit(Chord* chord, int b, int p) {
    if (b == 0 && p < chord->getLength())
        chordMatrix->splitChord(chord, p, 0, false);
    else if (b == 1 && p > 0)
        chordMatrix->splitChord(chord, p, 1, false);
}

// Aligns the two texts and cuts the record back to its best-scoring prefix. Returns the number of
// columns kept, or 0 without an alignment. The score can be negative even when columns are
// returned, so the caller has to test both.
int DetanglePhase::maxScoreDiff(const stringbuffer& query, const stringbuffer& subject, DiffAlign& record) {
    // 30 percent of the shorter text, rounded down: 7 for texts of 25 and 40 bases.
    const int limit = int(std::min(query.getLen(), subject.getLen()) * 0.3);
    const int cols = DiffUtil::diff(query, 1, 0, subject, 1, 0, limit, true, true, record, false);
    if (cols <= 0) return 0;
    std::string& q = record.getQalign();
    std::string& s = record.getSalign();
    const int n = std::min(cols, int(std::min(q.size(), s.size())));
    const int ident = context->overlapMatchIdentScore, diff = context->overlapMatchDiffScore;
    int score = 0, best = NO_SCORE, k = 0;
    for (int u = 0; u < n; u++) {
        score += q[size_t(u)] == s[size_t(u)] ? ident : diff;
        // Ties go to the longer prefix. With scores of 1 and -2, two matches, a difference and two
        // matches run 1, 2, 0, 1, 2, and all five columns are kept.
        if (score >= best) {
            best = score;
            k = u;
        }
    }
    // Columns past the walk go with the cut; only the walked ones change the counts.
    const int rows = int(std::min(q.size(), s.size()));
    for (int u = n - 1; u > k; u--) {
        const char qc = q[size_t(u)], sc = s[size_t(u)];
        if (qc != '-') record.queryEnd--;
        if (sc != '-') record.subjEnd--;
        if (qc == sc)
            record.ident--;
        else
            record.diff--;
    }
    if (k + 1 < rows) {
        record.resizeQalign(size_t(k + 1));
        record.resizeSalign(size_t(k + 1));
    }
    record.score = best;
    return k + 1;
}

// Compares all candidate pairs before anything in the graph changes, then tries to zip the best
// one, so a call makes at most one merge. The references and ids gathered in the loops stay valid
// because the loops only read the graph.
bool DetanglePhase::zipChord(Chord* x, int level, bool, int) {
    const int xid = x->getId();
    std::vector<std::pair<ChordEdgePtr, int>>& cands = zipCands;
    cands.clear();
    // An end with a single edge offers no pair, so only ends with two or more edges add
    // candidates. The end is stored with the edge because only neighbours at the same end may be
    // paired.
    for (int h = 0; h < 2; h++)
        if (x->getNumEdges(h) >= 2)
            for (int k = 0; k < x->getNumEdges(h); k++) cands.emplace_back(x->getEdge(h, k), h);
    if (cands.empty()) return false;
    const int identScore = context->overlapMatchIdentScore;
    // A higher level gives each difference more weight in the score, besides choosing other limits
    // in zipMatch.
    const int diffScore = context->overlapMatchDiffScore * level;
    int best = 0;
    bool found = false;
    ChordEnd best1, best2;
    for (size_t i = 0; i < cands.size(); i++) {
        const int h = cands[i].second;
        const ChordEnd b1 = cands[i].first->getOtherEnd(ChordEnd(xid, h));
        Chord* c1 = chordMatrix->getChord(b1.first);
        if (c1 == nullptr) continue;
        bool s1Made = false;
        for (size_t j = i + 1; j < cands.size(); j++) {
            if (cands[j].second != h) continue;
            const ChordEnd b2 = cands[j].first->getOtherEnd(ChordEnd(xid, h));
            Chord* c2 = chordMatrix->getChord(b2.first);
            if (c2 == nullptr || c2 == c1) continue;
            // The pair is dropped only if skipChord holds for both; one such chord may still be
            // zipped with another.
            if (skipChord(c1->getId()) && skipChord(c2->getId())) continue;
            int zipType = level;
            // Both neighbours lead on to further chords, so neither is a dead end. Such pairs are
            // tried at level 1 only, and without any difference.
            if (c1->getNumEdges(1 - b1.second) != 0 && c2->getNumEdges(1 - b2.second) != 0) {
                if (level != 1) continue;
                zipType = ZIP_EXACT;
            }
            // One chord runs on into the other here, so they are not parallel branches; merging
            // them would link the merged chord to itself.
            if (farEdgeLeadsTo(c1, b1.second, b2) || farEdgeLeadsTo(c2, b2.second, b1)) continue;
            // Built once for each c1 and used for every j, so nothing in the inner loop may write
            // to zipS1.
            if (!s1Made) {
                orientedConsensus(c1, b1.second, zipS1);
                s1Made = true;
            }
            orientedConsensus(c2, b2.second, zipS2);
            const int l1 = zipS1.getLen(), l2 = zipS2.getLen();
            if (l1 == 0 || l2 == 0) continue;
            zipAlign.clear();
            const int minLen = std::min(3, std::min(l1, l2));
            if (!DiffUtil::findAlignDiff(zipS1.c_str(), l1, 1, 0, zipS2.c_str(), l2, 1, 0, minLen, false, false,
                                         &zipAlign, 2, -5, -1.0f, 1000))
                continue;
            zipQ.clear();
            zipS.clear();
            zipAlign.getAlign(zipQ, zipS);
            const int cols = std::min(zipQ.getLen(), zipS.getLen());
            if (cols == 0) continue;
            int score = 0, mism = 0, qc = 0, sc = 0, pairBest = NO_SCORE, pairCol = -1;
            for (int u = 0; u < cols; u++) {
                if (zipQ[u] == zipS[u]) {
                    score += identScore;
                } else {
                    score += diffScore;
                    mism++;
                }
                if (zipQ[u] != '-') qc++;
                if (zipS[u] != '-') sc++;
                // The test runs at every column, so a prefix can win although the whole alignment
                // fails. Among accepted prefixes the highest score counts, and on a tie the
                // longest.
                if (zipMatch(l1, l2, qc, sc, u + 1, mism, zipType) && score >= pairBest) {
                    pairBest = score;
                    pairCol = u;
                }
            }
            // A winner needs a score above 0 and at least two columns. The comparison is strict,
            // so the first of equal pairs stays.
            if (pairBest > best && pairCol > 0) {
                ZipStretch& z = zipBest;
                z.q.assign(zipQ.c_str(), size_t(cols));
                z.s.assign(zipS.c_str(), size_t(cols));
                // These counts cover the whole alignment; cutStretch then lowers them to the
                // winning prefix, so they must be set before it runs.
                z.qn = zipAlign.queryEnd;
                z.sn = zipAlign.subjEnd;
                z.ident = zipAlign.ident;
                z.diff = zipAlign.diff;
                cutStretch(z, pairCol);
                best = pairBest;
                // Copies are needed because later pairs overwrite zipS1 and zipS2.
                zipBest1 = zipS1;
                zipBest2 = zipS2;
                best1 = b1;
                best2 = b2;
                found = true;
            }
        }
    }
    if (!found) return false;
    ZipStretch& z = zipBest;
    Chord* c1 = chordMatrix->getChord(best1.first);
    Chord* c2 = chordMatrix->getChord(best2.first);
    const int e1 = best1.second, e2 = best2.second;
    int qn = z.qn, sn = z.sn;
    const int len1 = zipBest1.getLen(), len2 = zipBest2.getLen();
    // Tests the winner by the rules of `level`, also when it was found with ZIP_EXACT. An exact
    // partial match of 4 bases gets through the search but is turned down here at level 1.
    if (!zipMatch(len1, len2, qn, sn, int(z.q.size()), z.diff, level)) {
        const int m = std::min(qn, sn);
        // Only near misses are logged: at least 2 bases, and fewer differences than bases.
        if (z.diff < m && m > 1) {
            logger->print("Failed zipChord of %d-%s and %d-%s (maxq=%d, maxs=%d, maxmatch=%d, maxdiff=%d):\n   %s\n   "
                          "%s\n   %s\n   %s\n",
                          c1->getId(), endLabel(e1), c2->getId(), endLabel(e2), qn, sn, z.ident, z.diff,
                          zipBest1.c_str(), zipBest2.c_str(), z.q.c_str(), z.s.c_str());
            summary(c1, false);
            summary(c2, false);
            logger->print("%s", SEPARATOR);
        }
        return false;
    }
    limitZip(z.q, z.s, qn, sn);
    // When the consensus is used up, the cut goes to the far end of the chord and zipSplit leaves
    // it whole. zipCutPoint would stop after the last counted base and could leave a few columns
    // outside the consensus as a separate piece.
    const int p1 = qn == len1 ? (e1 == 0 ? c1->getLength() : 0) : zipCutPoint(c1, e1, qn);
    const int p2 = sn == len2 ? (e2 == 0 ? c2->getLength() : 0) : zipCutPoint(c2, e2, sn);
    logger->print("zipChord %d-%s and %d-%s  (alen %d, qlen=%d and slen=%d)\n   %s\n   %s\n   %s\n   %s\n\n",
                  c1->getId(), endLabel(e1), c2->getId(), endLabel(e2), int(z.q.size()), qn, sn, zipBest1.c_str(),
                  zipBest2.c_str(), z.q.c_str(), z.s.c_str());
    summary(c1, false);
    summary(c2, false);
    return zipMerge(c1, e1, p1, c2, e2, p2, true);
}

// The splits come before the read test, so that only reads within the stretches to be merged are
// compared. They are not undone if the merge is skipped or fails, so a caller that gets false must
// look at the chords again.
bool DetanglePhase::zipMerge(Chord* c1, int e1, int p1, Chord* c2, int e2, int p2, bool sharedReadTest) {
    zipSplit(c1, e1, p1);
    zipSplit(c2, e2, p2);
    bool shared = false;
    if (sharedReadTest) {
        std::set<int>& reads = zipReads;
        reads.clear();
        // Nodes without a sequence id stay out of the set and therefore cannot make two chords
        // look as if they shared a read.
        for (ChordNodePtr cn = c1->getNodeList(); cn != nullptr; cn = cn->getChordNext())
            if (cn->getSeqId() != INTNULL) reads.insert(cn->getSeqId());
        for (ChordNodePtr cn = c2->getNodeList(); cn != nullptr && !shared; cn = cn->getChordNext())
            shared = reads.count(cn->getSeqId()) != 0;
        if (shared) logger->print("   Same sequence found in both halves of zip.  Skipping...\n");
    }
    if (!shared) {
        // Two chords that meet the junction with the same end run in the same direction. With
        // different ends one consensus was reversed for the comparison, and e1 != e2 passes that
        // on to the merge.
        Chord* merged = chordMatrix->mergeChords(c1, 0, c1->getLength(), c2, 0, c2->getLength(), e1 != e2, false, true,
                                                 false, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (merged != nullptr) {
            edgeCheck(merged);
            logger->print("%s", SEPARATOR);
            return true;
        }
    }
    logger->print("   -> Zip merge failed.\n");
    summary(c1, false);
    summary(c2, false);
    logger->print("%s", SEPARATOR);
    return false;
}

// Needs exactly one edge at `end`, leading to a junction with at least one more edge. Each chord
// on those other edges is aligned with d, and the one with the highest score above 0 is taken.
bool DetanglePhase::zipthischord(Chord* d, int end, bool) {
    if (d->getNumEdges(end) != 1 || skipChord(d->getId())) return false;
    const ChordEnd own(d->getId(), end);
    ChordEdgePtr ownEdge = d->getEdge(end, 0);
    const ChordEnd yEnd = ownEdge->getOtherEnd(own);
    Chord* y = chordMatrix->getChord(yEnd.first);
    if (y == nullptr || y->getNumEdges(yEnd.second) < 2) return false;
    orientedConsensus(d, end, zipS1);
    if (zipS1.getLen() == 0) return false;
    int best = 0;
    bool found = false;
    ChordEnd bestEnd;
    for (int k = 0; k < y->getNumEdges(yEnd.second); k++) {
        ChordEdgePtr edge = y->getEdge(yEnd.second, k);
        if (edge == ownEdge) continue;
        const ChordEnd sEnd = edge->getOtherEnd(yEnd);
        Chord* s = chordMatrix->getChord(sEnd.first);
        if (s == nullptr || s == d) continue;
        orientedConsensus(s, sEnd.second, zipS2);
        if (zipS2.getLen() == 0) continue;
        zipAlign.clear();
        const int cols = maxScoreDiff(zipS1, zipS2, zipAlign);
        if (cols > 0 && zipAlign.score > best) {
            best = zipAlign.score;
            found = true;
            bestEnd = sEnd;
            zipBest2 = zipS2;
            ZipStretch& z = zipBest;
            z.q = zipAlign.getQalign();
            z.s = zipAlign.getSalign();
            z.qn = zipAlign.queryEnd;
            z.sn = zipAlign.subjEnd;
            z.ident = zipAlign.ident;
            z.diff = zipAlign.diff;
        }
    }
    if (!found) return false;
    ZipStretch& z = zipBest;
    Chord* s = chordMatrix->getChord(bestEnd.first);
    int P = z.qn, Q = z.sn;
    const int f = z.diff, m = std::min(P, Q);
    // The stretch has to use up one text, or else have more than 3 bases, or 2 to 3 without a
    // difference.
    const bool reach = P == zipS1.getLen() || Q == zipBest2.getLen() || m > 3 || (m > 1 && f == 0);
    // The ranges overlap and the most generous one counts: 6 bases allow 2 differences, 9 allow 4,
    // and 30 still pass with 8.
    const bool close = (m == 1 && f == 0) || (inRange(m, 2, 4) && f <= 1) || (inRange(m, 5, 10) && f <= 2) ||
                       (inRange(m, 8, 25) && f <= 4) || (m > 7 && f < 0.3 * m);
    if (!reach || !close) {
        if (f < m && m > 1) {
            logger->print("Failed zipthischord of %d-%s and %d-%s (maxq=%d, maxs=%d, maxmatch=%d, maxdiff=%d):\n   "
                          "%s\n   %s\n",
                          d->getId(), endLabel(end), s->getId(), endLabel(bestEnd.second), P, Q, z.ident, f,
                          z.q.c_str(), z.s.c_str());
            summary(d, false);
            summary(s, false);
            logger->print("%s", SEPARATOR);
        }
        return false;
    }
    limitZip(z.q, z.s, P, Q);
    const int pd = zipCutPoint(d, end, P);
    const int ps = zipCutPoint(s, bestEnd.second, Q);
    logger->print("New zipthischord %d-%s and %d-%s  (alen %d, qlen=%d and slen=%d)\n   %s\n   %s\n   %s\n   %s\n\n",
                  d->getId(), endLabel(end), s->getId(), endLabel(bestEnd.second), int(z.q.size()), P, Q,
                  zipS1.c_str(), zipBest2.c_str(), z.q.c_str(), z.s.c_str());
    summary(d, false);
    summary(s, false);
    // Without the shared-read test, a read that lies in both chords does not stop this merge,
    // unlike in zipChord.
    return zipMerge(d, end, pd, s, bestEnd.second, ps, false);
}

// Returns true when the chord was merged or removed. Chords of 100 or more columns are left alone.
bool DetanglePhase::deadendchord(Chord* chord, int level, bool zipThick) {
    const int len = chord->getLength();
    if (len >= 100) return false;
    const int nodes = chord->getNumNodes();
    // A thick chord has too much support to be deleted: it may be zipped if zipThick is set, but
    // is never removed. Levels other than 1 and 2 treat no chord as thick.
    bool thick = false;
    if (level == 1)
        thick = (nodes > 3 && len > 6) || (nodes > 1 && len > 30);
    else if (level == 2)
        thick = (nodes > 5 && len > 6) || (nodes > 3 && len > 60);
    if (thick && !zipThick) return false;
    int e = -1;
    for (int end = 0; end < 2 && e < 0; end++)
        if (chord->getNumEdges(end) == 1 && chord->getNumEdges(1 - end) == 0) e = end;
    if (e < 0) return false;
    const int id = chord->getId();
    if (zipthischord(chord, e, true)) return true;
    // The zip attempt can change the graph, so the chord is looked up again by the id saved before
    // it.
    chord = chordMatrix->getChord(id);
    if (chord == nullptr || thick) return false;
    // A failed zip may have split the chord: look at its single edge again.
    if (chord->getNumEdges(e) != 1 || chord->getNumEdges(1 - e) != 0) return false;
    const ChordEnd yEnd = chord->getEdge(e, 0)->getOtherEnd(ChordEnd(id, e));
    Chord* y = chordMatrix->getChord(yEnd.first);
    // Removal needs another edge at the junction, so that the neighbour keeps a connection there.
    if (y == nullptr || y->getNumEdges(yEnd.second) < 2) return false;
    logger->print("Removing deadend chord %d.\n", id);
    summary(chord, false);
    logger->print("%s", SEPARATOR);
    chordMatrix->removeChord(chord);
    return true;
}
