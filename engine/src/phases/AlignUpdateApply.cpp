/*
 * Works through the regions a pass has laid out between one query and one subject: it adds one
 * side's sequence to the other side's chord, merges two chords, or forces an unmatched stretch in
 * beside a neighbouring region. A column walk collects each region's letters, positions and chord
 * columns from index lists and records held in the pass. Gap columns are opened in the target
 * chord, and the stored columns moved with them, before the new sequence goes in. Later regions
 * read the same records, so the loop stops with false once they may no longer match the chords.
 */
#include "phases/AlignUpdate.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "AlignUpdatePass.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

// The working values of one region, from its column walk.
struct RegionCols {
    // First and last follow the order of the walk, not size: on a reversed side the first position
    // is the larger one. A value of -1 means that the walk met no such record.
    int qFirstIdx = -1, qLastIdx = -1, sFirstIdx = -1, sLastIdx = -1;
    int qFirstPos = -1, qLastPos = -1, sFirstPos = -1, sLastPos = -1;
    Chord* qChord = nullptr;
    Chord* sChord = nullptr;
    int qComp = 0, sComp = 0;
    // Taken from the first and last record that lies in a chord, so records outside a chord at
    // either end of the region do not count.
    int qFirstCol = -1, qLastCol = -1, sFirstCol = -1, sLastCol = -1;
};

}  // namespace

// Spells the alignment columns from..to of one side, where an index of -1 becomes '-'. With
// indexes 4, -1, 5 over the letters A and C it yields "A-C", firstIdx 4 and lastIdx 5. An empty
// range returns at once and leaves the out values as the caller set them. Otherwise all are
// written, though comp keeps its incoming value when no record has a chord.
void AlignUpdate::walkSide(const std::vector<int>& idx, const std::vector<CHAR>& chars, int from, int to,
                           stringbuffer& letters, int& firstIdx, int& lastIdx, int& firstPos, int& lastPos,
                           Chord*& chord, int& comp, int& firstCol, int& lastCol) {
    letters.clear();
    if (to < from) return;
    letters.append(to - from + 1, '-');
    char* out = letters.data();
    const int* ix = idx.data();
    const CHAR* recs = chars.data();
    int fi = -1, li = -1, fp = -1, lp = -1, fc = -1, lc = -1;
    Chord* ch = nullptr;
    int cp = comp;
    // Letters, watching for the first record in a chord; past it letters only.
    const int* p = ix + from;
    const int* const end = ix + to + 1;
    char* o = out;
    for (; p != end; ++p, ++o) {
        const int x = *p;
        if (x == -1) continue;
        const CHAR& r = recs[x];
        *o = r.c;
        if (r.chord != nullptr) {
            ch = r.chord;
            cp = r.mark ? 1 : 0;
            fc = r.col;
            ++p;
            ++o;
            break;
        }
    }
    for (; end - p >= 2; p += 2, o += 2) {
        const int x0 = p[0], x1 = p[1];
        if (x0 != -1) o[0] = recs[x0].c;
        if (x1 != -1) o[1] = recs[x1].c;
    }
    if (p != end && *p != -1) *o = recs[*p].c;
    // The other firsts and lasts lie near the ends: scans stop at the first hit.
    int k;
    // The loop assigns and tests in one step, so fi stays -1 when the whole range is gaps and the
    // scans below are skipped.
    for (k = from; k <= to && fi == -1; k++) fi = ix[k];
    if (fi != -1) {
        // Needs no lower bound, because fi shows that a record exists in the range. The backward
        // scans for lp and lc lean in the same way on fp and ch having been found.
        for (k = to; li == -1; k--) li = ix[k];
        for (k = from; k <= to && fp == -1; k++)
            if (ix[k] != -1) fp = recs[ix[k]].pos;
        if (fp != -1)
            for (k = to; lp == -1; k--)
                if (ix[k] != -1) lp = recs[ix[k]].pos;
        if (ch != nullptr)
            for (k = to;; k--)
                if (ix[k] != -1 && recs[ix[k]].chord != nullptr) {
                    lc = recs[ix[k]].col;
                    break;
                }
    }
    firstIdx = fi;
    lastIdx = li;
    firstPos = fp;
    lastPos = lp;
    chord = ch;
    comp = cp;
    firstCol = fc;
    lastCol = lc;
}

