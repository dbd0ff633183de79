/*
 * Merges error-bearing simulated reads through AlignUpdate::updateChords and judges the chord
 * graph that results. Each test stores its reads under ids counted from `first`, aligns pairs with
 * overlapAlign, and hands the DiffAlign to updateChords on the shared matrix. checkChordGraph and
 * checkReadPath return a problem text, empty when they find none, while shared() measures from the
 * true origins whether matching bases met in one column. The reads must be stored before an
 * alignment names their ids, because reads[i] is addressed as first + i throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "ErrorReadSim.h"
#include "FlowSim.h"
#include "LogCapture.h"
#include "OverlapAlign.h"
#include "ReadColumns.h"
#include "StoredReads.h"
#include "align/DiffAlign.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignUpdate.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"

// Simulated reads over a random reference, merged into the chord graph one by one: after every
// update the graph is consistent, every read path spells its read, and bases of the same true
// origin share a chord column.

namespace {

// Fraction of reference positions held correctly by both reads that lie in one column.
double shared(ChordMatrix& m, int idA, const ErrorRead& a, int idB, const ErrorRead& b, int refLen) {
    // Indexed by reference position: the column where read a holds that position, or (-1, -1) if
    // it holds none. Bases with a negative origin have no reference position and are left out.
    std::vector<std::pair<int, int>> at(size_t(refLen), std::make_pair(-1, -1));
    const auto ca = readColumns(m, idA, int(a.bases.size()));
    for (size_t p = 0; p < a.origin.size(); p++)
        if (a.origin[p] >= 0) at[size_t(a.origin[p])] = ca[p];
    const auto cb = readColumns(m, idB, int(b.bases.size()));
    int both = 0, same = 0;
    for (size_t p = 0; p < b.origin.size(); p++) {
        const int g = b.origin[p];
        if (g < 0 || at[size_t(g)].first == -1 || cb[p].first == -1) continue;
        both++;
        if (at[size_t(g)] == cb[p]) same++;
    }
    // Two reads without a common position give 1.0, which also avoids a division by zero. With 200
    // common positions of which 190 share a column the result is 0.95, just enough for the limits
    // used below.
    return both == 0 ? 1.0 : double(same) / both;
}

std::vector<std::string> basesOf(const std::vector<ErrorRead>& reads) {
    std::vector<std::string> out;
    for (const ErrorRead& r : reads) out.push_back(r.bases);
    return out;
}

// Reads of 60 to 400 bases over an 8 kb reference in random order, every overlap of 30 or more
// merged with either read as the query and now and then with stoqOnly or contain set; returns
// the first problem of the graph or of the two reads' paths.
std::string mixedMerges(uint64_t seed, Logger* log) {
    const std::string ref = FlowSim(seed * 7).randomSequence(8000);
    std::vector<ErrorRead> reads = simulateErrorReads(ref, seed, 100, 60, 400);
    // The shuffle has to come before addStoredReads, as id first + i must mean reads[i]. Origin
    // and strand travel inside each ErrorRead, so trueOverlap still works afterwards.
    std::shuffle(reads.begin(), reads.end(), std::mt19937_64(seed));
    ChordGraphSetup g(true);
    const int first = addStoredReads(g, basesOf(reads));
    AlignUpdate update(g.matrix, log);
    std::mt19937_64 rng(seed);
    for (size_t i = 1; i < reads.size(); i++)
        for (size_t j = 0; j < i; j++) {
            if (trueOverlap(reads[j], reads[i]) < 30) continue;
            // Draws are made just for pairs that get this far, so a different overlap limit or
            // alignment result changes all later choices of the run.
            const bool swap = rng() % 2 == 1;
            const size_t x = swap ? j : i, y = swap ? i : j;
            DiffAlign a;
            if (!overlapAlign(reads[x].bases, first + int(x), reads[y].bases, first + int(y), 0,
                              reads[i].reverse != reads[j].reverse, false, a))
                continue;
            const bool stoq = rng() % 5 == 0, contain = rng() % 5 == 0;
            update.updateChords(nullptr, nullptr, &a, stoq, contain, false, nullptr, nullptr);
            // Checking after each merge instead of at the end lets the message name the pair whose
            // merge did the damage.
            std::string p = checkChordGraph(*g.matrix);
            p += checkReadPath(*g.matrix, first + int(x), reads[x].bases);
            p += checkReadPath(*g.matrix, first + int(y), reads[y].bases);
            if (!p.empty()) return "read " + std::to_string(x) + " on " + std::to_string(y) + ": " + p;
        }
    return "";
}

}  // namespace

TEST(AlignUpdateRandom, MixedSidesAndFlags) {
    for (uint64_t seed = 1; seed <= 4; seed++) EXPECT_EQ(mixedMerges(seed, nullptr), "") << seed;
}

TEST(AlignUpdateRandom, PassLimitStopsAnEditThatUndoesItself) {
    // In this run a node removal and a homopolymer fill undo each other pass after pass.
    LogCapture lc;
    // An empty result shows that merges cut short by the pass limit still leave a consistent graph
    // and intact read paths.
    ASSERT_EQ(mixedMerges(10, &lc.log), "");
    const std::string log = lc.text();
    const std::string stop = "Restart loop stopping updateChords.\n";
    size_t at = log.find(stop);
    ASSERT_NE(at, std::string::npos);
    for (; at != std::string::npos; at = log.find(stop, at + 1)) {
        // The 15th pass ran, and the stop comes before a 16th.
        const size_t last = log.rfind("Restart count ", at);
        ASSERT_NE(last, std::string::npos);
        // The 18 characters are the whole log line with its newline, so a count that merely begins
        // with 15 does not match.
        EXPECT_EQ(log.compare(last, 18, "Restart count 15.\n"), 0);
        // The first >Query after the count line belongs to the 15th pass, and a second one must
        // lie behind the stop message. If there is no second one, find gives npos, the largest
        // size_t, which passes as well.
        EXPECT_EQ(log.find(">Query", log.find(">Query", last) + 1) > at, true);
    }
    EXPECT_EQ(log.find("Restart count 16."), std::string::npos);
}

TEST(AlignUpdateRandom, ReadAgainstReadAssembly) {
    const std::string ref = FlowSim(11).randomSequence(20000);
    const std::vector<ErrorRead> reads = simulateErrorReads(ref, 12, 160, 250, 400);
    ChordGraphSetup g(true);
    const int first = addStoredReads(g, basesOf(reads));
    AlignUpdate update(g.matrix, nullptr);
    int merged = 0;
    for (size_t i = 1; i < reads.size(); i++) {
        // The earlier read that overlaps this one most.
        size_t best = i;
        // best == i stands for no partner yet and cannot be confused with a choice, because j
        // stays below i. On a tie the earlier read is kept, as the comparison is strict.
        for (size_t j = 0; j < i; j++)
            if (trueOverlap(reads[j], reads[i]) >= 80 && (best == i || trueOverlap(reads[j], reads[i]) > trueOverlap(reads[best], reads[i])))
                best = j;
        if (best == i) continue;
        DiffAlign a;
        const bool rev = reads[i].reverse != reads[best].reverse;
        ASSERT_TRUE(overlapAlign(reads[i].bases, first + int(i), reads[best].bases, first + int(best), 0, rev, false, a));
        update.updateChords(nullptr, nullptr, &a, false, false, false, nullptr, nullptr);
        merged++;
        SCOPED_TRACE("read " + std::to_string(i) + " on " + std::to_string(best));
        ASSERT_EQ(checkChordGraph(*g.matrix), "");
        // Reads share chords, so a merge of two may touch the path of a third; hence all reads up
        // to i are checked.
        for (size_t k = 0; k <= i; k++) ASSERT_EQ(checkReadPath(*g.matrix, first + int(k), reads[k].bases), "");
        EXPECT_GE(shared(*g.matrix, first + int(i), reads[i], first + int(best), reads[best], int(ref.size())), 0.95);
    }
    // Guards against a run that passes because hardly anything was merged: i covers 159 reads, and
    // more than 100 must find a partner.
    EXPECT_GT(merged, 100);
}

TEST(AlignUpdateRandom, ReadAgainstReferenceMapping) {
    const std::string ref = FlowSim(21).randomSequence(20000);
    const std::vector<ErrorRead> reads = simulateErrorReads(ref, 22, 120, 100, 400);
    ChordGraphSetup g(false);
    const int refId = g.addReference(ref);
    const int first = addStoredReads(g, basesOf(reads));
    AlignUpdate update(g.matrix, nullptr);
    // Presents the reference as a read whose base p comes from position p, so that shared() can
    // compare it with a mapped read.
    ErrorRead refRead;
    refRead.bases = ref;
    refRead.span = int(ref.size());
    for (int p = 0; p < int(ref.size()); p++) refRead.origin.push_back(p);
    for (size_t i = 0; i < reads.size(); i++) {
        const ErrorRead& r = reads[i];
        // The read is aligned to its true place plus 20 bases on either side, clamped to the
        // reference: start 5 and span 100 give from = 0 and to = 125. Since the subject is a
        // slice, its start is passed to overlapAlign, where the read-to-read calls pass 0.
        const int from = std::max(0, r.start - 20), to = std::min(int(ref.size()), r.start + r.span + 20);
        DiffAlign a, fin;
        ASSERT_TRUE(overlapAlign(r.bases, first + int(i), ref.substr(size_t(from), size_t(to - from)), refId, from,
                                 r.reverse, true, a));
        Sequence seq;
        seq.setSequence(r.bases);
        seq.setClipPoints(1, int(r.bases.size()));
        seq.id = first + int(i);
        update.updateChords(&seq, nullptr, &a, false, false, false, &fin, nullptr);
        SCOPED_TRACE("read " + std::to_string(i));
        ASSERT_EQ(checkChordGraph(*g.matrix), "");
        ASSERT_EQ(checkReadPath(*g.matrix, first + int(i), r.bases), "");
        EXPECT_GE(shared(*g.matrix, refId, refRead, first + int(i), r, int(ref.size())), 0.95);
    }
}

TEST(AlignUpdateRandom, EveryOverlapAssembly) {
    const std::string ref = FlowSim(31).randomSequence(20000);
    // Reads in random order: islands form and later reads join them through chord merges.
    std::vector<ErrorRead> reads = simulateErrorReads(ref, 32, 200, 250, 400);
    std::shuffle(reads.begin(), reads.end(), std::mt19937_64(33));
    ChordGraphSetup g(true);
    const int first = addStoredReads(g, basesOf(reads));
    AlignUpdate update(g.matrix, nullptr);
    double sum = 0;
    int pairs = 0;
    for (size_t i = 1; i < reads.size(); i++) {
        for (size_t j = 0; j < i; j++) {
            if (trueOverlap(reads[j], reads[i]) < 80) continue;
            DiffAlign a;
            const bool rev = reads[i].reverse != reads[j].reverse;
            ASSERT_TRUE(overlapAlign(reads[i].bases, first + int(i), reads[j].bases, first + int(j), 0, rev, false, a));
            update.updateChords(nullptr, nullptr, &a, false, false, false, nullptr, nullptr);
            SCOPED_TRACE("read " + std::to_string(i) + " on " + std::to_string(j));
            ASSERT_EQ(checkChordGraph(*g.matrix), "");
            ASSERT_EQ(checkReadPath(*g.matrix, first + int(i), reads[i].bases), "");
            ASSERT_EQ(checkReadPath(*g.matrix, first + int(j), reads[j].bases), "");
            sum += shared(*g.matrix, first + int(i), reads[i], first + int(j), reads[j], int(ref.size()));
            pairs++;
        }
    }
    // The loop checks the two reads of each merge; this last pass finds a read whose path was
    // broken by a later merge of two others.
    for (size_t k = 0; k < reads.size(); k++) ASSERT_EQ(checkReadPath(*g.matrix, first + int(k), reads[k].bases), "");
    // The limit below applies to the mean, so a single pair may fall under 0.95 here, and a large
    // number of pairs gives that mean some weight.
    EXPECT_GT(pairs, 300);
    EXPECT_GE(sum / pairs, 0.95);
}

TEST(AlignUpdateRandom, UpdateThreadsOnSeparateChords) {
    // Four threads, each with its own update and locking id, merge the reads of their own
    // reference into one graph at the same time.
    constexpr int T = 4;
    ChordGraphSetup g(true);
    std::vector<std::vector<ErrorRead>> reads;
    std::vector<int> first;
    // All reads are stored before the first thread starts. From then on the threads just read
    // `reads` and `first`, so these need no lock.
    for (int t = 0; t < T; t++) {
        const std::string ref = FlowSim(uint64_t(50 + t)).randomSequence(6000);
        reads.push_back(simulateErrorReads(ref, uint64_t(60 + t), 60, 250, 400));
        first.push_back(addStoredReads(g, basesOf(reads.back())));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < T; t++)
        threads.emplace_back([&, t]() {
            // Each thread takes its own id, 1 to 4, before it makes its update and touches the
            // graph.
            ChordCache::setLockingId(t + 1);
            AlignUpdate update(g.matrix, nullptr);
            const std::vector<ErrorRead>& rs = reads[size_t(t)];
            for (size_t i = 1; i < rs.size(); i++)
                for (size_t j = 0; j < i; j++) {
                    if (trueOverlap(rs[j], rs[i]) < 80) continue;
                    DiffAlign a;
                    if (!overlapAlign(rs[i].bases, first[size_t(t)] + int(i), rs[j].bases, first[size_t(t)] + int(j), 0,
                                      rs[i].reverse != rs[j].reverse, false, a))
                        continue;
                    update.updateChords(nullptr, nullptr, &a, false, false, false, nullptr, nullptr);
                }
            // The worker itself does this after its last update, so that its locks do not outlive
            // it.
            g.matrix->getChordCache()->releaseLocking();
        });
    // The checks below walk the graph that the workers change, so they have to wait for all of
    // them.
    for (auto& th : threads) th.join();
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
    for (int t = 0; t < T; t++)
        for (size_t k = 0; k < reads[size_t(t)].size(); k++)
            ASSERT_EQ(checkReadPath(*g.matrix, first[size_t(t)] + int(k), reads[size_t(t)][k].bases), "");
}
