/*
 * Writes small SFF, FASTA and FASTQ files into temporary directories and checks what SeqFile
 * decodes from them by read id, by file offset and out of a caller's buffer. SffFixture turns
 * entries into a file and fills the SeqFile's offset and size tables by hand; a read id is then a
 * position in those tables. The mapping switch, the decode order and the clipped-flows setting are
 * static state of SeqFile, so a test that changes one puts it back before it ends. Rescoring ends
 * in the local qualRescoreRead, which counts its calls. Decodes that must fail run in child
 * processes, where the exit code and the message are matched.
 */
#include "reads/SeqFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reads/FastaReader.h"
#include "ExitCleanup.h"
#include "reads/FastqReader.h"
#include "FlowSim.h"
#include "reads/SffFormat.h"
#include "project/InputFile.h"
#include "reads/Sequence.h"
#include "SffWriter.h"
#include "TempDir.h"

// Stands in for the quality-value library: marks every score it rescores with 7.
static int gRescoreCalls = 0;
// The C linkage gives this function the plain symbol name that the rescoring call links to. A
// failed assertion returns from here at once and leaves the remaining scores unmarked.
extern "C" void qualRescoreRead(int numFlows, int numBases, const char* bases, unsigned char* quals,
                                const int* flowgram, const int* flowIndex) {
    ++gRescoreCalls;
    ASSERT_GT(numFlows, 0);
    for (int i = 0; i < numBases; ++i) {
        ASSERT_TRUE(bases[i] == 'A' || bases[i] == 'C' || bases[i] == 'G' || bases[i] == 'T');
        ASSERT_GE(flowIndex[i], 1);
        ASSERT_LE(flowIndex[i], numFlows);
        // Flow indexes count from 1, so a base called by flow 3 is looked up at flowgram[2]. Flow
        // values are in hundredths of a base, and 50 is the least that rounds to one base.
        ASSERT_GE(flowgram[flowIndex[i] - 1], 50);
        quals[i] = 7;
    }
}

namespace {
// Enough flows for the short reads used here. Flows cycle through T, A, C, G, so TCAGGTTACC is
// called by flows 1, 3, 6, 8, 8, 9, 9, 10, 11, 11 and leaves five flows over.
constexpr int kFlows = 16;

// Ignores the clip points; compare clippedBases, which honours them.
std::string fullBases(const Sequence& s) {
    stringbuffer b;
    s.bases.getSequence(b, 0, s.bases.seqlen);
    return b.c_str();
}

// clipOffset counts from 0 and length is the number of bases between the clips. A record without a
// clipped part gives an empty string without asking for a range.
std::string clippedBases(const Sequence& s) {
    stringbuffer b;
    if (s.length > 0) s.bases.getSequence(b, s.clipOffset, s.length);
    return b.c_str();
}

std::vector<int> scoresOf(const Sequence& s) { return std::vector<int>(s.quals, s.quals + s.numQualityScores); }

// An SFF file written by the test writer with a SeqFile over it, tables filled as the import does.
struct SffFixture {
    // Declared first and so destroyed last, after the SeqFile that reads from the directory.
    TempDir dir{"seqfile"};
    std::string path;
    // The SeqFile is given a raw pointer to this object. Members are destroyed in reverse order,
    // so file goes before input; swapping the two declarations would turn that round.
    std::unique_ptr<InputFile> input;
    std::unique_ptr<SeqFile> file;

    explicit SffFixture(const std::vector<SffEntry>& entries, int numFlows = kFlows) {
        // The child of a death test ends inside the decode without unwinding, so dir's destructor
        // does not run there; the directory is registered for removal at exit instead.
        removeTreeAtExit(dir.path());
        build(entries, numFlows);
    }
    SffFixture() { removeTreeAtExit(dir.path()); }

    // The sizes are stored in the table here, so decodes through this path know where each entry
    // ends. Tests that want the size worked out from the offsets append UINTNULL themselves.
    void build(const std::vector<SffEntry>& entries, int numFlows = kFlows) {
        SffWriter w(numFlows);
        for (const auto& e : entries) w.add(e);
        path = dir.write("reads.sff", w.bytes());
        open(numFlows);
        for (size_t i = 0; i < entries.size(); ++i) {
            file->appendFileOffset(w.entryOffsets()[i]);
            file->appendFileSize(uint32_t(w.entrySizes()[i]));
        }
        file->fileEndOffset = w.endOffset();
    }
    // Leaves the offset and size tables empty: a caller that does not come through build must
    // append an entry and set fileEndOffset before reading.
    void open(int numFlows) {
        input.reset(new InputFile(path, path, "", "", false));
        file.reset(new SeqFile(input.get(), nullptr, 0, false));
        // The decoder takes the extent of the flow values from these two fields: 16 flows of 2
        // bytes are 32 bytes ahead of the flow indexes.
        file->numFlows = numFlows;
        file->bytesPerFlow = 2;
    }
    // Decodes read id with the given flags (not a tag).
    bool read(Sequence& s, int id, bool bases = true, bool quals = true, bool flows = true) {
        // The tag start is passed by reference, so it needs a variable even when no tag is asked
        // for.
        uint16_t tagStart = 0;
        s.clear();
        return file->readSequence(&s, id, 0, tagStart, false, false, bases, quals, flows, false, false);
    }
};

SffEntry entry(const std::string& name, const std::string& bases) {
    return SffWriter::idealEntry(name, bases, kFlows);
}
}  // namespace

