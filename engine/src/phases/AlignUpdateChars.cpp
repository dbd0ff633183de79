/*
 * Builds the per-column records that stand for a read and for a reference stretch, each holding a
 * chord column's letter, the sequence's own base, its position, marks and run number. Reads go
 * through one shared template that switches between stretches inside and outside chords, while the
 * reference fill finds its first base with care and then hands over to a faster loop. All fills
 * append to the caller's vector and borrow one set of buffers per thread. A stamp remembers the
 * input and the chords behind a pair of fills, so that they can be reused while none of it has
 * changed.
 */
#include "phases/AlignUpdate.h"
#include "phases/MapFillStamp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNodeDiffIter.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/TestDelay.h"
#include "util/threadstatic.h"

namespace {

// Buffers kept per thread from one fill to the next. The marks buffers are indexed by chord
// column. The visited list grows only while noting is set, which MapFillStamp::fill does around
// its reference fill.
struct FillScratch {
    std::vector<char> marks1Buf, marks2Buf, marks20Buf;
    stringbuffer basesbuf;
    stringbuffer prevchars;  ///< reference fill: column letters before the first recorded base
    std::vector<int> flowIndexBuf;
    std::vector<const Chord*> visited;  ///< the reference fill's chords while noting
    bool noting = false;
    void grow() {
        // The three buffers are resized together, so the size of the first speaks for all of them.
        if (marks1Buf.size() < size_t(MAX_CHORD_LEN)) {
            marks1Buf.resize(MAX_CHORD_LEN);
            marks2Buf.resize(MAX_CHORD_LEN);
            marks20Buf.resize(MAX_CHORD_LEN);
        }
    }
};
threadstatic<FillScratch> fillScratchBuf;

/// First space column in [c, lim), or lim: 16 columns a word of the packed column array
/// (the space bit of column c is bit 4 * (c % 16) + 3 of its little-endian word).
int nextSpaceColumn(const Chord& chord, int c, int lim) {
    if (c >= lim) return lim;
    constexpr size_t bytes = sizeof chord.cols;
    int from = c & ~15;
    // Blanks the columns before c in the first word. For c = 21 the word starts at column 16 and
    // its low 20 bits are cleared; a space at column 22 then shows as bit 27, and 27 >> 2 gives 6,
    // hence 16 + 6.
    uint64_t w = ~uint64_t(0) << (4 * (c - from));
    for (; from < lim; from += 16, w = ~uint64_t(0)) {
        // Each column takes half a byte, so the word starts at byte from >> 1; a full load here
        // would run past the end of the array.
        if (size_t(from >> 1) + sizeof w > bytes) {
            // The array's last bytes, column by column.
            for (int k = std::max(c, from); k < lim; k++)
                if (chord.spaces_test(k)) return k;
            return lim;
        }
        uint64_t bits;
        memcpy(&bits, chord.cols + (from >> 1), sizeof bits);
        bits &= w & 0x8888888888888888ull;
        // The word can reach beyond lim, so a hit there is cut back to lim, which callers read as
        // none found.
        if (bits != 0) return std::min(lim, from + (__builtin_ctzll(bits) >> 2));
    }
    return lim;
}

/// The columns at which a node reads '-' in increasing order, as ChordCNSpaceIter visits
/// them (its '-' differences and the space columns where it has no difference), reaching the
/// next one without a step per column.
class NodeGaps {
public:
    int col;  ///< the current gap column; the span's end once past the last

    // The member off_ copies col, which works because col is declared first and so is initialised
    // first. Only plain pointers to the chord and node are kept, so both must outlive the walker.
    NodeGaps(const Chord& chord, ChordNodePtr node)
        : col(node->getChordOffset()), chord_(&chord), node_(&*node), off_(col),
          end_(node->getChordEndOffset()), nd_(node->getNumDiffs()) {
        _load();
        _advance();
    }
    bool atEnd() const { return col >= end_; }
    NodeGaps& operator++() {
        SAFE_ASSERT(col < end_);
        // If the current gap is itself a difference, that difference is used up and the next one
        // loaded; a gap that came from a space column leaves it pending.
        if (col == dcol_) {
            di_++;
            _load();
        }
        col++;
        _advance();
        return *this;
    }

private:
    const Chord* chord_;
    const ChordNode* node_;
    int off_, end_, nd_;
    int di_ = 0;
    int dcol_ = 0;    ///< chord column of difference di_; the span's end past the last
    char dbase_ = 0;

