/*
 * Keeps a chord as packed columns, each a letter with a space bit, and its nodes as spans that
 * store only where they differ from those columns. Chords with column arrays also count depth and
 * differences per column and log the differing bases. Edits such as addToList, resetNodeSequence
 * and _trimNodeText take a node's share out of the counts, change the node and add the new share.
 * Edges join consecutive nodes of a sequence and are linked from both chord ends. flip ends with
 * trimGaps and then trim, and the larger operations share one set of buffers per thread.
 */
#include "chords/Chord.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "chords/ChordCNSpaceIter.h"
#include "chords/ChordEdge.h"
#include "chords/ChordNodeDiffIter.h"
#include "chords/TagChordNode.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Thread.h"
#include "util/ThreadLock.h"

/// Internal check whose reported text is given apart from the tested expression.
#define CHORD_CHECK(expr, text) \
    ((expr) ? static_cast<void>(0) : safeAssert(text, __FILE__, __LINE__, __PRETTY_FUNCTION__))

bool Chord::initFlag = false;
std::atomic<uint64_t> Chord::removals{0};
char Chord::bits2char[8];
uint8_t Chord::char2bits[256];
const int Chord::maskshift[2] = {4, 0};
// One list per pairing of array size and entry type, at index 3 * size index + type - 1: arrays of
// 256 columns with two-byte entries are in list 4.
std::vector<void*> Chord::globalColDepthFreeList[9];
ThreadMutex Chord::globalColDepthFreeListMutex;
// Each thread takes arrays from its own lists and goes to the shared ones, under the mutex, when a
// list runs empty or grows too long.
threadstatic<Chord::ColArrayLists> Chord::colDepthFreeListsBuf;

namespace {
// Constructing the one object of this type fills the letter tables during static initialization of
// this file.
struct ChordStaticInit {
    ChordStaticInit() { Chord::doStaticInit(); }
} chordStaticInit;

/// Per-thread scratch of the views, trimming and node edits; sized once for 1000 columns.
struct ChordScratch {
    // One set per thread, so a method must not call another that writes a buffer it still reads.
    // For this reason trim and flip build their differences in diffs2 while _trimNodeText uses
    // diffs, and mergeNodes has diffs3 to itself.
    std::vector<std::pair<int, char>> diffs, diffs2, diffs3;
    std::vector<int> ints1, ints2, ints3, ints4;
    std::vector<int> tally;              ///< 1000 x 8 base counts
    std::vector<int> logSums;            ///< 1000 x 8 sums of log records, all 0 between uses
    std::vector<char> text;              ///< a node's characters by chord column
    std::vector<char> consText;          ///< the chord's characters by column, gaps as '-'
    std::vector<char> colText;           ///< the chord's column characters by column
    std::vector<char> newColChars, newConsChars;
    std::vector<int> newSpaces;
    std::vector<int> keptBefore;
    std::vector<int> spanDelta;          ///< per column: spans starting less spans ending there
    std::vector<int> changedBefore;      ///< trim: changed columns before each column
    stringbuffer sb;
    ChordScratch() : sb(MAX_CHORD_LEN + 8) {
        diffs.reserve(500);
        diffs2.reserve(200);
        diffs3.reserve(100);
        ints1.reserve(MAX_CHORD_LEN);
        ints2.reserve(MAX_CHORD_LEN);
        ints3.reserve(MAX_CHORD_LEN);
        ints4.reserve(MAX_CHORD_LEN);
        tally.assign(size_t(MAX_CHORD_LEN) * 8, 0);
        logSums.assign(size_t(MAX_CHORD_LEN) * 8, 0);
        text.assign(MAX_CHORD_LEN + 1, ' ');
        consText.assign(MAX_CHORD_LEN + 1, ' ');
        colText.assign(MAX_CHORD_LEN + 1, ' ');
        newColChars.reserve(MAX_CHORD_LEN);
        newConsChars.reserve(MAX_CHORD_LEN);
        newSpaces.reserve(MAX_CHORD_LEN);
        keptBefore.assign(MAX_CHORD_LEN + 1, 0);
        spanDelta.assign(MAX_CHORD_LEN + 1, 0);
        changedBefore.assign(MAX_CHORD_LEN + 1, 0);
    }
};
threadstatic<ChordScratch> chordScratchBuf;

int sizeIndex(int size) { return size == 32 ? 0 : size == 256 ? 1 : 2; }
// Code 0 stands for no arrays and gives size 0, so resetColArray copies nothing when a chord gets
// its first pair.
int sizeOfCode(int code) { return code == 1 ? 32 : code == 2 ? 256 : code == 3 ? MAX_CHORD_LEN : 0; }
int codeOfSize(int size) { return size == 32 ? 1 : size == 256 ? 2 : 3; }
// Entry types 1, 2 and 3 are one, two and four bytes wide.
int bytesOfType(int type) { return type == 1 ? 1 : type == 2 ? 2 : 4; }

// A<->T, C<->G, every other character kept: a table, as bases in a column come in no
// predictable order.
struct ComplementTable {
    char of[256];
    constexpr ComplementTable() : of() {
        for (int i = 0; i < 256; i++) of[i] = char(i);
        of[int('A')] = 'T';
        of[int('T')] = 'A';
        of[int('C')] = 'G';
        of[int('G')] = 'C';
    }
};
constexpr ComplementTable kComplement;

inline char complementOf(char c) { return kComplement.of[static_cast<unsigned char>(c)]; }

/// A node's differences read in place, without a call per value. Valid while the node's
/// differences stay as they are.
class DiffList {
public:
    explicit DiffList(ChordNodePtr cn) : n_(cn->getNumDiffs()), v_(cn->getDiffVals(inline_)) {}
    // Not copyable because v_ may point into this object's own inline_; a copy would keep pointing
    // into the first object.
    DiffList(const DiffList&) = delete;
    DiffList& operator=(const DiffList&) = delete;
    int size() const { return n_; }
    // A difference packs its node-relative column in the low 13 bits and its letter code in the
    // top three: 0x6005 is code 3, 'T', at column 5.
    int col(int i) const { return v_[i] & 0x1fff; }
    char ch(int i) const {
        const int code = v_[i] >> 13;
        return code <= 6 ? "ACGTN-*"[code] : SeqUtil::threeBitsToChar(code);
    }

private:
    int n_;
    uint16_t inline_[2];  // before v_: filled while v_ is set
    const uint16_t* v_;
};

/// Writes the node's characters at their columns into nb: the chord's (cons, gaps as '-') with
/// the node's differences over them, read as a walk over the span reads them (a list out of
/// order or past the span ends there).
inline void fillNodeText(ChordNodePtr cn, const char* cons, char* nb) {
    const int off = cn->getChordOffset(), len = cn->getChordLength();
    // Only the node's own span of nb is written; whatever lies outside it is left from earlier
    // use.
    memcpy(nb + off, cons + off, size_t(len));
    const DiffList d(cn);
    for (int i = 0, nd = d.size(), prev = -1; i < nd; i++) {
        const int c = d.col(i);
        if (c <= prev || c >= len) break;
        nb[off + c] = d.ch(i);
        prev = c;
    }
}

// Rounds to the nearest whole percent: 1 of 3 gives 33 and 2 of 3 gives 67. The depth must not be
// 0, which the callers test first.
inline int percent(int count, int depth) { return int(count * 100.0 / depth + 0.5); }

/// out[c] = the difference count at space columns, else the depth, for columns 0..len-1.
template <class T>
void depthsOrDiffs(const uint8_t* cols, const void* depth, const void* diff, int len, int* out) {
    const T* d = static_cast<const T*>(depth);
    const T* f = static_cast<const T*>(diff);
    int c = 0;
    for (; c + 1 < len; c += 2) {  // a byte's two columns: space bits 0x08 (even), 0x80 (odd)
        const uint8_t v = cols[c >> 1];
        // On a space column a node without a difference reads a gap, so the difference count is
        // the number of nodes that have a base there. On other columns the depth still includes
        // nodes with gaps.
        out[c] = int(v & 0x08 ? f[c] : d[c]);
        out[c + 1] = int(v & 0x80 ? f[c + 1] : d[c + 1]);
    }
    if (c < len) out[c] = int(cols[c >> 1] & 0x08 ? f[c] : d[c]);
}

template <class T>
void loadColValues(const void* a, int* v, int n) {
    const T* p = static_cast<const T*>(a);
    for (int c = 0; c < n; c++) v[c] = int(p[c]);
}

template <class T>
void storeColValues(void* a, const int* v, int n) {
    T* p = static_cast<T*>(a);
    for (int c = 0; c < n; c++) p[c] = T(v[c]);
}

/// Column character bits of a packed column array (the space bit is kept).
inline void storeColChar(uint8_t* cols, int col, char ch, const uint8_t* char2bits) {
    // An even column's letter sits in the high nibble and an odd one's in the low nibble, while
    // their space bits are crosswise at 0x08 and 0x80. Column 0 as 'A' without a space and column
    // 1 as 'C' with one make 0x92.
    const int sh = col & 1 ? 0 : 4;
    cols[col >> 1] = uint8_t((cols[col >> 1] & ~(7 << sh)) | (char2bits[(unsigned char)ch] << sh));
}
}  // namespace

void Chord::doStaticInit() {
    // The tables are filled once; a second call changes nothing.
    if (initFlag) return;
    initFlag = true;
    const char chars[8] = {'*', 'A', 'C', 'G', 'T', 'N', '*', '*'};
    for (int i = 0; i < 8; i++) bits2char[i] = chars[i];
    // Characters other than the five letters set below, in either case, get code 0 and so read
    // back as '*'.
    for (int i = 0; i < 256; i++) char2bits[i] = 0;
    char2bits['A'] = char2bits['a'] = 1;
    char2bits['C'] = char2bits['c'] = 2;
    char2bits['G'] = char2bits['g'] = 3;
    char2bits['T'] = char2bits['t'] = 4;
    char2bits['N'] = char2bits['n'] = 5;
}

Chord::Chord(bool assembly)
    : id(INTNULL), length(0), isAssembly(assembly), isRepeat(false), modified(false), colDepthSize(0),
      colDepthType(0), colDepth(nullptr), colDiff(nullptr), numNodes(0), numSpaces(0), contigId(INTNULL),
      tagList(nullptr) {
    memset(cols, 0, sizeof(cols));
    numEdges[0] = numEdges[1] = 0;
    // Assembly chords have column arrays from the start; other chords get theirs in updateList
    // once they hold enough nodes.
    if (isAssembly) initializeColInfoArrays();
}

Chord::Chord(int chordId, int len, const stringbuffer& colCh, const std::vector<int>& spaces, bool assembly)
    : Chord(assembly) {
    // Tested before the length is narrowed to 16 bits, and the column string must have exactly one
    // character per column.
    CHORD_CHECK(len <= MAX_CHORD_LEN && colCh.getLen() == len,
                "length <= MAX_CHORD_LEN && (int)colCh.length() == length");
    id = chordId;
    length = uint16_t(len);
    setColumns(colCh, spaces);
}

Chord::~Chord() {
    removals.fetch_add(1, std::memory_order_relaxed);
    // With the exit flag set nothing is handed back: arrays and log records stay where they are.
    if (atexitFlag) return;
    // Edges are linked into two chords, so they have to be removed before either chord goes; this
    // destructor does not unlink them.
    SAFE_ASSERT(edges[0] == __null && edges[1] == __null);
    if (colDepthType != 0) {
        // The arrays go back to the list of their size and type, so both codes must still describe
        // them here.
        freeColArray(sizeOfCode(colDepthSize), colDepthType, colDepth);
        freeColArray(sizeOfCode(colDepthSize), colDepthType, colDiff);
    }
    clearDiffCnts();
}

// ---------------------------------------------------------------- columns

void Chord::setColChar(int col, char ch) {
    changes++;
    // The space bit, the depth arrays and the log are left alone, so a caller that changes a
    // letter under existing nodes has to bring those up to date itself.
    storeColChar(cols, col, ch, char2bits);
}

void Chord::getColChars(stringbuffer& out, int start, int count) const {
    for (int i = 0; i < count; i++) out.append(getColChar(start + i));
}

void Chord::clearColChars() {
    changes++;
    // This clears letters and space bits together but leaves numSpaces, which setColumns therefore
    // resets on its own.
    memset(cols, 0, sizeof(cols));
}

void Chord::spaces_set(int col, bool on) {
    changes++;
    const uint8_t bit = col & 1 ? 0x80 : 0x08;
    const bool was = (cols[col >> 1] & bit) != 0;
    // Setting a bit to the value it has must not count: numSpaces stays equal to the number of set
    // space bits.
    if (was == on) return;
    if (on) {
        cols[col >> 1] |= bit;
        numSpaces++;
    } else {
        SAFE_ASSERT(numSpaces > 0);
        cols[col >> 1] &= uint8_t(~bit);
        numSpaces--;
    }
}

