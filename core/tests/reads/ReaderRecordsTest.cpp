// The FASTQ and SFF readers give the same records as the line-by-line readers they replaced:
// digests of every record (name, bases, scores, flows, flow indexes, clip points, entry
// offsets and sizes, upper-case runs) on simulator files and on the committed fuzz corpus,
// compared with the digests those readers gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FlowSim.h"
#include "SffWriter.h"
#include "TempDir.h"
#include "project/InputFile.h"
#include "reads/FastqReader.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "reads/SffFormat.h"

namespace {

// Folds records into one running 64-bit hash. Each byte changes the state the next one starts
// from, so the same records in another order give another digest. The literals the tests compare
// with therefore pin the order of the walk as well as its contents.
struct Digest {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    void bytes(const void* p, size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ c[i]) * 1099511628211ull;
    }
    // Every number is widened to eight bytes first, so an int field and a 64-bit offset take the
    // same room. The bytes go in as they lie in memory, which ties the expected literals to the
    // machine's byte order.
    void num(int64_t v) { bytes(&v, sizeof v); }
    // Each array is preceded by its element count, so a value cannot move from the end of one
    // array to the start of the next without changing the digest. Adding, dropping or reordering a
    // field here changes every expected literal.
    void record(const Sequence& s) {
        bytes(s.accno.c_str(), size_t(s.accno.getLen()));
        num(s.length);
        num(s.clipOffset);
        num(s.clipEnd);
        num(s.bases.seqlen);
        for (int i = 0; i < s.bases.seqlen; i++) num(s.bases.at(i));
        num(s.numQualityScores);
        bytes(s.quals, size_t(s.numQualityScores));
        num(int64_t(s.flowIndex.size()));
        // Flow indexes and flow values are 16-bit, hence two bytes per element.
        bytes(s.flowIndex.data(), s.flowIndex.size() * 2);
        num(int64_t(s.flowgram.size()));
        bytes(s.flowgram.data(), s.flowgram.size() * 2);
    }
};

// Returns an empty list when the directory cannot be opened; the corpus test asserts on that,
// since a digest over no files would say nothing.
std::vector<std::string> corpusFiles(const std::string& kind) {
    const std::string dir = std::string(VEL_SOURCE_DIR) + "/fuzz/corpus/" + kind;
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    // readdir promises no order, and the digest depends on order.
    std::sort(out.begin(), out.end());
    return out;
}

/// The import's walk (with upper-case runs), then every entry again by offset and size.
uint64_t fastqDigest(const std::string& path, bool phred64) {
    InputFile in(false, path, InputFile::FASTQ_FILE, phred64 ? InputFile::ILLUMINA_SCORES : InputFile::STANDARD_SCORES,
                 InputFile::GENERAL_ACCNO, false);
    Digest d;
    SeqFile sf(&in, nullptr, 0, false);
    Sequence seq;
    // The walk without upper-case runs (the import's), then with them.
    for (bool withRuns : {false, true}) {
        FastqReader walk(&in, 0, 0);
        std::vector<std::pair<int, int>> runs;
        // The bound ends the walk even if a reader never reports the end of the file.
        for (int n = 0; n < 1000000; n++) {
            seq.clear();
            runs.clear();
            const std::pair<uint64_t, uint64_t> at =
                walk.readNextAndTell(&seq, nullptr, withRuns ? &runs : nullptr, true, false);
            // The record is digested before the end check, so whatever the final step yields is
            // part of the digest too.
            d.record(seq);
            d.num(int64_t(at.first));
            d.num(int64_t(at.second));
            // Packs a run into one number: the pair (3, 9) becomes 3 * 2^32 + 9 = 12884901897.
            for (const auto& r : runs) d.num(int64_t(r.first) << 32 | r.second);
            // The tables are filled in one of the two passes, so each entry has one id in the
            // second reading below.
            if (withRuns) {
                sf.appendFileOffset(at.first);
                sf.appendFileSize(uint32_t(at.second));
            }
            if (walk.isEof()) break;
        }
    }
    uint16_t tag = 0;
    for (int id = 0; id < sf.getNumEntries(); id++) {
        // Entries of size 0 are not decoded again; the walks above have already digested what they
        // gave.
        if (sf.getFileByteSize(id) == 0) continue;
        seq.clear();
        sf.readSequence(&seq, id, 0, tag, false, false, true, true, false, false, false);
        d.record(seq);
    }
    return d.h;
}