    // Past the last difference, dcol_ takes the span's end as a sentinel, so the space search then
    // runs to the end of the node.
    void _load() {
        if (di_ < nd_) {
            dcol_ = off_ + node_->getDiffCol(di_);
            dbase_ = node_->getDiffChar(di_);
        } else {
            dcol_ = end_;
        }
    }
    // Moves col to the nearest gap at or after it. A difference overrides the chord's column, so a
    // base there hides a space. Take a span of 10..19, an 'A' at 13, a '-' at 15 and space columns
    // 13 and 17: the walk stops at 15 and 17.
    void _advance() {
        while (col < end_) {
            if (col == dcol_) {
                if (dbase_ == '-') return;
                di_++;
                _load();
                col++;
                continue;
            }
            // A difference behind col is never met again (as in the column walk).
            const int lim = dcol_ > col ? std::min(dcol_, end_) : end_;
            col = nextSpaceColumn(*chord_, col, lim);
            if (col < lim) return;
        }
    }
};

/// The records of a base outside any chord, as read and complemented, by base letter: all but
/// the run and the position.
struct UnalignedRecords {
    CHAR fwd[256], rev[256];
    UnalignedRecords() {
        // Gives a base one bit by its code, and any letter with a code of 4 or more all four bits.
        const auto mask = [](unsigned char ch) {
            const int code = SeqUtil::charToThreeBits(char(ch));
            return code < 4 ? uint8_t(1 << code) : uint8_t(15);
        };
        // Complementing mirrors the four bits, 1 with 8 and 2 with 4, so a mask of 15 stays 15.
        const auto comp = [](uint8_t m) {
            return uint8_t((m & 1) << 3 | (m & 2) << 1 | (m & 4) >> 1 | (m & 8) >> 3);
        };
        for (int i = 0; i < 256; i++) {
            CHAR& f = fwd[i];
            f = CHAR{};
            f.chord = nullptr;
            f.node = INTNULL;
            f.c = f.base = char(i);
            f.marks1 = mask(uint8_t(i));
            // A letter that matches anything counts in marks1 alone; the other two masks are left
            // at zero.
            f.marks2 = f.marks20 = f.marks1 == 15 ? 0 : f.marks1;
            CHAR& r = rev[i];
            r = f;
            r.c = r.base = SeqUtil::revcomp[i];
            r.marks1 = comp(f.marks1);
            r.marks2 = r.marks20 = comp(f.marks2);
            r.mark = 1;
        }
    }
};
const UnalignedRecords kUnaligned;

// Appends the record of a base outside any chord.
void pushUnalignedRecord(std::vector<CHAR>& out, char base, int pos, int flow) {
    // The table entry overwrites the whole record, so run and position have to be set after it.
    // The cast keeps a char with a negative value from indexing before the table.
    CHAR& r = out.emplace_back();
    r = kUnaligned.fwd[(unsigned char)base];
    r.run = uint16_t(flow);
    r.pos = pos;
}

// Appends the record of chord column c. Its marks are set once the stretch's columns are marked.
[[gnu::always_inline]] inline CHAR& pushChordRecord(std::vector<CHAR>& out, Chord* chord, ChordNodePtr node, int c) {
    // The reference returned holds until the next append, which may move the vector. The caller
    // still has to set base, and also run and pos where the sequence has a base in this column.
    CHAR& r = out.emplace_back();
    r.chord = chord;
    r.node = int(node.val);
    r.c = chord->getColChar(c);
    r.col = uint16_t(c);
    r.strong = chord->isColConsensus(c) ? 1 : 0;
    r.pos = -1;
    return r;
}

/// Column marks of the records from `stretch` on, one chord's run of columns: only those columns
/// are marked (each column's marks stand alone).
void markRecordedColumns(Chord* chord, std::vector<CHAR>& out, size_t stretch, FillScratch& s) {
    if (out.size() <= stretch) return;
    // Relies on the records being in rising column order, so that the first and last bound the
    // range. Callers therefore mark a stretch before reversing it.
    chord->markColAllCharPcts(out[stretch].col, out.back().col + 1, s.marks1Buf, s.marks2Buf, s.marks20Buf);
    for (size_t k = stretch; k < out.size(); k++) {
        const size_t c = out[k].col;
        out[k].marks1 = uint8_t(s.marks1Buf[c]);
        out[k].marks2 = uint8_t(s.marks2Buf[c]);
        out[k].marks20 = uint8_t(s.marks20Buf[c]);
    }
}

/// The reference fill from column c on, once base i sits at c: every column to the chord's end is
/// recorded, base columns taking positions i, i+1, ..; past `end` only while the column letter
/// stays endChar (each one moves `end` on). `gaps` is at the node's first gap at or after c.
void fillRefColumns(Chord& chord, ChordNodePtr node, int c, NodeGaps& gaps, int& i, int& end, char& endChar,
                    std::vector<CHAR>& out) {
    const int len = chord.getLength();
    if (c >= len) return;
    const int off = node->getChordOffset(), spanEnd = node->getChordEndOffset();
    // Makes room for the most records this chord can add. Taking at least double the old capacity
    // keeps a long chain of chords from reallocating at every one.
    const size_t most = out.size() + size_t(len - c);
    if (out.capacity() < most) out.reserve(std::max(most, 2 * out.capacity()));
    const bool byCounts = chord.isAssembly && chord.colDepthType != 0;
    const int nodeVal = int(node.val);
    CHAR* r;
    auto put = [&](int col, char ch) {
        r = &out.emplace_back();
        r->chord = &chord;
        r->node = nodeVal;
        r->c = ch;
        r->col = uint16_t(col);
        r->strong = (byCounts ? chord.isColConsensus(col) : !chord.spaces_test(col)) ? 1 : 0;
    };
    while (c < len) {
        const bool inSpan = c >= off && c < spanEnd;
        // Columns outside the node and gap columns become '-' records without a position. This
        // comes before the test against end, so such columns are recorded past end too, up to the
        // next base that differs from endChar.
        if (!inSpan || (!gaps.atEnd() && gaps.col == c)) {
            put(c, chord.getColChar(c));
            r->base = '-';
            r->pos = -1;
            if (inSpan) ++gaps;
            c++;
            continue;
        }
        // Bases up to the next gap column.
        const int g = gaps.atEnd() ? spanEnd : gaps.col;
        for (; c < g; c++) {
            const char b = chord.getColChar(c);
            // Lets a run of equal letters finish. With end at 50, endChar 'A' and the next base
            // columns A, A, C, positions 51 and 52 are added, end becomes 52 and the C stops the
            // fill.
            if (i > end) {
                if (b != endChar) return;
                end++;
            }
            put(c, b);
            r->base = b;
            r->pos = i;
            if (i == end) endChar = b;
            i++;
        }
    }
}

/// AlignUpdate::complementCHAR, inlined for the fill loops.
inline void complementRecord(CHAR& ch, const uint8_t* maskComplement) {
    // Changes letters, masks and direction together; a record altered in part would pair a base
    // with the other strand's marks. The column and position stay as they are.
    ch.c = SeqUtil::revcomp[(unsigned char)ch.c];
    ch.base = SeqUtil::revcomp[(unsigned char)ch.base];
    ch.marks1 = maskComplement[ch.marks1 & 15];
    ch.marks2 = maskComplement[ch.marks2 & 15];
    ch.marks20 = maskComplement[ch.marks20 & 15];
    ch.mark = ch.mark ? 0 : 1;
}

// One read's fill, shared by the mapping and the assembly read fills. base(p) for 1-based p,
// flow(p) the record's run or flow number.
template <class BaseFn, class FlowFn>
std::pair<int, int> fillRead(const AlignUpdate& u, int seqId, int length, int start, int end,
                             int reversed, std::vector<CHAR>& out, bool keepStart, bool keepEnd,
                             bool widen, BaseFn base, FlowFn flow) {
    FillScratch& s = *fillScratchBuf;
    s.grow();
    if (out.capacity() < 1000) out.reserve(1000);
    const size_t first = out.size();
    // Grows both ends outwards over equal bases unless told to keep them. In AACCCG a request for
    // 4..4 becomes 3..5. On a reversed read start is the higher end, so it grows upwards and end
    // downwards.
    if (reversed == 0) {
        if (!keepStart)
            while (start > 1 && base(start - 1) == base(start)) start--;
        if (!keepEnd)
            while (end < length && base(end + 1) == base(end)) end++;
    } else {
        if (!keepStart)
            while (start < length && base(start + 1) == base(start)) start++;
        if (!keepEnd)
            while (end > 1 && base(end - 1) == base(end)) end--;
    }
    const int low = std::min(start, end), high = std::max(start, end);
    ChordMatrix* m = u.matrix;
    ChordNodePtr node = m->getSeqListAtPos(seqId, low);
    if (node == nullptr) {
        // Outside every chord: reversed, the records run from the last base back, complemented.
        if (low > high) return std::make_pair(start, end);
        // The size is known in advance here, so the records are written in place in output order.
        out.resize(first + size_t(high - low + 1));
        const bool rev = reversed == 1;
        const CHAR* const table = rev ? kUnaligned.rev : kUnaligned.fwd;
        const int step = rev ? -1 : 1;
        CHAR* r = out.data() + first;
        for (int p = rev ? high : low, k = low; k <= high; k++, p += step, r++) {
            *r = table[(unsigned char)base(p)];
            r->run = uint16_t(flow(p));
            r->pos = p;
        }
        return std::make_pair(start, end);
    }
    int i = low;
    // Here i is the lowest read position not yet recorded. Positions before the next node, or
    // after the last one, become unaligned records one by one; a node is handled as a whole and
    // moves i past its last recorded base.
    while (i <= high) {
        if (node != nullptr && i >= node->getSeqAbsStart()) {
            Chord* chord = m->getChord(node->getChordId());
            // The sign of the node's sequence start holds its direction, and the absolute value is
            // the read position at its first column.
            const bool fwd = node->getSeqStart() >= 0;
            const int off = node->getChordOffset(), spanEnd = node->getChordEndOffset();
            int c0 = off, cEnd = spanEnd;
            // Takes in the columns after the node that repeat its last letter, so a run that goes
            // on in the chord is not cut at the node's end.
            while (cEnd < chord->getLength() && chord->getColChar(cEnd) == chord->getColChar(cEnd - 1))
                cEnd++;
            if (widen) {
                ChordEdgePtr e5 = chord->getNodeEdge(0, node);
                if (e5 != nullptr)
                    c0 = e5->getEndColumn(ChordEnd(chord->getId(), 0), node, chord->getLength());
                ChordEdgePtr e3 = chord->getNodeEdge(1, node);
                if (e3 != nullptr)
                    cEnd = e3->getEndColumn(ChordEnd(chord->getId(), 1), node, chord->getLength()) + 1;
                // An edge may point inside the node or beyond the chord; the limits keep the whole
                // span and stay within valid columns.
                c0 = std::max(0, std::min(c0, off));
                cEnd = std::min(int(chord->getLength()), std::max(cEnd, spanEnd));
            }
            NodeGaps gaps(*chord, node);
            ChordNodeDiffIter diffs(node);
            // W is the read position of the next base in column order, rising on a forward node
            // and falling on a reversed one. At a gap column it already names the base still to
            // come.
            int W = std::abs(node->getSeqStart());
            int firstRec = INTNULL, lastRec = INTNULL;
            const size_t stretch = out.size();
            for (int c = c0; c < cEnd; c++) {
                const bool inSpan = c >= off && c < spanEnd;
                const bool isGap = inSpan && !gaps.atEnd() && gaps.col == c;
                const bool isBase = inSpan && !isGap;
                const bool hasDiff = inSpan && !diffs.atEnd() && off + diffs.col == c;
                bool record;
                if (fwd) {
                    // With low 5 and high 8, recording starts at the column of base 5, not at gaps
                    // before it. A gap between 5 and 6 has W = 6 and is recorded; after base 8, W
                    // is 9 and the next base ends the loop. The reversed branch mirrors this from
                    // high down to low.
                    if (isBase && W == high + 1) break;
                    record = (isBase && W == low) || (low < W && W <= high + 1);
                } else {
                    if (isBase && W == low - 1) break;
                    record = (low - 1 <= W && W < high) || (isBase && W == high);
                }
                if (record) {
                    const int beyond = fwd ? high + 1 : low - 1;
                    // Past the last wanted base, extra columns are kept only while they repeat the
                    // letter of the last record.
                    if (W == beyond && out.size() > first && chord->getColChar(c) != out.back().c) break;
                    CHAR& r = pushChordRecord(out, chord, node, c);
                    r.base = hasDiff ? diffs.base : isBase ? r.c : '-';
                    // Marks a column that lies beside the node rather than under it.
                    r.free = inSpan ? 0 : 1;
                    if (isBase) {
                        r.run = uint16_t(flow(W));
                        r.pos = W;
                        if (firstRec == INTNULL) firstRec = W;
                        lastRec = W;
                    }
                }
                // The counters advance whether or not the column was recorded, as they must stay
                // in step with c.
                if (isBase) W += fwd ? 1 : -1;
                if (isGap) ++gaps;
                if (hasDiff) ++diffs;
            }
            markRecordedColumns(chord, out, stretch, s);
            if (fwd) {
                SAFE_ASSERT(firstRec == i);
                i = lastRec + 1;
            } else {
                // On a reversed node the columns meet the highest base first. With i at 5 and
                // bases 12 down to 5 recorded, lastRec is 5 and the fill goes on from firstRec +
                // 1, which is 13.
                SAFE_ASSERT(lastRec == i);
                i = firstRec + 1;
                // Puts the stretch back in rising read order and on the read's strand, so that it
                // joins the stretches before and after it.
                std::reverse(out.begin() + long(stretch), out.end());
                for (size_t k = stretch; k < out.size(); k++) {
                    complementRecord(out[k], u.maskComplement);
                    out[k].mark = 1;
                }
            }
            node = node->getSeqNext();
        } else {
            pushUnalignedRecord(out, base(i), i, flow(i));
            i++;
        }
    }
    // All stretches were laid out in forward read order, so a reversed read is turned as one
    // piece. Flipping mark again means that a record from a reversed node ends with 0. Records
    // that were in out before the call are not touched.
    if (reversed == 1) {
        std::reverse(out.begin() + long(first), out.end());
        for (size_t k = first; k < out.size(); k++) complementRecord(out[k], u.maskComplement);
    }
    return std::make_pair(start, end);
}

}  // namespace

