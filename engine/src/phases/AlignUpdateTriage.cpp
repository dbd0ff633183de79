/*
 * Decides what may be done with the regions of an alignment between a query and a subject read,
 * and carries out two of the possible changes. _triage has the alignment cut into typed regions
 * and settles their skip, qremove and sremove flags. _removal then takes the marked stretches of a
 * read out of their chords, and _newChords places a QnewS region by extending a neighbouring node
 * or by building chords from the subject's bases. The three share the region list and flags held
 * in Pass, so the other two depend on _triage having filled them for the current alignment.
 */
#include "phases/AlignUpdate.h"

#include <algorithm>
#include <cstdlib>

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "AlignUpdatePass.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

typedef AlignUpdate::AlignRegion Region;

// Both bounds are inclusive: 10..14 is 5 columns.
int cols(const Region& r) { return r.aend - r.apos + 1; }

// Drops the removal flags together with setting skip, so that a skipped region does not still ask
// for a removal.
void skipAndClear(Region& r) {
    r.skip = 1;
    r.qremove = r.sremove = 0;
}

// The ends of an assembly alignment against its agreeing part: the regions between `lead` and
// `eq` (exclusive) on the side of the alignment end. dir 1: the start, -1: the end.
void triageEnd(std::vector<Region>& R, int lead, int eq, int dir, Logger* logger) {
    // Regions strictly between the end and eq, in [lo, hi].
    const int lo = dir > 0 ? 0 : eq + 1;
    const int hi = dir > 0 ? eq - 1 : int(R.size()) - 1;
    const int leadType = R[size_t(lead)].type;
    // Without a QtoS or StoQ region at the outside, the end is judged by its column totals. Any
    // QshiftS column, or a QdiffS total of 15 or less, skips the whole end. With 16 QdiffS columns
    // and no shift the flags stay as they were.
    if (leadType != AlignUpdate::QtoS && leadType != AlignUpdate::StoQ) {
        int diffSum = 0, shiftSum = 0;
        for (int i = lo; i <= hi; i++) {
            if (R[size_t(i)].type == AlignUpdate::QdiffS) diffSum += cols(R[size_t(i)]);
            if (R[size_t(i)].type == AlignUpdate::QshiftS) shiftSum += cols(R[size_t(i)]);
        }
        if (shiftSum > 0 || diffSum <= 15)
            for (int i = lo; i <= hi; i++) skipAndClear(R[size_t(i)]);
        return;
    }
    // Measures the unbroken run of the leading type. `lead` must lie on the outer side of `eq`,
    // since this loop and the next one step by dir until they meet eq.
    int k = lead, runLen = 0;
    while (k != eq && R[size_t(k)].type == leadType) {
        runLen += cols(R[size_t(k)]);
        k += dir;
    }
    // k: the first region after the run (toward eq).
    int nd = 0, ns = 0;
    // These are counts of regions, unlike the column sums used above.
    for (int i = k; i != eq; i += dir) {
        if (R[size_t(i)].type == AlignUpdate::QdiffS) nd++;
        if (R[size_t(i)].type == AlignUpdate::QshiftS) ns++;
    }
    // Columns from the outer edge of region k to the outer edge of eq. At the start, k at 28 and
    // eq at 40 give 12. If the run reaches eq itself, the distance is 0 and both counts are 0, so
    // no branch below applies.
    const int dist = dir > 0 ? R[size_t(eq)].apos - R[size_t(k)].apos
                             : R[size_t(k)].aend - R[size_t(eq)].aend;
    const char* kind = leadType == AlignUpdate::QtoS ? "QtoS" : "StoQ";
    if (nd + ns >= 1 && dist <= 15) {
        if (logger) logger->print(dir > 0 ? "  * %s Diff start region.\n" : "  * %s Diff end region.\n", kind);
        // A short run does not justify taking a read apart, so the end is dropped. With a distance
        // of 12, a run of 16 columns is skipped, while one of 17 leads to a removal.
        if (runLen <= 16) {
            for (int i = lo; i <= hi; i++) skipAndClear(R[size_t(i)]);
        } else if (leadType == AlignUpdate::StoQ) {
            // For StoQ the subject's nodes give way, for QtoS the query's. A region without a node
            // on that side becomes active with no removal.
            for (int i = lo; i <= hi; i++) {
                Region& r = R[size_t(i)];
                if (r.subjCn != nullptr) r.sremove = 1;
                r.skip = 0;
                r.qremove = 0;
            }
        } else {
            for (int i = lo; i <= hi; i++) {
                Region& r = R[size_t(i)];
                if (r.queryCn != nullptr) r.qremove = 1;
                r.skip = 0;
                r.sremove = 0;
            }
        }
    } else if (ns >= 1) {
        // Reached when a shift lies more than 15 columns from eq. If there are only QdiffS regions
        // at that distance, the flags are left alone.
        for (int i = lo; i <= hi; i++) skipAndClear(R[size_t(i)]);
    }
}

}  // namespace

