#include "readstore/SeqCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ExitCleanup.h"
#include "FlowSim.h"
#include "ProjectFixture.h"
#include "SeqCacheSetup.h"
#include "SffWriter.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "reads/SequentialFileBuilder.h"
#include "readstore/SeqTrim.h"
#include "util/stringbuffer.h"

namespace {

typedef SeqCacheMetadata M;

std::string fullBases(const Sequence& s) {
    stringbuffer b;
    s.bases.getSequence(b, 0, s.bases.seqlen);
    return b.c_str();
}

/// Everything a decoded read holds, as one comparable text.
std::string describe(const Sequence& s) {
    std::string d = std::string(s.accno.c_str()) + " clip " + std::to_string(s.clipOffset) + "+" +
                    std::to_string(s.length) + " " + fullBases(s) + " q";
    for (int i = 0; i < s.numQualityScores; ++i) d += " " + std::to_string(s.quals[i]);
    d += " f";
    for (uint16_t v : s.flowgram) d += " " + std::to_string(v);
    d += " i";
    for (uint16_t v : s.flowIndex) d += " " + std::to_string(v);
    return d;
}

FlowSimOptions shortReads() {
    FlowSimOptions o;
    o.numFlows = 60;
    o.meanLength = 24;
    o.sdLength = 4;
    o.minLength = 12;
    return o;
}

/// A project with a store over simulated SFF reads (and optionally more files). Read entries
/// start with clip offset 0, so the first decode records the reader's clip.
struct CacheProject {
    ProjectFixture fx;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    FlowSim sim;
    std::string sffPath;

    explicit CacheProject(bool keepAll = false, ProjectFixture::Kind kind = ProjectFixture::ASSEMBLY)
        : fx(kind), sim(5, shortReads()) {
        removeTreeAtExit(fx.temp().path());
        ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
        store.reset(new SeqCache(ctx.get(), keepAll));
        sim.addReference("chr", sim.randomSequence(20000));
    }
    int addSff(int n) {
        SffWriter w(sim.options().numFlows, sim.options().flowOrder, sim.options().key);
        for (const SimRead& r : sim.reads(n)) w.add(r.entry);
        sffPath = fx.temp().write("reads" + std::to_string(store->getSeqFileCnt()) + ".sff", w.bytes());
        return addFile(new InputFile(sffPath, sffPath, "", "", false));
    }
    int addFasta(const std::string& text) {
        const std::string p = fx.temp().write("reads" + std::to_string(store->getSeqFileCnt()) + ".fna", text);
        return addFile(new InputFile(p, InputFile::FASTA_FILE, false));
    }
    int addFile(InputFile* in) {
        const int first = store->getNumSequences();
        const int idx = addTestFile(*store, in);
        for (int id = first; id < store->getNumSequences(); ++id) store->scmList[size_t(id)].setClipOffset(0);
        return idx;
    }
    /// The read decoded straight from its file, with its file's clip.
    std::string direct(int id) {
        SeqFile* f = store->getSeqFile(id);
        Sequence s;
        uint16_t clip = 0;
        f->readSequence(&s, id, store->getSeqLength(id), clip, false, false, true, true, true, false, true);
        return describe(s);
    }
};

class SeqCacheReadsDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// 30,002 reads against the limit of 30,000: reuse of the least recently used read, growth past
// the limit when that read is pinned.
TEST(SeqCacheReads, LimitReuseAndPins) {
    CacheProject p;
    p.addSff(30002);
    SeqCache& c = *p.store;
    ASSERT_EQ(c.getNumSequences(), 30002);
    ASSERT_EQ(c.cacheLimit, 30000);

    Sequence* first = c.getSequence(0, true, false, false, true);  // pinned: stays the LRU read
    for (int id = 1; id < 30000; ++id) c.getSequence(id, true, false, false, false);
    EXPECT_EQ(c.numCached, 30000);
    EXPECT_EQ(c.lruHead->prev->seq, first);

    // The LRU read is pinned: a new node, past the limit.
    Sequence* s = c.getSequence(30000, true, false, false, false);
    EXPECT_EQ(c.numCached, 30001);
    EXPECT_NE(s, first);
    ASSERT_NE(c.theCache[0], nullptr);
    EXPECT_EQ(first->getId(), 0);

    // Released, it is reused: its slot is cleared and the count stays.
    c.releaseSequence(0);
    s = c.getSequence(30001, true, false, false, false);
    EXPECT_EQ(s, first);
    EXPECT_EQ(s->getId(), 30001);
    EXPECT_EQ(c.theCache[0], nullptr);
    EXPECT_EQ(c.numCached, 30001);
    EXPECT_EQ(c.numFetched, 30002);

    // Then the next LRU read (1) goes, count unchanged.
    c.getSequence(0, true, false, false, false);
    EXPECT_EQ(c.theCache[1], nullptr);
    EXPECT_EQ(c.numCached, 30001);
}

TEST(SeqCacheReads, AHitBecomesTheMostRecentRead) {
    CacheProject p;
    p.addSff(6);
    SeqCache& c = *p.store;
    c.cacheLimit = 3;
    for (int id : {1, 2, 3, 1}) c.getSequence(id, true, false, false, false);
    EXPECT_EQ(c.numFetched, 3);
    c.getSequence(4, true, false, false, false);
    EXPECT_EQ(c.theCache[2], nullptr);
    EXPECT_NE(c.theCache[1], nullptr);
    EXPECT_NE(c.theCache[3], nullptr);
    EXPECT_EQ(c.numCached, 3);
    // deleteCacheNode frees a node for the next read without reuse.
    c.deleteCacheNode(3);
    EXPECT_EQ(c.numCached, 2);
    c.getSequence(5, true, false, false, false);
    EXPECT_EQ(c.numCached, 3);
    EXPECT_NE(c.theCache[1], nullptr);
}

TEST(SeqCacheReads, NothingRequestedAndKeepAll) {
    CacheProject p;
    p.addSff(3);
    EXPECT_EQ(p.store->getSequence(1, false, false, false, true), nullptr);
    EXPECT_EQ(p.store->numCached, 0);
    EXPECT_EQ(p.store->numFetched, 0);

    CacheProject keep(true);
    const int ref = addTestReference(*keep.store, "chr", 100, 0);
    keep.addSff(3);
    EXPECT_EQ(keep.store->getSequence(ref, false, false, false, false), nullptr);
    const Sequence* s = keep.store->getSequence(2, false, false, false, false);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->hasFlowgram());
    EXPECT_GT(s->numQualityScores, 0);
    EXPECT_GT(s->length, 0);
    keep.store->releaseSequence(2);  // nothing under keepAll, not even a check
}