/// Every entry decoded with all parts in file order, then in a shuffled order, then as tags.
uint64_t sffDigest(const std::string& path) {
    FILE* fp = fopen(path.c_str(), "rb");
    EXPECT_TRUE(fp != nullptr) << path;
    // The function returns a value, so a fatal gtest assertion cannot be used here; the early
    // return keeps the null handle from being read.
    if (!fp) return 0;
    SffHeader h;
    SffFormat::readHeader(fp, path, h);
    std::vector<SffEntryInfo> entries;
    std::vector<unsigned char> buf;
    // Entries start right after the common header, and nextEntry moves pos on from there.
    uint64_t pos = h.headerLength;
    SffEntryInfo info;
    while (entries.size() < 100000 && SffFormat::nextEntry(fp, h, path, pos, info, buf)) entries.push_back(info);
    fclose(fp);

    Digest d;
    SeqFile sf(path, nullptr, InputFile::SFF_FILE);
    // This SeqFile is made from a path alone, so the flow count and width are set by hand before
    // the first decode.
    sf.numFlows = h.numFlows;
    sf.bytesPerFlow = SffFormat::BYTES_PER_FLOW;
    Sequence seq;
    uint16_t tag = 0;
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::vector<size_t> shuffled = order;
    // The fixed seed repeats the shuffle from run to run, but the standard leaves the algorithm of
    // std::shuffle open, so the expected digests also depend on the standard library.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    for (const std::vector<size_t>* o : {&order, &shuffled})
        for (size_t i : *o) {
            seq.clear();
            sf.readSequence(&seq, entries[i].offset, entries[i].size, 0, 0, 0, tag, false, false, true, true, true,
                            false, false, nullptr, false);
            d.record(seq);
            d.num(int64_t(sf.lastEntrySize));
        }
    for (size_t i : order) {
        const int nb = int(entries[i].header.numBases);
        // From 10 bases up, the tag lengths nb / 2 and nb / 3 are at least 5 and 3.
        if (nb < 10) continue;
        tag = 2;
        seq.clear();
        sf.readSequence(&seq, entries[i].offset, entries[i].size, 0, 0, nb / 2, tag, true, false, true, true, false,
                        false, false, nullptr, false);
        d.record(seq);
        seq.clear();
        // The right tag is asked for with size 0 instead of the recorded size, and with flows
        // instead of scores, so it takes other arguments through the decode than the left one.
        sf.readSequence(&seq, entries[i].offset, 0, 0, 0, nb / 3, tag, false, true, true, false, true, false, false,
                        nullptr, false);
        d.record(seq);
        tag = 0;
    }
    return d.h;
}

struct SimFiles {
    TempDir dir{"readerrecords"};
    std::string sff, fastq, fastq64;
    // The seed and options fix the reads, so both tests that build this work on the same files.
    // Any change to them, or to the order of calls on sim, changes the expected digests.
    SimFiles() {
        FlowSimOptions opt;
        opt.numFlows = 400;
        opt.meanLength = 250;
        FlowSim sim(77, opt);
        sim.addReference("genome", sim.randomSequence(200000));
        const std::vector<SimRead> reads = sim.reads(3000, 0.2);
        sff = dir.file("reads.sff");
        fastq = dir.file("reads.fastq");
        fastq64 = dir.file("reads64.fastq");
        FlowSim::writeSff(sff, reads, opt);
        // The third argument selects the score offset: the file written with true is the one read
        // back as ILLUMINA_SCORES.
        FlowSim::writeFastq(fastq, reads, false, true);
        FlowSim::writeFastq(fastq64, reads, true, false);
    }
};

// SFF entries are read through the file's mapping, or with positional reads when it is not
// mapped; every SFF check runs both ways.
struct MapFilesSetting {
    // The old value is saved before the static is changed, and the destructor puts it back even
    // when a fatal assertion leaves the test early.
    explicit MapFilesSetting(bool on) : was(SeqFile::mapFiles) { SeqFile::mapFiles = on; }
    ~MapFilesSetting() { SeqFile::mapFiles = was; }
    bool was;
};

