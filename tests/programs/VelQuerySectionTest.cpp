// velQuery sections, flowgrams and qualities on a mapping project that the engine aligned
// (simulated reads over a random genome), with a hand-made contig index over the reference's
// chords: a gap record, then a contig record. Then sections on the finished mapping and assembly
// projects that velRefAlign and velDenovo make of the bundled sample, checked against their
// contigs, reads and reference as Biopython reads them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "GuiMetadataWriter.h"
#include "ProgramRun.h"
#include "QueryClient.h"
#include "TempDir.h"
#include "TextLines.h"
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
        // A value followed by ';' and later a blank ends at the blank, and converts up to the ';'.
        EXPECT_EQ(c.request("getFlowgram seqID=" + sid + ";raw=1 forward=true", QC::END_OF_FILE), fwd);
        EXPECT_EQ(c.request("getFlowgram seqID=" + sid + ";forward=true", QC::END_OF_FILE), fwd);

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

/// Two servers on one project: `lazy` loads chords as sections need them, `whole` reads the
/// whole graph first, as a state file without the offset table is read. Replies go to temporary
/// files.
void openLazyAndWhole(std::string dir, VelQuery& lazy, VelQuery& whole) {
    char name[] = "velQuery";
    char* argv[] = {name, &dir[0], nullptr};
    lazy.initialize(2, argv);
    whole.initialize(2, argv);
    whole.chordMatrix->read(whole.context->cmmPath);
    whole.lazyChords = false;
    lazy.out = tmpfile();
    whole.out = tmpfile();
}

TEST_F(VelQuerySections, LazyAndWholeGraphLoadingAnswerAlike) {
    const Mapped& m = *gMapped;
    VelQuery lazy, whole;
    openLazyAndWhole(m.p->fx.dir(), lazy, whole);
    ASSERT_TRUE(lazy.lazyChords);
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


// ---- Finished projects of the bundled sample ----

const std::string kSampleDir = std::string(VEL_SOURCE_DIR) + "/sample";
const char kPython[] = "/usr/bin/python3";

// Prints "name<TAB>bases" for each record of a FASTA or FASTQ file as Biopython reads it.
const char kDumpSeqs[] = R"PY(
import sys
from Bio import SeqIO
for r in SeqIO.parse(sys.argv[2], sys.argv[1]):
    print(r.id + "\t" + str(r.seq).upper())
)PY";

std::map<std::string, std::string> biopythonSeqs(const std::string& format, const std::string& path) {
    std::map<std::string, std::string> out;
    const ChildResult r = runProgram(kPython, {"-c", kDumpSeqs, format, path}, "", {}, 60000);
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
    for (const std::string& l : lines(r.out)) {
        const size_t tab = l.find('\t');
        if (tab != std::string::npos) out[l.substr(0, tab)] = l.substr(tab + 1);
    }
    return out;
}

// One record of a sample project's index, as the whole-reference section shows it.
struct SampleRecord {
    std::string name;
    bool gap = false;
    unsigned startPos = 0, lastBase = 0, startCol = 0, endCol = 0;
    std::string text;
};

// A sample project made by the one-shot command (velRefAlign -nrm or velDenovo -nrm), with its
// contigs, the reads and the reference read by Biopython and its records through the server.
struct SampleProject {
    TempDir t{"velquerysample"};
    bool mapping;
    bool built = false, biopython = false;
    std::string dir, refName;
    unsigned refLen = 0;
    std::vector<SampleRecord> records;
    std::map<std::string, std::string> contigs, reads;
    std::string reference;  ///< mapping: the reference's bases
    std::string refRow;     ///< mapping: the reference row of the whole-reference section