void AlignUpdate::complementCHAR(CHAR& ch) const { complementRecord(ch, maskComplement); }

std::pair<int, int> AlignUpdate::mapFillSeqCHAR(Sequence* read, int start, int end, int reversed,
                                                std::vector<CHAR>& out, bool keepStart,
                                                bool keepEnd) {
    FillScratch& s = *fillScratchBuf;
    // The lambda below keeps a pointer into this buffer. That holds because fillRead uses just the
    // marks buffers of the same scratch object.
    s.basesbuf.clear();
    read->getSubstring(s.basesbuf, 1, read->getLength());
    const char* b = s.basesbuf.c_str();
    auto base = [b](int p) { return b[p - 1]; };
    // The read's fields in locals: record stores could otherwise alias them.
    const uint16_t* const flows = read->flowIndex.data();
    const size_t numFlows = read->flowIndex.size();
    const int clip = read->clipOffset, readId = read->id;
    auto flow = [flows, numFlows, clip, readId](int p) -> int {
        if (numFlows == 0) return 0;
        // Positions count from 1 within the clipped read, while the table covers the unclipped
        // one: with a clip of 4, position 1 reads entry 4.
        const size_t k = size_t(clip + p - 1);
        if (k >= numFlows) fatal("Error:  Flow index %d beyond the flow-index table of read %d.\n", int(k), readId);
        return flows[k];
    };
    return fillRead(*this, read->getId(), read->getLength(), start, end, reversed, out, keepStart,
                    keepEnd, false, base, flow);
}