TEST(SeqFileSff, DecodesNameBasesScoresFlowsAndFlowIndex) {
    SffEntry e = entry("r1", "TCAGGTTACC");
    // Rising scores make a shift by one position visible, which the ideal entry's equal scores
    // would hide.
    for (size_t i = 0; i < e.quals.size(); ++i) e.quals[i] = uint8_t(10 + i);
    SffFixture fx({e, entry("second", "TTCAG")});
    Sequence s;
    EXPECT_FALSE(fx.read(s, 0));
    EXPECT_STREQ(s.accno.c_str(), "r1");
    EXPECT_EQ(fullBases(s), "TCAGGTTACC");
    EXPECT_EQ(scoresOf(s), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(s.flowgram, e.flowgram);
    EXPECT_EQ(s.flowIndex, e.flowIndex());
    // The size found by the decode must cover the padding too, as it is compared with the whole
    // encoded entry.
    EXPECT_EQ(fx.file->lastEntrySize, SffWriter::entryBytes(e, kFlows).size());
    EXPECT_EQ(s.length, 10);

    // Flags that are off leave their part of the record empty instead of filled in passing.
    ASSERT_FALSE(fx.read(s, 1, true, false, false));
    EXPECT_STREQ(s.accno.c_str(), "second");
    EXPECT_EQ(fullBases(s), "TTCAG");
    EXPECT_TRUE(s.flowgram.empty());
    EXPECT_EQ(s.numQualityScores, 0);

    // The accession is set whatever the flags.
    s.clear();
    uint16_t tag = 0;
    fx.file->readSequence(&s, 0, 0, tag, false, false, false, false, false, false, false);
    EXPECT_STREQ(s.accno.c_str(), "r1");
    EXPECT_EQ(s.bases.seqlen, 0);
}

TEST(SeqFileSff, FlowIndexIncrementsGiveOneBasedFlows) {
    SffEntry e = entry("inc", "TCA");
    // The file stores steps, and the decoder sums them: 1, then 1 + 0 = 1, then 1 + 2 = 3. A step
    // of 0 is a further base called by the same flow.
    e.flowIndexInc = {1, 0, 2};
    SffFixture fx({e});
    Sequence s;
    fx.read(s, 0);
    EXPECT_EQ(s.flowIndex, (std::vector<uint16_t>{1, 1, 3}));
}

// Flow values over the whole 16-bit range and flow indexes of every length around the vector
// widths, with flow counts that are not multiples of them.
TEST(SeqFileSff, RandomFlowValuesAndIndexesAtEveryLength) {
    std::mt19937 rng(17);
    // 15, 16 and 17 lie around a 16-element vector; 1 leaves nothing but a remainder, and 203 ends
    // in a partial vector.
    for (int numFlows : {1, 15, 16, 17, 203, 800}) {
        std::vector<SffEntry> entries;
        // A count of 15 flows gives reads of 1 to 15 bases, and 800 flows gives 1 to 70.
        for (int len = 1; len <= std::min(numFlows, 70); len++) {
            SffEntry e = SffWriter::idealEntry("r" + std::to_string(len), std::string(size_t(len), 'T'), numFlows);
            for (auto& f : e.flowgram) f = uint16_t(rng());
            // Increments up to the flow count: mostly 0..2, some large jumps.
            int left = numFlows - 1;
            // The first base sits on flow 1, which leaves numFlows - 1 steps to hand out. Steps
            // not reached by the loop stay 0, so the remaining bases share the last flow.
            e.flowIndexInc.assign(size_t(len), 0);
            e.flowIndexInc[0] = 1;
            for (int i = 1; i < len && left > 0; i++) {
                // Capping the step at what is left keeps every index within the flow count. With
                // 15 flows, a first jump of 39 becomes 14 and lands on flow 15. Uncapped steps end
                // at 39, so they fit the byte they are stored in.
                const int inc = std::min<int>(left, rng() % 7 == 0 ? int(rng() % 40) : int(rng() % 3));
                e.flowIndexInc[size_t(i)] = uint8_t(inc);
                left -= inc;
            }
            entries.push_back(e);
        }
        SffFixture fx(entries, numFlows);
        Sequence s;
        for (size_t i = 0; i < entries.size(); i++) {
            fx.read(s, int(i));
            ASSERT_EQ(s.flowgram, entries[i].flowgram) << numFlows << " flows, read " << i;
            ASSERT_EQ(s.flowIndex, entries[i].flowIndex()) << numFlows << " flows, read " << i;
        }
    }
}

// A decode order only asks for entries ahead: reads decode as without one, mapped or not, when
// decoded in the order, out of it, twice in a row, and with ids of the order outside the file.
TEST(SeqFileSff, DecodeOrderLeavesEveryReadAsDecodedWithoutIt) {
    std::mt19937 rng(23);
    std::vector<SffEntry> entries;
    // Short and long entries alternate, so neighbouring ids differ widely in size and alignment of
    // their parts.
    for (int len : {1, 5, 4, 17, 300, 2, 64, 129, 3, 250, 41, 7}) {
        std::string b(size_t(len), 'A');
        for (auto& c : b) c = "ACGT"[rng() % 4];
        SffEntry e = SffWriter::idealEntry("o" + std::to_string(len), b, 800);
        for (auto& f : e.flowgram) f = uint16_t(rng());
        for (auto& q : e.quals) q = uint8_t(rng() % 41);
        // Clips are set on the longer reads alone: 64 bases get the clips 3 and 59, while 4 bases
        // get none.
        e.clipQualLeft = uint16_t(len > 4 ? 3 : 0);
        e.clipAdapterRight = uint16_t(len > 20 ? len - 5 : 0);
        entries.push_back(e);
    }
    // order is what SeqFile is told to expect, decoded is what the test then asks for; the two may
    // disagree. An empty order stands for longOrder.
    struct Case {
        const char* what;
        std::vector<int> order, decoded;
    };
    const Case cases[] = {
        {"in order", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"every other", {1, 3, 5, 7, 9, 11}, {1, 3, 5, 7, 9, 11}},
        {"ids beyond the file", {2, 9, 10, 11, 12, 40, 41}, {2, 9, 10, 11}},
        {"out of the order", {0, 4, 8}, {4, 0, 5, 8, 8, 11, 1}},
        {"twice each", {3, 6, 9}, {3, 3, 6, 6, 9, 9}},
        {"a long order, mostly past the file, some skipped", {}, {0, 3, 6, 9, 10, 11}},
    };
    // Ids 0 to 39 against a file of 12 reads, so 28 of them name no entry.
    std::vector<int> longOrder(40);
    for (size_t i = 0; i < longOrder.size(); i++) longOrder[i] = int(i);
    // Each run gets a fresh fixture, so nothing read ahead in one run can serve the next.
    auto decodeAll = [&](const Case& c, bool withOrder, std::vector<std::string>& out) {
        SffFixture fx(entries, 800);
        // Both candidates live outside the lambda, so the pointer handed over stays valid until
        // the order is cleared at the end.
        const std::vector<int>& order = c.order.empty() ? longOrder : c.order;
        if (withOrder) SeqFile::setDecodeOrder(order.data(), order.size());
        Sequence s;
        for (int id : c.decoded) {
            fx.read(s, id);
            // Separators between the parts keep a value that moved from one part to another from
            // giving the same string.
            std::string r = std::string(s.accno.c_str()) + "|" + fullBases(s) + "|" + clippedBases(s) + "|";
            for (int q : scoresOf(s)) r += std::to_string(q) + ",";
            for (uint16_t f : s.flowgram) r += std::to_string(f) + ",";
            for (uint16_t f : s.flowIndex) r += std::to_string(f) + ",";
            out.push_back(r);
        }
        // The order is process-wide; left in place, the next plain run would decode with it and
        // the comparison would mean nothing.
        SeqFile::setDecodeOrder(nullptr, 0);
    };
    const bool was = SeqFile::mapFiles;
    for (bool mapped : {true, false}) {
        // Set before decodeAll builds its fixture, so the SeqFile is created and read under the
        // same setting.
        SeqFile::mapFiles = mapped;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mapped ? ", mapped" : ", read"));
            std::vector<std::string> plain, ordered;
            decodeAll(c, false, plain);
            decodeAll(c, true, ordered);
            EXPECT_EQ(ordered, plain);
        }
    }
    SeqFile::mapFiles = was;
}