    explicit SampleProject(bool map) : mapping(map) {
        dir = t.file(map ? "mapping_sample" : "assembly_sample");
        // One thread for the assembly, whose alignment order otherwise depends on thread timing.
        std::vector<std::string> args{"-nrm", "-cpu", map ? "4" : "1", "-o", dir};
        if (map) args.push_back(kSampleDir + "/reference.fna");
        args.push_back(kSampleDir + "/reads.fastq");
        const ChildResult r =
            runProgram(std::string(VEL_BIN_DIR) + (map ? "/velRefAlign" : "/velDenovo"), args, t.path(), {}, 300000);
        if (r.status != 0) {
            ADD_FAILURE() << r.out << r.err;
            return;
        }
        built = true;
        biopython = access(kPython, X_OK) == 0 && runProgram(kPython, {"-c", "import Bio.SeqIO"}).status == 0;
        if (!biopython) return;
        contigs = biopythonSeqs("fasta", dir + (map ? "/mapping" : "/assembly") + "/JovAllContigs.fna");
        reads = biopythonSeqs("fastq", kSampleDir + "/reads.fastq");
        if (map) {
            const std::map<std::string, std::string> ref = biopythonSeqs("fasta", kSampleDir + "/reference.fna");
            if (ref.size() == 1) reference = ref.begin()->second;
        }

        QueryClient c(kVelQuery, {dir});
        if (!c.waitReady(60000)) {
            ADD_FAILURE() << "no ready";
            built = false;
            return;
        }
        refName = c.request("getRefSeqList", QC::END_OF_FILE).at(1);
        const Lines meta = c.request(map ? "getReferencesMeta" : "getContigsMeta", QC::END_OF_FILE);
        refLen = unsigned(std::stoul(meta.at(4)));  // the reference's length, the contig's bases
        const Section s = parseSection(askSection(c, 1, refLen));
        for (const Section::Rec& b : s.recs) {
            SampleRecord rec;
            rec.name = b.name;
            rec.gap = b.kind == "gap";
            rec.startPos = unsigned(b.startPos);
            rec.lastBase = rec.startPos + unsigned(noPads(b.text).size()) - 1;
            rec.endCol = b.endCol;
            rec.startCol = b.endCol - unsigned(b.text.size());
            rec.text = b.text;
            records.push_back(rec);
        }
        if (map && !s.rows.empty()) refRow = s.rows[0].chars;
        c.finish();
    }

    const SampleRecord* record(const std::string& name) const {
        for (const SampleRecord& r : records)
            if (r.name == name) return &r;
        return nullptr;
    }
};

SampleProject* gSample[2] = {nullptr, nullptr};

class VelQuerySample : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        for (SampleProject*& p : gSample) {
            delete p;
            p = nullptr;
        }
    }
    // The project of that kind, made on first use.
    static const SampleProject& project(bool mapping) {
        SampleProject*& p = gSample[mapping ? 1 : 0];
        if (p == nullptr) p = new SampleProject(mapping);
        return *p;
    }
};

#define SAMPLE_PROJECT(var, mapping)                                          \
    const SampleProject& var = project(mapping);                              \
    ASSERT_TRUE(var.built);                                                   \
    if (!var.biopython) GTEST_SKIP() << "no Biopython at " << kPython;        \
    ASSERT_FALSE(var.records.empty())