std::pair<int, int> AlignUpdate::asmFillSeqCHAR(int seqId, int start, int end, int reversed,
                                                std::vector<CHAR>& out, bool keepStart,
                                                bool keepEnd) {
    FillScratch& s = *fillScratchBuf;
    // The bases are fetched from the cache's packed store just below, so they must have been
    // loaded beforehand.
    SAFE_ASSERT(seqCache->hasSeqBases(seqId));
    const int length = seqCache->packedReads.length(seqId);
    s.basesbuf.clear();
    seqCache->packedReads.getSequence(seqId, s.basesbuf, 0, length);
    const char* b = s.basesbuf.c_str();
    std::vector<int>& runs = s.flowIndexBuf;
    if (runs.size() < size_t(length)) runs.resize(size_t(length), 0);
    if (start <= end) {
        int run = 0;
        for (int p = start; p <= end && p <= length; p++) {
            // Numbers the runs of equal bases from 1, so AACG gives 1, 1, 2, 3. Testing p == start
            // first also avoids reading before the buffer when start is 1.
            if (p == start || b[p - 1] != b[p - 2]) run++;
            runs[size_t(p - 1)] = run;
        }
    }
    auto base = [b](int p) { return b[p - 1]; };
    const int* r = runs.data();
    auto flow = [r](int p) { return r[p - 1]; };
    return fillRead(*this, seqId, length, start, end, reversed, out, keepStart, keepEnd,
                    isAssembly(), base, flow);
}

