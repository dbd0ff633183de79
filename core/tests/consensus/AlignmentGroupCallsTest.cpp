// The group calls against the former implementation, kept here as the reference: both run on
// the same alignments (simulated reads, hand-built ones with a reference row) with read states
// scrambled at random, and must leave every column and cell byte-identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "HandAlignment.h"
#include "SimAlignSetup.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"

namespace former {

using ConsSignal = Alignment::CONS_SIGNAL;

// Signal count above which fullSignal gives up neighbour clustering and sorts the signals into
// three bands around their mean. The test with 10001 rows exists to get just past it.
constexpr int NUMSIG_THRESHOLD = 10000;
// Compared with Gathered::smax, which includes edge signals, so one edge signal of 450 moves the
// group to fullSignal even if its main signals are low. In quickSignal the limit keeps the bin
// index at 449 / 10 = 44 or below.
constexpr int QUICK_LIMIT = 449;  ///< largest signal (hundredths) of Quick Signal Mode

// How callGroup settles a group. The modes are tested in the order multi-flow, one signal, quick,
// full, so a group whose multi-flow weight wins goes that way even when it holds just one main
// signal.
enum CallMode { ONE_SIGNAL, QUICK_SIGNAL, FULL_SIGNAL, MULTIFLOW };

// The row breaks ties between equal signals. A row enters the list at most once per gathering
// pass, so the order is total and std::sort, which is not stable, still gives one fixed result.
bool sigSortFn(const ConsSignal& a, const ConsSignal& b) {
    if (a.signal != b.signal) return a.signal < b.signal;
    return a.row < b.row;
}

/// Neighbourhood half-width of a signal (hundredths): 15% of it plus 0.30.
int signalWindow(int v) {
    // The product is truncated before the 30 is added: a signal of 100 gets 15 + 30 = 45, a signal
    // of 200 gets 30 + 30 = 60, and a signal of 0 still reaches 30 either way.
    return int(v * 0.01 * 15.0) + 30;
}

// Rounds to the nearest hundredth. Weights 20 and 10 on signals 210 and 240 give 6600 / 30 = 220.
// A total weight of 0 yields 0 instead of a division by zero, so a cluster made of zero-weight
// signals is labelled 0.
int weightedMean(int64_t weightedSum, int64_t weightSum) {
    return weightSum == 0 ? 0 : int(double(weightedSum) / double(weightSum) + 0.5);
}

/// What one gathering pass over a group found.
struct Gathered {
    // Edge signals are left out while gathering; callGroup adds their weight when they stand in
    // for missing main signals. The sum is then compared with W5 to choose the mode.
    int W = 0;        ///< weight of the main signals
    int W5 = 0;       ///< weight of the multi-flow reads
    int mfCount = 0;  ///< multi-flow reads
    int smax = 0;     ///< largest main or edge signal
    // Range of the main signals alone. Both stay 0 when there is no main signal, so they mean
    // something only together with a non-empty consSignals list.
    int minSig = 0, maxSig = 0;
};

// Calls one group at a time: callGroup stores the group's bounds in s_ and e_, and the private
// steps read them from there. Working lists live in the Alignment and are reused between groups
// and modes, so a step may rely only on lists filled since callGroup began. pairPass needs the
// finished calls of the groups.
class GroupCaller {
public:
    // Both flags are worked out once, so the rows' dupRow and isRef must not change while this
    // object is in use. The duplicate scan stops at the first row that has another row as its
    // representative.
    GroupCaller(Alignment& a, Threshold* thr) : a_(a), thr_(thr) {
        hasRef_ = a.numRows > 0 && a.rows[0].isRef;
        for (int r = 0; r < a.numRows && !anyDup_; r++) anyDup_ = a.rows[size_t(r)].dupRow != r;
    }

    void callGroup(int s, int e);
    void pairPass();

private:
    Alignment& a_;
    Threshold* thr_;
    bool hasRef_ = false;
    bool anyDup_ = false;  ///< some row is not its own representative
    // First and last column of the current group, both inclusive, unlike a row's endCol, which is
    // one past its last column.
    int s_ = 0, e_ = 0;

    AlignColumn& col(int c) { return a_.cols[size_t(c)]; }
    AlignCell& cell(int r, int c) { return a_.cells[r][c]; }
    // The row must span the whole group. For columns 5 to 7 that means startCol of 5 or less and
    // endCol of 8 or more; a read that begins or ends inside the group has no say in its call. The
    // reference row is refused here, so the callers need no test of their own.
    bool coversGroup(int r) const {
        const AlignRow& row = a_.rows[size_t(r)];
        return !row.isRef && row.startCol <= s_ && row.endCol > e_;
    }
    // Visits rows in ascending order, which fixes the order of the signal lists and so decides
    // ties later on. The candidate range comes from the group's first column and is half open;
    // INTNULL at either end means no rows, and f is not called.
    template <class F> void forConsideredRows(F f) const {
        const AlignColumn& c = a_.cols[size_t(s_)];
        if (c.firstRow == INTNULL || c.endRow == INTNULL) return;
        for (int r = c.firstRow; r < c.endRow; r++)
            if (coversGroup(r)) f(r);
    }

