// Read-file throughput: 200,000 simulated 400-base reads (800 flows) as SFF and as FASTQ, read
// from the page cache into Sequence records; reads/s is items_per_second. Files are made once,
// outside the timed loops. Peers on the same file in the same run, in thread CPU time: kseq's
// parse (htslib's kseq.h, as in seqtk) for FASTQ, read() of the whole file for SFF by id;
// "ratio" is ours / the peer's rate; for SFF by id "touchRatio" is what merely loading every
// cache line of the entries in the same order reaches, the bound of any decoder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "PeerTiming.h"

#include "reads/FastqReader.h"
#include "FlowSim.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "reads/SffFormat.h"
#include "TempDir.h"

#ifdef VEL_HAVE_KSEQ
#include <htslib/kseq.h>
KSEQ_INIT(int, read)
#endif

namespace {
constexpr int kReads = 200000;

struct Files {
    TempDir dir{"readbench"};
    std::string sff, fastq;
    uint64_t sffBytes = 0, fastqBytes = 0;
    int numFlows = 0;
    std::vector<SffEntryInfo> sffEntries;  // from the import walk
    std::vector<std::pair<uint64_t, uint64_t>> fastqEntries;

    Files() {
        FlowSimOptions opt;
        opt.numFlows = 800;
        opt.meanLength = 400;
        opt.sdLength = 0;
        numFlows = opt.numFlows;
        FlowSim sim(2024, opt);
        sim.addReference("genome", sim.randomSequence(5000000));
        sff = dir.file("reads.sff");
        fastq = dir.file("reads.fastq");
        SffWriter w(opt.numFlows, opt.flowOrder, opt.key);
        w.open(sff);
        std::vector<SimRead> chunk;
        for (int done = 0; done < kReads; done += 1000) {
            chunk = sim.reads(1000);
            for (const auto& r : chunk) w.add(r.entry);
            FlowSim::writeFastq(dir.file("part.fastq"), chunk);
            appendFile(fastq, dir.file("part.fastq"));
        }
        w.finish();
        sffBytes = fileSize(sff);
        fastqBytes = fileSize(fastq);

        FILE* fp = fopen(sff.c_str(), "rb");
        SffHeader h;
        SffFormat::readHeader(fp, sff, h);
        uint64_t pos = h.headerLength;
        std::vector<unsigned char> buf;
        SffEntryInfo info;
        while (SffFormat::nextEntry(fp, h, sff, pos, info, buf)) sffEntries.push_back(info);
        fclose(fp);

        InputFile in(false, fastq, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, false);
        FastqReader rd(&in, 0, 0);
        for (;;) {
            const auto e = rd.readNextAndTell(nullptr, nullptr, nullptr, true, false);
            fastqEntries.push_back(e);
            if (rd.isEof()) break;
        }
    }
    static uint64_t fileSize(const std::string& p) {
        FILE* f = fopen(p.c_str(), "rb");
        fseeko(f, 0, SEEK_END);
        const uint64_t n = uint64_t(ftello(f));
        fclose(f);
        return n;
    }
    static void appendFile(const std::string& to, const std::string& from) {
        const std::string bytes = readFileBytes(from);
        FILE* f = fopen(to.c_str(), "ab");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};

Files& files() {
    static Files f;
    return f;
}

/// Bytes per CPU second of read() over the whole file in 1 MB calls (from the page cache).
double readFileRate(const std::string& path, uint64_t bytes) {
    std::vector<char> buf(1 << 20);
    const double perPass = benchpeer::itemsPerSecond(
        [&](size_t) {
            const int fd = open(path.c_str(), O_RDONLY);
            while (read(fd, buf.data(), buf.size()) > 0) {
            }
            close(fd);
        },
        1);
    return perPass * double(bytes);
}

// The read store's path: one decode per read id, entries of known size, all parts requested;
// ids in file order (arg 0) or shuffled (arg 1).
void BM_SffReadById(benchmark::State& state) {
    Files& f = files();
    InputFile in(f.sff, f.sff, "", "", false);
    SeqFile sf(&in, nullptr, 0, false);
    sf.numFlows = f.numFlows;
    sf.bytesPerFlow = 2;
    for (const auto& e : f.sffEntries) {
        sf.appendFileOffset(e.offset);
        sf.appendFileSize(uint32_t(e.size));
    }
    sf.fileEndOffset = f.sffBytes;
    Sequence seq;
    uint16_t tag = 0;
    const int n = int(f.sffEntries.size());
    std::vector<int> ids(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ids[size_t(i)] = i;
    if (state.range(0)) std::shuffle(ids.begin(), ids.end(), std::mt19937(11));
    const double start = benchpeer::cpuSeconds();
    for (auto _ : state) {
        for (int id : ids) {
            seq.clear();
            sf.readSequence(&seq, id, 0, tag, false, false, true, true, true, false, false);
        }
        benchmark::DoNotOptimize(seq.length);
    }
    const double secs = benchpeer::cpuSeconds() - start;
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.sffBytes));
    const double peer = readFileRate(f.sff, f.sffBytes);
    state.counters["readMB/s"] = peer / 1e6;
    state.counters["ratio"] = double(state.iterations()) * double(f.sffBytes) / secs / peer;
    // The memory's own cost of the order: one load per cache line of every entry, in the same
    // order, through a mapping of the file (no decoding), as a ratio to read().
    const int fd = open(f.sff.c_str(), O_RDONLY);
    void* map = mmap(nullptr, f.sffBytes, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
        const unsigned char* base = static_cast<const unsigned char*>(map);
        unsigned sum = 0;
        const double touch = benchpeer::itemsPerSecond(
            [&](size_t) {
                for (int id : ids) {
                    const SffEntryInfo& e = f.sffEntries[size_t(id)];
                    for (uint64_t k = 0; k < e.size; k += 64) sum += base[e.offset + k];
                }
            },
            1);
        benchmark::DoNotOptimize(sum);
        state.counters["touchRatio"] = touch * double(f.sffBytes) / peer;
        munmap(map, f.sffBytes);
    }
    close(fd);
}
BENCHMARK(BM_SffReadById)->Arg(0)->Arg(1)->ArgName("shuffled")->Unit(benchmark::kMillisecond)->UseRealTime();

// The import's walk over the entries (offsets and sizes, no decoding).
void BM_SffWalk(benchmark::State& state) {
    Files& f = files();
    std::vector<unsigned char> buf;
    for (auto _ : state) {
        FILE* fp = fopen(f.sff.c_str(), "rb");
        SffHeader h;
        SffFormat::readHeader(fp, f.sff, h);
        uint64_t pos = h.headerLength;
        SffEntryInfo info;
        int n = 0;
        while (SffFormat::nextEntry(fp, h, f.sff, pos, info, buf)) ++n;
        fclose(fp);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReads);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.sffBytes));
}
BENCHMARK(BM_SffWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The import's sequential FASTQ walk into Sequence records.
void BM_FastqSequential(benchmark::State& state) {
    Files& f = files();
    InputFile in(false, f.fastq, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, false);
    Sequence seq;
    const double start = benchpeer::cpuSeconds();
    for (auto _ : state) {
        FastqReader rd(&in, 0, 0);
        for (;;) {
            seq.clear();
            rd.readNextAndTell(&seq, nullptr, nullptr, true, false);
            if (rd.isEof()) break;
        }
        benchmark::DoNotOptimize(seq.length);
    }
    const double secs = benchpeer::cpuSeconds() - start;
    state.counters["reads/cpuS"] = double(state.iterations()) * double(f.fastqEntries.size()) / secs;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.fastqEntries.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.fastqBytes));
