// Consensus calling of an Alignment: one n-mer group at a time, homopolymer lengths from the
// reads' flow signals, scores from the run's Threshold.
#include "consensus/Alignment.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "consensus/Threshold.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/ThreadLock.h"
#include "util/ThreadMutex.h"
#include "util/stringbuffer.h"

namespace {

using ConsSignal = Alignment::CONS_SIGNAL;

constexpr int NUMSIG_THRESHOLD = 10000;
constexpr int QUICK_LIMIT = 449;  ///< largest signal (hundredths) of Quick Signal Mode
constexpr int MIN_CAPACITY = 100;
constexpr int kPrefetchCols = 8;  ///< columns ahead whose cells the row scan fetches

enum CallMode { ONE_SIGNAL, QUICK_SIGNAL, FULL_SIGNAL, MULTIFLOW };
const char* const kModeNames[] = {"One Signal Mode", "Quick Signal Mode", "Full Signal Mode", "Multiflow Mode"};

bool sigSortFn(const ConsSignal& a, const ConsSignal& b) {
    if (a.signal != b.signal) return a.signal < b.signal;
    return a.row < b.row;
}

/// Neighbourhood half-width of a signal (hundredths): 15% of it plus 0.30.
int signalWindow(int v) {
    return int(v * 0.01 * 15.0) + 30;
}

/// v[len] = 2^40 / (2 len) + 1: the quotient of x by 2 len is (x v[len]) >> 40 for every x below
/// 2^40 / (2 len), which holds any 2 signal nmerLen + len of 16-bit signals and 8-bit lengths.
struct HalfRecips {
    uint64_t v[656];
    constexpr HalfRecips() : v() {
        for (int len = 1; len < 656; len++) v[len] = (uint64_t(1) << 40) / uint64_t(2 * len) + 1;
    }
};
constexpr HalfRecips kHalfRecips;

/// Per quick-signal bin: how many bins on each side its signal window reaches.
struct QuickReach {
    int bins[Alignment::NUM_QUICK_BINS];
    QuickReach() {
        for (int i = 0; i < Alignment::NUM_QUICK_BINS; i++) bins[i] = signalWindow(10 * i) / 10;
    }
};
const QuickReach kQuickReach;

int weightedMean(int64_t weightedSum, int64_t weightSum) {
    return weightSum == 0 ? 0 : int(double(weightedSum) / double(weightSum) + 0.5);
}

/// What one gathering pass over a group found.
struct Gathered {
    int W = 0;        ///< weight of the main signals
    int W5 = 0;       ///< weight of the multi-flow reads
    int mfCount = 0;  ///< multi-flow reads
    int smax = 0;     ///< largest main or edge signal
    int minSig = 0, maxSig = 0;
    /// With sumsKnown: the main signals' weighted sum (weight x signal) and whether some weight
    /// is 0, as the quick signal mode sums them; W is their weight sum.
    bool sumsKnown = false;
    bool zeroWeight = false;
    int64_t weighted = 0;
};

// The trace input of the option checkcons, shared by every caller in the process.
ThreadMutex traceMutex;
FILE* traceFp = nullptr;
stringbuffer* traceLine = nullptr;
int traceNextCol = -1;

/// Reads the trace input up to the group's first column id; true when the group is listed.
bool consultTrace(int firstId, int lastId) {
    ThreadLock lock(traceMutex);
    if (traceFp == nullptr) {
        traceFp = fopen("checkcons.txt", "r");
        if (traceFp == nullptr) {
            die("Error:  Unable to open checkcons.txt\n");
            return false;
        }
        traceLine = new stringbuffer(128);
    }
    if (traceNextCol < firstId && !feof(traceFp)) {
        if (!traceLine->getline(traceFp) || traceLine->getLen() == 0) {
            traceNextCol = 1000000000;
        } else {
            traceNextCol = atoi(traceLine->c_str());
        }
    }
    return firstId <= traceNextCol && traceNextCol <= lastId;
}

/// Consensus characters of columns [from, to) and their non-gap count.
std::string consensusText(const Alignment& a, int from, int to, int* nonGap) {
    std::string s;
    for (int c = from; c < to; c++) s += a.cols[size_t(c)].consensus;
    if (nonGap != nullptr) *nonGap = int(std::count_if(s.begin(), s.end(), [](char ch) { return ch != '-'; }));
    return s;
}

/// The main signals of a group, in place.
struct Signals {
    ConsSignal* first;
    int n;
    ConsSignal* begin() const { return first; }
    ConsSignal* end() const { return first + n; }
    size_t size() const { return size_t(n); }
    ConsSignal& operator[](size_t i) const { return first[i]; }
};

class GroupCaller {
public:
    GroupCaller(Alignment& a, Threshold* thr) : a_(a), thr_(thr) {
        hasRef_ = a.numRows > 0 && a.rows[0].isRef;
        if (a.callRows.size() < size_t(a.numRows)) a.callRows.resize(size_t(a.numRows));
        int prevStart = std::numeric_limits<int>::min();
        for (int r = 0; r < a.numRows; r++) {
            const AlignRow& row = a.rows[size_t(r)];
            anyDup_ |= row.dupRow != r;
            a.callRows[size_t(r)] = row.isRef ? Alignment::CallRow{a.cells[r], INT32_MAX, INT32_MIN}
                                              : Alignment::CallRow{a.cells[r], row.startCol, row.endCol};
            if (row.isRef) continue;
            startsOrdered_ &= row.startCol >= prevStart;
            prevStart = row.startCol;
        }
    }

    void callGroup(int s, int e, bool traced);
    void pairPass();

private:
    Alignment& a_;
    Threshold* thr_;
    bool hasRef_ = false;
    bool anyDup_ = false;  ///< some row is not its own representative
    /// The reads' rows by first column: the rows started by a group's first column are those
    /// before startedEnd_, which follows the groups (called left to right).
    bool startsOrdered_ = true;
    int startedEnd_ = 0;
    bool checkPaths_ = Alignment::checkQuickPaths;
    bool keepLabels_ = false;  ///< the group's signals keep their labels (trace, path check)
    int s_ = 0, e_ = 0;
    /// The group's main signals: the first n_ entries of a_.consSignals (its size only grows).
    ConsSignal* sig_ = nullptr;
    int n_ = 0;
    std::vector<int> checkLabels_;  ///< checkOneLabel's labels of the general way
    std::string traceGroup_, traceWindow_;  ///< a traced group's consensus before its call