    void gather(bool secondPass, Gathered& g);
    int rowWeight(int r, const AlignCell& c, bool secondPass) const;
    void oneSignal();
    void quickSignal();
    void fullSignal();
    void multiflow();
    void vote();
    void callAndScore();
};

// Weight of a read's signal. With a reference or in signal mode 2 quality2 is used as it is, even
// when 0. Otherwise a 0 falls back on the cell's quality, and the second pass replaces both for
// reads that have qualities.
int GroupCaller::rowWeight(int r, const AlignCell& c, bool secondPass) const {
    int weight = c.quality2;
    if (a_.signalMode == 2 || hasRef_) return weight;
    const AlignRow& row = a_.rows[size_t(r)];
    if (!secondPass || !row.hasQuals) return weight == 0 ? int(c.quality) : weight;
    // Second pass: the read's expected quality over its bases of the group.
    const AlignCell& last = a_.cells[r][e_];
    int p1 = c.seqPos;
    // A gap in the last cell moves the end back by one position: p1 of 6 and a gap at position 8
    // give the range 6 to 7. The max keeps the range from turning round when the read has no base
    // in the group.
    int p2 = std::max(p1, last.seqPos - (last.base == '-' ? 1 : 0));
    return row.seq->getExpQualityScore(p1, p2);
}

// Fills consSignals and edgeSignals and sums the weights. Everything is cleared first because
// callGroup may run it twice for one group, and leftovers from the first pass would count double.
void GroupCaller::gather(bool secondPass, Gathered& g) {
    a_.consSignals.clear();
    a_.edgeSignals.clear();
    a_.usedDupRows.clear();
    g = Gathered();

    // Representatives among the rows; only counted when some row has one apart from itself.
    int unique = 0;
    if (anyDup_)
        forConsideredRows([&](int r) {
            if (a_.rows[size_t(r)].dupRow == r) unique++;
        });

    bool anyMain = false;
    forConsideredRows([&](int r) {
        const AlignRow& row = a_.rows[size_t(r)];
        // Rows sharing a representative count once: if rows 4 and 5 both point to row 2, row 4 is
        // taken and row 5 skipped. Row 2 represents itself and is not put on the list. With one
        // representative or none among the rows the filter is off, so that the group does not lose
        // nearly all its signals.
        if (unique > 1 && row.dupRow != r) {
            auto& used = a_.usedDupRows;
            if (std::find(used.begin(), used.end(), row.dupRow) != used.end()) return;
            used.push_back(row.dupRow);
        }
        const AlignCell& c = a_.cells[r][s_];
        int state = c.snpMode;
        // This comes after the duplicate check, so a duplicate in state 0 or 6 still uses up its
        // representative's place and later duplicates of it are skipped.
        if (state == 0 || state == 6) return;

        int signal = state == 2 ? 0 : int(c.signal);
        // Signal rounded to whole bases. If the cell holds fewer bases than that, the signal is
        // scaled down: 310 rounds to 3 bases, and with 2 in the cell becomes 310 * 2 / 3, or 207.
        // The division cannot hit 0, since len is then greater than nmerLen.
        int len = (signal + 50) / 100;
        if (int(c.nmerLen) < len) signal = int(double(signal) * c.nmerLen / len + 0.5);
        int weight = rowWeight(r, c, secondPass);

        // Fields stored in place: a whole-record copy of a just-built one stalls on its reload.
        auto add = [&](std::vector<ConsSignal>& list) {
            ConsSignal& cs = list.emplace_back();
            cs.row = r;
            cs.signal = signal;
            cs.weight = weight;
        };
        // Edge signals are held apart and add nothing to W, yet they go on to the smax test below,
        // so they can influence the choice between quick and full mode.
        if (state == 7) {
            add(a_.edgeSignals);
        } else if (state == 5) {
            // Multi-flow reads contribute weight but no signal. The return also keeps them out of
            // smax.
            g.mfCount += 1;
            g.W5 += weight;
            return;
        } else {
            add(a_.consSignals);
            g.W += weight;
            if (!anyMain || signal < g.minSig) g.minSig = signal;
            if (!anyMain || signal > g.maxSig) g.maxSig = signal;
            anyMain = true;
        }
        if (signal > g.smax) g.smax = signal;
    });
}

// Expects exactly one entry in consSignals. There is nothing to cluster or vote on, so the read's
// own bases and qualities become the call; callAndScore is not run, and the signal statistics it
// would set are filled in here when there is a threshold.
void GroupCaller::oneSignal() {
    const ConsSignal& cs = a_.consSignals[0];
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
        // A reference of the same length takes the read's signal, so the two compare as equal.
        // Otherwise it gets the signal of its own length, such as 300 for three bases.
        ref.assignedSignal = rc.nmerLen == ref.nmerLen ? rc.assignedSignal : int16_t(ref.nmerLen * 100);
    }
    for (int c = s_; c <= e_; c++) {
        const AlignCell& x = cell(cs.row, c);
        col(c).consensus = x.base;
        // A gap has no quality to copy, so the column keeps the score it had before.
        if (x.base != '-') col(c).score = x.quality;
    }
}