// Returns true if work on this alignment may continue. There are three ways through: clearFlags
// cancels removals, assembly works the flags out anew from both ends, and otherwise the flags set
// by getRegions stand. On a true return p.removalNeeded tells whether a removal is due.
bool AlignUpdate::_triage(Pass& p) {
    std::vector<AlignRegion>& R = p.w.regions;
    AlignUpdateInterval t(p.timer, "Update - getRegions");
    R.clear();
    p.removalNeeded = getRegions(p.w.qchars, p.w.qidx, p.w.schars, p.w.sidx, R);
    t.stop();
    // allSkip is taken from the flags as getRegions left them and is tested near the end. Regions
    // that the assembly branch skips later do not change it.
    bool allSkip = true, anyDiff = false, shiftFound = false, diffFound = false, equalFound = false;
    for (const AlignRegion& r : R) {
        if (!r.skip) allSkip = false;
        if (r.type == QdiffS || r.type == QshiftS) {
            if (!anyDiff && logger) logger->print("CheckDiff\n");
            anyDiff = true;
        }
        if (r.type == QshiftS) shiftFound = true;
        if (r.type == QdiffS && !r.sremove && (p.stoqOnly || !r.qremove)) diffFound = true;
    }
    // Logged before the branches below alter the flags, so the log shows the result of getRegions.
    logRegions(logger ? logger->getFP() : nullptr, R, p.qid, p.sid, p.stoqOnly);
    const int n = int(R.size());
    // Differences and shifts become active again and both stop conditions are reset, so a shift no
    // longer ends the pass in this mode.
    if (p.clearFlags) {
        for (AlignRegion& r : R) {
            r.qremove = r.sremove = 0;
            if (r.type == QdiffS || r.type == QshiftS) r.skip = 0;
        }
        shiftFound = diffFound = false;
    } else if (p.assembly) {
        // Only the outermost QeqS regions matter, as the ends are judged against them. Separated
        // equal regions are merely logged, once.
        int firstEq = -1, lastEq = -1;
        bool multiLogged = false;
        for (int i = 0; i < n; i++) {
            if (R[size_t(i)].type != QeqS) continue;
            if (lastEq != -1 && lastEq != i - 1 && !multiLogged) {
                if (logger) logger->print("   * Multiple equal regions.\n");
                multiLogged = true;
            }
            if (firstEq == -1) firstEq = i;
            lastEq = i;
        }
        equalFound = firstEq != -1;
        // One live region is enough to make them all live; the end checks then skip again what
        // should not be used.
        if (!allSkip)
            for (AlignRegion& r : R) r.skip = 0;
        // An outer QnewS region is not the one that is judged, so the next region leads. With
        // QnewS followed directly by QeqS, lead and firstEq are both 1 and nothing is left to
        // decide. If the end is judged, a flag change reaches the QnewS region too.
        if (firstEq >= 1) {
            const int lead = R[0].type == QnewS ? 1 : 0;
            if (lead < firstEq) triageEnd(R, lead, firstEq, 1, logger);
        }
        // The same at the other end: with five regions, lastEq 2 and a final QnewS, the judged
        // region is 3.
        if (lastEq != -1 && lastEq < n - 1) {
            const int tail = R[size_t(n - 1)].type == QnewS ? n - 2 : n - 1;
            if (lastEq < tail) triageEnd(R, tail, lastEq, -1, logger);
        }
        if (!equalFound) {
            if (p.stoqOnly) {
                if (logger) logger->print("  * No equal region with StoQ alignment, skipping all changes.\n");
                for (AlignRegion& r : R) skipAndClear(r);
            } else {
                // With no agreeing part to measure from, live differences are accepted only if
                // there is no shift at all. Setting clearFlags in p makes that decision outlast
                // this call.
                bool shift = false, liveDiff = false;
                for (const AlignRegion& r : R) {
                    if (r.type == QshiftS) shift = true;
                    if (r.type == QdiffS && !r.skip) liveDiff = true;
                }
                if (!shift && liveDiff) {
                    if (logger) logger->print("  * Diff only region, allowing all changes.\n");
                    for (AlignRegion& r : R) r.skip = r.qremove = r.sremove = 0;
                    p.clearFlags = true;
                }
            }
        }
        // Counted after both ends are settled. A live region marked for removal counts as a
        // removal and not also as a difference.
        int removals = 0, diffs = 0, shifts = 0;
        for (const AlignRegion& r : R) {
            if (r.skip) continue;
            if (r.qremove || r.sremove)
                removals++;
            else if (r.type == QdiffS)
                diffs++;
            else if (r.type == QshiftS)
                shifts++;
        }
        p.removalNeeded = diffFound = shiftFound = anyDiff = false;
        // Removals take precedence. Once one is counted, anyDiff and shiftFound stay false, so
        // neither the contain test nor the shift test below can stop the pass.
        if (removals == 0) {
            if (diffs > 0) diffFound = anyDiff = true;
            if (shifts > 0) shiftFound = anyDiff = true;
        } else {
            p.removalNeeded = true;
            bool left = false;
            for (AlignRegion& r : R) {
                if (r.skip) continue;
                // A region with no bases on the side to be removed has nothing to take out and is
                // skipped instead.
                if (r.sremove && r.subjBases == 0) {
                    r.sremove = 0;
                    r.skip = 1;
                }
                if (r.qremove && r.queryBases == 0) {
                    r.qremove = 0;
                    r.skip = 1;
                }
                if (!r.skip && (r.qremove || r.sremove)) left = true;
            }
            // If every marked region turned out to be empty, no removal is requested after all.
            if (!left) p.removalNeeded = false;
        }
    }
    (void)diffFound;
    if (allSkip) {
        if (logger) logger->print("  Skipping all alignments because of poor match skip.\n");
        return false;
    }
    // equalFound is set in the assembly branch alone, so in the other modes a contain pass stops
    // on any difference or shift.
    if (p.contain && anyDiff && !equalFound) {
        if (logger) logger->print("Contain flag set.  Skipping alignment involving merges.\n");
        return false;
    }
    if (shiftFound) {
        if (logger) logger->print("  Skipping all alignments because of QshiftS.\n");
        return false;
    }
    return true;
}

