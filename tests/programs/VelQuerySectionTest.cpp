// velQuery sections, flowgrams and qualities on a mapping project that the engine aligned
// (simulated reads over a random genome), with a hand-made contig index over the reference's
// chords: a gap record, then a contig record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "GuiMetadataWriter.h"
#include "ProgramRun.h"
#include "QueryClient.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "query/VelQuery.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace {

const std::string kVelQuery = std::string(VEL_BIN_DIR) + "/velQuery";
const std::string kVelmor = std::string(VEL_BIN_DIR) + "/velmor";
using Lines = std::vector<std::string>;
using QC = QueryClient;

std::string revComp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : 'N';
    return r;
}

std::string noPads(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != '-') r += c;
    return r;
}

// The project, aligned once for every test; the reference's chords tile it, the first third
// of them as gap00001, the rest as contig00001.
struct Mapped {
    std::unique_ptr<AlignProject> p;
    int gapBases = 0, gapCols = 0, refLen = 0;
    std::vector<std::string> readBases;  ///< clipped bases by read id (empty for the reference)

    Mapped() {
        const int genomeLength = 12000;
        p.reset(new AlignProject(true, 4141, genomeLength, genomeLength * 12 / 240, AlignProject::readOptions(240)));
        for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"}) {
            FILE* out = fopen(p->fx.typeFile(f).c_str(), "w");
            if (out != nullptr) fclose(out);
        }
        AlignProject& a = *p;
        a.fx.edit([&](Context& c) {
            c.refFiles.push_back(new InputFile(true, a.refPath, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                               InputFile::GENERAL_ACCNO, false));
            const std::string link = c.sffDir + "/reads.sff";
            if (symlink(a.sffPath.c_str(), link.c_str()) != 0) abort();
            c.readFiles.push_back(new InputFile(link, a.sffPath, "", "", false));
        });
        // The engine stops before the output phase in this build, after its checkpoint; a build
        // with the output phase ends with 0 and writes its own index, replaced below.
        const ChildResult r = runProgram(kVelmor, {"-quiet", "-cpu", "2", a.fx.dir()}, "", {}, 600000);
        if (r.status != 0 && r.status != 255) abort();

        std::unique_ptr<AlignProject::Run> run = a.loadState();
        const ChordMatrix* m = run->matrix;
        SeqCache* store = run->store;
        refLen = store->getSeqLength(0);
        const std::pair<int, int> gap = GuiMetadataWriter::writeReferenceIndex(m, 0, 1.0 / 3, a.fx.typeFile(".GuiMetadata"));
        gapBases = gap.first;
        gapCols = gap.second;

        readBases.resize(size_t(store->getNumSequences()));
        stringbuffer sb;
        for (int id = 1; id < store->getNumSequences(); id++) {
            Sequence* seq = store->getSequence(id, true, false, false, false);
            sb.clear();
            if (seq != nullptr && seq->length > 0) seq->bases.getSequence(sb, seq->clipOffset, seq->length);
            readBases[size_t(id)] = sb.c_str();
        }
    }
};

Mapped* gMapped = nullptr;

class VelQuerySections : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gMapped = new Mapped(); }
    static void TearDownTestSuite() {
        delete gMapped;
        gMapped = nullptr;
    }
};

// One parsed "getAlignSection" reply.
struct Section {
    int numRows = 0;
    unsigned startCol = 0;
    struct Rec {
        std::string name, kind;
        int startPos = 0, offset = 0;
        unsigned endCol = 0;
        std::string text;
    };
    std::vector<Rec> recs;
    struct Row {
        std::string accno;
        int seqId = 0, sff = 0, quals = 0, seqStart = 0, startCol = 0, seqEnd = 0, endCol = 0;
        std::string strand, chars;
    };
    std::vector<Row> rows;
    long long lowest = 0;
    std::string lastText;
    unsigned endCol = 0;
};

Section parseSection(const Lines& l) {
    Section s;
    size_t i = 1;
    s.numRows = std::stoi(l.at(i++));
    s.startCol = unsigned(std::stoul(l.at(i++)));
    const int numRecs = std::stoi(l.at(i++));
    for (int k = 0; k < numRecs; k++) {
        Section::Rec r;
        r.name = l.at(i++);
        r.kind = l.at(i++);
        r.startPos = std::stoi(l.at(i++));
        EXPECT_EQ(l.at(i++), "consensus");
        EXPECT_EQ(l.at(i++), "seqID=0");
        r.offset = std::stoi(l.at(i++));
        r.endCol = unsigned(std::stoul(l.at(i++)));
        EXPECT_EQ(l.at(i++), "U");
        r.text = l.at(i++);
        s.recs.push_back(r);
    }
    for (int k = 0; k < s.numRows; k++) {
        Section::Row r;
        r.accno = l.at(i++);
        r.seqId = std::stoi(l.at(i++));
        r.sff = std::stoi(l.at(i++));
        r.quals = std::stoi(l.at(i++));
        r.seqStart = std::stoi(l.at(i++));
        r.startCol = std::stoi(l.at(i++));
        r.seqEnd = std::stoi(l.at(i++));
        r.endCol = std::stoi(l.at(i++));
        r.strand = l.at(i++);
        r.chars = l.at(i++);
        s.rows.push_back(r);
    }
    EXPECT_EQ(l.at(i++), "endSeqs");
    s.lowest = std::stoll(l.at(i++));
    s.lastText = l.at(i++);
    s.endCol = unsigned(std::stoul(l.at(i++)));
    EXPECT_EQ(l.at(i++), "U");
    EXPECT_EQ(l.at(i++), "endOfFile");
    EXPECT_EQ(i, l.size());
    return s;
}

