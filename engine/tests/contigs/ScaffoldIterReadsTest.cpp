// Reads of the section iterator decoded on demand: every section handed out finds its reads,
// a job not yet given back keeps them, and each batch decodes the reads the whole-batch
// decoding gave it, each once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/ThreadQueue.h"
#include "util/stringbuffer.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"

// Counts the allocations made while the flag is up, so that a test can show a section needs none.
static std::atomic<bool> gCountAllocs{false};
static std::atomic<long> gAllocs{0};
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    if (gCountAllocs.load(std::memory_order_relaxed)) gAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }

namespace {

// Scaffolds of chords, each chord covered by reads from a FASTA file; some reads run on into
// the next chord of the scaffold, and a few repeat reads also lie in a chord of another scaffold.
struct FileReadGraph {
    HandChordGraph h;
    ScaffoldList list;
    std::vector<std::string> bases;  ///< by read id - first
    int first = 0;

    int refId = -1;  ///< with a reference: it lies in every third chord

    FileReadGraph(unsigned seed, int scaffolds, int chordsPer, bool withRef = false) {
        std::mt19937 rng(seed);
        if (withRef) refId = addTestReference(*h.g.store, "ref", 100000);
        std::vector<std::vector<Chord*>> chords(static_cast<size_t>(scaffolds));
        for (auto& sc : chords)
            for (int i = 0; i < chordsPer; i++)
                sc.push_back(h.chord(HandChordGraph::randomBases(150 + int(rng() % 500), unsigned(rng()))));
        struct Lay {
            Chord* c;
            int from, n;
            Chord* next;  ///< the read also covers this chord's first 20 columns
        };
        std::vector<Lay> lays;
        std::vector<std::pair<std::string, std::string>> reads;
        for (size_t s = 0; s < chords.size(); s++)
            for (size_t i = 0; i < chords[s].size(); i++) {
                Chord* c = chords[s][i];
                const int len = c->getLength();
                for (int k = 0; k < len / 12; k++) {
                    const int n = 30 + int(rng() % 60);
                    const int from = int(rng() % unsigned(len - n));
                    Chord* next = nullptr;
                    if (rng() % 8 == 0) {  // repeat: another scaffold's chord
                        next = chords[rng() % chords.size()][0];
                        if (next == c) next = nullptr;
                    } else if (rng() % 5 == 0 && i + 1 < chords[s].size()) {
                        next = chords[s][i + 1];
                    }
                    stringbuffer t;
                    c->getColChars(t, from, n);
                    std::string b = t.c_str();
                    if (next != nullptr) {
                        stringbuffer u;
                        next->getColChars(u, 0, 20);
                        b += u.c_str();
                    }
                    lays.push_back({c, from, n, next});
                    reads.emplace_back("r" + std::to_string(reads.size()), b);
                    bases.push_back(b);
                }
            }
        first = addTestReads(*h.g.store, h.g.dir.file("reads.fna"), reads);
        h.g.matrix->constructorPart2();
        for (size_t k = 0; k < lays.size(); k++) {
            const Lay& l = lays[k];
            const int id = first + int(k);
            stringbuffer t;
            l.c->getColChars(t, l.from, l.n);
            EXPECT_TRUE(h.g.matrix->addSeqToChord(l.c, l.from, l.n, id, 1, 1 + l.n, t));
            if (l.next != nullptr) {
                stringbuffer u;
                l.next->getColChars(u, 0, 20);
                EXPECT_TRUE(h.g.matrix->addSeqToChord(l.next, 0, 20, id, 1 + l.n, 21 + l.n, u));
            }
        }
        if (withRef) {
            int at = 1, k = 0;
            for (const auto& sc : chords)
                for (Chord* c : sc) {
                    if (k++ % 3 != 0) continue;
                    stringbuffer t;
                    c->getColChars(t, 10, 40);
                    EXPECT_TRUE(h.g.matrix->addSeqToChord(c, 10, 40, refId, at, at + 40, t));
                    at += 40;
                }
        }
        for (const auto& sc : chords) {
            Scaffold* s = new Scaffold();
            for (Chord* c : sc) {
                ChordRegion r;
                r.chordId = c->getId();
                r.endCol = c->getLength();
                r.seqLen = c->getLength();
                s->regions.push_back(r);
                s->secondRegions.push_back(ChordRegion());
            }
            list.addScaffold(s);
        }
    }

