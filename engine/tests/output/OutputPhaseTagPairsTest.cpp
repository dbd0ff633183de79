/*
 * Checks the pairwise alignments that OutputPhase writes for short tag reads on a reference. Each
 * test lays a read on the chord, then write() opens the file, outputs one section, closes and
 * commits, and returns the text for comparison. The pair align mode chosen in the fixture decides
 * between tabbed lines, text blocks and no file.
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
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/stringbuffer.h"

namespace {

/// A mapping project over one reference with tag reads placed on its chord.
struct TagFixture {
    ChordGraphSetup g{false};
    TempDir out{"tagpairs"};
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    int ref;
    Chord* chord;

    explicit TagFixture(int mode) {
        g.ctx->pairAlignMode = mode;
        g.ctx->tagPairAlignPath = out.file("JovTagPairAlign.txt");
        ref = g.addReference("AAACGTTGCA");
        chord = g.matrix->getChord(g.matrix->getSeqList(ref)->getChordId());
        // With this minimum, a tag of 4 bases is written and one of 2 is not.
        g.store->minReadLength = 3;
    }
    // length counts bases and gapped counts columns, gaps included: "A-AC" is 3 bases over 4
    // columns, at read positions [1, 4).
    int tag(int length, const std::string& gapped) {
        const int id = g.addRead(length);
        EXPECT_TRUE(g.matrix->addSeqToChord(chord, 0, int(gapped.size()), id, 1, length + 1, stringbuffer(gapped.c_str())));
        return id;
    }
    // Covers columns from firstCol up to stopCol. The phase is built here, after the reads have
    // been laid, and is kept so that a test can look at its results afterwards.
    std::string write(int firstCol, int stopCol) {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        phase->openTagPairAlignFile();
        Alignment a;
        a.set(g.matrix, chord, false, 0);
        std::vector<int> positions;
        // Column c is reference position c + 1, as the reference row has no gaps.
        for (int c = 0; c < a.getNumCols(); c++) positions.push_back(c + 1);
        phase->outputTagPairAlignSection(true, 0, 0, &a, firstCol, stopCol, ref, positions);
        phase->closeTagPairAlignFile();
        phase->commitResultFiles();
        return readFileBytes(out.file("JovTagPairAlign.txt"));
    }
};

const char* const TAB_HEADER =
    "QueryAccno\tQueryStart\tQueryEnd\tQueryLength\tSubjAccno\tSubjStart\tSubjEnd\tSubjLength\tNumIdent\t"
    "AlignLength\tQueryAlign\tSubjAlign\n";

}  // namespace

TEST(OutputPhaseTagPairs, GapInTheFirstRunIsNotShown) {
    TagFixture f(Context::PAIR_ALIGN_TAB);
    const int id = f.tag(3, "A-AC");
    const std::string name = "read" + std::to_string(id);
    // Laid into the chord, the read's first run moves to the right end of the reference's AAA:
    // it starts at reference base 2, with no gap.
    EXPECT_EQ(f.write(0, 10), std::string(TAB_HEADER) + name + "\t1\t3\t3\tref0\t2\t4\t10\t3\t3\tAAC\tAAC\n");
}

TEST(OutputPhaseTagPairs, WhichReadsAreWritten) {
    struct Case {
        const char* what;
        int length;
        // The tag starts at column 0, so a section from column 1 must leave it to the section
        // before.
        int firstCol;
        bool written;
    };
    const Case cases[] = {
        {"tag starting in the section", 4, 0, true},
        {"started in the previous section", 4, 1, false},
        {"the short-read limit's length is no tag", 50, 0, false},
        {"below the minimum length", 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TagFixture f(Context::PAIR_ALIGN_TAB);
        f.tag(c.length, std::string(size_t(c.length), 'A'));
        const std::string text = f.write(c.firstCol, 10);
        // The header is written in any case, so text equal to it means that no read was. The
        // comparison is by content, because one side is a std::string.
        EXPECT_EQ(text != TAB_HEADER, c.written) << text;
    }
}

TEST(OutputPhaseTagPairs, TextModeAndModeNone) {
    {
        TagFixture f(Context::PAIR_ALIGN_TEXT);
        const int id = f.tag(4, "AAAG");
        const std::string name = "read" + std::to_string(id);
        // AAAG differs from the reference's AAAC in the last base only, hence 3/4.
        EXPECT_EQ(f.write(0, 10), ">" + name + ", 1..4 of 4 and ref0, 1..4 of 10   (3/4 ident)\n"
                                  "         1 AAAG 4\n         1 AAAC 4\n");
    }
    TagFixture f(Context::PAIR_ALIGN_NONE);
    f.tag(4, "AAAA");
    // The returned text is ignored, since no file is expected.
    f.write(0, 10);
    // Nothing was registered for the commit, so the path must not exist afterwards.
    EXPECT_EQ(f.phase->results.size(), 0u);
    EXPECT_EQ(access(f.out.file("JovTagPairAlign.txt").c_str(), F_OK), -1);
}