TEST(SeqCacheReads, MissingPartsAreDecodedAgain) {
    CacheProject p;
    p.addSff(2);
    const int fa = p.store->getNumSequences();
    p.addFasta(">f1\nACGTACGTAC\n");
    SeqCache& c = *p.store;

    const Sequence* s = c.getSequence(1, true, false, false, false);
    EXPECT_FALSE(s->hasFlowgram());
    c.getSequence(1, true, false, false, false);
    EXPECT_EQ(c.numFetched, 1);
    s = c.getSequence(1, false, false, true, false);  // SFF: the flowgram is missing
    EXPECT_EQ(c.numFetched, 2);
    EXPECT_TRUE(s->hasFlowgram());
    c.getSequence(1, false, true, true, false);  // SFF quality scores come with every decode
    EXPECT_EQ(c.numFetched, 2);

    c.getSequence(fa, true, false, false, false);
    EXPECT_EQ(c.numFetched, 3);
    c.getSequence(fa, false, true, true, false);  // FASTA without quality file: nothing to add
    EXPECT_EQ(c.numFetched, 3);
}

TEST_F(SeqCacheReadsDeathTest, ReleaseErrorsNameTheRead) {
    CacheProject p;
    p.addSff(8);
    p.store->getSequence(3, true, false, false, true);
    p.store->releaseSequence(3);
    EXPECT_EXIT(p.store->releaseSequence(3), ::testing::ExitedWithCode(255),
                "read 3 is released more often than pinned");
    EXPECT_EXIT(p.store->releaseSequence(5), ::testing::ExitedWithCode(255), "read 5 is not in the cache");
}