bool Chord::_isColConsensusByCounts(int col) const {
    // When more than half of the nodes differ, the majority has a base on a space column and
    // something else on a normal one. With depth 10 and 6 differences a space column counts as
    // consensus and a normal column does not; at 5 the answers are the other way round.
    if (2 * chordColValue(colDiff, col, colDepthType) > chordColValue(colDepth, col, colDepthType))
        return spaces_test(col);
    return !spaces_test(col);
}

void Chord::setColumns(const stringbuffer& colCh, const std::vector<int>& spaces) {
    changes++;
    clearColChars();
    numSpaces = 0;
    const int n = std::min(colCh.getLen(), MAX_CHORD_LEN);
    // Columns were cleared: two columns' bits make each whole byte (even in the high nibble).
    const unsigned char* ch = reinterpret_cast<const unsigned char*>(colCh.c_str());
    int i = 0;
    // With 'G' and 'T' in columns 0 and 1 the byte becomes 3 << 4 | 4, that is 0x34. The space
    // bits are clear until the loop over the spaces sets them.
    for (; i + 1 < n; i += 2) cols[i >> 1] = uint8_t(char2bits[ch[i]] << 4 | char2bits[ch[i + 1]]);
    if (i < n) storeColChar(cols, i, colCh[i], char2bits);
    for (size_t j = 0; j < spaces.size(); j++) {
        SAFE_ASSERT(j < (int)MAX_CHORD_LEN);
        // Going through spaces_set keeps numSpaces right even if a column is listed twice.
        spaces_set(spaces[j], true);
    }
}

// Inserts the given characters as new space columns before column at, then moves counts, log
// records, nodes and tags that lie behind it. Length is raised last because the shifting loops
// still need the old value.
bool Chord::addColumns(int at, const stringbuffer& chars) {
    changes++;
    const int addlen = chars.getLen();
    const int chordLength = length;
    SAFE_ASSERT(chordLength + addlen <= (MAX_CHORD_LEN - 1));
    const int n = addlen;
    // Space bits above the highest one set stay clear.
    int top = MAX_CHORD_LEN / 2 - 1;
    while (top >= 0 && (cols[top] & 0x88) == 0) top--;
    // Turns the byte index into the highest column with a space bit, or -1 when there is none, so
    // the loop below can skip the empty tail.
    top = top < 0 ? -1 : 2 * top + ((cols[top] & 0x80) != 0 ? 1 : 0);
    int spaceDelta = 0;
    // Runs from the top down, as each bit is read n columns lower and must not have been
    // overwritten yet. Only bits that change are flipped, and spaceDelta records the net change
    // for numSpaces.
    for (int i = std::min(MAX_CHORD_LEN - 1, top + n); i >= at + n; i--) {
        const uint8_t bit = i & 1 ? 0x80 : 0x08;
        const bool on = spaces_test(i - n);
        if (on != ((cols[i >> 1] & bit) != 0)) {
            cols[i >> 1] ^= bit;
            spaceDelta += on ? 1 : -1;
        }
    }
    SAFE_ASSERT(numSpaces + spaceDelta >= 0);
    numSpaces = uint16_t(numSpaces + spaceDelta);
    // These columns may still hold old space bits, which spaces_set does not count again.
    for (int i = at; i < at + n; i++) spaces_set(i, true);
    // The arrays must reach the new last column before any value is shifted up into it.
    if (colDepthType != 0 && sizeOfCode(colDepthSize) < length + n) resetColArray(MAX_CHORD_LEN, colDepthType);
    const int type = colDepthType;
    // Letters and counts move from the top down for the same reason as the space bits.
    // storeColChar touches only the letter, so the bits placed above survive.
    for (int i = length + n - 1; i >= at + n; i--) {
        storeColChar(cols, i, getColChar(i - n), char2bits);
        if (type != 0) {
            storeChordColValue(colDepth, i, chordColValue(colDepth, i - n, type), type);
            storeChordColValue(colDiff, i, chordColValue(colDiff, i - n, type), type);
        }
    }
    // The new columns begin with zero counts; the node loop below adds one to the depth for each
    // node that spans them.
    for (int i = 0; i < n; i++) {
        setColChar(at + i, chars[i]);
        if (colDepthType != 0) {
            _set(colDepth, at + i, 0);
            _set(colDiff, at + i, 0);
        }
    }
    // Log records carry chord columns, so those at or behind the insertion point move along with
    // the letters they were compared with.
    for (Ptr<DiffCnt> d = diffCnts; d != nullptr; d = d->next)
        if (d->column >= at) d->column = uint16_t(d->column + n);
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
        const int offset = cn->getChordOffset();
        // With two columns inserted at 10, a node starting at 10 moves to 12, one ending at 10
        // stays as it is, and one covering 5 to 14 is lengthened across them.
        if (offset >= at) {
            SAFE_ASSERT(offset + n >= 0 && offset + n < MAX_CHORD_LEN);
            cn->setChordOffset(offset + n);
        } else if (offset < at && at < offset + cn->getChordLength()) {
            cn->addColumns(at, n);
            // The node now covers the new columns. Their difference count stays 0, since on a
            // space column a gap is no difference.
            for (int i = 0; i < n; i++) asmChangeColDepth(at + i, 1);
        }
    }
    markEdgesDirty();
    modified = true;
    for (TagChordNode* t = tagList; t != nullptr; t = t->chordNext) {
        // Start and end are tested separately, so a tag around the insertion point has only its
        // far border moved.
        if (t->start >= at) t->start += n;
        if (t->end >= at) t->end += n;
    }
    length = uint16_t(length + n);
    // Tells the caller whether a run of one letter continues from the last inserted column into
    // the one behind it.
    return at + n < length && getColChar(at + n) == getColChar(at + n - 1);
}

void Chord::setLength(int n) {
    changes++;
    // Arrays may hold old values beyond the length, as shrinking does not clear them; columns that
    // come into use are therefore set to 0 first.
    if (n > length && colDepthType != 0) {
        if (sizeOfCode(colDepthSize) < n) resetColArray(MAX_CHORD_LEN, colDepthType);
        for (int c = length; c < n; c++) {
            _set(colDepth, c, 0);
            _set(colDiff, c, 0);
        }
    }
    length = uint16_t(n);
}

void Chord::setLengthIfMax(int n) {
    if (n > length) setLength(n);
}

int Chord::getNumEdges(int end) const {
    SAFE_ASSERT(end == 0 || end == 1);
    return numEdges[end & 1];
}

// ---------------------------------------------------------------- column arrays

void Chord::resetColArray(int newsize, int newtype) {
    changes++;
    const int newcode = codeOfSize(newsize);
    // Both arrays share one size and type, so one comparison decides for the pair. Size and type
    // may only grow.
    if (newcode == colDepthSize && newtype == colDepthType) return;
    SAFE_ASSERT(newsize >= sizeOfCode(colDepthSize) && newtype >= colDepthType);
    void* nd = allocColArray(newsize, newtype);
    void* nf = allocColArray(newsize, newtype);
    const int oldsize = sizeOfCode(colDepthSize);
    const int oldtype = colDepthType;
    const int oldcode = colDepthSize;
    void* od = colDepth;
    void* of = colDiff;
    // Arrays from the free lists hold arbitrary contents, so both are cleared in full, including
    // the columns beyond those copied.
    memset(nd, 0, size_t(newsize) * size_t(bytesOfType(newtype)));
    memset(nf, 0, size_t(newsize) * size_t(bytesOfType(newtype)));
    colDepth = nd;
    colDiff = nf;
    colDepthType = uint16_t(newtype);
    colDepthSize = uint16_t(newcode);
    for (int c = 0; c < oldsize; c++) {
        _set(nd, c, _get(od, c, oldtype));
        _set(nf, c, _get(of, c, oldtype));
    }
    if (oldtype != 0) {
        // The old pair goes back under its old size and type, not the codes just stored in the
        // chord.
        freeColArray(sizeOfCode(oldcode), oldtype, od);
        freeColArray(sizeOfCode(oldcode), oldtype, of);
    }
}

// Takes an array from the thread's own list, refilling that list with 40 from the shared one when
// it is empty. The contents are not initialized.
void* Chord::allocColArray(int size, int type) {
    SAFE_ASSERT(size == 32 || size == 256 || size == MAX_CHORD_LEN);
    SAFE_ASSERT(type >= 1 && type <= 3);
    const int idx = 3 * sizeIndex(size) + (type - 1);
    std::vector<void*>& list = (*colDepthFreeListsBuf).lists[idx];
    if (list.empty()) {
        ThreadLock lock(globalColDepthFreeListMutex);
        std::vector<void*>& shared = globalColDepthFreeList[idx];
        // A shared list with at most 99 arrays gets 200 more, so at least 100 are there before 40
        // are taken.
        if (shared.size() <= 99)
            for (int i = 0; i < 200; i++) shared.push_back(safeMalloc(size_t(size) * size_t(bytesOfType(type))));
        for (int i = 0; i < 40; i++) {
            list.push_back(shared.back());
            shared.pop_back();
        }
    }
    void* a = list.back();
    list.pop_back();
    return a;
}

// The size and type must be those the array was allocated with, because the list index is computed
// from them and the next taker relies on the array being that large.
void Chord::freeColArray(int size, int type, void* array) {
    SAFE_ASSERT(size == 32 || size == 256 || size == MAX_CHORD_LEN);
    SAFE_ASSERT(type >= 1 && type <= 3);
    const int idx = 3 * sizeIndex(size) + (type - 1);
    std::vector<void*>& list = (*colDepthFreeListsBuf).lists[idx];
    list.push_back(array);
    // At 101 arrays 60 go to the shared list and 41 stay, so a thread that frees and allocates by
    // turns seldom needs the lock.
    if (list.size() > 100) {
        ThreadLock lock(globalColDepthFreeListMutex);
        for (int i = 0; i < 60; i++) {
            globalColDepthFreeList[idx].push_back(list.back());
            list.pop_back();
        }
    }
}

// Releases arrays waiting in the per-thread and shared lists. An array still held by a chord is in
// neither list and is not reached from here.
void Chord::freeColArrays() {
    colDepthFreeListsBuf.iterStart();
    while (colDepthFreeListsBuf.iterHasMore()) {
        ColArrayLists& l = colDepthFreeListsBuf.iterNext();
        for (auto& v : l.lists) {
            for (void* a : v) safeFree(a);
            v.clear();
        }
    }
    ThreadLock lock(globalColDepthFreeListMutex);
    for (auto& v : globalColDepthFreeList) {
        for (void* a : v) safeFree(a);
        v.clear();
    }
}

// Makes room for a value at a column: more columns if it lies past the arrays, wider entries if
// the value does not fit. In one-byte arrays 300 leads to two bytes and 70000 straight to four.
void Chord::_widenFor(int col, int value) {
    if (col >= sizeOfCode(colDepthSize)) resetColArray(MAX_CHORD_LEN, colDepthType);
    if (value > 65535 && colDepthType < 3)
        resetColArray(sizeOfCode(colDepthSize), 3);
    else if (value >= 256 && colDepthType == 1)
        resetColArray(sizeOfCode(colDepthSize), 2);
}

void Chord::asmChangeColDepth(int col, int delta) {
    changes++;
    const int newdepth = getDepthAt(col) + delta;
    SAFE_ASSERT(newdepth >= 0);
    if (colDepthType == 0) return;
    // Widening may replace the arrays, so it has to come before the store.
    _widenFor(col, newdepth);
    _set(colDepth, col, newdepth);
}

// Adds delta to the depth of columns from up to but not including to; an empty range or a chord
// without arrays is left alone.
void Chord::_changeDepthRange(int from, int to, int delta) {
    changes++;
    if (colDepthType == 0 || from >= to) return;
    if (to > sizeOfCode(colDepthSize)) resetColArray(MAX_CHORD_LEN, colDepthType);
    // One-byte entries far from their limits: plain loop; otherwise entry by entry.
    if (colDepthType == 1) {
        uint8_t* d = static_cast<uint8_t*>(colDepth);
        int c = from;
        for (; c < to; c++) {
            const int v = d[c] + delta;
            // A depth of 255 plus one stops here. The slower loop then widens the arrays, after
            // which d points to a released array, so the fast loop is not entered again.
            if (v < 0 || v > 255) break;
            d[c] = uint8_t(v);
        }
        for (; c < to; c++) asmChangeColDepth(c, delta);
        return;
    }
    for (int c = from; c < to; c++) asmChangeColDepth(c, delta);
}

// Changes one column's difference count. The limits are tested here before _widenFor is called,
// which spares the call for the usual small values.
inline void Chord::_addColDiff(int col, int delta) {
    changes++;
    const int newdiff = getDiffAt(col) + delta;
    SAFE_ASSERT(newdiff >= 0);
    if (colDepthType == 0) return;
    if (col >= sizeOfCode(colDepthSize) || (colDepthType == 1 && newdiff >= 256) ||
        (colDepthType == 2 && newdiff > 65535))
        _widenFor(col, newdiff);
    _set(colDiff, col, newdiff);
}