// Clusters the signals in bins of ten hundredths, so the cost of the walks depends on the number
// of bins and not on the depth. Until the runs are averaged, a bin's label is a bin index;
// afterwards it is a signal in hundredths, which is what the reads and vote receive.
void GroupCaller::quickSignal() {
    Alignment::QuickSignalBin* bins = a_.quickSignalBins;
    // Only the bins from the lowest to the highest signal take part: the label walks stop at
    // occupied bins, so bins outside keep their own labels and hold nothing.
    int lo = Alignment::NUM_QUICK_BINS, hi = -1;
    for (const ConsSignal& cs : a_.consSignals) {
        lo = std::min(lo, cs.signal / 10);
        hi = std::max(hi, cs.signal / 10);
    }
    for (int i = lo; i <= hi; i++) bins[i] = Alignment::QuickSignalBin{10 * i, 0, 0, 0, 0, 0, i};
    for (const ConsSignal& cs : a_.consSignals) {
        auto& b = bins[cs.signal / 10];
        b.weightSum += cs.weight;
        b.count += 1;
        b.weightedSignalSum += cs.weight * cs.signal;
    }
    for (int i = lo; i <= hi; i++) {
        // A bin holding only zero-weight signals keeps before and after at 0 and so leans neither
        // way, but its count still adds to the neighbours' sums.
        if (bins[i].weightSum == 0) continue;
        // The window is measured from the bin's lower edge. Bin 20 stands for 200 and has a window
        // of 60, so it sees bins 14 to 26.
        int w = signalWindow(bins[i].binSignal);
        for (int k = i - 1; k >= lo && bins[k].binSignal >= bins[i].binSignal - w; k--) bins[i].before += bins[k].count;
        for (int k = i + 1; k <= hi && bins[k].binSignal <= bins[i].binSignal + w; k++) bins[i].after += bins[k].count;
    }

    // Labels flow towards the bins that most neighbours lean to; only real changes repeat.
    auto leansUp = [&](int k) { return bins[k].before > 0 && bins[k].before <= bins[k].after; };
    auto leansDown = [&](int k) { return bins[k].after > 0 && bins[k].after <= bins[k].before; };
    // One round is an upward walk, a downward walk and a merge of facing neighbours. Rounds repeat
    // until none of the three alters a label; the walks skip bins whose label is already right,
    // since counting those as changes would keep the loop running.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = lo; i <= hi; i++) {
            // Start from an occupied bin with more signals above it than below, then climb over
            // empty bins and bins that lean up or are evenly balanced.
            if (!(bins[i].count > 0 && bins[i].before < bins[i].after)) continue;
            int k = i + 1;
            while (k <= hi && (bins[k].count == 0 || leansUp(k))) k++;
            int j = k - 1;
            // The climb ends on the last bin passed. If that bin is empty or still leans strictly
            // up it is no peak, so the bin that stopped the climb gives the label instead,
            // provided it lies within range.
            if (k <= hi && (bins[j].count == 0 || (bins[j].before > 0 && bins[j].before < bins[j].after))) j = k;
            int label = bins[j].label;
            if (bins[i].label == label) continue;
            int m = i;
            // Relabels the whole climb and runs on through bins that already carry the label, so
            // the outer loop resumes beyond the cluster.
            for (; m <= j || (m <= hi && bins[m].label == label); m++) bins[m].label = label;
            changed = true;
            i = m - 1;
        }
        // Mirror image of the upward walk, from the highest bin down. It works on the labels the
        // first walk has just written, so the order of the two walks is part of the result.
        for (int i = hi; i >= lo; i--) {
            if (!(bins[i].count > 0 && bins[i].after < bins[i].before)) continue;
            int k = i - 1;
            while (k >= lo && (bins[k].count == 0 || leansDown(k))) k--;
            int j = k + 1;
            if (k >= lo && (bins[j].count == 0 || (bins[j].after > 0 && bins[j].after < bins[j].before))) j = k;
            int label = bins[j].label;
            if (bins[i].label == label) continue;
            int m = i;
            for (; m >= j || (m >= lo && bins[m].label == label); m--) bins[m].label = label;
            changed = true;
            i = m + 1;
        }
        for (int i = lo; i < hi; i++) {
            const auto& x = bins[i];
            const auto& y = bins[i + 1];
            if (x.count > 0 && y.count > 0 && x.label != y.label && x.after > 0 && x.before < x.after &&
                y.after < y.before) {
                // y refers to bin i + 1, whose label the loop overwrites first. Without this copy
                // the comparison would be against the new label and the rest of y's cluster would
                // be missed.
                int old = y.label;
                for (int m = i + 1; m <= hi && bins[m].label == old; m++) bins[m].label = x.label;
                changed = true;
            }
        }
    }

    // Each run of one label takes its weighted mean signal.
    for (int i = lo; i <= hi;) {
        int j = i;
        while (j + 1 <= hi && bins[j + 1].label == bins[i].label) j++;
        int64_t ws = 0, w = 0;
        for (int k = i; k <= j; k++) {
            if (bins[k].count == 0) continue;
            ws += bins[k].weightedSignalSum;
            w += bins[k].weightSum;
        }
        // A run of occupied bins with no weight gets the label 0 here. The labels are written back
        // once the end of the run is known, since the scan for that end compares the old ones.
        int label = weightedMean(ws, w);
        for (int k = i; k <= j; k++) bins[k].label = label;
        i = j + 1;
    }
    for (ConsSignal& cs : a_.consSignals) {
        cs.label = bins[cs.signal / 10].label;
        cell(cs.row, s_).assignedSignal = int16_t(cs.label);
    }

    if (hasRef_) {
        AlignCell& ref = cell(0, s_);
        // With the reference in state 5 there is no length to match a signal with, so it is marked
        // -1, whatever the reads show.
        if (ref.snpMode == 5) {
            ref.assignedSignal = -1;
        } else {
            int R = col(s_).refNmerLen * 100;
            int b = 10 * col(s_).refNmerLen;
            auto occupied = [&](int k) { return k >= lo && k <= hi && bins[k].count > 0; };
            int found = -1;
            // Searches outwards from the bin of the reference's length, the lower bin first at
            // equal distance: for two bases 20, 19, 21, 18, 22 and so on to 16 and 24. The
            // occupied test also keeps indexes outside lo to hi from being read.
            for (int k = 0; k <= 4 && found < 0; k++) {
                if (occupied(b - k)) found = b - k;
                else if (occupied(b + k)) found = b + k;
            }
            // The cluster's signal is taken if it lies within 49 of the whole length. For two
            // bases a label of 240 is accepted, while 255 is refused and the reference gets 200.
            // fullSignal differs here: it leaves -1 when nothing is near.
            ref.assignedSignal = int16_t(found >= 0 && std::abs(bins[found].label - R) <= 49 ? bins[found].label : R);
        }
    }
}