TEST(SeqCacheReads, SetClipPoints) {
    CacheProject p;
    SeqCache& c = *p.store;
    struct Case {
        const char* what;
        int length, clipOffset;        // the entry
        int wantOffset, wantLength;    // the read's clip afterwards (0-based offset)
        int wantEntryClip, wantEntryLength;
    };
    // The read: 50 raw bases with the reader's clip 4 + 30.
    const Case cases[] = {
        {"recorded on first use", 100, 0, 4, 30, 5, 30},
        {"longer than 2000: untouched", 2001, 0, 4, 30, 0, 2001},
        {"applied", 10, 3, 2, 10, 3, 10},
        {"beyond the raw read", 100, 5, 0, 1, 5, 100},
        {"ends at the last raw base", 10, 41, 40, 10, 41, 10},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        c.scmList.push_back(M(k.length, 0, 0, k.clipOffset));
        c.errorCounts.push_back(0);
        const int id = c.getNumSequences() - 1;
        Sequence s;
        s.setSequence(std::string(50, 'A'));
        s.setClipPoints(5, 34);
        c.setClipPoints(&s, id);
        EXPECT_EQ(s.clipOffset, k.wantOffset);
        EXPECT_EQ(s.length, k.wantLength);
        EXPECT_EQ(c.scmList[size_t(id)].clipOffset(), k.wantEntryClip);
        EXPECT_EQ(c.scmList[size_t(id)].length, k.wantEntryLength);
    }
}

// Clip changes on decoded FASTA reads of 100 raw bases.
TEST(SeqCacheReads, ClipResetsAndUntrimmedBases) {
    CacheProject p;
    FlowSim& sim = p.sim;
    const std::string a = sim.randomSequence(100), b = sim.randomSequence(100);
    const std::string insert = sim.randomSequence(60);
    const std::string primed = insert + CEDAR_PRIMER_SEQ;
    const int first = p.store->getNumSequences();
    p.addFasta(">a\n" + a + "\n>b\n" + b + "\n>p\n" + primed + "\n");
    SeqCache& c = *p.store;
    const int ida = first, idb = first + 1, idp = first + 2;
    // a: clip 11 + 50 leaves 40 raw bases after it; b: 11 + 51 leaves 39.
    auto setEntry = [&](int id, int length, int clip) {
        c.scmList[size_t(id)].length = length;
        c.scmList[size_t(id)].setClipOffset(clip);
    };
    setEntry(ida, 50, 11);
    setEntry(idb, 51, 11);
    c.resetSeqClipToRaw(ida);
    c.resetSeqClipToRaw(idb);
    EXPECT_EQ(c.getSeqLength(ida), 90);
    EXPECT_EQ(c.scmList[size_t(ida)].clipOffset(), 11);
    const Sequence* s = c.getSequence(ida, true, false, false, false);
    EXPECT_EQ(s->clipOffset, 10);
    EXPECT_EQ(s->length, 90);
    EXPECT_EQ(c.getSeqLength(idb), 51);
    s = c.getSequence(idb, true, false, false, false);
    EXPECT_EQ(s->clipOffset, 10);
    EXPECT_EQ(s->length, 51);

    // resetTrimmedSeq: new clip in the entry and the cached read, packed bases rewritten.
    std::vector<unsigned char> scores(100);
    for (size_t i = 0; i < scores.size(); ++i) scores[i] = (unsigned char)(i % 40);
    c.packedReads.setSequence(idb, 51, b.c_str() + 10, scores.data() + 10);
    c.resetTrimmedSeq(idb, b.c_str(), scores.data(), 3, 8);
    EXPECT_EQ(c.scmList[size_t(idb)].clipOffset(), 3);
    EXPECT_EQ(c.getSeqLength(idb), 6);
    EXPECT_EQ(s->clipOffset, 2);
    EXPECT_EQ(s->length, 6);
    stringbuffer packed;
    c.getSeqBases(idb, packed);
    EXPECT_EQ(std::string(packed.c_str()), b.substr(2, 6));

    // The untrimmed read ends before its primer.
    setEntry(idp, 80, 1);
    stringbuffer out;
    c.getUntrimmedSequence(idp, out);
    EXPECT_EQ(std::string(out.c_str()), insert);
    c.getUntrimmedSequence(ida, out);  // no primer: all raw bases
    EXPECT_EQ(std::string(out.c_str()), a);
}