    std::set<int> sectionReads(const ScaffoldIterJob& job) const {
        std::set<int> ids;
        for (const ChordRegion& r : job.regions)
            for (ChordNodePtr cn = h.g.matrix->getChord(r.chordId)->getNodeList(); cn != nullptr;
                 cn = cn->getChordNext())
                ids.insert(cn->getSeqId());
        return ids;
    }

    // The read is decoded whole in its own slot.
    ::testing::AssertionResult decoded(int id) const {
        const SeqCache& c = *h.g.store;
        const SeqCache::CACHE_STRUCT* node = size_t(id) < c.theCache.size() ? c.theCache[size_t(id)] : nullptr;
        if (node == nullptr) return ::testing::AssertionFailure() << "read " << id << " not decoded";
        if (node->seq->getId() != id)
            return ::testing::AssertionFailure() << "slot of " << id << " holds " << node->seq->getId();
        stringbuffer b;
        node->seq->getSubstring(b, 1, node->seq->length);
        if (b.c_str() != bases[size_t(id - first)])
            return ::testing::AssertionFailure() << "read " << id << " bases differ";
        return ::testing::AssertionSuccess();
    }
};

}  // namespace

TEST(ScaffoldIterReadsTest, SectionsFindTheirReadsWhileJobsAreOut) {
    struct Case {
        const char* what;
        int scaffolds, chordsPer, batchReads;
        size_t group;
        int jobs;  ///< jobs out at once at most
    };
    const Case cases[] = {
        {"one job, groups of 16", 3, 12, 100000, 16, 1},
        {"one job, small batches", 4, 10, 150, 8, 1},
        {"four jobs given back in any order", 4, 12, 100000, 16, 4},
        {"three jobs, small batches, group of 1", 6, 10, 700, 1, 3},
        {"whole batch in one group", 2, 6, 100000, 100000, 2},
    };
    for (const Case& k : cases) {
        for (unsigned seed = 1; seed <= 3; seed++) {
            SCOPED_TRACE(std::string(k.what) + " seed " + std::to_string(seed));
            FileReadGraph g(seed, k.scaffolds, k.chordsPer);
            SeqCache& c = *g.h.g.store;
            std::mt19937 rng(seed);
            ScaffoldIter it(g.h.g.matrix, &g.list, true, ScaffoldIter::ReadRandom);
            it.batchReadLimit = k.batchReads;
            it.decodeGroupReads = k.group;
            std::deque<ScaffoldIterJob> pool(size_t(k.jobs));
            std::vector<ScaffoldIterJob*> free;
            for (ScaffoldIterJob& j : pool) {
                free.push_back(&j);
                j.regions.reserve(1000);
            }
            long warmAllocs = 0;  // in sections of batches after the first
            std::vector<std::pair<ScaffoldIterJob*, std::set<int>>> out;
            int batches = 0;
            bool released = false;  // some batch never held all its reads at once
            int heldBefore = 0;  // most reads held at once by earlier batches
            while (it.hasMoreReadSections()) {
                it.nextReadSection();
                batches++;
                const size_t nodesAtStart = c.getNumNodes();
                out.clear();
                free.clear();
                for (ScaffoldIterJob& j : pool) free.push_back(&j);
                std::set<int> seen;
                int peak = 0;
                for (;;) {
                    if (free.empty()) {  // give one back, any of them
                        const size_t i = rng() % out.size();
                        free.push_back(out[i].first);
                        out.erase(out.begin() + std::ptrdiff_t(i));
                    }
                    ScaffoldIterJob* job = free.back();
                    const long a0 = gAllocs.load();
                    gCountAllocs = batches > 1;
                    const bool more = it.nextSection(job);
                    gCountAllocs = false;
                    warmAllocs += gAllocs.load() - a0;
                    if (!more) break;
                    free.pop_back();
                    out.emplace_back(job, g.sectionReads(*job));
                    seen.insert(out.back().second.begin(), out.back().second.end());
                    for (const auto& o : out)
                        for (int id : o.second) ASSERT_TRUE(g.decoded(id));
                    peak = std::max(peak, c.numCached);
                }
                // The reads the batch decoded whole before, each decoded once.
                std::vector<int> listed = c.outputSeqIds;
                std::sort(listed.begin(), listed.end());
                EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end()) == listed.end());
                EXPECT_EQ(std::set<int>(listed.begin(), listed.end()), seen);
                released = released || size_t(peak) < seen.size();
                // Within those nodes the sections decode into recycled ones only.
                if (size_t(peak) <= nodesAtStart) {
                    EXPECT_EQ(c.getNumNodes(), nodesAtStart);
                }
                heldBefore = std::max(heldBefore, peak);
                // With one job out at a time the batch's start foresees its peak exactly: no
                // node is made during its sections, and the pool is no bigger than the most
                // reads any batch held.
                if (k.jobs == 1) {
                    EXPECT_LE(size_t(peak), nodesAtStart);
                    EXPECT_EQ(c.getNumNodes(), size_t(heldBefore));
                }
            }
            EXPECT_EQ(c.numMisses, 0);
            // With one job out, sections after the first batch decode into reserved nodes and
            // sort buffers sized for the batch's largest group: they allocate nothing.
            if (k.jobs == 1) {
                EXPECT_EQ(warmAllocs, 0);
            }
            if (k.batchReads < 1000) {
                EXPECT_GT(batches, 1);
            }
            if (k.group < 100) {
                EXPECT_TRUE(released);
            }
            c.resetOutputSeqList(false);
            EXPECT_EQ(c.numCached, 0);
            EXPECT_TRUE(std::all_of(c.theCache.begin(), c.theCache.end(), [](const auto* n) { return n == nullptr; }));
        }
    }
}