std::pair<int, int> AlignUpdate::mapFillRefCHAR(int refId, int start, int end, int strand,
                                                std::vector<CHAR>& out) {
    (void)strand;
    FillScratch& s = *fillScratchBuf;
    s.grow();
    if (out.capacity() < 1000) out.reserve(1000);
    stringbuffer& prevchars = s.prevchars;
    int i = start, firstPos = INTNULL;
    if (start > end) return std::make_pair(firstPos, end);
    // Begins the lookup one base early, so the node found may end just before start; the loop then
    // moves on to the next one.
    ChordNodePtr node = matrix->getSeqListAtPos(refId, start > 1 ? start - 1 : 1);
    const size_t first = out.size();
    while (i <= end) {
        // The reference has to be covered by nodes without a hole, all in forward direction. A
        // missing stretch would leave i with no column to stand in.
        SAFE_ASSERT(node != nullptr && node->getSeqAbsStart() <= i && node->getSeqStart() >= 0);
        Chord* chord = matrix->getChord(node->getChordId());
        // Compares with the last entry only, which is enough to drop a chord met twice in a row.
        if (s.noting && (s.visited.empty() || s.visited.back() != chord)) s.visited.push_back(chord);
        const size_t stretch = out.size();
        NodeGaps gaps(*chord, node);
        prevchars.clear();
        char endChar = 0;
        int j = node->getSeqAbsStart();
        const int off = node->getChordOffset(), spanEnd = node->getChordEndOffset();
        int c = 0;
        if (i == start) {
            // Nothing is recorded before the column of base start; begin at the run of equal
            // column letters that ends there.
            if (start > node->getSeqAbsEnd()) {
                node = node->getSeqNext();
                continue;
            }
            int cs = off + (start - j);
            // Each gap at or before the guessed column pushes it one further. With offset 10, j =
            // 100 and start = 105 the guess is 15; gaps at 12 and 16 move it to 16 and then 17,
            // the true column of base 105.
            while (!gaps.atEnd() && gaps.col <= cs) {
                cs++;
                ++gaps;
            }
            c = cs;
            while (c > 0 && (chord->getColChar(c - 1) | 0x20) == (chord->getColChar(c) | 0x20)) c--;
            // The walker moves forward only, so it is made anew after c stepped back.
            gaps = NodeGaps(*chord, node);
            int gapsBefore = 0;
            while (!gaps.atEnd() && gaps.col < c) {
                gapsBefore++;
                ++gaps;
            }
            // Brings j to the base at column c. In a node that starts at column 10 with base 100
            // and has a gap at 12, column 14 gives 100 + 4 - 1 = 103.
            if (c > off) j += c - off - gapsBefore;
        }
        bool steady = false;
        for (; c < chord->getLength(); c++) {
            // From here on nothing is left to look back for, so fillRefColumns can take over. On
            // later chords this is true at column 0 if the node begins with base i.
            if (i == j && i != start) {
                steady = true;
                break;
            }
            const bool inSpan = c >= off && c < spanEnd;
            const bool isBase = inSpan && !(!gaps.atEnd() && gaps.col == c);
            const char colChar = chord->getColChar(c);
            if (isBase && j > end) {
                if (colChar != endChar) break;
                end++;
            }
            if (i == start)
                prevchars.append(isBase ? colChar : char(tolower((unsigned char)colChar)));
            if (i == j && !(i == start && !isBase)) {
                if (i == start) {
                    // The run before the first recorded base, in column order.
                    int k = prevchars.getLen() - 1;
                    auto same = [](char a, char b) { return (a | 0x20) == (b | 0x20); };
                    // Finds where the run of equal letters ending at base start begins, gaps
                    // included.
                    int from = k;
                    while (from - 1 >= 0 && same(prevchars[from - 1], prevchars[from])) from--;
                    int cnt = 0;
                    for (int e = from; e < k; e++)
                        if (prevchars[e] >= 'A' && prevchars[e] <= 'Z') cnt++;
                    for (int e = from; e < k; e++) {
                        const int col = c - (k - e);
                        CHAR& r = pushChordRecord(out, chord, node, col);
                        const bool up = prevchars[e] >= 'A' && prevchars[e] <= 'Z';
                        r.base = up ? r.c : '-';
                        if (up) {
                            // Numbers the earlier bases so that they end just before start. For
                            // start = 50 and the letters "AaA", the first gets position 49, the
                            // gap gets none, and the last is base 50, recorded after this loop.
                            r.pos = start - cnt;
                            cnt--;
                            if (firstPos == INTNULL) firstPos = r.pos;
                        }
                    }
                    SAFE_ASSERT(cnt == 0);
                }
                CHAR& r = pushChordRecord(out, chord, node, c);
                r.base = isBase ? r.c : '-';
                r.pos = isBase ? i : -1;
                if (isBase) {
                    if (firstPos == INTNULL) firstPos = i;
                    if (i == end) endChar = colChar;
                    i++;
                }
            }
            if (isBase) {
                j++;
            } else if (inSpan) {
                SAFE_ASSERT(gaps.col == c);
                ++gaps;
            }
        }
        if (steady) fillRefColumns(*chord, node, c, gaps, i, end, endChar, out);
        markRecordedColumns(chord, out, stretch, s);
        node = node->getSeqNext();
    }
    numberRuns(out, first);
    return std::make_pair(firstPos, end);
}

// Numbers runs along the strong columns, where a new letter opens a run. Weak columns share the
// number up to and including the first that differs, and get 0 after it. Strong A, weak A, weak C,
// weak G, strong A gives 1, 1, 1, 0, 1: the last A rejoins run 1 because no other strong letter
// came between.
void AlignUpdate::numberRuns(std::vector<CHAR>& out, size_t first) {
    int count = 0;
    char lastCons = 0, openRun = 0;
    for (size_t k = first; k < out.size(); k++) {
        CHAR& r = out[k];
        if (r.strong) {
            if (r.c != lastCons) {
                count++;
                lastCons = r.c;
            }
            openRun = r.c;
            r.run = uint16_t(count);
        } else {
            r.run = uint16_t(openRun == 0 ? 0 : count);
            if (openRun != 0 && r.c != openRun) openRun = 0;
        }
    }
}

// Both are counted in unchanged, once per question asked, and reported at exit when the check
// switch is on.
int64_t MapFillStamp::reused = 0;
int64_t MapFillStamp::rebuilt = 0;

// Makes both fills and notes what they rest on: the alignment's own bounds, the trim flags, and
// each reference chord with its change count. The fills append, so q and s hold just this pair
// only if they came in empty.
void MapFillStamp::fill(AlignUpdate& u, Sequence* read, const DiffAlign& align, std::vector<CHAR>& q,
                        std::vector<CHAR>& s) {
    // The same calls as mapFillChars.
    u.mapFillSeqCHAR(read, align.queryStart, align.queryEnd, align.queryStart >= align.queryEnd ? 1 : 0, q,
                     align.isLeftTrimmed, align.isRightTrimmed);
    FillScratch& f = *fillScratchBuf;
    f.visited.clear();
    f.noting = true;
    u.mapFillRefCHAR(align.subjId, align.subjStart, align.subjEnd, align.subjStart >= align.subjEnd ? 1 : 0, s);
    f.noting = false;
    read_ = read;
    readId_ = read->getId();
    refId_ = align.subjId;
    qs_ = align.queryStart;
    qe_ = align.queryEnd;
    ss_ = align.subjStart;
    se_ = align.subjEnd;
    keepStart_ = align.isLeftTrimmed;
    keepEnd_ = align.isRightTrimmed;
    // Read after the fills, together with the chord counts, so that later comparisons start from
    // the state the records were taken from.
    removals_ = Chord::removals.load(std::memory_order_relaxed);
    seen_.clear();
    for (const Chord* c : f.visited) seen_.push_back(Seen{c, c->getId(), c->changes});
    // A read already in chords is read through its own nodes: not noted.
    valid_ = u.matrix->getSeqList(readId_) == nullptr;
}