// Handles groups with a signal above the quick limit by clustering the signals themselves. With a
// reference the clusters stay separate and vote picks one; without one, the outer signals are
// trimmed and every read gets the mean of the middle. The list is left sorted by signal, so vote
// meets the labels in that order.
void GroupCaller::fullSignal() {
    auto& sig = a_.consSignals;
    std::sort(sig.begin(), sig.end(), sigSortFn);
    const int n = int(sig.size());

    if (n <= NUMSIG_THRESHOLD) {
        // Neighbours within the window below and above each signal (the list is sorted).
        for (int i = 0; i < n; i++) {
            int v = sig[size_t(i)].signal;
            int w = signalWindow(v);
            auto lo = std::lower_bound(sig.begin(), sig.end(), v - w,
                                       [](const ConsSignal& x, int val) { return x.signal < val; });
            auto hi = std::upper_bound(sig.begin(), sig.end(), v + w,
                                       [](int val, const ConsSignal& x) { return val < x.signal; });
            // Counts leave out the signal itself, and equal signals count as before or after by
            // their place in the list. For 100, 140 and 250 the window of 100 is 55 to 145, giving
            // before 0 and after 1.
            sig[size_t(i)].before = i - int(lo - sig.begin());
            sig[size_t(i)].after = int(hi - sig.begin()) - 1 - i;
            sig[size_t(i)].label = i;
        }
        // Without a reference the labels are replaced below, so clustering is only needed with one.
        for (bool changed = hasRef_; changed;) {
            changed = false;
            for (int i = 0; i < n; i++) {
                // The same climb as in quickSignal, over signals instead of bins. With just 200
                // and 210, the first has 0 before and 1 after; the climb stops at once at the
                // second, j moves on to it, and both take label 1.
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
                // Neighbours that lean towards each other are joined, if both have at least two
                // signals in their windows. Unlike the quick version this does not set changed, so
                // another round follows only if one of the walks altered a label.
                if (x.label != y.label && x.before + x.after > 1 && y.before + y.after > 1 && x.before < x.after &&
                    y.after < y.before) {
                    int old = y.label;
                    for (int m = i + 1; m < n && sig[m].label == old; m++) sig[m].label = x.label;
                }
            }
        }
    } else {
        // Three bands around the plain mean, with the window taken from the signal being placed.
        // For a mean of 500, a signal of 400 has a window of 90 and falls below 410 into band 1,
        // while 700 lands in band 3. The list is sorted, so each band is one unbroken run, as the
        // averaging needs.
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
        // About a fifth is cut from each end once there are more than six signals: 12 signals give
        // t = 2 and keep 8, and 6 or fewer keep everything. 2 * t stays below n, so the middle is
        // not empty and index t is its first signal.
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
        // The trimmed reads also take the middle's mean. They are left out of the average but not
        // out of the result, and vote then finds a single label.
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
                // Nearest cluster to the reference's length. The strict comparison keeps the lower
                // signal when two are equally near, and a distance above 49 leaves the reference
                // at -1.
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

// Adds up weight per label and makes the heaviest the group's signal. Labels are listed in the
// order first met and a later one must be strictly heavier, so a tie goes to the lowest row after
// quickSignal and to the lowest signal after fullSignal. numSignal counts every signal, not just
// the winner's.
void GroupCaller::vote() {
    auto& votes = a_.signalVotes;
    votes.clear();
    for (const ConsSignal& cs : a_.consSignals) {
        auto it = std::find_if(votes.begin(), votes.end(), [&](const auto& v) { return v.first == cs.label; });
        if (it == votes.end()) votes.emplace_back(cs.label, cs.weight);
        else it->second += cs.weight;
    }
    size_t win = 0;
    for (size_t i = 1; i < votes.size(); i++)
        if (votes[i].second > votes[win].second) win = i;
    AlignColumn& g = col(s_);
    g.numSignal = int(a_.consSignals.size());
    g.consSignalInt = votes.empty() ? 0 : votes[win].first;
    g.consSignal = float(g.consSignalInt) * 0.01f;
}

// Needs a threshold and the consSignal that vote has just set. It is reached with two signals or
// more, because callGroup handles one signal elsewhere and sends a group without any to multiflow,
// so the mean has a non-zero divisor.
void GroupCaller::callAndScore() {
    AlignColumn& g = col(s_);
    const int n = int(a_.consSignals.size());
    float sum = 0.0f, sumSq = 0.0f;
    for (const ConsSignal& cs : a_.consSignals) {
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
    // The number of scores is passed as the called length. This has to come before the two loops
    // below, which adjust the scores of the bases it calls.
    a_.setConsensusCols(s_, e_, int(a_.callScores.size()), a_.callScores);

    // A strong minor base caps the score.
    for (int c = s_; c <= e_; c++) {
        AlignColumn& x = col(c);
        if (x.consensus == '-') continue;
        // Percentage of the depth that shows the called base, folded at 50. A share of 60 becomes
        // 40 and caps the score at 20, 70 becomes 30 and caps it at 39, and 90 becomes 10 and
        // leaves it alone.
        double p = x.baseCounts[SeqUtil::charToThreeBits(x.consensus)] * 100.0 / x.depth;
        if (p > 50) p = 100 - p;
        if (p >= 40 && x.score > 20) x.score = 20;
        else if (p >= 35 && x.score > 25) x.score = 25;
        else if (p >= 27 && x.score > 39) x.score = 39;
    }

    if (hasRef_ && cell(0, s_).snpMode != 5) {
        for (int c = s_; c <= e_; c++) {
            // Only columns where the reference has a base and the call is a gap are rescored. They
            // are the bases the call leaves out, so their score comes from the undercall estimate.
            if (col(c).consensus != '-' || a_.getChar(0, c) == '-') continue;
            col(c).score = thr_->getUndercallScore(g.consSignal, a_.getSignalStddev(c), g.numSignal, a_.getRefNmer(c));
        }
    }
}

// Calls the group by comparing whole base strings, since the signals cannot be tied to one length.
// Rows of any state take part if they are their own representative and span the group. By now
// edgeSignals has served its purpose, which is why it can be reused as scratch.
void GroupCaller::multiflow() {
    // Keys are the rows' characters over the group; the scratch list holds (row, weight).
    auto& keys = a_.edgeSignals;
    keys.clear();
    forConsideredRows([&](int r) {
        if (a_.rows[size_t(r)].dupRow != r) return;
        int weight = (cell(r, s_).quality2 + cell(r, e_).quality2) / 2;
        keys.push_back(ConsSignal{r, 0, weight, 0, 0, 0});
    });
    // Gaps are compared like any other character, so G-C and GC- are two different strings here.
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
        // The strict comparison gives a tie to the string that sorts first. Starting best at -1
        // lets a string of total weight 0 win when there is nothing better.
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
        // The score is the ratio of the best to the second string, rounded and capped at 64.
        // Weights 120 and 40 give 3; 120 without a rival is divided by 1 and capped. If no row
        // qualified, the columns keep their previous call.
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

// Runs a group from gathering to call. The caller must have reset the group's signal fields,
// because multiflow, for one, does not set numSignal.
void GroupCaller::callGroup(int s, int e) {
    s_ = s;
    e_ = e;
    Gathered g;
    gather(false, g);
    int n = int(a_.consSignals.size());
    // Settled means main signals outweigh multi-flow reads, there are at least six of them, and
    // they span no more than one base. Other groups are gathered again with the costlier expected
    // qualities, but only without a reference and outside modes 2 and 3.
    bool settled = g.W5 < g.W && n > 5 && g.maxSig - g.minSig <= 100;
    if (!(a_.signalMode == 2 || a_.signalMode == 3 || hasRef_ || settled)) gather(true, g);

    if (a_.consSignals.empty()) {
        for (const ConsSignal& cs : a_.edgeSignals) {
            a_.consSignals.push_back(cs);
            // Adding the weight matters: with W left at 0, the test below would send a group of
            // edge signals to multiflow.
            g.W += cs.weight;
        }
    }
    n = int(a_.consSignals.size());

    int mode;
    // Equality counts as multi-flow, so a group with both sums at 0 goes there too, including one
    // with no signals or with zero weights only. The later branches can therefore rely on having
    // at least one signal.
    if (g.W5 >= g.W) mode = MULTIFLOW;
    else if (n == 1) mode = ONE_SIGNAL;
    else if (g.smax <= QUICK_LIMIT) mode = QUICK_SIGNAL;
    else mode = FULL_SIGNAL;

    switch (mode) {
    case MULTIFLOW: multiflow(); break;
    case ONE_SIGNAL: oneSignal(); break;
    default:
        if (mode == QUICK_SIGNAL) quickSignal();
        else fullSignal();
        vote();
        if (thr_ != nullptr) callAndScore();
        break;
    }

}

// Looks at neighbouring groups together, because two calls that are sensible one by one can form a
// pair of lengths that no read shows. Groups overlap between pairs: the second of one pair is the
// first of the next. signalVotes is free for reuse, as vote has already stored its result in the
// columns.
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
            // The depth is reduced by one before the share is taken: 5 of a depth of 11 gives 0.5
            // and counts as ambiguous. Requiring a depth of 3 also keeps the divisor at 2 or more.
            double f = double(k.baseCounts[SeqUtil::charToThreeBits(k.consensus)]) / (k.depth - 1);
            if (f >= 0.3 && f <= 0.7) ambiguous++;
        }
        if (ambiguous >= 2 && col(s1).firstRow != INTNULL && col(x - 1).endRow != INTNULL) {
            int from = std::max(col(s1).firstRow, hasRef_ ? 1 : 0);
            int to = col(x - 1).endRow;
            // A read must reach two columns before the pair and one column beyond it, as far as
            // the alignment extends, so that its lengths are not cut short by its own ends.
            int startLimit = std::max(s1 - 2, 0), endLimit = std::min(x + 1, numCols);
            bool agrees = false;
            pairs.clear();
            for (int r = from; r < to && !agrees; r++) {
                const AlignRow& row = a_.rows[size_t(r)];
                if (!(row.startCol <= startLimit && row.endCol >= endLimit)) continue;
                int l1 = cell(r, s1).nmerLen, l2 = cell(r, s2).nmerLen;
                // One read with both called lengths is enough to leave the pair as it is; the loop
                // stops and the counts gathered so far are dropped.
                if (l1 == col(s1).consNmerLen && l2 == col(s2).consNmerLen) agrees = true;
                // Packs both lengths in one number: 3 and 2 become 770, from which the shift and
                // the mask below recover 3 and 2. The second length has to stay under 256.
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
                // One list serves both calls, so it is as long as the greater of the two lengths.
                // The low score of 15 marks bases that were set by the pair and not by their own
                // signals.
                a_.callScores.assign(size_t(std::max(l1, l2)), 15);
                a_.setConsensusCols(s1, s2 - 1, l1, a_.callScores);
                a_.setConsensusCols(s2, x - 1, l2, a_.callScores);
            }
        }
        s1 = s2;
    }
}


/// The former group loop: the n-mer groups starting in [fromCol, toCol), then the pair pass.
void callGroups(Alignment& a, Threshold* thr, int fromCol, int toCol) {
    // Signal mode 0 leaves the alignment untouched, and the pair pass is skipped as well.
    if (a.signalMode == 0) return;
    const bool hasRef = a.numRows > 0 && a.rows[0].isRef;
    GroupCaller caller(a, thr);
    const int endCol = std::min(toCol, a.numCols);
    // The walk starts at column 0 even for a later range, so s is at a group's start throughout. A
    // group that starts before toCol is called in full, even where it runs past it.
    for (int s = 0; s < endCol;) {
        AlignColumn& first = a.cols[size_t(s)];
        const int e = first.nmerEndCol;
        if (s < fromCol) {
            s = e + 1;
            continue;
        }
        first.numSignal = 0;
        first.consSignalInt = 0;
        first.signalCount = 0;
        first.signalSum = first.signalSumSq = first.signalMean = first.consSignal = 0.0f;
        // Depth 0, or 1 when the reference is the one row there, means no read has a say, so the
        // columns become gaps with score 0.
        if (first.depth == (hasRef ? 1 : 0)) {
            for (int c = s; c <= e; c++) {
                a.cols[size_t(c)].consensus = '-';
                a.cols[size_t(c)].score = 0;
            }
        } else {
            caller.callGroup(s, e);
        }
        s = e + 1;
    }
    // Runs after the loop because it compares the called lengths of neighbouring groups. It covers
    // the whole alignment, not just the given range.
    if (thr != nullptr) caller.pairPass();
}

}  // namespace former