// Works on one side per call: the query's list is used only if the subject's is empty. Returns
// true if anything was taken out; node pointers in the regions may by then refer to nodes that
// were split or removed.
bool AlignUpdate::_removal(Pass& p) {
    AlignUpdateInterval t(p.timer, "Update - removal");
    auto& slist = p.w.slist;
    auto& qlist = p.w.qlist;
    slist.clear();
    qlist.clear();
    // Limits each list to one entry per chord. A later region on the same chord is ignored, and
    // the first one's range stands.
    auto holdsChord = [](const std::vector<std::pair<ChordNodePtr, std::pair<int, int>>>& l, ChordNodePtr cn) {
        for (const auto& e : l)
            if (e.first->getChordId() == cn->getChordId()) return true;
        return false;
    };
    for (const AlignRegion& r : p.w.regions) {
        if (r.skip || !p.assembly) continue;
        if (r.sremove) {
            SAFE_ASSERT(r.subjCn != nullptr);
            const ChordNodePtr cn = r.subjCn;
            // The range is clipped to the node: region offsets 5..60 on a node covering 12..48
            // give 12..48.
            if (!holdsChord(slist, cn))
                slist.emplace_back(cn, std::make_pair(std::max(r.ssoffset, cn->getChordOffset()),
                                                      std::min(r.seoffset, cn->getChordEndOffset())));
        }
        if (!p.stoqOnly && r.qremove) {
            SAFE_ASSERT(r.queryCn != nullptr);
            const ChordNodePtr cn = r.queryCn;
            if (!holdsChord(qlist, cn))
                qlist.emplace_back(cn, std::make_pair(std::max(r.qsoffset, cn->getChordOffset()),
                                                      std::min(r.qeoffset, cn->getChordEndOffset())));
        }
    }
    const bool subj = !slist.empty();
    const auto& list = subj ? slist : qlist;
    for (const auto& e : list) {
        ChordNodePtr node = e.first;
        const int s = e.second.first, en = e.second.second;
        Chord* chord = matrix->getChord(node->getChordId());
        if (logger)
            logger->print("Removing %d..%d of %d:%d..%d from %s seq %d.\n", s, en, chord->getId(),
                          node->getChordOffset(), node->getChordEndOffset(), subj ? "subject" : "query",
                          node->getSeqId());
        // The node leaves the edges while its neighbours and extent are still the ones the edges
        // were built from. The surviving pieces are entered again after trimming.
        matrix->removeFromEdges(node);
        ChordNodePtr left, right;
        // s is inclusive and en exclusive. For a node at 0..100 with s 30 and en 60, the first
        // split sets aside 60..100, the second 0..30, and the middle piece is removed.
        if (en < node->getChordEndOffset()) {
            ChordNodePtr other = chord->splitNode(node, en, nullptr);
            SAFE_ASSERT(other != nullptr);
            // Either half may be the one that stays in `node`, so the offsets decide which piece
            // is which.
            if (node->getChordEndOffset() == en) {
                right = other;
            } else {
                SAFE_ASSERT(other->getChordEndOffset() == en);
                right = node;
                node = other;
            }
        }
        if (node->getChordOffset() < s) {
            ChordNodePtr other = chord->splitNode(node, s, nullptr);
            SAFE_ASSERT(other != nullptr);
            if (node->getChordOffset() == s) {
                left = other;
            } else {
                SAFE_ASSERT(other->getChordOffset() == s);
                left = node;
                node = other;
            }
        }
        matrix->removeNodeFromChords(node);
        for (ChordNodePtr piece : {left, right}) {
            if (piece == nullptr) continue;
            // Trimming can move the ends of a piece, so it comes before the edges are built.
            chord->trimNode(piece);
            matrix->addToEdges(piece, true);
        }
        // The chord is used again only if a piece of the node survives in it.
        if (left != nullptr || right != nullptr) {
            chord->trimGaps();
            chord->trim();
        }
    }
    return !list.empty();
}

