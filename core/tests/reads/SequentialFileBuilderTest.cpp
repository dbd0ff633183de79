/*
 * Builds the sequential read file from small projects and compares it byte for byte with the
 * expected entries. Project sets up a directory, a Context and a SeqCache; its add methods write
 * reads to SFF, FASTA or FASTQ files, register them with the store and append their entry bytes to
 * expected, so that the index there is the read id. The tests hand scaffold lists to
 * SequentialFileBuilder and check the file and, depending on the case, the store's lists, the
 * batch counts and leftover temporary files. The default batch size is a static shared by all
 * tests, so the fixture restores it.
 */
#include "reads/SequentialFileBuilder.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "project/Context.h"
#include "FlowSim.h"
#include "project/InputFile.h"
#include "ProjectFixture.h"
#include "readstore/SeqCache.h"
#include "SeqCacheSetup.h"
#include "reads/SeqFile.h"
#include "reads/SequenceBytes.h"
#include "SffWriter.h"

namespace {

/// Entries of a FASTA-style text: each from a '>' line start to the next one.
std::vector<std::string> fastaEntries(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        // Searches for the newline before '>' so that it stays with the entry it ends; adding 1
        // puts the next entry at the '>' itself. Without a further match the entry runs to the end
        // of the text.
        size_t next = text.find("\n>", at);
        next = next == std::string::npos ? text.size() : next + 1;
        out.push_back(text.substr(at, next - at));
        at = next;
    }
    return out;
}

// Splits by counting four lines and not by looking for '@', which can also begin a quality line.
// Each line has to end in a newline: otherwise find returns npos, and adding 1 wraps to 0.
std::vector<std::string> fastqEntries(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        for (int line = 0; line < 4; ++line) end = text.find('\n', end) + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Lists the names that begin with .temp. A directory that cannot be opened gives an empty list,
// the same as one without such files.
std::vector<std::string> tempFilesIn(const std::string& dir) {
    std::vector<std::string> found;
    DIR* d = opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).compare(0, 5, ".temp") == 0) found.push_back(e->d_name);
    closedir(d);
    return found;
}

/// A project whose read store holds files written from simulated reads; `expected[id]` is
/// the bytes the sequential file holds for read id ("" for references).
class Project {
public:
    // Members are destroyed in reverse order, so the store goes before the Context it was given,
    // and the Context before the fixture that supplied its directory.
    ProjectFixture fx;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    std::vector<std::string> expected;
    FlowSimOptions opt;
    FlowSim sim;

    explicit Project(ProjectFixture::Kind kind) : fx(kind), sim(21, simOptions()) {
        opt = sim.options();
        ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
        store.reset(new SeqCache(ctx.get(), false));
        sim.addReference("chrT", sim.randomSequence(4000));
    }
    // Static because the constructor calls it while the members are still being initialised.
    static FlowSimOptions simOptions() {
        FlowSimOptions o;
        o.numFlows = 160;
        o.meanLength = 60;
        o.sdLength = 10;
        o.minLength = 30;
        return o;
    }
    std::string path(const std::string& name) { return fx.temp().file(name); }

    void addReferenceFile() {
        const std::string p = fx.temp().write("ref.fna", ">chrT\n" + sim.refSeqs()[0] + "\n>chrU\nACGTACGT\n");
        addTestFile(*store, new InputFile(p, InputFile::FASTA_FILE, true));
        // The new ids get empty strings, the mark by which expectedLists leaves references out.
        expected.resize(size_t(store->getNumSequences()));
    }
    void addSff(int n) {
        SffWriter w(opt.numFlows, opt.flowOrder, opt.key);
        for (const SimRead& r : sim.reads(n)) {
            w.add(r.entry);
            // Only the entry bytes are expected; the header of the SFF file does not go into the
            // sequential file.
            expected.push_back(SffWriter::entryBytes(r.entry, opt.numFlows));
        }
        const std::string p = fx.temp().write("reads.sff", w.bytes());
        addTestFile(*store, new InputFile(p, p, "", "", false));
    }
    // Reads in given replace the n simulated ones. A read is expected as its sequence entry
    // followed directly by its quality entry, or as the sequence entry alone without a quality
    // file. A failed ASSERT returns from this method only, not from the test that called it.
    void addFasta(int n, bool withQual, const std::vector<SimRead>& given = {}) {
        const std::vector<SimRead> reads = given.empty() ? sim.reads(n) : given;
        // The file count in the name keeps a later file from overwriting an earlier one.
        const std::string tag = std::to_string(store->getSeqFileCnt());
        const std::string fa = path("reads" + tag + ".fna"), qual = withQual ? fa + ".qual" : "";
        ASSERT_TRUE(FlowSim::writeFasta(fa, qual, reads, false));
        const std::vector<std::string> seqs = fastaEntries(readFileBytes(fa));
        const std::vector<std::string> quals = withQual ? fastaEntries(readFileBytes(qual)) : seqs;
        for (size_t i = 0; i < seqs.size(); ++i) expected.push_back(seqs[i] + (withQual ? quals[i] : ""));
        InputFile* in = withQual ? new InputFile(false, fa, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                                 InputFile::GENERAL_ACCNO, false)
                                 : new InputFile(fa, InputFile::FASTA_FILE, false);
        ASSERT_EQ(in->hasQual(), withQual);
        addTestFile(*store, in);
    }
    void addFastq(int n) {
        const std::string p = path("reads" + std::to_string(store->getSeqFileCnt()) + ".fastq");
        ASSERT_TRUE(FlowSim::writeFastq(p, sim.reads(n)));
        for (const std::string& e : fastqEntries(readFileBytes(p))) expected.push_back(e);
        addTestFile(*store, new InputFile(false, p, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                          InputFile::GENERAL_ACCNO, false));
    }

