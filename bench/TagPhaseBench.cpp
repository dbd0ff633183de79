// Tag search: 40-base tags against a reference cut into chords, by thread count.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "chords/ChordMatrix.h"
#include "overlap/TagOverlapper.h"
#include "phases/TagPhase.h"
#include "readstore/SeqCache.h"
#include "util/stringbuffer.h"

namespace {

constexpr int REF_LENGTH = 5700000;
constexpr int NUM_TAGS = 1000000;
constexpr int TAG_LENGTH = 40;

// One mapping graph and tag index, built once for every thread count.
struct TagBenchData {
    // Declared first, so it is built before the phase that takes its context and matrix, and
    // destroyed after it.
    ChordGraphSetup g{false};
    std::unique_ptr<TagPhase> phase;
    std::unique_ptr<TagOverlapper> index;

    TagBenchData() {
        std::mt19937 rng(5);
        std::string ref(size_t(REF_LENGTH), 'A');
        for (char& c : ref) c = "ACGT"[rng() % 4];
        g.addReference(ref);
        phase.reset(new TagPhase(g.ctx.get(), g.matrix, nullptr));
        index.reset(new TagOverlapper(false));
        phase->tagInfos.reserve(NUM_TAGS);
        stringbuffer sb(64);
        std::string tag;
        for (int k = 0; k < NUM_TAGS; k++) {
            // Starts run from 0 to 5,699,959, so all 40 bases lie inside the reference.
            const size_t at = rng() % size_t(REF_LENGTH - TAG_LENGTH);
            tag.assign(ref, at, TAG_LENGTH);
            if (rng() % 2) {  // one substitution in half of the tags
                char& c = tag[rng() % TAG_LENGTH];
                // A turns into C and any other base into A, so the tag really differs from the
                // reference there.
                c = c == 'A' ? 'C' : 'A';
            }
            if (rng() % 2) tag = FlowSim::reverseComplement(tag);  // reverse strand
            const int id = g.store->getNumSequences();
            g.store->scmList.push_back(SeqCacheMetadata(TAG_LENGTH, 0, 0, 1));
            g.store->errorCounts.push_back(0);
            phase->tagSeqs.put(k, tag.data(), TAG_LENGTH);
            phase->tagInfos.push_back(SeqInfo{id, 0, 0, false, nullptr});
            sb.clear();
            sb.append(tag.c_str());
            index->addSeeds(k, sb);
        }
        g.matrix->constructorPart2();
        index->buildTree();
    }
    void reset() {
        for (SeqInfo& s : phase->tagInfos) {
            // The chain goes first, because the overwrite below drops the pointer to it.
            TagPhase::freeChain(s.mn);
            s = SeqInfo{s.seqId, 0, 0, false, nullptr};
        }
        phase->mainSeqChanges.clear();
    }
};

// Built on the first call, which BM_TagSearch makes before its timed loop, and then shared by the
// three thread counts.
TagBenchData& data() {
    static TagBenchData d;
    return d;
}

void BM_TagSearch(benchmark::State& state) {
    TagBenchData& d = data();
    const int threads = int(state.range(0));
    int64_t placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
        d.phase->doPairedMapping(d.index.get(), TAG_LENGTH, nullptr, threads);
    }
    // reset() runs at the start of a pass, so the chains of the last one are still here to count.
    for (const SeqInfo& s : d.phase->tagInfos) placed += s.mn != nullptr ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * NUM_TAGS);
    // kIsRate divides by the elapsed seconds: at 16 threads one pass gives 62,500 over its wall
    // time.
    state.counters["tags/s/thread"] =
        benchmark::Counter(double(state.iterations()) * NUM_TAGS / threads, benchmark::Counter::kIsRate);
    state.counters["placed"] = double(placed);
}

}  // namespace

// The argument goes to doPairedMapping as its thread count; wall time is used because the calling
// thread's CPU time would miss work done on other threads.
BENCHMARK(BM_TagSearch)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