// With the clipped flows only, a decode keeps the bases, scores and flow indexes up to the last base
// a clip may end on (the entry's right clip, its left clip beyond it, or the caller's clip end),
// the flows up to the one calling it, and the rest as a full decode gives it: mapped or read, in a
// decode order, into a record that held a longer or a shorter read; rescoring still gets it whole.
TEST(SeqFileSff, ClippedFlowsOnlyCutsTheReadAtTheClipsLastBase) {
    std::mt19937 rng(31);
    // keptBase is the largest of the right clip, the left clip and clipEnd, capped at the read
    // length; an unset right clip counts as the whole read.
    struct Case {
        int len, ql, ar, clipEnd, keptBase;  // keptBase: the base whose flow ends the flowgram
    };
    // In the fifth case a caller's end of 90 does not shorten the right clip of 200. In the sixth,
    // 999 is capped to the 260 bases. In the seventh, the left clip 12 lies beyond the right clip
    // 6 and wins.
    const Case cases[] = {
        {1, 0, 0, 0, 1},       {40, 3, 30, 0, 30},     {40, 3, 30, 35, 35},  {40, 0, 0, 0, 40},
        {260, 5, 200, 90, 200}, {260, 5, 200, 999, 260}, {17, 12, 6, 0, 12},  {2, 0, 0, 1, 2},
        {800, 0, 0, 0, 800},  // one base a flow: the last base is called by the last flow
    };
    std::vector<SffEntry> entries;
    for (const Case& c : cases) {
        std::string b(size_t(c.len), 'A');
        // Repeating the flow order gives each flow exactly one base, so 800 bases use up all 800
        // flows.
        for (size_t i = 0; i < b.size(); i++) b[i] = c.len == 800 ? "TACG"[i % 4] : "ACGT"[rng() % 4];
        SffEntry e = SffWriter::idealEntry("c" + std::to_string(entries.size()), b, 800);
        for (auto& f : e.flowgram) f = uint16_t(rng());
        for (auto& q : e.quals) q = uint8_t(rng() % 41);
        e.clipQualLeft = uint16_t(c.ql);
        e.clipAdapterRight = uint16_t(c.ar);
        entries.push_back(e);
    }
    // Confirms that the last case really ends on the last flow, the one case where cutting the
    // flowgram must remove nothing.
    ASSERT_EQ(entries.back().flowIndex().back(), 800);
    // The accession, the clip, and the bases, scores and flow indexes of the first n bases.
    auto describe = [](const Sequence& s, size_t n) {
        // Takes the first n bases, so a cut and a whole record can be compared on the part both
        // have. The clipped bases go in unshortened, because the cut must not reach into them.
        std::string r = std::string(s.accno.c_str()) + "|" + fullBases(s).substr(0, n) + "|" + clippedBases(s) + "|";
        for (size_t i = 0; i < n && i < size_t(s.numQualityScores); i++) r += std::to_string(s.quals[i]) + ",";
        for (size_t i = 0; i < n && i < s.flowIndex.size(); i++) r += std::to_string(s.flowIndex[i]) + ",";
        return r;
    };
    std::vector<int> order;
    for (size_t i = 0; i < entries.size(); i++) order.push_back(int(i));
    const bool was = SeqFile::mapFiles;
    for (bool mapped : {true, false}) {
        SeqFile::mapFiles = mapped;
        SCOPED_TRACE(mapped ? "mapped" : "read");
        SffFixture fx(entries, 800);
        SeqFile::setDecodeOrder(order.data(), order.size());
        Sequence cut, whole;
        // The second pass runs backwards, so the reused record goes from long to short where it
        // grew before, and the decodes run against the announced order.
        for (int pass = 0; pass < 2; pass++) {
            for (size_t i = 0; i < entries.size(); i++) {
                const size_t id = pass == 0 ? i : entries.size() - 1 - i;
                uint16_t tag = 0;
                cut.clearKeepingFlows(true, true);  // as a reused list record
                // Switched on for this one call. The whole decode right after it is the reference
                // and must not be cut.
                SeqFile::setClippedFlowsOnly(true, cases[id].clipEnd);
                fx.file->readSequence(&cut, int(id), 0, tag, false, false, true, true, true, false, false);
                SeqFile::setClippedFlowsOnly(false);
                fx.read(whole, int(id));
                const size_t keptBases = size_t(cases[id].keptBase);
                EXPECT_EQ(size_t(cut.bases.seqlen), keptBases) << id;
                EXPECT_EQ(size_t(cut.numQualityScores), keptBases) << id;
                EXPECT_EQ(cut.flowIndex.size(), keptBases) << id;
                ASSERT_EQ(describe(cut, keptBases), describe(whole, keptBases)) << id;
                // Flow indexes count from 1, so the index of the last kept base is also the number
                // of flows kept: a base called by flow 57 keeps flowgram[0] to flowgram[56].
                const int kept = whole.flowIndex[keptBases - 1];
                EXPECT_EQ(cut.flowgram, std::vector<uint16_t>(whole.flowgram.begin(), whole.flowgram.begin() + kept))
                    << id;
                EXPECT_EQ(whole.flowgram, entries[id].flowgram) << id;
            }
        }
        SeqFile::setDecodeOrder(nullptr, 0);
    }
    SeqFile::mapFiles = was;

    SffFixture fx({entry("rs", "TCAGGTTACC")});
    fx.input->rescore = true;
    // Rescoring needs both the mark on the input file and this switch; either one alone leaves the
    // scores as they are.
    fx.file->rescoreEnabled = true;
    Sequence s;
    gRescoreCalls = 0;
    SeqFile::setClippedFlowsOnly(true, 1);
    fx.read(s, 0);
    SeqFile::setClippedFlowsOnly(false);
    EXPECT_EQ(gRescoreCalls, 1);
    // This is the telling check. The read has no clips and would keep its 10 bases anyway, but its
    // last base is called by flow 11, so a cut would drop the last five of the 16 flows that
    // rescoring works on.
    EXPECT_EQ(s.flowgram, entry("rs", "TCAGGTTACC").flowgram);
    EXPECT_EQ(fullBases(s), "TCAGGTTACC");
    EXPECT_EQ(s.flowIndex.size(), 10u);
}