    AlignColumn& col(int c) { return a_.cols[size_t(c)]; }
    AlignCell& cell(int r, int c) { return a_.cells[r][c]; }
    bool coversGroup(const AlignRow& row) const { return !row.isRef && row.startCol <= s_ && row.endCol > e_; }
    template <class F> void forConsideredRows(F f) const {
        const AlignColumn& c = a_.cols[size_t(s_)];
        if (c.firstRow == INTNULL || c.endRow == INTNULL) return;
        for (int r = c.firstRow; r < c.endRow; r++)
            if (coversGroup(a_.rows[size_t(r)])) f(r);
    }
    /// Room for n main signals.
    void reserveSignals(int n) {
        if (int(a_.consSignals.size()) < n) a_.consSignals.resize(size_t(n));
        sig_ = a_.consSignals.data();
    }

    /// The group's signals by state (main, edge, multi-flow), in row order, with first-pass weights.
    /// Not inlined: on its own, its row loop keeps its values in registers.
    [[gnu::noinline]] void gather(Gathered& g);
    /// As gather, where some row stands for duplicates.
    void gatherWithDuplicates(Gathered& g);
    /// A signal of an edge (7) or multi-flow (5) cell.
    void addRare(int state, int r, int signal, int weight, Gathered& g);
    /// addRare of row r's cell c, with its weight by the gathering's rule.
    [[gnu::noinline]] void addRareCell(const AlignCell& c, int r, bool plainWeight, Gathered& g);
    /// Second-pass weights of the gathered signals: the expected quality of reads with scores.
    void reweigh(Gathered& g);
    void oneSignal();
    /// Bins [lo, hi] hold the main signals; g's sums serve when known.
    void quickSignal(int lo, int hi, const Gathered& g);
    /// quickSignal where the main signals (in bins [lo, hi], weights and weighted signals summed)
    /// take one label: their weighted mean.
    void quickSignalOneLabel(int lo, int hi, int64_t weightSum, int64_t weighted);
    /// quickSignal by the bins' label walks.
    void quickSignalBins(int lo, int hi);
    /// Calls the group both ways (the one-label way last); a difference counts in pathMismatches.
    void checkOneLabel(int lo, int hi, int64_t weightSum, int64_t weighted);
    void fullSignal();
    void multiflow();
    /// Votes of the signals' labels, then the winner.
    void vote();
    /// The group's signal from the votes: the heaviest, the first listed on ties.
    void settleVote();
    /// The group's signal and signal count.
    void setSignal(int signal);
    void callAndScore();
    void trace(int mode, const Gathered& g, const std::string& groupBefore, const std::string& windowBefore,
               int nonGapBefore, int w0, int w1);
};

/// A row's signal of the group from its first cell: a cell without a base gives 0, and a
/// signal of more bases than the row has is scaled down to its own length, rounded half up:
/// (2 signal nmerLen + len) / (2 len), exactly.
inline int cellSignal(const AlignCell& c, int state) {
    const int signal = state == 2 ? 0 : int(c.signal);
    // nmerLen < (signal + 50) / 100 without dividing; rare.
    if (signal < 100 * int(c.nmerLen) + 50) return signal;
    const int len = (signal + 50) / 100;
    const uint64_t num = 2 * uint64_t(signal) * c.nmerLen + uint64_t(len);
    return int((num * kHalfRecips.v[len]) >> 40);
}

/// The gathering's tables, in one place. Per snpMode of a group's first cell: the mask of its
/// signal's bits (0: no base), whether it gives no signal (kStateSkip) and whether it is an edge
/// or multi-flow cell (kStateRare). Per weight: the weight, plus 2^32 for a weight 0, so that one
/// sum counts both. Per nmerLen: the smallest signal of more bases than it.
constexpr uint32_t kStateSkip = 1u << 16, kStateRare = 1u << 17;
struct GatherTables {
    uint64_t weightSum[128];
    uint32_t stateClass[16];
    uint32_t signalLimit[256];
    constexpr GatherTables() : weightSum(), stateClass(), signalLimit() {
        for (int q = 0; q < 128; q++) weightSum[q] = uint64_t(q) | (q == 0 ? uint64_t(1) << 32 : 0);
        for (int st = 0; st < 16; st++)
            stateClass[st] =
                st == 0 || st == 6 ? kStateSkip : (st == 2 ? 0 : 0xffffu) | (st == 5 || st == 7 ? kStateRare : 0);
        for (int len = 0; len < 256; len++) signalLimit[len] = uint32_t(100 * len + 50);
    }
};
constexpr GatherTables kGather;

/// cellSignal of a main cell whose signal is of more bases than its row has.
[[gnu::noinline]] uint32_t scaledSignal(const AlignCell* c) {
    return uint32_t(cellSignal(*c, 1));
}

void GroupCaller::gather(Gathered& g) {
    if (anyDup_) {
        gatherWithDuplicates(g);
        return;
    }
    a_.edgeSignals.clear();
    a_.multiflowSignals.clear();
    g = Gathered();
    n_ = 0;
    const AlignColumn& first = a_.cols[size_t(s_)];
    if (first.firstRow == INTNULL || first.endRow == INTNULL) return;
    const int firstRow = first.firstRow;
    int endRow = first.endRow;
    reserveSignals(endRow - firstRow);
    const Alignment::CallRow* const rows = a_.callRows.data();
    const int s = s_, e = e_;
    if (startsOrdered_) {
        // Rows past the started ones begin after s; the rest cover the group unless they end in it.
        const AlignRow* const alignRows = a_.rows.data();
        const int numRows = a_.numRows;
        int k = startedEnd_;
        while (k < numRows && (alignRows[k].isRef || alignRows[k].startCol <= s)) k++;
        startedEnd_ = k;
        endRow = std::min(endRow, k);
    }
    const bool plainWeight = a_.signalMode == 2 || hasRef_;
    // Labels are left to the call, which sets every one; neighbour counts to the full mode.
    ConsSignal* out = sig_;
    bool zeroWeight = false;
    int W = 0, minSig = std::numeric_limits<int>::max(), maxSig = 0;
    int64_t weighted = 0;
    // One loop for each weight rule and start check; state and weight rules come from tables, so
    // that the sums stay in registers.
    auto scan = [&](auto kPlain, auto kStarted) {
        constexpr bool plain = decltype(kPlain)::value;
        constexpr bool started = decltype(kStarted)::value;
        const GatherTables& tab = kGather;
        ConsSignal* o = out;
        uint64_t w = 0;  // weight sum (low half) and zero weights (high half)
        uint32_t lo = uint32_t(minSig), hi = uint32_t(maxSig);
        uint64_t ws = 0;
        const size_t at = size_t(s);
        for (int r = firstRow; r < endRow; r++) {
            const Alignment::CallRow& row = rows[r];
            const AlignCell* const c = row.cells + at;
            // The groups are called left to right: each row's cells a few groups on are fetched
            // ahead (past the row's end the fetch is a no-op).
            __builtin_prefetch(c + kPrefetchCols);
            if (started ? row.endCol <= e : (row.startCol > s) | (row.endCol <= e)) continue;
            const uint32_t k = tab.stateClass[c->snpMode];
            // Edge and multi-flow cells (rare) go to their own lists, in row order.
            if (k & (kStateSkip | kStateRare)) {
                if (k & kStateRare) addRareCell(*c, r, plain, g);
                continue;
            }
            uint32_t weight = c->quality2;
            if (!plain && weight == 0) weight = c->quality;
            uint32_t signal = c->signal & k;
            // A signal of more bases than the row has: scaled to its own length (rare).
            if (__builtin_expect(signal >= tab.signalLimit[c->nmerLen], 0)) signal = scaledSignal(c);
            o->row = r;
            o->signal = int(signal);
            o->weight = int(weight);
            ++o;
            w += tab.weightSum[weight];
            ws += uint64_t(weight * signal);
            lo = std::min(lo, signal);
            hi = std::max(hi, signal);
        }
        out = o;
        W = int(uint32_t(w));
        weighted = int64_t(ws);
        zeroWeight = (w >> 32) != 0;
        minSig = int(lo);
        maxSig = int(hi);
    };
    if (startsOrdered_) {
        if (plainWeight) scan(std::true_type(), std::true_type());
        else scan(std::false_type(), std::true_type());
    } else {
        if (plainWeight) scan(std::true_type(), std::false_type());
        else scan(std::false_type(), std::false_type());
    }
    const int n = int(out - sig_);
    n_ = n;
    g.W = W;
    g.sumsKnown = true;
    g.zeroWeight = zeroWeight;
    g.weighted = weighted;
    if (n > 0) {
        g.minSig = minSig;
        g.maxSig = maxSig;
        g.smax = std::max(g.smax, maxSig);
    }
}

void GroupCaller::addRareCell(const AlignCell& c, int r, bool plainWeight, Gathered& g) {
    int weight = c.quality2;
    if (!plainWeight && weight == 0) weight = c.quality;
    addRare(c.snpMode, r, cellSignal(c, c.snpMode), weight, g);
}

void GroupCaller::addRare(int state, int r, int signal, int weight, Gathered& g) {
    ConsSignal cs{r, signal, weight, 0, 0, 0};
    if (state == 7) {
        a_.edgeSignals.push_back(cs);
        g.smax = std::max(g.smax, signal);
    } else {
        a_.multiflowSignals.push_back(cs);
        g.mfCount += 1;
        g.W5 += weight;
    }
}

void GroupCaller::gatherWithDuplicates(Gathered& g) {
    a_.edgeSignals.clear();
    a_.multiflowSignals.clear();
    a_.usedDupRows.clear();
    g = Gathered();
    n_ = 0;
    const AlignColumn& first = a_.cols[size_t(s_)];
    if (first.firstRow == INTNULL || first.endRow == INTNULL) return;
    reserveSignals(first.endRow - first.firstRow);
    const bool plainWeight = a_.signalMode == 2 || hasRef_;

    // Representatives among the rows.
    int unique = 0;
    forConsideredRows([&](int r) {
        if (a_.rows[size_t(r)].dupRow == r) unique++;
    });
    bool anyMain = false;
    forConsideredRows([&](int r) {
        const AlignRow& row = a_.rows[size_t(r)];
        if (unique > 1 && row.dupRow != r) {
            auto& used = a_.usedDupRows;
            if (std::find(used.begin(), used.end(), row.dupRow) != used.end()) return;
            used.push_back(row.dupRow);
        }
        const AlignCell& c = a_.cells[r][s_];
        const int state = c.snpMode;
        if (state == 0 || state == 6) return;
        const int signal = cellSignal(c, state);
        int weight = c.quality2;
        if (!plainWeight && weight == 0) weight = c.quality;
        if (state == 7 || state == 5) {
            addRare(state, r, signal, weight, g);
            return;
        }
        sig_[n_++] = ConsSignal{r, signal, weight, 0, 0, 0};
        g.W += weight;
        if (!anyMain || signal < g.minSig) g.minSig = signal;
        if (!anyMain || signal > g.maxSig) g.maxSig = signal;
        anyMain = true;
        g.smax = std::max(g.smax, signal);
    });
}

void GroupCaller::reweigh(Gathered& g) {
    // The read's expected quality over its bases of the group, for rows with scores.
    const AlignRow* rows = a_.rows.data();
    AlignCell* const* cells = a_.cells;
    auto weigh = [&](ConsSignal& cs) {
        const AlignRow& row = rows[cs.row];
        if (!row.hasQuals) return;
        const AlignCell& c = cells[cs.row][s_];
        const AlignCell& last = cells[cs.row][e_];
        const int p1 = c.seqPos;
        const int p2 = std::max(p1, last.seqPos - (last.base == '-' ? 1 : 0));
        cs.weight = row.seq->getExpQualityScore(p1, p2);
    };
    g.W = g.W5 = 0;
    g.sumsKnown = false;
    for (int i = 0; i < n_; i++) {
        weigh(sig_[i]);
        g.W += sig_[i].weight;
    }
    for (ConsSignal& cs : a_.edgeSignals) weigh(cs);
    for (ConsSignal& cs : a_.multiflowSignals) {
        weigh(cs);
        g.W5 += cs.weight;
    }
}

void GroupCaller::oneSignal() {
    const ConsSignal& cs = sig_[0];
    AlignCell& rc = cell(cs.row, s_);
    AlignColumn& g = col(s_);
    rc.assignedSignal = int16_t(cs.signal);
    g.numSignal = 1;
    g.consSignal = float(cs.signal) * 0.01f;
    g.consSignalInt = cs.signal;
    if (thr_ != nullptr) {
        float x = float(cs.signal) * 0.01f;
        g.signalCount = 1;
        g.signalSum = g.signalMean = x;
        g.signalSumSq = x * x;
    }
    if (hasRef_) {
        AlignCell& ref = cell(0, s_);
        ref.assignedSignal = rc.nmerLen == ref.nmerLen ? rc.assignedSignal : int16_t(ref.nmerLen * 100);
    }
    for (int c = s_; c <= e_; c++) {
        const AlignCell& x = cell(cs.row, c);
        col(c).consensus = x.base;
        if (x.base != '-') col(c).score = x.quality;
    }
}

void GroupCaller::quickSignalOneLabel(int lo, int hi, int64_t weightSum, int64_t weighted) {
    ConsSignal* const sig = sig_;
    const int n = n_;
    const int mean = weightedMean(weighted, weightSum);
    setSignal(mean);

    AlignCell* const* cells = a_.cells;
    const int s = s_;
    // The labels are read by the trace and the path check only.
    if (keepLabels_)
        for (int k = 0; k < n; k++) sig[k].label = mean;
#pragma GCC unroll 4
    for (int k = 0; k < n; k++) cells[sig[k].row][s].assignedSignal = int16_t(mean);
    if (hasRef_) {
        AlignCell& ref = cell(0, s_);
        if (ref.snpMode == 5) {
            ref.assignedSignal = -1;
        } else {
            const int R = col(s_).refNmerLen * 100;
            // An occupied bin within 4 of the reference's: [lo, hi] has no 9 empty bins in a row.
            const int b = 10 * col(s_).refNmerLen;
            const bool near = b + 4 >= lo && b - 4 <= hi;
            ref.assignedSignal = int16_t(near && std::abs(mean - R) <= 49 ? mean : R);
        }
    }
}

void GroupCaller::quickSignal(int lo, int hi, const Gathered& g) {
    // Where every bin reaches every other (the reach grows with the bin) and each occupied
    // bin has some weight, the lower bins lean up and the upper ones down to the middle: the
    // label walks end with one label, the weighted mean of all.
    if (hi - lo <= kQuickReach.bins[lo]) {
        if (g.sumsKnown && !g.zeroWeight) {
            // Every bin's signals have weight: the gathering's sums are the ones.
            if (Alignment::checkQuickPaths) checkOneLabel(lo, hi, g.W, g.weighted);
            quickSignalOneLabel(lo, hi, g.W, g.weighted);
            return;
        }
        uint64_t occupied = 0, weighed = 0;
        int64_t weightSum = 0, weighted = 0;
        for (int k = n_ - 1; k >= 0; k--) {
            const ConsSignal& cs = sig_[k];
            const uint64_t bit = uint64_t(1) << (unsigned(cs.signal) / 10);
            occupied |= bit;
            weighed |= cs.weight != 0 ? bit : 0;
            weightSum += cs.weight;
            weighted += cs.weight * cs.signal;
        }
        if (occupied == weighed) {
            if (Alignment::checkQuickPaths) checkOneLabel(lo, hi, weightSum, weighted);
            quickSignalOneLabel(lo, hi, weightSum, weighted);
            return;
        }
    }
    quickSignalBins(lo, hi);
}

void GroupCaller::checkOneLabel(int lo, int hi, int64_t weightSum, int64_t weighted) {
    // The general way's group signal, labels and the cells' signals, against the shortcut's.
    quickSignalBins(lo, hi);
    const AlignColumn want = col(s_);
    const int16_t wantRef = hasRef_ ? cell(0, s_).assignedSignal : 0;
    checkLabels_.clear();
    for (int k = 0; k < n_; k++) {
        checkLabels_.push_back(sig_[k].label);
        sig_[k].label = -1;
    }
    quickSignalOneLabel(lo, hi, weightSum, weighted);
    const AlignColumn& got = col(s_);
    bool same = got.numSignal == want.numSignal && got.consSignalInt == want.consSignalInt &&
                got.consSignal == want.consSignal && (!hasRef_ || cell(0, s_).assignedSignal == wantRef);
    for (int k = 0; k < n_; k++) {
        const int label = checkLabels_[size_t(k)];
        same = same && sig_[k].label == label && cell(sig_[k].row, s_).assignedSignal == label;
    }
    if (!same) Alignment::pathMismatches++;
}

void GroupCaller::quickSignalBins(int lo, int hi) {
    constexpr int NB = Alignment::NUM_QUICK_BINS;
    static_assert(NB <= 64, "the bin masks hold one bit a bin");
    // One array per bin field: a bin's fields are read and written one at a time. Only the bins
    // from the lowest to the highest signal take part: the label walks stop at occupied bins, so
    // bins outside keep their own labels and hold nothing: they are neither read nor cleared.
    int count[NB], weightSum[NB], weighted[NB];
    int label[NB], firstSig[NB];
    // A bin's count (high half) and weight sum (low half) in one word, while binning.
    uint64_t countWeight[NB];
    ConsSignal* const sig = sig_;
    const int n = n_;
    for (int i = lo; i <= hi; i++) {
        countWeight[i] = 0;
        weighted[i] = 0;
        label[i] = i;
        firstSig[i] = n;
    }
    // Backwards, so that each bin keeps its first signal.
    for (int k = n - 1; k >= 0; k--) {
        const ConsSignal& cs = sig[k];
        const int b = int(unsigned(cs.signal) / 10);
        firstSig[b] = k;
        countWeight[b] += (uint64_t(1) << 32) | uint32_t(cs.weight);
        weighted[b] += cs.weight * cs.signal;
    }
    // Counts of the bins within reach on each side, from running counts: upTo[i - lo] holds
    // those of bins lo .. i - 1.
    int upTo[NB + 1];
    upTo[0] = 0;
    for (int i = lo; i <= hi; i++) {
        count[i] = int(countWeight[i] >> 32);
        weightSum[i] = int(uint32_t(countWeight[i]));
        upTo[i - lo + 1] = upTo[i - lo] + count[i];
    }

    // Labels flow towards the bins that most neighbours lean to; only real changes repeat.
    // The bin each occupied bin takes its label from, walking up (more neighbours above) or
    // down (more below), depends on the counts alone, so every round shares it.
    // Per bin, one bit in each mask: a walk up passes empty bins and those leaning up (some
    // below, no more than above), a walk down likewise; the walk's last bin is the one it
    // stopped at when that one's neighbour is empty or leans strictly.
    uint64_t passUp = 0, passDown = 0, strictUp = 0, strictDown = 0, up = 0, down = 0;
    for (int i = lo; i <= hi; i++) {
        const uint64_t bit = uint64_t(1) << i;
        if (count[i] == 0) {
            passUp |= bit;
            passDown |= bit;
            strictUp |= bit;
            strictDown |= bit;
            continue;
        }
        int nb = 0, na = 0;
        if (weightSum[i] != 0) {
            const int reach = kQuickReach.bins[i];
            nb = upTo[i - lo] - upTo[std::max(lo, i - reach) - lo];
            na = upTo[std::min(hi, i + reach) - lo + 1] - upTo[i - lo + 1];
        }
        passUp |= nb > 0 && nb <= na ? bit : 0;
        passDown |= na > 0 && na <= nb ? bit : 0;
        strictUp |= nb > 0 && nb < na ? bit : 0;
        strictDown |= na > 0 && na < nb ? bit : 0;
        up |= nb < na ? bit : 0;
        down |= na < nb ? bit : 0;
    }
    // Bins a .. b (b < 64); none when a > b.
    auto binRange = [](int a, int b) {
        return a > b ? uint64_t(0) : (~uint64_t(0) >> (63 - b)) & (~uint64_t(0) << a);
    };
    // Set for the bins in up and down only.
    int upFrom[NB], downFrom[NB];
    for (uint64_t m = up; m != 0; m &= m - 1) {
        const int i = __builtin_ctzll(m);
        const uint64_t stops = ~passUp & binRange(i + 1, hi);
        if (stops == 0) {
            upFrom[i] = hi;
        } else {
            const int k = __builtin_ctzll(stops);
            upFrom[i] = (strictUp >> (k - 1)) & 1 ? k : k - 1;
        }
    }
    for (uint64_t m = down; m != 0; m &= m - 1) {
        const int i = __builtin_ctzll(m);
        const uint64_t stops = ~passDown & binRange(lo, i - 1);
        if (stops == 0) {
            downFrom[i] = lo;
        } else {
            const int k = 63 - __builtin_clzll(stops);
            downFrom[i] = (strictDown >> (k + 1)) & 1 ? k : k + 1;
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (uint64_t bins = up; bins != 0;) {
            const int i = __builtin_ctzll(bins);
            const int j = upFrom[i];
            const int to = label[j];
            if (label[i] == to) {
                bins &= bins - 1;
                continue;
            }
            int m = i;
            for (; m <= j || (m <= hi && label[m] == to); m++) label[m] = to;
            changed = true;
            bins &= binRange(m, 63);
        }
        for (uint64_t bins = down; bins != 0;) {
            const int i = 63 - __builtin_clzll(bins);
            const int j = downFrom[i];
            const int to = label[j];
            if (label[i] == to) {
                bins &= ~(uint64_t(1) << i);
                continue;
            }
            int m = i;
            for (; m >= j || (m >= lo && label[m] == to); m--) label[m] = to;
            changed = true;
            bins &= binRange(0, m);
        }
        // A bin leaning up next to one leaning down: the upper run joins the lower.
        for (uint64_t bins = up & (down >> 1); bins != 0; bins &= bins - 1) {
            const int i = __builtin_ctzll(bins);
            if (label[i] != label[i + 1]) {
                const int old = label[i + 1];
                for (int m = i + 1; m <= hi && label[m] == old; m++) label[m] = label[i];
                changed = true;
            }
        }
    }

    // Each run of one label takes its weighted mean signal; a run's vote is its signals' weight,
    // and votes of one label are listed in the order of their first signal.
    int runLabel[NB], runWeight[NB], runFirst[NB];
    int numRuns = 0;
    for (int i = lo; i <= hi;) {
        // Empty bins add nothing: no weight and no first signal (n).
        const int runOf = label[i];
        int64_t ws = 0, w = 0;
        int first = n;
        int j = i;
        do {
            ws += weighted[j];
            w += weightSum[j];
            first = std::min(first, firstSig[j]);
            j++;
        } while (j <= hi && label[j] == runOf);
        j--;
        const int mean = weightedMean(ws, w);
        for (int k = i; k <= j; k++) label[k] = mean;
        if (first < n) {
            int at = numRuns++;
            for (; at > 0 && runFirst[at - 1] > first; at--) {
                runLabel[at] = runLabel[at - 1];
                runWeight[at] = runWeight[at - 1];
                runFirst[at] = runFirst[at - 1];
            }
            runLabel[at] = mean;
            runWeight[at] = int(w);
            runFirst[at] = first;
        }
        i = j + 1;
    }
    // Votes of one label add up; the heaviest wins, the first listed on ties.
    int voteLabel[NB], voteWeight[NB];
    int numVotes = 0;
    for (int k = 0; k < numRuns; k++) {
        int v = 0;
        while (v < numVotes && voteLabel[v] != runLabel[k]) v++;
        if (v == numVotes) {
            voteLabel[numVotes] = runLabel[k];
            voteWeight[numVotes++] = runWeight[k];
        } else {
            voteWeight[v] += runWeight[k];
        }
    }
    int win = 0;
    for (int v = 1; v < numVotes; v++)
        if (voteWeight[v] > voteWeight[win]) win = v;
    setSignal(numVotes == 0 ? 0 : voteLabel[win]);

    AlignCell* const* cells = a_.cells;
    const int s = s_;
    for (int k = 0; k < n; k++) {
        ConsSignal& cs = sig[k];
        cs.label = label[unsigned(cs.signal) / 10];
        cells[cs.row][s].assignedSignal = int16_t(cs.label);
    }

    if (hasRef_) {
        AlignCell& ref = cell(0, s_);
        if (ref.snpMode == 5) {
            ref.assignedSignal = -1;
        } else {
            int R = col(s_).refNmerLen * 100;
            int b = 10 * col(s_).refNmerLen;
            auto occupied = [&](int k) { return k >= lo && k <= hi && count[k] > 0; };
            int found = -1;
            for (int k = 0; k <= 4 && found < 0; k++) {
                if (occupied(b - k)) found = b - k;
                else if (occupied(b + k)) found = b + k;
            }
            ref.assignedSignal = int16_t(found >= 0 && std::abs(label[found] - R) <= 49 ? label[found] : R);
        }
    }
}

void GroupCaller::fullSignal() {
    const Signals sig{sig_, n_};
    std::sort(sig.begin(), sig.end(), sigSortFn);
    const int n = n_;

    if (n <= NUMSIG_THRESHOLD) {
        // Neighbours within the window below and above each signal (the list is sorted).
        for (int i = 0; i < n; i++) {
            int v = sig[size_t(i)].signal;
            int w = signalWindow(v);
            auto lo = std::lower_bound(sig.begin(), sig.end(), v - w,
                                       [](const ConsSignal& x, int val) { return x.signal < val; });
            auto hi = std::upper_bound(sig.begin(), sig.end(), v + w,
                                       [](int val, const ConsSignal& x) { return val < x.signal; });
            sig[size_t(i)].before = i - int(lo - sig.begin());
            sig[size_t(i)].after = int(hi - sig.begin()) - 1 - i;
            sig[size_t(i)].label = i;
        }
        // Without a reference the labels are replaced below, so clustering is only needed with one.
        for (bool changed = hasRef_; changed;) {
            changed = false;
            for (int i = 0; i < n; i++) {
                if (!(sig[i].before < sig[i].after)) continue;
                int k = i + 1;
                while (k < n && sig[k].before <= sig[k].after) k++;
                int j = k - 1;
                if (k < n && sig[j].before < sig[j].after) j = k;
                int label = sig[j].label;
                int m = i;
                for (; m <= j || (m < n && sig[m].label == label); m++) {
                    if (sig[m].label != label) changed = true;
                    sig[m].label = label;
                }
                i = m - 1;
            }
            for (int i = n - 1; i >= 0; i--) {
                if (!(sig[i].after < sig[i].before)) continue;
                int k = i - 1;
                while (k >= 0 && sig[k].after <= sig[k].before) k--;
                int j = k + 1;
                if (k >= 0 && sig[j].after < sig[j].before) j = k;
                int label = sig[j].label;
                int m = i;
                for (; m >= j || (m >= 0 && sig[m].label == label); m--) {
                    if (sig[m].label != label) changed = true;
                    sig[m].label = label;
                }
                i = m + 1;
            }
            for (int i = 0; i + 1 < n; i++) {
                const ConsSignal& x = sig[i];
                const ConsSignal& y = sig[i + 1];
                if (x.label != y.label && x.before + x.after > 1 && y.before + y.after > 1 && x.before < x.after &&
                    y.after < y.before) {
                    int old = y.label;
                    for (int m = i + 1; m < n && sig[m].label == old; m++) sig[m].label = x.label;
                }
            }
        }
    } else {
        int64_t total = 0;
        for (const ConsSignal& cs : sig) total += cs.signal;
        int64_t m = total / n;
        for (ConsSignal& cs : sig) {
            int w = signalWindow(cs.signal);
            cs.label = cs.signal < m - w ? 1 : (cs.signal > m + w ? 3 : 2);
        }
    }

    // Without a reference: trim t signals at each end, keep the middle.
    int t = 0;
    if (!hasRef_) {
        t = n > 6 ? (n - 2) / 5 : 0;
        for (int i = 0; i < n; i++) sig[size_t(i)].label = i < t ? 1 : (i >= n - t ? 3 : 2);
    }
    for (int i = 0; i < n;) {
        int j = i;
        while (j + 1 < n && sig[size_t(j + 1)].label == sig[size_t(i)].label) j++;
        int64_t ws = 0, w = 0;
        for (int k = i; k <= j; k++) {
            ws += int64_t(sig[size_t(k)].weight) * sig[size_t(k)].signal;
            w += sig[size_t(k)].weight;
        }
        int label = weightedMean(ws, w);
        for (int k = i; k <= j; k++) sig[size_t(k)].label = label;
        i = j + 1;
    }
    if (!hasRef_ && n > 0) {
        int middle = sig[size_t(t)].label;
        for (ConsSignal& cs : sig) cs.label = middle;
    }
    for (const ConsSignal& cs : sig) cell(cs.row, s_).assignedSignal = int16_t(cs.label);

    if (hasRef_) {
        AlignCell& ref = cell(0, s_);
        ref.assignedSignal = -1;
        if (ref.snpMode != 5) {
            int R = col(s_).refNmerLen * 100;
            int best = -1, bestDist = 0;
            for (int i = 0; i < n; i++) {
                int d = std::abs(sig[size_t(i)].label - R);
                if (best < 0 || d < bestDist) {
                    best = i;
                    bestDist = d;
                }
            }
            if (best >= 0 && bestDist <= 49) ref.assignedSignal = int16_t(sig[size_t(best)].label);
        }
    }
}

void GroupCaller::vote() {
    auto& votes = a_.signalVotes;
    votes.clear();
    for (const ConsSignal& cs : Signals{sig_, n_}) {
        auto it = std::find_if(votes.begin(), votes.end(), [&](const auto& v) { return v.first == cs.label; });
        if (it == votes.end()) votes.emplace_back(cs.label, cs.weight);
        else it->second += cs.weight;
    }
    settleVote();
}

void GroupCaller::settleVote() {
    const auto& votes = a_.signalVotes;
    size_t win = 0;
    for (size_t i = 1; i < votes.size(); i++)
        if (votes[i].second > votes[win].second) win = i;
    setSignal(votes.empty() ? 0 : votes[win].first);
}

void GroupCaller::setSignal(int signal) {
    AlignColumn& g = col(s_);
    g.numSignal = n_;
    g.consSignalInt = signal;
    g.consSignal = float(signal) * 0.01f;
}

void GroupCaller::callAndScore() {
    AlignColumn& g = col(s_);
    const int n = n_;
    float sum = 0.0f, sumSq = 0.0f;
    for (const ConsSignal& cs : Signals{sig_, n_}) {
        float x = float(cs.signal) * 0.01f;
        sum += x;
        sumSq += x * x;
    }
    g.signalCount = n;
    g.signalSum = sum;
    g.signalSumSq = sumSq;
    g.signalMean = sum / float(n);

    a_.callScores.clear();
    thr_->getCallAndScores(n, g.signalSum, g.signalSumSq, g.signalMean, g.consSignal, a_.callScores);
    a_.setConsensusCols(s_, e_, int(a_.callScores.size()), a_.callScores);

    // A strong minor base caps the score.
    for (int c = s_; c <= e_; c++) {
        AlignColumn& x = col(c);
        if (x.consensus == '-') continue;
        double p = x.baseCounts[SeqUtil::charToThreeBits(x.consensus)] * 100.0 / x.depth;
        if (p > 50) p = 100 - p;
        if (p >= 40 && x.score > 20) x.score = 20;
        else if (p >= 35 && x.score > 25) x.score = 25;
        else if (p >= 27 && x.score > 39) x.score = 39;
    }

    if (hasRef_ && cell(0, s_).snpMode != 5) {
        for (int c = s_; c <= e_; c++) {
            if (col(c).consensus != '-' || a_.getChar(0, c) == '-') continue;
            col(c).score = thr_->getUndercallScore(g.consSignal, a_.getSignalStddev(c), g.numSignal, a_.getRefNmer(c));
        }
    }
}

void GroupCaller::multiflow() {
    // Keys are the rows' characters over the group; the scratch list holds (row, weight).
    auto& keys = a_.edgeSignals;
    keys.clear();
    forConsideredRows([&](int r) {
        if (a_.rows[size_t(r)].dupRow != r) return;
        int weight = (cell(r, s_).quality2 + cell(r, e_).quality2) / 2;
        keys.push_back(ConsSignal{r, 0, weight, 0, 0, 0});
    });
    auto keyLess = [&](const ConsSignal& x, const ConsSignal& y) {
        for (int c = s_; c <= e_; c++) {
            char p = cell(x.row, c).base, q = cell(y.row, c).base;
            if (p != q) return p < q;
        }
        return false;
    };
    std::stable_sort(keys.begin(), keys.end(), keyLess);

    int bestRow = -1, best = -1, second = -1;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i;
        int total = 0;
        while (j < keys.size() && !keyLess(keys[i], keys[j])) total += keys[j++].weight;
        if (total > best) {
            if (bestRow >= 0) second = std::max(second, best);
            best = total;
            bestRow = keys[i].row;
        } else {
            second = std::max(second, total);
        }
        i = j;
    }
    if (bestRow >= 0) {
        int q = std::min(64, int(best / std::max(double(second), 1.0) + 0.5));
        for (int c = s_; c <= e_; c++) {
            col(c).consensus = cell(bestRow, c).base;
            col(c).score = q;
        }
    }
    AlignColumn& g = col(s_);
    g.consSignal = 0.0f;
    g.consSignalInt = 0;
    g.signalCount = 0;
    g.signalSum = g.signalSumSq = g.signalMean = 0.0f;
    if (hasRef_) cell(0, s_).assignedSignal = 0;
}

void GroupCaller::callGroup(int s, int e, bool traced) {
    s_ = s;
    e_ = e;
    keepLabels_ = traced | checkPaths_;
    int nonGapBefore = 0, w0 = 0, w1 = 0;
    if (traced) {
        w0 = s > 40 ? s - 40 : 0;
        w1 = std::min(e + 40, a_.numCols);
        traceGroup_ = consensusText(a_, s, e + 1, &nonGapBefore);
        traceWindow_ = consensusText(a_, w0, w1, nullptr);
    }

    Gathered g;
    gather(g);
    if (traced)  // the trace lists neighbour counts, which only the full mode sets
        for (int i = 0; i < n_; i++) sig_[i].before = sig_[i].after = sig_[i].label = 0;
    if (!(a_.signalMode == 2 || a_.signalMode == 3 || hasRef_)) {
        const bool settled = g.W5 < g.W && n_ > 5 && g.maxSig - g.minSig <= 100;
        if (!settled) reweigh(g);
    }

    // Bins of the quick signal mode: those of the lowest and highest main signal (never negative).
    int lo = int(unsigned(g.minSig) / 10), hi = int(unsigned(g.maxSig) / 10);
    if (n_ == 0) {
        reserveSignals(int(a_.edgeSignals.size()));
        g.sumsKnown = false;
        int minSig = std::numeric_limits<int>::max(), maxSig = 0;
        for (const ConsSignal& cs : a_.edgeSignals) {
            sig_[n_++] = cs;
            g.W += cs.weight;
            minSig = std::min(minSig, cs.signal);
            maxSig = std::max(maxSig, cs.signal);
        }
        lo = minSig / 10;
        hi = maxSig / 10;
    }
    const int n = n_;

    int mode;
    if (g.W5 >= g.W) mode = MULTIFLOW;
    else if (n == 1) mode = ONE_SIGNAL;
    else if (g.smax <= QUICK_LIMIT) mode = QUICK_SIGNAL;
    else mode = FULL_SIGNAL;

    switch (mode) {
    case MULTIFLOW: multiflow(); break;
    case ONE_SIGNAL: oneSignal(); break;
    default:
        if (mode == QUICK_SIGNAL) {
            quickSignal(lo, hi, g);
        } else {
            fullSignal();
            vote();
        }
        if (thr_ != nullptr) callAndScore();
        break;
    }

    if (traced) trace(mode, g, traceGroup_, traceWindow_, nonGapBefore, w0, w1);
}

void GroupCaller::pairPass() {
    const int numCols = a_.numCols;
    auto& pairs = a_.signalVotes;  // scratch: ((l1 << 8) | l2, count)
    for (int s1 = 0; s1 < numCols;) {
        int e1 = col(s1).nmerEndCol;
        int s2 = e1 + 1;
        if (s2 >= numCols) break;
        int x = col(s2).nmerEndCol + 1;

        int ambiguous = 0;
        for (int c = s1; c < x; c++) {
            const AlignColumn& k = col(c);
            if (k.depth < 3) continue;
            double f = double(k.baseCounts[SeqUtil::charToThreeBits(k.consensus)]) / (k.depth - 1);
            if (f >= 0.3 && f <= 0.7) ambiguous++;
        }
        if (ambiguous >= 2 && col(s1).firstRow != INTNULL && col(x - 1).endRow != INTNULL) {
            int from = std::max(col(s1).firstRow, hasRef_ ? 1 : 0);
            int to = col(x - 1).endRow;
            int startLimit = std::max(s1 - 2, 0), endLimit = std::min(x + 1, numCols);
            bool agrees = false;
            pairs.clear();
            for (int r = from; r < to && !agrees; r++) {
                const AlignRow& row = a_.rows[size_t(r)];
                if (!(row.startCol <= startLimit && row.endCol >= endLimit)) continue;
                int l1 = cell(r, s1).nmerLen, l2 = cell(r, s2).nmerLen;
                if (l1 == col(s1).consNmerLen && l2 == col(s2).consNmerLen) agrees = true;
                int key = (l1 << 8) | l2;
                auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
                if (it == pairs.end()) pairs.emplace_back(key, 1);
                else it->second++;
            }
            if (!agrees && !pairs.empty()) {
                size_t win = 0;
                for (size_t i = 1; i < pairs.size(); i++)
                    if (pairs[i].second > pairs[win].second) win = i;
                int l1 = pairs[win].first >> 8, l2 = pairs[win].first & 0xff;
                a_.callScores.assign(size_t(std::max(l1, l2)), 15);
                a_.setConsensusCols(s1, s2 - 1, l1, a_.callScores);
                a_.setConsensusCols(s2, x - 1, l2, a_.callScores);
            }
        }
        s1 = s2;
    }
}

void GroupCaller::trace(int mode, const Gathered& g, const std::string& groupBefore,
                        const std::string& windowBefore, int nonGapBefore, int w0, int w1) {
    ThreadLock lock(traceMutex);
    FILE* out = stdout;
    int nonGapAfter = 0;
    std::string groupAfter = consensusText(a_, s_, e_ + 1, &nonGapAfter);
    std::string windowAfter = consensusText(a_, w0, w1, nullptr);

    fprintf(out, "Unique Cols:  %d..%d\n\n", col(s_).uniqueColId, col(e_).uniqueColId);
    fprintf(out, "%s\n", traceLine->c_str());
    fprintf(out, "Difference:  %d..%d  before=%d  after=%d\n %s   %s\n %s   %s\n\n", s_, e_, nonGapBefore,
            nonGapAfter, groupBefore.c_str(), windowBefore.c_str(), groupAfter.c_str(), windowAfter.c_str());
    fprintf(out, "Call Mode:  %s\n\n", kModeNames[mode]);

    const Signals sig{sig_, n_};
    std::sort(sig.begin(), sig.end(), sigSortFn);
    fprintf(out, "All signals (%d):  \n", int(sig.size()));
    for (size_t i = 0; i < sig.size(); i++) {
        const ConsSignal& cs = sig[i];
        const AlignRow& row = a_.rows[size_t(cs.row)];
        int under = 0, over = 0;
        int to = std::min(std::min(row.endCol, a_.numCols), e_ + 41);
        for (int c = std::max(row.startCol, s_ - 40); c < to; c++) {
            char b = cell(cs.row, c).base;
            if (b == col(c).consensus) continue;
            if (b == '-') under++;
            else over++;
        }
        fprintf(out, " %2d:  %5d (%2d)   %2d   %3d %3d   under=%d  over=%d   seqid=%d\n", int(i), cs.signal,
                cs.weight, cs.label, cs.before, cs.after, under, over, row.seqId);
    }
    fprintf(out, "\nCons Signal:  %.2f\n", double(col(s_).consSignal));
    fprintf(out, "Row count:  %d\n", g.mfCount);
    fprintf(out, "Multiflow count:  %d\n\n", g.mfCount);

    int most = 0;
    for (const ConsSignal& cs : sig) most = std::max(most, cs.before + cs.after);
    if (most > 0) {
        int t = most * 7 / 10;
        int count = 0;
        int64_t w = 0, ws = 0;
        for (const ConsSignal& cs : sig) {
            if (cs.before + cs.after < t) continue;
            count++;
            w += cs.weight;
            ws += int64_t(cs.weight) * cs.signal;
        }
        fprintf(out, "Close Signal:  %d  %d  %d  %d\n", t, count, int(w), weightedMean(ws, w));
    }
    for (int strand = 0; strand <= 1; strand++) {
        int count = 0;
        int64_t w = 0, ws = 0;
        for (const ConsSignal& cs : sig) {
            if (a_.rows[size_t(cs.row)].isReverse != strand) continue;
            count++;
            w += cs.weight;
            ws += int64_t(cs.weight) * cs.signal;
        }
        fprintf(out, strand == 0 ? "\nForward Strand:  %d  %d  %d\n" : "Reverse Strand:  %d  %d  %d\n\n", count,
                int(w), weightedMean(ws, w));
    }
    const AlignColumn& first = col(s_);
    if (first.firstRow != INTNULL && first.endRow != INTNULL) {
        for (int r = first.firstRow; r < first.endRow; r++) {
            if (!coversGroup(a_.rows[size_t(r)]) || !(cell(r, s_).snpMode == 5 || mode == MULTIFLOW)) continue;
            fprintf(out, "  Seq %d: %d   ", a_.rows[size_t(r)].seqId, int(cell(r, s_).flowIndex));
            for (int c = s_; c <= e_; c++) fprintf(out, "%c/%d  ", cell(r, c).base, int(cell(r, c).flowIndex));
            fprintf(out, "\n");
        }
    }
    fprintf(out, "\n");
    fflush(out);
    // The pause waits for an operator only on a terminal; otherwise the run goes on.
    if (isatty(STDIN_FILENO)) ask(out);
}

}  // namespace

