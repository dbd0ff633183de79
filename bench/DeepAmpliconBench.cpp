// Deep amplicon mapping, the whole run: a 3 kb amplicon at 100x to 20,000x, and two 500-base
// amplicons at 20,000x, of simulated 800-flow reads (mean 470 bases, both strands), mapped by
// velmor at 16 threads. Counters: the run's exit status, its peak resident memory (MB), reads,
// and wall time per read (ms). The project is made untimed; VEL_BENCH_BIN runs another build's
// programs (a bin directory), VEL_BENCH_CPU another thread count.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace {

std::string binDir() {
    const char* other = getenv("VEL_BENCH_BIN");
    if (other != nullptr && *other != '\0') return other;
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? size_t(n) : 0);
    p = p.substr(0, p.rfind('/'));  // benchbin
    return p.substr(0, p.rfind('/')) + "/bin";
}

/// Runs a program with standard input and output on /dev/null; status and peak memory (KB).
int runMeasured(const std::vector<std::string>& args, long* maxKb) {
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    *maxKb = ru.ru_maxrss;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void BM_DeepAmplicon(benchmark::State& state) {
    const int amplicons = int(state.range(0)), length = int(state.range(1)), depth = int(state.range(2));
    const char* cpuEnv = getenv("VEL_BENCH_CPU");
    const std::string cpu = cpuEnv != nullptr && *cpuEnv != '\0' ? cpuEnv : "16";
    const std::string bin = binDir();
    TempDir dir("deepamp");
    FlowSimOptions o;
    o.meanLength = 470;
    o.sdLength = 40;
    FlowSim sim(65, o);
    std::string fasta;
    for (int k = 0; k < amplicons; k++) {
        const std::string name = "amp" + std::to_string(k + 1), seq = sim.randomSequence(size_t(length));
        sim.addReference(name, seq);
        fasta += ">" + name + "\n" + seq + "\n";
    }
    const int reads = int(int64_t(amplicons) * length * depth / o.meanLength);
    const std::string ref = dir.write("ref.fa", fasta), sff = dir.file("reads.sff");
    if (!FlowSim::writeSff(sff, sim.reads(reads), sim.options())) {
        state.SkipWithError("cannot write the reads");
        return;
    }
    const std::string base = dir.file("base"), run = dir.file("run");
    if (runProgram(bin + "/velInit", {"-t", "map", base}).status != 0 ||
        runProgram(bin + "/velGenome", {base, ref}).status != 0 ||
        runProgram(bin + "/velImport", {base, sff}).status != 0) {
        state.SkipWithError("project set-up failed");
        return;
    }
    long maxKb = 0;
    int status = 0;
    for (auto _ : state) {
        state.PauseTiming();
        runProgram("/bin/rm", {"-rf", run});
        runProgram("/bin/cp", {"-a", base, run});
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        status = runMeasured({bin + "/velmor", "-cpu", cpu, run}, &maxKb);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        state.counters["msPerRead"] = s * 1000.0 / reads;
    }
    state.counters["status"] = status;
    state.counters["peakMB"] = double(maxKb) / 1024.0;
    state.counters["reads"] = reads;
}

}  // namespace

BENCHMARK(BM_DeepAmplicon)
    ->ArgNames({"amplicons", "length", "depth"})
    ->Args({1, 3000, 100})
    ->Args({1, 3000, 1000})
    ->Args({1, 3000, 5000})
    ->Args({1, 3000, 20000})
    ->Args({2, 500, 20000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
