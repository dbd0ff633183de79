/*
 * Compares the ACE text written for one small assembled contig with text put together by hand.
 * AsmContig lays two overlapping reads on a chord, opens the ACE output and sets consensus and
 * qualities itself, so that each expected number can be derived from the layout. section() hands a
 * range of columns to the phase and finish() closes, commits and reads the file. The phase carries
 * open reads from one section to the next, so section numbers must follow each other without a gap
 * for a read to stay one record. Further tests cover contigs that are not wanted, isotig output,
 * phd entries and the header's field widths.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChordGraphSetup.h"
#include "HandChordGraph.h"
#include "StoredReads.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ChordRegion.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "util/stringbuffer.h"

namespace {

const char kTime[] = " TIME: Thu Jul 27 12:33:48 2000";

/// One 60-column contig (contig00001) of two reads: r0 = columns 0..39 (read positions 1..40),
/// r1 = five unaligned bases, columns 20..59 (positions 6..45), two more unaligned bases.
/// Column 0 has consensus quality 0, column 1 quality 39, the others 45.
struct AsmContig {
    ChordGraphSetup g{true};
    ScaffoldList list;
    Threshold thr;
    // Declared after the graph, list and threshold it points to, so that it is destroyed before
    // them.
    std::unique_ptr<OutputPhase> phase;
    std::string cols = HandChordGraph::randomBases(60, 11);
    Alignment a;
    // One entry per column: the id of the read that supplies the base segment there and its
    // position in that read.
    std::vector<std::pair<int, int>> bs;
    // The contig position of each column, from 1. There are no pads here, so it is simply the
    // column plus one.
    std::vector<int> posMap;
    int r0 = 0, r1 = 0;

    /// reverse: r1 is the reverse complement of the same text, laid reverse on columns 20..59.
    explicit AsmContig(int mode, bool reverse = false) {
        mkdir(g.ctx->typeDir.c_str(), 0755);
        g.ctx->aceMode = mode;
        g.ctx->npoFlag = true;  // names without "SID"
        // Indexed by contig number; true means that the contig is wanted. section() uses number 1.
        list.contigFlags.assign(4, true);
        Chord* c = g.addChord(cols);
        // 5 + 40 + 2 = 47 bases, with columns 20..59 at positions 6..45.
        const std::string shown = "TTTTT" + cols.substr(20, 40) + "GG";  // r1 in contig orientation
        r0 = addStoredReads(g, {cols.substr(0, 40), reverse ? revcomp(shown) : shown});
        r1 = r0 + 1;
        EXPECT_TRUE(g.matrix->addSeqToChord(c, 0, 40, r0, 1, 41, stringbuffer(cols.substr(0, 40).c_str())));
        // In the reversed read, text position p is raw position 48 - p. Text 6..45 therefore
        // becomes raw 42 down to 3, and the exclusive end is 2.
        if (reverse)
            EXPECT_TRUE(g.matrix->addSeqToChord(c, 20, 40, r1, 42, 2, stringbuffer(cols.substr(20, 40).c_str())));
        else
            EXPECT_TRUE(g.matrix->addSeqToChord(c, 20, 40, r1, 6, 46, stringbuffer(cols.substr(20, 40).c_str())));
        // The phase is built and its ACE files are opened here, so options that affect either step
        // have to be set earlier, or the phase built anew.
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        phase->openACEFiles();
        a.set(g.matrix, c, true, 0);
        for (int col = 0; col < a.getNumCols(); col++) {
            a.cols[size_t(col)].consensus = cols[size_t(col)];
            // 39 lies just below the limit of 40 under which a base is written in lower case, and
            // 0 is the special case that expected() shows as 40.
            a.cols[size_t(col)].score = col == 0 ? 0 : col == 1 ? 39 : 45;
            // Column 19 belongs to r0 at position 20 and column 20 to r1 at position 6, which
            // splits the contig into two base segments.
            bs.emplace_back(col < 20 ? r0 : r1, col < 20 ? col + 1 : col - 20 + 6);
            posMap.push_back(col + 1);
        }
    }
    // Only for upper-case A, C, G and T: any other letter comes out as A.
    static std::string revcomp(const std::string& s) {
        std::string out(s.rbegin(), s.rend());
        for (char& ch : out) ch = ch == 'A' ? 'T' : ch == 'C' ? 'G' : ch == 'G' ? 'C' : 'A';
        return out;
    }
    // Takes columns from..to-1 of contig 1 in scaffold 0. The per-column lists go along whole, not
    // cut to the section, and last marks the end of the contig.
    void section(int from, int to, int seqNum, bool last) {
        phase->addChordRegionsToACEAssy(0, 1, true, last, &a, from, to, bs, seqNum, posMap);
    }
    // The order is fixed: close the ACE files, commit the results, then read. Modes other than the
    // single file pass their own path.
    std::string finish(const std::string& file = "JovContigs.ace") {
        phase->closeACEFiles();
        phase->commitResultFiles();
        return readFileBytes(g.ctx->typeDir + "/" + file);
    }
    /// s with "\n" after every 50th character.
    static std::string wrap(const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); i++) {
            out += s[i];
            if (i % 50 == 49) out += '\n';
        }
        return out;
    }
    // left and right are the unaligned ends. The QA line gives the aligned part from 1: for r1
    // with 5, 40 and 2 bases that is 6 to 45 of 47.
    std::string rd(const std::string& name, const std::string& left, const std::string& aligned,
                   const std::string& right) const {
        const size_t L = left.size(), A = aligned.size();
        return "\nRD " + name + " " + std::to_string(L + A + right.size()) + " 0 0\n" + wrap(left + aligned + right) +
               "\n\nQA " + std::to_string(L + 1) + " " + std::to_string(L + A) + " " + std::to_string(L + 1) + " " +
               std::to_string(L + A) + "\nDS CHROMAT_FILE: " + name + " PHD_FILE: " + name + ".phd.1" + kTime + "\n";
    }
    /// The whole contig record as one section writes it.
    std::string expected() const {
        std::string cons = cols;
        // Both columns with a quality below 40 are shown in lower case.
        cons[0] = char(tolower(cons[0]));
        cons[1] = char(tolower(cons[1]));
        std::string bq;
        for (int i = 0; i < 60; i++) {
            // Column 0 has quality 0 but is listed as 40; the other columns show their own value.
            bq += i == 0 ? "40 " : i == 1 ? "39 " : "45 ";
            if (i % 50 == 49) bq += "\n";
        }
        // The contig line holds 60 bases, 2 reads and 2 base segments. r1 starts at 16, since its
        // first aligned base is at contig position 21 and five unaligned bases stand before it.
        return "\nCO contig00001 60 2 2 U\n" + wrap(cons) + "\n\nBQ\n" + bq + "\n\n" +
               "AF r0 U 1\nAF r1.6-45 U 16\n\nBS 1 20 r0\nBS 21 60 r1.6-45\n" +
               rd("r0", "", cols.substr(0, 40), "") + rd("r1.6-45", "TTTTT", cols.substr(20, 40), "GG");
    }
};

}  // namespace

TEST(OutputPhaseAceAssembly, OneContigRecord) {
    AsmContig f(Context::ACE_FILE_MODE);
    f.section(0, 60, 1, true);
    // Checked before finish(): the count belongs to the contig being built and is ready once its
    // last section is in.
    EXPECT_EQ(f.phase->curContig->numReads, 2);
    EXPECT_EQ(f.finish(), "AS       1 2       \n" + f.expected());
}

TEST(OutputPhaseAceAssembly, ComplementedReadShowsItsRawTailOnTheLeft) {
    AsmContig f(Context::ACE_FILE_MODE, true);
    f.section(0, 60, 1, true);
    const std::string ace = f.finish();
    // Raw positions 42 down to 3 are aligned; 47..43 (complemented) stand on the left.
    EXPECT_NE(ace.find("AF r1.42-3 C 16\n"), std::string::npos) << ace;
    // The record equals that of the forward read except for its name, because the bases are shown
    // in the orientation of the contig.
    EXPECT_NE(ace.find(f.rd("r1.42-3", "TTTTT", f.cols.substr(20, 40), "GG")), std::string::npos) << ace;
}

// r0 runs through sections 1 and 2, r1 through 2 and 3. With consecutive numbers the text must not
// differ from that of one single section.
TEST(OutputPhaseAceAssembly, ReadOverThreeSectionsIsOneRecord) {
    AsmContig f(Context::ACE_FILE_MODE);
    f.section(0, 20, 1, false);
    f.section(20, 40, 2, false);
    f.section(40, 60, 3, true);
    EXPECT_EQ(f.finish(), "AS       1 2       \n" + f.expected());
}

// In directory mode each contig has a file of its own, named after it.
TEST(OutputPhaseAceAssembly, SkippedSectionStartsASecondRecord) {
    AsmContig f(Context::ACE_DIR_MODE);
    f.section(0, 20, 1, false);
    f.section(20, 40, 2, false);
    f.section(40, 60, 4, true);  // r1 is not continued: a section lies between
    const std::string ace = f.finish("ace/contig00001.ace");
    // Three reads: r0 ends in section 2 and stays whole, while r1 is counted twice.
    EXPECT_EQ(ace.substr(0, 20), "AS       1 3       \n");
    EXPECT_NE(ace.find("\nCO contig00001 60 3 "), std::string::npos);
    EXPECT_NE(ace.find("AF r1.6-25 U 16\n"), std::string::npos) << ace;
    // Both halves start at 16. The first has 5 bases before contig position 21, the second 25
    // before position 41, since the bases outside a record's range still count as its unaligned
    // end.
    EXPECT_NE(ace.find("AF r1.26-45 U 16\n"), std::string::npos) << ace;
}

TEST(OutputPhaseAceAssembly, UnwantedContigLeavesNothing) {
    for (int mode : {Context::ACE_FILE_MODE, Context::ACE_DIR_MODE}) {
        SCOPED_TRACE(mode);
        AsmContig f(mode);
        // Matches the contig number that section() passes.
        f.list.contigFlags[1] = false;
        f.section(0, 60, 1, true);
        // The discarded contig and its reads no longer count in the totals, so the header of the
        // ACE file shows zeros.
        EXPECT_EQ(f.phase->aceStats.contigIdx, 0);
        EXPECT_EQ(f.phase->aceStats.numReads, 0);
        EXPECT_EQ(f.phase->curContig->numReads, 2);  // the FASTA header still counts them
        if (mode == Context::ACE_FILE_MODE) {
            EXPECT_EQ(f.finish(), "AS       0 0       \n");
        } else {
            f.finish("ace/contig00001.ace");
            // The folder is made on opening and stays; only the file of the contig must be absent.
            EXPECT_NE(access((f.g.ctx->typeDir + "/ace").c_str(), F_OK), -1);
            EXPECT_EQ(access((f.g.ctx->typeDir + "/ace/contig00001.ace").c_str(), F_OK), -1);
        }
    }
}

// A cDNA contig outside any isotig (here too short to enter one) is an ACE contig of its own and
// a record of "JovAllContigs.fna" whatever its length; "JovIsotigs.fna" takes it only from
// largeContigThresh bases on, so the ACE file may hold more contigs than the isotig FASTA file.
TEST(OutputPhaseAceAssembly, ContigOutsideIsotigsInTheAceFileAtAnyLength) {
    // The contig has 60 bases: a threshold of 500 keeps it out of the isotig FASTA file, while one
    // of exactly 60 lets it in.
    for (int large : {500, 60}) {
        SCOPED_TRACE(large);
        AsmContig f(Context::ACE_FILE_MODE);
        f.g.ctx->cDNAMode = true;
        f.g.ctx->largeContigThresh = large;
        Scaffold* lone = new Scaffold();
        lone->isogroupNum = 1;
        lone->isotigStatus = 6;  // shorter than isotigContigLengthThresh
        ChordRegion r;
        r.contigNum = 1;
        r.inContig = true;
        lone->regions.push_back(r);
        f.list.scaffolds.push_back(lone);
        // The fixture's own phase was built before these options and the scaffold were set, so a
        // fresh one takes its place and opens its files again below.
        f.phase.reset(new OutputPhase(f.g.ctx.get(), f.g.matrix, &f.list, &f.thr, nullptr));
        OutputPhase& p = *f.phase;
        // Has to be set before openACEFiles(), as the ACE file is then expected under the isotig
        // name.
        p.isotigOutput = true;
        p.openACEFiles();
        p.curName = "contig00001";  // as the dispatch names a scaffold outside isotigs
        p.openIsotigFiles();
        f.section(0, 60, 1, true);
        // Qualities are passed as raw values, one character with the value 45 per base, not as
        // printable text.
        p.outputIsotigContigSeq(0, 1, f.cols, std::string(60, char(45)));
        p.closeIsotigFiles();
        const std::string ace = f.finish("JovIsotigs.ace");
        EXPECT_EQ(ace.substr(0, 20), "AS       1 2       \n");
        EXPECT_NE(ace.find("\nCO contig00001 60 2 2 U\n"), std::string::npos) << ace;
        EXPECT_EQ(readFileBytes(f.g.ctx->allContigsFNAPath).substr(0, 13), ">contig00001 ");
        const std::string fna = readFileBytes(f.g.ctx->isotigsFNAPath);
        if (large > 60) EXPECT_EQ(fna, "");
        else EXPECT_EQ(fna.substr(0, 46), ">contig00001  gene=isogroup00001  length=60  \n");
    }
}

// With neither output asked for, the contig record still exists and the reads are counted, but no
// consensus is collected.
TEST(OutputPhaseAceAssembly, WithoutAceOrBamReadsAreStillCounted) {
    AsmContig f(Context::NO_ACE_MODE);
    f.phase->bamOutput = false;
    f.section(0, 60, 1, true);
    EXPECT_EQ(f.phase->curContig->numReads, 2);
    EXPECT_TRUE(f.phase->aceStats.contigs.at(0)->consensus.empty());
}

TEST(OutputPhaseAceAssembly, NegativeScaffoldWritesNoRecord) {
    AsmContig f(Context::ACE_DIR_MODE);
    // The same arguments as section() passes, apart from the scaffold number -1.
    f.phase->addChordRegionsToACEAssy(-1, 1, true, true, &f.a, 0, 60, f.bs, 1, f.posMap);
    // A marker: closing the contig would replace the 7 if it carried a read count over.
    f.phase->curContig->numReads = 7;
    f.finish("ace/contig00001.ace");
    EXPECT_EQ(f.phase->curContig->numReads, 7);  // not copied
    EXPECT_EQ(access((f.g.ctx->typeDir + "/ace/contig00001.ace").c_str(), F_OK), -1);
}

TEST(OutputPhaseAceAssembly, ConsedModeWritesAPhdEntryPerCompleteRead) {
    for (bool wanted : {true, false}) {
        SCOPED_TRACE(wanted ? "written contig" : "discarded contig");
        AsmContig f(Context::ACE_CONSED_MODE);
        // The entries are written as soon as a read is complete, before it is settled whether the
        // contig is kept, so both rounds expect the same two.
        f.list.contigFlags[1] = wanted;
        f.section(0, 20, 1, false);  // no read is complete yet
        f.section(20, 60, 2, true);
        f.finish("consed/edit_dir/JovContigs.ace.1");
        const std::string ball = readFileBytes(f.g.ctx->typeDir + "/consed/phdball_dir/phd.ball.1");
        size_t n = 0;
        // Counts the entries, since a search for the names alone would miss a read written twice.
        for (size_t at = ball.find("BEGIN_SEQUENCE"); at != std::string::npos; at = ball.find("BEGIN_SEQUENCE", at + 1)) n++;
        EXPECT_EQ(n, 2u);
        EXPECT_NE(ball.find("BEGIN_SEQUENCE r0 "), std::string::npos);
        EXPECT_NE(ball.find("BEGIN_SEQUENCE r1.6-45 "), std::string::npos);
    }
}

TEST(OutputPhaseAceAssembly, BaseSegments) {
    struct Case {
        const char* what;
        int pos10;  ///< read position of column 10 (column 9 has 10; the later ones follow on)
        const char* bsLines;
    };
    // Within a segment the read position may stay, go back by one or advance by one; a jump of
    // two, from 10 to 12, starts a new segment although the read is the same.
    const Case cases[] = {
        {"p, p (a pad): one segment", 10, "BS 1 60 r0\n"},
        {"p, p - 1: one segment", 9, "BS 1 60 r0\n"},
        {"p, p + 2: a new segment", 12, "BS 1 10 r0\nBS 11 60 r0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsmContig f(Context::ACE_FILE_MODE);
        // All columns point to r0. Column 10 gets 10 + 1 + pos10 - 11 = pos10, and the later
        // columns rise by one each.
        for (int col = 0; col < 60; col++) f.bs[size_t(col)] = {f.r0, col < 10 ? col + 1 : col + 1 + c.pos10 - 11};
        f.section(0, 60, 1, true);
        const std::string ace = f.finish();
        const size_t at = ace.find("BS ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(ace.substr(at, ace.find("\nRD ") - at), c.bsLines);
        // A single segment line has 11 characters, so longer text means two segments.
        const int n = std::string(c.bsLines).size() > 11 ? 2 : 1;
        EXPECT_NE(ace.find("\nCO contig00001 60 2 " + std::to_string(n) + " U\n"), std::string::npos);
    }
}

// The field has 16 characters. "1 3" fits with its padding, but 7 + 1 + 9 = 17 for the wide count
// makes the line one character longer.
TEST(OutputPhaseAceAssembly, DirectoryHeaderWithWideCounts) {
    TempDir dir("acehead");
    const std::string path = dir.file("c.ace");
    for (int reads : {3, 123456789}) {
        FILE* f = fopen(path.c_str(), "w+");
        ASSERT_NE(f, nullptr);
        fputs("AS ", f);
        // Remembers where the placeholder starts, just behind "AS ".
        const int64_t pos = ftello(f);
        fprintf(f, "%16s\n", "");
        OutputPhase::rewriteAceDirHeader(f, pos, 1, reads);
        // Written without a seek, so the rewrite must leave the stream at the end of the header
        // line, even when that line has grown.
        fputs("\nCO x 1 1 1 U\n", f);
        fclose(f);
        const std::string want = reads == 3 ? "AS       1 3       \n" : "AS       1 123456789\n";
        EXPECT_EQ(readFileBytes(path), want + "\nCO x 1 1 1 U\n");
    }
}
