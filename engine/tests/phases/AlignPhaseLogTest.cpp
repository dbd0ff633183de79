/*
 * Compares the text that AlignPhase writes, the pair-align file and the change, job and thread
 * logs, with exact expected strings. LogSetup owns a small store and graph. A test sets its
 * context options, calls build() for the phase, adds hand-made overlaps and then calls the phase's
 * writing methods directly, with no alignment run. The log methods share state inside the phase
 * (logFileIndex, printSeqLogIndex, prevPrintSeqLogIndex and printSeqPath), so the order of calls
 * within a test decides what is written.
 */
#include "phases/AlignPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "PhaseTestUtil.h"
#include "SeqCacheSetup.h"
#include "TempDir.h"
#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/Thread.h"
#include "util/stringbuffer.h"

namespace {

// The phase is not built by the constructor, so a test can first change the context, for example
// pairAlignMode, and only then call build().
struct LogSetup {
    ChordGraphSetup g;
    std::unique_ptr<AlignPhase> phase;
    // owned keeps the overlaps alive, while overlaps holds plain pointers to them in the order
    // added, as the phase's methods take them. self stays empty in these tests, hence the "0 self"
    // counts in the expected logs.
    std::vector<std::unique_ptr<DiffAlign>> owned;
    std::vector<DiffAlign*> overlaps, self;

    // Thirteen reads give the ids 0 to 12, enough for the highest subject id used below. Each read
    // has 100 bases, which is the length seen in the expected lines.
    LogSetup(int numReads = 13) {
        mkdir(g.ctx->typeDir.c_str(), 0777);
        std::vector<std::pair<std::string, std::string>> reads;
        for (int i = 0; i < numReads; i++) reads.push_back({"read" + std::to_string(i), acgtPattern(100, i)});
        addTestReads(*g.store, g.dir.file("reads.fna"), reads);
        g.matrix->constructorPart2();
    }
    AlignPhase& build() {
        phase.reset(new AlignPhase(g.ctx.get(), g.matrix, nullptr, false));
        return *phase;
    }
    // The two aligned texts come before the coordinates here but after them in addOverlap, so the
    // arguments are reordered on the way.
    DiffAlign* add(int query, int subj, const char* q, const char* s, int qs, int qe, int ss, int se, bool used = true) {
        return addOverlap(owned, overlaps, query, subj, qs, qe, ss, se, q, s, used);
    }
    // For tests where only the ids and the used flag matter: four identical bases at 1..4 of both
    // reads.
    DiffAlign* add(int query, int subj, bool used = true) { return add(query, subj, "ACGT", "ACGT", 1, 4, 1, 4, used); }
};

}  // namespace

// The file is opened twice: true starts it with the header, false goes on with what is there, so
// the expected text has one header and three rows.
TEST(AlignPhaseLog, PairAlignTableHeaderOncePerProjectAndDottedSubjects) {
    LogSetup t;
    t.g.ctx->pairAlignMode = Context::PAIR_ALIGN_TAB;
    AlignPhase& p = t.build();
    // ACGTA and ACTTA differ in their third base, which gives 4 identities over an alignment
    // length of 5.
    DiffAlign* fwd = t.add(0, 1, "ACGTA", "ACTTA", 1, 5, 11, 15);
    // A query start above its end, 20 to 17, stands for the reverse strand and is printed in that
    // order.
    DiffAlign* rev = t.add(2, 3, "ACGT", "ACGT", 20, 17, 1, 4);
    DiffAlign* unused = t.add(4, 5, false);
    p.writePairAlignFile(t.g.store, t.overlaps);  // no file yet: nothing
    p.openPairAlignFile(true);
    p.writePairAlignFile(t.g.store, t.overlaps);
    EXPECT_EQ(p.closePairAlignFile(), 0);
    // Closing again with no file open also reports 0.
    EXPECT_EQ(p.closePairAlignFile(), 0);
    t.g.ctx->dotalignFlag = true;
    p.openPairAlignFile(false);
    // The same overlap now prints its four matching subject bases as dots. The unused overlap
    // leaves no row in either write.
    p.writePairAlignFile(t.g.store, {rev, unused});
    p.closePairAlignFile();
    EXPECT_EQ(readFileBytes(t.g.ctx->pairAlignPath),
              "QueryAccno\tQueryStart\tQueryEnd\tQueryLength\tSubjAccno\tSubjStart\tSubjEnd\tSubjLength\tNumIdent\t"
              "AlignLength\tQueryAlign\tSubjAlign\n"
              "read0\t1\t5\t100\tread1\t11\t15\t100\t4\t5\tACGTA\tACTTA\n"
              "read2\t20\t17\t100\tread3\t1\t4\t100\t4\t4\tACGT\tACGT\n"
              "read2\t20\t17\t100\tread3\t1\t4\t100\t4\t4\tACGT\t....\n");
    (void)fwd;
}