    /// What the build must write: per scaffold the listed reads that are not references, in
    /// read-id order (the order the build keeps within a scaffold).
    std::vector<std::vector<int>> expectedLists(const std::vector<std::vector<int>>& scaffolds) const {
        std::vector<std::vector<int>> lists;
        for (size_t s = 0; s < scaffolds.size(); ++s) {
            std::vector<int> ids;
            for (int r : scaffolds[s])
                if (!expected[size_t(r)].empty()) ids.push_back(r);
            std::sort(ids.begin(), ids.end());
            if (!ids.empty()) {
                // Grows the outer list only for a scaffold that keeps a read, so an empty one in
                // the middle stays as an empty list and those at the end are dropped. {12, 0, 3,
                // 8, 2}, {}, {3, 14, 9}, {} becomes {2, 3, 8, 12}, {}, {3, 9, 14} when 0 is a
                // reference.
                lists.resize(s + 1);
                lists[s] = ids;
            }
        }
        return lists;
    }
    // Joins the entries list by list, so a read listed in two scaffolds appears twice.
    std::string expectedBytes(const std::vector<std::vector<int>>& lists) const {
        std::string bytes;
        for (const auto& l : lists)
            for (int r : l) bytes += expected[size_t(r)];
        return bytes;
    }
    std::string sequentialPath() const { return fx.typeDir() + "/.SequentialReads"; }
};

class SequentialFileBuilderTest : public ::testing::Test {
protected:
    // A value left behind by one test would change the batch counts of those that follow.
    void TearDown() override { SequentialFileBuilder::defaultSeqBatchSize = 1000000; }
};

