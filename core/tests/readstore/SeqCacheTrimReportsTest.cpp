/*
 * Checks the trimming reports that the read store writes into the project's type directory: a
 * status table and, with the tr flag, the trimmed bases and their scores. The Reports helper sets
 * the context's flags before it builds the store, and the tests then follow the order of opening,
 * writing and closing before they read a file back. Expected contents are spelled out byte for
 * byte. The switch that turns the reports off must leave the write and close calls harmless, and a
 * report that cannot be opened ends the process.
 */
#include "readstore/SeqCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "TempDir.h"
#include "project/Context.h"
#include "util/Util.h"

namespace {

const char kHeader[] = "Accno\tTrimpoints Used\tUsed Trimmed Length\tOrig Trimpoints\tOrig Trimmed Length\tRaw Length\n";

/// A read store over a fresh assembly project whose type directory exists.
struct Reports {
    ProjectFixture project{ProjectFixture::ASSEMBLY};
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;

    // nobig and debug act through inverted context flags: nobig clears trimReportFlag and debug
    // clears npsFlag. They are set before the store is constructed so that its constructor meets
    // them.
    explicit Reports(bool tr = false, bool nobig = false, bool debug = false) {
        ctx.reset(new Context(project.dir(), project.typeWord(), false));
        ctx->trFlag = tr;
        ctx->trimReportFlag = !nobig;
        ctx->npsFlag = !debug;
        store.reset(new SeqCache(ctx.get(), false));
    }
    std::string file(const char* name) const { return readFileBytes(project.typeFile(name)); }
    bool exists(const char* name) const { return fileExist(project.typeFile(name)); }
    // Only the number of entries matters to these tests, because the debugging column is derived
    // from it.
    void addEntries(int n) {
        for (int i = 0; i < n; ++i) {
            store->scmList.push_back(SeqCacheMetadata(10, 0, 0, 1));
            store->errorCounts.push_back(0);
        }
    }
};

}  // namespace

TEST(SeqCacheTrimReports, StatusReportLines) {
    Reports r;
    r.store->openTrimFile(true);
    // The original range is passed before the used one, but the table prints the used one first.
    // Lengths include both ends: 250 - 10 + 1 = 241 and 280 - 5 + 1 = 276.
    r.store->writeReadToTrimFile("r1", 300, {5, 280}, {10, 250});
    r.store->writeReadToTrimFile("r2_left", 120, {1, 120}, {90, 31});  // given end first
    r.store->writeReadToTrimFile("r3", 40, {1, 40}, {12, 12});         // collapsed to one base
    // A reversed range is put in order unless its end is 0, so the length comes out as 0 - 12 + 1
    // = -11.
    r.store->writeReadToTrimFile("r4", 40, {1, 40}, {12, 0});          // end 0 is not swapped
    r.store->closeTrimFile();
    EXPECT_EQ(r.file("JovTrimStatus.txt"), std::string(kHeader) +
                                               "r1\t10-250\t241\t5-280\t276\t300\n"
                                               "r2_left\t31-90\t60\t1-120\t120\t120\n"
                                               "r3\t12-12\t1\t1-40\t40\t40\n"
                                               "r4\t12-0\t-11\t1-40\t40\t40\n");
    EXPECT_FALSE(r.exists("JovTrimmedReads.fna"));  // no tr

    // A restart appends without a second header.
    r.store->openTrimFile(false);
    r.store->writeReadToTrimFile("r5", 50, {1, 50}, {1, 50});
    r.store->closeTrimFile();
    const std::string all = r.file("JovTrimStatus.txt");
    // The search starts at position 1 to step over the header that opens the file.
    EXPECT_EQ(all.find(kHeader, 1), std::string::npos);
    const std::string r5 = "r5\t1-50\t50\t1-50\t50\t50\n";
    EXPECT_EQ(all.substr(all.size() - r5.size()), r5);

    // A fresh batch starts over.
    r.store->openTrimFile(true);
    r.store->closeTrimFile();
    EXPECT_EQ(r.file("JovTrimStatus.txt"), kHeader);
}

TEST(SeqCacheTrimReports, ReadIdColumnWithDebugOutput) {
    Reports r(false, false, true);
    ASSERT_TRUE(r.store->debugOutput);
    r.store->openTrimFile(true);
    // The id printed is the number of entries less one, so a read has to be in scmList before its
    // line is written: three entries give 2, and a fourth gives 3.
    r.addEntries(3);
    r.store->writeReadToTrimFile("a", 100, {1, 100}, {3, 90});
    r.addEntries(1);
    r.store->writeReadToTrimFile("b", 100, {1, 100}, {3, 90});
    r.store->closeTrimFile();
    EXPECT_EQ(r.file("JovTrimStatus.txt"), std::string("SeqId\t") + kHeader +
                                               "2\ta\t3-90\t88\t1-100\t100\t100\n"
                                               "3\tb\t3-90\t88\t1-100\t100\t100\n");
}