#ifdef VEL_HAVE_KSEQ
    // kseq parses names, bases and quality text without converting them.
    int64_t reads = 0;
    const double peer = benchpeer::itemsPerSecond(
        [&](size_t) {
            const int fd = open(f.fastq.c_str(), O_RDONLY);
            kseq_t* ks = kseq_init(fd);
            while (kseq_read(ks) >= 0) ++reads;
            kseq_destroy(ks);
            close(fd);
        },
        1);
    benchmark::DoNotOptimize(reads);
    state.counters["kseqMB/s"] = peer * double(f.fastqBytes) / 1e6;
    state.counters["ratio"] = double(state.iterations()) / secs / peer;
#endif
}
BENCHMARK(BM_FastqSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

// Random access by read id through SeqFile (one positional read per entry).
void BM_FastqReadById(benchmark::State& state) {
    Files& f = files();
    InputFile in(false, f.fastq, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, false);
    SeqFile sf(&in, nullptr, 0, false);
    for (const auto& e : f.fastqEntries) {
        sf.appendFileOffset(e.first);
        sf.appendFileSize(uint32_t(e.second));
    }
    sf.fileEndOffset = f.fastqBytes;
    Sequence seq;
    uint16_t tag = 0;
    const int n = int(f.fastqEntries.size());
    for (auto _ : state) {
        for (int id = 0; id < n; ++id) {
            seq.clear();
            sf.readSequence(&seq, id, 0, tag, false, false, true, true, false, false, false);
        }
        benchmark::DoNotOptimize(seq.length);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.fastqBytes));
}
BENCHMARK(BM_FastqReadById)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
