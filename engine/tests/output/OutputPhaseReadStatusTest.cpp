/*
 * These tests build a small read store and chord matrix, run the output phase's read status report
 * and compare the committed text byte for byte. A fixture adds reads with a chosen length, aligned
 * base count, flags and error count, then builds the phase and writes. Reads go in before the
 * phase is built, because construction sizes its per-read records from the store. Tests that need
 * locations fill those records by hand between construction and writing. De novo and mapping
 * projects are covered separately, since their status words and columns differ.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/stringbuffer.h"

namespace {

const int DUPLICATE = 0x80;

/// A project whose reads are placed in one chord with a chosen number of aligned bases, and an
/// output phase writing the read status file to a scratch folder.
struct StatusFixture {
    // The phase gets raw pointers to the context, matrix, list and threshold, so `phase` is
    // declared last: members are destroyed in reverse order, and it goes before what it points to.
    ChordGraphSetup g;
    TempDir out{"readstatus"};
    ScaffoldList list;
    Threshold thr;
    Chord* chord = nullptr;
    std::unique_ptr<OutputPhase> phase;

    explicit StatusFixture(bool assembly) : g(assembly) {
        g.ctx->readStatusPath = out.file("JovReadStatus.txt");
        // With this flag set, the rows start at the accession; clearing it puts the numeric id in
        // front.
        g.ctx->npoFlag = true;
    }
    /// A read of the given length with `aligned` bases in the chord; returns its id.
    int read(int length, int aligned, int flags = 0, int diffs = 0) {
        // A read with no aligned bases never enters the chord, which is how tests make a Singleton
        // or Unmapped read. The error count is narrowed to 8 bits, so `diffs` has to stay within
        // 255.
        const int id = g.addRead(length, flags);
        g.store->errorCounts[size_t(id)] = uint8_t(diffs);
        if (aligned > 0) {
            // One 200-column chord is created on first use and shared by later reads, so `aligned`
            // must fit in 200 columns. Each read starts at column 0.
            if (chord == nullptr) chord = g.addChord(std::string(200, 'A'));
            EXPECT_TRUE(g.matrix->addSeqToChord(chord, 0, aligned, id, 1, aligned + 1,
                                                stringbuffer(std::string(size_t(aligned), 'A').c_str())));
        }
        return id;
    }
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        return *phase;
    }
    // Needs start() first. The commit comes before the read because a result gets its final name
    // only when committed.
    std::string write() {
        phase->writeReadStatus();
        phase->commitResultFiles();
        return readFileBytes(out.file("JovReadStatus.txt"));
    }
};

}  // namespace

// The reads sit on both sides of each limit: 95 of 100 aligned bases is Assembled and 94 is
// partial; length 50 is accepted and 49 is too short even when fully aligned. Read 3 carries both
// the repeat and duplicate bits and is reported and counted only as Repeat.
TEST(OutputPhaseReadStatus, DeNovoStatusesAndCounts) {
    StatusFixture f(true);
    f.g.ctx->contigMetricsOnly = true;  // no location columns
    f.read(100, 95);
    f.read(100, 94);
    f.read(100, 0);
    f.read(100, 100, SeqCacheMetadata::REPEAT | DUPLICATE);
    f.read(100, 100, DUPLICATE);
    f.read(100, 100, SeqCacheMetadata::OUTLIER);
    f.read(49, 49);
    f.read(50, 50);
    OutputPhase& p = f.start();
    EXPECT_EQ(f.write(),
              "Accno\tRead Status\n"
              "read0\tAssembled\n"
              "read1\tPartiallyAssembled\n"
              "read2\tSingleton\n"
              "read3\tRepeat\n"
              "read4\tDuplicate\n"
              "read5\tOutlier\n"
              "read6\tTooShort\n"
              "read7\tAssembled\n");
    EXPECT_EQ(p.numAssembled, 2);
    EXPECT_EQ(p.numPartial, 1);
    EXPECT_EQ(p.numSingleton, 1);
    EXPECT_EQ(p.numRepeat, 1);
    EXPECT_EQ(p.numDuplicate, 1);
    EXPECT_EQ(p.numOutlier, 1);
    EXPECT_EQ(p.numTooShort, 1);
}

// One fully aligned 49-base read is judged under four settings. Outside short mode the minimum of
// 20 has no effect and the read is too short. In short mode a minimum of 49 still accepts it, so
// the limit is inclusive, while 50 rejects it.
TEST(OutputPhaseReadStatus, ShortReadModeLowersTheTooShortLimit) {
    struct Case {
        bool shortMode;
        int minlen;
        const char* status;
    };
    const Case cases[] = {{false, 20, "TooShort"}, {true, 49, "Assembled"}, {true, 20, "Assembled"}, {true, 50, "TooShort"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shortMode) + " " + std::to_string(c.minlen));
        StatusFixture f(true);
        f.g.ctx->contigMetricsOnly = true;
        f.read(49, 49);
        f.g.store->useShortReads = c.shortMode;
        f.g.store->minReadLength = c.minlen;
        f.start();
        EXPECT_EQ(f.write(), std::string("Accno\tRead Status\nread0\t") + c.status + "\n");
    }
}

TEST(OutputPhaseReadStatus, DeNovoHeadersAndLocations) {
    {
        StatusFixture f(true);
        f.g.ctx->contigMetricsOnly = true;
        f.g.ctx->npoFlag = false;
        f.read(100, 0);
        f.start();
        EXPECT_EQ(f.write(), "SeqId\tAccno\tRead Status\n0\tread0\tSingleton\n");
    }
    StatusFixture f(true);
    f.g.ctx->npoFlag = false;  // the location header ignores the naming
    f.read(100, 100);
    f.read(100, 0);
    f.read(100, 0);
    OutputPhase& p = f.start();
    // Positions past the contig end are cut to the contig length: 600 prints as 500 on contig 1,
    // and 90 prints as 80 on contig 2. Direction 1 prints as + and 0 as -.
    p.contigLengths[1] = 500;
    p.contigLengths[2] = 80;
    p.asmReadInfo[0] = AsmReadInfo{1, 1, 600, 1, 100, 2, 20, 0};  // 5' beyond contig 1's end
    p.asmReadInfo[1] = AsmReadInfo{1, 2, 30, 0, 100, 2, 90, 1};   // placed, though a singleton
    // Read 2 keeps the unset contig numbers from construction, so its row stops after the status.
    // Location columns depend on the record and not on the status, as read 1 shows.
    EXPECT_EQ(f.write(),
              "Accno\tRead Status\t5' Contig\t5' Position\t5' Strand\t3' Contig \t3' Position\t3' Strand\n"
              "0\tread0\tAssembled\tcontig00001\t500\t+\tcontig00002\t20\t-\n"
              "1\tread1\tSingleton\tcontig00002\t30\t-\tcontig00002\t80\t+\n"
              "2\tread2\tSingleton\n");
}

TEST(OutputPhaseReadStatus, MappingRows) {
    StatusFixture f(false);
    // The reference takes sequence id 0, so the first read is read1.
    const int ref = f.g.addReference(std::string(300, 'A'));
    const int full = f.read(100, 98);
    const int partial = f.read(100, 90, 0, 1);
    f.read(100, 100, SeqCacheMetadata::OUTLIER);
    f.read(100, 100, SeqCacheMetadata::REPEAT);
    f.read(100, 0);
    f.read(30, 30);
    const int over = f.read(100, 102, 0, 2);  // more aligned than its length: no fewer differences
    OutputPhase& p = f.start();
    // The stop column is the start plus the next field: 11 + 97 = 108, 101 + 89 = 190 and 1 + 99 =
    // 100. The last field selects the strand, 1 for + and 0 for -.
    p.mappedReadInfo[size_t(full)] = UniquelyMappedReadInfo{ref, 11, 97, 0, 0, 1};
    p.mappedReadInfo[size_t(partial)] = UniquelyMappedReadInfo{ref, 101, 89, 0, 0, 0};
    p.mappedReadInfo[size_t(over)] = UniquelyMappedReadInfo{ref, 1, 99, 0, 0, 1};
    const std::string refName = f.g.store->getAccno(ref);
    // The Full read with 98 of 100 bases aligned and no errors shows accuracy 98 and 100% mapped,
    // so its two unaligned bases count as differences. The partial read shows 90% mapped instead.
    // Outlier and unplaced reads are called Chimeric and Unmapped here.
    EXPECT_EQ(f.write(),
              "Read           \tMapping\tMapped\t% of Read\tRef\tRef\tRef\t     \n"
              "Accno          \tStatus\tAccuracy(%)\tMapped\tAccno\tStart\tStop\tStrand\n"
              "read1\tFull\t98\t100\t" + refName + "\t11\t108\t+\n"
              "read2\tPartial\t99\t90\t" + refName + "\t101\t190\t-\n"
              "read3\tChimeric\n"
              "read4\tRepeat\n"
              "read5\tUnmapped\n"
              "read6\tTooShort\n"
              "read7\tFull\t98\t100\t" + refName + "\t1\t100\t+\n");
    EXPECT_EQ(p.numTooShort, 1);
    EXPECT_EQ(p.numAssembled + p.numPartial + p.numRepeat + p.numSingleton, 0);
}

TEST(OutputPhaseReadStatus, MappingPhasebAndNamesAndSwitchOff) {
    {
        StatusFixture f(false);
        f.g.ctx->phasebFlag = true;
        f.g.ctx->npoFlag = false;
        const int ref = f.g.addReference(std::string(300, 'A'));
        const int id = f.read(100, 100);
        OutputPhase& p = f.start();
        // The record is filled in, yet the expected row has no reference columns, so their absence
        // comes from phasebFlag and not from missing data.
        p.mappedReadInfo[size_t(id)] = UniquelyMappedReadInfo{ref, 1, 99, 0, 0, 1};
        EXPECT_EQ(f.write(),
                  "Read           \tMapping\tMapped\t% of Read\n"
                  "Accno          \tStatus\tAccuracy(%)\tMapped\n" +
                      std::to_string(id) + "\t100\tread" + std::to_string(id) + "\tFull\t100\t100\n");
    }
    StatusFixture f(true);
    f.g.ctx->readStatusReportFlag = false;
    f.read(10, 0);
    OutputPhase& p = f.start();
    // The stale 7 shows that the counters are cleared even with the report off. The 10-base read
    // would count as too short, so the final 0 also shows that no read was classified. The
    // fixture's write() is not used because it would read a file that does not exist.
    p.numTooShort = 7;
    p.writeReadStatus();
    p.commitResultFiles();
    EXPECT_EQ(p.numTooShort, 0);
    EXPECT_EQ(access(f.out.file("JovReadStatus.txt").c_str(), F_OK), -1);
}