Lines askSection(QueryClient& c, unsigned a, unsigned b) {
    return c.request("getAlignSection contigIndex=0 startBaseNum=" + std::to_string(a) +
                         " endBaseNum=" + std::to_string(b),
                     QC::END_OF_FILE, 60000);
}

// Row 0 is the reference: without pads it is the genome over a..b; every read row without pads
// is the read's bases over its positions.
void checkSection(const Section& s, unsigned a, unsigned b) {
    const Mapped& m = *gMapped;
    ASSERT_GE(s.numRows, 1);
    const Section::Row& ref = s.rows[0];
    EXPECT_EQ(ref.seqId, 0);
    EXPECT_EQ(ref.sff, 0);
    const unsigned width = s.endCol - s.startCol;
    std::string refText;
    for (const Section::Rec& r : s.recs) refText += r.text;
    EXPECT_EQ(refText.size(), width);
    EXPECT_EQ(noPads(refText), m.p->genome.substr(a - 1, b - a + 1));
    EXPECT_LE(s.lowest, (long long)b);
    for (size_t k = 1; k < s.rows.size(); k++) {
        const Section::Row& r = s.rows[k];
        SCOPED_TRACE(r.accno);
        EXPECT_EQ(r.sff, 1);
        EXPECT_EQ(r.quals, 1);
        ASSERT_GT(r.seqId, 0);
        const std::string& bases = m.readBases[size_t(r.seqId)];
        const std::string got = noPads(r.chars);
        if (r.strand == "U") {
            ASSERT_LE(r.seqStart, r.seqEnd);
            EXPECT_EQ(got, bases.substr(size_t(r.seqStart - 1), size_t(r.seqEnd - r.seqStart + 1)));
        } else {
            ASSERT_EQ(r.strand, "C");
            const int lo = std::min(r.seqStart, r.seqEnd), hi = std::max(r.seqStart, r.seqEnd);
            EXPECT_EQ(got, revComp(bases.substr(size_t(lo - 1), size_t(hi - lo + 1))));
        }
    }
}

