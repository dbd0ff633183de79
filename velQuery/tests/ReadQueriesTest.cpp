// Flowgram and quality replies of reads in SFF and FASTA files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "ProjectFixture.h"
#include "SeqCacheSetup.h"
#include "SffWriter.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "query/VelQuery.h"
#include "readstore/SeqCache.h"

namespace {

// Copies the string back to front, then complements each letter in place, so "ACGTT" gives
// "AACGT". The last branch turns T, and any letter other than A, C and G, into A.
std::string revComp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

// Two SFF files of 800 flows holding one read each (110 bases, clip points 5 and 104), the
// second with the orientation mark; then a FASTA read.
struct Reads {
    // Members are destroyed in reverse order, so q, which is handed a plain pointer to the store,
    // goes before the store, and the project fixture goes last.
    ProjectFixture fx{ProjectFixture::ASSEMBLY};
    std::unique_ptr<SeqCache> store;
    VelQuery q;
    SffEntry entry;
    std::string bases;
    int fastaId = 0;

    Reads() {
        q.context = fx.open();
        q.context->releaseProjectLock();
        store.reset(new SeqCache(q.context, false));
        q.seqCache = store.get();
        q.out = tmpfile();
        const char* motif = "ACGTTGCAAGCT";
        // The step of 7 visits all twelve motif letters, and i / 5 shifts the pattern by one every
        // five bases, so the read does not simply repeat every 12 bases. It starts AAGGTA.
        for (int i = 0; i < 110; i++) bases += motif[(i * 7 + i / 5) % 12];
        entry = SffWriter::idealEntry("read1", bases, 800);
        // Scores run from 10 to 40 and start over. The first is 10 and the last 26 (109 % 31 =
        // 16), so a list in the wrong direction cannot match.
        for (int i = 0; i < 110; i++) entry.quals[size_t(i)] = uint8_t(10 + i % 31);
        entry.clipQualLeft = 5;
        entry.clipQualRight = 104;
        for (int k = 0; k < 2; k++) {
            const std::string path = fx.temp().file("reads" + std::to_string(k) + ".sff");
            SffWriter w(800);
            EXPECT_TRUE(w.open(path));
            w.add(entry);
            EXPECT_TRUE(w.finish());
            const std::string link = q.context->sffDir + "/reads" + std::to_string(k) + ".sff";
            EXPECT_EQ(symlink(path.c_str(), link.c_str()), 0);
            addTestFile(*store, new InputFile(link, path, "", "", false), k);
            // Offset 5 and length 100 restate the clip points of the entry: 104 - 5 + 1 = 100.
            store->scmList[size_t(k)].setClipOffset(5);
            store->scmList[size_t(k)].length = 100;
        }
        fastaId = addTestReads(*store, fx.temp().file("more.fna"), {{"fasta1", "ACGTACGTAA"}});
        // Comes after all three files are added, since the tests expect sffInfoList to hold an
        // entry for each.
        q.readSFFInfo();
    }
    ~Reads() { fclose(q.out); }
    // Returns what was written since the last call, split into lines, and empties the stream. The
    // final rewind matters: truncating does not move the file position, so the next reply would
    // otherwise start after a gap of zero bytes.
    std::vector<std::string> reply() {
        fflush(q.out);
        rewind(q.out);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, q.out)) > 0) s.append(buf, n);
        if (ftruncate(fileno(q.out), 0) != 0) ADD_FAILURE();
        rewind(q.out);
        std::vector<std::string> lines;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

// Every value is followed by a space, the last one too: {5, 7} gives "5 7 ".
std::string valueLine(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += std::to_string(x) + " ";
    return s;
}

TEST(ReadQueries, ClipPointsAndScoresFollowTheOrientationMark) {
    Reads r;
    std::vector<int> quals;
    for (uint8_t x : r.entry.quals) quals.push_back(x);

    r.q.getQualityScores(0);
    EXPECT_EQ(r.reply(), (std::vector<std::string>{"0", "5", "104", valueLine(quals), "endOfFile"}));
    // The store holds a marked read reverse-complemented (scores and flow index reversed): its
    // reply lists them from the last held one to the first, which is the file's order.
    r.q.getQualityScores(1);
    // Clip points are mirrored as 111 - p for 110 bases: 5 becomes 106 and 104 becomes 7, so the
    // left one is the larger.
    EXPECT_EQ(r.reply(), (std::vector<std::string>{"1", "106", "7", valueLine(quals), "endOfFile"}));

    std::vector<int> flows(r.entry.flowgram.begin(), r.entry.flowgram.end());
    const std::vector<uint16_t> fi = r.entry.flowIndex();
    std::vector<int> index(fi.begin(), fi.end());
    std::vector<int> indexRev(index.rbegin(), index.rend());
    const std::string flowChars = r.q.sffInfoList[0].flowChars;
    EXPECT_EQ(flowChars.size(), 800u);
    // Clip points count from 1 and include both ends, so bases 5 to 104 start at index 4.
    const std::string clipped = r.bases.substr(4, 100);

    const std::string held = revComp(r.bases);
    r.q.getFlowgramLiteral(1, true);
    // The clip is cut from the held strand, so this is not revComp(clipped), which would start at
    // index 6. The true flag adds the whole held read before endOfFile.
    EXPECT_EQ(r.reply(), (std::vector<std::string>{"OK", held.substr(4, 100), "1", "106", "7", valueLine(flows),
                                                   valueLine(index), flowChars, held, "endOfFile"}));
    r.q.getFlowgramLiteral(0, false);
    EXPECT_EQ(r.reply(), (std::vector<std::string>{"OK", clipped, "0", "5", "104", valueLine(flows),
                                                   valueLine(index), flowChars, "endOfFile"}));

    // Reverse, forward, reverse again: the stored read keeps its orientation.
    const std::vector<std::string> fwd{"OK", clipped, valueLine(flows), valueLine(index), "endOfFile"};
    // Bases and flow index turn round, while the flowgram values stay in flow order.
    const std::vector<std::string> rev{"OK", revComp(clipped), valueLine(flows), valueLine(indexRev), "endOfFile"};
    r.q.getFlowgram(0, false);
    EXPECT_EQ(r.reply(), fwd);
    r.q.getFlowgram(0, true);
    EXPECT_EQ(r.reply(), rev);
    r.q.getFlowgram(0, false);
    EXPECT_EQ(r.reply(), fwd);
}

TEST(ReadQueries, FastaReadsHaveNoFlowgram) {
    Reads r;
    EXPECT_EQ(r.q.sffInfoList.size(), 3u);
    EXPECT_EQ(r.q.sffInfoList[2].flowChars, "****");
    EXPECT_EQ(r.q.sffInfoList[2].numFlows, 0);
    r.q.getFlowgram(r.fastaId, false);
    EXPECT_EQ(r.reply(), (std::vector<std::string>{"ERR no flowgram", "endOfFile"}));
    r.q.getFlowgramLiteral(r.fastaId, true);
    // The wording differs from the getFlowgram error, with two spaces after the colon, and the
    // comparison is exact. Failed queries still end with endOfFile.
    EXPECT_EQ(r.reply(), (std::vector<std::string>{"Error:  No flowgram.", "endOfFile"}));
    r.q.getQualityScores(r.fastaId);
    const std::vector<std::string> q = r.reply();
    // No quality file: no scores; with one the orientation would be 0.
    EXPECT_EQ(q, (std::vector<std::string>{"Error:  No qualscores.", "endOfFile"}));
}

}  // namespace