TEST(SeqCacheTrimReports, TrimmedReadRecords) {
    Reports r(true);
    r.store->openTrimFile(true);
    // Lines break after 60 bases. 120 bases fill two lines exactly and must not leave an empty
    // third, while 61 bases put a single base on the second line.
    std::string bases120, bases61;
    std::vector<unsigned char> scores120;
    for (int i = 0; i < 120; ++i) {
        bases120 += "ACGT"[i % 4];
        scores120.push_back((unsigned char)(i % 2 ? 40 : 7));
    }
    // A three-digit score checks that the numbers are written without padding or a fixed width.
    scores120[0] = 100;
    for (int i = 0; i < 61; ++i) bases61 += "TTGCA"[i % 5];
    r.store->writeTrimmedRead("r120", bases120.data(), scores120.data(), "lib1", "T7", "F", 120);
    // Library and template are given, yet the header shows neither: an empty direction drops all
    // three fields together.
    r.store->writeTrimmedRead("r61", bases61.data(), nullptr, "lib1", "T8", "", 61);  // no direction
    r.store->writeTrimmedRead("r3", "ACG", nullptr, nullptr, nullptr, nullptr, 3);
    r.store->closeTrimFile();

    std::string fna = ">r120 length=120 library=lib1 template=T7 dir=F\n" + bases120.substr(0, 60) + "\n" +
                      bases120.substr(60) + "\n" + ">r61 length=61\n" + bases61.substr(0, 60) + "\n" +
                      bases61.substr(60) + "\n" + ">r3 length=3\nACG\n";
    EXPECT_EQ(r.file("JovTrimmedReads.fna"), fna);

    std::string line1 = "100", line2;
    for (int i = 1; i < 60; ++i) line1 += i % 2 ? " 40" : " 7";
    for (int i = 60; i < 120; ++i) line2 += std::string(i == 60 ? "" : " ") + (i % 2 ? "40" : "7");
    // Without scores each base is written with a score of 20, wrapped like the bases.
    std::string twenty60;
    for (int i = 0; i < 60; ++i) twenty60 += i ? " 20" : "20";
    EXPECT_EQ(r.file("JovTrimmedReads.qual"), ">r120 length=120 library=lib1 template=T7 dir=F\n" + line1 + "\n" +
                                                  line2 + "\n>r61 length=61\n" + twenty60 + "\n20\n" +
                                                  ">r3 length=3\n20 20 20\n");
    // Writing trimmed reads adds nothing to the status table, which still gets its header on
    // opening.
    EXPECT_EQ(r.file("JovTrimStatus.txt"), kHeader);
}

TEST(SeqCacheTrimReports, NobigWritesNothingEvenWithTr) {
    for (bool tr : {false, true}) {
        Reports r(tr, true);
        r.store->openTrimFile(true);
        // The handles stay null, and the write and close calls below must cope with that.
        EXPECT_EQ(r.store->trimStatusFile, nullptr);
        EXPECT_EQ(r.store->trimmedReadsFile, nullptr);
        EXPECT_EQ(r.store->trimmedQualFile, nullptr);
        r.store->writeReadToTrimFile("r1", 100, {1, 100}, {1, 100});
        r.store->writeTrimmedRead("r1", "ACGT", nullptr, nullptr, nullptr, nullptr, 4);
        r.store->closeTrimFile();
        // Opening for a restart has to respect the switch as well as opening for a fresh batch.
        r.store->openTrimFile(false);
        r.store->closeTrimFile();
        EXPECT_FALSE(r.exists("JovTrimStatus.txt")) << tr;
        EXPECT_FALSE(r.exists("JovTrimmedReads.fna")) << tr;
        EXPECT_FALSE(r.exists("JovTrimmedReads.qual")) << tr;
    }
}

TEST(SeqCacheTrimReports, UnopenableReportEndsTheRun) {
    Reports r(true);
    // With the type directory gone, creating the report fails with "No such file or directory".
    // The call exits the process, so it runs in a child whose status and error text can be
    // examined.
    removeTree(r.project.typeDir());
    const ChildResult c = runInChild([&] { r.store->openTrimFile(true); });
    EXPECT_EQ(c.status, 255);
    const std::string path = r.ctx->typeDir + "/JovTrimStatus.txt";
    EXPECT_EQ(c.err, "Error:  Unable to open file:  " + path + "\n        " + path + ":  No such file or directory\n");
}