// Every file below dir (links not followed): its bytes and modification time.
std::map<std::string, std::pair<std::string, long long>> treeSnapshot(const std::string& dir) {
    std::map<std::string, std::pair<std::string, long long>> files;
    std::vector<std::string> todo{dir};
    while (!todo.empty()) {
        const std::string d = todo.back();
        todo.pop_back();
        DIR* dp = opendir(d.c_str());
        if (dp == nullptr) continue;
        while (const dirent* e = readdir(dp)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            const std::string path = d + "/" + n;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                todo.push_back(path);
            } else {
                files[path] = {S_ISREG(st.st_mode) ? readFileBytes(path) : std::string(),
                               (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
            }
        }
        closedir(dp);
    }
    return files;
}

// A section of a sample project: every block is the part of its record over a..b, without pads
// the contig's bases in "JovAllContigs.fna" (a gap's: the reference's); every row without pads
// is its read's bases over its positions (row 0 of a mapping section: the reference over a..b);
// the line after "endSeqs" is the smallest of b, the blocks' and the rows' first positions.
void checkSampleSection(const SampleProject& p, const Section& s, unsigned a, unsigned b) {
    ASSERT_FALSE(s.recs.empty());
    ASSERT_LT(s.startCol, s.endCol);
    const unsigned width = s.endCol - s.startCol;
    long long lowest = b;
    unsigned blocks = 0;
    for (const Section::Rec& r : s.recs) {
        SCOPED_TRACE(r.name);
        const SampleRecord* rec = p.record(r.name);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(r.kind, rec->gap ? "gap" : "consensus");
        EXPECT_EQ(unsigned(r.startPos), rec->startPos);
        EXPECT_EQ(r.endCol, rec->endCol);
        EXPECT_EQ(unsigned(r.offset), rec->startCol > s.startCol ? rec->startCol - s.startCol : 0u);
        const unsigned lo = std::max(a, rec->startPos), hi = std::min(b, rec->lastBase);
        ASSERT_LE(lo, hi) << "a block without bases of the stretch";
        const std::string expected = rec->gap ? p.reference.substr(lo - 1, hi - lo + 1)
                                              : p.contigs.at(r.name).substr(lo - rec->startPos, hi - lo + 1);
        EXPECT_EQ(noPads(r.text), expected) << lo << ".." << hi;
        blocks += unsigned(r.text.size());
        lowest = std::min<long long>(lowest, r.startPos);
    }
    EXPECT_EQ(blocks, width);
    EXPECT_EQ(s.lastText, s.recs.back().text);
    ASSERT_EQ(size_t(s.numRows), s.rows.size());
    if (p.mapping) {
        ASSERT_GE(s.numRows, 1);
        const Section::Row& ref = s.rows[0];
        EXPECT_EQ(ref.seqId, 0);
        EXPECT_EQ(ref.accno, p.refName);
        EXPECT_EQ(ref.startCol, 0);
        EXPECT_EQ(unsigned(ref.endCol), width);
        EXPECT_EQ(noPads(ref.chars), p.reference.substr(a - 1, b - a + 1));
    }
    for (size_t k = p.mapping ? 1 : 0; k < s.rows.size(); k++) {
        const Section::Row& r = s.rows[k];
        SCOPED_TRACE(r.accno);
        EXPECT_EQ(r.sff, 0);
        EXPECT_EQ(r.quals, 1);
        ASSERT_EQ(r.chars.size(), size_t(r.endCol - r.startCol));
        EXPECT_GE(r.startCol, 0);
        EXPECT_LE(unsigned(r.endCol), width);
        const auto it = p.reads.find(r.accno);
        ASSERT_NE(it, p.reads.end());
        const int lo = std::min(r.seqStart, r.seqEnd), hi = std::max(r.seqStart, r.seqEnd);
        ASSERT_GE(lo, 1);
        ASSERT_LE(size_t(hi), it->second.size());
        const std::string bases = it->second.substr(size_t(lo - 1), size_t(hi - lo + 1));
        if (r.strand == "U") {
            EXPECT_LE(r.seqStart, r.seqEnd);
            EXPECT_EQ(noPads(r.chars), bases);
        } else {
            ASSERT_EQ(r.strand, "C");
            EXPECT_GE(r.seqStart, r.seqEnd);
            EXPECT_EQ(noPads(r.chars), revComp(bases));
        }
        lowest = std::min<long long>(lowest, r.seqStart);
    }
    EXPECT_EQ(s.lowest, lowest);
    EXPECT_LE(s.lowest, (long long)b);
}

Section sampleSection(QueryClient& c, const SampleProject& p, unsigned a, unsigned b) {
    SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b));
    const Section s = parseSection(askSection(c, a, b));
    checkSampleSection(p, s, a, b);
    return s;
}