TEST(SeqCacheReads, OutputListAddsAndMissWarnings) {
    CacheProject p;
    p.addSff(20);
    SeqCache& c = *p.store;
    c.getSequence(4, true, false, false, false);
    c.resetOutputSeqList(true);
    EXPECT_EQ(c.numCached, 0);
    EXPECT_EQ(c.theCache[4], nullptr);
    c.addToOutputSeqList(7);
    c.addToOutputSeqList(7);
    c.addToOutputSeqList(2);
    EXPECT_EQ(c.numCached, 2);
    c.readOutputSeqList(true, true, true, true);
    EXPECT_FALSE(c.resettingOutputSeqList);
    const int fetched = c.numFetched;

    testing::internal::CaptureStderr();
    const Sequence* s = c.getSequence(7, true, true, true, false);
    EXPECT_EQ(describe(*s), p.direct(7));
    EXPECT_EQ(c.numFetched, fetched);
    for (int id = 8; id < 19; ++id) EXPECT_EQ(describe(*c.getSequence(id, true, true, true, false)), p.direct(id));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.numMisses, 11);
    EXPECT_EQ(count(err, "        Warning:  Requested sequence is not in the cache. Fetching it from the file "
                         "system...\n"),
              9u);
    EXPECT_EQ(count(err, "        Warning:  Input contains many reads which are not in the cache. The file I/O "
                         "might slow down the computation\n"),
              1u);
    EXPECT_EQ(count(err, "Warning"), 10u);

    // The misses are freed by the next reset like the listed reads.
    c.resetOutputSeqList(false);
    EXPECT_EQ(c.numCached, 0);
    for (size_t id = 0; id < c.theCache.size(); ++id) EXPECT_EQ(c.theCache[id], nullptr);
    EXPECT_FALSE(c.useOutputSeqList);

    // A listed read asked for before the list is decoded is fetched, not its node's old read.
    c.resetOutputSeqList(true);
    c.addToOutputSeqList(3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(describe(*c.getSequence(3, true, true, true, false)), p.direct(3));
    testing::internal::GetCapturedStderr();
}

// Reads of the list read last that the keeping reset names stay listed as decoded (the next read
// of the list decodes only the others); named reads not listed, or listed in a list not yet read,
// are decoded as any other; asked for other parts, kept reads are decoded again.
TEST(SeqCacheReads, KeepingResetLeavesTheNamedListedReadsDecoded) {
    CacheProject p;
    p.addSff(20);
    SeqCache& c = *p.store;
    auto list = [&](std::vector<int> ids, bool flows) {
        for (int id : ids) c.addToOutputSeqList(id);
        c.readOutputSeqList(true, true, flows, true);
    };
    // A mark on the accession, gone once the read is decoded again.
    auto mark = [&](int id) { c.theCache[size_t(id)]->seq->accno.append("*"); };
    auto unmark = [&](int id) {
        stringbuffer& a = c.theCache[size_t(id)]->seq->accno;
        const std::string was = a.c_str();
        if (was.empty() || was.back() != '*') return false;
        a.clear();
        a.append(was.substr(0, was.size() - 1).c_str());
        return true;
    };
    c.resetOutputSeqList(true);
    list({2, 5, 7, 9}, true);
    for (int id : {2, 5, 7, 9}) mark(id);
    const Sequence* five = c.theCache[5]->seq;

    const int keep[] = {9, 5, 5, 11, 19};  // 11 and 19 are not listed
    c.resetOutputSeqListKeeping(keep, 5);
    EXPECT_TRUE(c.resettingOutputSeqList);
    EXPECT_EQ(c.numCached, 2);
    EXPECT_EQ(c.theCache[2], nullptr);
    EXPECT_EQ(c.theCache[7], nullptr);
    list({11, 5, 3, 9, 19}, true);
    EXPECT_EQ(c.numCached, 5);
    EXPECT_EQ(c.theCache[5]->seq, five);
    for (int id : {3, 5, 9, 11, 19}) {
        EXPECT_EQ(unmark(id), id == 5 || id == 9) << id;
        EXPECT_EQ(describe(*c.theCache[size_t(id)]->seq), p.direct(id)) << id;
    }

    // Other parts asked for: decoded again.
    mark(5);
    c.resetOutputSeqListKeeping(keep, 5);
    list({5}, false);
    EXPECT_FALSE(unmark(5));
    EXPECT_TRUE(c.theCache[5]->seq->flowgram.empty());

    // A list not read yet keeps nothing.
    c.resetOutputSeqList(true);
    list({4}, true);
    mark(4);
    c.resetOutputSeqList(true);
    c.addToOutputSeqList(4);
    const int four[] = {4};
    c.resetOutputSeqListKeeping(four, 1);
    EXPECT_EQ(c.numCached, 0);
    list({4}, true);
    EXPECT_FALSE(unmark(4));
    EXPECT_EQ(describe(*c.theCache[4]->seq), p.direct(4));
    EXPECT_EQ(c.numMisses, 0);
}

