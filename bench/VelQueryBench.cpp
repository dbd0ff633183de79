// The query server on a finished mapping project: time to "ready", getAlignSection latency of
// random 1,000- and 10,000-base windows (p50, p99; in process, without the pause), memory after
// 1,000 windows and allocations a request. The project: simulated flowgram reads at 16x over a
// random genome (VEL_QUERY_BENCH_GENOME bases, 5,700,000 by default), aligned by the built
// velmor once (kept under VEL_QUERY_BENCH_DIR when set), with a contig index over the
// reference's chords.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "AllocCounter.h"
#include "GuiMetadataWriter.h"
#include "ProcMemory.h"
#include "ProgramRun.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "query/VelQuery.h"
#include "readstore/SeqCache.h"

namespace {

// Maps the running binary's path to the neighbouring bin directory, for example /b/benchbin/x to
// /b/bin. readlink writes no terminator, so the string is built from the returned length; on
// failure it is empty and the result is "/bin".
std::string binDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? size_t(n) : 0);
    p = p.substr(0, p.rfind('/'));       // benchbin
    return p.substr(0, p.rfind('/')) + "/bin";
}

// Unset, non-numeric, zero and negative values all give dflt.
int envInt(const char* name, int dflt) {
    const char* v = getenv(name);
    return v != nullptr && atoi(v) > 0 ? atoi(v) : dflt;
}

struct Project {
    std::unique_ptr<AlignProject> p;
    int refLen = 0;
    Project() {
        const int genome = envInt("VEL_QUERY_BENCH_GENOME", 5700000);
        FlowSimOptions opt = AlignProject::readOptions(240);
        opt.numFlows = 420;
        opt.sdLength = 30;
        // 16x coverage as a read count: 5,700,000 * 16 / 240 = 380,000. The product is taken in 64
        // bits so that a large genome does not overflow int.
        p.reset(new AlignProject(true, 1941, genome, int(int64_t(genome) * 16 / 240), opt));
        for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"}) {
            FILE* out = fopen(p->fx.typeFile(f).c_str(), "w");
            if (out != nullptr) fclose(out);
        }
        AlignProject& a = *p;
        a.fx.edit([&](Context& c) {
            c.refFiles.push_back(new InputFile(true, a.refPath, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                               InputFile::GENERAL_ACCNO, false));
            const std::string link = c.sffDir + "/reads.sff";
            // An existing link of that name also makes symlink fail and ends the process.
            if (symlink(a.sffPath.c_str(), link.c_str()) != 0) abort();
            c.readFiles.push_back(new InputFile(link, a.sffPath, "", "", false));
        });
        const ChildResult r = runProgram(binDir() + "/velmor", {"-quiet", "-cpu", "3", a.fx.dir()}, "", {}, 3600000);
        if (r.status != 0 && r.status != 255) abort();
        // Loaded only after the program has exited, since the length and the index below come from
        // its results.
        std::unique_ptr<AlignProject::Run> run = a.loadState();
        refLen = run->store->getSeqLength(0);
        GuiMetadataWriter::writeReferenceIndex(run->matrix, 0, 0.0, a.fx.typeFile(".GuiMetadata"));
    }
};

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_VelQuery(benchmark::State& state) {
    // Built on the first call and before the loop, so neither the simulation nor the alignment
    // counts in the timings.
    static Project project;
    for (auto _ : state) {
        std::string dir = project.p->fx.dir();
        char name[] = "velQuery";
        char* argv[] = {name, &dir[0], nullptr};
        // Taken before q exists, so the MB counters leave out what the project already holds.
        const double rssBefore = statusMB("VmRSS:");
        const auto t0 = std::chrono::steady_clock::now();
        VelQuery q;
        q.initialize(2, argv);
        state.counters["ready_ms"] = ms(std::chrono::steady_clock::now() - t0);
        // Replies go to a sink, so the terminal's speed does not enter the latencies.
        q.out = fopen("/dev/null", "w");
        q.pauseMicros = 0;
        state.counters["ready_MB"] = statusMB("VmRSS:") - rssBefore;
        std::mt19937 rng(5);
        for (unsigned width : {1000u, 10000u}) {
            std::vector<double> lat;
            const long allocs0 = allocCount.load();
            for (int k = 0; k < 1000; k++) {
                // 1-based start: with refLen 5,700,000 and width 1,000 it is at most 5,699,000,
                // and the window then ends at 5,699,999. refLen must exceed 10,000, or the
                // unsigned divisor becomes zero or wraps.
                const unsigned from = 1 + rng() % (unsigned(project.refLen) - width);
                const auto s = std::chrono::steady_clock::now();
                q.getAlignSection(0, from, from + width - 1);
                lat.push_back(ms(std::chrono::steady_clock::now() - s));
            }
            const std::string w = width == 1000 ? "1k" : "10k";
            state.counters["allocs_per_req_" + w] = double(allocCount.load() - allocs0) / 1000.0;
            std::sort(lat.begin(), lat.end());
            // Indexes into 1,000 sorted values: 500 for p50 and 990 for p99, which leaves nine
            // values above it.
            state.counters["p50_ms_" + w] = lat[lat.size() / 2];
            state.counters["p99_ms_" + w] = lat[lat.size() * 99 / 100];
            // Both widths use the same q, so the 10k figure includes what the 1k windows left in
            // memory.
            state.counters["MB_after_" + w] = statusMB("VmRSS:") - rssBefore;
        }
        int loaded = 0;
        for (int id = 0; id < q.chordMatrix->getNumChords(); id++) loaded += q.chordMatrix->getChord(id) != nullptr;
        state.counters["chords_loaded"] = loaded;
        state.counters["chords_total"] = q.chordMatrix->getNumChords();
        fclose(q.out);
        // q lives on until the end of the pass, so it must not keep a pointer to the closed
        // stream.
        q.out = stdout;
    }
}
BENCHMARK(BM_VelQuery)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