// Compares the cheap inputs first and the chords last. A read that has entered a chord since then
// fails the test, because its fill would now follow its own nodes.
bool MapFillStamp::_same(const AlignUpdate& u, const Sequence* read, const DiffAlign& align) const {
    if (!valid_ || read != read_ || read->getId() != readId_ || align.subjId != refId_ ||
        align.queryStart != qs_ || align.queryEnd != qe_ || align.subjStart != ss_ || align.subjEnd != se_ ||
        align.isLeftTrimmed != keepStart_ || align.isRightTrimmed != keepEnd_)
        return false;
    if (Chord::removals.load(std::memory_order_relaxed) != removals_ || u.matrix->getSeqList(readId_) != nullptr)
        return false;
    for (const Seen& c : seen_)
        if (u.matrix->getChord(c.id) != c.chord || c.chord->changes != c.changes) return false;
    return true;
}

// Answers whether the earlier records can stand in for a new fill. The vectors q and s are looked
// at only when the check is switched on; without it the stamp alone decides.
bool MapFillStamp::unchanged(AlignUpdate& u, Sequence* read, const DiffAlign& align, const std::vector<CHAR>& q,
                             const std::vector<CHAR>& s) const {
    // Runs once, on the first call, so the switch is read a single time and the exit report is
    // registered at most once.
    static const bool check = [] {
        const bool on = testSwitchOn("VEL_TEST_MAP_CHECK_FILLS");
        if (on)
            atexit([] {
                fprintf(stderr, "Fills reused %lld, rebuilt %lld.\n", (long long)MapFillStamp::reused,
                        (long long)MapFillStamp::rebuilt);
            });
        return on;
    }();
    if (!_same(u, read, align)) {
        rebuilt++;
        return false;
    }
    reused++;
    if (check) {
        static std::vector<CHAR> q2, s2;
        q2.clear();
        s2.clear();
        // Repeats both fills with the remembered bounds, which equal the alignment's because _same
        // has just passed.
        u.mapFillSeqCHAR(read, qs_, qe_, qs_ >= qe_ ? 1 : 0, q2, keepStart_, keepEnd_);
        u.mapFillRefCHAR(refId_, ss_, se_, ss_ >= se_ ? 1 : 0, s2);
        auto same = [](const std::vector<CHAR>& a, const std::vector<CHAR>& b) {
            if (a.size() != b.size()) return false;
            for (size_t k = 0; k < a.size(); k++) {
                const CHAR &x = a[k], &y = b[k];
                if (x.chord != y.chord || x.node != y.node || x.c != y.c || x.base != y.base ||
                    x.marks1 != y.marks1 || x.marks2 != y.marks2 || x.marks20 != y.marks20 || x.col != y.col ||
                    x.mark != y.mark || x.weight != y.weight || x.strong != y.strong || x.free != y.free ||
                    x.run != y.run || x.pos != y.pos)
                    return false;
            }
            return true;
        };
        // A difference here means that a chord was altered without its change count moving, so any
        // reuse based on the stamp would give old records.
        if (!same(q, q2) || !same(s, s2))
            fatal("Error:  The fills of read %d changed while their chords did not.\n", readId_);
    }
    return true;
}