TEST_F(SeqCacheReadsDeathTest, AddWithoutListMode) {
    CacheProject p;
    p.addSff(3);
    p.store->resetOutputSeqList(false);
    EXPECT_EXIT(p.store->addToOutputSeqList(1), ::testing::ExitedWithCode(255),
                "useOutputSeqList && resettingOutputSeqList");
    p.store->resetOutputSeqList(true);
    p.store->readOutputSeqList(true, false, false, true);
    EXPECT_EXIT(p.store->addToOutputSeqList(1), ::testing::ExitedWithCode(255),
                "useOutputSeqList && resettingOutputSeqList");
}

// Reads of a serial-I/O file built by the sequential file builder decode as they do directly,
// also on a second pass after the file was read to its end; an entry above 99,900 bytes too.
TEST(SeqCacheReads, SequentialListsDecodeLikeTheFiles) {
    CacheProject p(false, ProjectFixture::MAPPING);
    p.addSff(30);
    const std::string big = p.sim.randomSequence(100000);
    p.addFasta(">small\nACGTTGCA\n>big\n" + big + "\n>last\nTTGGCCAA\n");
    SeqCache& c = *p.store;
    ASSERT_EQ(c.getNumSequences(), 33);
    const std::vector<std::vector<int>> scaffolds = {{3, 31, 7, 30}, {}, {0, 1, 2, 29, 32}, {5}};
    SequentialFileBuilder builder(p.store.get());
    builder.buildSequentialFile(scaffolds);
    ASSERT_EQ(c.sequentialOutputLists.size(), 4u);
    c.printSequentialIdList();
    EXPECT_EQ(readFileBytes(p.fx.typeDir() + "/seqIdList"),
              "Iteration 0\n\t3\n\t7\n\t30\n\t31\nIteration 1\nIteration 2\n\t0\n\t1\n\t2\n\t29\n\t32\n"
              "Iteration 3\n\t5\n");

    std::vector<std::string> want(33);
    for (int id = 0; id < 33; ++id) want[size_t(id)] = p.direct(id);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t list = 0; list < c.sequentialOutputLists.size(); ++list) {
            SCOPED_TRACE(std::to_string(pass) + "/" + std::to_string(list));
            c.resetOutputSeqList(true);
            for (int id : c.sequentialOutputLists[list]) c.addToOutputSeqList(id);
            c.readOutputSeqListSequential(int(list));
            for (int id : c.sequentialOutputLists[list]) {
                const Sequence* s = c.getSequence(id, true, true, true, false);
                EXPECT_EQ(describe(*s), want[size_t(id)]);
            }
        }
    }
    EXPECT_EQ(c.numMisses, 0);
    EXPECT_EQ(c.getSequence(31, true, false, false, false)->length, 100000);

    // The named-file form reads the same bytes.
    c.resetOutputSeqList(true);
    for (int id : c.sequentialOutputLists[0]) c.addToOutputSeqList(id);
    c.readOutputSeqListSequential(0, p.ctx->sequentialReadsPath, c.sequentialOutputLists[0]);
    for (int id : c.sequentialOutputLists[0]) EXPECT_EQ(describe(*c.theCache[size_t(id)]->seq), want[size_t(id)]);
}

// Every read fetched in random order through the cache and through an output list equals its
// direct decode.
TEST(SeqCacheReads, WholePathRandomOrder) {
    CacheProject p;
    p.addSff(800);
    SeqCache& c = *p.store;
    c.cacheLimit = 100;  // forces reuse
    const int n = c.getNumSequences();
    std::vector<std::string> want(static_cast<size_t>(n));
    for (int id = 0; id < n; ++id) want[size_t(id)] = p.direct(id);
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[size_t(i)] = i;
    std::mt19937 rng(3);
    std::shuffle(order.begin(), order.end(), rng);
    for (int id : order) ASSERT_EQ(describe(*c.getSequence(id, true, true, true, false)), want[size_t(id)]);

    std::shuffle(order.begin(), order.end(), rng);
    c.resetOutputSeqList(true);
    for (int id : order) c.addToOutputSeqList(id);
    c.readOutputSeqList(true, true, true, true);
    std::shuffle(order.begin(), order.end(), rng);
    for (int id : order) ASSERT_EQ(describe(*c.getSequence(id, true, true, true, false)), want[size_t(id)]);
    EXPECT_EQ(c.numMisses, 0);
}