void Chord::asmChangeColDiff(int col, int delta) { _addColDiff(col, delta); }

// Puts one record in front of the log. A record is a change and not a total: adding a node's base
// logs +1, taking it out logs -1, and readers sum the records of a column and base.
void Chord::addDiffCnt(int col, char base, int count) {
    changes++;
    Ptr<DiffCnt> d = Ptr<DiffCnt>::alloc();
    d->column = uint16_t(col);
    d->base = base;
    d->count = int8_t(count);
    d->next = diffCnts;
    diffCnts = d;
    // A deep chord's log would grow with every read that enters it, and its readers walk it
    // whole: summed at twice its last size, it stays within the chord's own differences.
    if (++diffLogLen > diffLogLimit) compactDiffCnts();
}

// The length limit returns to its floor along with the count, so a refilled log is compacted as
// early as a new one.
void Chord::clearDiffCnts() {
    changes++;
    while (diffCnts != nullptr) {
        Ptr<DiffCnt> d = diffCnts;
        diffCnts = d->next;
        d.free();
    }
    diffLogLen = 0;
    diffLogLimit = kDiffLogFloor;
}

// Sums the log per column and base and rewrites it with as few records as the one-byte counts
// allow. The sums come back to 0 on the way, which the next use relies on.
void Chord::compactDiffCnts() {
    changes++;
    int* const sum = (*chordScratchBuf).logSums.data();
    auto slot = [](const DiffCnt& r) {
        return size_t(r.column) * 8 + size_t(SeqUtil::charToThreeBits(r.base));
    };
    // The first pass only sums; the records themselves stay untouched until the totals are
    // complete.
    for (Ptr<DiffCnt> d = diffCnts; d != nullptr; d = d->next) {
        SAFE_ASSERT(d->column < MAX_CHORD_LEN);
        sum[slot(*d)] += d->count;
    }
    // The first record of a column and base met takes the sum (more records after it where
    // the sum is past a record's range); the others, and those whose sum is 0, are released.
    Ptr<DiffCnt> head, tail;
    uint32_t n = 0;
    auto append = [&](Ptr<DiffCnt> r) {
        if (tail == nullptr)
            head = r;
        else
            tail->next = r;
        tail = r;
        n++;
    };
    for (Ptr<DiffCnt> d = diffCnts; d != nullptr;) {
        Ptr<DiffCnt> next = d->next;
        // A zero means the records cancel out or an earlier record has already taken the sum;
        // either way this one is released.
        if (int& left = sum[slot(*d)]; left == 0) {
            d.free();
        } else {
            const uint16_t column = d->column;
            const char base = d->base;
            for (Ptr<DiffCnt> r = d;; r = Ptr<DiffCnt>::alloc()) {
                // Counts are one signed byte, so a sum of 300 becomes records of 127, 127 and 46.
                const int take = std::max(-127, std::min(127, left));
                r->column = column;
                r->base = base;
                r->count = int8_t(take);
                left -= take;
                append(r);
                if (left == 0) break;
            }
        }
        d = next;
    }
    if (tail != nullptr) tail->next = Ptr<DiffCnt>();
    diffCnts = head;
    diffLogLen = n;
    // The next compaction comes when the log has grown past twice its present size, or past the
    // floor if that is larger.
    diffLogLimit = std::max(kDiffLogFloor, 2 * n);
}

// Rebuilds depths, difference counts and the log from the node list. The columns must already hold
// their final letters and spaces, since the log is decided against them; trim calls setColumns
// first for this reason.
void Chord::recomputeColDepthDiff() {
    changes++;
    if (colDepthType == 0) return;
    if (sizeOfCode(colDepthSize) < length) resetColArray(MAX_CHORD_LEN, colDepthType);
    memset(colDepth, 0, size_t(length) * size_t(bytesOfType(colDepthType)));
    memset(colDiff, 0, size_t(length) * size_t(bytesOfType(colDepthType)));
    clearDiffCnts();
    // Depths from the spans' starts and ends summed over the columns once; the arrays grow as
    // adding one over each span would grow them.
    std::vector<int>& delta = (*chordScratchBuf).spanDelta;
    std::fill(delta.begin(), delta.end(), 0);
    int top = 0;
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
        const int off = cn->getChordOffset(), end = cn->getChordEndOffset();
        if (off >= end) continue;
        SAFE_ASSERT(end <= MAX_CHORD_LEN);
        // One step up where a span starts and one down behind its end: spans 0 to 3 and 2 to 5,
        // ends excluded, give steps 1 0 1 -1 0 -1 and so depths 1 1 2 1 1.
        delta[size_t(off)]++;
        delta[size_t(end)]--;
        top = std::max(top, end);
    }
    if (top > 0) {
        if (top > sizeOfCode(colDepthSize)) resetColArray(MAX_CHORD_LEN, colDepthType);
        int run = 0, most = 0;
        for (int c = 0; c < top; c++) {
            run += delta[size_t(c)];
            // The step is added to run before its slot is reused for the depth. Columns past the
            // length were not cleared above, so their old value is carried in.
            delta[size_t(c)] = run + (c < length ? 0 : _get(colDepth, c));
            most = std::max(most, delta[size_t(c)]);
        }
        // Column 0 lies inside the arrays, so this call can only widen the entries, to fit the
        // largest depth, before all are stored in one pass.
        _widenFor(0, most);
        switch (colDepthType) {
        case 1: storeColValues<uint8_t>(colDepth, delta.data(), top); break;
        case 2: storeColValues<uint16_t>(colDepth, delta.data(), top); break;
        default: storeColValues<uint32_t>(colDepth, delta.data(), top); break;
        }
    }
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
        const int off = cn->getChordOffset();
        const DiffList d(cn);
        for (int i = 0, n = d.size(); i < n; i++) {
            const int col = off + d.col(i);
            const char b = d.ch(i);
            // A gap, or the column's own letter on a space column, is counted as a difference but
            // not logged. Readers get the number of these as differences less records.
            if (b != '-' && b != getColChar(col)) addDiffCnt(col, b, 1);
            _addColDiff(col, 1);
        }
    }
}

/// Adds (sign +1) or takes out (-1) a node's differences: difference counts when diffCount,
/// log records for non-gap bases unlike their column always.
void Chord::_logDiffs(ChordNodePtr cn, int sign, bool diffCount) {
    const int off = cn->getChordOffset();
    const DiffList d(cn);
    for (int i = 0, n = d.size(); i < n; i++) {
        const int col = off + d.col(i);
        // The letter is compared with the chord's present column, so a node's records cancel only
        // if the columns have not changed between adding and taking out.
        const char b = d.ch(i);
        if (diffCount) _addColDiff(col, sign);
        if (b != '-' && b != getColChar(col)) addDiffCnt(col, b, sign);
    }
}

// ---------------------------------------------------------------- node list

char Chord::getNodeChar(ChordNodePtr cn, int col) const {
    const int rel = col - cn->getChordOffset();
    const int n = cn->getNumDiffs();
    for (int i = 0; i < n; i++) {
        const int c = cn->getDiffCol(i);
        if (c == rel) return cn->getDiffChar(i);
        // Differences are stored by ascending column, so the search can stop once it has passed
        // the one asked for.
        if (c > rel) break;
    }
    return spaces_test(col) ? '-' : getColChar(col);
}

void Chord::_fillText(ChordNodePtr cn, std::vector<char>& nb) const {
    _walkNode(cn, [&nb](int col, char ch) { nb[size_t(col)] = ch; });
}

// Links a node at the head of the list and adds its span and present differences to the counts.
void Chord::updateList(ChordNodePtr cn) {
    changes++;
    SAFE_ASSERT(cn->getChordId() == getId());
    // The arrays are built before the node is linked, so the recount does not include it and the
    // code below adds it exactly once.
    if (colDepthType == 0 && numNodes > CHORD_THICKNESS_THRESHOLD) {
        initializeColInfoArrays();
        recomputeColDepthDiff();
    }
    // The length grows before the depth does, because setLength clears the counts of the columns
    // it adds.
    setLengthIfMax(cn->getChordEndOffset());
    cn->setChordNext(nodeList);
    nodeList = cn;
    numNodes++;
    if (colDepthType != 0) {
        _changeDepthRange(cn->getChordOffset(), cn->getChordEndOffset(), 1);
        _logDiffs(cn, 1, true);
    }
}

// Enters a node whose characters are given in align, one per column of its span. If exact is set,
// align is not read and the node is stored without differences.
void Chord::addToList(ChordNodePtr cn, const stringbuffer& align, bool exact) {
    changes++;
    SAFE_ASSERT(cn->getChordId() == getId());
    SAFE_ASSERT(cn->getChordEndOffset() < MAX_CHORD_LEN);
    std::vector<std::pair<int, char>>& diffs = (*chordScratchBuf).diffs;
    diffs.clear();
    if (!exact) {
        const int offset = cn->getChordOffset();
        const int len = cn->getChordLength();
        int gapcnt = 0;
        for (int i = 0; i < len; i++) {
            const char a = align[i];
            if (a == '-') gapcnt++;
            // Inside the chord the node is compared with the columns. Past the end it supplies
            // them: length is not raised until updateList, so the test keeps its meaning through
            // the loop.
            if (offset + i < length) {
                const char expected = spaces_test(offset + i) ? '-' : getColChar(offset + i);
                if (a != expected) {
                    SAFE_ASSERT(getColChar(offset+i) != '*');
                    diffs.emplace_back(i, a);
                }
            } else {
                // A column that this node founds must have a base, as a gap would leave it without
                // a letter.
                SAFE_ASSERT(align[i] != '-');
                setColChar(offset + i, a);
                if (isAssembly) spaces_set(offset + i, false);
                modified = true;
            }
        }
        // Each column of the span is either one base of the sequence or one gap.
        SAFE_ASSERT(cn->getSeqLength() + gapcnt == cn->getChordLength());
    }
    updateList(cn);
    // updateList has added whatever differences the node arrived with; they are taken out again
    // before the new list replaces them.
    if (colDepthType != 0) _logDiffs(cn, -1, true);
    cn->setDiffs(diffs);
    if (colDepthType != 0) _logDiffs(cn, 1, true);
}

// Unlinks a node and, with updateCounts, takes its span and differences out of the counts.
// mergeNodes passes false because the merged node goes on covering those columns.
void Chord::removeFromList(ChordNodePtr cn, bool updateCounts) {
    changes++;
    SAFE_ASSERT(cn->getChordId() == getId());
    if (colDepthType != 0 && updateCounts) {
        // Has to come first, while the node still has the offset and differences it was counted
        // with.
        _changeDepthRange(cn->getChordOffset(), cn->getChordEndOffset(), -1);
        _logDiffs(cn, -1, true);
    }
    if (nodeList == cn) {
        nodeList = cn->getChordNext();
    } else {
        // The list is singly linked, so the predecessor is found by a walk whose cost grows with
        // the number of nodes.
        ChordNodePtr prev = nodeList;
        while (prev != nullptr && prev->getChordNext() != cn) prev = prev->getChordNext();
        if (prev == nullptr) {
            fatal("Error:  Delete error in Chord::chordRemoveFromList().\n");
            return;
        }
        prev->setChordNext(cn->getChordNext());
    }
    numNodes--;
    cn->setChordNext(nullptr);
    cn->setChordId(INTNULL);
    markEdgesDirty();
    modified = true;
}

// Replaces a node's characters, optionally extending its span to the left. Columns are read from
// seq by chord position or relative to the old offset, depending on inChordCoords; the right end
// stays.
bool Chord::resetNodeSequence(ChordNodePtr cn, const stringbuffer& seq, bool inChordCoords, int newoffset) {
    changes++;
    const int offset = cn->getChordOffset();
    // INTNULL stands for keeping the offset. Otherwise the new offset may not lie to the right of
    // the old one.
    if (newoffset == INTNULL) newoffset = offset;
    SAFE_ASSERT(newoffset <= offset);
    std::vector<std::pair<int, char>>& diffs = (*chordScratchBuf).diffs;
    diffs.clear();
    const int end = cn->getChordEndOffset();
    for (int c = newoffset; c < end; c++) {
        const char ch = inChordCoords ? seq[c] : seq[c - offset];
        const char expected = spaces_test(c) ? '-' : getColChar(c);
        // Differences are stored relative to the new offset: with the offset moved from 20 to 17,
        // a mismatch in column 19 is kept as 2.
        if (ch != expected) diffs.emplace_back(c - newoffset, ch);
        if (c < offset && isAssembly) asmChangeColDepth(c, 1);
    }
    // The old differences are taken out while offset and list are still the old ones; the new ones
    // go in after both have changed.
    _logDiffs(cn, -1, isAssembly);
    if (newoffset != offset) {
        cn->setChordLength(cn->getChordLength() + offset - newoffset);
        cn->setChordOffset(newoffset);
    }
    cn->setDiffs(diffs);
    _logDiffs(cn, 1, isAssembly);
    return checkNode(cn);
}