// The first column holding a base right after pad columns, and that base's number (counted from
// the text's first column, base first).
std::pair<unsigned, unsigned> baseAfterPads(const std::string& text, unsigned first) {
    unsigned base = first;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '-') continue;
        if (i > 0 && text[i - 1] == '-') return {unsigned(i), base};
        base++;
    }
    return {0, 0};
}

// Random stretches anywhere on the reference, checked whole.
void randomSampleSections(QueryClient& c, const SampleProject& p, unsigned seed) {
    std::mt19937 rng(seed);
    for (int k = 0; k < 15; k++) {
        const unsigned len = 1 + rng() % 3000;
        const unsigned from = k == 0 ? 1 : k == 1 ? p.refLen - len + 1 : 1 + rng() % p.refLen;
        sampleSection(c, p, from, std::min(p.refLen, from + len - 1));
    }
}

// Refused positions: the exact error line, and the section before them still answers alike.
void refusedSampleSections(QueryClient& c, const SampleProject& p, unsigned a, unsigned b) {
    const Lines before = askSection(c, a, b);
    const std::string tail = " for " + p.refName + " 1.." + std::to_string(p.refLen);
    const struct {
        unsigned a, b;
    } bad[] = {{0, 10}, {500, 400}, {1, p.refLen + 1}, {0, 0}};
    for (const auto& q : bad) {
        EXPECT_EQ(askSection(c, q.a, q.b),
                  (Lines{"OK - getAlignSection command received",
                         "Error:  Invalid start..end base pair positions: " + std::to_string(q.a) + ".." +
                             std::to_string(q.b) + tail,
                         "endOfFile"}));
    }
    EXPECT_EQ(askSection(c, a, b), before);
}