int Alignment::computeConsensus(Threshold* thr) {
    return newComputeConsensus(thr);
}

int Alignment::computeConsensusSignals() {
    return newComputeConsensus(nullptr);
}

int Alignment::computeConsensusSignals(int fromCol, int toCol) {
    return _callGroups(nullptr, fromCol, toCol);
}

int Alignment::newComputeConsensus(Threshold* thr) {
    return _callGroups(thr, 0, numCols);
}

int Alignment::_callGroups(Threshold* thr, int fromCol, int toCol) {
    if (signalMode == 0) return 0;
    consSignals.reserve(MIN_CAPACITY);
    edgeSignals.reserve(MIN_CAPACITY);
    multiflowSignals.reserve(MIN_CAPACITY);
    callScores.reserve(MIN_CAPACITY);
    signalVotes.reserve(MIN_CAPACITY);
    usedDupRows.reserve(MIN_CAPACITY);
    selectedCols.reserve(MIN_CAPACITY);

    const bool hasRef = numRows > 0 && rows[0].isRef;
    const bool checkcons = seqCache != nullptr && seqCache->getContext() != nullptr &&
                           seqCache->getContext()->checkconsFlag;
    GroupCaller caller(*this, thr);
    const int endCol = std::min(toCol, numCols);
    for (int s = 0; s < endCol;) {
        AlignColumn& first = cols[size_t(s)];
        const int e = first.nmerEndCol;
        if (s < fromCol) {
            s = e + 1;
            continue;
        }
        // Every signal field starts afresh, so nothing of an earlier set leaks into this one.
        first.numSignal = 0;
        first.consSignalInt = 0;
        first.signalCount = 0;
        first.signalSum = first.signalSumSq = first.signalMean = first.consSignal = 0.0f;

        if (first.depth == (hasRef ? 1 : 0)) {
            for (int c = s; c <= e; c++) {
                cols[size_t(c)].consensus = '-';
                cols[size_t(c)].score = 0;
            }
        } else {
            bool traced = checkcons && consultTrace(first.uniqueColId, cols[size_t(e)].uniqueColId) && thr != nullptr;
            caller.callGroup(s, e, traced);
        }
        s = e + 1;
    }
    if (thr != nullptr) caller.pairPass();
    return 0;
}