// Appends to out without clearing it; with gapped off the gaps are left out and only the bases
// follow one another.
void Chord::getNodeSequence(ChordNodePtr cn, stringbuffer& out, bool gapped) const {
    _walkNode(cn, [&out, gapped](int, char ch) {
        if (gapped || ch != '-') out.append(ch);
    });
}

// Writes each character at its chord column, so news must reach the node's end column and keeps
// its contents outside the span.
void Chord::fillNodeSequence(ChordNodePtr cn, stringbuffer& news) const {
    CHORD_CHECK(news.getLen() >= cn->getChordEndOffset(), "news.length() >= cn->getChordEndOffset()");
    _walkNode(cn, [&news](int col, char ch) { news[col] = ch; });
}

void Chord::resetNumNodes() {
    changes++;
    int n = 0;
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) n++;
    numNodes = n;
}

// Sets the length to the farthest node end, or 0 without nodes. Columns and counts are not
// changed.
void Chord::resetLength() {
    changes++;
    int n = 0;
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext())
        n = std::max(n, cn->getChordEndOffset());
    length = uint16_t(n);
}

void Chord::addToTagList(TagChordNode* tcn) {
    tcn->chordNext = tagList;
    tagList = tcn;
}

void Chord::removeFromTagList(TagChordNode* cn) {
    SAFE_ASSERT(cn != __null);
    if (cn == nullptr) return;
    if (tagList == cn) {
        tagList = cn->chordNext;
        cn->chordNext = nullptr;
        return;
    }
    TagChordNode* prev = tagList;
    while (prev != nullptr && prev->chordNext != cn) prev = prev->chordNext;
    SAFE_ASSERT(prev != __null);
    if (prev == nullptr) return;
    prev->chordNext = cn->chordNext;
    cn->chordNext = nullptr;
}

// Lets cn take over the range of the tag node after it in the sequence. Nothing happens if they
// differ in chord or strand, or if next overlaps cn or lies on its wrong side.
void Chord::mergeTagNodes(TagChordNode* cn, TagChordNode* next) {
    SAFE_ASSERT(cn->seqNext == next);
    if (next->chordId != cn->chordId || next->strand != cn->strand) return;
    if (cn->strand == 0) {
        if (next->start < cn->end) return;
        // On strand 0 the range grows at its end; on the other strand start is the larger column,
        // so the range grows there.
        cn->end = next->end;
    } else {
        if (cn->start < next->end) return;
        cn->start = next->start;
    }
    // The absorbed node is only marked as being in no chord and is still linked in the lists, so
    // unlinking it is up to the caller.
    next->chordId = INTNULL;
    next->start = 0;
    next->end = 0;
}

// ---------------------------------------------------------------- split, merge, trim a node

ChordNodePtr Chord::splitNode(ChordNodePtr cn, int col, bool* ok) {
    changes++;
    SAFE_ASSERT(cn->getChordId() == getId());
    const int offset = cn->getChordOffset();
    const int end = cn->getChordEndOffset();
    // Only a column strictly inside the node splits it. At or beyond either end nothing is done,
    // which counts as success: ok is true and the returned pointer is null.
    if (!(offset < col && col < end)) {
        if (ok != nullptr) *ok = true;
        return ChordNodePtr();
    }
    ChordScratch& s = *chordScratchBuf;
    std::vector<std::pair<int, char>>& list1 = s.diffs2;
    std::vector<std::pair<int, char>>& list2 = s.diffs;
    list1.clear();
    list2.clear();
    const int len1 = col - offset, len2 = end - col;
    for (int i = 0; i < cn->getNumDiffs(); i++) {
        const int c = cn->getDiffCol(i);
        if (c < len1)
            list1.emplace_back(c, cn->getDiffChar(i));
        else
            list2.emplace_back(c - len1, cn->getDiffChar(i));
    }
    int gapcnt1 = 0, gapcnt2 = 0;
    // Gap columns take up no bases, so each part's share of the sequence is its number of columns
    // less its gaps.
    for (ChordCNSpaceIter it(this, cn); !it.atEnd(); ++it) (it.col < col ? gapcnt1 : gapcnt2)++;
    const int charcnt1 = len1 - gapcnt1, charcnt2 = len2 - gapcnt2;
    const int strand = cn->getSeqStrand();
    const int start1 = std::abs(cn->getSeqStart());
    // Ten columns with one gap hold bases 1 up to 10, the end excluded. Splitting after four
    // columns that include the gap gives 1 to 4 and 4 to 10. On the reverse strand the same node
    // runs from 9 to 0 and splits into 9 to 6 and 6 to 0.
    const int end1 = strand == 0 ? start1 + charcnt1 : start1 - charcnt1;
    const int start2 = end1;
    const int end2 = cn->getSeqEnd();
    // The right part's bases must agree with what the range leaves over. If they do not, no node
    // has been changed yet, and the split is reported or given up.
    if ((strand == 0 && end2 - start2 != charcnt2) || (strand == 1 && start2 - end2 != charcnt2)) {
        if (ok != nullptr && !consoleTrouble("SplitNode problem")) {
            *ok = false;
            return ChordNodePtr();
        }
        printf("Thread:  %d\n", Thread::currentNumber());
        printf("SplitNode problem:  split offset is %d, orig node %d:%d..%d  for seq %d:%d..%d:  ", col, getId(),
               offset, end, cn->getSeqId(), start1, end2);
        for (int i = 0; i < cn->getNumDiffs(); i++) printf("%d/%c  ", cn->getDiffCol(i), cn->getDiffChar(i));
        stringbuffer& gapped = s.sb;
        gapped.clear();
        getNodeSequence(cn, gapped, true);
        printf("\n      %s\n", gapped.c_str());
        printf("   Spaces list:  ");
        for (ChordCNSpaceIter it(this, cn); !it.atEnd(); ++it) printf("%d   ", it.col);
        printf("\n");
        printf("   charcnt1=%d  charcnt2=%d  gapcnt1=%d  gapcnt2=%d  start1=%d  end1=%d  start2=%d  end2=%d\n", charcnt1,
               charcnt2, gapcnt1, gapcnt2, start1, end1, start2, end2);
        printf("   len1=%d  len2=%d\n", len1, len2);
        fflush(stdout);
        if (ok != nullptr) {
            *ok = false;
            return ChordNodePtr();
        }
        ask(stdout);
        SAFE_ASSERT(! ( (strand == 0 && end2 - start2 != charcnt2) || (strand == 1 && start2 - end2 != charcnt2) ));
        return ChordNodePtr();
    }
    ChordNodePtr nn = ChordNode::newNode();
    nn->setChordId(cn->getChordId());
    nn->setSeqId(cn->getSeqId());
    // The new node follows cn in the sequence on both strands. A reverse sequence runs from right
    // to left through the chord, so there the new node takes the left columns and cn keeps the
    // right ones.
    ChordNodePtr low = strand == 0 ? cn : nn;
    ChordNodePtr high = strand == 0 ? nn : cn;
    low->setChordOffset(offset);
    low->setChordLength(len1);
    low->setSeqRange(start1, end1);
    high->setChordOffset(col);
    high->setChordLength(len2);
    high->setSeqRange(end1, end2);
    // list2 lives in the scratch that setDiffs of `low` does not touch.
    high->setDiffs(list2);
    low->setDiffs(list1);
    // Both lists get the new node directly after cn. The two parts cover the same columns with the
    // same characters as before, so depths, differences and log stay valid.
    nn->setSeqNext(cn->getSeqNext());
    cn->setSeqNext(nn);
    nn->setChordNext(cn->getChordNext());
    cn->setChordNext(nn);
    numNodes++;
    if (ok != nullptr) *ok = true;
    return nn;
}

// Tells whether b can be joined to a: same chord, sequence and strand, no overlap, and b
// continuing exactly where a stops in the sequence. On the reverse strand b has to lie to the left
// of a.
bool Chord::canMergeNodes(ChordNodePtr a, ChordNodePtr b) const {
    if (a->getChordId() != getId() || b->getChordId() != getId()) return false;
    if (a->getSeqId() != b->getSeqId() || a->getSeqStrand() != b->getSeqStrand()) return false;
    int gap;
    if (a->getSeqStrand() == 0) {
        if (b->getChordOffset() < a->getChordEndOffset()) return false;
        if (a->getSeqEnd() != b->getSeqStart()) return false;
        gap = b->getChordOffset() - a->getChordEndOffset();
    } else {
        if (a->getChordOffset() < b->getChordEndOffset()) return false;
        // A reverse node's start is stored negative, hence the sign change before it is compared
        // with b's end.
        if (b->getSeqEnd() != -a->getSeqStart()) return false;
        gap = a->getChordOffset() - b->getChordEndOffset();
    }
    // In an assembly chord a gap of any width may be bridged, otherwise one of at most 50 columns.
    return isAssembly || gap <= 50;
}

// Extends a over b and over the columns between them. The differences are joined from left to
// right, so the list stays ascending: the left node's, those of the bridge, then the right node's
// shifted to the new offset.
void Chord::mergeNodes(ChordNodePtr a, ChordNodePtr b, bool deleteSecond) {
    changes++;
    const bool forward = a->getSeqStrand() == 0;
    ChordNodePtr first = forward ? a : b;
    ChordNodePtr second = forward ? b : a;
    std::vector<std::pair<int, char>>& merged = (*chordScratchBuf).diffs3;
    merged.clear();
    const int foff = first->getChordOffset();
    for (int i = 0; i < first->getNumDiffs(); i++) merged.emplace_back(first->getDiffCol(i), first->getDiffChar(i));
    // The merged node reads a gap in each bridge column. That is a difference except on a space
    // column, and gaps need no log record.
    for (int c = first->getChordEndOffset(); c < second->getChordOffset(); c++) {
        if (!spaces_test(c)) merged.emplace_back(c - foff, '-');
        if (colDepthType != 0) {
            asmChangeColDepth(c, 1);
            if (!spaces_test(c)) asmChangeColDiff(c, 1);
        }
    }
    const int shift = second->getChordOffset() - foff;
    for (int i = 0; i < second->getNumDiffs(); i++)
        merged.emplace_back(second->getDiffCol(i) + shift, second->getDiffChar(i));
    const int newLen = second->getChordEndOffset() - foff;
    // On the reverse strand the left node b holds the higher bases: 9 to 6 in b and 6 to 0 in a
    // become 9 to 0.
    if (forward)
        a->setSeqRange(a->getSeqStart(), b->getSeqEnd());
    else
        a->setSeqRange(-b->getSeqStart(), a->getSeqEnd());
    a->setChordOffset(foff);
    a->setChordLength(newLen);
    a->setDiffs(merged);
    a->setSeqNext(b->getSeqNext());
    // b's columns now count for a, so b is unlinked without changing the counts. Without
    // deleteSecond it stays in the chord's list.
    if (deleteSecond) {
        removeFromList(b, false);
        ChordNode::deleteNode(b);
    }
}

// Writes each column's letter, and the same with spaces shown as '-', at the column's own index in
// the two buffers. Columns outside the range asked for keep old contents.
void Chord::_loadColumnText(int from, int to, char* colChars, char* consChars) const {
    auto one = [&](int c) {
        const uint8_t v = cols[c >> 1];
        const char ch = bits2char[(v >> maskshift[c & 1]) & 7];
        colChars[c] = ch;
        consChars[c] = (v & (c & 1 ? 0x80 : 0x08)) != 0 ? '-' : ch;
    };
    if (from >= to) return;
    // An odd first column shares its byte with a column outside the range, so it is done alone; a
    // last even column likewise.
    if (from & 1) one(from++);
    // Whole bytes: the even column's letter in the high nibble, its space bit 0x08; the odd
    // column's letter in the low nibble, its space bit 0x80.
    static const auto pairs = [] {
        struct Pair {
            char col[2], cons[2];
        };
        std::array<Pair, 256> t{};
        for (int v = 0; v < 256; v++) {
            Pair& p = t[size_t(v)];
            p.col[0] = bits2char[(v >> 4) & 7];
            p.col[1] = bits2char[v & 7];
            p.cons[0] = (v & 0x08) != 0 ? '-' : p.col[0];
            p.cons[1] = (v & 0x80) != 0 ? '-' : p.col[1];
        }
        return t;
    }();
    int c = from;
    for (; c + 1 < to; c += 2) {
        const auto& p = pairs[cols[c >> 1]];
        memcpy(colChars + c, p.col, 2);
        memcpy(consChars + c, p.cons, 2);
    }
    if (c < to) one(c);
}

