// Run statistics state files: writing and reading the four files of a mapping project with 50
// read files whose histograms are all filled (seven-digit counts, as after a large run).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ProjectFixture.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"

namespace {
constexpr int kFiles = 50;

// Each member is built from those above it: the context from the fixture, the store from the
// context, the statistics from the store.
struct Project {
    ProjectFixture fx{ProjectFixture::MAPPING, "statsbench"};
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    std::unique_ptr<PairwiseStats> stats;

    Project() {
        ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
        store.reset(new SeqCache(ctx.get(), false));
        // Makes 51 files: index 0 is the reference and 1 to 50 are reads. The reference goes into
        // sfmList first and is the one counted in numRefFiles.
        for (int i = 0; i <= kFiles; ++i) {
            const bool ref = i == 0;
            InputFile* in = new InputFile("/data/run" + std::to_string(i) + ".fna",
                                          InputFile::FASTA_FILE, ref);
            (ref ? ctx->refFiles : ctx->readFiles).push_back(in);
            store->sfmList.push_back(new SeqFile(in, ctx.get(), 0, false));
            if (ref) ++store->numRefFiles;
        }
        // Created only after the file list is complete, since the statistics are built from the
        // store.
        stats.reset(new PairwiseStats(store.get()));
        // One counter runs through all histograms, so neighbouring values differ. The offset keeps
        // values from 1,000,000 to 9,999,998, always seven digits; the nmerStats values have no
        // offset and may be shorter.
        int v = 1;
        for (ReadFileStats& r : stats->rfsList) {
            for (auto* vec : {&r.readLenStats, &r.readLenStatsCur, &r.mapLenStats, &r.mapLenStatsCur,
                              &r.mapDiffStats, &r.mapDiffStatsCur, &r.basePosErrors,
                              &r.basePosErrorsCur, &r.qualScoreBases, &r.qualScoreErrors,
                              &r.gcReadCnts, &r.accStats})
                for (auto& x : *vec) x = 1000000 + (v++ % 8999999);
            for (auto& x : r.basePosBases) x = 1000000 + uint32_t(v++ % 8999999);
            for (auto& row : r.nmerStats)
                for (auto& x : row) x = uint32_t(v++ % 9999999);
        }
        for (int i = 0; i < 1000; ++i) stats->repeatRegions.push_back({i, 0, i * 10, i * 10 + 300});
    }
    // Releases the statistics before the store they were given; the context and the fixture follow
    // by member order.
    ~Project() {
        stats.reset();
        store.reset();
    }
};

Project& project() {
    static Project p;
    return p;
}

void BM_StatsWrite(benchmark::State& state) {
    Project& p = project();
    for (auto _ : state) p.stats->write(p.ctx->statsPath);
    // The size is taken after the loop, when the file at statsPath has been written, and outside
    // the timing.
    state.counters["bytes"] = double(readFileBytes(p.ctx->statsPath).size());
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(readFileBytes(p.ctx->statsPath).size()));
}
BENCHMARK(BM_StatsWrite)->Unit(benchmark::kMillisecond);

void BM_StatsRead(benchmark::State& state) {
    Project& p = project();
    // Writes the state first, so this benchmark also works when it is run alone through a filter.
    p.stats->write(p.ctx->statsPath);
    for (auto _ : state) {
        // A new object for each pass keeps the shared statistics untouched; its construction and
        // destruction are part of the time.
        PairwiseStats s(p.store.get());
        benchmark::DoNotOptimize(s.read(p.ctx->statsPath, false));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(readFileBytes(p.ctx->statsPath).size()));
}
BENCHMARK(BM_StatsRead)->Unit(benchmark::kMillisecond);
}  // namespace