namespace {

// Copy of the columns and cells in use, row by row. Row records and the working lists are not
// kept, so it can undo a consensus call but not a change to dupRow.
struct Snapshot {
    std::vector<AlignColumn> cols;
    std::vector<std::vector<AlignCell>> cells;
};

Snapshot take(const Alignment& a) {
    Snapshot s;
    s.cols.assign(a.cols.begin(), a.cols.begin() + a.numCols);
    for (int r = 0; r < a.numRows; r++) s.cells.emplace_back(a.cells[r], a.cells[r] + a.numCols);
    return s;
}

// Writes back into the existing storage, so the alignment must have the same number of rows and
// columns as when the snapshot was taken.
void restore(Alignment& a, const Snapshot& s) {
    std::copy(s.cols.begin(), s.cols.end(), a.cols.begin());
    for (int r = 0; r < a.numRows; r++) std::copy(s.cells[size_t(r)].begin(), s.cells[size_t(r)].end(), a.cells[r]);
}

/// The first column or cell where the two differ, or "".
std::string firstDifference(const Snapshot& want, const Snapshot& got) {
    for (size_t c = 0; c < want.cols.size(); c++)
        if (std::memcmp(&want.cols[c], &got.cols[c], sizeof(AlignColumn)) != 0) return "column " + std::to_string(c);
    for (size_t r = 0; r < want.cells.size(); r++)
        for (size_t c = 0; c < want.cells[r].size(); c++)
            if (std::memcmp(&want.cells[r][c], &got.cells[r][c], sizeof(AlignCell)) != 0)
                return "cell " + std::to_string(r) + "," + std::to_string(c);
    return "";
}

/// Runs the former calls, then the current ones from the same state; both must agree.
void expectSameCalls(Alignment& a, Threshold* thr, int from, int to, const std::string& what) {
    // With a threshold the second run covers the whole alignment whatever from and to say, so such
    // callers must pass the full range. Afterwards the alignment keeps the new calls, and a
    // following check on the same object starts from them.
    const Snapshot before = take(a);
    former::callGroups(a, thr, from, to);
    const Snapshot want = take(a);
    restore(a, before);
    if (thr != nullptr) a.computeConsensus(thr);
    else if (from == 0 && to >= a.numCols) a.computeConsensusSignals();
    else a.computeConsensusSignals(from, to);
    EXPECT_EQ(firstDifference(want, take(a)), "") << what;
}

/// Scrambles the read states of the groups' first cells: any state, signals from none to past the
/// quick mode's limit, lengths that disagree with them, zero and high qualities, and duplicates.
void scramble(Alignment& a, std::mt19937& rng, double rate) {
    std::uniform_real_distribution<double> u(0, 1);
    for (int r = 0; r < a.numRows; r++) {
        AlignRow& row = a.rows[size_t(r)];
        if (row.isRef) continue;
        // The chosen representative is some earlier row, possibly the reference or a row that is
        // itself a duplicate.
        if (r > 1 && u(rng) < rate * 0.3) row.dupRow = int(rng() % unsigned(r));
        for (int c = row.startCol; c < row.endCol; c = a.cols[size_t(c)].nmerEndCol + 1) {
            // A read that begins inside a group has its first cell skipped, because a group's
            // state sits in the cell of its first column. With a rate of 0 the second test holds
            // for any draw, so the alignment stays as built.
            if (a.cols[size_t(c)].nmerStartCol != c || u(rng) >= rate) continue;
            AlignCell& x = a.cells[r][c];
            x.snpMode = uint8_t(rng() % 8);
            const int kind = int(rng() % 4);
            // The kinds give 0 to 99, 50 to 549, 0 to 1199, or the signal already there. Together
            // with the random lengths below, this reaches the scaling in gather and both sides of
            // the quick limit.
            x.signal = uint16_t(kind == 0 ? rng() % 100 : kind == 1 ? 50 + rng() % 500 : kind == 2 ? rng() % 1200 : x.signal);
            if (u(rng) < 0.3) x.nmerLen = uint8_t(rng() % 6);
            x.quality2 = uint8_t(u(rng) < 0.2 ? 0 : rng() % 64);
            if (u(rng) < 0.2) x.quality = uint8_t(rng() % 64);
        }
    }
}

/// Peak 1.0 and thresholds 0.5, 1.5, 2.5, ...
Threshold& plainThreshold() {
    // Built on first use and shared by the tests, so a test that changed it would affect those
    // that run later.
    static Threshold t;
    static bool ready = false;
    if (!ready) {
        t.reset();
        t.computeDistribution();
        ready = true;
    }
    return t;
}

}  // namespace