// Opens one chord column for each '-' in target and moves the column numbers of both sides'
// records to match. When the matrix refuses the extra columns it returns false before anything has
// changed. It only ever sets shifted, so a value that the caller set earlier survives.
bool AlignUpdate::_gapColumns(Pass& p, Chord* chord, int startCol, stringbuffer& target,
                              const stringbuffer& added, bool targetIsQuery, bool& shifted) {
    const int n = int(std::count(target.c_str(), target.c_str() + target.getLen(), '-'));
    if (!matrix->checkAddChordColumn(chord, n)) return false;
    std::vector<std::pair<int, int>>& runs = p.w.gapRuns;
    runs.clear();
    _insertGapRuns(chord, startCol, target, added, targetIsQuery, p.w.strbuf, runs);
    // Records on or beyond each run move right; one on the run's column outside the region
    // tells that material outside it moved.
    for (const auto& run : runs) {
        // Runs come left to right, each numbered with the earlier ones already in place, so the
        // shifts must be applied in the same order. With runs (11,2) and (14,1), a record at
        // column 12 moves to 14 and then to 15.
        const int counter = run.first, k = run.second;
        for (int side = 0; side < 2; side++) {
            std::vector<CHAR>& v = side == 0 ? p.w.qchars : p.w.schars;
            // Both bounds are -1 for a side without records in the region, and then each of its
            // records counts as outside.
            const int lo = p.regFirstIdx[side], hi = p.regLastIdx[side];
            for (size_t x = 0; x < v.size(); x++) {
                CHAR& r = v[x];
                if (r.chord != chord || r.col < counter) continue;
                // Has to be tested before the column is raised, since afterwards the record no
                // longer sits at the run's start.
                if (r.col == counter && (int(x) < lo || int(x) > hi)) shifted = true;
                r.col = uint16_t(r.col + k);
            }
        }
    }
    return true;
}

// Inserts each run of '-' in gapPattern as a block of columns holding the letters that contents
// has at the same offsets, and notes (column, length) in runs. For "A--C-" from column 10 the runs
// are (11,2) and (14,1): the second counts the two columns just added. Both strings must cover the
// same alignment columns in the chord's own direction.
void AlignUpdate::_insertGapRuns(Chord* chord, int startCol, const stringbuffer& gapPattern,
                                 const stringbuffer& contents, bool queryChord,
                                 stringbuffer& strbuf, std::vector<std::pair<int, int>>& runs) {
    int counter = startCol;
    const char* const pattern = gapPattern.c_str();
    const int len = gapPattern.getLen();
    for (int e = 0; e < len;) {
        // Letters before the next run each take one column.
        const void* dash = memchr(pattern + e, '-', size_t(len - e));
        if (dash == nullptr) break;
        const int at = int(static_cast<const char*>(dash) - pattern);
        // The letters passed over already have columns in the chord, so they advance the counter
        // without adding any.
        counter += at - e;
        e = at;
        int k = 0;
        strbuf.clear();
        while (e + k < gapPattern.getLen() && gapPattern[e + k] == '-') {
            strbuf.append(contents[e + k]);
            k++;
        }
        if (logger)
            logger->print(queryChord ? "   Adding gap column(s) %d (%d, %s) to query chord %d.\n"
                                     : "   Adding gap column(s) %d (%d, %s) to subject chord %d.\n",
                          counter, k, strbuf.c_str(), chord->getId());
        chord->addColumns(counter, strbuf);
        runs.emplace_back(counter, k);
        // Steps over the new columns, so that the next letter is matched with the column that has
        // moved right by k.
        counter += k;
        e += k;
    }
}

// Adds the sequence and, if tidy is set, trims the chord before its edges are checked. Trimming
// can alter the chord's length, which is why the callers compare lengths after the call. On a
// refusal neither the trimming nor the edge check is run.
bool AlignUpdate::_addToChord(Chord* chord, int col, int length, int seqId, int start, int end,
                              const stringbuffer& letters, bool tidy) {
    if (!matrix->addSeqToChord(chord, col, length, seqId, start, end, letters)) return false;
    if (tidy) {
        chord->trimGaps();
        chord->trim();
    }
    matrix->chkEdges(chord, true, false);
    return true;
}