class SequentialFileBuilderDeathTest : public SequentialFileBuilderTest {
protected:
    // In this style the child process runs the test again from its start, so the project is built
    // anew there before the failing call.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

// SFF, FASTA with quality file and FASTQ reads of a mapping project, in one batch and in
// several merged ones: the same file, scaffold by scaffold, listed in file order.
TEST_F(SequentialFileBuilderTest, EntriesGroupedByScaffoldInFileOrder) {
    for (uint64_t batch : {uint64_t(1000000), uint64_t(4), uint64_t(1)}) {
        SCOPED_TRACE(batch);
        SequentialFileBuilder::defaultSeqBatchSize = batch;
        Project p(ProjectFixture::MAPPING);
        p.addReferenceFile();  // ids 0, 1
        p.addSff(5);           // ids 2..6
        p.addFasta(4, true);   // ids 7..10
        p.addFastq(4);         // ids 11..14
        const int n = p.store->getNumSequences();
        ASSERT_EQ(n, 15);
        const std::vector<std::vector<int>> scaffolds = {
            {12, 0, 3, 8, 2},  // the reference is not copied
            {},                // an empty scaffold
            {3, 14, 9},        // read 3 is in two scaffolds
            {11, 7, 10, 5},
            {},
        };  // reads 4, 6, 13 are in no scaffold
        SequentialFileBuilder builder(p.store.get());
        builder.buildSequentialFile(scaffolds);

        const auto lists = p.expectedLists(scaffolds);
        EXPECT_EQ(p.store->sequentialOutputLists, lists);
        EXPECT_EQ(readFileBytes(p.sequentialPath()), p.expectedBytes(lists));
        EXPECT_EQ(p.ctx->sequentialReadsPath, p.sequentialPath());
        // Counts the 15 sequences less the 2 references; reads in no scaffold are included.
        EXPECT_EQ(builder.numReads, 13);
        EXPECT_EQ(builder.numFastaReads, 4);
        // The batch size is capped at the sequence count, so 1000000 becomes 15. The three rounds
        // give 1, 4 and 15 batches; for size 4 the division is (15 + 4 - 1) / 4 = 4, rounded up
        // from 3.75.
        EXPECT_EQ(builder.batchSize, int(std::min<uint64_t>(batch, n)));
        EXPECT_EQ(builder.numBatches, int((n + builder.batchSize - 1) / builder.batchSize));
        EXPECT_EQ(SequentialFileBuilder::minMemoryRequired, 8192u * uint64_t(builder.batchSize));
        EXPECT_TRUE(tempFilesIn(p.fx.typeDir()).empty());
        // Pool and record size are static, so a build must release the one and restore the other
        // for the next build.
        EXPECT_EQ(SequenceBytes::pool, nullptr);
        EXPECT_EQ(SequenceBytes::seqSize, 8192u);
    }
}

// A project of FASTA reads only (with and without quality files): the halved record buffers
// grow for larger entries, and an entry above 100,000 bytes gets a copy buffer of exactly its size.
TEST_F(SequentialFileBuilderTest, FastaOnlyProjectAndLargeEntries) {
    SequentialFileBuilder::defaultSeqBatchSize = 3;
    Project p(ProjectFixture::ASSEMBLY);
    p.addFasta(5, true);
    SimRead big = p.sim.sequence("big", p.sim.randomSequence(60));
    // The read was made with 60 bases. Its scores have to be refilled to the new length, and the
    // clip values set to 0, which in SFF means no clipping.
    big.entry.bases = std::string(147000, 'A');  // about 149,500 bytes in 60-base lines
    big.entry.quals.assign(big.entry.bases.size(), 30);
    big.entry.clipQualLeft = big.entry.clipQualRight = 0;
    big.entry.clipAdapterLeft = big.entry.clipAdapterRight = 0;
    // The count 0 is not used because reads are given. The first file took ids 0 to 4, which makes
    // the large read id 6.
    p.addFasta(0, false, {p.sim.read(), big, p.sim.read()});
    const int bigId = 6;
    const size_t bigSize = p.expected[size_t(bigId)].size();
    ASSERT_GT(bigSize, 100000u);
    std::vector<std::vector<int>> scaffolds = {{0, 1, 2, 3, 4, 5, 6, 7}};
    SequentialFileBuilder builder(p.store.get());
    builder.buildSequentialFile(scaffolds);
    EXPECT_EQ(builder.seqBufLen, bigSize);
    // Eight reads in batches of 3 make three batches, the last with two reads.
    EXPECT_EQ(builder.numBatches, 3);
    const auto lists = p.expectedLists(scaffolds);
    EXPECT_EQ(p.store->sequentialOutputLists, lists);
    EXPECT_EQ(readFileBytes(p.sequentialPath()), p.expectedBytes(lists));
    EXPECT_EQ(SequenceBytes::seqSize, 8192u);  // halved during the build only
    EXPECT_TRUE(tempFilesIn(p.fx.typeDir()).empty());
}

// An entry beyond 4 GiB is copied from its true position (a sparse file).
TEST_F(SequentialFileBuilderTest, EntryBeyondFourGiB) {
    Project p(ProjectFixture::ASSEMBLY);
    const int flows = p.opt.numFlows;
    SffWriter w(flows, p.opt.flowOrder, p.opt.key);
    const std::string path = p.fx.temp().write("far.sff", w.bytes());
    const std::string entry = SffWriter::entryBytes(p.sim.read().entry, flows);
    // 5 GiB is above 2^32. An offset cut to 32 bits would point to 1 GiB, inside the hole, where
    // there are only zero bytes.
    const uint64_t at = 5ull << 30;
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, entry.data(), entry.size(), off_t(at)), ssize_t(entry.size()));
    ::close(fd);
    InputFile* in = new InputFile(path, path, "", "", false);
    p.ctx->readFiles.push_back(in);
    // The file is registered by hand, with the offset and size of its single entry, so the test
    // needs no scan across the hole. The store's three lists each get one element for this file.
    SeqFile* f = new SeqFile(in, p.ctx.get(), 0, false);
    f->numFlows = flows;
    f->bytesPerFlow = 2;
    f->appendFileOffset(at);
    f->appendFileSize(uint32_t(entry.size()));
    f->fileEndOffset = at + entry.size();
    f->numReads = 1;
    p.store->sfmList.push_back(f);
    p.store->scmList.push_back(SeqCacheMetadata(60, 0, 0, 1));
    p.store->errorCounts.push_back(0);
    SequentialFileBuilder builder(p.store.get());
    builder.buildSequentialFile({{0}});
    EXPECT_EQ(readFileBytes(p.sequentialPath()), entry);
    EXPECT_EQ(p.store->sequentialOutputLists, (std::vector<std::vector<int>>{{0}}));
}