// Loaded reads (qualities, flows): signal mode 1 over a used range and whole, mode 2 with a
// threshold; untouched, then ever more scrambled states (second-pass weights, every call mode).
TEST(AlignmentGroupCalls, SimulatedReadsCallAsTheFormerCode) {
    SimAlignSetup s(11, 6000, 24.0, 300, 400, 0.8);
    ASSERT_GT(s.numLaid, 200);
    std::mt19937 rng(5);
    Alignment a;
    int round = 0;
    // Takes three regions per round and moves on by two, so neighbouring rounds share one region.
    // The scrambling rate cycles through 0, 0.2, 0.4 and 0.6.
    for (size_t i = 1; i + 3 < s.regions.size(); i += 2, round++) {
        const std::vector<ChordRegion> regs(s.regions.begin() + long(i), s.regions.begin() + long(i) + 3);
        const double rate = round % 4 == 0 ? 0.0 : 0.2 * (round % 4);
        const std::string what = "round " + std::to_string(round);
        a.set(s.g.matrix, regs, true, 1, 200, 900);
        scramble(a, rng, rate);
        // Column 200 may lie inside a group; going back to that group's start makes both
        // implementations begin with the same one.
        const int from = a.numCols > 200 ? a.cols[200].nmerStartCol : 0;
        expectSameCalls(a, nullptr, from, 900, what + " range");
        expectSameCalls(a, nullptr, 0, a.numCols, what + " whole");
        a.set(s.g.matrix, regs, true, 2);
        scramble(a, rng, rate);
        expectSameCalls(a, &plainThreshold(), 0, a.numCols, what + " threshold");
    }
    // At least five rounds are needed for the four rates to have been used; with fewer regions the
    // comparison could pass having tested little.
    EXPECT_GT(round, 4);
}