// Workers look their sections' reads up while the driving thread decodes and releases others,
// as the output phase's workers do.
TEST(ScaffoldIterReadsTest, WorkersReadWhileTheIteratorDecodesAndReleases) {
    FileReadGraph g(7, 6, 10);
    SeqCache& c = *g.h.g.store;
    ScaffoldIter it(g.h.g.matrix, &g.list, true, ScaffoldIter::ReadRandom);
    it.batchReadLimit = 700;
    it.decodeGroupReads = 8;
    struct Work {
        ScaffoldIterJob job;
        std::vector<int> ids;
    };
    std::deque<Work> pool(4);
    ThreadQueue<Work*> todo, done;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; w++)
        workers.emplace_back([&] {
            Work* x = nullptr;
            while (todo.get(x)) {
                for (int id : x->ids) {
                    const Sequence* s = c.getSequence(id, true, true, true, false);
                    stringbuffer b;
                    if (s != nullptr) s->getSubstring(b, 1, s->length);
                    if (s == nullptr || s->getId() != id || b.c_str() != g.bases[size_t(id - g.first)]) wrong++;
                }
                done.put(x);
            }
        });
    int sections = 0;
    while (it.hasMoreReadSections()) {
        it.nextReadSection();
        std::vector<Work*> free;
        for (Work& x : pool) free.push_back(&x);
        size_t out = 0;
        for (;;) {
            if (free.empty()) {
                Work* x = nullptr;
                ASSERT_TRUE(done.get(x));
                free.push_back(x);
                out--;
            }
            Work* x = free.back();
            if (!it.nextSection(&x->job)) break;
            free.pop_back();
            const std::set<int> ids = g.sectionReads(x->job);
            x->ids.assign(ids.begin(), ids.end());
            todo.put(x);
            out++;
            sections++;
        }
        for (; out > 0; out--) {  // the batch ends with every section back
            Work* x = nullptr;
            ASSERT_TRUE(done.get(x));
        }
    }
    todo.close();
    done.close();
    for (std::thread& t : workers) t.join();
    EXPECT_GT(sections, 20);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(c.numMisses, 0);
}

// A reference lying in the chords is never listed or decoded; the reads beside it are.
TEST(ScaffoldIterReadsTest, ReferencesInChordsAreLeftOut) {
    for (int group : {1, 16, 100000}) {
        SCOPED_TRACE(group);
        FileReadGraph g(5, 4, 9, true);
        SeqCache& c = *g.h.g.store;
        ASSERT_TRUE(c.isRefSeq(g.refId));
        ScaffoldIter it(g.h.g.matrix, &g.list, true, ScaffoldIter::ReadRandom);
        it.batchReadLimit = 300;
        it.decodeGroupReads = size_t(group);
        ScaffoldIterJob job;
        bool refSeen = false;
        while (it.hasMoreReadSections()) {
            it.nextReadSection();
            while (it.nextSection(&job)) {
                for (int id : g.sectionReads(job)) {
                    if (id == g.refId) refSeen = true;
                    else ASSERT_TRUE(g.decoded(id));
                }
                ASSERT_TRUE(c.theCache[size_t(g.refId)] == nullptr);
            }
            EXPECT_TRUE(std::find(c.outputSeqIds.begin(), c.outputSeqIds.end(), g.refId) == c.outputSeqIds.end());
        }
        EXPECT_TRUE(refSeen);
        EXPECT_EQ(c.numMisses, 0);
    }
}