void Alignment::setConsensusCols(int startCol, int endCol, int count, const std::vector<int>& scores) {
    const bool hasRef = numRows > 0 && rows[0].isRef;
    const int width = endCol - startCol + 1;
    selectedCols.assign(size_t(width), false);
    int selected = 0;
    if (hasRef && count > 0) {
        for (int c = startCol; c <= endCol && selected < count; c++) {
            char k = cols[size_t(c)].consensus;
            if (k != '-' && k == getChar(0, c)) {
                selectedCols[size_t(c - startCol)] = true;
                selected++;
            }
        }
    }
    const char base = cols[size_t(startCol)].colBase;
    const int code = SeqUtil::charToThreeBits(base);
    while (selected < count) {
        int best = -1;
        for (int c = startCol; c <= endCol; c++) {
            if (selectedCols[size_t(c - startCol)] || cols[size_t(c)].colBase != base) continue;
            int k = cols[size_t(c)].baseCounts[code];
            if (k > 0 && (best < 0 || k > cols[size_t(best)].baseCounts[code])) best = c;
        }
        if (best < 0) break;
        selectedCols[size_t(best - startCol)] = true;
        selected++;
    }
    size_t next = 0;
    for (int c = startCol; c <= endCol; c++) {
        AlignColumn& x = cols[size_t(c)];
        x.consensus = '-';
        if (!selectedCols[size_t(c - startCol)]) continue;
        x.consensus = x.colBase;
        x.score = scores[next++];
    }
    cols[size_t(startCol)].consNmerLen = selected;
}

float Alignment::getSignalStddev(int col) const {
    SAFE_ASSERT(col >= 0 && col < numCols);
    const AlignColumn& g = cols[size_t(cols[size_t(col)].nmerStartCol)];
    auto round4 = [](double x) { return std::floor((x + 0.00005) * 10000) / 10000; };
    const int n = g.signalCount;
    if (n == 0) return 0.0f;
    if (n == 1) return float(round4(g.signalSum));
    double var = (double(g.signalSumSq) - double(g.signalSum) * g.signalMean) / (n - 1);
    if (round4(var) <= 0.001) return 0.0f;
    return float(round4(std::sqrt(var)));
}