// Hand-built alignments with and without a reference row, in signal modes 1-3: random reads over
// random homopolymer runs, random states.
TEST(AlignmentGroupCalls, RandomHandAlignmentsCallAsTheFormerCode) {
    std::mt19937 rng(23);
    for (int round = 0; round < 60; round++) {
        const int nCols = 20 + int(rng() % 40);
        const int nRows = 2 + int(rng() % 30);
        const bool reference = round % 2 == 1;
        std::string genome;
        while (int(genome.size()) < nCols) genome += std::string(1 + rng() % 4, "ACGT"[rng() % 4]);
        genome.resize(size_t(nCols));
        std::vector<std::string> texts;
        for (int r = 0; r < nRows; r++) {
            std::string t(size_t(nCols), ' ');
            int b = reference && r == 0 ? 0 : int(rng() % unsigned(nCols));
            int e = reference && r == 0 ? nCols : b + 1 + int(rng() % unsigned(nCols - b));
            for (int c = b; c < e; c++) {
                const unsigned k = rng() % 20;
                t[size_t(c)] = k == 0 ? '-' : k == 1 ? "ACGT"[rng() % 4] : genome[size_t(c)];
            }
            texts.push_back(t);
        }
        // Group labels change with every run of the genome.
        std::string groups;
        char label = 'a';
        for (int c = 0; c < nCols; c++) {
            if (c > 0 && genome[size_t(c)] != genome[size_t(c - 1)]) label = label == 'z' ? 'a' : char(label + 1);
            groups += label;
        }
        // The mode changes every round with period 3 and the reference with period 2, so six
        // rounds cover each combination.
        const int mode = 1 + round % 3;
        HandAlignment h(texts, groups, reference, mode);
        scramble(h.a, rng, 0.1 + 0.1 * (round % 8));
        const std::string what = "round " + std::to_string(round);
        expectSameCalls(h.a, nullptr, 0, nCols, what);
        expectSameCalls(h.a, &plainThreshold(), 0, nCols, what + " threshold");
        const int from = h.a.cols[size_t(nCols / 3)].nmerStartCol;
        expectSameCalls(h.a, nullptr, from, 2 * nCols / 3, what + " range");

        // The reads in order of their first column, as layouts give them: reads start and end
        // inside groups as well.
        auto byStart = [](const std::string& x, const std::string& y) {
            return x.find_first_not_of(' ') < y.find_first_not_of(' ');
        };
        // Sorting starts after the reference, which must remain row 0 to be recognised.
        std::stable_sort(texts.begin() + (reference ? 1 : 0), texts.end(), byStart);
        HandAlignment sorted(texts, groups, reference, mode);
        // A generator of its own, seeded by the round, keeps this extra check from shifting the
        // random numbers of the rounds that follow.
        std::mt19937 sortedRng(static_cast<unsigned>(round));
        scramble(sorted.a, sortedRng, 0.1 + 0.1 * (round % 8));
        expectSameCalls(sorted.a, nullptr, 0, nCols, what + " sorted");
        expectSameCalls(sorted.a, nullptr, from, 2 * nCols / 3, what + " sorted range");
    }
}

// Groups made of one kind of cell: edge cells only (their signals stand in), multi-flow only, one
// signal, signals past the quick mode's limit, and more signals than the full mode clusters.
TEST(AlignmentGroupCalls, SingleKindGroupsCallAsTheFormerCode) {
    struct Case {
        const char* name;
        int rows;
        int state;
        int signal;  ///< -1: spread from 80 by 7 a row
    };
    const Case cases[] = {
        {"edge cells", 6, 7, 110}, {"multi-flow", 5, 5, 100}, {"one signal", 1, 1, 240},
        {"past the quick limit", 9, 1, -1}, {"many signals", 10001, 1, 460},
    };
    for (const Case& k : cases) {
        for (bool reference : {false, true}) {
            std::vector<std::string> texts(size_t(k.rows + (reference ? 1 : 0)), "AAT");
            HandAlignment h(texts, "aab", reference, 1);
            // A signal of -1 becomes 80 + 70 * r, so nine rows without a reference run from 80 to
            // 640 and pass the quick limit. Otherwise the signals alternate between the given
            // value, 60 more and 120 more.
            for (int r = reference ? 1 : 0; r < int(texts.size()); r++)
                h.state(r, 0, k.state, k.signal >= 0 ? k.signal + (r % 3) * 60 : 80 + 7 * r * 10, 10 + r % 30, 2);
            expectSameCalls(h.a, nullptr, 0, 3, std::string(k.name) + (reference ? " with reference" : ""));
            expectSameCalls(h.a, &plainThreshold(), 0, 3, std::string(k.name) + " threshold");
        }
    }
}

// Every main signal in one quick-signal bin, the bin from six below the reference's length
// (2 bases: bin 20) to six above, so that the reference takes the group's signal or its own;
// the reference's state 5 keeps neither.
TEST(AlignmentGroupCalls, OneBinGroupsCallAsTheFormerCode) {
    for (int bin = 14; bin <= 26; bin++) {
        // Here 0 stands for no reference row, not for a reference in state 0.
        for (int refState : {0, 1, 5}) {
            const bool reference = refState != 0;
            std::vector<std::string> texts(size_t(7 + (reference ? 1 : 0)), "AAT");
            HandAlignment h(texts, "aab", reference, 1);
            if (reference) h.a.cells[0][0].snpMode = uint8_t(refState);
            for (int r = reference ? 1 : 0; r < int(texts.size()); r++)
                h.state(r, 0, 1, 10 * bin + (r * 3) % 10, 5 + r % 30, 2);
            const std::string what = "bin " + std::to_string(bin) + " reference state " + std::to_string(refState);
            expectSameCalls(h.a, nullptr, 0, 3, what);
            expectSameCalls(h.a, &plainThreshold(), 0, 3, what + " threshold");
        }
    }
}