// A read file shorter than its offset tables: the read is left out, the others are written.
TEST_F(SequentialFileBuilderTest, ReadCutOffByAShorterFileIsLeftOut) {
    Project p(ProjectFixture::ASSEMBLY);
    p.addFastq(3);
    const std::string fq = p.store->sfmList[0]->path;
    // Cuts 5 bytes off the last read after the store has recorded its position. The build has to
    // drop that read from the list as well as from the file, or the two would disagree.
    ASSERT_EQ(truncate(fq.c_str(), off_t(readFileBytes(fq).size() - 5)), 0);
    SequentialFileBuilder builder(p.store.get());
    builder.buildSequentialFile({{0, 1, 2}});
    EXPECT_EQ(p.store->sequentialOutputLists, (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(readFileBytes(p.sequentialPath()), p.expected[0] + p.expected[1]);
}

TEST_F(SequentialFileBuilderTest, StoreWithoutEntriesGivesAnEmptyFile) {
    Project p(ProjectFixture::MAPPING);
    SequentialFileBuilder builder(p.store.get());
    // Even with nothing to copy, the file must exist and the Context must know its path.
    builder.buildSequentialFile({});
    struct stat st;
    ASSERT_EQ(stat(p.sequentialPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(p.ctx->sequentialReadsPath, p.sequentialPath());
    EXPECT_TRUE(p.store->sequentialOutputLists.empty());
    EXPECT_TRUE(tempFilesIn(p.fx.typeDir()).empty());
}

// More batch files than free descriptors: the batches grow so that all of them can be merged
// at once (run in a child with a low open-file limit).
TEST_F(SequentialFileBuilderTest, BatchesFitTheOpenFileLimit) {
    SequentialFileBuilder::defaultSeqBatchSize = 1;
    Project p(ProjectFixture::ASSEMBLY);
    p.addSff(30);
    p.addFasta(20, true);
    p.addFastq(30);
    std::vector<std::vector<int>> scaffolds(3);
    // Taking r % 3 puts reads of all three input files into each scaffold.
    for (int r = 0; r < 80; ++r) scaffolds[size_t(r % 3)].push_back(r);
    const std::string want = p.expectedBytes(p.expectedLists(scaffolds));
    // The limit is lowered in a child because an unprivileged process cannot raise its hard limit
    // again. Failed checks there would not reach this process, hence the exit codes 3, 4 and 5.
    // The file outlives the child and is compared here.
    ChildResult child = runInChild([&] {
        struct rlimit lim = {40, 40};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) exit(3);
        SequentialFileBuilder builder(p.store.get());
        builder.buildSequentialFile(scaffolds);
        // Two reads per batch would still make 40 files, more than the 37 accepted; three per
        // batch make 27.
        if (builder.numBatches > 40 - 3) exit(4);
        if (p.store->sequentialOutputLists != p.expectedLists(scaffolds)) exit(5);
    });
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(readFileBytes(p.sequentialPath()), want);
    EXPECT_TRUE(tempFilesIn(p.fx.typeDir()).empty());
}

TEST_F(SequentialFileBuilderDeathTest, FailuresEndTheRun) {
    {
        Project p(ProjectFixture::ASSEMBLY);
        p.addFasta(3, true);
        const std::string qual = p.store->sfmList[0]->path + ".qual";
        // A quality file cut short ends the run, unlike the shortened FASTQ file above, whose last
        // read is just left out.
        ASSERT_EQ(truncate(qual.c_str(), 10), 0);
        SequentialFileBuilder builder(p.store.get());
        EXPECT_EXIT(builder.buildSequentialFile({{0, 1, 2}}), ::testing::ExitedWithCode(255),
                    "^Error: error reading quality scores\n$");
    }
    {
        Project p(ProjectFixture::ASSEMBLY);
        p.addFastq(2);
        // Points the Context to a directory that does not exist, so the first temporary file
        // cannot be created.
        p.ctx->typeDir += "/missing";
        SequentialFileBuilder builder(p.store.get());
        EXPECT_EXIT(builder.buildSequentialFile({{0, 1}}), ::testing::ExitedWithCode(255),
                    "^Error: createTempFile:592: No such file or directory$");
    }
    {
        Project p(ProjectFixture::ASSEMBLY);
        p.addFastq(2);
        // A directory at the target path makes the final rename fail. The entry x inside it also
        // keeps it from being removed as an empty directory.
        ASSERT_EQ(mkdir(p.sequentialPath().c_str(), 0777), 0);
        ASSERT_EQ(mkdir((p.sequentialPath() + "/x").c_str(), 0777), 0);
        SequentialFileBuilder builder(p.store.get());
        EXPECT_EXIT(builder.buildSequentialFile({{0, 1}}), ::testing::ExitedWithCode(255),
                    "^Error: could not rename sequential read file\n$");
    }
}