// One record decoded again and again for other reads and other parts (a cache of one read)
// holds what a fresh record decodes: no flow values or indexes of the read before it when the
// new decode has none (bases alone, scores alone, a FASTA read), whatever the lengths met
// (longer, odd, one-base reads, clip points).
TEST(SeqCacheReads, AReusedRecordHoldsOnlyItsRead) {
    auto fill = [](CacheProject& p) {
        const int flows = p.sim.options().numFlows;
        SffWriter w(flows, p.sim.options().flowOrder, p.sim.options().key);
        const char* bases[] = {"ACGTTGCAACGTGGTACCATGACTAGGCATTACGTAGCTAGCTAC", "TGA", "G", "ACCGTTA",
                               "GGATCCAATTGCAGTCAGTTAC", "CATTAGCA",
                               "TTAGGCAT"};
        for (size_t i = 0; i < sizeof bases / sizeof bases[0]; ++i) {
            SffEntry e = SffWriter::idealEntry("s" + std::to_string(i), bases[i], flows);
            if (i == 4) e.clipQualLeft = 3, e.clipQualRight = 19, e.clipAdapterLeft = 5;
            if (i == 6) e.clipAdapterRight = 6;
            w.add(e);
        }
        const std::string path = p.fx.temp().write("clips.sff", w.bytes());
        p.addFile(new InputFile(path, path, "", "", false));
        p.addFasta(">f0\nACGTAGGA\n>f1\nTTGACCA\n");
    };
    struct Case {
        const char* what;
        int id;
        bool bases, quals, flows;
    };
    // Each partial decode follows one that held flow values and indexes.
    const Case cases[] = {
        {"long read, every part", 0, true, true, true},
        {"odd short read", 1, true, true, true},
        {"FASTA read", 7, true, true, true},
        {"one-base read", 2, true, true, true},
        {"bases alone", 3, true, false, false},
        {"clipped, flows alone", 4, false, false, true},
        {"scores alone", 5, false, true, false},
        {"clipped right", 6, true, true, true},
        {"FASTA again", 8, true, true, true},
    };
    CacheProject p;
    fill(p);
    ASSERT_EQ(p.store->getNumSequences(), 9);
    p.store->cacheLimit = 1;
    const Sequence* record = nullptr;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Sequence* s = p.store->getSequence(k.id, k.bases, k.quals, k.flows, false);
        if (record == nullptr) record = s;
        ASSERT_EQ(s, record);  // the one record, reused
        CacheProject fresh;
        fill(fresh);
        EXPECT_EQ(describe(*s), describe(*fresh.store->getSequence(k.id, k.bases, k.quals, k.flows, false)));
    }
}

// Output lists decoded from text files, where neighbouring entries are read in one span, equal
// the reads' direct decodes and leave the read entries (clip offsets written back by a first
// decode, lengths) as one-by-one decodes leave them: every read, every other, sparse, random,
// runs beyond the span's byte limit, an entry too long for a span among them, beside SFF reads
// and a FASTA file.
TEST(SeqCacheReads, OutputListFromTextFilesDecodesLikeEachRead) {
    auto fill = [](CacheProject& p) {
        std::mt19937 rng(7);
        std::string fq, fa;
        for (int i = 0; i < 700; ++i) {
            const int len = i == 350 ? 49995 : i % 50 == 0 ? 2500 : 20 + int(rng() % 400);
            const std::string b = p.sim.randomSequence(size_t(len));
            std::string q;
            for (int k = 0; k < len; ++k) q += char('!' + rng() % 41);
            fq += "@q" + std::to_string(i) + " d\n" + b + "\n+\n" + q + "\n";
            if (i < 200) fa += ">a" + std::to_string(i) + "\n" + b.substr(0, 10) + "\n" + b.substr(10) + "\n";
        }
        const std::string fqPath = p.fx.temp().write("reads.fastq", fq);
        p.addFile(new InputFile(false, fqPath, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                InputFile::GENERAL_ACCNO, false));
        p.addSff(40);
        p.addFasta(fa);
    };
    std::mt19937 rng(11);
    const int n = 940;
    std::vector<std::vector<int>> lists(5);
    for (int id = 0; id < n; ++id) {
        lists[0].push_back(id);
        if (id % 2) lists[1].push_back(id);
        if (id % 37 == 0) lists[2].push_back(id);
        if (rng() % 4 == 0) lists[3].push_back(id);
        if (id % 100 < 30) lists[4].push_back(id);
    }
    for (size_t l = 0; l < lists.size(); ++l) {
        SCOPED_TRACE(l);
        CacheProject p, one;
        fill(p);
        fill(one);
        SeqCache& c = *p.store;
        ASSERT_EQ(c.getNumSequences(), n);
        std::vector<int> order = lists[l];
        std::shuffle(order.begin(), order.end(), rng);
        c.resetOutputSeqList(true);
        for (int id : order) c.addToOutputSeqList(id);
        c.readOutputSeqList(true, true, true, true);
        for (int id : lists[l]) {
            one.store->resetOutputSeqList(true);
            one.store->addToOutputSeqList(id);
            one.store->readOutputSeqList(true, true, true, true);
            ASSERT_EQ(describe(*c.theCache[size_t(id)]->seq), describe(*one.store->theCache[size_t(id)]->seq)) << id;
            ASSERT_EQ(describe(*c.theCache[size_t(id)]->seq), p.direct(id)) << id;
        }
        for (int id = 0; id < n; ++id) {
            ASSERT_EQ(c.scmList[size_t(id)].clipOffset(), one.store->scmList[size_t(id)].clipOffset()) << id;
            ASSERT_EQ(c.scmList[size_t(id)].length, one.store->scmList[size_t(id)].length) << id;
        }
        EXPECT_EQ(c.numMisses, 0);
    }
}