TEST_F(VelQuerySample, MappingSectionsOfGapsAndTheContig) {
    SAMPLE_PROJECT(p, true);
    // gap00001, contig00001, gap00002 tile the reference, columns and bases.
    ASSERT_EQ(p.records.size(), 3u);
    EXPECT_EQ(p.records[0].name, "gap00001");
    EXPECT_EQ(p.records[1].name, "contig00001");
    EXPECT_EQ(p.records[2].name, "gap00002");
    EXPECT_EQ(p.records[0].startPos, 1u);
    EXPECT_EQ(p.records[0].startCol, 0u);
    for (size_t k = 1; k < p.records.size(); k++) {
        EXPECT_EQ(p.records[k].startPos, p.records[k - 1].lastBase + 1);
        EXPECT_EQ(p.records[k].startCol, p.records[k - 1].endCol);
    }
    EXPECT_EQ(p.records.back().lastBase, p.refLen);
    const SampleRecord& contig = p.records[1];
    // The contig's bases are the reference's positions it covers.
    ASSERT_EQ(p.contigs.size(), 1u);
    ASSERT_EQ(p.contigs.at("contig00001").size(), contig.lastBase - contig.startPos + 1);

    const auto before = treeSnapshot(p.dir);
    QueryClient c(kVelQuery, {p.dir});
    ASSERT_TRUE(c.waitReady(60000));
    // Gap records are listed by getReferencesMeta only.
    EXPECT_EQ(c.request("getReferencesMeta", QC::END_OF_FILE),
              (Lines{"OK getReferencesMeta command received", "1", "0", p.refName, std::to_string(p.refLen),
                     std::to_string(p.records.back().endCol), "1", "2", "endOfFile"}));
    EXPECT_EQ(c.request("getContigNames", QC::END_OF_FILE),
              (Lines{"OK getContigNames command received", "contig00001", "endOfFile"}));
    const Lines info = c.request("getReferenceContigsInfo seqID=0", QC::END_OF_FILE);
    ASSERT_EQ(info.size(), 8u);
    EXPECT_EQ(info[3], "contig00001");
    EXPECT_EQ(info[4], "1");  // its place in the index, after gap00001
    EXPECT_EQ(info[5], std::to_string(contig.startPos));
    EXPECT_EQ(info[6], std::to_string(contig.lastBase + 1));  // one past the last base
    const Lines meta = c.request("getContigsMeta", QC::END_OF_FILE);
    ASSERT_EQ(meta.size(), 7u);
    const unsigned numCols = unsigned(std::stoul(meta[5]));

    // The whole contig: one block, offset 0, the record's columns.
    Section s = sampleSection(c, p, contig.startPos, contig.lastBase);
    ASSERT_EQ(s.recs.size(), 1u);
    EXPECT_EQ(s.recs[0].name, "contig00001");
    EXPECT_EQ(s.recs[0].offset, 0);
    EXPECT_EQ(s.startCol, contig.startCol);
    EXPECT_EQ(s.endCol, contig.endCol);
    EXPECT_EQ(s.endCol - s.startCol, numCols);
    EXPECT_EQ(s.recs[0].text, contig.text);
    EXPECT_GT(s.numRows, 500);  // the reference and most of the 600 reads

    // From the contig's first base (the gap's end position): the contig alone.
    s = sampleSection(c, p, contig.startPos, contig.startPos + 200);
    ASSERT_EQ(s.recs.size(), 1u);
    EXPECT_EQ(s.recs[0].name, "contig00001");
    EXPECT_EQ(s.startCol, contig.startCol);

    // Gap then contig blocks; contig then gap at the far end.
    s = sampleSection(c, p, 1, contig.startPos + 99);
    ASSERT_EQ(s.recs.size(), 2u);
    EXPECT_EQ(s.recs[0].kind, "gap");
    EXPECT_EQ(s.recs[1].kind, "consensus");
    EXPECT_EQ(s.recs[0].offset, 0);
    EXPECT_EQ(unsigned(s.recs[1].offset), p.records[0].endCol);
    s = sampleSection(c, p, contig.lastBase - 50, p.refLen);
    ASSERT_EQ(s.recs.size(), 2u);
    EXPECT_EQ(s.recs[1].name, "gap00002");
    EXPECT_EQ(s.recs[1].kind, "gap");
    EXPECT_EQ(unsigned(s.recs[1].offset), contig.endCol - s.startCol);
    EXPECT_EQ(s.endCol, p.records[2].endCol);

    // Pads of the reference row: a stretch from the base after them starts at its column, one
    // from the base before them takes them.
    const std::pair<unsigned, unsigned> after = baseAfterPads(p.refRow, 1);
    ASSERT_GT(after.second, 1u) << "the sample's reference row has no pads";
    s = sampleSection(c, p, after.second, after.second + 300);
    EXPECT_EQ(s.startCol, after.first);
    EXPECT_NE(s.rows[0].chars[0], '-');
    s = sampleSection(c, p, after.second - 1, after.second + 300);
    EXPECT_LT(s.startCol + 1, after.first);
    EXPECT_EQ(s.rows[0].chars[after.first - s.startCol - 1], '-');

    refusedSampleSections(c, p, 1, contig.startPos + 99);
    randomSampleSections(c, p, 41);
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(treeSnapshot(p.dir), before);  // the server wrote nothing to the project
}

