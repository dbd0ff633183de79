/*
 * Works one pairwise alignment into the chord graph, starting over whenever a step has made its
 * data stale. updateChords orients the two sides, fills CHAR records for each, gets an index
 * alignment over those records and hands both to the extension, triage, removal, new-chord and
 * region steps. A step that asks for a restart sends the loop back to fresh fills, up to
 * MAX_PASSES times. In mapping, the first pass may take its fills, index and text from an
 * AlignMapTask whose inputs mapPassOneInputs prepared, and the check methods can recompute those
 * results for comparison. The buffers sit in a shared scratch object, while the Pass carries flags
 * from one pass to the next.
 */
#include "phases/AlignUpdate.h"
#include "AlignUpdatePass.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignMapAligner.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/Timer.h"
#include "util/threadstatic.h"

// m must not be null, because the cache and the context are fetched through it; the logger may be
// null. alignUtil is owned here and freed by the destructor.
AlignUpdate::AlignUpdate(ChordMatrix* m, Logger* l)
    : matrix(m), seqCache(m->getSeqCache()), context(m->getSeqCache()->getContext()),
      alignUtil(new AlignUtil(m, l)), logger(l), mergeCount(0) {
    // Reverses the order of the four mask bits: 1 becomes 8, 2 becomes 4, 3 becomes 12, and 6
    // stays 6. Applying the table twice gives the first mask back.
    for (int i = 0; i < 16; i++)
        maskComplement[i] = uint8_t((i & 1) << 3 | (i & 2) << 1 | (i & 4) >> 1 | (i & 8) >> 3);
}

AlignUpdate::~AlignUpdate() { delete alignUtil; }

bool AlignUpdate::isAssembly() const { return context->projectType == 1; }

namespace {

threadstatic<AlignUpdateScratch> updateScratchBuf;

// Drops differing end columns of an assembly alignment, moving its coordinates inward; false
// when fewer than 3 columns remain.
bool trimAlignEnds(DiffAlign* align, stringbuffer& q, stringbuffer& s) {
    // q and s are the caller's scratch buffers. They are trimmed column by column together, so
    // they stay equally long if they started so.
    q.clear();
    s.clear();
    align->getAlign(q, s);
    int removed = 0;
    // Moves a coordinate one base towards the opposite end, whichever way the side runs: 10 in
    // 10..50 becomes 11, 50 in 50..10 becomes 49.
    auto step = [](int& pos, int other) { pos += pos <= other ? 1 : -1; };
    while (q.getLen() > 0 && s.getLen() > 0 && q[0] != s[0]) {
        // A gap uses up no base, so its side keeps its coordinate. Dropping a column with '-' over
        // T moves only the subject.
        if (q[0] != '-') step(align->queryStart, align->queryEnd);
        if (s[0] != '-') step(align->subjStart, align->subjEnd);
        q.erase(0);
        s.erase(0);
        removed++;
    }
    while (q.getLen() > 0 && s.getLen() > 0 && q[q.getLen() - 1] != s[s.getLen() - 1]) {
        if (q[q.getLen() - 1] != '-') step(align->queryEnd, align->queryStart);
        if (s[s.getLen() - 1] != '-') step(align->subjEnd, align->subjStart);
        q.erase(q.getLen() - 1);
        s.erase(s.getLen() - 1);
        removed++;
    }
    // On false the coordinates have already moved while the stored text has not; updateChords then
    // returns at once.
    if (q.getLen() < 3 || s.getLen() < 3) return false;
    if (removed > 0) {
        // The trimmed text must replace the stored one, or it would no longer fit the moved
        // coordinates. The flag switches to new storage and the second pair of buffers is emptied.
        if (align->oldStorageFlag) {
            align->oldStorageFlag = false;
            align->newStorageFlag = true;
        }
        align->origQalignBuf = q;
        align->origSalignBuf = s;
        align->qalignBuf.clear();
        align->salignBuf.clear();
    }
    return true;
}

}  // namespace

void AlignUpdate::mapFillChars(Sequence* read, const DiffAlign& align, std::vector<CHAR>& qchars,
                               std::vector<CHAR>& schars) {
    // Equal start and end, a single base, counts as reversed. updateChords uses the same rule for
    // qrev and srev, and the two must agree.
    mapFillSeqCHAR(read, align.queryStart, align.queryEnd, align.queryStart >= align.queryEnd ? 1 : 0, qchars,
                   align.isLeftTrimmed, align.isRightTrimmed);
    mapFillRefCHAR(align.subjId, align.subjStart, align.subjEnd, align.subjStart >= align.subjEnd ? 1 : 0,
                   schars);
}