// With the clipped flows only, every listed read is as a plain list decode gives it but cut after
// its clip's last base (bases, scores, flow indexes) and the flow calling it: the file's clip, a
// stored clip beyond it, a shorter one (the file's clip is kept), or one past the bases (the
// one-base clip, the read kept whole).
TEST(SeqCacheReads, ClippedListReadsEndAtTheClipsLastBase) {
    CacheProject p;
    p.addSff(12);
    SeqCache& c = *p.store;
    std::vector<int> ids;
    for (int id = 0; id < c.getNumSequences(); ++id) ids.push_back(id);
    c.resetOutputSeqList(true);
    for (int id : ids) c.addToOutputSeqList(id);
    c.readOutputSeqList(true, true, true, true);  // records the file's clips
    std::vector<int> fileClipEnd;                 // 1-based
    for (int id : ids) {
        SeqCacheMetadata& e = c.scmList[size_t(id)];
        const int raw = c.theCache[size_t(id)]->seq->bases.seqlen;
        fileClipEnd.push_back(c.theCache[size_t(id)]->seq->clipEnd + 1);
        if (id % 4 == 1) e.length = std::min(e.length + 15, raw - e.clipOffset() + 1);  // past the file's clip
        if (id % 4 == 2) e.length = std::max(1, e.length - 10);
        if (id % 4 == 3) e.length = raw + 5;  // ends past the bases
    }
    // The accession, the clip, and the bases, scores and flow indexes of the first n bases.
    auto head = [](const Sequence& s, int n) {
        std::string d = std::string(s.accno.c_str()) + " clip " + std::to_string(s.clipOffset) + "+" +
                        std::to_string(s.length) + " " + fullBases(s).substr(0, size_t(n)) + " q";
        for (int i = 0; i < n && i < s.numQualityScores; ++i) d += " " + std::to_string(s.quals[i]);
        d += " i";
        for (int i = 0; i < n && i < int(s.flowIndex.size()); ++i) d += " " + std::to_string(s.flowIndex[size_t(i)]);
        return d;
    };
    c.resetOutputSeqList(true);
    for (int id : ids) c.addToOutputSeqList(id);
    c.readOutputSeqList(true, true, true, true);
    std::vector<int> raw, keep;  // keep: the bases a cut read keeps, up to the file's or the stored clip end
    std::vector<std::vector<uint16_t>> flows;
    std::vector<std::string> plain;
    std::vector<std::pair<int, int>> ends;  // the end runs of the read as clipped
    for (int id : ids) {
        Sequence& s = *c.theCache[size_t(id)]->seq;
        ends.push_back(s.getEndNmerBases());
        const SeqCacheMetadata& e = c.scmList[size_t(id)];
        raw.push_back(s.bases.seqlen);
        keep.push_back(std::min(raw.back(), std::max(fileClipEnd[size_t(id)], e.clipOffset() + e.length - 1)));
        flows.push_back(s.flowgram);
        plain.push_back(head(s, keep.back()));
    }

    c.resetOutputSeqList(true);
    for (int id : ids) c.addToOutputSeqList(id);
    c.readOutputSeqList(true, true, true, true, true);
    int cut = 0, cutBases = 0;
    for (int id : ids) {
        const Sequence& s = *c.theCache[size_t(id)]->seq;
        // The clip's last base ends the read, or the file's clip when the stored one is shorter.
        const int kept = s.bases.seqlen;
        ASSERT_EQ(kept, keep[size_t(id)]) << id;
        EXPECT_EQ(s.numQualityScores, kept) << id;
        ASSERT_EQ(int(s.flowIndex.size()), kept) << id;
        EXPECT_EQ(head(s, kept), plain[size_t(id)]) << id;
        const size_t keptFlows = s.flowgram.size();
        ASSERT_LE(keptFlows, flows[size_t(id)].size()) << id;
        EXPECT_EQ(keptFlows, s.flowIndex[size_t(kept) - 1]) << id;
        EXPECT_EQ(s.flowgram, std::vector<uint16_t>(flows[size_t(id)].begin(), flows[size_t(id)].begin() + long(keptFlows)))
            << id;
        cut += keptFlows < flows[size_t(id)].size();
        cutBases += kept < raw[size_t(id)];
        // Found by the decode, for the clip the store gave the read.
        EXPECT_EQ(std::make_pair(s.firstRunLength, s.lastRunStart), ends[size_t(id)]) << id;
    }
    EXPECT_GT(cut, 0);
    EXPECT_GT(cutBases, 0);
    EXPECT_EQ(c.numMisses, 0);
}