// Applies the regions in an order that starts from the first QeqS region. False means that the
// work stopped partway, with the chord changes made so far left in place. True means that the loop
// reached the end, which includes regions it passed over.
bool AlignUpdate::_applyRegions(Pass& p) {
    std::vector<AlignRegion>& R = p.w.regions;
    std::vector<int>& order = p.w.regionIdx;
    const int n = int(R.size());
    order.clear();
    int e = -1;
    for (int i = 0; i < n && e == -1; i++)
        if (R[size_t(i)].type == QeqS) e = i;
    if (e != -1) {
        // Goes left from the QeqS region and then right of it. With five regions and QeqS at index
        // 2 the order is 2, 1, 0, 3, 4, so a forced region is reached after the neighbour on its
        // QeqS side.
        for (int i = e; i >= 0; i--) order.push_back(i);
        for (int i = e + 1; i < n; i++) order.push_back(i);
    } else {
        for (int i = 0; i < n; i++) order.push_back(i);
    }
    FILE* fp = logger ? logger->getFP() : nullptr;
    stringbuffer& qbuf = p.w.qbuf;
    stringbuffer& sbuf = p.w.sbuf;
    for (int ri : order) {
        AlignRegion& g = R[size_t(ri)];
        if (g.skip || g.type == QeqS) continue;
        // The three types let through are the ones that put the subject into a query chord.
        if (p.stoqOnly && g.type != StoQ && g.type != QgapPrev && g.type != QgapNext) continue;
        if (g.type == QgapS || g.type == SgapQ || g.type == QshiftS || g.type == QsplitS) {
            if (logger) logger->print("Skipping alignment type:  %d..%d\n", g.apos, g.aend);
            continue;
        }
        SAFE_ASSERT(g.type != QnewS);
        // Column walk.
        RegionCols v;
        // Serves as the fallback for a side that has no chord record in the region; the walk
        // replaces it with the mark of the first one it meets.
        v.qComp = v.sComp = p.qrev ? 1 : 0;
        walkSide(p.w.qidx, p.w.qchars, g.apos, g.aend, qbuf, v.qFirstIdx, v.qLastIdx, v.qFirstPos, v.qLastPos,
                 v.qChord, v.qComp, v.qFirstCol, v.qLastCol);
        walkSide(p.w.sidx, p.w.schars, g.apos, g.aend, sbuf, v.sFirstIdx, v.sLastIdx, v.sFirstPos, v.sLastPos,
                 v.sChord, v.sComp, v.sFirstCol, v.sLastCol);
        // _gapColumns reads these bounds to tell the region's own records from those outside it,
        // so they must be set before any columns are added.
        p.regFirstIdx[0] = v.qFirstIdx;
        p.regLastIdx[0] = v.qLastIdx;
        p.regFirstIdx[1] = v.sFirstIdx;
        p.regLastIdx[1] = v.sLastIdx;
        bool shifted = false;

        // One side already has a chord here and the other side's letters are added to it. The t
        // references point at the target's values in v and the a references at those of the added
        // side, so the swaps below also reach the log lines.
        if (g.type == QtoS || g.type == StoQ) {
            const bool toQ = g.type == StoQ;  // the target is the query
            Chord* chord = toQ ? v.qChord : v.sChord;
            int& tFirst = toQ ? v.qFirstCol : v.sFirstCol;
            int& tLast = toQ ? v.qLastCol : v.sLastCol;
            int& aFirst = toQ ? v.sFirstPos : v.qFirstPos;
            int& aLast = toQ ? v.sLastPos : v.qLastPos;
            const int addedId = toQ ? p.sid : p.qid;
            stringbuffer& tbuf = toQ ? qbuf : sbuf;
            stringbuffer& abuf = toQ ? sbuf : qbuf;
            if (logger) {
                if (toQ)
                    logger->print("   Add subject to query chord:  %d:%d..%d  %d:%d..%d,%d:%d..%d\n", p.sid,
                                  v.sFirstPos, v.sLastPos, p.qid, v.qFirstPos, v.qLastPos, chord->getId(),
                                  v.qFirstCol, v.qLastCol);
                else
                    logger->print("   Add query to subject chord:  %d:%d..%d  %d:%d..%d,%d:%d..%d\n", p.qid,
                                  v.qFirstPos, v.qLastPos, p.sid, v.sFirstPos, v.sLastPos, chord->getId(),
                                  v.sFirstCol, v.sLastCol);
                logger->print("      %s\n      %s\n", qbuf.c_str(), sbuf.c_str());
            }
            bool addedDir = toQ ? p.srev : p.qrev;
            // The target was walked against its chord's direction. Both strings are complemented
            // and the ends swapped, so that tFirst becomes the lower column and the letters line
            // up with rising columns. The added sequence then runs the other way, hence the flip
            // of addedDir.
            if ((toQ ? v.qComp : v.sComp) == 1) {
                SeqUtil::revcomplement(qbuf);
                SeqUtil::revcomplement(sbuf);
                std::swap(tFirst, tLast);
                std::swap(aFirst, aLast);
                addedDir = !addedDir;
                if (logger) {
                    if (toQ)
                        logger->print("   Flipped orientation:  %d:%d..%d  %d:%d..%d,%d:%d..%d\n", p.sid,
                                      v.sFirstPos, v.sLastPos, p.qid, v.qFirstPos, v.qLastPos,
                                      chord->getId(), v.qFirstCol, v.qLastCol);
                    else
                        logger->print("   Flipped orientation:  %d:%d..%d  %d:%d..%d,%d:%d..%d\n", p.qid,
                                      v.qFirstPos, v.qLastPos, p.sid, v.sFirstPos, v.sLastPos,
                                      chord->getId(), v.sFirstCol, v.sLastCol);
                    logger->print("      %s\n      %s\n", qbuf.c_str(), sbuf.c_str());
                }
            }
            const int before = chord->getLength();
            if (!_gapColumns(p, chord, tFirst, tbuf, abuf, toQ, shifted)) return false;
            // The new columns lie within the region, so only its last column moves. Columns 10..14
            // with two columns added become 10..16, a length of 7.
            tLast += chord->getLength() - before;
            AlignUpdateInterval t(p.timer, "Update - mainloop - addSeqToChord");
            // Measured after the gap columns went in: their shift is already in the records, so
            // only a later change of length counts against them.
            const int noted = chord->getLength();
            // Trimming is asked for only if the region begins or ends with newly opened columns.
            const bool edgeGap = tbuf.getLen() > 0 && (tbuf[0] == '-' || tbuf[tbuf.getLen() - 1] == '-');
            // The end passed is one step past the last base in reading direction: positions 5..9
            // go in as 5 and 10, and positions 9..5 as 9 and 4.
            if (!_addToChord(chord, tFirst, tLast - tFirst + 1, addedId, aFirst,
                             addedDir ? aLast - 1 : aLast + 1, abuf, edgeGap)) {
                if (logger) logger->print("Error:  addSeqToChord failed.\n");
                shifted = true;
            }
            t.stop();
            // Any of these leaves records whose columns can no longer be relied on by the regions
            // still to come.
            if (shifted || chord->getLength() != noted) return false;
            continue;
        }

        if (g.type == QdiffS) {
            // Two existing chords are joined only for an assembly; otherwise the region is passed
            // over and both stay apart.
            if (!p.assembly) {
                if (logger) logger->print("Skipping chord merge for %d..%d.\n", g.apos, g.aend);
                continue;
            }
            if (logger) {
                // Works out how many columns lie outside the region at each end, for the log only.
                // In a chord of 100 columns, region 20..59 gives 20 and 40.
                auto chop = [](Chord* c, int a, int b, int& lo, int& hi) {
                    lo = std::min(a, b);
                    hi = c->getLength() - std::max(a, b) - 1;
                };
                int ql, qh, sl, sh;
                chop(v.qChord, v.qFirstCol, v.qLastCol, ql, qh);
                chop(v.sChord, v.sFirstCol, v.sLastCol, sl, sh);
                logger->print("   Merge chord regions:  %d:%d..%d,%d:%d..%d (chop %d,%d) %d:%d..%d,%d:%d..%d (chop %d,%d)\n",
                              p.qid, v.qFirstPos, v.qLastPos, v.qChord->getId(), v.qFirstCol, v.qLastCol, ql, qh,
                              p.sid, v.sFirstPos, v.sLastPos, v.sChord->getId(), v.sFirstCol, v.sLastCol, sl, sh);
                logger->print("      %s\n      %s\n", qbuf.c_str(), sbuf.c_str());
                printChordSummary(matrix, v.qChord, fp, false, "");
                printChordSummary(matrix, v.sChord, fp, false, "");
            }
            int qsoffset = v.qFirstCol, qeoffset = v.qLastCol, ssoffset = v.sFirstCol, seoffset = v.sLastCol;
            // Turns the pair so that the subject runs forward, after which qComp holds the query's
            // direction relative to the subject. If both were reversed, qComp becomes 0 and one
            // swap of the query columns is enough; if only the subject was, qComp becomes 1 and
            // the next swap undoes this one.
            if (v.sComp == 1) {
                if (logger) logger->print("     Flipping orientation.\n");
                std::swap(qsoffset, qeoffset);
                std::swap(ssoffset, seoffset);
                v.qComp = 1 - v.qComp;
            }
            if (v.qComp == 1) std::swap(qsoffset, qeoffset);
            SAFE_ASSERT(qsoffset <= qeoffset && ssoffset <= seoffset);
            const int qLen0 = v.qChord->getLength(), sLen0 = v.sChord->getLength();
            std::vector<std::pair<int, int>>& alignList = p.w.alignList;
            alignList.clear();
            // Pairs the chord columns aligned with each other, in the order of the walk, with -1
            // on the side that has a gap. Every record present must be in a chord, as its column
            // would otherwise mean nothing.
            for (int k = g.apos; k <= g.aend; k++) {
                const int a = p.w.qidx[size_t(k)], b = p.w.sidx[size_t(k)];
                if (a != -1) SAFE_ASSERT(p.w.qchars[size_t(a)].chord != nullptr);
                if (b != -1) SAFE_ASSERT(p.w.schars[size_t(b)].chord != nullptr);
                alignList.emplace_back(a == -1 ? -1 : int(p.w.qchars[size_t(a)].col),
                                       b == -1 ? -1 : int(p.w.schars[size_t(b)].col));
            }
            bool tooDifferent = false, changed = false;
            Chord *qL = nullptr, *qR = nullptr, *sL = nullptr, *sR = nullptr;
            AlignUpdateInterval t(p.timer, "Update - shiftOrMergeChords");
            Chord* merged = shiftOrMergeChords(p.qid, v.qChord, qsoffset, qeoffset - qsoffset + 1, p.sid,
                                               v.sChord, ssoffset, seoffset - ssoffset + 1, qbuf, sbuf,
                                               alignList, p.force, v.qComp == 1, tooDifferent, changed,
                                               &qL, &qR, &sL, &sR);
            t.stop();
            // A merge replaces the chords that the records point to, so no further region can be
            // applied from them.
            if (merged != nullptr) {
                if (logger) {
                    logger->print("Chords merged:\n");
                    printChordSummary(matrix, merged, fp, false, "");
                    const char* heads[4] = {"\nQuery Left Chord:\n", "\nSubj Left Chord:\n",
                                            "\nQuery Right Chord:\n", "\nSubj Right Chord:\n"};
                    Chord* pieces[4] = {qL, sL, qR, sR};
                    for (int k = 0; k < 4; k++) {
                        if (pieces[k] == nullptr) continue;
                        logger->print("%s", heads[k]);
                        printChordSummary(matrix, pieces[k], fp, false, "");
                    }
                    logger->print("---------------------------\n");
                }
                return false;
            }
            // Even without a merged chord the attempt may have added or removed columns, and a
            // changed length on either side gives that away.
            if (v.qChord->getLength() != qLen0 || v.sChord->getLength() != sLen0) {
                if (logger) logger->print("     Merge skipped because of column shifting during the merge.\n");
                return false;
            }
            if (logger) logger->print("     Merge skipped because the resulting chord would be too large.\n");
            continue;
        }

        // Forced regions.
        const bool toQ = g.type == QgapPrev || g.type == QgapNext;
        const bool prev = g.type == QgapPrev || g.type == SgapPrev;
        if (prev)
            SAFE_ASSERT(ri > 0);
        else
            SAFE_ASSERT(ri < n - 1);
        const AlignRegion& nb = R[size_t(prev ? ri - 1 : ri + 1)];
        const int flag = toQ ? nb.queryComp : nb.subjComp;
        // This is the added sequence's node in the neighbouring region, while flag is the
        // direction of the target side there.
        const ChordNodePtr node = toQ ? nb.subjCn : nb.queryCn;
        Chord* chord = nullptr;
        int start = 0;
        bool matchAhead = true;
        if (node != nullptr) {
            if (node->getChordId() == INTNULL) return false;
            chord = matrix->getChord(node->getChordId());
            // Picks the edge of the node that faces this region. With a node on columns 30..49, a
            // Prev region starts at 50 if flag is 0 and at 30 if it is 1; for a Next region it is
            // the reverse.
            if (prev)
                start = flag == 1 ? node->getChordOffset() : node->getChordEndOffset();
            else
                start = flag == 1 ? node->getChordEndOffset() : node->getChordOffset();
            // When start is the node's first column the new letters belong before it, and looking
            // ahead would compare them with columns the node itself occupies.
            matchAhead = !((prev && flag == 1) || (!prev && flag == 0));
        } else {
            const CHAR* rec = nullptr;
            // Searches the neighbour from the side that touches this region, so the first hit is
            // the record closest to it.
            for (int k = prev ? nb.aend : nb.apos; prev ? k >= nb.apos : k <= nb.aend; k += prev ? -1 : 1) {
                const int x = toQ ? p.w.qidx[size_t(k)] : p.w.sidx[size_t(k)];
                if (x == -1) continue;
                const CHAR& r = toQ ? p.w.qchars[size_t(x)] : p.w.schars[size_t(x)];
                if (r.node != INTNULL) {
                    rec = &r;
                    break;
                }
            }
            if (toQ) {
                Chord* queryChord = rec ? rec->chord : nullptr;
                SAFE_ASSERT(queryChord != __null);
                chord = queryChord;
            } else {
                Chord* subjChord = rec ? rec->chord : nullptr;
                SAFE_ASSERT(subjChord != __null);
                chord = subjChord;
            }
            // Columns are inserted in front of start, so going in after the record takes col + 1
            // and going in before it takes col.
            start = (prev && flag == 0) || (!prev && flag == 1) ? rec->col + 1 : rec->col;
        }
        int& aFirst = toQ ? v.sFirstPos : v.qFirstPos;
        int& aLast = toQ ? v.sLastPos : v.qLastPos;
        const int addedId = toQ ? p.sid : p.qid;
        stringbuffer& tbuf = toQ ? qbuf : sbuf;
        stringbuffer& abuf = toQ ? sbuf : qbuf;
        const char* forceLine = toQ ? "   Force subject into query chord:  %d:%d..%d  %d,%d:%d\n"
                                    : "   Force query into subject chord:  %d:%d..%d  %d,%d:%d\n";
        if (logger) {
            logger->print(forceLine, addedId, aFirst, aLast, toQ ? p.qid : p.sid, chord->getId(), start);
            logger->print("      %s\n      %s\n", qbuf.c_str(), sbuf.c_str());
        }
        bool addedDir = toQ ? p.srev : p.qrev;
        if (flag == 1) {
            addedDir = !addedDir;
            std::swap(aFirst, aLast);
            SeqUtil::revcomplement(qbuf);
            SeqUtil::revcomplement(sbuf);
            if (logger) {
                logger->print("   Flipped orientation:  %d:%d..%d  %d,%d:%d\n", addedId, aFirst, aLast,
                              toQ ? p.qid : p.sid, chord->getId(), start);
                logger->print("      %s\n      %s\n", qbuf.c_str(), sbuf.c_str());
            }
        }
        // Reuses chord columns that already show the added letters. If the target is "---", the
        // added letters are "ACG" and the chord reads "ACT" from start, the target becomes "AC-"
        // and one column is opened instead of three. Setting shifted makes the function return
        // false after the add, as no record was given these columns.
        if (matchAhead)
            for (int i = 0; i < tbuf.getLen() && tbuf[i] == '-' && start + i < chord->getLength() &&
                            chord->getColChar(start + i) == abuf[i];
                 i++) {
                tbuf[i] = abuf[i];
                shifted = true;
            }
        if (!_gapColumns(p, chord, start, tbuf, abuf, toQ, shifted)) return false;
        AlignUpdateInterval t(p.timer, "Update - mainloop - addSeqToChord");
        const int noted = chord->getLength();
        // Every letter has a column by now, reused or newly opened, so the string's length is also
        // the number of columns covered.
        if (!_addToChord(chord, start, tbuf.getLen(), addedId, aFirst,
                         addedDir ? aLast - 1 : aLast + 1, abuf, true)) {
            if (logger) logger->print("Error:  addSeqToChord failed.\n");
            shifted = true;
        }
        t.stop();
        if (shifted || chord->getLength() != noted) return false;
    }
    return true;
}