// Clip points in the file count from 1 and 0 means not set; in the record they count from 0. The
// larger left clip and the smaller right clip that is set win.
TEST(SeqFileSff, ClipPoints) {
    struct Case {
        const char* what;
        uint16_t ql, qr, al, ar;
        int offset, end;  // expected clipOffset and clipEnd (0-based)
    };
    // For the 10 bases, a quality left of 5 gives offset 4 and leaves bases 4 to 9, a length of 6.
    // Left 9 with right 5 would give a negative length, so the end is moved up to the left clip
    // and one base stays. Left 20 is first brought down to 10.
    const Case cases[] = {
        {"none set", 0, 0, 0, 0, 0, 9},
        {"quality left", 5, 0, 0, 0, 4, 9},
        {"adapter left wins when larger", 3, 0, 6, 0, 5, 9},
        {"quality right", 0, 8, 0, 0, 0, 7},
        {"quality right equal to B is not set", 0, 10, 0, 0, 0, 9},
        {"adapter right equal to B, quality right 0", 0, 0, 0, 10, 0, 9},
        {"smaller of both rights", 0, 8, 0, 6, 0, 5},
        {"quality right smaller", 0, 6, 0, 8, 0, 5},
        {"left beyond right: one base", 9, 5, 0, 0, 8, 8},
        {"left beyond the bases: last base", 20, 0, 0, 0, 9, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SffEntry e = entry("clip", "TCAGGTTACC");
        e.clipQualLeft = c.ql;
        e.clipQualRight = c.qr;
        e.clipAdapterLeft = c.al;
        e.clipAdapterRight = c.ar;
        SffFixture fx({e});
        Sequence s;
        fx.read(s, 0);
        EXPECT_EQ(s.clipOffset, c.offset);
        EXPECT_EQ(s.clipEnd, c.end);
        EXPECT_EQ(s.length, c.end - c.offset + 1);
    }
}

TEST(SeqFileSff, PairedTagsAreCutAndTheLeftOneFlipped) {
    SffFixture fx({entry("pair", "TCAGGTTACC")});
    Sequence s;
    // The start counts from 1 in the read as it is returned, after any flipping. Start 3 with
    // length 4 covers bases 3 to 6.
    uint16_t tagStart = 3;
    EXPECT_TRUE(fx.file->readSequence(&s, 0, 4, tagStart, false, true, true, true, false, false, false));
    EXPECT_STREQ(s.accno.c_str(), "pair_right");
    EXPECT_EQ(clippedBases(s), "AGGT");

    s.clear();
    // Flipping comes first and the tag is cut afterwards: bases 3 to 6 of GGTAACCTGA are TAAC,
    // which is bases 5 to 8 of the stored read, GTTA, reverse-complemented.
    EXPECT_TRUE(fx.file->readSequence(&s, 0, 4, tagStart, true, false, true, true, false, false, false));
    EXPECT_STREQ(s.accno.c_str(), "pair_left");
    EXPECT_EQ(fullBases(s), "GGTAACCTGA");  // reverse complement
    EXPECT_EQ(clippedBases(s), "TAAC");     // bases 3..6 of the flipped read
    // The start is passed by reference, and flipping the read must not write a converted position
    // back to the caller.
    EXPECT_EQ(tagStart, 3);
}

TEST(SeqFileSff, OnlyQualsOnARescoredFileDecodesFlowsForTheRescoring) {
    SffFixture fx({entry("rs", "TCAGGTTACC")});
    fx.input->rescore = true;
    // Replaces the SeqFile made by the fixture, whose last argument was false. The new one starts
    // with empty tables, so the offset, size and end are entered again below.
    fx.file.reset(new SeqFile(fx.input.get(), nullptr, 0, true));
    fx.file->numFlows = kFlows;
    fx.file->bytesPerFlow = 2;
    fx.file->appendFileOffset(SffWriter(kFlows).headerLength());
    // UINTNULL marks the size as not stored; it is then worked out from the next offset or, for
    // the last read, from fileEndOffset.
    fx.file->appendFileSize(UINTNULL);
    fx.file->fileEndOffset = readFileBytes(fx.path).size();
    Sequence s;
    gRescoreCalls = 0;
    fx.read(s, 0, false, true, false);
    EXPECT_EQ(gRescoreCalls, 1);
    EXPECT_EQ(fullBases(s), "TCAGGTTACC");  // stored for the rescoring
    // The flows are decoded for the rescoring but were not requested, so they must not be left in
    // the record.
    EXPECT_TRUE(s.flowgram.empty());
    EXPECT_TRUE(s.flowIndex.empty());
    EXPECT_EQ(scoresOf(s), std::vector<int>(10, 7));

    // Without the run-wide flag the file's own scores stay.
    fx.file->rescoreEnabled = false;
    fx.read(s, 0, false, true, false);
    EXPECT_EQ(gRescoreCalls, 1);
    // 30 is the score the ideal entry carries for each base, so neither a new rescoring nor a 7
    // left from the decode before may show here.
    EXPECT_EQ(scoresOf(s), std::vector<int>(10, 30));
}

TEST(SeqFileSff, EntryFromCallerBufferAndPiecewiseReads) {
    SffEntry a = entry("a", "TCAGGT"), b = entry("b", "TTACGA");
    SffFixture fx({a, b});
    // The second entry starts after the common header and the full padded length of the first.
    const uint64_t offB = SffWriter(kFlows).headerLength() + SffWriter::entryBytes(a, kFlows).size();
    Sequence s;
    uint16_t tag = 0;
    std::string bytes = SffWriter::entryBytes(b, kFlows);
    // The buffer starts at the entry itself, not at the start of the file, although the offset
    // passed is still the one in the file.
    fx.file->readSequence(&s, offB, bytes.size(), 0, 0, 0, tag, false, false, true, true, true, false, false,
                          reinterpret_cast<unsigned char*>(&bytes[0]), false);
    EXPECT_STREQ(s.accno.c_str(), "b");
    EXPECT_EQ(fullBases(s), "TTACGA");
    // The same offset without a buffer and with unknown size: read piece by piece from the file.
    s.clear();
    // offB is a uint64_t, which selects the overload taking a file offset; an int in this place is
    // a read id.
    fx.file->readSequence(&s, offB, 0, tag, false, false, true, true, true, false, false);
    EXPECT_EQ(fullBases(s), "TTACGA");
    EXPECT_EQ(s.flowgram, b.flowgram);
}

TEST(SeqFileSff, OffsetsPast4GiBUseTheWideTableAndTheTrueFilePosition) {
    SeqFile t("unused.sff", nullptr, InputFile::SFF_FILE);
    // The values lie on both sides of the point where the tables change over: 0xFFFFFFF3 is the
    // last one kept in 32 bits, and 0xFFFFFFF4 is the first in the wide table although it would
    // still fit.
    const uint64_t offs[] = {0xFFFFFFF0ull, 0xFFFFFFF3ull, 0xFFFFFFF4ull, 0x100000010ull};
    for (uint64_t o : offs) {
        t.appendFileOffset(o);
        t.appendFileSize(UINTNULL);
    }
    t.fileEndOffset = 0x100000100ull;
    EXPECT_EQ(t.offsetSwitchIdx, 2);
    EXPECT_EQ(t.fileOffsets32.size(), 2u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.getFileByteOffset(i), offs[i]);
    // The size is a difference across the two tables: 0xFFFFFFF4 - 0xFFFFFFF3 = 1. The last read
    // runs to the end offset: 0x100000100 - 0x100000010 = 0xF0.
    EXPECT_EQ(t.getFileByteSize(1), 1u);
    EXPECT_EQ(t.getFileByteSize(3), 0xF0u);

    // A sparse file with one entry at 5 GiB.
    TempDir dir("seqfile64");
    SffWriter w(kFlows);
    const std::string path = dir.write("far.sff", w.bytes());
    const std::string e = SffWriter::entryBytes(entry("far", "TCAGTT"), kFlows);
    // 5 * 2^30 = 5368709120 is past what 32 bits hold; an offset cut to 32 bits would point at 1
    // GiB, into the hole.
    const uint64_t at = 5ull << 30;
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writing past the end leaves a hole in between, so the file takes little disk space on file
    // systems that support sparse files.
    ASSERT_EQ(pwrite(fd, e.data(), e.size(), off_t(at)), ssize_t(e.size()));
    ::close(fd);
    InputFile in(path, path, "", "", false);
    SeqFile f(&in, nullptr, 0, false);
    f.numFlows = kFlows;
    f.bytesPerFlow = 2;
    f.appendFileOffset(at);
    f.appendFileSize(uint32_t(e.size()));
    f.fileEndOffset = at + e.size();
    // The very first offset is already a wide one, so the 32-bit table stays empty and ids index
    // the wide table from 0.
    EXPECT_EQ(f.offsetSwitchIdx, 0);
    Sequence s;
    uint16_t tag = 0;
    f.readSequence(&s, 0, 0, tag, false, false, true, true, true, false, false);
    EXPECT_STREQ(s.accno.c_str(), "far");
    EXPECT_EQ(fullBases(s), "TCAGTT");
}

// Offsets never go down in a file this system writes; a damaged state file's list may, and each
// offset must still be found where its index points.
TEST(SeqFileSff, AnOffsetBelowTheSwitchAfterItStaysInTheWideTable) {
    SeqFile t("unused.sff", nullptr, InputFile::SFF_FILE);
    // 20 and 30 would fit in 32 bits, but the lookup chooses the table by comparing the index with
    // the switch. Once index 1 has gone wide, indexes 2 and 3 must follow it.
    const uint64_t offs[] = {10, 0x100000010ull, 20, 30};
    for (uint64_t o : offs) t.appendFileOffset(o);
    EXPECT_EQ(t.offsetSwitchIdx, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.getFileByteOffset(i), offs[i]) << i;
}

TEST(SeqFileSff, SizesOfSplitPairsAndStoredSizes) {
    SeqFile t("unused.sff", nullptr, InputFile::SFF_FILE);
    // Ids are numbered across files, so this file's four reads have the ids 10 to 13 and the
    // lookups must subtract the first id.
    t.firstSeqId = 10;
    for (uint64_t o : {100, 100, 300, 400}) t.appendFileOffset(o);
    for (uint32_t s : {UINTNULL, UINTNULL, 77u, UINTNULL}) t.appendFileSize(s);
    t.fileEndOffset = 450;
    // The next offset is also 100 and would give a size of 0, so the search goes on to the first
    // different one: 300 - 100 = 200.
    EXPECT_EQ(t.getFileByteSize(10), 200u);  // the other half sits at the same offset
    EXPECT_EQ(t.getFileByteSize(11), 200u);
    EXPECT_EQ(t.getFileByteSize(12), 77u);   // stored
    // No offset follows, so the end offset closes the entry: 450 - 400 = 50.
    EXPECT_EQ(t.getFileByteSize(13), 50u);   // last read: up to the end offset
}

// Runs the tests whose decodes end the process.
class SeqFileSffDeathTest : public ::testing::Test {
protected:
    // In this style the child starts the test program anew and runs the test from its beginning up
    // to the expected exit, instead of going on from a fork. Setup ahead of an EXPECT_EXIT is
    // therefore repeated in each child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Every length of an entry is checked against the decode buffers before use.
TEST_F(SeqFileSffDeathTest, MalformedEntriesEndWithTheReadError) {
    // Each case overwrites one length in an otherwise valid entry. An entry header starts with its
    // own length in 2 bytes, then the name length in 2 and the base count in 4, which gives the
    // field offsets 0, 2 and 4.
    struct Case {
        const char* what;
        size_t field;  // offset within the entry
        uint64_t value;
        int width;
    };
    const Case cases[] = {
        {"zero bases", 4, 0, 4},
        {"more bases than the buffers hold", 4, 10000, 4},
        {"name too long", 2, 994, 2},
        {"header shorter than its name", 0, 16, 2},
        {"header shorter than the fixed part", 0, 8, 2},
    };
    // Makes the directory alone; input and file stay null until open is called in the loop.
    SffFixture fx;
    const std::string good = SffWriter::oneRead(entry("bad", "TCAGGT"), kFlows);
    const size_t at = SffWriter(kFlows).headerLength();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        // SFF numbers are big-endian, so the value is patched in that byte order at its place in
        // the file.
        patchBE(bytes, at + c.field, c.value, c.width);
        fx.path = fx.dir.write(std::string("bad") + std::to_string(&c - cases) + ".sff", bytes);
        fx.open(kFlows);
        fx.file->appendFileOffset(at);
        fx.file->appendFileSize(UINTNULL);
        fx.file->fileEndOffset = bytes.size();
        Sequence s;
        // The pattern is anchored at both ends, so any other output on the error stream fails the
        // case as well.
        EXPECT_EXIT(fx.read(s, 0), ::testing::ExitedWithCode(255),
                    "^Error:  SFF read error at offset " + std::to_string(at) + "\\.\n$");
    }
    // A header and data section that together overflow the entry buffer.
    std::string bytes = good;
    // Each length is chosen to be tested in sum, not alone. With 10000 flows the data section
    // needs 20000 bytes of flow values and 3 * 9999 for indexes, bases and scores, 50000 after
    // padding; with the 65528-byte header that makes 115528.
    patchBE(bytes, at, 65528, 2);
    patchBE(bytes, at + 4, 9999, 4);
    fx.path = fx.dir.write("huge.sff", bytes);
    fx.open(10000);
    fx.file->appendFileOffset(at);
    fx.file->appendFileSize(UINTNULL);
    fx.file->fileEndOffset = bytes.size();
    Sequence s;
    // With 16 flows the common header is padded to 56 bytes, so 56 is the offset of the first
    // entry.
    EXPECT_EXIT(fx.read(s, 0), ::testing::ExitedWithCode(255), "^Error:  SFF read error at offset 56\\.\n$");
}

TEST_F(SeqFileSffDeathTest, FlowCountsAndFlowIndexesOutsideTheReadsFlows) {
    SffEntry e = entry("f", "TCAG");
    // The steps add up to the flows 1, 3, 23 and 24, so the third base is already out of range.
    e.flowIndexInc = {1, 2, 20, 1};  // flow 24 of 16
    SffFixture fx({e});
    Sequence s;
    EXPECT_EXIT(fx.read(s, 0), ::testing::ExitedWithCode(255), "Error:  SFF read error at offset 56\\.");
    // Flow 0 does not exist when counting from 1; using it would read the element before the
    // flowgram.
    e.flowIndexInc = {0, 2, 2, 1};  // a base called by flow 0
    SffFixture fx0({e});
    EXPECT_EXIT(fx0.read(s, 0), ::testing::ExitedWithCode(255), "Error:  SFF read error at offset 56\\.");
    // One flow too many, in the first 16 bases or after them.
    for (int len : {16, 17, 40}) {
        SffEntry over = SffWriter::idealEntry("o", std::string(size_t(len), 'A'), 16);
        over.flowIndexInc.assign(size_t(len), 0);
        over.flowIndexInc[0] = 1;
        // The first base is on flow 1, the bases between stay there, and the last step of 16 leads
        // to flow 17 of 16. The lengths 16, 17 and 40 put that base at the end of the first 16,
        // just after them, and further on.
        over.flowIndexInc[size_t(len - 1)] = 16;
        SffFixture fo({over});
        EXPECT_EXIT(fo.read(s, 0), ::testing::ExitedWithCode(255), "Error:  SFF read error at offset 56\\.") << len;
    }
    SffFixture wide({entry("w", "TCAG")});
    // One more than the 10000 flows the oversized entry above is opened with. The entry itself is
    // valid; the flow count alone must end the decode.
    wide.file->numFlows = 10001;
    EXPECT_EXIT(wide.read(s, 0), ::testing::ExitedWithCode(255), "Error:  SFF read error at offset 56\\.");
}

TEST_F(SeqFileSffDeathTest, TruncatedFiles) {
    const std::string full = SffWriter::oneRead(entry("cut", "TCAGGTTACC"), kFlows);
    const size_t at = SffWriter(kFlows).headerLength();
    struct Case {
        // keep is how many bytes of the file remain; the tables still describe the uncut file.
        size_t keep;
        uint32_t size;  // size given to the reader
        const char* message;
    };
    // The first cut falls inside the 16-byte fixed header. The second leaves that and the name but
    // no data. The third takes 9 bytes off the end, 2 of padding and 7 of the 10 scores, and gives
    // the stored size, so the entry is asked for as a whole.
    const Case cases[] = {
        {at + 10, UINTNULL, "Error:  Unable to read SFF entry\\."},
        {at + 20, UINTNULL, "Error:  getBytes\\(\\) unable to read SFF file:  cut.\\.sff"},
        {full.size() - 9, uint32_t(full.size() - at), "Error:  getBytes\\(\\) unable to read SFF file:  cut.\\.sff"},
    };
    SffFixture fx;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        fx.path = fx.dir.write("cut" + std::to_string(&c - cases) + ".sff", full.substr(0, c.keep));
        fx.open(kFlows);
        fx.file->appendFileOffset(at);
        fx.file->appendFileSize(c.size);
        // The end offset of the uncut file makes the reader expect bytes that are no longer there.
        fx.file->fileEndOffset = full.size();
        Sequence s;
        EXPECT_EXIT(fx.read(s, 0), ::testing::ExitedWithCode(255), c.message);
    }
}