TEST(AlignPhaseLog, PairAlignTextLayout) {
    LogSetup t;
    t.g.ctx->pairAlignMode = Context::PAIR_ALIGN_TEXT;
    AlignPhase& p = t.build();
    // The query has a gap, so its four bases span 3..6 while the subject's five span 1..5. The gap
    // column counts in the length but not as an identity: 4/5.
    DiffAlign* a = t.add(0, 1, "ACG-A", "ACGTA", 3, 6, 1, 5);
    p.openPairAlignFile(true);
    p.writePairAlignFileUniqueRead(t.g.store, *a, false);
    // With dots on, only the T opposite the query's gap stays a letter, giving "...T.".
    t.g.ctx->dotalignFlag = true;
    p.writePairAlignFileUniqueRead(t.g.store, *a, false);
    // Starts wider than the 8-character field push the text right.
    DiffAlign* wide = t.add(2, 3, "AC", "AC", 123456789, 123456790, 12345678, 12345679);
    t.g.ctx->dotalignFlag = false;
    // 123456789 has nine digits and shifts its text by one column, while 12345678 just fills the
    // field. The coordinates are printed as given although the reads have 100 bases.
    p.writePairAlignFileUniqueRead(t.g.store, *wide, false);
    p.closePairAlignFile();
    EXPECT_EQ(readFileBytes(t.g.ctx->pairAlignPath),
              ">read0, 3..6 of 100 and read1, 1..5 of 100   (4/5 ident)\n"
              "         3 ACG-A 6\n"
              "         1 ACGTA 5\n"
              ">read0, 3..6 of 100 and read1, 1..5 of 100   (4/5 ident)\n"
              "         3 ACG-A 6\n"
              "         1 ...T. 5\n"
              ">read2, 123456789..123456790 of 100 and read3, 12345678..12345679 of 100   (2/2 ident)\n"
              "  123456789 AC 123456790\n"
              "  12345678 AC 12345679\n");
}

TEST(AlignPhaseLog, ChangeLogLinesPerQuery) {
    LogSetup t;
    AlignPhase& p = t.build();
    // With no followed read the change log gets its "Start" and "File" lines; following a read
    // replaces them, as the next test shows.
    p.nonProductionPrintSeqId = INTNULL;
    LogCapture change, job;
    p.changeLog->reset();
    p.changeLog->add(change.f);
    // The subjects are added out of order to show that the log sorts them and joins neighbours: 3,
    // 4, 5 become 3-5, 9 stands alone, and 11, 12 become 11-12.
    for (int s : {11, 4, 9, 3, 12, 5}) t.add(0, s);
    // Subject 7 counts among the 7 overlaps found but is missing from the list of used subjects.
    t.add(0, 7, false);
    p.asmUpdateLogStart(&job.logger, 0, t.overlaps, t.self);
    p.asmUpdateLogEnd(&job.logger, 0);
    // The file index is taken from the phase, so the expected text does not depend on its starting
    // value.
    const std::string L = std::to_string(p.logFileIndex);
    EXPECT_EQ(change.text(), "    Start 0 (" + L + "):  3-5, 9, 11-12\nFile " + L +
                                 ":  seq 0, 6 of 7 overlaps used (0 self),  0 chord nodes, 0 summed depth\n");
    const std::string jt = job.text();
    EXPECT_EQ(jt.find("Alignments for read0 (0):\n   Complexity1:  7 overlaps found, 6 used after filtering "
                      "(0 self overlaps found).\n"),
              0u);
    EXPECT_NE(jt.find("EndDepth [0]:   \n"), std::string::npos);
    EXPECT_NE(jt.find("\n\n Finished aligning query 0...\n\n"), std::string::npos);
    EXPECT_NE(jt.find("   Complexity2:  seq 0, 0 chord nodes, 0 summed depth\n"), std::string::npos);

    // No used overlaps: no "Start" line. A job log without a file: no change-log lines either.
    LogCapture change2;
    p.changeLog->reset();
    p.changeLog->add(change2.f);
    // The last overlap added is the unused one, so this list has one overlap and none used.
    std::vector<DiffAlign*> one = {t.overlaps.back()};
    p.asmUpdateLogStart(&job.logger, 1, one, t.self);
    Logger silent;
    p.asmUpdateLogStart(&silent, 2, t.overlaps, t.self);
    p.asmUpdateLogEnd(&silent, 2);
    // The "File" line is written in two halves. Its end call is not made for query 1, so the text
    // stops after the comma.
    EXPECT_EQ(change2.text(), "File " + L + ":  seq 1, 0 of 1 overlaps used (0 self), ");
}