// Stores the alignment as the mapping branch of updateChords reads it, with the query as query.
// The stamp written with the fills later lets unchanged() decide whether they still hold.
void AlignUpdate::mapPassOneInputs(Sequence* read, const DiffAlign& align, AlignMapTask& task) {
    task.queryalign.clear();
    task.subjalign.clear();
    align.getAlign(task.queryalign, task.subjalign);
    task.qstart = align.queryStart;
    task.qend = align.queryEnd;
    task.sstart = align.subjStart;
    task.send = align.subjEnd;
    task.qchars.clear();
    task.schars.clear();
    task.fillStamp.fill(*this, read, align, task.qchars, task.schars);
}

void AlignUpdate::checkReused(int seqId, int qs, int qe, const stringbuffer& qal, int ss, int se, const stringbuffer& sal,
                              const std::vector<CHAR>& qchars, const std::vector<CHAR>& schars,
                              const std::vector<int>& qidx, const std::vector<int>& sidx) {
    // Repeats the fill and the trim with the same flags as updateChords; other flags would make
    // valid results look different and end in fatal().
    std::vector<int> q, s;
    alignUtil->mapFillIndex(qs, qe, qal, ss, se, sal, qchars, q, schars, s);
    trimIndex(qchars, q, schars, s, true, true, false);
    if (q != qidx || s != sidx)
        fatal("Error:  Precomputed first-pass alignment of read %d differs from the update's.\n", seqId);
}

void AlignUpdate::checkReusedText(int seqId, const std::vector<CHAR>& qchars, const std::vector<int>& qidx,
                                  const std::vector<CHAR>& schars, const std::vector<int>& sidx, int reversed,
                                  const DiffAlign& text) {
    // Query and subject ids are not compared, because updateChords sets them itself after copying
    // the text.
    DiffAlign a;
    mapCharAlignToString(qchars, qidx, schars, sidx, reversed, a);
    auto same = [](const stringbuffer& x, const stringbuffer& y) { return strcmp(x.c_str(), y.c_str()) == 0; };
    if (!same(a.origQalignBuf, text.origQalignBuf) || !same(a.origSalignBuf, text.origSalignBuf) ||
        !same(a.qalignBuf, text.qalignBuf) || !same(a.salignBuf, text.salignBuf) || a.queryStart != text.queryStart ||
        a.queryEnd != text.queryEnd || a.subjStart != text.subjStart || a.subjEnd != text.subjEnd ||
        a.ident != text.ident || a.diff != text.diff || a.origdiff != text.origdiff || a.score != text.score ||
        a.dir != text.dir)
        fatal("Error:  Precomputed first-pass text of read %d differs from the update's.\n", seqId);
}