// A file cut short while open: entries still in it read as before; an entry cut in two or lost
// ends with the error of an unmapped read.
TEST_F(SeqFileSffDeathTest, FileTruncatedWhileOpen) {
    std::mt19937 rng(9);
    std::vector<SffEntry> entries;
    // Entries of 300 bases and 800 flows take 2528 bytes each, so the 12 of them spread over
    // several pages.
    for (int i = 0; i < 12; i++) {
        std::string b(300, 'A');
        for (auto& c : b) c = "ACGT"[rng() % 4];
        entries.push_back(SffWriter::idealEntry("t" + std::to_string(i), b, 800));
    }
    const bool was = SeqFile::mapFiles;
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped);
        SeqFile::mapFiles = mapped;
        SffFixture fx(entries, 800);
        // The cut: a page boundary inside entry 2.
        const uint64_t cut = (fx.file->getFileByteOffset(2) + 4095) / 4096 * 4096;
        // The common header takes 840 bytes, so entry 2 starts at 5896 and the cut rounds up to
        // 8192, ahead of entry 3 at 8424. Were the cut to fall later, entry 2 would be intact and
        // the second check below would have nothing to find.
        ASSERT_LT(cut, fx.file->getFileByteOffset(3));
        // Runs in the child. Its own exit codes, 3 for a failed truncate, 4 for a wrong entry 1
        // and 5 for a decode that went through, differ from the 255 expected, so a failure tells
        // which step went wrong.
        auto cutAndRead = [&](int id) {
            Sequence s;
            // Reads an entry before the cut, so the file is already open, and mapped if that is
            // on, when it shrinks.
            fx.read(s, 0);
            if (truncate(fx.path.c_str(), off_t(cut)) != 0) _exit(3);
            fx.read(s, 1);
            if (fullBases(s) != entries[1].bases || s.flowgram != entries[1].flowgram) _exit(4);
            fx.read(s, id);
            _exit(5);
        };
        // Entry 11 lies wholly past the cut, so its header cannot be read. Entry 2 below still has
        // its header, and the error comes from the data behind it.
        EXPECT_EXIT(cutAndRead(11), ::testing::ExitedWithCode(255), "^Error:  Unable to read SFF entry\\.\n$");
        EXPECT_EXIT(cutAndRead(2), ::testing::ExitedWithCode(255),
                    "Error:  getBytes\\(\\) unable to read SFF file:  reads\\.sff");
    }
    SeqFile::mapFiles = was;
}