TEST_F(VelQuerySample, AssemblySectionsOfTheContig) {
    SAMPLE_PROJECT(p, false);
    ASSERT_EQ(p.records.size(), 1u);
    const SampleRecord& contig = p.records[0];
    EXPECT_EQ(contig.name, "contig00001");
    EXPECT_EQ(p.refName, "RefSeq_contig00001");
    ASSERT_EQ(p.contigs.size(), 1u);
    EXPECT_EQ(contig.lastBase, p.refLen);

    QueryClient c(kVelQuery, {p.dir});
    ASSERT_TRUE(c.waitReady(60000));
    const Lines meta = c.request("getContigsMeta", QC::END_OF_FILE);
    ASSERT_EQ(meta.size(), 7u);
    const unsigned numCols = unsigned(std::stoul(meta[5]));

    // The whole contig: its whole text from column 0 to numCols.
    Section s = sampleSection(c, p, 1, p.refLen);
    ASSERT_EQ(s.recs.size(), 1u);
    EXPECT_EQ(s.recs[0].offset, 0);
    EXPECT_EQ(s.startCol, 0u);
    EXPECT_EQ(s.endCol, numCols);
    EXPECT_EQ(s.recs[0].endCol, numCols);
    EXPECT_EQ(s.recs[0].text.size(), size_t(numCols));
    EXPECT_EQ(noPads(s.recs[0].text), p.contigs.at("contig00001"));
    EXPECT_GT(s.numRows, 500);

    // The text's pads: a stretch from the base after them starts at its column, not at them.
    const std::pair<unsigned, unsigned> after = baseAfterPads(contig.text, 1);
    ASSERT_GT(after.second, 1u) << "the sample's contig has no pads";
    s = sampleSection(c, p, after.second, after.second + 300);
    EXPECT_EQ(s.startCol, after.first);
    EXPECT_NE(s.recs[0].text[0], '-');
    s = sampleSection(c, p, after.second - 1, after.second + 300);
    EXPECT_LT(s.startCol + 1, after.first);
    EXPECT_EQ(s.recs[0].text[after.first - s.startCol - 1], '-');

    refusedSampleSections(c, p, 100, 900);
    randomSampleSections(c, p, 42);
    EXPECT_EQ(c.finish(), 0);
}

TEST_F(VelQuerySample, LazyAndWholeGraphLoadingAnswerAlike) {
    for (bool mapping : {true, false}) {
        SCOPED_TRACE(mapping ? "mapping" : "assembly");
        SAMPLE_PROJECT(p, mapping);
        VelQuery lazy, whole;
        openLazyAndWhole(p.dir, lazy, whole);
        ASSERT_TRUE(lazy.lazyChords);
        std::mt19937 rng(mapping ? 5 : 6);
        for (int k = 0; k < 20; k++) {
            const unsigned from = 1 + rng() % p.refLen;
            const unsigned to = std::min(p.refLen, from + unsigned(rng() % 4000));
            lazy.getAlignSection(0, from, to);
            whole.getAlignSection(0, from, to);
            const std::string a = takeReply(lazy.out), b = takeReply(whole.out);
            EXPECT_EQ(a, b) << from << ".." << to;
            EXPECT_NE(a.find("endSeqs"), std::string::npos);
            // A refused stretch leaves the section as it was.
            const unsigned startCol = lazy.sectionStartCol, endCol = lazy.sectionEndCol;
            const size_t regions = lazy.chordRegions.size(), records = lazy.sectionContigs.size();
            EXPECT_FALSE(lazy.setAlign(0, to, from - 1));
            EXPECT_EQ(lazy.sectionStartCol, startCol);
            EXPECT_EQ(lazy.sectionEndCol, endCol);
            EXPECT_EQ(lazy.chordRegions.size(), regions);
            EXPECT_EQ(lazy.sectionContigs.size(), records);
            takeReply(lazy.out);
        }
        fclose(lazy.out);
        fclose(whole.out);
        lazy.out = whole.out = stdout;
    }
}

// The one-shot output's consensus texts, one a record, lines joined.
std::vector<std::string> oneShotConsensus(const std::string& out) {
    std::vector<std::string> texts;
    bool in = false;
    for (const std::string& l : lines(out)) {
        if (l.compare(0, 20, ">Consensus sequence ") == 0) {
            texts.emplace_back();
            in = true;
        } else if (l.empty() || l[0] == '>') {
            in = false;
        } else if (in) {
            texts.back() += l;
        }
    }
    return texts;
}