void AlignUpdate::updateChords(Sequence* querySeq, Sequence* subjSeq, DiffAlign* align,
                               bool stoqOnly, bool contain, bool force, DiffAlign* finalAlign,
                               Timer* timer) {
    (void)subjSeq;
    AlignUpdateScratch& w = *updateScratchBuf;
    w.prepare();
    Pass p{w, querySeq, align, stoqOnly, contain, force, timer, isAssembly()};
    // Trimming once is enough, since each pass reads text and coordinates from align again. An
    // alignment of a read with itself is left untrimmed.
    if (p.assembly && align->queryId != align->subjId && !trimAlignEnds(align, w.origqal, w.origsal))
        return;
    FILE* fp = logger ? logger->getFP() : nullptr;
    for (int pass = 1;; pass++) {
        if (pass > MAX_PASSES) {
            if (logger) logger->print("Restart loop stopping updateChords.\n");
            return;
        }
        if (pass >= 4 && logger) logger->print("Restart count %d.\n", pass);
        // The two sides: the query is the alignment's subject read in assembly.
        w.queryalign.clear();
        w.subjalign.clear();
        if (p.assembly) {
            // The buffers are passed in swapped order to match the swapped ids and coordinates
            // below; changing one without the other would pair bases with the wrong read.
            align->getAlign(w.subjalign, w.queryalign);
            p.qid = align->subjId;
            p.qstart = align->subjStart;
            p.qend = align->subjEnd;
            p.sid = align->queryId;
            p.sstart = align->queryStart;
            p.send = align->queryEnd;
        } else {
            align->getAlign(w.queryalign, w.subjalign);
            p.qid = align->queryId;
            p.qstart = align->queryStart;
            p.qend = align->queryEnd;
            p.sid = align->subjId;
            p.sstart = align->subjStart;
            p.send = align->subjEnd;
        }
        p.qrev = p.qstart >= p.qend;
        p.srev = p.sstart >= p.send;
        w.qchars.clear();
        w.schars.clear();
        w.qidx.clear();
        w.sidx.clear();
        if (logger)
            logger->print(">Query %d:%d..%d and subj %d:%d..%d   (ident=%d  diff=%d  sub=%d  errors=%u  score=%d)\n",
                          p.qid, p.qstart, p.qend, p.sid, p.sstart, p.send, align->ident, align->diff,
                          align->sub, unsigned(align->errors), align->score);
        {
            AlignUpdateInterval t(timer, "Update - fillHomopolymer");
            fillHomopolymer(p.qid);
            if (p.assembly) fillHomopolymer(p.sid);
        }
        bool stamped = false;
        {
            AlignUpdateInterval t(timer, "Update - fillSeqChar");
            if (p.assembly) {
                const bool keep = p.qid == p.sid;
                asmFillSeqCHAR(p.qid, p.qstart, p.qend, p.qrev ? 1 : 0, w.qchars, keep, keep);
                asmFillSeqCHAR(p.sid, p.sstart, p.send, p.srev ? 1 : 0, w.schars, keep, keep);
            } else if (pass == 1 && passOneTask != nullptr &&
                       passOneTask->fillStamp.unchanged(*this, querySeq, *align, passOneTask->qchars,
                                                        passOneTask->schars)) {
                // The fills stay in the task for now: take() gets them from there, and they reach
                // the scratch buffers only afterwards.
                stamped = true;  // the task's fills are this pass's
            } else {
                mapFillChars(querySeq, *align, w.qchars, w.schars);
            }
        }
        bool reused = false;
        const AlignMapTask* reusedTask = nullptr;  // held until the read's update ends
        if (pass == 1 && passOneTask != nullptr) {
            AlignMapTask* task = passOneTask;
            reused = passOneAligner->take(task, p.qstart, p.qend, w.queryalign, p.sstart, p.send, w.subjalign,
                                          stamped ? task->qchars : w.qchars, stamped ? task->schars : w.schars,
                                          w.qidx, w.sidx);
            // A task used is no longer read by any thread: its fills move over.
            if (stamped && reused) {
                w.qchars.swap(task->qchars);
                w.schars.swap(task->schars);
            } else if (stamped) {
                // The task was not taken, so another thread may still be reading its fills. They
                // are copied, not swapped out.
                w.qchars = task->qchars;
                w.schars = task->schars;
            }
            if (reused && passOneAligner->checkEach) {
                checkReused(p.qid, p.qstart, p.qend, w.queryalign, p.sstart, p.send, w.subjalign, w.qchars,
                            w.schars, w.qidx, w.sidx);
                checkReusedText(p.qid, w.qchars, w.qidx, w.schars, w.sidx, p.qrev ? 1 : 0, task->text);
            }
            if (reused) reusedTask = task;
        }
        // A task is good for the first pass only; later passes fill and align anew. reusedTask
        // still points to it for the text below.
        passOneAligner = nullptr;
        passOneTask = nullptr;
        if (!reused) {
            {
                AlignUpdateInterval t(timer, "Update - alignment");
                if (p.assembly)
                    alignUtil->asmFillIndex(p.qstart, p.qend, w.queryalign, p.sstart, p.send, w.subjalign,
                                            w.qchars, w.qidx, w.schars, w.sidx);
                else
                    alignUtil->mapFillIndex(p.qstart, p.qend, w.queryalign, p.sstart, p.send, w.subjalign,
                                            w.qchars, w.qidx, w.schars, w.sidx);
            }
            // A taken index arrives trimmed, as checkReused expects, so only a fresh one is
            // trimmed here.
            trimIndex(w.qchars, w.qidx, w.schars, w.sidx, true, true, false);
        }
        alignUtil->printCharAlign(w.qchars, w.qidx, w.schars, w.sidx, fp, -1, -1);
        // The reported alignment is that of the first pass, before the steps below run; restarts
        // do not overwrite it.
        if (!p.assembly && pass == 1 && finalAlign != nullptr) {
            // A used task's text comes from the same records, index alignment and direction.
            if (reusedTask != nullptr) {
                *finalAlign = reusedTask->text;
            } else {
                finalAlign->clear();
                mapCharAlignToString(w.qchars, w.qidx, w.schars, w.sidx, p.qrev ? 1 : 0, *finalAlign);
            }
            finalAlign->queryId = p.qid;
            finalAlign->subjId = p.sid;
        }
        if (p.assembly && p.extendAllowed) {
            // An extension changes a chord node, so the records just filled no longer match and
            // the pass starts over. The subject is scanned only when the query needed nothing.
            if (_extendScan(w.qchars, w.qidx, p.qid, false)) continue;
            if (_extendScan(w.schars, w.sidx, p.sid, true)) continue;
        }
        if (!_triage(p)) return;
        if (p.removalNeeded && _removal(p)) {
            // Switches the extension scans off for the following passes, so that extending and
            // removing do not take turns until the pass limit.
            p.extendAllowed = false;
            continue;
        }
        if (_newChords(p)) continue;
        AlignUpdateInterval t(timer, "Update - mainloop");
        // True ends the update; false leads into another pass with new fills.
        if (_applyRegions(p)) return;
    }
}