// Loads just the columns around one node and trims it; trimGaps loads the text once and calls
// _trimNodeText directly for many nodes.
void Chord::trimNode(ChordNodePtr cn) {
    changes++;
    const int off = cn->getChordOffset();
    const int end = cn->getChordEndOffset();
    if (end <= off) return;
    // The columns the trim can look at: the node's and the runs at its ends, one beyond.
    int lo = off, hi = end;
    while (lo > 0 && getColChar(lo - 1) == getColChar(lo)) lo--;
    while (hi < length && getColChar(hi) == getColChar(hi - 1)) hi++;
    ChordScratch& s = *chordScratchBuf;
    // The trim can extend the node through the runs at its ends and compares one column further,
    // so that much text must be valid.
    _loadColumnText(std::max(0, lo - 1), std::min(MAX_CHORD_LEN, hi + 1), s.colText.data(), s.consText.data());
    _trimNodeText(cn, s.colText.data(), s.consText.data());
}

bool Chord::_leadsItsRead(ChordNodePtr cn) const {
    if (isAssembly) return false;
    // A reverse node's next node holds the read's bases on its left; a forward node that goes on
    // from another node starts at its chord's first column (a piece on its left in the same
    // chord is rare and taken as none).
    if (cn->getSeqStart() < 0) return cn->getSeqNext().isNull();
    // A forward node leads its read if it starts at base 1, or anywhere behind the chord's first
    // column.
    return cn->getSeqStart() == 1 || cn->getChordOffset() > 0;
}

// Returns the column behind the run of equal letters at first. In columns AAAC from 0 that is 3.
// The result is first itself, meaning no head run, if the node does not lead its read or if the
// run fills it up to end.
int Chord::_headRunEnd(ChordNodePtr cn, int first, int end, const char* col) const {
    if (!_leadsItsRead(cn)) return first;
    int h = first + 1;
    while (h < end && col[h] == col[first]) h++;
    return h < end ? h : first;
}

// Brings a node's gaps into one fixed place within runs of equal letters, so that nodes with the
// same bases also agree in their gaps. The text is worked on in scratch, and the node and the
// counts change only if something moved.
void Chord::_trimNodeText(ChordNodePtr cn, const char* col, const char* cons) {
    changes++;
    ChordScratch& s = *chordScratchBuf;
    char* nb = s.text.data();
    const int off = cn->getChordOffset();
    const int end = cn->getChordEndOffset();
    if (end <= off) return;
    fillNodeText(cn, cons, nb);
    int fb = off, lb = end - 1;  // the first and the last base
    while (fb < lb && nb[fb] == '-') fb++;
    while (lb > fb && nb[lb] == '-') lb--;
    const int head = _headRunEnd(cn, fb, lb + 1, col);
    // Anything to move: a run going on left of the node (without a head run), a gap at either
    // end, a gap followed by the run's base, or in the head run a base followed by a gap.
    bool work = (head == fb && off > 0 && col[off - 1] == col[off]) || nb[off] == '-' || nb[end - 1] == '-';
    // Stops at the first gap that could move. The search leaves out the last column, which has
    // been tested already, so reading column c + 1 stays inside the node.
    for (const char* g = nb + off; !work; g++) {
        g = static_cast<const char*>(memchr(g, '-', size_t(nb + end - 1 - g)));
        if (g == nullptr) break;
        const int c = int(g - nb);
        work = c < head ? c > off && cons[c] != '-' && nb[c - 1] == col[c]
                        : col[c] == col[c + 1] && nb[c + 1] == col[c];
    }
    if (!work) return;
    // The read's bases stay as they are: the span grows by gaps, gaps and bases swap, and
    // only gaps are cut from its ends.
    int s0 = off, e0 = end;
    // In columns AAC a node covering AC from column 1 gets a gap in front; swapping gives A, gap,
    // C, so it now starts at 0. Added gaps that no base moves into are cut off again below.
    if (head == fb)
        while (s0 > 0 && col[s0 - 1] == col[s0]) nb[--s0] = '-';
    while (e0 < length && col[e0] == col[e0 - 1]) nb[e0++] = '-';
    bool moved = false;
    // Gaps move right through runs; a step from k changes only columns from k on, so the
    // columns left of it are found as they were. A head run's gaps move left instead, those
    // on the reference's columns only: a space column keeps its gap (the reference's own).
    const int lo = head == fb ? s0 : head;
    for (int k = e0 - 2; k >= lo; k--) {
        const void* g = memrchr(nb + lo, '-', size_t(k - lo + 1));
        if (g == nullptr) break;
        k = int(static_cast<const char*>(g) - nb);
        // With columns CAAAG a node reading C-AAG becomes CA-AG and then CAA-G, where the G stops
        // the gap. A base moves only onto a column with its own letter.
        for (int j = k; j <= e0 - 2 && nb[j] == '-' && nb[j + 1] == col[j] && nb[j + 1] == col[j + 1]; j++) {
            std::swap(nb[j], nb[j + 1]);
            moved = true;
        }
    }
    for (int k = fb + 1; k < head; k++) {
        if (nb[k] != '-') continue;
        // In the head run AAA followed by C, a read A-AC becomes -AAC, and once the leading gap is
        // cut the node starts one column later.
        for (int j = k; j > fb && cons[j] != '-' && nb[j - 1] == col[j]; j--) {
            std::swap(nb[j], nb[j - 1]);
            moved = true;
        }
    }
    while (s0 < e0 && nb[s0] == '-') s0++;
    while (e0 > s0 && nb[e0 - 1] == '-') e0--;
    // Same text and same span: the node, its log records and the edges are left untouched.
    if (!moved && s0 == off && e0 == end) return;
    if (colDepthType != 0) {
        markEdgesDirty();
        // Depth and difference counts follow the trim in assembly chords; in other chords only the
        // log does.
        if (isAssembly) _moveDepthRange(off, end, s0, e0);
        _logDiffs(cn, -1, isAssembly);
    }
    cn->setChordOffset(s0);
    cn->setChordLength(e0 - s0);
    std::vector<std::pair<int, char>>& diffs = s.diffs;
    diffs.clear();
    // Differences are few: words of 8 columns that agree are stepped over.
    for (int c = s0; c < e0; c++) {
        // Eight characters are compared at once. If they differ, c jumps to the first unequal one,
        // which is recorded, and the search goes on behind it.
        if (c + 8 <= e0) {
            uint64_t a, b;
            memcpy(&a, nb + c, 8);
            memcpy(&b, cons + c, 8);
            if (a == b) {
                c += 7;
                continue;
            }
            c += __builtin_ctzll(a ^ b) >> 3;  // the first column that differs (little-endian)
        } else if (nb[c] == cons[c]) {
            continue;
        }
        diffs.emplace_back(c - s0, nb[c]);
    }
    cn->setDiffs(diffs);
    if (colDepthType != 0) _logDiffs(cn, 1, isAssembly);
}

void Chord::_moveDepthRange(int from, int to, int newFrom, int newTo) {
    changes++;
    // The arrays grow as taking one off from..to-1 and adding one over newFrom..newTo-1 would
    // grow them; the columns of both keep their depth.
    if (to > sizeOfCode(colDepthSize) || (newFrom < newTo && newTo > sizeOfCode(colDepthSize)))
        resetColArray(MAX_CHORD_LEN, colDepthType);
    // An empty new span only takes the old one out.
    if (newFrom >= newTo) {
        _changeDepthRange(from, to, -1);
        return;
    }
    // Only columns in one span but not the other change. Moving 10 to 20 onto 8 to 18 lowers 18
    // and 19 and raises 8 and 9.
    _changeDepthRange(from, std::min(to, newFrom), -1);
    _changeDepthRange(std::max(from, newTo), to, -1);
    _changeDepthRange(newFrom, std::min(newTo, from), 1);
    _changeDepthRange(std::max(newFrom, to), newTo, 1);
}

// ---------------------------------------------------------------- edge lists

namespace {
// An edge is linked into two lists, one for each of its chord ends, and this picks the link for
// the given end. The end must be one of the edge's two, since a mismatch also yields 1. The two
// must differ, which addToEdges sees to.
inline int linkIndex(const ChordEdge& e, ChordEnd end) { return end == e.ends[0] ? 0 : 1; }
}  // namespace

// Links the edge into this chord's list only; the list at the other end takes a second call on the
// other chord.
void Chord::addEdge(ChordEdgePtr edge, int dir) {
    SAFE_ASSERT(dir == 0 || dir == 1);
    const int li = linkIndex(*edge, ChordEnd(id, dir));
    edge->nextEdges[li] = edges[dir];
    edges[dir] = edge;
    numEdges[dir]++;
}

// Unlinks the edge from one list and neither touches the other list nor frees the edge.
void Chord::removeEdge(ChordEdgePtr edge, int dir) {
    SAFE_ASSERT(dir == 0 || dir == 1);
    const ChordEnd me(id, dir);
    ChordEdgePtr prev;
    ChordEdgePtr next = edges[dir];
    while (next != nullptr && next != edge) {
        prev = next;
        next = next->nextEdges[linkIndex(*next, me)];
    }
    SAFE_ASSERT(next != __null && next == edge);
    if (next == nullptr) return;
    const int li = linkIndex(*edge, me);
    if (prev == nullptr)
        edges[dir] = edge->nextEdges[li];
    else
        prev->nextEdges[linkIndex(*prev, me)] = edge->nextEdges[li];
    edge->nextEdges[li] = nullptr;
    numEdges[dir]--;
}

// Walks the edges at one end of this chord for the one that leads to other; a null result means
// the two ends are not joined.
ChordEdgePtr Chord::findEdge(int dir, ChordEnd other) const {
    SAFE_ASSERT(dir == 0 || dir == 1);
    const ChordEnd me(id, dir);
    for (ChordEdgePtr e = edges[dir & 1]; e != nullptr; e = e->nextEdges[linkIndex(*e, me)])
        if (e->getOtherEnd(me) == other) return e;
    return ChordEdgePtr();
}

ChordEdgePtr Chord::getEdge(int dir, int n) const {
    SAFE_ASSERT(dir == 0 || dir == 1);
    const ChordEnd me(id, dir);
    ChordEdgePtr edge = edges[dir & 1];
    for (int i = 0; i < n; i++) {
        SAFE_ASSERT(edge != __null);
        if (edge == nullptr) return edge;
        edge = edge->nextEdges[linkIndex(*edge, me)];
    }
    return edge;
}

ChordEdgePtr Chord::getEdgeNoFail(ChordEnd end, int n) const {
    SAFE_ASSERT(end.second == 0 || end.second == 1);
    // An end that belongs to another chord gives null, and so does an n past the end of the list.
    if (end.first != id || (end.second != 0 && end.second != 1)) return ChordEdgePtr();
    ChordEdgePtr edge = edges[end.second];
    for (int i = 0; i < n && edge != nullptr; i++) {
        if (end == edge->ends[0])
            edge = edge->nextEdges[0];
        else if (end == edge->ends[1])
            edge = edge->nextEdges[1];
        else
            edge = nullptr;
    }
    return edge;
}

ChordEdgePtr Chord::getNodeEdge(int end, ChordNodePtr node) const {
    SAFE_ASSERT(isAssembly);
    SAFE_ASSERT(end == 0 || end == 1);
    const ChordEnd me(id, end);
    for (ChordEdgePtr e = edges[end & 1]; e != nullptr; e = e->nextEdges[linkIndex(*e, me)])
        if (e->find(me, node)) return e;
    return ChordEdgePtr();
}

void Chord::getEndEdges(int end, std::vector<ChordEdgePtr>& out) const {
    SAFE_ASSERT(isAssembly);
    SAFE_ASSERT(end == 0 || end == 1);
    const ChordEnd me(id, end);
    for (ChordEdgePtr e = edges[end & 1]; e != nullptr; e = e->nextEdges[linkIndex(*e, me)]) {
        const int col = e->getEndColumn(me, ChordNodePtr(), INTNULL);
        // Keeps only edges attached at the very border: column 0 for end 0, the last column for
        // end 1.
        if (end == 0 ? col == 0 : col == length - 1) out.push_back(e);
    }
}

// Flags the edges at both ends after node positions or columns have changed. Chords that are not
// assemblies are skipped.
void Chord::markEdgesDirty() {
    if (!isAssembly) return;
    for (int d = 0; d < 2; d++) {
        const ChordEnd me(id, d);
        for (ChordEdgePtr e = edges[d]; e != nullptr; e = e->nextEdges[linkIndex(*e, me)]) e->setDirtyFlag();
    }
}

namespace {
// A forward node is entered at the chord's end 0 and a reverse one at end 1.
inline ChordEnd entryEnd(ChordNodePtr nextCn) { return ChordEnd(nextCn->getChordId(), nextCn->getSeqStart() < 0 ? 1 : 0); }
}  // namespace