// Quick-signal groups built to reach the bin walks' edges: one to four clusters of signals, near
// or apart (labels that flow up, down and meet), clusters of equal size and weight (tied votes),
// zero weights, rows that start or end inside the group, edge, multi-flow, N and empty cells, and
// groups where no main signal is left; with and without a reference row in either state.
TEST(AlignmentGroupCalls, QuickSignalBinsCallAsTheFormerCode) {
    std::mt19937 rng(71);
    for (int round = 0; round < 600; round++) {
        const bool reference = round % 3 != 0;
        const int reads = 1 + int(rng() % 40);
        std::vector<std::string> texts;
        if (reference) texts.push_back("AAT");
        for (int r = 0; r < reads; r++) {
            const unsigned k = rng() % 12;
            texts.push_back(k == 0 ? " AT" : k == 1 ? "A  " : "AAT");
        }
        HandAlignment h(texts, "aab", reference, 1);
        if (reference) h.a.cells[0][0].snpMode = uint8_t(round % 5 == 0 ? 5 : 1);
        const int clusters = 1 + int(rng() % 4);
        int centre[4];
        centre[0] = 2 + int(rng() % 38);
        for (int k = 1; k < clusters; k++) centre[k] = std::min(44, centre[k - 1] + 1 + int(rng() % 7));
        // Tied rounds use one fixed signal per cluster and a weight of 20 for every read, so
        // clusters with as many reads have exactly equal votes and the tie rule decides.
        const bool tied = round % 4 == 1;  // equal weights, signals dealt to the clusters in turn
        const int rareRate = round % 6 == 5 ? 60 : 8;
        for (int r = reference ? 1 : 0; r < int(texts.size()); r++) {
            const int k = tied ? (r % clusters) : int(rng() % unsigned(clusters));
            const int signal = std::max(0, std::min(449, 10 * centre[k] + (tied ? 5 : int(rng() % 10))));
            int state = 1;
            // Picks one of the states 0, 5, 6, 7 and 2 by turning the character into its digit. In
            // every sixth round this hits 60 percent of the reads, which can leave a group without
            // main signals.
            if (int(rng() % 100) < rareRate) state = "05672"[rng() % 5] - '0';
            const int weight = tied ? 20 : rng() % 8 == 0 ? 0 : int(rng() % 64);
            h.state(r, 0, state, signal, weight, int(rng() % 5));
        }
        const std::string what = "round " + std::to_string(round);
        expectSameCalls(h.a, nullptr, 0, 3, what);
        expectSameCalls(h.a, &plainThreshold(), 0, 3, what + " threshold");
    }
}

// Groups whose main signals span a few neighbouring bins (the reads of a run that all match):
// spans from none to past the bins' reach, low to high bins, against references of one to four
// bases in either state; all bins weighted, one bin of zero weights, or only the end bins used.
TEST(AlignmentGroupCalls, NeighbourBinGroupsCallAsTheFormerCode) {
    enum Fill { kAllWeighted, kZeroWeightBin, kEndBins };
    std::mt19937 rng(97);
    for (int refLen = 1; refLen <= 4; refLen++) {
        const std::string text = std::string(size_t(refLen), 'A') + "T";
        const std::string groups = std::string(size_t(refLen), 'a') + "b";
        for (int lo = std::max(0, 10 * refLen - 16); lo <= std::min(44, 10 * refLen + 8); lo++) {
            for (int span = 0; span <= 10 && lo + span <= 44; span++) {
                for (Fill fill : {kAllWeighted, kZeroWeightBin, kEndBins}) {
                    for (int refState : {0, 1, 5}) {
                        const bool reference = refState != 0;
                        // At least two reads, so that the first two can occupy both ends of the
                        // span.
                        const int reads = 2 + int(rng() % 30);
                        std::vector<std::string> texts(size_t(reads + (reference ? 1 : 0)), text);
                        HandAlignment h(texts, groups, reference, 1);
                        if (reference) h.a.cells[0][0].snpMode = uint8_t(refState);
                        const int zeroBin = lo + int(rng() % unsigned(span + 1));
                        for (int r = reference ? 1 : 0, k = 0; r < int(texts.size()); r++, k++) {
                            // The first two reads take the end bins.
                            int bin = k == 0 ? lo : k == 1 ? lo + span : lo + int(rng() % unsigned(span + 1));
                            // Overrides the choice above with one end or the other at random,
                            // which leaves the bins between them empty and makes the label walks
                            // cross a hole.
                            if (fill == kEndBins) bin = rng() % 2 == 0 ? lo : lo + span;
                            const int weight = fill == kZeroWeightBin && bin == zeroBin ? 0 : 1 + int(rng() % 63);
                            h.state(r, 0, 1, std::min(449, 10 * bin + int(rng() % 10)), weight, 5);
                        }
                        const std::string what = "reference " + std::to_string(refLen) + " state " +
                                                 std::to_string(refState) + " bins " + std::to_string(lo) + ".." +
                                                 std::to_string(lo + span) + " fill " + std::to_string(int(fill));
                        expectSameCalls(h.a, nullptr, 0, refLen + 1, what);
                        expectSameCalls(h.a, &plainThreshold(), 0, refLen + 1, what + " threshold");
                    }
                }
            }
        }
    }
}

// The checking mode: simulated reads' groups in signal mode 1 over a used range and in mode 2
// with a threshold, untouched and scrambled, each one-label group also called the general way.
TEST(AlignmentGroupCalls, CheckedQuickPathsAgree) {
    SimAlignSetup s(13, 6000, 24.0, 300, 400, 0.8);
    ASSERT_GT(s.numLaid, 200);
    std::mt19937 rng(7);
    Alignment a;
    Alignment::checkQuickPaths = true;
    // The counter is shared by all alignments, so the test compares it with its value at the start
    // and does not expect 0.
    const int64_t before = Alignment::pathMismatches.load();
    int round = 0;
    for (size_t i = 1; i + 3 < s.regions.size(); i += 2, round++) {
        const std::vector<ChordRegion> regs(s.regions.begin() + long(i), s.regions.begin() + long(i) + 3);
        const double rate = 0.2 * (round % 4);
        a.set(s.g.matrix, regs, true, 1, 200, 900);
        scramble(a, rng, rate);
        a.computeConsensusSignals(a.numCols > 200 ? a.cols[200].nmerStartCol : 0, 900);
        a.set(s.g.matrix, regs, true, 2);
        scramble(a, rng, rate);
        a.computeConsensus(&plainThreshold());
    }
    // The flag is static and would stay on for the tests that run afterwards. No ASSERT stands
    // between switching it on and this line, so a failed check cannot skip the reset.
    Alignment::checkQuickPaths = false;
    EXPECT_EQ(Alignment::pathMismatches.load(), before);
}