// Looks for a run of equal bases split by a chord border, with part of it in a node and the rest
// outside any chord, and extends the node over the free part. It handles the first such place and
// returns true, because chars and idx are stale after that.
bool AlignUpdate::_extendScan(const std::vector<CHAR>& chars, const std::vector<int>& idx, int seqId,
                              bool subject) {
    // lastNode is INTNULL both before the first base and after a free base; lastIdx tells the two
    // apart. lastIdx is a column of idx, not an index into chars.
    int lastNode = INTNULL, lastIdx = -1;
    char lastChar = 'X';
    const int n = int(idx.size());
    for (int k = 0; k < n; k++) {
        if (idx[size_t(k)] == -1) continue;
        const CHAR& r = chars[size_t(idx[size_t(k)])];
        if (subject && r.chord == nullptr) SAFE_ASSERT(r.pos != -1);
        // From free bases into a chord. With free A at 11 and 12 before a node starting with A at
        // 13, the walk back gives nearPos 12 and farPos 11.
        if (r.chord != nullptr && r.pos != -1 && lastIdx != -1 && lastNode == INTNULL && lastChar == r.c) {
            int nearPos = INTNULL, farPos = INTNULL;
            for (int x = lastIdx; x >= 0; x--) {
                if (idx[size_t(x)] == -1) continue;
                const CHAR& b = chars[size_t(idx[size_t(x)])];
                if (b.chord != nullptr || b.c != r.c) break;
                if (nearPos == INTNULL) nearPos = b.pos;
                farPos = b.pos;
            }
            extendChordNode(seqId, ChordNodePtr(uint32_t(r.node)), nearPos, farPos, false, nullptr);
            return true;
        }
        // From a chord out to free bases, walking forward from this column. After a node ending in
        // T at 20, free T at 21 and 22 give nearPos 21 and farPos 22.
        if (r.chord == nullptr && lastIdx != -1 && lastNode != INTNULL && lastChar == r.c) {
            int nearPos = INTNULL, farPos = INTNULL;
            for (int x = k; x < n; x++) {
                if (idx[size_t(x)] == -1) continue;
                const CHAR& b = chars[size_t(idx[size_t(x)])];
                if (b.chord != nullptr || b.c != r.c) break;
                if (nearPos == INTNULL) nearPos = b.pos;
                farPos = b.pos;
            }
            extendChordNode(seqId, ChordNodePtr(uint32_t(lastNode)), nearPos, farPos, false, nullptr);
            return true;
        }
        // Records without a position leave the remembered base alone, so the bases on both sides
        // of them are still compared.
        if (r.pos != -1) {
            lastNode = r.chord != nullptr ? r.node : INTNULL;
            lastChar = r.c;
            lastIdx = k;
        }
    }
    return false;
}