TEST_F(SeqFileSffDeathTest, UnreadableFile) {
    InputFile in("/nonexistent/x.sff", "/nonexistent/x.sff", "", "", false);
    // Construction must succeed for a path that does not exist; the failure belongs to openFile,
    // the one call made in the child.
    SeqFile f(&in, nullptr, 0, false);
    EXPECT_EXIT(f.openFile(), ::testing::ExitedWithCode(255),
                "^Error:  Unable to read sequence file:  /nonexistent/x\\.sff\n$");
}

// FASTA with quality file and FASTQ through the random-access path, with offsets from the import walk.
TEST(SeqFileText, FastaWithQualityByIdAndFromACallerBuffer) {
    TempDir dir("seqfilefa");
    const std::string fa = dir.write("r.fna", ">a trim=2-5\nACGTAC\n>b\nGGGG\n");
    dir.write("r.qual", ">a\n10 20 30 40 50 60\n>b\n1 2 3 4\n");
    InputFile in(false, fa, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, false);
    // The quality file was never named to InputFile; it has to be found from the name of the FASTA
    // file.
    ASSERT_TRUE(in.hasQual());
    SeqFile f(&in, nullptr, 0, false);
    FastaReader walk(&in, 0, 0);
    Sequence s;
    for (int i = 0; i < 2; ++i) {
        // The two walks advance in step: the bases of a read first, then its scores into the same
        // record.
        f.appendFileOffset(walk.readNextAndTell(&s, nullptr, nullptr, true, true));
        f.appendQualOffset(walk.readNextQualAndTell(&s, true));
        f.appendFileSize(UINTNULL);
        f.appendQualSize(UINTNULL);
    }
    f.fileEndOffset = readFileBytes(fa).size();
    f.qualFileEndOffset = readFileBytes(dir.file("r.qual")).size();
    // The first quality record is 3 bytes of header line and 18 of scores, so the second starts at
    // 21; that one is 3 + 8 = 11 bytes long, up to the end of the file.
    EXPECT_EQ(f.getQualByteOffset(1), 21u);
    EXPECT_EQ(f.getQualByteSize(1), 11u);

    uint16_t tag = 0;
    s.clear();
    EXPECT_FALSE(f.readSequence(&s, 0, 0, tag, false, false, true, true, false, false, false));
    EXPECT_STREQ(s.accno.c_str(), "a");
    EXPECT_EQ(fullBases(s), "ACGTAC");
    EXPECT_EQ(scoresOf(s), (std::vector<int>{10, 20, 30, 40, 50, 60}));
    ASSERT_NE(s.annot, nullptr);
    EXPECT_EQ(s.annot->trimStart, 2);

    // The caller's buffer holds the bases record and the quality record back to back: 8 bytes,
    // then 11. The two sizes passed below tell the decoder where one ends and the other starts.
    std::string buf = ">b\nGGGG\n>b\n1 2 3 4\n";
    s.clear();
    f.readSequence(&s, f.getFileByteOffset(1), 8, 0, 11, 0, tag, false, false, true, true, false, false, false,
                   reinterpret_cast<unsigned char*>(&buf[0]), true);
    EXPECT_EQ(fullBases(s), "GGGG");
    EXPECT_EQ(scoresOf(s), (std::vector<int>{1, 2, 3, 4}));

    SeqFile noQual("x.fna", nullptr, InputFile::FASTA_FILE);
    InputFile plain(fa, InputFile::FASTA_FILE, false);
    // Made from a path, this SeqFile has no InputFile of its own, so one without qualities is
    // attached by hand.
    noQual.inputFile = &plain;
    noQual.appendFileOffset(0);
    noQual.appendFileSize(UINTNULL);
    EXPECT_EQ(noQual.getQualByteOffset(0), 0u);
    EXPECT_EQ(noQual.getQualByteSize(0), 0u);
}

