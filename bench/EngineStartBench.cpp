// Engine start-up on a mapping project of 400,000 simulated 220-base flowgram reads (SFF) and a
// 5.7 Mbp reference: the whole start-up with the import of the new read files, then a restart on
// the imported state (after a checkpoint). The project files are written untimed.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProjectFixture.h"
#include "QualValProxy.h"
#include "SimulatedSff.h"
#include "chords/ChordMatrix.h"
#include "driver/CheckpointPhase.h"
#include "driver/InitPhase.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/Failure.h"
#include "util/Logger.h"

namespace {

constexpr int kGenome = 5700000;
constexpr int kLength = 220;
constexpr int kReads = 400000;

struct Data {
    TempDir dir{"enginestart"};
    std::string refPath, sffPath;
    double sffBytes = 0;
    Data() {
        sffPath = dir.file("reads.sff");
        benchreads::writeSimulatedSff(sffPath, kGenome, kLength, kReads);
        FlowSimOptions opt;
        FlowSim sim(16, opt);  // the reads' genome: the first draw of the same seed
        refPath = dir.write("genome.fna", ">genome\n" + sim.randomSequence(kGenome) + "\n");
        struct stat st;
        if (stat(sffPath.c_str(), &st) == 0) sffBytes = double(st.st_size);
    }
};

Data& data() {
    static Data* d = new Data;
    return *d;
}

void writeEmpty(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w");
    if (f != nullptr) fclose(f);
}

/// A new mapping project listing the reference and the SFF file, with the empty state files of
/// a new project.
struct Project {
    ProjectFixture fx{ProjectFixture::MAPPING, "startproj"};
    Project() {
        for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"})
            writeEmpty(fx.typeFile(f));
        fx.edit([](Context& c) {
            c.refFiles.push_back(new InputFile(true, data().refPath, InputFile::FASTA_FILE,
                                               InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, false));
            const std::string link = c.sffDir + "/reads.sff";
            if (symlink(data().sffPath.c_str(), link.c_str()) != 0) abort();
            c.readFiles.push_back(new InputFile(link, data().sffPath, "", "", false));
        });
    }
};

/// One start-up as the engine runs it; with checkpoint the state is saved afterwards. Everything
/// it built is released and both locks given back.
double startUp(const Project& p, bool checkpoint) {
    const std::string dir = p.fx.dir();
    std::vector<const char*> argv{"velmor", "-quiet", dir.c_str()};
    Logger logger;
    InitPhase init;
    const auto t0 = std::chrono::steady_clock::now();
    init.initialize(int(argv.size()), const_cast<char**>(argv.data()), &logger);
    const auto t1 = std::chrono::steady_clock::now();
    Context* ctx = init.context;
    if (checkpoint) {
        PairwiseStats stats(init.chordMatrix->getSeqCache());
        CheckpointPhase cp(ctx, init.chordMatrix, &stats);
        cp.writeMetadata();
    }
    delete init.chordMatrix;
    qualDeleteProxy();
    setDieErrorLog(nullptr);
    if (ctx->metricsFile != nullptr) fclose(ctx->metricsFile);
    ctx->releaseRunningLock();
    ctx->releaseProjectLock();
    delete ctx;
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_StartUpWithImport(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        Project p;
        seconds = startUp(p, false);
        state.SetIterationTime(seconds);
    }
    state.counters["MB/s"] = data().sffBytes / 1e6 / seconds;
    state.counters["reads"] = kReads;
}
BENCHMARK(BM_StartUpWithImport)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

void BM_RestartOnImportedState(benchmark::State& state) {
    Project p;
    startUp(p, true);
    for (auto _ : state) state.SetIterationTime(startUp(p, false));
}
BENCHMARK(BM_RestartOnImportedState)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
