#include "consensus/Alignment.h"

#include <cstring>

#include "util/Failure.h"

std::atomic<int32_t> Alignment::uniqueIdCounter{0};
bool Alignment::checkQuickPaths = false;
std::atomic<int64_t> Alignment::pathMismatches{0};
int Alignment::farCols = 48;

Alignment::Alignment()
    : numRows(0), numCols(0), cells(nullptr), trueCells(nullptr), trueCellCaps(nullptr), numTrueRows(0),
      seqCache(nullptr), signalMode(0) {
    for (QuickSignalBin& b : quickSignalBins) b = QuickSignalBin{0, 0, 0, 0, 0, 0, 0};
}

Alignment::~Alignment() {
    for (int r = 0; r < numTrueRows; r++) safeFree(trueCells[r]);
    safeFree(cellPool_);
    safeFree(trueCells);
    safeFree(trueCellCaps);
    safeFree(cells);
}

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <limits>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "annotation/SequenceAnnotator.h"
#include "chords/Chord.h"
#include "chords/ChordListWarm.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "util/Prefetch.h"

namespace {

int roundUp400(int n) { return (n + Alignment::GROWTH - 1) / Alignment::GROWTH * Alignment::GROWTH; }

/// The blank cell of the row layout.
AlignCell blankCell() {
    AlignCell c;
    std::memset(&c, 0, sizeof c);
    c.base = ' ';
    c.nmerStart = uint16_t(-2);
    c.assignedSignal = -2;
    return c;
}

/// A cell as three words, bytes 0-7 (the base first), 8-15 (the read position first) and 16-19:
/// built in registers and stored whole. A cell put together in memory field by field and then
/// copied stalls on each copy.
struct CellWords {
    uint64_t lo, mid;
    uint32_t hi;
};
static_assert(sizeof(AlignCell) == 20 && offsetof(AlignCell, base) == 0 && offsetof(AlignCell, seqPos) == 8,
              "cell words");

CellWords cellWords(const AlignCell& c) {
    CellWords w;
    std::memcpy(&w.lo, &c, 8);
    std::memcpy(&w.mid, reinterpret_cast<const char*>(&c) + 8, 8);
    std::memcpy(&w.hi, reinterpret_cast<const char*>(&c) + 16, 4);
    return w;
}

void storeCell(AlignCell& c, uint64_t lo, uint64_t mid, uint32_t hi) {
    std::memcpy(&c, &lo, 8);
    std::memcpy(reinterpret_cast<char*>(&c) + 8, &mid, 8);
    std::memcpy(reinterpret_cast<char*>(&c) + 16, &hi, 4);
}

/// Column order reverse state of a node in a region.
bool elemReverse(const RowElem& e) { return e.flip ? e.node->getSeqStart() >= 0 : e.node->getSeqStart() < 0; }

int absStart(ChordNodePtr n) { return std::abs(n->getSeqStart()); }
int absEnd(ChordNodePtr n) {
    return n->getSeqStart() >= 0 ? absStart(n) + n->getSeqLength() : absStart(n) - n->getSeqLength();
}

}  // namespace

bool Alignment::sortBySeqFn(const RowElem& a, const RowElem& b) {
    const bool ha = a.node != nullptr, hb = b.node != nullptr;
    if (ha != hb) return ha;
    if (!ha) return a.regionIdx > b.regionIdx;
    if (a.node == b.node) return a.regionIdx < b.regionIdx;
    const int sa = a.node->getSeqId(), sb = b.node->getSeqId();
    if (sa != sb) return sa < sb;
    const bool ra = elemReverse(a), rb = elemReverse(b);
    if (ra != rb) return a.regionIdx < b.regionIdx;
    if (!ra) return absStart(a.node) < absStart(b.node);
    return absStart(a.node) > absStart(b.node);
}

void Alignment::set(ChordMatrix* matrix, const ChordRegion& region, bool loadReads, int mode) {
    singleRegion_.resize(1);
    singleRegion_[0] = region;
    set(matrix, singleRegion_, loadReads, mode);
}

void Alignment::set(ChordMatrix* matrix, Chord* chord, int startCol, int endCol, bool loadReads, int mode) {
    ChordRegion r;
    r.chordId = chord->getId();
    r.startCol = startCol;
    r.endCol = endCol;
    set(matrix, r, loadReads, mode);
}

void Alignment::set(ChordMatrix* matrix, Chord* chord, bool loadReads, int mode) {
    set(matrix, chord, 0, chord->getLength(), loadReads, mode);
}

void Alignment::_prepare(ChordMatrix* matrix, const std::vector<ChordRegion>& regions) {
    matrix_ = matrix;
    seqCache = matrix->getSeqCache();
    Context* ctx = seqCache->getContext();
    isMapping_ = ctx->isMapping();
    if (ctx->annotator != targetsOf_) {
        targetsOf_ = ctx->annotator;
        hasTargets_ = false;
        if (ctx->annotator != nullptr)
            for (const SequenceAnnotator::AnnotatedSeq* as : ctx->annotator->seqList)
                if (as != nullptr && !as->targetedList.empty()) hasTargets_ = true;
    }
    if (chordRegList.capacity() < 100) chordRegList.reserve(100);
    if (&regions != &chordRegList) chordRegList.assign(regions.begin(), regions.end());
    regionCols.resize(chordRegList.size());
    totalCols_ = 0;
    for (size_t i = 0; i < chordRegList.size(); i++) {
        regionCols[i] = totalCols_;
        totalCols_ += chordRegList[i].endCol - chordRegList[i].startCol;
    }
    layFrom_ = 0;
    layTo_ = totalCols_;
}

void Alignment::set(ChordMatrix* matrix, const std::vector<ChordRegion>& regions, bool loadReads, int mode) {
    set(matrix, regions, loadReads, mode, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void Alignment::set(ChordMatrix* matrix, const std::vector<ChordRegion>& regions, bool loadReads, int mode,
                    int usedFrom, int usedTo) {
    signalMode = mode;
    usedFrom_ = usedFrom;
    usedTo_ = usedTo;
    _prepare(matrix, regions);
    _setFarRange(true);
    _buildElems();
    _buildSections();
    if (_layout(loadReads, true)) return;
    numFarRetries++;
    // A layout without the far rows could not show that it matches: again with every row,
    // under the same column ids.
    presetColumnIds(numCols > 0 ? cols[0].uniqueColId : 0, numCols);
    _setFarRange(false);
    _buildSections();
    _layout(loadReads, false);
}

bool Alignment::_dropsFar(bool dropFar, bool anyFlip) const {
    const int64_t keepFrom = int64_t(usedFrom_) - farCols, keepTo = int64_t(usedTo_) + farCols;
    return dropFar && !anyFlip && _rangeStates() && 0 <= usedFrom_ && usedFrom_ < usedTo_ && usedTo_ <= totalCols_ &&
           seqCache->getContext()->maxDepth <= 0 && (keepFrom > 0 || keepTo < totalCols_);
}

bool Alignment::_regionsFlip() const {
    for (const ChordRegion& r : chordRegList)
        if (r.flipFlag != 0) return true;
    return false;
}

void Alignment::_setFarRange(bool dropFar) {
    // A flipped section's columns change before the layout decides: then none is known far.
    const bool drops = _dropsFar(dropFar, _regionsFlip());
    farBefore_ = drops ? int64_t(usedFrom_) - farCols : std::numeric_limits<int32_t>::min();
    farFrom_ = drops ? int64_t(usedTo_) + farCols : std::numeric_limits<int32_t>::max();
}

bool Alignment::_layout(bool loadReads, bool dropFar) {
    statesFrom_ = 0;
    statesTo_ = std::numeric_limits<int>::max();
    layFrom_ = 0;
    layTo_ = totalCols_;
    _allocMatrix(int(elemSections.size()), totalCols_);
    numCols = totalCols_;
    bool anyFlip = false;
    for (const ElemSection& s : elemSections) anyFlip |= s.flip;
    if (anyFlip) {
        _setColumnBases(false);
        _setRowInfo(false);
    }
    std::sort(elemSections.begin(), elemSections.end(), [](const ElemSection& a, const ElemSection& b) {
        if (a.startCol != b.startCol) return a.startCol < b.startCol;
        if (a.endCol != b.endCol) return a.endCol < b.endCol;
        return a.seqId < b.seqId;
    });
    if (isMapping_) {
        for (size_t i = elemSections.size(); i-- > 1;)
            if (elemSections[i].isRef) std::swap(elemSections[i], elemSections[i - 1]);
    }
    // With a used range, only the columns within farCols of it are laid out, and rows ending
    // before them or starting after them are left out, when the layout can show afterwards that
    // this changes nothing in the range (_farRowsIrrelevant). Dropping keeps the order of the
    // others, the only thing row numbers decide.
    bool droppedLeft = false, droppedRight = false;
    const int64_t keepFrom = int64_t(usedFrom_) - farCols, keepTo = int64_t(usedTo_) + farCols;
    if (_dropsFar(dropFar, anyFlip)) {
        size_t out = 0;
        for (size_t i = 0; i < elemSections.size(); i++) {
            const ElemSection& sec = elemSections[i];
            const bool left = sec.endCol <= keepFrom, right = sec.startCol >= keepTo;
            if ((left || right) && !sec.isRef) {
                droppedLeft |= left;
                droppedRight |= right;
                continue;
            }
            elemSections[out++] = sec;
        }
        elemSections.resize(out);
        if (droppedLeft || droppedRight) numFarDrops++;
        layFrom_ = int32_t(std::max<int64_t>(0, keepFrom));
        layTo_ = int32_t(std::min<int64_t>(totalCols_, keepTo));
    }
    _applyDepthLimit();
    // The rows' read records are read after the columns are set up: asked for now.
    if (loadReads) _fetchRowReads();
    _placeRows();
    numRows = int(elemSections.size());
    numCols = totalCols_;
    _setColumnBases(true);
    _setInitRows(loadReads);
    _setInitCells();
    _setRowInfo(true, loadReads);
    _setColumnCounts();
    setAvgQualityScore();
    _setRowFillSeqPos();
    setNmerCols();
    const bool cutLeft = layFrom_ > 0, cutRight = layTo_ < totalCols_;
    if ((cutLeft || cutRight) && !_farRowsIrrelevant(cutLeft, cutRight)) return false;
    setDuplicates(matrix_);
    if (_rangeStates()) _setRowStates(loadReads);
    else setConsSnpMode(loadReads ? 1 : 0);
    return true;
}

// The laid-out columns [farCols before the used range, farCols after it) hold the whole
// layout's cells, counts and consensus: rows left out have none there, and rows cut at their
// ends keep the gaps they have there. Groups are cut by one left-to-right scan (from the first
// laid-out column) whose
// groups close at a column whose consensus is neither the group's base nor a gap. A column
// whose consensus base differs from that of the previous column with a base starts a group in
// any scan; from there the scan repeats the whole layout's, as long as every group it closes
// up to the one holding the last used column closes inside the kept columns.
bool Alignment::_farRowsIrrelevant(bool left, bool right) const {
    if (left) {
        const int from = usedFrom_ - farCols;
        char prev = 0;
        bool synced = false;
        for (int c = from; c <= usedFrom_ && !synced; c++) {
            const char k = cols[size_t(c)].consensus;
            if (k == '-') continue;
            synced = prev != 0 && k != prev;
            prev = k;
        }
        if (!synced) return false;
    }
    if (right) {
        const int last = usedTo_ - 1;
        // The group holding the last used column ends at its scan group's closing column, or
        // is cut from the group after it (which starts on a gap consensus).
        int closing = cols[size_t(last)].nmerEndCol + 1;
        if (closing < layTo_ && cols[size_t(closing)].consensus == '-') closing = cols[size_t(closing)].nmerEndCol + 1;
        if (closing >= usedTo_ + farCols || closing >= layTo_) return false;
    }
    return true;
}

void Alignment::_buildElems() {
    if (rowElems.capacity() < 2000) rowElems.reserve(2000);
    rowElems.clear();
    elemKeys_.clear();
    chordText_.clear();
    regionTextAt_.assign(chordRegList.size(), 0);
    // The regions' node lists are walked side by side first: each list is a chain of loads,
    // and walked together their misses overlap. Each region keeps as many nodes as its chord
    // counts; a longer list is read on after them.
    const size_t numRegions = chordRegList.size();
    regionWalk_.resize(numRegions);
    walkHeads_.resize(numRegions);
    size_t numNodes = 0;
    for (size_t i = 0; i < numRegions; i++) {
        const int id = chordRegList[i].chordId;
        Chord* chord = id == INTNULL ? nullptr : matrix_->getChord(id);
        RegionWalk& w = regionWalk_[i];
        w.chord = chord;
        w.from = int32_t(numNodes);
        w.count = 0;
        w.cap = chord != nullptr ? std::max(0, chord->getNumNodes()) : 0;
        numNodes += size_t(w.cap);
        walkHeads_[i] = chord != nullptr ? chord->getNodeList() : nullptr;
    }
    if (walkNodes_.size() < numNodes) walkNodes_.resize(numNodes);
    walkNodeListsSideBySide(walkHeads_.data(), numRegions, [this](size_t i, ChordNodePtr cn) {
        RegionWalk& w = regionWalk_[i];
        if (w.count < w.cap) walkNodes_[size_t(w.from + w.count++)] = cn;
    });
    for (size_t i = 0; i < numRegions; i++) {
        const ChordRegion& reg = chordRegList[i];
        const RegionWalk& w = regionWalk_[i];
        Chord* chord = w.chord;
        if (chord == nullptr) continue;
        int lo = std::numeric_limits<int>::max(), hi = 0;
        // Chord column 0 in the layout's columns, and the columns near enough to the used range
        // for the rows there (a row's elements lie within 60 columns of each other).
        const int64_t col0 = int64_t(regionCols[i]) - reg.startCol;
        const int64_t nearFrom = farBefore_ - 64, nearTo = farFrom_ + 64;
        auto visit = [&](ChordNodePtr cn) {
            const int s = cn->getChordOffset(), e = s + cn->getChordLength();
            if (s < reg.endCol && e > reg.startCol) {
                const int id = cn->getSeqId();
                elemKeys_.push_back(ElemKey{id, int32_t(rowElems.size())});
                rowElems.push_back(RowElem{int32_t(i), reg.flipFlag != 0, cn});
                // The read's store entry, cache slot and node list head are read by the sections
                // and rows: asked for now, they arrive while the elements are sorted. A row far
                // from the used range reads only the entry.
                seqCache->prefetchEntry(id);
                if (col0 + std::min(e, reg.endCol) > nearFrom && col0 + std::max(s, reg.startCol) < nearTo) {
                    seqCache->prefetchSlot(id);
                    if (id >= 0 && size_t(id) < matrix_->seqList.size()) prefetchLine(&matrix_->seqList[size_t(id)]);
                }
                lo = std::min(lo, s);
                hi = std::max(hi, e);
            }
        };
        for (int k = 0; k < w.count; k++) visit(walkNodes_[size_t(w.from + k)]);
        const ChordNodePtr rest =
            w.count > 0 ? walkNodes_[size_t(w.from + w.count - 1)]->getChordNext() : chord->getNodeList();
        for (ChordNodePtr cn = rest; cn != nullptr; cn = cn->getChordNext()) visit(cn);
        // The chord's gapped column text over its nodes' span, once for all of them.
        if (lo < hi) {
            const size_t at = chordText_.size();
            regionTextAt_[i] = int32_t(at) - lo;
            chordText_.resize(at + size_t(hi - lo));
            char* const t = chordText_.data() + at - lo;
            for (int c = lo; c < hi; c++) t[c] = chord->spaces_test(c) ? '-' : chord->getColChar(c);
        }
    }
    // By read first, then each read's few elements by insertion: the element order can be
    // cyclic for a read with nodes on both strands, which std::sort must never see.
    // The keys are sorted as the elements would be (the same compares, so the same order), then
    // the elements follow them.
    std::sort(elemKeys_.begin(), elemKeys_.end(), [](const ElemKey& a, const ElemKey& b) { return a.seqId < b.seqId; });
    const size_t n = rowElems.size();
    elemOrder_.resize(n);
    for (size_t i = 0; i < n; i++) elemOrder_[i] = rowElems[size_t(elemKeys_[i].elem)];
    rowElems.swap(elemOrder_);
    for (size_t s = 0; s < n;) {
        size_t e = s + 1;
        while (e < n && elemKeys_[e].seqId == elemKeys_[s].seqId) e++;
        for (size_t i = s + 1; i < e; i++) {
            const RowElem x = rowElems[i];
            size_t j = i;
            for (; j > s && sortBySeqFn(x, rowElems[j - 1]); j--) rowElems[j] = rowElems[j - 1];
            rowElems[j] = x;
        }
        s = e;
    }
}

bool Alignment::_continues(int p, bool isRef) const {
    const RowElem& a = rowElems[size_t(p - 1)];
    const RowElem& b = rowElems[size_t(p)];
    if (a.node == nullptr || b.node == nullptr) return false;
    const int seqId = b.node->getSeqId();
    if (a.node->getSeqId() != seqId) return false;
    if (!isRef && b.regionIdx != a.regionIdx + 1) return false;
    const bool rev = elemReverse(a);
    if (rev != elemReverse(b)) return false;
    if (a.node != b.node) {
        const int sq = absStart(a.node), eq = absEnd(a.node), sp = absStart(b.node), ep = absEnd(b.node);
        bool contiguous;
        if (!a.flip && !b.flip) contiguous = sp == eq;
        else if (a.flip && b.flip) contiguous = sq == ep;
        else if (a.flip) contiguous = sp == (rev ? sq - 1 : sq + 1);
        else contiguous = ep == (rev ? eq + 1 : eq - 1);
        if (!contiguous) return false;
        if (isMapping_ && !isRef) {
            const bool flip1 = a.flip, flip2 = b.flip;
            SAFE_ASSERT(!flip1 && !flip2);
            int unaligned;
            if (a.node->getChordId() == b.node->getChordId()) {
                unaligned = b.node->getChordOffset() - a.node->getChordEndOffset();
            } else {
                const ChordRegion& ra = chordRegList[size_t(a.regionIdx)];
                const ChordRegion& rb = chordRegList[size_t(b.regionIdx)];
                unaligned = std::max(0, ra.endCol - a.node->getChordEndOffset()) +
                            std::max(0, b.node->getChordOffset() - rb.startCol);
            }
            if (unaligned > 60) return false;
        }
    }
    return true;
}

void Alignment::_buildSections() {
    if (elemSections.capacity() < 2000) elemSections.reserve(2000);
    elemSections.clear();
    const int n = int(rowElems.size());
    // A section's elements are of one read: its reference flag is looked up once.
    auto refAt = [&](int p) { return p < n && seqCache->isRefSeq(rowElems[size_t(p)].node->getSeqId()); };
    bool isRef = refAt(0);
    int s = 0;
    for (int p = 1; p <= n; p++) {
        if (p < n && _continues(p, isRef)) continue;
        _closeSection(s, p - 1, isRef);
        s = p;
        isRef = refAt(p);
    }
}

void Alignment::_closeSection(int first, int last, bool isRef) {
    const RowElem& F = rowElems[size_t(first)];
    const RowElem& L = rowElems[size_t(last)];
    const ChordRegion& RF = chordRegList[size_t(F.regionIdx)];
    const ChordRegion& RL = chordRegList[size_t(L.regionIdx)];
    ElemSection sec;
    sec.firstElem = first;
    sec.lastElem = last;
    sec.seqId = F.node->getSeqId();
    sec.flip = RF.flipFlag;
    sec.isRef = isRef;
    const int fOff = F.node->getChordOffset(), fEnd = F.node->getChordEndOffset();
    const int lOff = L.node->getChordOffset(), lEnd = L.node->getChordEndOffset();
    sec.startCol = regionCols[size_t(F.regionIdx)] +
                   (RF.flipFlag ? std::max(0, RF.endCol - fEnd) : std::max(0, fOff - RF.startCol));
    sec.endCol = regionCols[size_t(L.regionIdx)] +
                 (RL.flipFlag ? RL.endCol - std::max(lOff, RL.startCol) : std::min(RL.endCol, lEnd) - RL.startCol);
    sec.leftExt = sec.rightExt = 0;
    // A section the layout leaves out needs nothing more.
    if (!isRef && (sec.endCol <= farBefore_ || sec.startCol >= farFrom_)) {
        elemSections.push_back(sec);
        return;
    }
    {
        // The row set-up walks the read's nodes and reads its cache node: both asked for now.
        const int id = sec.seqId;
        if (id >= 0 && size_t(id) < matrix_->seqList.size())
            if (const ChordNodePtr head = matrix_->seqList[size_t(id)]; head != nullptr) prefetchLine(head.getNode());
        seqCache->prefetchNode(id);
    }
    if (signalMode != 0) {
        const int seqId = sec.seqId;
        const bool outlier = seqCache->isOutlierSeq(seqId);
        const bool rowRev = (F.node->getSeqStart() < 0) != RF.flipFlag;
        if (!outlier) {
            const bool inside = RF.flipFlag ? fEnd < RF.endCol : fOff > RF.startCol;
            const bool beyond = rowRev ? F.node->getSeqNext() != nullptr : matrix_->getSeqList(seqId) != F.node;
            if (inside && beyond) sec.leftExt = RF.flipFlag ? RF.endCol - fEnd : fOff - RF.startCol;
        }
        if (!(outlier && isMapping_)) {
            const bool inside = RL.flipFlag ? lOff > RL.startCol : lEnd < RL.endCol;
            const bool beyond = rowRev ? matrix_->getSeqList(seqId) != L.node : L.node->getSeqNext() != nullptr;
            if (inside && beyond) sec.rightExt = RL.flipFlag ? lOff - RL.startCol : RL.endCol - lEnd;
        }
    }
    elemSections.push_back(sec);
}

void Alignment::_allocMatrix(int nRows, int nCols) {
    if (int(rows.size()) < nRows) rows.resize(size_t(roundUp400(nRows)), AlignRow());
    if (int(cols.size()) < nCols) {
        AlignColumn zero;
        std::memset(&zero, 0, sizeof zero);
        cols.resize(size_t(roundUp400(nCols)), zero);
    }
    if (int(rowBuf.size()) < nCols) rowBuf.resize(size_t(roundUp400(nCols)), blankCell());
}

void Alignment::_allocRowSlots(int nRows) {
    if (numTrueRows >= nRows) return;
    const int n = roundUp400(nRows);
    trueCells = static_cast<AlignCell**>(safeRealloc(trueCells, sizeof(AlignCell*) * size_t(n)));
    cells = static_cast<AlignCell**>(safeRealloc(cells, sizeof(AlignCell*) * size_t(n)));
    trueCellCaps = static_cast<int32_t*>(safeRealloc(trueCellCaps, sizeof(int32_t) * size_t(n)));
    for (int r = numTrueRows; r < n; r++) {
        trueCells[r] = nullptr;
        cells[r] = nullptr;
        trueCellCaps[r] = 0;
    }
    numTrueRows = n;
}

AlignCell* Alignment::_poolCells(size_t n) {
    if (cellPoolCap_ < n) {
        // Grown by half at least; the cells need not be kept.
        const size_t cap = std::max(n, cellPoolCap_ + cellPoolCap_ / 2);
        safeFree(cellPool_);
        cellPool_ = static_cast<AlignCell*>(safeMalloc(sizeof(AlignCell) * cap));
        cellPoolCap_ = cap;
    }
    return cellPool_;
}

void Alignment::_placeRows() {
    const int nRows = int(elemSections.size()), nCols = totalCols_;
    _allocRowSlots(nRows);
    const bool flips = _regionsFlip();
    // A direct row is written in its section's laid-out columns [from, to) only (its trim stays
    // within them); setNmerCols pads its start to column 0 when it starts within leftExt of it,
    // its end likewise.
    auto span = [&](const ElemSection& s) {
        if (flips || s.isRef) return std::make_pair(0, nCols);
        const int from = std::max(s.startCol, layFrom_), to = std::max(from, std::min(s.endCol, layTo_));
        return std::make_pair(from <= s.leftExt ? 0 : from, to >= nCols - s.rightExt ? nCols : to);
    };
    // A column's count of cells before the first row and after the last: every row's cells of
    // columns [0, nCols] lie in the buffer.
    size_t total = 2 * size_t(nCols) + 1;
    for (const ElemSection& s : elemSections) {
        const auto [lo, hi] = span(s);
        total += size_t(hi - lo);
    }
    AlignCell* at = _poolCells(total) + nCols;
    for (int r = 0; r < nRows; r++) {
        const auto [lo, hi] = span(elemSections[size_t(r)]);
        cells[r] = at - lo;
        at += hi - lo;
    }
}

size_t Alignment::cellBytesHeld() const {
    size_t n = cellPoolCap_ * sizeof(AlignCell);
    for (int r = 0; r < numTrueRows; r++) n += size_t(trueCellCaps[r]) * sizeof(AlignCell);
    return n;
}

void Alignment::_setColumnBases(bool second) {
    // Ids preset for another column count are not used: the ids only label columns, so a
    // caller's miscount costs their order, never the run.
    int32_t firstId = 0;
    if (second) {
        const bool preset = presetIdCount_ == numCols;
        presetIdCount_ = -1;
        firstId = preset ? presetIdFirst_ : uniqueIdCounter.fetch_add(numCols, std::memory_order_relaxed);
    }
    for (size_t i = 0; i < chordRegList.size(); i++) {
        const ChordRegion& reg = chordRegList[i];
        const int base = regionCols[i];
        const int len = reg.endCol - reg.startCol;
        const bool inT = !hasTargets_ || reg.inTargetRegion;
        const bool inE = !hasTargets_ || reg.inContig;
        Chord* chord = reg.chordId == INTNULL ? nullptr : matrix_->getChord(reg.chordId);
        // Only the laid-out columns (all of them before the rows are laid out).
        const int kFrom = second ? std::max(0, layFrom_ - base) : 0;
        const int kTo = second ? std::min(len, layTo_ - base) : len;
        for (int k = kFrom; k < kTo; k++) {
            AlignColumn& col = cols[size_t(base + k)];
            if (chord == nullptr) {
                col.consensus = col.colBase = 'N';
            } else if (reg.flipFlag) {
                col.colBase = SeqUtil::revcomp[(unsigned char)chord->getColChar(reg.endCol - k - 1)];
            } else {
                col.colBase = chord->getColChar(reg.startCol + k);
            }
            col.inTarget = inT;
            col.inExtTarget = inE;
            if (second) {
                // Depths and base counts are written whole by _setColumnCounts.
                col.score = 0;
                col.uniqueDepth = 0;
                col.firstRow = col.endRow = INTNULL;
                col.uniqueColId = firstId + base + k;
            }
        }
    }
    if (second) _setOutsideCols(firstId);
}

void Alignment::_setOutsideCols(int32_t firstId) {
    // A group is read at its first column: only the ends are written.
    auto empty = [&](int from, int to) {
        for (int c : {from, to - 1}) {
            if (c < from || c >= to) continue;
            AlignColumn& col = cols[size_t(c)];
            col.consensus = '-';
            col.depth = 0;
            col.uniqueDepth = 0;
            col.firstRow = col.endRow = INTNULL;
            col.uniqueColId = firstId + c;
            col.nmerStartCol = from;
            col.nmerEndCol = to - 1;
            col.consNmerLen = col.refNmerLen = 0;
            col.numSignal = 0;
            col.consSignal = 0.0f;
        }
    };
    empty(0, layFrom_);
    empty(layTo_, numCols);
}

void Alignment::_applyDepthLimit() {
    const int maxd = seqCache->getContext()->maxDepth;
    if (maxd <= 0 || elemSections.size() < 2) return;
    std::vector<int32_t>& ends = depthEnds_;
    ends.clear();
    size_t out = 1;
    for (size_t i = 1; i < elemSections.size(); i++) {
        const ElemSection& s = elemSections[i];
        while (!ends.empty() && ends.front() <= s.startCol) {
            std::pop_heap(ends.begin(), ends.end(), std::greater<int32_t>());
            ends.pop_back();
        }
        if (int(ends.size()) >= maxd) continue;
        ends.push_back(s.endCol);
        std::push_heap(ends.begin(), ends.end(), std::greater<int32_t>());
        elemSections[out++] = s;
    }
    elemSections.resize(out);
}

Alignment::CellSource::CellSource(Sequence* s) : seq(s) {
    if (s == nullptr) return;
    // first < pos < second as one compare: the unsigned distance from first + 1 below the span.
    const std::pair<int, int> ends = s->getEndNmerBases();
    if (ends.second - 1 > ends.first) {
        inFrom = unsigned(ends.first) + 1u;
        inSpan = unsigned(ends.second - ends.first - 1);
    }
    clip = s->clipOffset;
    flowIdx = s->flowIndex.data();
    flowIdxSize = s->flowIndex.size();
    flowgram = s->flowgram.data();
    flowgramSize = int(s->flowgram.size());
}

void Alignment::CellSource::checkPositions(int lo, int hi) {
    checkedFrom = checkedSpan = 0;
    if (seq == nullptr || lo > hi) return;
    const int64_t first = int64_t(clip) + lo - 1, last = int64_t(clip) + hi - 1;
    if (first < 0 || last >= int64_t(flowIdxSize)) return;
    // Each index less one, 0 wrapping round to the top: all lie in the flowgram when the
    // largest lies below its size.
    uint16_t top = 0;
    for (int64_t i = first; i <= last; i++) top = std::max(top, uint16_t(flowIdx[i] - 1));
    if (top >= unsigned(std::min(flowgramSize, 0xffff))) return;
    checkedFrom = unsigned(lo);
    checkedSpan = unsigned(hi - lo + 1);
    checkedFlowIdx = flowIdx + first;
}

Alignment::RunSource::RunSource(Sequence* s, int reverse, stringbuffer& buf) : seq(s), isReverse(reverse) {
    if (s == nullptr || s->length <= 0) return;
    buf.clear();
    const CompressedSimpleDNA& b = s->bases;
    const int start = s->clipOffset, end = start + s->length;
    // A row reads a few words of the read: the large word table would mostly miss the cache.
    if (start < 0 || end > b.seqlen)
        s->getSubstring(buf, 1, s->length);
    else
        b.getSequenceByShifts(buf, start, s->length);
    bases = buf.c_str() - 1;
    len = s->length;
}

int Alignment::RunSource::_outside(AlignCell& cell) const {
    const int pos = cell.seqPos;
    cell.flowIndex = uint16_t(seq->getNmerStartPos(pos, isReverse));
    cell.signal = uint16_t(seq->getNmerSize(pos) * 100);
    return cell.flowIndex;
}

void Alignment::_badFlowIndex(const Sequence* seq, int x) {
    warn("Error reading read: %s\n", seq->accno.c_str());
    const int xi = x - 1;
    (void)xi;
    SAFE_ASSERT(xi >= 0 && xi < (int)seq->flowgram.size());
}

void Alignment::_fetchRowReads() const {
    // The sections fetched the slots and cache nodes: these are at hand, their reads are not.
    const auto& slots = seqCache->theCache;
    for (const ElemSection& s : elemSections) {
        if (s.isRef || s.seqId < 0 || size_t(s.seqId) >= slots.size()) continue;
        const SeqCache::CACHE_STRUCT* node = slots[size_t(s.seqId)];
        if (node == nullptr || node->seq == nullptr) continue;
        // The record's lines up to the flow and score fields _setInitRows reads.
        const Sequence* q = node->seq;
        prefetchLines(q, &q->numQualityScores + 1);
    }
}

void Alignment::_setInitRows(bool loadReads) {
    for (int r = 0; r < numRows; r++) {
        const ElemSection& s = elemSections[size_t(r)];
        ChordNodePtr cn = rowElems[size_t(s.firstElem)].node;
        AlignRow& row = rows[size_t(r)];
        row.rowTag = INTNULL;
        row.seqId = s.seqId;
        row.dupRow = INTNULL;
        row.dupCount = 0;
        row.startCol = s.startCol;
        row.endCol = s.endCol;
        row.leftExt = s.leftExt;
        row.rightExt = s.rightExt;
        row.seqStart = row.seqEnd = INTNULL;
        row.isReverse = ((cn->getSeqStart() < 0) != s.flip) ? 1 : 0;
        row.isRef = s.isRef;
        row.numDiffs = row.isRef ? 0 : matrix_->getSeqNumDiff(row.seqId);
        row.hasN = false;
        row.seq = nullptr;
        row.hasFlows = row.hasQuals = false;
        if (loadReads && !row.isRef) {
            row.seq = seqCache->getSequence(row.seqId, true, signalMode != 0, signalMode != 0, false);
            if (row.seq != nullptr) {
                row.hasFlows = row.seq->hasFlowgram();
                row.hasQuals = row.seq->numQualityScores > 0;
            }
        }
    }
}

void Alignment::_setInitCells() {
    // The cells themselves are written whole by _setRowInfo's copy of the laid-out row; depths
    // come from the base counts. Each column takes the first and last non-reference row covering
    // it. Rows out of column order paint the laid-out columns still unpainted, found through a
    // next-unpainted chain; rows in order are swept left to right.
    std::vector<int32_t>& next = paintNext_;
    auto paint = [&](bool first) {
        next.resize(size_t(numCols) + 1);
        for (int c = layFrom_; c <= layTo_; c++) next[size_t(c)] = c;
        auto find = [&](int c) {
            int root = c;
            while (next[size_t(root)] != root) root = next[size_t(root)];
            while (next[size_t(c)] != root) {
                const int n = next[size_t(c)];
                next[size_t(c)] = root;
                c = n;
            }
            return root;
        };
        for (int k = 0; k < numRows; k++) {
            const int r = first ? k : numRows - 1 - k;
            const AlignRow& row = rows[size_t(r)];
            if (row.isRef) continue;
            const int to = std::min(row.endCol, layTo_);
            for (int c = find(std::max(row.startCol, layFrom_)); c < to; c = find(c)) {
                AlignColumn& col = cols[size_t(c)];
                if (first) col.firstRow = r;
                else col.endRow = r + 1;
                next[size_t(c)] = c + 1;
            }
        }
    };
    // Rows laid out in order of their first column paint first rows left to right: a row's
    // columns before where the earlier rows stopped are painted already, and a column left
    // unpainted there lies before every later row.
    bool ordered = true;
    for (int r = 0, prev = std::numeric_limits<int>::min(); r < numRows && ordered; r++) {
        const AlignRow& row = rows[size_t(r)];
        if (row.isRef) continue;
        ordered = row.startCol >= prev;
        prev = row.startCol;
    }
    if (!ordered) {
        paint(true);
        paint(false);
        return;
    }
    AlignColumn* const cv = cols.data();
    int painted = layFrom_;
    for (int r = 0; r < numRows; r++) {
        const AlignRow& row = rows[size_t(r)];
        if (row.isRef) continue;
        const int to = std::min(row.endCol, layTo_);
        for (int c = std::max(row.startCol, painted); c < to; c++) cv[c].firstRow = r;
        painted = std::max(painted, to);
    }
    // Last rows, left to right: the rows begun so far that may still be a column's last, a
    // stack whose ends fall towards its top. A row begun later that ends no sooner hides the
    // rows below it for good; the top, once the rows ended are taken off, is the column's until
    // the next row begins or the top ends.
    std::vector<int32_t>& stack = paintNext_;
    if (stack.size() < size_t(numRows)) stack.resize(size_t(numRows));
    int32_t* const st = stack.data();
    const AlignRow* const rv = rows.data();
    const int n = numRows, to = layTo_;
    int top = 0, r = 0;
    for (int c = layFrom_; c < to;) {
        for (; r < n && (rv[r].isRef || rv[r].startCol <= c); r++) {
            if (rv[r].isRef || rv[r].endCol <= c) continue;
            const int e = rv[r].endCol;
            while (top > 0 && rv[st[top - 1]].endCol <= e) top--;
            st[top++] = r;
        }
        while (top > 0 && rv[st[top - 1]].endCol <= c) top--;
        int next = r < n ? std::min(rv[r].startCol, to) : to;
        if (top > 0) {
            const int last = st[top - 1];
            next = std::min(next, rv[last].endCol);
            for (int k = c; k < next; k++) cv[k].endRow = last + 1;
        }
        c = next;
    }
}

const char* Alignment::_nodeText(ChordNodePtr cn, int regionIdx) {
    const int off = cn->getChordOffset(), len = cn->getChordLength();
    if (nodeText_.size() < size_t(len)) nodeText_.resize(size_t(len));
    char* t = nodeText_.data();
    std::memcpy(t, chordText_.data() + regionTextAt_[size_t(regionIdx)] + off, size_t(len));
    // The node's own characters in column order, as the chord's node walk applies them: the
    // walk stops taking them at the first out of order (or past the node).
    const int nd = cn->getNumDiffs();
    uint16_t two[2];
    const uint16_t* dv = cn->getDiffVals(two);
    for (int k = 0, prev = -1; k < nd; k++) {
        const int d = dv[k] & 0x1fff;
        if (d <= prev || d >= len) break;
        t[d] = SeqUtil::threeBitsToChar(dv[k] >> 13);
        prev = d;
    }
    return t;
}

void Alignment::_setRowInfo(bool fill, bool loadReads) {
    const AlignCell blank = blankCell();
    if (fill && gapsSet_.size() < elemSections.size()) gapsSet_.resize(elemSections.size());
    if (fill) {
        // Base counts gather in a dense table (8 a column, all 0 here), moved to the columns at
        // the end: every cell counts one base code, so a column's depth is its counts' sum.
        const size_t countCells = size_t(numCols) * 8;
        if (colCounts_.size() < countCells) colCounts_.resize(countCells);
    }
    for (size_t si = 0; si < elemSections.size(); si++) {
        // The differences of the nodes two rows on lie anywhere in the node pool: fetched ahead.
        if (si + 2 < elemSections.size()) {
            const ElemSection& ahead = elemSections[si + 2];
            for (int ei = ahead.firstElem; ei <= ahead.lastElem; ei++) {
                const ChordNode* node = rowElems[size_t(ei)].node.getNode();
                if (node->getNumDiffs() <= 2) continue;
                uint16_t two[2];
                const uint16_t* dv = node->getDiffVals(two);
                prefetchLines(dv, dv + node->getNumDiffs());
            }
        }
        // The next row's cells are cold: their lines are asked for ahead of its writes.
        if (fill && si + 1 < elemSections.size()) {
            const ElemSection& next = elemSections[si + 1];
            prefetchLinesForWrite(cells[si + 1] + std::max(next.startCol, 0), cells[si + 1] + std::max(next.endCol, 0));
        }
        ElemSection& sec = elemSections[si];
        int lo = sec.startCol, hi = sec.endCol;  // touched range of rowBuf
        const bool rowRev = (rowElems[size_t(sec.firstElem)].node->getSeqStart() < 0) != sec.flip;
        // Without flipped elements every write lies in the section's columns: the row is laid
        // out in its own cells, blank first, instead of through rowBuf.
        bool direct = fill;
        for (int ei = sec.firstElem; ei <= sec.lastElem && direct; ei++) direct = !rowElems[size_t(ei)].flip;
        AlignCell* const buf = direct ? cells[si] : rowBuf.data();
        // A direct row is written in the laid-out columns only; whether it has bases on either
        // side of them decides where it ends there.
        const int L = direct ? layFrom_ : std::numeric_limits<int>::min();
        const int R = direct ? layTo_ : std::numeric_limits<int>::max();
        const int secFrom = std::max(sec.startCol, L), secTo = std::max(secFrom, std::min(sec.endCol, R));
        bool baseLeft = false, baseRight = false;
        // A direct row's written runs of cells with their first and last base columns (-1: none),
        // while they follow each other in column order within [secFrom, secTo) and hold no blank:
        // the trim then visits only the cells between them.
        constexpr int kMaxRuns = 8;
        int runFrom[kMaxRuns], runTo[kMaxRuns], runFirst[kMaxRuns], runLast[kMaxRuns];
        int numRuns = 0;
        // Whether each run's first read position is the one after the run before it (chainM).
        bool chained = true;
        int chainM = 0;
        bool runsKnown = direct;
        // While the runs are known, their cells are written whole and counted, the cells between
        // them written as gaps at the end; plain rows (no read states whatever the row's range)
        // take their base cells' default scores there too.
        int32_t* const cnt = colCounts_.data();
        bool hasN = false;
        const bool plain = direct && _rowPlain(rows[si], loadReads, secFrom, secTo);
        // The runs stop being known: the cells not written yet are blanked.
        auto uncount = [&]() {
            int at = secFrom;
            for (int k = 0; k < numRuns; k++) {
                std::fill(buf + at, buf + runFrom[k], blank);
                for (int c = runFrom[k]; c < runTo[k]; c++) {
                    cnt[size_t(c) * 8 + size_t(SeqUtil::charToThreeBits(buf[c].base))]--;
                    if (plain) buf[c].quality = buf[c].quality2 = 0;
                }
                at = runTo[k];
            }
            std::fill(buf + at, buf + secTo, blank);
        };
        for (int ei = sec.firstElem; ei <= sec.lastElem; ei++) {
            const RowElem& el = rowElems[size_t(ei)];
            const ChordRegion& reg = chordRegList[size_t(el.regionIdx)];
            const int rbase = regionCols[size_t(el.regionIdx)];
            ChordNodePtr cn = el.node;
            const int off = cn->getChordOffset(), len = cn->getChordLength();
            const char* const nodeText = _nodeText(cn, el.regionIdx);
            const bool fwdNode = cn->getSeqStart() >= 0;
            const int sLo = cn->getSeqAbsStart(), sHi = cn->getSeqAbsEnd();
            if (!el.flip) {
                int M = absStart(cn);
                const int step = fwdNode ? 1 : -1;
                // Node characters [iFrom, iTo) lie in the region, [wFrom, wTo) of these in the
                // laid-out columns.
                const int iFrom = std::max(0, reg.startCol - off), iTo = std::min(len, reg.endCol - off);
                const int col0 = rbase + off - reg.startCol;  // column of character 0
                const int wFrom = int(std::min<int64_t>(iTo, std::max<int64_t>(iFrom, int64_t(L) - col0)));
                const int wTo = int(std::max<int64_t>(wFrom, std::min<int64_t>(iTo, int64_t(R) - col0)));
                const char* text = nodeText;
                for (int i = 0; i < iFrom && i < len; i++)
                    if (text[i] != '-') M += step;
                for (int i = iFrom; i < wFrom; i++)
                    if (text[i] != '-') {
                        M += step;
                        baseLeft = true;
                    }
                for (int i = wTo; i < iTo && !baseRight; i++) baseRight = text[i] != '-';
                if (wFrom < wTo) {
                    AlignCell* cellAt = buf + col0;
                    const int from = col0 + wFrom, to = col0 + wTo;
                    if (runsKnown) {
                        const int at = numRuns > 0 ? runTo[numRuns - 1] : secFrom;
                        runsKnown = numRuns < kMaxRuns && from >= at && to <= secTo &&
                                    std::memchr(text + wFrom, ' ', size_t(wTo - wFrom)) == nullptr;
                        if (!runsKnown) uncount();
                    }
                    const int mFrom = M;
                    if (runsKnown) {
                        // Each cell is written once, whole: a blank (scores 0) with its base, its
                        // read position and (plain) its base's default scores.
                        auto write = [&](auto kPlain) {
                            AlignCell scored = blank;
                            scored.quality = scored.quality2 = 20;
                            const CellWords b = cellWords(blank), q = cellWords(scored);
                            const uint64_t gapLo = b.lo & ~uint64_t(0xff), baseLo = q.lo & ~uint64_t(0xff);
                            const uint64_t midHigh = b.mid & ~uint64_t(0xffffffff);
                            int32_t* k = cnt + size_t(from) * 8;
                            // Unrolled: the three cursors step once for four cells.
#pragma GCC unroll 4
                            for (int i = wFrom; i < wTo; i++, k += 8) {
                                const char ch = text[i];
                                const bool isBase = ch != '-';
                                const uint64_t lo = decltype(kPlain)::value && isBase ? baseLo : gapLo;
                                storeCell(cellAt[i], lo | uint8_t(ch), midHigh | uint32_t(M), b.hi);
                                k[SeqUtil::charToThreeBits(ch)]++;
                                if (isBase) M += step;
                            }
                        };
                        if (plain) write(std::true_type());
                        else write(std::false_type());
                        hasN |= std::memchr(text + wFrom, 'N', size_t(wTo - wFrom)) != nullptr;
                    } else {
                        for (int i = wFrom; i < wTo; i++) {
                            const char ch = text[i];
                            cellAt[i].base = ch;
                            cellAt[i].seqPos = M;
                            if (ch != '-') M += step;
                        }
                    }
                    lo = std::min(lo, from);
                    hi = std::max(hi, to);
                    if (runsKnown) {
                        int f = wFrom, l = wTo - 1;
                        while (f < wTo && text[f] == '-') f++;
                        while (l > f && text[l] == '-') l--;
                        runFrom[numRuns] = from;
                        runTo[numRuns] = to;
                        runFirst[numRuns] = f < wTo ? col0 + f : -1;
                        runLast[numRuns] = f < wTo ? col0 + l : -1;
                        chained &= numRuns == 0 || mFrom == chainM;
                        chainM = M;
                        numRuns++;
                    }
                }
            } else {
                int M = fwdNode ? absStart(cn) + cn->getSeqLength() - 1 : absStart(cn) - cn->getSeqLength() + 1;
                const int step = fwdNode ? -1 : 1;
                for (int i = len - 1; i >= 0; i--) {
                    const char ch = nodeText[i];
                    const int c = off + i;
                    if (c >= reg.startCol && c < reg.endCol) {
                        if (ch != '-') {
                            const int spos = M;
                            (void)spos;
                            SAFE_ASSERT(spos >= cn->getSeqAbsStart() && spos <= cn->getSeqAbsEnd());
                        }
                        const int ac = rbase + reg.endCol - c - 1;
                        AlignCell& cell = rowBuf[size_t(ac)];
                        cell.base = SeqUtil::revcomp[(unsigned char)ch];
                        cell.seqPos = M;
                        lo = std::min(lo, ac);
                        hi = std::max(hi, ac + 1);
                    }
                    if (ch != '-') M += step;
                }
                (void)sLo;
                (void)sHi;
                // Gaps to the right end of homopolymer runs.
                const int P = rbase + std::max(0, off - reg.startCol);
                const int Q = rbase + std::min(off + len, reg.endCol) - reg.startCol - 1;
                int R = P;
                while (R > 0 && cols[size_t(R - 1)].colBase == cols[size_t(P)].colBase) {
                    R--;
                    if (R < sec.startCol) {
                        rowBuf[size_t(R)].base = '-';
                        rowBuf[size_t(R)].seqPos = rowBuf[size_t(P)].seqPos;
                        lo = std::min(lo, R);
                    }
                }
                int m = 0;
                if (sec.endCol == Q + 1) {
                    for (int k = Q - 1; k >= 0 && cols[size_t(k)].colBase == cols[size_t(Q)].colBase; k--)
                        if (rowBuf[size_t(k)].base == '-') m++;
                }
                bool changed = true;
                while (changed) {
                    changed = false;
                    for (int U = std::max(R, 1); U <= Q && U < numCols; U++) {
                        AlignCell& a = rowBuf[size_t(U - 1)];
                        AlignCell& b = rowBuf[size_t(U)];
                        if ((a.base == '-' || a.base == ' ') && b.base == cols[size_t(U)].colBase &&
                            b.base == cols[size_t(U - 1)].colBase) {
                            std::swap(a, b);
                            b.seqPos = a.seqPos + (rowRev ? -1 : 1);
                            changed = true;
                        }
                    }
                }
                lo = std::min(lo, std::max(R - 1, 0));
                hi = std::max(hi, Q + 1);
                if (sec.startCol > R) sec.startCol = R;
                sec.endCol -= m;
            }
        }
        // Trim to the cells that hold bases (a direct row cut at a side keeps its gaps there).
        if (direct) {
            sec.startCol = secFrom;
            sec.endCol = secTo;
        }
        int first = -1, last = -1;
        bool blanks = false;
        if (runsKnown) {
            const size_t gapCode = size_t(SeqUtil::charToThreeBits('-'));
            AlignCell gapCell = blank;
            gapCell.base = '-';
            gapCell.seqPos = 0;
            auto gap = [&](int from, int to) {
                for (int c = from; c < to; c++) {
                    buf[c] = gapCell;
                    cnt[size_t(c) * 8 + gapCode]++;
                }
                blanks |= from < to;
            };
            int at = secFrom;
            for (int k = 0; k < numRuns; k++) {
                gap(at, runFrom[k]);
                if (runFirst[k] >= 0) {
                    if (first < 0) first = runFirst[k];
                    last = runLast[k];
                }
                at = runTo[k];
            }
            gap(at, secTo);
        } else {
            for (int c = sec.startCol; c < sec.endCol; c++) {
                AlignCell& cell = buf[c];
                if (cell.base == ' ') {
                    cell.base = '-';
                    cell.seqPos = 0;
                    blanks = true;
                }
                if (cell.base != '-') {
                    if (first < 0) first = c;
                    last = c;
                }
            }
        }
        if (first >= 0) {
            sec.startCol = first;
            sec.endCol = last + 1;
        } else if (baseLeft || baseRight) {
            sec.startCol = baseLeft ? L : R;
            sec.endCol = baseLeft ? L : R;
        }
        if (baseLeft) sec.startCol = L;
        if (baseRight) sec.endCol = R;
        if (direct) {
            AlignRow& row = rows[si];
            row.startCol = sec.startCol;
            row.endCol = sec.endCol;
            // The gaps of a lone node's text took the position of the read's next base, and so
            // did those of runs that cover the row without a break in their read positions.
            const int s = sec.startCol, e = sec.endCol;
            const bool trimmed = runsKnown && secFrom <= s && s <= e && e <= secTo;
            gapsSet_[si] = !blanks && (sec.firstElem == sec.lastElem || (trimmed && chained));
            if (trimmed) {
                // The trim removed gaps only: their counts are taken back.
                const size_t gapCode = size_t(SeqUtil::charToThreeBits('-'));
                for (int c = secFrom; c < s; c++) cnt[size_t(c) * 8 + gapCode]--;
                for (int c = e; c < secTo; c++) cnt[size_t(c) * 8 + gapCode]--;
                row.seqStart = first >= 0 ? buf[first].seqPos : INTNULL;
                row.seqEnd = first >= 0 ? buf[last].seqPos : INTNULL;
                row.hasN = hasN;
                const bool loaded = _rowLoaded(row, loadReads);
                if (!plain && !loaded && !row.isRef) {
                    for (int c = s; c < e; c++)
                        if (buf[c].base != '-') buf[c].quality = buf[c].quality2 = 20;
                }
                if (loaded && !_rangeStates()) _setCellStates(row, buf, s, e);
                continue;
            }
            if (runsKnown) {
                // The row reaches past its section: the cells go back to uncounted, unscored.
                for (int c = secFrom; c < secTo; c++) {
                    cnt[size_t(c) * 8 + size_t(SeqUtil::charToThreeBits(buf[c].base))]--;
                    if (plain) buf[c].quality = buf[c].quality2 = 0;
                }
            }
            _countRow(int(si), loadReads);
            continue;
        }
        if (fill) gapsSet_[si] = 0;
        AlignCell* rb = rowBuf.data();
        if (fill) {
            AlignRow& row = rows[si];
            row.startCol = sec.startCol;
            row.endCol = sec.endCol;
            AlignCell* rc = cells[si];
            for (int c = sec.startCol; c < sec.endCol; c++) rc[c] = rb[c];
        }
        for (int c = std::max(lo, 0), e = std::min(hi, int(rowBuf.size())); c < e; c++) rb[c] = blank;
        if (fill) _countRow(int(si), loadReads);
    }
}

void Alignment::_countRow(int r, bool loadReads) {
    // With a used range the read states wait for the groups (_setRowStates over the groups
    // touching the range); the counts cover every cell.
    AlignRow& row = rows[size_t(r)];
    AlignCell* rc = cells[r];
    const bool loaded = _rowLoaded(row, loadReads);
    // Locals, not members: the cell stores are byte stores, which could alias any member.
    int32_t* const cnt = colCounts_.data();
    const bool plain = !loaded && !row.isRef;  // cells get the default scores
    const int startCol = row.startCol, endCol = row.endCol;
    bool hasN = false;
    for (int c = startCol; c < endCol; c++) {
        AlignCell& cell = rc[c];
        cnt[size_t(c) * 8 + size_t(SeqUtil::charToThreeBits(cell.base))]++;
        if (cell.base == '-') continue;
        hasN |= cell.base == 'N';
        if (plain) cell.quality = cell.quality2 = 20;
    }
    // The read span: positions of the first and the last base cell (a row mostly ends in bases).
    int first = startCol, last = endCol - 1;
    while (first < endCol && rc[first].base == '-') first++;
    while (last > first && rc[last].base == '-') last--;
    row.seqStart = first < endCol ? rc[first].seqPos : INTNULL;
    row.seqEnd = first < endCol ? rc[last].seqPos : INTNULL;
    row.hasN = hasN;
    if (loaded && !_rangeStates()) _setCellStates(row, rc, row.startCol, row.endCol);
}

void Alignment::_setColumnCounts() {
    // The counts are cleared as they are read, for the next layout.
    int32_t* const counts = colCounts_.data();
    AlignColumn* const cv = cols.data();
    for (int c = layFrom_, to = layTo_; c < to; c++) {
        AlignColumn& col = cv[c];
        int32_t* k = counts + size_t(c) * 8;
        // Two halves added lane by lane, then the lanes: a few vector operations a column.
#if defined(__SSE2__)
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(k), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(k + 4), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(col.baseCounts), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(col.baseCounts + 4), hi);
        __m128i h = _mm_add_epi32(lo, hi);
        h = _mm_add_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
        h = _mm_add_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
        col.depth = _mm_cvtsi128_si32(h);
#else
        std::memcpy(col.baseCounts, k, sizeof col.baseCounts);
        int32_t h[4];
        for (int b = 0; b < 4; b++) h[b] = k[b] + k[b + 4];
        col.depth = (h[0] + h[2]) + (h[1] + h[3]);
        std::fill(k, k + 8, 0);
#endif
    }
}

void Alignment::_setRowStates(bool loadReads) {
    if (!_rangeStates()) return;
    // The groups holding the first and the last used column bound every cell a call reads.
    int from = numCols, to = numCols;
    if (usedFrom_ < usedTo_ && usedFrom_ < numCols && usedTo_ > 0) {
        from = usedFrom_ <= 0 ? 0 : cols[size_t(usedFrom_)].nmerStartCol;
        to = usedTo_ >= numCols ? numCols : cols[size_t(usedTo_ - 1)].nmerEndCol + 1;
    }
    statesFrom_ = from;
    statesTo_ = to;
    _setSnpModes(loadReads ? 1 : 0, true);
}

void Alignment::_setCellStates(const AlignRow& row, AlignCell* rc, int from, int to) {
    // One pass over the cells; the read's kind picks a loop without per-cell tests.
    auto pass = [&](auto kFlows, auto kQuals) {
        constexpr bool flows = decltype(kFlows)::value;
        constexpr bool quals = decltype(kQuals)::value;
        Sequence* seq = row.seq;
        const int isReverse = row.isReverse;
        const CellSource src(seq);
        const int clip = src.clip;
        const unsigned char* qv = seq->quals;
        const int numQuals = seq->numQualityScores;
        // Without flows a cell's run comes from the read's bases, decoded once per row.
        RunSource runs(flows ? nullptr : seq, isReverse, runBases_);
        for (int c = from; c < to; c++) {
            AlignCell& cell = rc[c];
            if (cell.base == '-') continue;
            const int pos = cell.seqPos;
            // The cell's flag and score bits are written together below: a lone bit store
            // followed by the next one's wider reload stalls.
            const unsigned inEnd = src.inEnd(pos);
            if (flows) src.setFlow(cell);
            else runs.setRun(cell);
            if (quals) {
                const int x = clip + pos;
                const int q = x >= 1 && x <= numQuals ? qv[x - 1] : seq->getRawQualityScore(pos);
                cell.inEndNmer = inEnd;
                cell.quality = uint8_t(std::min(q, 127));
            } else {
                CellSource::setDefaultScores(cell, inEnd);
            }
        }
    };
    using T = std::true_type;
    using F = std::false_type;
    const bool quals = signalMode == 2 && row.hasQuals;
    if (row.hasFlows) {
        if (quals) pass(T(), T());
        else pass(T(), F());
    } else {
        if (quals) pass(F(), T());
        else pass(F(), F());
    }
}

void Alignment::_setRowFillSeqPos() {
    for (int r = 0; r < numRows; r++) {
        AlignRow& row = rows[size_t(r)];
        if (row.seqEnd == INTNULL || gapsSet_[size_t(r)]) continue;
        AlignCell* rc = cells[r];
        int next = row.isReverse ? row.seqEnd - 1 : row.seqEnd + 1;
        for (int c = row.endCol - 1; c >= row.startCol; c--) {
            if (rc[c].base == '-') rc[c].seqPos = next;
            else next = rc[c].seqPos;
        }
    }
}

void Alignment::fastset(ChordMatrix* matrix, const std::vector<ChordRegion>& regions) {
    signalMode = 0;
    _prepare(matrix, regions);
    const int totalAlignLen = totalCols_;
    _allocMatrix(1, totalAlignLen);
    _allocRowSlots(1);
    cells[0] = _poolCells(size_t(totalAlignLen));
    numRows = 1;
    numCols = totalAlignLen;
    AlignRow& r = rows[0];
    r = AlignRow();
    r.startCol = 0;
    r.endCol = totalAlignLen;
    r.isRef = true;
    r.dupRow = INTNULL;
    r.dupCount = 0;
    int col = 0, spos = 0;
    for (size_t regNum = 0; regNum < chordRegList.size(); regNum++) {
        const ChordRegion& reg = chordRegList[regNum];
        Chord* chord = matrix->getChord(reg.chordId);
        ChordNodePtr cn = chord->getNodeList();
        if (regNum == 0) {
            const int seqId = cn->getSeqId();
            SAFE_ASSERT(seqCache->isRefSeq(seqId) && cn->getChordNext() == __null);
            r.seqId = seqId;
            spos = std::abs(cn->getSeqStart()) + reg.startCol;
            r.seqStart = spos;
        } else {
            SAFE_ASSERT(cn->getChordNext() == __null);
            SAFE_ASSERT(cn->getSeqStart() + chordRegList[regNum].startCol == spos);
        }
        const bool inT = !hasTargets_ || reg.inTargetRegion;
        const bool inE = !hasTargets_ || reg.inContig;
        for (int c = reg.startCol; c < reg.endCol; c++, col++) {
            AlignColumn& ac = cols[size_t(col)];
            AlignCell& cell = cells[0][col];
            std::memset(&cell, 0, sizeof cell);
            cell.base = ac.colBase = chord->getColChar(c);
            cell.seqPos = spos++;
            ac.consensus = '-';
            ac.depth = 1;
            ac.inTarget = inT;
            ac.inExtTarget = inE;
        }
    }
    r.seqEnd = spos - 1;
    SAFE_ASSERT(r.seqEnd - r.seqStart + 1 == totalAlignLen);
    SAFE_ASSERT(col == totalAlignLen);
}

// ---- accessors ----

int Alignment::getScore(int col) const {
    SAFE_ASSERT(col >= 0 && col < numCols);
    return cols[size_t(col)].score;
}

bool Alignment::isColInExtRegion(int col) const {
    SAFE_ASSERT(col >= 0 && col < numCols);
    return cols[size_t(col)].inExtTarget;
}

int Alignment::getCellSnpMode(int row, int col) const {
    SAFE_ASSERT(row >= 0 && row < numRows && col >= 0 && col < numCols);
    return cells[row][col].snpMode;
}

std::pair<int, int> Alignment::getAlignedSeq(int row, stringbuffer& buf, int fromCol, int toCol) const {
    const AlignRow& r = rows[size_t(row)];
    const int a = std::max(fromCol, r.startCol), b = std::min(toCol, r.endCol - 1);
    for (int c = a; c <= b; c++) buf.append(cells[row][c].base);
    return std::make_pair(a, b);
}

void Alignment::getSignalList(int col, std::string& out) const {
    bool first = true;
    for (int r = 0; r < numRows; r++) {
        const AlignRow& row = rows[size_t(r)];
        if (row.startCol > col) break;
        if (col >= row.endCol) continue;
        const AlignCell& cell = cells[r][col];
        if (cell.flowIndex == 0 || cell.inEndNmer) continue;
        if (!first) out += ",";
        out += std::to_string(cell.signal);
        first = false;
    }
}

void Alignment::getRowAccNo(int row, stringbuffer& buf) const {
    const Sequence* seq = rows[size_t(row)].seq;
    if (seq == nullptr) return;
    buf.clear();
    buf.append(seq->accno.c_str());
}

int Alignment::getRefSeqId() const { return numRows > 0 && rows[0].isRef ? rows[0].seqId : INTNULL; }

int Alignment::getRowSeqId(int row) const {
    const AlignRow& r = rows[size_t(row)];
    return r.seq != nullptr ? r.seq->getId() : r.seqId;
}

int Alignment::getRowNum(int seqId) const {
    for (int r = 0; r < numRows; r++)
        if (rows[size_t(r)].seqId == seqId) return r;
    return -1;
}

std::string Alignment::getRefAccNo() const {
    if (numRows == 0 || !rows[0].isRef) return "NONE";
    if (rows[0].seq != nullptr) return rows[0].seq->accno.c_str();
    return seqCache->getAccno(rows[0].seqId);
}

int Alignment::getSeqPos(int row, int col, int mode) const {
    const AlignRow& r = rows[size_t(row)];
    const int step = r.isReverse ? -1 : 1;
    if (mode == 0) {
        if (col < r.startCol || col > r.endCol) return 0;
        if (col == r.endCol) return r.seqEnd + step;
        return cells[row][col].seqPos;
    }
    if (col < r.startCol) return r.seqStart;
    if (col >= r.endCol) return r.seqEnd;
    const AlignCell& cell = cells[row][col];
    auto limitEnd = [&](int p) { return r.isReverse ? std::max(p, r.seqEnd) : std::min(p, r.seqEnd); };
    if (mode == 2 || cell.base != '-') return limitEnd(cell.seqPos);
    const int p = cell.seqPos - step;
    return r.isReverse ? std::min(p, r.seqStart) : std::max(p, r.seqStart);
}

bool Alignment::getColFromRefPos(int refPos, int fromCol, int& col) const {
    if (fromCol < 0 || fromCol >= numCols) return false;
    if (refPos < getReferencePos(0) || refPos > getReferencePos(numCols - 1)) return false;
    int c = fromCol, p = getReferencePos(c);
    while (p < refPos) {
        const int c2 = std::min(c + refPos - p, numCols - 1);
        const int p2 = getReferencePos(c2);
        if (p2 <= p && c2 <= c) return false;
        c = c2;
        p = p2;
    }
    col = c;
    return true;
}

int Alignment::getRefNmer(int col) const {
    const bool hasRef = numRows > 0 && rows[0].isRef;
    int n = 0;
    for (int c = cols[size_t(col)].nmerStartCol; c <= col; c++)
        if (!hasRef || getChar(0, c) != '-') n++;
    return n;
}

void Alignment::getSeqIdsCoveringCol(int col, std::vector<int>& out, bool all) const {
    const AlignColumn& ac = cols[size_t(col)];
    if (ac.firstRow == INTNULL) return;
    for (int r = ac.firstRow; r < ac.endRow; r++) {
        const AlignRow& row = rows[size_t(r)];
        if (row.isRef || col < row.startCol || col >= row.endCol) continue;
        if (all || row.dupRow == r) out.push_back(row.seqId);
    }
}

void Alignment::getRowNums(const std::vector<int>& sortedSeqIds, std::vector<int>& out, bool sort) const {
    const size_t from = out.size();
    for (int r = 0; r < numRows; r++)
        if (std::binary_search(sortedSeqIds.begin(), sortedSeqIds.end(), rows[size_t(r)].seqId)) out.push_back(r);
    if (sort) {
        std::stable_sort(out.begin() + long(from), out.end(), [this](int a, int b) {
            const AlignRow& x = rows[size_t(a)];
            const AlignRow& y = rows[size_t(b)];
            if (x.dupRow != y.dupRow) return x.dupRow < y.dupRow;
            return x.numDiffs < y.numDiffs;
        });
    }
}

int Alignment::getChordRegionList(int fromCol, int toCol, std::vector<ChordRegion>& out) const {
    for (size_t i = 0; i < chordRegList.size(); i++) {
        const int a = regionCols[i], b = a + chordRegList[i].endCol - chordRegList[i].startCol;
        if (a < toCol && b > fromCol) out.push_back(chordRegList[i]);
    }
    return int(chordRegList.size()) - 1;
}