TEST_F(VelQuerySections, StretchesOfTheReferenceAndTheirRows) {
    const Mapped& m = *gMapped;
    QueryClient c(kVelQuery, {m.p->fx.dir()});
    ASSERT_TRUE(c.waitReady(60000));
    const Lines refs = c.request("getRefSeqList", QC::END_OF_FILE);
    ASSERT_EQ(refs.size(), 3u);
    const std::string refName = refs[1];
    const Lines meta = c.request("getReferencesMeta", QC::END_OF_FILE);
    ASSERT_EQ(meta.size(), 9u);
    EXPECT_EQ(meta[1], "1");
    EXPECT_EQ(meta[2], "0");
    EXPECT_EQ(meta[4], std::to_string(m.refLen));
    EXPECT_EQ(meta[6], "1");  // one contig
    EXPECT_EQ(meta[7], "1");  // one gap
    EXPECT_EQ(c.request("getReferenceContigsInfo seqID=0", QC::END_OF_FILE).size(), 8u);
    EXPECT_EQ(c.request("getReferenceContigsInfo seqID=3", QC::END_OF_FILE),
              (Lines{"OK getReferenceContigsInfo command received", "Error:  Requested sequence is not a reference.",
                     "endOfFile"}));

    // The whole gap record: one block, offset 0, the record's text.
    Section s = parseSection(askSection(c, 1, unsigned(m.gapBases)));
    ASSERT_EQ(s.recs.size(), 1u);
    EXPECT_EQ(s.recs[0].kind, "gap");
    EXPECT_EQ(s.startCol, 0u);
    EXPECT_EQ(s.endCol, unsigned(m.gapCols));
    checkSection(s, 1, unsigned(m.gapBases));
    EXPECT_GT(s.numRows, 10);  // the engine placed reads there

    // Across the gap's end: "gap" then "consensus", the second offset by the gap's columns.
    const unsigned a = unsigned(m.gapBases) - 300, b = unsigned(m.gapBases) + 700;
    s = parseSection(askSection(c, a, b));
    ASSERT_EQ(s.recs.size(), 2u);
    EXPECT_EQ(s.recs[0].kind, "gap");
    EXPECT_EQ(s.recs[1].kind, "consensus");
    EXPECT_EQ(s.recs[0].offset, 0);
    EXPECT_EQ(unsigned(s.recs[1].offset), unsigned(m.gapCols) - s.startCol);
    EXPECT_EQ(s.lastText, s.recs[1].text);
    checkSection(s, a, b);

    // From the contig's first base: the gap record's end position is that base (one past the
    // gap's last), yet the gap holds none of the stretch and sends no block.
    const unsigned cs = unsigned(m.gapBases) + 1;
    s = parseSection(askSection(c, cs, cs + 400));
    ASSERT_EQ(s.recs.size(), 1u);
    EXPECT_EQ(s.recs[0].name, "contig00001");
    EXPECT_EQ(s.recs[0].offset, 0);
    EXPECT_EQ(s.startCol, unsigned(m.gapCols));
    EXPECT_EQ(s.lastText, s.recs[0].text);
    checkSection(s, cs, cs + 400);
    // Up to the gap's last base: the gap alone.
    s = parseSection(askSection(c, cs - 200, cs - 1));
    ASSERT_EQ(s.recs.size(), 1u);
    EXPECT_EQ(s.recs[0].kind, "gap");
    EXPECT_EQ(s.endCol, unsigned(m.gapCols));
    checkSection(s, cs - 200, cs - 1);

    // Refused positions leave the section built: the same stretch answers alike afterwards.
    const Lines again = askSection(c, a, b);
    EXPECT_EQ(askSection(c, 0, 10),
              (Lines{"OK - getAlignSection command received",
                     "Error:  Invalid start..end base pair positions: 0..10 for " + refName + " 1.." +
                         std::to_string(m.refLen),
                     "endOfFile"}));
    EXPECT_EQ(askSection(c, a, b), again);

    // Random windows anywhere, the last one at the reference's end.
    std::mt19937 rng(7);
    for (int k = 0; k < 12; k++) {
        const unsigned len = 1 + rng() % 1500;
        unsigned from = 1 + rng() % unsigned(m.refLen);
        if (k == 11) from = unsigned(m.refLen) - len + 1;
        const unsigned to = std::min(unsigned(m.refLen), from + len - 1);
        SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
        checkSection(parseSection(askSection(c, from, to)), from, to);
    }
    EXPECT_EQ(c.finish(), 0);
}

TEST_F(VelQuerySections, FlowgramsAndQualitiesOfStoredReads) {
    const Mapped& m = *gMapped;
    QueryClient c(kVelQuery, {m.p->fx.dir()});
    ASSERT_TRUE(c.waitReady(60000));
    // The reference (FASTA) has no flowgram.
    EXPECT_EQ(c.request("getFlowgram seqID=0", QC::END_OF_FILE),
              (Lines{"OK getFlowgram command received", "ERR no flowgram", "endOfFile"}));
    EXPECT_EQ(c.request("getFlowgramLiteral seqID=0", QC::END_OF_FILE),
              (Lines{"OK getFlowgramLiteral command received", "Error:  No flowgram.", "endOfFile"}));
    for (int id : {1, 2, 5}) {
        SCOPED_TRACE(id);
        const std::string sid = std::to_string(id);
        const Lines fwd = c.request("getFlowgram seqID=" + sid + " forward=true", QC::END_OF_FILE);
        const Lines rev = c.request("getFlowgram seqID=" + sid, QC::END_OF_FILE);
        ASSERT_EQ(fwd.size(), 6u);
        ASSERT_EQ(rev.size(), 6u);
        EXPECT_EQ(fwd[2], m.readBases[size_t(id)]);
        EXPECT_EQ(rev[2], revComp(fwd[2]));
        EXPECT_EQ(rev[3], fwd[3]);  // the flowgram keeps its order
        EXPECT_EQ(c.request("getFlowgram seqID=" + sid + " forward=true", QC::END_OF_FILE), fwd);

        const Lines lit = c.request("getFlowgramLiteral seqID=" + sid + " raw=true", QC::END_OF_FILE);
        ASSERT_EQ(lit.size(), 11u);
        EXPECT_EQ(lit[2], fwd[2]);
        EXPECT_EQ(lit[8].size(), m.p->reads.at(0).entry.flowgram.size());
        EXPECT_EQ(lit[8].find_first_not_of("ACGT"), std::string::npos);
        EXPECT_NE(lit[9].find(lit[2]), std::string::npos);  // the untrimmed bases hold the clipped ones
        const Lines plain = c.request("getFlowgramLiteral seqID=" + sid + " raw=TRUE", QC::END_OF_FILE);
        Lines expected(lit.begin(), lit.begin() + 9);
        expected.push_back("endOfFile");
        EXPECT_EQ(plain, expected);

        const Lines q = c.request("getQualityScores seqID=" + sid, QC::END_OF_FILE);
        ASSERT_EQ(q.size(), 6u) << q[1];
        EXPECT_EQ(q[1], lit[3]);  // orientation
        EXPECT_EQ(q[2], lit[4]);
        EXPECT_EQ(q[3], lit[5]);
    }
    EXPECT_EQ(c.finish(), 0);
}

