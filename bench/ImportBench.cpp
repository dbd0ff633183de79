// Read import and state files: a simulated 16x read set of a 5.7 Mbp genome (about 400,000 SFF
// reads) imported into a fresh store with the default trimming, then with a 10-entry trimming
// database and the paired linker set; writing and reading both state files; the heap per read
// after import in a mapping and an assembly project. The SFF file is written once, untimed.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "FlowSim.h"
#include "ProjectFixture.h"
#include "SffWriter.h"
#include "SimulatedSff.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqTrim.h"
#include "reads/SeqFile.h"

namespace {
constexpr int kGenome = 5700000;
constexpr int kMeanLength = 230;
// The division truncates: 16 * 5,700,000 = 91,200,000 bases, and 91,200,000 / 230 gives 396,521
// reads. The product is taken in 64 bits, so a much larger kGenome would not overflow before the
// division.
constexpr int kReads = int(16LL * kGenome / kMeanLength);  // 16x

// Input shared by all benchmarks here, which only link to it or read it. The temporary directory
// is declared first, so it exists before the paths are filled in and outlives them.
struct Data {
    TempDir dir{"importbench"};
    std::string sffPath, vectorPath;
    Data() {
        sffPath = dir.file("reads.sff");
        benchreads::writeSimulatedSff(sffPath, kGenome, kMeanLength, kReads);
        FlowSim sim(17);
        std::string fasta;
        // Entries 0 to 4 have 40 bases and entries 5 to 9 have 400, so the database mixes short
        // and long sequences, 2,200 bases in total.
        for (int i = 0; i < 10; ++i) fasta += ">vec" + std::to_string(i) + "\n" + sim.randomSequence(i < 5 ? 40 : 400) + "\n";
        vectorPath = dir.write("vectors.fna", fasta);
    }
};

// The first call writes the files and later calls reuse them, so that first call has to fall
// outside any timed stretch.
Data& data() {
    static Data d;
    return d;
}

/// A fresh project listing the SFF file.
struct Project {
    // Declared before ctx so that the context is destroyed before the fixture whose directory it
    // points into.
    ProjectFixture fx;
    std::unique_ptr<Context> ctx;
    // The same pointer as the entry in ctx->readFiles; this struct does not delete it.
    InputFile* in;
    explicit Project(ProjectFixture::Kind kind, bool paired = false) : fx(kind, "importproj") {
        ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
        // SFF files are known to a project by their link in its sff directory.
        const std::string link = ctx->sffDir + "/reads.sff";
        // Stops the whole run if the link cannot be made, for example because the name is already
        // there, rather than timing an import without its input.
        if (symlink(data().sffPath.c_str(), link.c_str()) != 0) abort();
        in = new InputFile(link, data().sffPath, "", "", false);
        in->pairedEnd = paired;
        ctx->readFiles.push_back(in);
    }
};

void BM_ImportDefaultTrimming(benchmark::State& state) {
    // Forces the SFF file to be written before the loop starts the clock.
    Data& d = data();
    (void)d;
    for (auto _ : state) {
        state.PauseTiming();
        Project p(ProjectFixture::MAPPING);
        SeqCache store(p.ctx.get(), false);
        state.ResumeTiming();
        store.addSFFFile(p.in);
        state.counters["stored"] = store.getNumSequences();
    }
    // The rate divides this count by the measured wall time. The count covers one import, so it
    // matches Iterations(1) and would have to grow with the iterations. It counts reads offered,
    // not reads stored.
    state.counters["reads/s"] = benchmark::Counter(double(kReads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportDefaultTrimming)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ImportDatabaseAndLinkers(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Project p(ProjectFixture::MAPPING, true);
        p.ctx->vectorDatabase = data().vectorPath;
        SeqCache store(p.ctx.get(), false);
        // The path has to be set before initVectorDatabase, and the database and screening flag
        // before addSFFFile, for the import to use them.
        store.seqTrim->vectorDatabase = data().vectorPath;
        store.seqTrim->initVectorDatabase();
        store.screening = true;
        state.ResumeTiming();
        store.addSFFFile(p.in);
        state.counters["stored"] = store.getNumSequences();
    }
    state.counters["reads/s"] = benchmark::Counter(double(kReads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportDatabaseAndLinkers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Size in bytes, or 0 if the file cannot be examined.
uint64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

void BM_StateFiles(benchmark::State& state) {
    Project p(ProjectFixture::MAPPING);
    SeqCache store(p.ctx.get(), false);
    store.addSFFFile(p.in);
    double writeSec = 0, readSec = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        store.write(true, true);
        auto t1 = std::chrono::steady_clock::now();
        // Built after t1, so the read time includes constructing the empty store as well as
        // loading it.
        SeqCache loaded(p.ctx.get(), false);
        loaded.readMetadata(p.ctx->sfmPath, p.ctx->scmPath, p.ctx->sffDir, p.ctx->refSetCount, false);
        auto t2 = std::chrono::steady_clock::now();
        writeSec += std::chrono::duration<double>(t1 - t0).count();
        readSec += std::chrono::duration<double>(t2 - t1).count();
        // Sizes and both times are summed over the same iterations, so the MB/s figures below are
        // averages over all of them.
        bytes += fileSize(p.ctx->sfmPath) + fileSize(p.ctx->scmPath);
        if (loaded.getNumSequences() != store.getNumSequences()) state.SkipWithError("reload differs");
    }
    state.counters["write MB/s"] = double(bytes) / 1e6 / writeSec;
    state.counters["read MB/s"] = double(bytes) / 1e6 / readSec;
    // Counts the scmPath file alone, as last written, while the MB/s figures cover both state
    // files.
    state.counters["bytes/read"] = double(fileSize(p.ctx->scmPath)) / store.getNumSequences();
}
BENCHMARK(BM_StateFiles)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeapPerRead(benchmark::State& state) {
    const ProjectFixture::Kind kind = state.range(0) ? ProjectFixture::ASSEMBLY : ProjectFixture::MAPPING;
    for (auto _ : state) {
        Project p(kind);
        // Taken after the project, and with it the shared input, is built, so the difference
        // covers the store's construction and the import but not the set-up.
        const size_t before = mallinfo2().uordblks;
        SeqCache store(p.ctx.get(), false);
        store.addSFFFile(p.in);
        const size_t after = mallinfo2().uordblks;
        uint64_t bases = 0;
        // Runs after the second heap reading, so nothing it might allocate enters bytes/read.
        for (int id = 0; id < store.getNumSequences(); ++id) bases += uint64_t(store.getSeqLength(id));
        state.counters["bytes/read"] = double(after - before) / store.getNumSequences();
        state.counters["mean length"] = double(bases) / store.getNumSequences();
    }
}
BENCHMARK(BM_HeapPerRead)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace
