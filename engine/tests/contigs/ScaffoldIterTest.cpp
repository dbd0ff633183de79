/*
 * Checks how ScaffoldIter cuts scaffolds into sections with some context on either side, groups
 * them into read batches, and writes each batch's reads to a temporary file. Control runs in two
 * loops: nextReadSection opens a batch, and nextSection fills the job until it returns false. The
 * cutting tests use regions with made-up chord ids, while the read tests lay real reads or take
 * them from a FASTA file. ScaffoldIter::seqIdList is static and outlives each iterator, so tests
 * that fill it must leave it empty.
 */
#include "contigs/ScaffoldIter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "contigs/ScaffoldIterJob.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "ChordGraphSetup.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"
#include "TempDir.h"

namespace {

struct Reg {
    int cols;
    int contig = INTNULL;  // contig number (inContig set) or INTNULL
    bool flip = false;
};

// Regions take consecutive chord ids from firstChord, so scaffolds of one list need different
// starts to keep ids distinct. Columns begin at 1000 rather than 0, which shows at which end a
// region was trimmed. The second track gets an empty entry for each region to keep both tracks
// equally long.
Scaffold* makeScaffold(const std::vector<Reg>& regs, int firstChord = 1) {
    Scaffold* s = new Scaffold();
    int chord = firstChord;
    for (const Reg& g : regs) {
        ChordRegion r;
        r.chordId = chord++;
        r.startCol = 1000;
        r.endCol = 1000 + g.cols;
        r.seqLen = g.cols;
        r.contigNum = g.contig;
        r.inContig = g.contig != INTNULL;
        r.flipFlag = g.flip;
        s->regions.push_back(r);
        s->secondRegions.push_back(ChordRegion());
    }
    s->statsDirty = true;
    return s;
}

struct Section {
    int start, end;                 // section columns in the job
    std::vector<int> regionCols;    // columns of the job's regions after trimming
    bool contigEnds;
};

// One job is reused for all sections, so the values to compare are copied out before the next call
// overwrites them.
std::vector<Section> cut(ChordMatrix* m, ScaffoldList& list, int* batches = nullptr) {
    ScaffoldIter it(m, &list, false, ScaffoldIter::ReadRandom);
    ScaffoldIterJob job;
    std::vector<Section> out;
    int b = 0;
    while (it.hasMoreReadSections()) {
        it.nextReadSection();
        b++;
        while (it.nextSection(&job)) {
            Section s{job.sectionStartCol, job.sectionEndCol, {}, job.contigEnds};
            for (const ChordRegion& r : job.regions) s.regionCols.push_back(r.length());
            out.push_back(s);
        }
    }
    if (batches) *batches = b;
    return out;
}

}  // namespace

// Section columns count from the start of the job's first region, context included. In 600/300/600
// the first section is 600 + 300 = 900 columns, since the third region would make 1500, and 100
// columns of that region follow as context. The second section starts at 100, after its leading
// context, and ends at 700.
TEST(ScaffoldIterTest, SectionCases) {
    struct Case {
        const char* what;
        std::vector<std::vector<Reg>> scaffolds;
        std::vector<Section> want;
    };
    // A region is never split here, even at 5000 columns. A change of contig ends a section
    // although 250 + 1000 would fit into 1400, but context still reaches across it; across
    // scaffolds there is none. In the last case the two regions of 50 together make up the 100
    // columns of leading context.
    const Case cases[] = {
        {"600/300/600", {{{600}, {300}, {600}}}, {{0, 900, {600, 300, 100}, false}, {100, 700, {100, 600}, true}}},
        {"one long region", {{{5000}}}, {{0, 5000, {5000}, true}}},
        {"leading context cut to 100",
         {{{250, 1}, {1000, 2}}},
         {{0, 250, {250, 100}, true}, {100, 1100, {100, 1000}, true}}},
        {"no context across scaffolds", {{{500}}, {{500}}}, {{0, 500, {500}, true}, {0, 500, {500}, true}}},
        {"small regions join up to 1400",
         {{{700}, {50}, {50}, {700}}},
         {{0, 800, {700, 50, 50, 100}, false}, {100, 800, {50, 50, 700}, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChordGraphSetup g(true);
        ScaffoldList list;
        int chord = 1;
        for (const auto& regs : c.scaffolds) {
            list.addScaffold(makeScaffold(regs, chord));
            chord += int(regs.size());
        }
        const std::vector<Section> got = cut(g.matrix, list);
        // Stops the test on a wrong count, as the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].start, c.want[i].start) << i;
            EXPECT_EQ(got[i].end, c.want[i].end) << i;
            EXPECT_EQ(got[i].regionCols, c.want[i].regionCols) << i;
            EXPECT_EQ(got[i].contigEnds, c.want[i].contigEnds) << i;
        }
    }
}

// Which end of a context region is kept depends on its side and its flip. The trailing 400 is not
// flipped and touches the section with its low columns, so 1000 to 1100 stay. The leading 250 is
// flipped, so its low columns touch the next section too; unflipped it would keep 1150 to 1250.
TEST(ScaffoldIterTest, ContextTrimKeepsColumnsNextToSection) {
    ChordGraphSetup g(true);
    ScaffoldList list;
    list.addScaffold(makeScaffold({{250, 1, true}, {400, 2}, {300, 3, false}}));
    ScaffoldIter it(g.matrix, &list, false, ScaffoldIter::ReadRandom);
    ScaffoldIterJob job;
    it.nextReadSection();
    ASSERT_TRUE(it.nextSection(&job));  // 250, trailing context from the 400
    EXPECT_EQ(job.regions.back().startCol, 1000);
    EXPECT_EQ(job.regions.back().endCol, 1100);
    ASSERT_TRUE(it.nextSection(&job));  // 400: flipped leading context keeps its low columns
    EXPECT_EQ(job.regions.front().startCol, 1000);
    EXPECT_EQ(job.regions.front().endCol, 1100);
    EXPECT_EQ(job.regions.back().endCol, 1100);
    // The 100 columns of leading context push the section's start to 100.
    EXPECT_EQ(job.sectionStartCol, 100);
    EXPECT_EQ(job.sectionContigNum, 2);
    EXPECT_TRUE(job.sectionInContig);
}

TEST(ScaffoldIterTest, EmptyListAndLongestFirst) {
    ChordGraphSetup g(true);
    ScaffoldList empty;
    ScaffoldIter it(g.matrix, &empty, true, ScaffoldIter::ReadRandom);
    ScaffoldIterJob job;
    EXPECT_FALSE(it.hasMoreReadSections());
    // Without any batch opened, nextSection on an empty list returns false.
    EXPECT_FALSE(it.nextSection(&job));

    ScaffoldList list;
    list.addScaffold(makeScaffold({{100}}));
    list.addScaffold(makeScaffold({{300}}, 2));
    list.addScaffold(makeScaffold({{100}}, 3));
    ScaffoldIter byLen(g.matrix, &list, false, ScaffoldIter::ReadRandom);
    // Each pair is scaffold index and region index. The scaffold of 300 comes first, and the two
    // of 100 keep their slot order.
    EXPECT_EQ(byLen.scaffoldsRegions, (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}, {2, 0}}));

    ChordGraphSetup m(false);  // mapping: slot order
    ScaffoldIter bySlot(m.matrix, &list, false, ScaffoldIter::ReadRandom);
    EXPECT_EQ(bySlot.scaffoldsRegions, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(ScaffoldIterTest, SecondTrackEntriesAndFlag) {
    ChordGraphSetup g(true);
    ScaffoldList list;
    Scaffold* s = makeScaffold({{100}, {100}});
    s->secondRegions[1].chordId = 9;
    s->secondRegions[1].scaffoldId = 0;
    s->secondRegions[1].contigNum = 4;
    s->secondRegions[1].endCol = 50;
    list.addScaffold(s);
    ScaffoldIter it(g.matrix, &list, false, ScaffoldIter::ReadRandom);
    // Two regions on two tracks give four entries, the empty second-track one included.
    EXPECT_EQ(it.scaffoldsRegions.size(), 4u);
    EXPECT_EQ(it.getScaffoldChordRegion(3).chordId, 9);
    ScaffoldIterJob job;
    it.nextReadSection();
    bool second = false;
    while (it.nextSection(&job)) second |= job.secondTrack;
    EXPECT_TRUE(second);
}

TEST(ScaffoldIterTest, AllReadsInMemoryIsOneBatch) {
    HandChordGraph h;
    Chord* a = h.chord(HandChordGraph::cycle(60));
    Chord* b = h.chord(HandChordGraph::cycle(60, 1));
    // Each read runs through 50 columns of a and on into 20 of b, so both regions share the same
    // three reads.
    h.reads(3, {{a, 10, 50}, {b, 0, 20}});
    // With all reads kept in memory the iterator has nothing to decode, hence a single batch and
    // an empty output list.
    h.g.store->keepAll = true;
    ScaffoldList list;
    Scaffold* s = new Scaffold();
    for (Chord* c : {a, b}) {
        ChordRegion r;
        r.chordId = c->getId();
        r.endCol = c->getLength();
        s->regions.push_back(r);
        s->secondRegions.push_back(ChordRegion());
    }
    list.addScaffold(s);
    ScaffoldIter it(h.g.matrix, &list, true, ScaffoldIter::ReadRandom);
    int batches = 0;
    ScaffoldIterJob job;
    while (it.hasMoreReadSections()) {
        it.nextReadSection();
        batches++;
        while (it.nextSection(&job)) {}
    }
    EXPECT_EQ(batches, 1);
    EXPECT_TRUE(h.g.store->outputSeqIds.empty());
}

TEST(ScaffoldIterTest, BuildSequentialCollectsBatchReads) {
    // The list is static, so entries left by earlier code would add to the count checked below.
    ScaffoldIter::seqIdList.clear();
    HandChordGraph h;
    Chord* a = h.chord(HandChordGraph::cycle(60));
    Chord* b = h.chord(HandChordGraph::cycle(60, 1));
    Chord* c = h.chord(HandChordGraph::cycle(60, 2));
    // reads() returns the first of two consecutive ids. Both reads lie in a and in b, that is in
    // two scaffolds.
    const int r1 = h.reads(2, {{b, 10, 50}, {a, 0, 20}});
    const int r2 = h.read({{c, 5, 30}});
    ScaffoldList list;
    for (Chord* ch : {a, b, c}) {
        Scaffold* s = new Scaffold();
        ChordRegion r;
        r.chordId = ch->getId();
        r.endCol = ch->getLength();
        r.seqLen = ch == c ? 10 : 60;
        s->regions.push_back(r);
        s->secondRegions.push_back(ChordRegion());
        list.addScaffold(s);
    }
    {
        ScaffoldIter it(h.g.matrix, &list, true, ScaffoldIter::BuildSequential);
        ScaffoldIterJob job;
        int sections = 0;
        while (it.hasMoreReadSections()) {
            it.nextReadSection();
            while (it.nextSection(&job)) sections++;
        }
        EXPECT_EQ(sections, 3);
        ASSERT_EQ(ScaffoldIter::seqIdList.size(), 1u);
        // The batch lists each read once, in ascending order, although r1 and r1 + 1 are met in
        // two sections.
        EXPECT_EQ(ScaffoldIter::seqIdList[0], (std::vector<int>{r1, r1 + 1, r2}));
        it.buildSequentialFile();
    }
    EXPECT_TRUE(ScaffoldIter::seqIdList.empty());  // consumed: serial I/O off
}

TEST(ScaffoldIterTest, ClearTempFilesRemovesBatchFilesOnly) {
    ChordGraphSetup g(true);
    const std::string dir = g.ctx->typeDir;
    mkdir(dir.c_str(), 0755);
    // Only a name of the form .SIO plus a number belongs to a batch. The other three lack the
    // number, start with something else, or lack the dot.
    for (const char* n : {".SIO0", ".SIO12", ".SIO", "x.SIO1", "SIO3"}) {
        FILE* f = fopen((dir + "/" + n).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    ScaffoldList list;
    ScaffoldIter it(g.matrix, &list, true, ScaffoldIter::ReadRandom);
    EXPECT_EQ(it.getSIOTempFilename(12), dir + "/.SIO12");
    it.clearTempFiles();
    for (const char* n : {".SIO0", ".SIO12"}) EXPECT_NE(access((dir + "/" + n).c_str(), F_OK), 0) << n;
    for (const char* n : {".SIO", "x.SIO1", "SIO3"}) EXPECT_EQ(access((dir + "/" + n).c_str(), F_OK), 0) << n;
}

namespace {

// A store whose reads lie in a FASTA file; batches list overlapping ascending ids.
struct SioProject {
    ChordGraphSetup g{true};
    std::vector<std::pair<std::string, std::string>> reads;
    int first = 0;
    std::vector<std::vector<int>> batches;

    explicit SioProject(int numBatches) {
        // Lengths run from 40 to 69, so no two reads are equally long and a record taken from the
        // wrong place would show.
        for (int i = 0; i < 30; i++)
            reads.emplace_back("r" + std::to_string(i), HandChordGraph::randomBases(40 + i, unsigned(i + 1)));
        first = addTestReads(*g.store, g.dir.file("reads.fna"), reads);
        for (int b = 0; b < numBatches; b++) {
            std::vector<int> ids;
            // Batch b leaves out every third read: batch 0 skips reads 0, 3, 6 and so on and keeps
            // 20 of 30. Each read is thus in two of any three successive batches, and its record
            // has to be written to several files.
            for (int i = 0; i < 30; i++)
                if ((i + b) % 3 != 0) ids.push_back(first + i);
            batches.push_back(ids);
        }
        // The batch files go into typeDir, which has to exist first.
        mkdir(g.ctx->typeDir.c_str(), 0755);
        g.ctx->useSerialIO = true;
        g.ctx->serialIOMinimizeDisk = true;
    }
    // Joins the raw records of the batch's reads, cut from the FASTA file by offset and size, in
    // the order of the id list.
    std::string expected(int b) {
        const std::string all = readFileBytes(g.dir.file("reads.fna"));
        std::string out;
        for (int id : batches[size_t(b)]) {
            SeqFile* f = g.store->getSeqFile(id);
            out += all.substr(size_t(f->getFileByteOffset(id)), size_t(f->getFileByteSize(id)));
        }
        return out;
    }
};

}  // namespace

TEST(ScaffoldIterTest, SioFilesHoldRecordBytesAndReadBack) {
    SioProject p(4);
    // Assigns a copy, so p.batches stays available for the comparisons.
    ScaffoldIter::seqIdList = p.batches;
    ScaffoldList list;
    ScaffoldIter it(p.g.matrix, &list, true, ScaffoldIter::ReadSequential);
    EXPECT_EQ(it.sioGroupSize, 100000);
    it.makeSIOTempFiles(0);
    // The four batches are well below the group size, so one call starting at batch 0 covers them
    // all.
    EXPECT_EQ(it.sioFileIterEnd, 4);
    for (int b = 0; b < 4; b++) EXPECT_EQ(readFileBytes(it.getSIOTempFilename(b)), p.expected(b)) << b;

    SeqCache& c = *p.g.store;
    // The ids are put on a fresh output list before the file is read, and the file must be the one
    // written for the same batch, since its records follow that batch's ids.
    c.resetOutputSeqList(true);
    for (int id : p.batches[2]) c.addToOutputSeqList(id);
    c.readOutputSeqListSequential(0, it.getSIOTempFilename(2), p.batches[2]);
    for (int id : p.batches[2]) {
        const Sequence* s = c.theCache[size_t(id)]->seq;
        const auto& want = p.reads[size_t(id - p.first)];
        EXPECT_STREQ(s->accno.c_str(), want.first.c_str());
        stringbuffer bases;
        s->getSubstring(bases, 1, s->length);
        EXPECT_EQ(std::string(bases.c_str()), want.second);
    }
    it.clearTempFiles();
    // Clears the static list so that later tests do not see these batches.
    ScaffoldIter::seqIdList.clear();
}

// With fewer descriptors than batches the files are written in passes, byte for byte the same.
TEST(ScaffoldIterTest, SioFilesInPassesBeyondDescriptorLimit) {
    // 150 batches cannot all have an open file under the limit of 120 set below.
    SioProject p(150);
    ScaffoldIter::seqIdList = p.batches;
    ScaffoldList list;
    // The limit is lowered in a child process, because a lowered hard limit cannot be raised again
    // without privileges and would hold for the remaining tests. The child inherits the reads and
    // the id lists filled above.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit rl;
        getrlimit(RLIMIT_NOFILE, &rl);
        rl.rlim_cur = rl.rlim_max = 120;
        // Code 2 tells a refused limit apart from a clean run.
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(2);
        ScaffoldIter it(p.g.matrix, &list, true, ScaffoldIter::ReadSequential);
        it.makeSIOTempFiles(0);
        // _exit skips destructors and exit handlers, so the child does not tear down the fixture
        // the parent still uses.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails here, before its exit code is looked at.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The parent's iterator supplies the names of the files the child wrote.
    ScaffoldIter it(p.g.matrix, &list, true, ScaffoldIter::ReadSequential);
    for (int b = 0; b < 150; b++) ASSERT_EQ(readFileBytes(it.getSIOTempFilename(b)), p.expected(b)) << b;
    // A second pass finds batch 0 present and writes nothing.
    const std::string f0 = it.getSIOTempFilename(0);
    // Opening for writing empties the file but leaves it in place. Had the call below written the
    // batch again, its bytes would be back.
    FILE* f = fopen(f0.c_str(), "w");
    fclose(f);
    it.makeSIOTempFiles(0);
    EXPECT_EQ(readFileBytes(f0), "");
    it.clearTempFiles();
    ScaffoldIter::seqIdList.clear();
}