// Records the step from cn to the next node of its sequence in the edge between their two chord
// ends, creating that edge if needed. Both nodes must already be linked in the sequence and have
// their chords set.
void Chord::addToEdges(ChordNodePtr cn, Chord* nextChord, ChordNodePtr nextCn, bool mark) {
    SAFE_ASSERT(cn->getSeqId() == nextCn->getSeqId());
    SAFE_ASSERT(cn->getSeqNext() == nextCn);
    SAFE_ASSERT(cn->getChordId() == this->getId());
    SAFE_ASSERT(nextCn->getChordId() == nextChord->getId());
    const ChordEnd e1 = ChordEdge::nodeEnd(cn);
    const ChordEnd e2 = entryEnd(nextCn);
    // The step is already recorded. The edge is only checked to join the same two ends, in either
    // order, so a repeated call does no harm.
    if (nextCn->getEdgeNode() != nullptr) {
        ChordEdgePtr edge = nextCn->getEdgeNode()->getEdge();
        SAFE_ASSERT(edge != __null);
        SAFE_ASSERT(nextCn->getEdgeNode()->getPreviousChordNode() == cn);
        SAFE_ASSERT((edge->getEnd(0) == e1 && edge->getEnd(1) == e2) || (edge->getEnd(1) == e1 && edge->getEnd(0) == e2));
        return;
    }
    // No edge is made if both nodes meet at the same chord end or if bases lie between them.
    if (e1 == e2 || cn->getSeqAbsEnd() + 1 != nextCn->getSeqAbsStart()) return;
    ChordEdgePtr edge = findEdge(e1.second, e2);
    if (edge == nullptr) {
        edge = ChordEdgePtr::alloc();
        edge->clear();
        edge->set(e1, e2);
        edge->thisEdge = edge;
        // The edge goes into both chords' lists, where findEdge can meet it from either side.
        addEdge(edge, e1.second);
        nextChord->addEdge(edge, e2.second);
    }
    edge->insert(cn);
    if (mark) edge->setDirtyFlag();
}

// Takes the step from cn to the next node out of its edge, and removes the edge itself when no
// node is left in it. To be called while both nodes still have their chords and positions, as the
// ends are worked out from them.
void Chord::removeFromEdges(ChordNodePtr cn, Chord* nextChord, ChordNodePtr nextCn) {
    SAFE_ASSERT(cn->getSeqId() == nextCn->getSeqId());
    SAFE_ASSERT(cn->getSeqNext() == nextCn);
    SAFE_ASSERT(cn->getChordId() == this->getId());
    SAFE_ASSERT(nextCn->getChordId() == nextChord->getId());
    const ChordEnd e1 = ChordEdge::nodeEnd(cn);
    const ChordEnd e2 = entryEnd(nextCn);
    if (e1 != e2 && cn->getSeqAbsEnd() + 1 == nextCn->getSeqAbsStart()) {
        if (nextCn->getEdgeNode() == nullptr) return;
        ChordEdgePtr edge = nextCn->getEdgeNode()->getEdge();
        edge->erase(cn);
        SAFE_ASSERT(nextCn->getEdgeNode() == __null);
        if (edge->getNumNodes() > 0) return;
        // Both lists must drop the edge before it is freed, and each removal still reads its ends.
        removeEdge(edge, e1.second);
        nextChord->removeEdge(edge, e2.second);
        edge->clear();
        edge.free();
        return;
    }
    SAFE_ASSERT(nextCn->getEdgeNode() == __null);
}

// ---------------------------------------------------------------- views

void Chord::getConsensus(stringbuffer& out, int start, int count, bool withSpaces, bool lowerSpaces) const {
    // The output starts empty. Columns that are not consensus are left out, or with withSpaces
    // shown as '-' or in lower case, so only then does position i stand for column start + i.
    out.clear();
    for (int c = start; c < start + count; c++) {
        const char ch = getColChar(c);
        if (isColConsensus(c))
            out.append(ch);
        else if (withSpaces)
            out.append(lowerSpaces ? char(tolower((unsigned char)ch)) : '-');
    }
}

// Appends column and letter of each consensus column; entries already in out are kept.
void Chord::getConsList(std::vector<std::pair<int, char>>& out) const {
    out.reserve(out.size() + length);
    for (int c = 0; c < length; c++)
        if (isColConsensus(c)) out.emplace_back(c, getColChar(c));
}

void Chord::getColDepth(std::vector<int>& out) const {
    out.assign(length, 0);
    if (colDepthType != 0) {
        switch (colDepthType) {
        case 1: loadColValues<uint8_t>(colDepth, out.data(), length); break;
        case 2: loadColValues<uint16_t>(colDepth, out.data(), length); break;
        default: loadColValues<uint32_t>(colDepth, out.data(), length); break;
        }
        return;
    }
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext())
        for (int c = cn->getChordOffset(); c < cn->getChordEndOffset(); c++) out[size_t(c)]++;
}

// Counts the nodes that have a base, and not a gap, in each column.
void Chord::getColAllCharDepth(std::vector<int>& out) const {
    out.assign(length, 0);
    if (colDepthType != 0) {
        switch (colDepthType) {
        case 1: depthsOrDiffs<uint8_t>(cols, colDepth, colDiff, length, out.data()); break;
        case 2: depthsOrDiffs<uint16_t>(cols, colDepth, colDiff, length, out.data()); break;
        default: depthsOrDiffs<uint32_t>(cols, colDepth, colDiff, length, out.data()); break;
        }
        for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
            const int off = cn->getChordOffset();
            const DiffList d(cn);
            for (int i = 0, n = d.size(); i < n; i++) {
                const int c = off + d.col(i);
                // The depth of a normal column includes nodes with a gap, so each gap takes one
                // off: depth 5 with two gaps leaves 3. Space columns already started from the
                // difference count.
                if (d.ch(i) == '-' && !spaces_test(c)) out[size_t(c)]--;
            }
        }
        return;
    }
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
        ChordCNSpaceIter it(this, cn);
        for (int c = cn->getChordOffset(); c < cn->getChordEndOffset(); c++) {
            // The gap columns come in ascending order, so one iterator keeps pace with the column
            // loop.
            if (!it.atEnd() && it.col == c) {
                ++it;
                continue;
            }
            out[size_t(c)]++;
        }
    }
}

void Chord::getColCharPcts(std::vector<int>& out) const {
    // Results are appended, one per column, with 0 where no node lies.
    if (out.capacity() < size_t(MAX_CHORD_LEN)) out.reserve(MAX_CHORD_LEN);
    if (colDepthType != 0) {
        for (int c = 0; c < length; c++) {
            const int d = getDepthAt(c), f = getDiffAt(c);
            const int count = spaces_test(c) ? f : d - f;
            out.push_back(d > 0 ? percent(count, d) : 0);
        }
        return;
    }
    ChordScratch& s = *chordScratchBuf;
    std::vector<int>& depth = s.ints1;
    std::vector<int>& count = s.ints2;
    depth.assign(length, 0);
    count.assign(length, 0);
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
        ChordCNSpaceIter it(this, cn);
        for (int c = cn->getChordOffset(); c < cn->getChordEndOffset(); c++) {
            depth[size_t(c)]++;
            if (!it.atEnd() && it.col == c) {
                ++it;
                continue;
            }
            count[size_t(c)]++;
        }
    }
    for (int c = 0; c < length; c++)
        out.push_back(depth[size_t(c)] > 0 ? percent(count[size_t(c)], depth[size_t(c)]) : 0);
}

// Fills each column's row with the percentage of its depth that each letter code has. There must
// be a row of at least seven entries for each column; if not, nothing is written.
void Chord::fillColAllCharPcts(std::vector<std::vector<int>>& pcts) const {
    const int chordLength = length;
    SAFE_ASSERT((int) pcts.size() >= chordLength);
    if ((int)pcts.size() < chordLength) return;
    for (int i = 0; i < chordLength; i++) {
        SAFE_ASSERT(pcts[i].size() >= 7);
        if (pcts[size_t(i)].size() < 7) return;
    }
    std::vector<int>& depth = (*chordScratchBuf).ints1;
    depth.assign(length, 0);
    for (int c = 0; c < length; c++)
        for (int k = 0; k <= 6; k++) pcts[size_t(c)][size_t(k)] = 0;
    if (colDepthType != 0) {
        for (int c = 0; c < length; c++) {
            depth[size_t(c)] = getDepthAt(c);
            const int code = SeqUtil::charToThreeBits(getColChar(c));
            // Starts with all the nodes that have a base booked under the column's own letter; the
            // loop over the differences moves them to where they belong.
            pcts[size_t(c)][size_t(code)] = spaces_test(c) ? getDiffAt(c) : getDepthAt(c);
        }
        for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
            const int off = cn->getChordOffset();
            for (int i = 0; i < cn->getNumDiffs(); i++) {
                const int c = off + cn->getDiffCol(i);
                const char b = cn->getDiffChar(i);
                // In a column 'A' of depth 4 with one C and one gap, A falls from 4 to 2 and C
                // rises to 1, which later become 50 and 25 percent. The gap is booked under no
                // letter.
                pcts[size_t(c)][size_t(SeqUtil::charToThreeBits(getColChar(c)))]--;
                if (b != '-') pcts[size_t(c)][size_t(SeqUtil::charToThreeBits(b))]++;
            }
        }
    } else {
        for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
            ChordNodeDiffIter it(cn);
            const int off = cn->getChordOffset();
            for (int c = off; c < cn->getChordEndOffset(); c++) {
                depth[size_t(c)]++;
                if (!it.atEnd() && off + it.col == c) {
                    if (it.base != '-') pcts[size_t(c)][size_t(SeqUtil::charToThreeBits(it.base))]++;
                    ++it;
                } else if (!spaces_test(c)) {
                    pcts[size_t(c)][size_t(SeqUtil::charToThreeBits(getColChar(c)))]++;
                }
            }
        }
    }
    for (int c = 0; c < length; c++)
        for (int k = 0; k <= 5; k++) {
            // Counts turn into percentages in place, so this runs once all nodes are tallied.
            int& v = pcts[size_t(c)][size_t(k)];
            if (v > 0) v = depth[size_t(c)] > 0 ? percent(v, depth[size_t(c)]) : 0;
        }
}

namespace {

/// Marks of one column from the counts of the four bases (A C G T at 0..3) and its depth.
inline void columnMarks(const int* cc, int dep, unsigned& p, unsigned& m, unsigned& q) {
    p = m = q = 0;
    for (int b = 0; b < 4; b++) {
        const int k = cc[b];
        p |= unsigned(k > 0) << b;
        m |= unsigned(k > 1) << b;
        // Bits for seen, seen more than once, and seen more than once by at least a quarter of the
        // depth. Two of 8 set the third bit since 4 * 2 >= 8; two of 9 do not.
        q |= unsigned(k > 1 && 4 * k >= dep) << b;
    }
}

/// A column's own base bit (A C G T at bits 0..3; 0 on a space or a letter other than a base, N
/// for 'N') from its byte of the packed column array, for even and odd columns.
struct OwnMarks {
    static constexpr uint8_t N = 16;
    uint8_t bits[2][256];
};

const OwnMarks& ownMarks() {
    // Built at the first call from bits2char, so the letter tables must have been filled by then.
    static const OwnMarks t = [] {
        OwnMarks o{};
        for (int b = 0; b < 256; b++)
            for (int odd = 0; odd < 2; odd++) {
                // As getColChar and spaces_test read the byte.
                const char ch = Chord::bits2char[(b >> (odd ? 0 : 4)) & 7];
                const bool sp = (b & (odd ? 0x80 : 0x08)) != 0;
                const int code = SeqUtil::charToThreeBits(ch);
                o.bits[odd][b] = ch == 'N' ? OwnMarks::N : !sp && code < 4 ? uint8_t(1 << code) : 0;
            }
        return o;
    }();
    return t;
}

/// A reference column's own base counts in all three marks.
inline void markBase(unsigned code, unsigned& p, unsigned& m, unsigned& q) {
    if (code >= 4) return;
    p |= 1u << code;
    m |= 1u << code;
    q |= 1u << code;
}

}  // namespace