TEST(AlignPhaseLog, FollowedReadPathChanges) {
    LogSetup t;
    Chord* c = t.g.addChord(acgtPattern(200));
    // Read 5 lies on the chord from column 0 over 100 columns, its positions running from 1 to an
    // exclusive end of 101. This gives the followed read a path to report.
    ASSERT_TRUE(t.g.matrix->addSeqToChord(c, 0, 100, 5, 1, 101, stringbuffer(acgtPattern(100).c_str())));
    AlignPhase& p = t.build();
    p.nonProductionPrintSeqId = 5;
    p.logFileIndex = 3;
    LogCapture change, job;
    p.changeLog->reset();
    p.changeLog->add(change.f);
    t.add(5, 1);
    t.add(5, 2, false);
    Logger silent;
    p.asmUpdateLogStart(&silent, 5, t.overlaps, t.self);  // the "Query" line needs no job log file
    EXPECT_EQ(p.printSeqLogIndex, 3);
    p.logFileIndex = 4;
    // A new index tells the two records apart: the start call for read 5 stored 3, and the first
    // path record below moves that to prevPrintSeqLogIndex and stores 4.
    p.asmUpdateLogStart(&job.logger, 0, t.overlaps, t.self);
    p.asmUpdateLogEnd(&job.logger, 0);  // first record of the path
    p.asmUpdateLogEnd(&job.logger, 1);  // unchanged: nothing
    EXPECT_EQ(p.printSeqLogIndex, 4);
    EXPECT_EQ(p.prevPrintSeqLogIndex, 3);
    const std::string ct = change.text();
    const std::string want = "Query 5:  2 overlaps found, 1 used.   (file 3)\nPSChange, file 4, thread " +
                             std::to_string(Thread::currentNumber()) + ", queryId 0:      read5 [5] (100bp):";
    EXPECT_EQ(ct.find(want), 0u);
    // Searching again from just past the first hit proves that the second end call added no record
    // for the unchanged path.
    EXPECT_EQ(ct.find("PSChange", ct.find("PSChange") + 1), std::string::npos);
    EXPECT_EQ(ct.find("Start"), std::string::npos);
    EXPECT_EQ(ct.find("File"), std::string::npos);
    EXPECT_NE(job.text().find("PSChange, query 0\n"), std::string::npos);
    EXPECT_EQ(p.printSeqPath, std::to_string(c->getId()) + "+100");
}

// The thread's current log has no index in its name. When the next one is opened, the old text is
// kept under its index only if the followed read was logged there.
TEST(AlignPhaseLog, ThreadLogFilesKeepTheFollowedReadsIndexes) {
    LogSetup t(1);
    AlignPhase& p = t.build();
    const std::string dir = t.g.ctx->typeDir + "/alignlog";
    mkdir(dir.c_str(), 0777);
    const std::string name = dir + "/alignments." + std::to_string(Thread::currentNumber());
    AlignPhase::UpdateBuf buf;
    Logger logger;
    buf.logger = &logger;
    buf.logIndex = INTNULL;
    // No log index equals -1, so at first there is no file to keep.
    p.printSeqLogIndex = p.prevPrintSeqLogIndex = -1;
    p.logFileIndex = 0;
    p.asmOpenThreadLog(buf);
    EXPECT_EQ(buf.logIndex, 0);
    logger.print("zero\n");
    p.printSeqLogIndex = 0;  // the followed read was logged under index 0
    p.logFileIndex = 1;
    p.asmOpenThreadLog(buf);
    logger.print("one\n");
    // Index 1 is neither the current nor the previous index of the followed read, so the text
    // "one" is dropped and only ".0" remains beside the current file.
    p.logFileIndex = 2;
    p.asmOpenThreadLog(buf);
    logger.print("two\n");
    logger.reset();
    EXPECT_EQ(readFileBytes(name + ".0"), "zero\n");
    EXPECT_EQ(readFileBytes(name + ".1"), "");
    EXPECT_EQ(readFileBytes(name), "two\n");
}