// Handles at most one QnewS region per call and returns true as soon as that one is placed; later
// ones are left untouched. Returns false if there is none to handle.
bool AlignUpdate::_newChords(Pass& p) {
    if (p.stoqOnly) return false;
    std::vector<AlignRegion>& R = p.w.regions;
    const int n = int(R.size());
    for (int i = 0; i < n; i++) {
        const AlignRegion& g = R[size_t(i)];
        if (g.type != QnewS || g.skip) continue;
        // First and last follow the order of the alignment, so a read that runs backwards gives a
        // first position above the last. Records with position -1 stand for no read base and are
        // passed over.
        int qFirst = INTNULL, qLast = INTNULL, sFirst = INTNULL, sLast = INTNULL;
        for (int k = g.apos; k <= g.aend; k++) {
            const int a = p.w.qidx[size_t(k)], b = p.w.sidx[size_t(k)];
            if (a != -1 && p.w.qchars[size_t(a)].pos != -1) {
                if (qFirst == INTNULL) qFirst = p.w.qchars[size_t(a)].pos;
                qLast = p.w.qchars[size_t(a)].pos;
            }
            if (b != -1 && p.w.schars[size_t(b)].pos != -1) {
                if (sFirst == INTNULL) sFirst = p.w.schars[size_t(b)].pos;
                sLast = p.w.schars[size_t(b)].pos;
            }
        }
        if (logger)
            logger->print("   Create new chord:  %d:%d..%d  %d:%d..%d\n", p.qid, qFirst, qLast, p.sid,
                          sFirst, sLast);
        // Tries to lengthen the node that the same read already has in a neighbouring region. The
        // index may fall off either end of the list, and the read may have no bases in the region;
        // both simply fail the attempt.
        auto attempt = [&](int nb, bool subjNode, int seqId, int first, int last) {
            if (nb < 0 || nb >= n || first == INTNULL) return false;
            const ChordNodePtr cn = subjNode ? R[size_t(nb)].subjCn : R[size_t(nb)].queryCn;
            if (cn == nullptr) return false;
            Chord* chord = matrix->getChord(cn->getChordId());
            // The distance is inclusive: positions 120 to 131 need 12 columns.
            if (!chord->addColumnCheck(std::abs(last - first) + 1)) return false;
            // New bases can be attached only where the node reaches the chord's own end, otherwise
            // they would run into existing columns.
            const bool atStart = cn->getChordOffset() == 0;
            const bool atEnd = cn->getChordEndOffset() == chord->getLength();
            bool ok;
            // In a forward node lower read positions belong before the first column and higher
            // ones after the last.
            if (cn->getSeqStart() >= 0) {
                ok = (first < cn->getSeqStart() && atStart) || (first > cn->getSeqStart() && atEnd);
            } else {
                // A negative start marks a reversed node and holds its highest position. A start
                // of -50 with 11 bases covers 50 down to 40, so `low` is 40. Here higher positions
                // belong at the chord's start and lower ones at its end.
                const int low = std::abs(cn->getSeqStart()) - cn->getSeqLength() + 1;
                ok = (first > low && atStart) || (first < low && atEnd);
            }
            if (!ok || !extendChordNode(seqId, cn, first, last, false, nullptr)) return false;
            if (logger) logger->print("  -> Extended chord %d:\n", chord->getId());
            return true;
        };
        // The subject is tried before the query, and the left neighbour before the right. The
        // chain stops at the first success, so no more than one node is extended.
        if (attempt(i - 1, true, p.sid, sFirst, sLast) || attempt(i + 1, true, p.sid, sFirst, sLast) ||
            attempt(i - 1, false, p.qid, qFirst, qLast) || attempt(i + 1, false, p.qid, qFirst, qLast))
            return true;
        // New chords from the subject's bases.
        SAFE_ASSERT(sFirst != INTNULL);
        // Chords are built in ascending read order whichever way the subject was aligned.
        const int lo = std::min(sFirst, sLast), hi = std::max(sFirst, sLast);
        SAFE_ASSERT(seqCache->hasSeqBases(p.sid));
        SAFE_ASSERT(lo >= 1 && hi <= seqCache->packedReads.length(p.sid));
        stringbuffer& buf = p.w.strbuf;
        for (int from = lo; from <= hi;) {
            const int remain = hi - from + 1;
            // A remainder of up to NEW_CHORD_LAST goes into one chord; a longer one gives up a
            // piece of NEW_CHORD_CHUNK + 1 bases and the loop goes on.
            const int len = remain <= NEW_CHORD_LAST ? remain : NEW_CHORD_CHUNK + 1;
            buf.clear();
            // Packed reads count from 0 and `from` counts from 1, so position 101 is fetched at
            // offset 100.
            seqCache->packedReads.getSequence(p.sid, buf, from - 1, len);
            Chord* chord = new Chord(p.assembly);
            matrix->getChordCache()->addChord(chord);
            if (logger)
                logger->print("      -> Chord %d created (%d:%d..%d).\n", chord->getId(), p.sid, from,
                              from + len - 1);
            // The end position is exclusive. Only the subject is entered here; the query gets no
            // node in the new chord.
            const bool ok = matrix->addSeqToChord(chord, 0, len, p.sid, from, from + len, buf);
            SAFE_ASSERT(ok);
            from += len;
        }
        return true;
    }
    return false;
}