// Writes for each column in start to end three sets of base bits: seen, repeated, and repeated
// with a quarter of the depth. Results go to the column's own index, so the vectors must reach
// end; entries outside the range stay. It works from the arrays alone, from arrays and log, or
// from the nodes.
void Chord::markColAllCharPcts(int start, int end, std::vector<char>& present, std::vector<char>& multi,
                               std::vector<char>& quarter) const {
    if (start < 0) start = 0;
    if (end > MAX_CHORD_LEN) end = MAX_CHORD_LEN;
    if (end <= start) return;
    char* const pr = present.data();
    char* const mu = multi.data();
    char* const qu = quarter.data();
    // Mapping chords take the column's own base as present where they read no gap.
    const bool refBase = !isAssembly;
    // An 'N' column counts every base as present and none as repeated.
    auto markedAsN = [pr, mu, qu](int c, char ch) {
        if (ch != 'N') return false;
        pr[c] = 15;
        mu[c] = qu[c] = 0;
        return true;
    };
    if (colDepthType != 0) {
        bool logged = false;
        // One record in range is enough to need the log, so the search stops there.
        for (Ptr<DiffCnt> d = diffCnts; d != nullptr && !logged; d = d->next)
            logged = d->column >= start && d->column < end;
        if (!logged) {
            // Without log records in range a column holds only its own base and gaps: its
            // base count is the depth less the differences (the differences on a space column).
            auto mark = [&](const auto* dep, const auto* dif) {
                for (int c = start; c < end; c++) {
                    const char ch = getColChar(c);
                    if (markedAsN(c, ch)) continue;
                    const int depth = int(dep[c]), diff = int(dif[c]);
                    const bool sp = spaces_test(c);
                    const int k = sp ? diff : depth - diff;
                    const unsigned code = unsigned(SeqUtil::charToThreeBits(ch));
                    unsigned p = 0, m = 0, q = 0;
                    if (code < 4) {
                        const unsigned bit = 1u << code;
                        const bool own = refBase && !sp;
                        p = k > 0 || own ? bit : 0;
                        m = k > 1 || own ? bit : 0;
                        q = (k > 1 && 4 * k >= depth) || own ? bit : 0;
                    }
                    pr[c] = char(p);
                    mu[c] = char(m);
                    qu[c] = char(q);
                }
            };
            if (colDepthType == 1)
                mark(static_cast<const uint8_t*>(colDepth), static_cast<const uint8_t*>(colDiff));
            else if (colDepthType == 2)
                mark(static_cast<const uint16_t*>(colDepth), static_cast<const uint16_t*>(colDiff));
            else
                mark(static_cast<const uint32_t*>(colDepth), static_cast<const uint32_t*>(colDiff));
            return;
        }
    }
    ChordScratch& s = *chordScratchBuf;
    // Only [start, end] of the tallies is written and read.
    if (s.ints1.size() < size_t(end) + 1) {
        s.ints1.resize(size_t(end) + 1);
        s.ints2.resize(size_t(end) + 1);
        s.ints3.resize(size_t(end) + 1);
    }
    int* counts = s.tally.data();
    int* depth = s.ints1.data();
    if (colDepthType != 0) {
        std::fill(counts + size_t(start) * 8, counts + size_t(end) * 8, 0);
        int* wdepth = s.ints2.data();
        int* wdiff = s.ints3.data();
        auto load = [&](const auto* dep, const auto* dif) {
            for (int c = start; c < end; c++) {
                depth[c] = wdepth[c] = int(dep[c]);
                wdiff[c] = int(dif[c]);
            }
        };
        if (colDepthType == 1)
            load(static_cast<const uint8_t*>(colDepth), static_cast<const uint8_t*>(colDiff));
        else if (colDepthType == 2)
            load(static_cast<const uint16_t*>(colDepth), static_cast<const uint16_t*>(colDiff));
        else
            load(static_cast<const uint32_t*>(colDepth), static_cast<const uint32_t*>(colDiff));
        for (Ptr<DiffCnt> d = diffCnts; d != nullptr; d = d->next) {
            const DiffCnt& r = *d;
            const int c = r.column;
            if (c < start || c >= end) continue;
            // The log gives the number of each differing base directly. Taking the records off
            // depth and difference count leaves the nodes with the column's own letter or a gap.
            counts[size_t(c) * 8 + size_t(SeqUtil::charToThreeBits(r.base))] += r.count;
            wdepth[c] -= r.count;
            wdiff[c] -= r.count;
        }
        for (int c = start; c < end; c++) {
            if (wdepth[c] < 0 || wdiff[c] < 0) continue;
            const size_t code = size_t(SeqUtil::charToThreeBits(getColChar(c)));
            // Depth 10, 4 differences and 3 logged C leave 6 agreeing nodes and 1 other. In a
            // normal column 'A' that means 6 A and 1 gap; in a space column the agreeing 6 are
            // gaps and the 1 is an A.
            const int rest = wdepth[c] - wdiff[c];
            int* cc = counts + size_t(c) * 8;
            if (spaces_test(c)) {
                cc[5] = rest;
                cc[code] = wdiff[c];
            } else {
                cc[code] = rest;
                cc[5] = wdiff[c];
            }
        }
    } else {
        // Depth as steps at node starts and ends; differences tallied where the node walk
        // meets them (in increasing column order), a column's tally cleared at its first.
        // Columns without differences hold only their own base and gaps.
        int* ndiff = s.ints2.data();
        // One entry past the range is cleared as well, since a span reaching end puts its downward
        // step there.
        std::fill(depth + start, depth + end + 1, 0);
        std::fill(ndiff + start, ndiff + end, 0);
        for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
            const ChordNode& n = *cn;
            const int off = n.getChordOffset();
            const int stop = std::min(n.getChordEndOffset(), end);
            const int from = std::max(off, start);
            if (from >= stop) continue;
            // Spans are cut to the range first, so a node that began before start still counts
            // from start on.
            depth[from]++;
            depth[stop]--;
            const int nd = n.getNumDiffs();
            int di = 0;
            while (di < nd && off + n.getDiffCol(di) < from) di++;
            for (int next = from; di < nd; di++) {
                const int c = off + n.getDiffCol(di);
                // A column out of order or past the span ends this node's list, as a walk over its
                // span would.
                if (c < next || c >= stop) break;
                int* cc = counts + size_t(c) * 8;
                // A column's tally is cleared only when its first difference turns up, which
                // spares clearing the whole range. Tallies of columns without differences hold old
                // values and are not read.
                if (ndiff[c]++ == 0) std::fill(cc, cc + 8, 0);
                const char b = n.getDiffChar(di);
                if (b != '-') cc[SeqUtil::charToThreeBits(b)]++;
                next = c + 1;
            }
        }
        const OwnMarks& own = ownMarks();
        const uint8_t* const bytes = cols;
        int run = 0;
        for (int c = start; c < end; c++) {
            run += depth[c];
            const unsigned t = own.bits[c & 1][bytes[c >> 1]];
            unsigned p, m, q;
            if (t == OwnMarks::N) {
                p = 15;
                m = q = 0;
            } else if (ndiff[c] == 0) {
                p = refBase || run > 0 ? t : 0;
                // Here all the nodes agree, so two or more are both repeated and above a quarter.
                // On a space column t is 0 and nothing is marked.
                m = q = refBase || run > 1 ? t : 0;
            } else {
                const bool sp = spaces_test(c);
                const unsigned code = unsigned(SeqUtil::charToThreeBits(getColChar(c)));
                int* cc = counts + size_t(c) * 8;
                // Nodes without a difference here have the column's own base. On a space column
                // they have a gap and are not counted.
                if (!sp) cc[code] += run - ndiff[c];
                columnMarks(cc, run, p, m, q);
                if (refBase && !sp) markBase(code, p, m, q);
            }
            pr[c] = char(p);
            mu[c] = char(m);
            qu[c] = char(q);
        }
        return;
    }
    // Reached only with arrays and at least one log record in range; the other two ways have
    // returned.
    for (int c = start; c < end; c++) {
        const char ch = getColChar(c);
        if (markedAsN(c, ch)) continue;
        unsigned p, m, q;
        columnMarks(counts + size_t(c) * 8, depth[c], p, m, q);
        if (refBase && !spaces_test(c)) markBase(unsigned(SeqUtil::charToThreeBits(ch)), p, m, q);
        pr[c] = char(p);
        mu[c] = char(m);
        qu[c] = char(q);
    }
}

// ---------------------------------------------------------------- trim, trimGaps, flip

void Chord::trim() {
    // Drops columns in which no node has a base and, in assembly chords, picks letters and spaces
    // anew by majority. Nodes, tags and counts are then rewritten for the new columns. If no
    // column calls for it, nothing changes.
    changes++;
    ChordScratch& s = *chordScratchBuf;
    std::vector<int>& cd = s.ints4;
    bool rebuild = false;
    if (colDepthType != 0) {
        for (int c = 0; c < length && !rebuild; c++) {
            const int d = chordColValue(colDepth, c, colDepthType), f = chordColValue(colDiff, c, colDepthType);
            // Looks for a column that may be empty or outvoted. The limit is in whole numbers: at
            // depth 7 it is 42 / 10 = 4, so 4 differences are enough to start the rebuild.
            if (d == 0 || (spaces_test(c) && f == 0) || (!spaces_test(c) && f == d) ||
                (isAssembly && f >= (6 * d) / 10))
                rebuild = true;
        }
        if (!rebuild) return;
        getColAllCharDepth(cd);
    } else {
        getColAllCharDepth(cd);
        for (int c = 0; c < length && !rebuild; c++)
            if (cd[size_t(c)] == 0) rebuild = true;
        if (!rebuild) return;
    }
    // Base tallies of non-gap differences, per column.
    std::vector<int>& tally = s.tally;
    if (isAssembly) {
        std::fill(tally.begin(), tally.begin() + long(length) * 8, 0);
        for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
            const int off = cn->getChordOffset();
            const DiffList d(cn);
            for (int i = 0, n = d.size(); i < n; i++) {
                const char b = d.ch(i);
                // In a space column the column's own letter is a difference too, so it takes part
                // in the vote there.
                if (b != '-') tally[size_t(off + d.col(i)) * 8 + size_t(SeqUtil::charToThreeBits(b))]++;
            }
        }
    }
    auto winner = [&](int c, int& maxcnt) {
        int best = 0;
        maxcnt = 0;
        for (int k = 0; k < 8; k++) {
            const int v = tally[size_t(c) * 8 + size_t(k)];
            // On a tie the lower code wins, as a later one has to be strictly larger.
            if (v > maxcnt) {
                maxcnt = v;
                best = k;
            }
        }
        SAFE_ASSERT(maxcnt > 0);
        return SeqUtil::threeBitsToChar(best);
    };
    std::vector<char>& newcolchars = s.newColChars;
    std::vector<char>& newconschars = s.newConsChars;
    std::vector<int>& newSpaces = s.newSpaces;
    std::vector<int>& keptBefore = s.keptBefore;
    std::vector<int>& newIndex = s.ints3;
    newcolchars.clear();
    newconschars.clear();
    newSpaces.clear();
    newIndex.assign(length, INTNULL);
    int newchordlen = 0;
    for (int c = 0; c < length; c++) {
        // Counts the columns kept before c, which turns old borders into new ones. With column 2
        // dropped, a node from 1 to 5, end excluded, gets offset 1 and end 4.
        keptBefore[size_t(c)] = newchordlen;
        if (cd[size_t(c)] == 0) continue;
        char ch = getColChar(c);
        bool space = spaces_test(c);
        if (isAssembly) {
            const int d = getDepthAt(c), f = getDiffAt(c);
            if (space) {
                // A space column stays one while fewer than half the nodes have a base. Beyond
                // that the best base must at least equal the gaps: of 6 nodes with 4 bases, 3 of
                // them G, 2 gaps are left and the column becomes G.
                if (!(2 * f < d)) {
                    int maxcnt;
                    const char w = winner(c, maxcnt);
                    if (!(d - f > maxcnt)) {
                        space = false;
                        ch = w;
                    }
                }
            } else if (2 * cd[size_t(c)] < d) {
                space = true;
            } else {
                const int agree = d - f;
                // The letter changes only if another single base beats it. With 3 nodes agreeing
                // and 6 having other bases, 4 C replace it, while 3 C do not.
                if (agree < cd[size_t(c)] - agree) {
                    int maxcnt;
                    const char w = winner(c, maxcnt);
                    if (maxcnt > agree) ch = w;
                }
            }
        }
        newIndex[size_t(c)] = newchordlen;
        newcolchars.push_back(ch);
        newconschars.push_back(space ? '-' : ch);
        if (space) newSpaces.push_back(newchordlen);
        newchordlen++;
    }
    keptBefore[size_t(length)] = newchordlen;
    SAFE_ASSERT(newchordlen == (int) newconschars.size());
    SAFE_ASSERT(newchordlen == (int) newcolchars.size());
    // Nodes against the new columns.
    std::vector<char>& nb = s.text;
    std::vector<char>& cons = s.consText;
    // The old text is taken from the columns, which are not replaced until all nodes are done;
    // each node's characters are defined against it.
    _loadColumnText(0, length, s.colText.data(), cons.data());
    std::vector<std::pair<int, char>>& diffs = s.diffs2;
    // Columns dropped or reading otherwise, listed and counted before each column: elsewhere a
    // node differs from the new columns only at its own differences.
    std::vector<int>& changedBefore = s.changedBefore;
    std::vector<int>& changed = s.ints1;
    changed.clear();
    changedBefore[0] = 0;
    for (int c = 0; c < length; c++) {
        const int ni = newIndex[size_t(c)];
        // Only the gapped text counts here: a space column that gets another letter still reads
        // '-' and changes no node.
        if (ni == INTNULL || newconschars[size_t(ni)] != cons[size_t(c)]) changed.push_back(c);
        changedBefore[size_t(c) + 1] = int(changed.size());
    }
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
        const int off = cn->getChordOffset(), end = cn->getChordEndOffset();
        const DiffList dl(cn);
        const int nd = dl.size();
        bool ordered = end <= length;  // else the column walk below
        for (int i = 1; i < nd && ordered; i++) ordered = dl.col(i) > dl.col(i - 1);
        if (ordered) {
            const int nlen = end - off, offset = keptBefore[size_t(off)];
            diffs.clear();
            int i = 0, j = changedBefore[size_t(off)];
            const int jEnd = changedBefore[size_t(end)];
            // Merges two ascending lists, the node's own differences and the changed columns, and
            // visits just those. Elsewhere the node reads the old character and the new column has
            // the same.
            while (true) {
                const int dc = i < nd && dl.col(i) < nlen ? off + dl.col(i) : end;
                const int cc = j < jEnd ? changed[size_t(j)] : end;
                const int c = std::min(dc, cc);
                if (c == end) break;
                const char ch = c == dc ? dl.ch(i) : cons[size_t(c)];
                if (c == dc) i++;
                if (c == cc) j++;
                const int ni = newIndex[size_t(c)];
                // The character stays the node's own and is compared with the new column, so old
                // differences can vanish and new ones arise. In a dropped column there is nothing
                // left to store.
                if (ni != INTNULL && ch != newconschars[size_t(ni)]) diffs.emplace_back(ni - offset, ch);
            }
            const int len = keptBefore[size_t(end)] - offset;
            SAFE_ASSERT(offset >= 0 && offset < MAX_CHORD_LEN);
            SAFE_ASSERT(len >= 0 && len < MAX_CHORD_LEN);
            cn->setChordOffset(offset);
            cn->setChordLength(len);
            cn->setDiffs(diffs);
            continue;
        }
        // _fillText from the chord's characters read once.
        if (end <= length) {
            std::copy(cons.begin() + off, cons.begin() + end, nb.begin() + off);
            for (int i = 0; i < nd; i++) nb[size_t(off + dl.col(i))] = dl.ch(i);
        } else {
            _fillText(cn, nb);
        }
        const int offset = keptBefore[size_t(off)];
        diffs.clear();
        for (int c = off; c < end; c++) {
            const int ni = newIndex[size_t(c)];
            if (ni == INTNULL) continue;
            if (nb[size_t(c)] != newconschars[size_t(ni)]) diffs.emplace_back(ni - offset, nb[size_t(c)]);
        }
        const int len = keptBefore[size_t(end)] - offset;
        SAFE_ASSERT(offset >= 0 && offset < MAX_CHORD_LEN);
        SAFE_ASSERT(len >= 0 && len < MAX_CHORD_LEN);
        cn->setChordOffset(offset);
        cn->setChordLength(len);
        cn->setDiffs(diffs);
    }
    // Tags.
    for (TagChordNode* t = tagList; t != nullptr; t = t->chordNext) {
        // A reverse tag has its start above its end, so the range is put in order first and
        // written back the same way round.
        const bool fwd = t->start <= t->end;
        const int lo = fwd ? t->start : t->end;
        const int hi = fwd ? t->end : t->start;
        int newo = INTNULL, newe = INTNULL;
        // The new range goes from the first kept column to just behind the last one, so a tag must
        // cover at least one column that is kept.
        for (int c = std::max(lo, 0); c < std::min(hi, int(length)); c++)
            if (newIndex[size_t(c)] != INTNULL) {
                if (newo == INTNULL) newo = newIndex[size_t(c)];
                newe = newIndex[size_t(c)] + 1;
            }
        SAFE_ASSERT(newo != INTNULL);
        if (fwd) {
            t->start = newo;
            t->end = newe;
        } else {
            t->end = newo;
            t->start = newe;
        }
    }
    markEdgesDirty();
    modified = true;
    // The chord itself is replaced only now, after nodes and tags have been translated from the
    // old columns. The counts come last, as they are taken from the new columns and node lists
    // together.
    setLength(newchordlen);
    stringbuffer& sb = s.sb;
    sb.clear();
    for (char ch : newcolchars) sb.append(ch);
    setColumns(sb, newSpaces);
    recomputeColDepthDiff();
}