// Nodes made while only short reads were met grow, once idle, to the longest read met since:
// after reserveListSlots, reads up to that length decode into the nodes' buffers as they are.
TEST(SeqCacheReads, ReservedNodesHoldTheLongestReadMet) {
    CacheProject p;
    std::mt19937 rng(3);
    std::string fq;
    const int shortReads = 12, longReads = 13;
    for (int i = 0; i < shortReads + longReads; ++i) {
        const int len = i < shortReads ? 30 + i : i == shortReads ? 900 : 600 + int(rng() % 300);
        std::string q;
        for (int k = 0; k < len; ++k) q += char('!' + rng() % 41);
        fq += "@r" + std::to_string(i) + "\n" + p.sim.randomSequence(size_t(len)) + "\n+\n" + q + "\n";
    }
    const std::string path = p.fx.temp().write("reads.fastq", fq);
    p.addFile(new InputFile(false, path, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO,
                            false));
    SeqCache& c = *p.store;
    std::vector<int> ids(size_t(shortReads + 1));
    for (int i = 0; i <= shortReads; ++i) ids[size_t(i)] = i;
    c.openOutputSeqList();
    c.readOutputSeqs(ids.data(), size_t(shortReads));  // nodes sized for short reads
    c.readOutputSeqs(ids.data() + shortReads, 1);      // the longest read
    ASSERT_EQ(c.getNumNodes(), size_t(shortReads + 1));

    c.openOutputSeqList();
    c.reserveListSlots(size_t(shortReads + 1));
    EXPECT_EQ(c.getNumNodes(), size_t(shortReads + 1));
    std::vector<std::pair<const unsigned char*, const uint16_t*>> buffers;
    for (const SeqCache::CACHE_STRUCT* n : c.freeNodes) buffers.emplace_back(n->seq->quals, n->seq->bases.words);
    std::vector<int> later;
    for (int i = shortReads + 1; i < shortReads + longReads; ++i) later.push_back(i);
    later.push_back(0);
    std::sort(later.begin(), later.end());
    c.readOutputSeqs(later.data(), later.size());
    EXPECT_EQ(c.getNumNodes(), size_t(shortReads + 1));
    for (int id : later) {
        const Sequence& s = *c.theCache[size_t(id)]->seq;
        EXPECT_EQ(describe(s), p.direct(id)) << id;
        EXPECT_NE(std::find(buffers.begin(), buffers.end(), std::make_pair((const unsigned char*)s.quals,
                                                                           (const uint16_t*)s.bases.words)),
                  buffers.end())
            << "read " << id << " got new buffers";
    }
}

// The release advice is given only where the kernel would drop a page: a range covering a whole
// page of its own, however it lies against the page bounds.
TEST(SeqCacheReads, ReleaseAdviceOnlyWhereAWholePageLies) {
    struct Case {
        uint64_t offset, size, page;
        bool holds;
    };
    const Case cases[] = {
        {0, 0, 4096, false},     {0, 4095, 4096, false},    {0, 4096, 4096, true},
        {1, 4096, 4096, false},  {1, 8191, 4096, true},     {4095, 4096, 4096, false},
        {4095, 4097, 4096, true}, {8192, 4096, 4096, true}, {8192, 470, 4096, false},
        {8000, 600, 4096, false}, {1ull << 33, 1ull << 12, 4096, true}, {100, 65536, 65536, false},
        {0, 1, 0, true},          {7, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeqCache::holdsWholePage(c.offset, c.size, c.page), c.holds) << c.offset << " " << c.size << " " << c.page;
}