TEST(ReaderRecords, SimulatorFilesGiveTheSameRecords) {
    SimFiles f;
    EXPECT_EQ(fastqDigest(f.fastq, false), 432995679159112986ull);
    EXPECT_EQ(fastqDigest(f.fastq64, true), 17013461632668548717ull);
    for (bool mapped : {true, false}) {
        MapFilesSetting setting(mapped);
        // One literal serves both settings, so mapped and positional reads must agree with each
        // other too.
        EXPECT_EQ(sffDigest(f.sff), 14409925014568799104ull) << "mapped " << mapped;
    }
}

// Entries in file order come from read-ahead blocks; with recorded sizes too small (an entry
// running past its block, or past the bytes first read) the rest is read from the file, and
// every record is still the one its true size gives.
TEST(ReaderRecords, SffSizesTooSmallGiveTheSameRecords) {
    SimFiles f;
    FILE* fp = fopen(f.sff.c_str(), "rb");
    ASSERT_TRUE(fp != nullptr);
    SffHeader h;
    SffFormat::readHeader(fp, f.sff, h);
    std::vector<SffEntryInfo> entries;
    std::vector<unsigned char> buf;
    uint64_t pos = h.headerLength;
    SffEntryInfo info;
    while (SffFormat::nextEntry(fp, h, f.sff, pos, info, buf)) entries.push_back(info);
    fclose(fp);
    // Guards against a walk that stops early, which would let the comparisons below pass on few or
    // no records.
    ASSERT_GT(entries.size(), 1000u);

    // sizeOf is a plain function pointer, so the lambdas passed in must not capture anything.
    auto digestWith = [&](uint64_t (*sizeOf)(uint64_t)) {
        Digest d;
        SeqFile sf(f.sff, nullptr, InputFile::SFF_FILE);
        sf.numFlows = h.numFlows;
        sf.bytesPerFlow = SffFormat::BYTES_PER_FLOW;
        Sequence seq;
        uint16_t tag = 0;
        for (const SffEntryInfo& e : entries) {
            seq.clear();
            sf.readSequence(&seq, e.offset, sizeOf(e.size), 0, 0, 0, tag, false, false, true, true, true, false, false,
                            nullptr, false);
            d.record(seq);
        }
        return d.h;
    };
    for (bool mapped : {true, false}) {
        MapFilesSetting setting(mapped);
        // The reference is computed in the same run with the true sizes, under the same mapping
        // setting, so no literal is needed.
        const uint64_t truth = digestWith([](uint64_t n) { return n; });
        EXPECT_EQ(digestWith([](uint64_t n) { return n / 2; }), truth);
        EXPECT_EQ(digestWith([](uint64_t n) { return n - 1; }), truth);
        // Eight bytes end inside the 16-byte fixed part of an entry header, so not even the base
        // count's neighbours are all covered by the given size.
        EXPECT_EQ(digestWith([](uint64_t) { return uint64_t(8); }), truth);
    }
}

TEST(ReaderRecords, FuzzCorpusGivesTheSameRecords) {
    const std::vector<std::string> fq = corpusFiles("fastq"), sff = corpusFiles("sff");
    ASSERT_FALSE(fq.empty());
    ASSERT_FALSE(sff.empty());
    Digest all;
    // The score offset is chosen by the path: a file with "phred64" in it is read as
    // ILLUMINA_SCORES. Adding a corpus file, or renaming one so that it sorts elsewhere, changes
    // the literal below.
    for (const std::string& p : fq) all.num(int64_t(fastqDigest(p, p.find("phred64") != std::string::npos)));
    for (const std::string& p : sff) all.num(int64_t(sffDigest(p)));
    EXPECT_EQ(all.h, 2069916733266178217ull);
    // Stays in force to the end of the test, so the second round decodes without a mapping and
    // must reach the same digest.
    MapFilesSetting unmapped(false);
    Digest pread;
    for (const std::string& p : fq) pread.num(int64_t(fastqDigest(p, p.find("phred64") != std::string::npos)));
    for (const std::string& p : sff) pread.num(int64_t(sffDigest(p)));
    EXPECT_EQ(pread.h, all.h);
}

}  // namespace