// Everything a server wrote to its reply file since the last call.
std::string takeReply(FILE* f) {
    fflush(f);
    rewind(f);
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    if (ftruncate(fileno(f), 0) != 0) ADD_FAILURE();
    rewind(f);
    return s;
}

TEST_F(VelQuerySections, LazyAndWholeGraphLoadingAnswerAlike) {
    const Mapped& m = *gMapped;
    std::string dir = m.p->fx.dir();
    char name[] = "velQuery";
    char* argv[] = {name, &dir[0], nullptr};
    VelQuery lazy, whole;
    lazy.initialize(2, argv);
    whole.initialize(2, argv);
    ASSERT_TRUE(lazy.lazyChords);
    // The whole graph, as a state file without the offset table is read.
    whole.chordMatrix->read(whole.context->cmmPath);
    whole.lazyChords = false;
    lazy.out = tmpfile();
    whole.out = tmpfile();
    std::mt19937 rng(11);
    for (int k = 0; k < 20; k++) {
        const unsigned from = 1 + rng() % unsigned(m.refLen);
        const unsigned to = std::min(unsigned(m.refLen), from + unsigned(rng() % 2000));
        lazy.getAlignSection(0, from, to);
        whole.getAlignSection(0, from, to);
        const std::string a = takeReply(lazy.out), b = takeReply(whole.out);
        EXPECT_EQ(a, b) << from << ".." << to;
        EXPECT_NE(a.find("endSeqs"), std::string::npos);
    }
    // Lazy loading read only the chords the sections named.
    int loaded = 0;
    for (int id = 0; id < lazy.chordMatrix->getNumChords(); id++) loaded += lazy.chordMatrix->getChord(id) != nullptr;
    EXPECT_LE(loaded, whole.chordMatrix->getNumChords());
    fclose(lazy.out);
    fclose(whole.out);
    lazy.out = whole.out = stdout;
}

TEST_F(VelQuerySections, OneShotPrintsOneSection) {
    const Mapped& m = *gMapped;
    const std::string dir = m.p->fx.dir();
    QueryClient c(kVelQuery, {dir});
    ASSERT_TRUE(c.waitReady(60000));
    const std::string refName = c.request("getRefSeqList", QC::END_OF_FILE).at(1);
    EXPECT_EQ(c.finish(), 0);

    const unsigned cs = unsigned(m.gapBases) + 1, ce = unsigned(m.refLen);  // contig00001's bases
    ChildResult r = runProgram(kVelQuery, {"-refseq," + refName + ",100,300", "-refseq,none,1,2", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("ready"), std::string::npos);
    EXPECT_NE(r.out.find("\n>gap00001 len: " + std::to_string(m.gapBases) + " (" + std::to_string(m.gapCols) +
                         "), mapped to: " + refName + " from 1 (0) to " + std::to_string(m.gapBases) + " ("),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(">Consensus sequence (starting from 0. alignment column) \n"), std::string::npos);
    EXPECT_NE(r.out.find(" cols (bases 100..300, cols "), std::string::npos);
    EXPECT_NE(r.out.find("Consensus:"), std::string::npos);

    // A mapping contig's last base is its end position less one.
    r = runProgram(kVelQuery, {"-contig00001," + std::to_string(cs) + "," + std::to_string(ce), dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n>contig00001 len: "), std::string::npos);
    r = runProgram(kVelQuery, {"-contig00001," + std::to_string(cs) + "," + std::to_string(ce + 1), dir});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Error:  Invalid basepair positions " + std::to_string(cs) + ".." + std::to_string(ce + 1) +
                         " for 'contig00001' which is mapped to '" + refName + "' from base " + std::to_string(cs) +
                         " to " + std::to_string(ce) + "\n"),
              std::string::npos)
        << r.err;
    // A name differing in case only is no reference.
    std::string upper = refName;
    for (char& ch : upper) ch = char(toupper(ch));
    if (upper != refName) {
        r = runProgram(kVelQuery, {"-refseq," + upper + ",1,2", dir});
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("Error:  Invalid RefSeq Name: " + upper + "\n"), std::string::npos);
    }
}

}  // namespace