TEST(SeqFileText, SraPairNumbersFromTheFileName) {
    TempDir dir("seqfilefq");
    // The first record is 6 + 5 + 2 + 5 = 18 bytes, which is the second offset entered below. Its
    // name has no pair number, while the second already ends in /2.
    const std::string text = "@r1 x\nACGG\n+\nIIII\n@r2/2\nTTAC\n+\nIIII\n";
    struct Case {
        const char* file;
        InputFile::FastqAccnoType type;
        const char* name1;
        const char* bases1;
        const char* name2;
    };
    // With the SRA types, the _1 or _2 before the extension is added to a name without a pair
    // number, and a name that has one keeps it. SRAJOV also reverse-complements mate 1, so ACGG
    // becomes CCGT. Without the suffix in the file name, or with the general type, nothing is
    // added.
    const Case cases[] = {
        {"SRR012345_1.fastq", InputFile::SRAJOV_ACCNO, "r1/1", "CCGT", "r2/2"},
        {"SRR012345_2.fastq", InputFile::SRAJOV_ACCNO, "r1/2", "ACGG", "r2/2"},
        {"SRR012345_1.fastq", InputFile::SRA_ACCNO, "r1/1", "ACGG", "r2/2"},
        {"SRR012345.fastq", InputFile::SRA_ACCNO, "r1", "ACGG", "r2/2"},
        {"SRR012345_1.fastq", InputFile::GENERAL_ACCNO, "r1", "ACGG", "r2/2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.type));
        const std::string p = dir.write(c.file, text);
        InputFile in(false, p, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES, c.type, false);
        SeqFile f(&in, nullptr, 0, false);
        f.appendFileOffset(0);
        f.appendFileOffset(18);
        f.appendFileSize(UINTNULL);
        f.appendFileSize(UINTNULL);
        f.fileEndOffset = text.size();
        Sequence s;
        uint16_t tag = 0;
        f.readSequence(&s, 0, 0, tag, false, false, true, true, false, false, false);
        EXPECT_STREQ(s.accno.c_str(), c.name1);
        EXPECT_EQ(fullBases(s), c.bases1);
        s.clear();
        f.readSequence(&s, 1, 0, tag, false, false, true, true, false, false, false);
        EXPECT_STREQ(s.accno.c_str(), c.name2);
    }
}

// Simulated reads written as SFF, FASTA with .qual and FASTQ read back the same through SeqFile.
TEST(SeqFileText, SimulatedReadsReadBackFromEveryFormat) {
    TempDir dir("seqfilesim");
    FlowSimOptions opt;
    opt.numFlows = 300;
    opt.meanLength = 120;
    FlowSim sim(5, opt);
    const std::string refPath = dir.write("ref.fna", ">chrA desc\n" + sim.randomSequence(2000) + "\n>chrB\n" +
                                                         sim.randomSequence(1500) + "\n");
    ASSERT_TRUE(sim.loadReferenceFasta(refPath));
    ASSERT_EQ(sim.refNames(), (std::vector<std::string>{"chrA", "chrB"}));
    std::vector<SimRead> reads = sim.reads(20, 0.2);
    // Adds a read whose bases are given instead of drawn, and the check below makes sure the clip
    // leaves exactly these at its start.
    reads.push_back(sim.read("ACGAGTGCGT"));
    EXPECT_EQ(reads.back().clippedBases().substr(0, 10), "ACGAGTGCGT");
    ASSERT_TRUE(FlowSim::writeSff(dir.file("r.sff"), reads, opt, "<manifest/>"));
    ASSERT_TRUE(FlowSim::writeFasta(dir.file("r.fna"), dir.file("r.fna.qual"), reads, false));
    // The third argument selects scores at offset 64, which is why this file is opened with
    // ILLUMINA_SCORES below.
    ASSERT_TRUE(FlowSim::writeFastq(dir.file("r.fastq"), reads, true));

    // SFF: offsets from the import's walk.
    FILE* fp = fopen(dir.file("r.sff").c_str(), "rb");
    SffHeader h;
    SffFormat::readHeader(fp, dir.file("r.sff"), h);
    InputFile sffIn(dir.file("r.sff"), dir.file("r.sff"), "", "", false);
    SeqFile sff(&sffIn, nullptr, 0, false);
    sff.numFlows = h.numFlows;
    sff.bytesPerFlow = 2;
    uint64_t pos = h.headerLength;
    std::vector<unsigned char> buf;
    SffEntryInfo info;
    while (SffFormat::nextEntry(fp, h, dir.file("r.sff"), pos, info, buf)) {
        sff.appendFileOffset(info.offset);
        sff.appendFileSize(uint32_t(info.size));
    }
    fclose(fp);
    // The walk leaves pos after the last entry. Using the file size here would count whatever
    // follows the entries, such as the manifest, as part of the last read.
    sff.fileEndOffset = pos;
    ASSERT_EQ(sff.getNumEntries(), int(reads.size()));

    // FASTA with quality file and FASTQ (phred+64): offsets from the sequential walks.
    InputFile faIn(false, dir.file("r.fna"), InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                   InputFile::GENERAL_ACCNO, false);
    InputFile fqIn(false, dir.file("r.fastq"), InputFile::FASTQ_FILE, InputFile::ILLUMINA_SCORES,
                   InputFile::GENERAL_ACCNO, false);
    SeqFile fa(&faIn, nullptr, 0, false), fq(&fqIn, nullptr, 0, false);
    FastaReader faWalk(&faIn, 0, 0);
    FastqReader fqWalk(&fqIn, 0, 0);
    Sequence s;
    for (size_t i = 0; i < reads.size(); ++i) {
        fa.appendFileOffset(faWalk.readNextAndTell(&s, nullptr, nullptr, true, true));
        fa.appendQualOffset(faWalk.readNextQualAndTell(&s, true));
        fa.appendFileSize(UINTNULL);
        fa.appendQualSize(UINTNULL);
        // The FASTQ walk gives offset and size together, so the size is stored, while the FASTA
        // sizes are left to be worked out from neighbouring offsets.
        const auto e = fqWalk.readNextAndTell(&s, nullptr, nullptr, true, false);
        fq.appendFileOffset(e.first);
        fq.appendFileSize(uint32_t(e.second));
    }
    fa.fileEndOffset = readFileBytes(dir.file("r.fna")).size();
    fa.qualFileEndOffset = readFileBytes(dir.file("r.fna.qual")).size();
    fq.fileEndOffset = readFileBytes(dir.file("r.fastq")).size();

    uint16_t tag = 0;
    for (int i = int(reads.size()) - 1; i >= 0; --i) {  // backwards: true random access
        const SimRead& r = reads[size_t(i)];
        SCOPED_TRACE(r.entry.name);
        const std::vector<int> allQuals(r.entry.quals.begin(), r.entry.quals.end());
        // The clips count from 1 and include both ends: 5 and 100 select the elements 4 to 99,
        // which are 96 scores.
        const std::vector<int> clipQuals(allQuals.begin() + r.clipLeft() - 1, allQuals.begin() + r.clipRight());
        s.clear();
        sff.readSequence(&s, i, 0, tag, false, false, true, true, true, false, false);
        EXPECT_EQ(fullBases(s), r.entry.bases);
        EXPECT_EQ(clippedBases(s), r.clippedBases());
        EXPECT_EQ(scoresOf(s), allQuals);
        EXPECT_EQ(s.flowgram, r.entry.flowgram);
        s.clear();
        fa.readSequence(&s, i, 0, tag, false, false, true, true, false, false, false);
        EXPECT_STREQ(s.accno.c_str(), r.entry.name.c_str());
        EXPECT_EQ(fullBases(s), r.entry.bases);
        EXPECT_EQ(scoresOf(s), allQuals);
        ASSERT_NE(s.annot, nullptr);
        // FASTA keeps the whole read and carries the clips as a trim note in the header line, so
        // the bases compare unclipped and the clips are checked through the annotation.
        EXPECT_EQ(s.annot->trimStart, r.clipLeft());
        EXPECT_EQ(s.annot->trimEnd, r.clipRight());
        s.clear();
        fq.readSequence(&s, i, 0, tag, false, false, true, true, false, false, false);
        // The FASTQ file holds the clipped part alone, so its full bases equal the clipped bases
        // of the simulated read.
        EXPECT_EQ(fullBases(s), r.clippedBases());
        EXPECT_EQ(scoresOf(s), clipQuals);
    }
}