// Trims the nodes whose gaps may be out of place and passes over the others by a cheap test on
// their differences.
void Chord::trimGaps() {
    changes++;
    ChordScratch& s = *chordScratchBuf;
    std::vector<int>& flag = s.ints1;
    flag.assign(length, 0);
    for (int c = 1; c < length; c++) flag[size_t(c)] = getColChar(c) == getColChar(c - 1);
    // Trimming a node leaves the columns as they are: their texts are loaded once, as far as
    // a trim reads (one past the chord or the farthest node end).
    bool loaded = false;
    auto trimLoaded = [&](ChordNodePtr cn) {
        // Loaded at the first trim, so a chord in which no node needs one does not pay for it.
        if (!loaded) {
            int top = length;
            for (ChordNodePtr n = nodeList; n != nullptr; n = n->getChordNext()) top = std::max(top, n->getChordEndOffset());
            _loadColumnText(0, std::min(MAX_CHORD_LEN, top + 1), s.colText.data(), s.consText.data());
        }
        loaded = true;
        _trimNodeText(cn, s.colText.data(), s.consText.data());
    };
    for (int c = 1; c < length; c++) {
        // A space column followed by a normal one of the same letter gives each node across it
        // without a difference a gap before a base. Testing nodes singly would gain little, so all
        // are trimmed.
        if (flag[size_t(c)] && spaces_test(c - 1) && !spaces_test(c)) {
            for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) trimLoaded(cn);
            return;
        }
    }
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
        const int first = cn->getChordOffset();
        const int last = first + cn->getChordLength() - 1;
        if (last < first) continue;
        char firstCh = spaces_test(first) ? '-' : getColChar(first);
        char lastCh = spaces_test(last) ? '-' : getColChar(last);
        int gapCol = INTNULL;
        bool needs = false;
        const DiffList d(cn);
        // A head run (a node that leads its read in a mapping chord) is canonical with its gaps
        // before its bases: a base followed by a gap there needs the trim.
        int head = first;
        if (_leadsItsRead(cn)) {
            while (head <= last && getColChar(head) == getColChar(first)) head++;
            if (head > last) head = first;
        }
        int di = 0;
        char prev = 0;
        for (int c = first; c < head && !needs; c++) {
            char ch = spaces_test(c) ? '-' : getColChar(c);
            if (di < d.size() && first + d.col(di) == c) ch = d.ch(di++);
            // The iterator over the differences moves along with c, so prev is what the node
            // really reads in the column before.
            needs = ch == '-' && !spaces_test(c) && prev == getColChar(c);
            prev = ch;
        }
        for (int i = 0, n = d.size(); i < n && !needs; i++) {
            const int col = first + d.col(i);
            const char b = d.ch(i);
            if (col == first) {
                firstCh = b;
                continue;
            }
            if (col == last) lastCh = b;
            if (b == '-') {
                gapCol = col;
            } else if (col >= head && b == getColChar(col) && flag[size_t(col)] &&
                       (gapCol == col - 1 || spaces_test(col - 1))) {
                needs = true;
            } else {
                gapCol = INTNULL;
            }
        }
        // Besides that, a gap at either end or a run reaching past the node's left end calls for a
        // trim. The difference list d must not be read after it, since the trim replaces the list.
        if (firstCh == '-' || lastCh == '-' || (head == first && getColChar(first) == firstCh && flag[size_t(first)]) ||
            needs)
            trimLoaded(cn);
    }
}

void Chord::flip() {
    // Turns the chord into its reverse complement: columns, counts, nodes and tags are mirrored,
    // then gaps and columns are trimmed for the new direction. The node loop works on new texts in
    // scratch while the chord still holds the old columns.
    changes++;
    ChordScratch& s = *chordScratchBuf;
    const int len = length;
    std::vector<char>& flipped = s.newColChars;
    flipped.assign(size_t(len), '*');
    _loadColumnText(0, len, s.colText.data(), s.consText.data());
    for (int c = 0; c < len; c++) flipped[size_t(len - 1 - c)] = complementOf(s.colText[size_t(c)]);
    // Depths only change order, but differences and log are cleared, since they depend on the new
    // letters and are entered again node by node.
    if (colDepthType != 0) {
        switch (colDepthType) {
        case 1: std::reverse(static_cast<uint8_t*>(colDepth), static_cast<uint8_t*>(colDepth) + len); break;
        case 2: std::reverse(static_cast<uint16_t*>(colDepth), static_cast<uint16_t*>(colDepth) + len); break;
        default: std::reverse(static_cast<uint32_t*>(colDepth), static_cast<uint32_t*>(colDepth) + len); break;
        }
        memset(colDiff, 0, size_t(len) * size_t(bytesOfType(colDepthType)));
        clearDiffCnts();
    }
    std::vector<int>& newSpaces = s.newSpaces;
    newSpaces.clear();
    if (numSpaces != 0)
        for (int c = len - 1; c >= 0; c--)
            if (spaces_test(c)) newSpaces.push_back(len - 1 - c);
    std::vector<char>& cons = s.newConsChars;
    cons.assign(flipped.begin(), flipped.end());
    for (int c : newSpaces) cons[size_t(c)] = '-';
    std::vector<char>& nb = s.text;
    std::vector<std::pair<int, char>>& diffs = s.diffs2;
    // Where every column reads flipped as the flipped chord's, a node within the chord differs
    // from the new columns only at its own differences.
    bool mirrored = true;
    for (int c = 0; c < len && mirrored; c++)
        mirrored = complementOf(s.consText[size_t(c)]) == cons[size_t(len - 1 - c)];
    for (ChordNodePtr cn = nodeList; cn != nullptr; cn = cn->getChordNext()) {
        const int off = cn->getChordOffset(), nlen = cn->getChordLength();
        // In a chord of 100 columns a node of 30 at offset 10 lands at 60.
        const int newoff = len - off - nlen;
        diffs.clear();
        if (mirrored && off + nlen <= len) {
            const DiffList d(cn);
            int nd = 0;  // the differences a walk over the span reads: ascending, inside it
            for (int prev = -1, n = d.size(); nd < n; nd++) {
                const int c = d.col(nd);
                if (c <= prev || c >= nlen) break;
                prev = c;
            }
            // Taken from last to first so that the mirrored list ascends again: in a node of 10
            // columns, differences at 2 and 7 come out as 2, from 7, and 7, from 2.
            for (int k = nd - 1; k >= 0; k--) {
                const int i = nlen - 1 - d.col(k);
                const char ch = complementOf(d.ch(k));
                if (ch != cons[size_t(newoff + i)]) diffs.emplace_back(i, ch);
            }
        } else {
            _fillText(cn, nb);
            for (int i = 0; i < nlen; i++) {
                const char ch = complementOf(nb[size_t(off + nlen - 1 - i)]);
                if (ch != cons[size_t(newoff + i)]) diffs.emplace_back(i, ch);
            }
        }
        SAFE_ASSERT(newoff >= 0 && newoff < MAX_CHORD_LEN);
        cn->setChordOffset(newoff);
        cn->setDiffs(diffs);
        const int n = cn->getSeqLength();
        // Nine bases starting at 1 become the reverse range 9 to 0, and flipping again gives 1 to
        // 10.
        if (cn->getSeqStart() >= 0) {
            const int st = cn->getSeqStart();
            cn->setSeqRange(st + n - 1, st - 1);
        } else {
            const int e = -cn->getSeqStart();
            cn->setSeqRange(e - n + 1, e + 1);
        }
        // Compared with flipped and not by _logDiffs, which would read the chord's old letters.
        if (colDepthType != 0)
            for (const auto& d : diffs) {
                const int c = newoff + d.first;
                if (d.second != '-' && d.second != flipped[size_t(c)]) addDiffCnt(c, d.second, 1);
                if (isAssembly) _addColDiff(c, 1);
            }
    }
    markEdgesDirty();
    modified = true;
    // Borders mirror as len minus position, and start and end keep their roles, so start and end
    // trade sides along with the strand.
    for (TagChordNode* t = tagList; t != nullptr; t = t->chordNext) {
        t->strand = t->strand ? 0 : 1;
        t->start = len - t->start;
        t->end = len - t->end;
    }
    stringbuffer& sb = s.sb;
    sb.clear();
    for (char ch : flipped) sb.append(ch);
    setColumns(sb, newSpaces);
    // Gaps that stood at the right of a run now stand at its left, so they are moved before trim,
    // which can then drop columns that this left without bases.
    trimGaps();
    trim();
}