TEST_F(VelQuerySample, OneShotFormsPrintTheirSection) {
    {
        SAMPLE_PROJECT(p, false);
        const SampleRecord& contig = p.records.at(0);
        const ChildResult one = runProgram(kVelQuery, {"-contig00001,1,500", p.dir});
        EXPECT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(one.out.find("ready"), std::string::npos);
        // The header names the contig's last base.
        EXPECT_NE(one.out.find("\n>contig00001 len: " + std::to_string(p.refLen) + " (" +
                                  std::to_string(contig.endCol) + "), mapped to: RefSeq_contig00001 from 1 (0) to " +
                                  std::to_string(p.refLen) + " (" + std::to_string(contig.endCol) + ")\n"),
                  std::string::npos)
            << one.out.substr(0, 300);
        EXPECT_NE(one.out.find(" cols (bases 1..500, cols 0.."), std::string::npos);
        const std::vector<std::string> texts = oneShotConsensus(one.out);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(noPads(texts[0]), p.contigs.at("contig00001").substr(0, 500));
        // The reference form, the empty piece and a second parameter print the same section.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-refseq,RefSeq_contig00001,1,500", p.dir},
              std::vector<std::string>{"-contig00001,,1,500", p.dir},
              std::vector<std::string>{"-contig00001,1,500", "-contig00001,1,500,9", p.dir}}) {
            SCOPED_TRACE(args[0]);
            const ChildResult r = runProgram(kVelQuery, args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, one.out);
        }
        const ChildResult bad = runProgram(kVelQuery, {"-contig00001,1,500,9", p.dir});
        EXPECT_EQ(bad.status, 255);
        EXPECT_NE(bad.err.find("Error:  Invalid parameter(s):  -contig00001\n"), std::string::npos) << bad.err;
    }
    {
        SAMPLE_PROJECT(p, true);
        const SampleRecord& contig = p.records.at(1);
        const ChildResult ref = runProgram(kVelQuery, {"-refseq," + p.refName + ",100,300", p.dir});
        EXPECT_EQ(ref.status, 0) << ref.err;
        EXPECT_NE(ref.out.find("\n>contig00001 len: "), std::string::npos);
        EXPECT_NE(ref.out.find("mapped to: " + p.refName + " from " + std::to_string(contig.startPos) + " (" +
                               std::to_string(contig.startCol) + ") to " + std::to_string(contig.lastBase) + " (" +
                               std::to_string(contig.endCol) + ")\n"),
                  std::string::npos)
            << ref.out.substr(0, 300);
        std::vector<std::string> texts = oneShotConsensus(ref.out);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(noPads(texts[0]), p.contigs.at("contig00001").substr(100 - contig.startPos, 201));
        // The contig form over the same bases prints the same.
        const ChildResult byContig = runProgram(kVelQuery, {"-contig00001,100,300", p.dir});
        EXPECT_EQ(byContig.status, 0) << byContig.err;
        EXPECT_EQ(byContig.out, ref.out);
        // Across the first gap: two records.
        const ChildResult across = runProgram(kVelQuery, {"-refseq," + p.refName + ",1,300", p.dir});
        EXPECT_EQ(across.status, 0) << across.err;
        texts = oneShotConsensus(across.out);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(noPads(texts[0]), p.reference.substr(0, contig.startPos - 1));
        EXPECT_EQ(noPads(texts[1]), p.contigs.at("contig00001").substr(0, 301 - contig.startPos));
        // The contig form ends at the contig's last base.
        const ChildResult beyond =
            runProgram(kVelQuery, {"-contig00001,100," + std::to_string(contig.lastBase + 1), p.dir});
        EXPECT_EQ(beyond.status, 255);
        EXPECT_NE(beyond.err.find("Error:  Invalid basepair positions 100.." + std::to_string(contig.lastBase + 1) +
                                  " for 'contig00001' which is mapped to '" + p.refName + "' from base " +
                                  std::to_string(contig.startPos) + " to " + std::to_string(contig.lastBase) + "\n"),
                  std::string::npos)
            << beyond.err;
    }
}

}  // namespace
