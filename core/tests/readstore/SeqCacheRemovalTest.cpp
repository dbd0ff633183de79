/*
 * Checks what a store holds after whole read files are taken out of it, and how names and
 * descriptions of its entries are resolved. Each test builds a RemovalProject and calls fill(),
 * which imports one reference and three small read files. It then either drops one file by its
 * index and looks at the renumbered entries, file records, counters, pair libraries and id map, or
 * loads renames and annotations and asks for the texts again. The fields of the store are read
 * directly, because a removal has to keep several parallel lists in step.
 */
#include "readstore/SeqCache.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ExitCleanup.h"
#include "ProjectFixture.h"
#include "SeqCacheSetup.h"
#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/PairedEndInfo.h"
#include "reads/SeqFile.h"

namespace {

typedef SeqCacheMetadata M;
// Maps an id from before the removal to the id after it and true. An entry that was removed maps
// to its own old id and false.
typedef std::map<int, std::pair<int, bool>> IdMap;

/// A mapping project with a reference file and three read files of 2, 3 and 2 reads.
struct RemovalProject {
    // The order of these members matters: destruction runs backwards, so the store goes before the
    // context whose raw pointer it was given.
    ProjectFixture fx;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    explicit RemovalProject(ProjectFixture::Kind kind = ProjectFixture::MAPPING) : fx(kind) {
        removeTreeAtExit(fx.temp().path());
        ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
        store.reset(new SeqCache(ctx.get(), false));
    }
    // Gives chr1 id 0, a1 and a2 ids 1 and 2, b1 to b3 ids 3 to 5, and c1 and c2 ids 6 and 7. The
    // files get indices 0 to 3 in the same order. The numbers expected by the tests rest on this
    // layout.
    void fill() {
        const std::string ref = fx.temp().write("ref.fna", ">chr1 the first chromosome\nACGTACGTAC\n");
        addTestFile(*store, new InputFile(ref, InputFile::FASTA_FILE, true));
        store->setSeqComplete(0);
        addTestReads(*store, fx.temp().file("a.fna"), {{"a1", "ACGTA"}, {"a2", "CCGTA"}});
        addTestReads(*store, fx.temp().file("b.fna"), {{"b1", "ACGTT"}, {"b2", "CCGTT"}, {"b3", "GGGTT"}});
        addTestReads(*store, fx.temp().file("c.fna"), {{"c1", "ACGAA"}, {"c2", "CCGAA"}});
        // Entry 4 is b2. Its error count and complete flag act as markers that show whether the
        // data of an entry moves along with it.
        store->errorCounts[4] = 9;
        store->setSeqComplete(4);
    }
    // Lists the names in id order, so one comparison checks both which entries are left and how
    // they are numbered.
    std::vector<std::string> accnos() const {
        std::vector<std::string> out;
        for (int id = 0; id < store->getNumSequences(); ++id) out.push_back(store->getAccno(id));
        return out;
    }
};

}  // namespace

TEST(SeqCacheRemoval, FirstReadFileRemoved) {
    RemovalProject p;
    p.fill();
    IdMap map;
    // File index 1 is a.fna. Ids 1 and 2 go, and each later id drops by 2.
    EXPECT_TRUE(p.store->removeSFFFiles({1}, nullptr, map));
    SeqCache& s = *p.store;
    EXPECT_EQ(p.accnos(), (std::vector<std::string>{"chr1", "b1", "b2", "b3", "c1", "c2"}));
    ASSERT_EQ(s.getSeqFileCnt(), 3);
    EXPECT_EQ(s.sfmList[1]->firstSeqId, 1);
    EXPECT_EQ(s.sfmList[2]->firstSeqId, 4);
    EXPECT_EQ(s.getSeqFileIdx(3), 1);
    EXPECT_EQ(s.getSeqFileIdx(5), 2);
    // b2 went from id 4 to id 2 and took its marker along.
    EXPECT_EQ(s.errorCounts[2], 9);
    EXPECT_EQ(s.errorCounts.size(), 6u);
    // The reference counts among the complete entries, as at import.
    EXPECT_EQ(s.numCompleteSeqs, 2);
    const IdMap want = {{0, {0, true}}, {1, {1, false}}, {2, {2, false}}, {3, {1, true}},
                        {4, {2, true}}, {5, {3, true}}, {6, {4, true}}, {7, {5, true}}};
    EXPECT_EQ(map, want);
    // Entries still decode from their files under their new ids.
    EXPECT_STREQ(s.sfmList[2]->fileName.c_str(), "c.fna");
    EXPECT_EQ(s.sfmList[2]->getFileByteOffset(4), 0u);
    // The record of c1 takes 4 bytes for its name line and 6 for its bases, so c2 starts at byte
    // 10.
    EXPECT_EQ(s.sfmList[2]->getFileByteOffset(5), 10u);
}

TEST(SeqCacheRemoval, MiddleReadFileRemoved) {
    RemovalProject p;
    p.fill();
    IdMap map;
    p.store->removeSFFFiles({2}, nullptr, map);
    EXPECT_EQ(p.accnos(), (std::vector<std::string>{"chr1", "a1", "a2", "c1", "c2"}));
    // Ids in front of the removed file do not change; behind it they drop by its 3 reads, so 6
    // becomes 3.
    for (int id = 0; id < 3; ++id) EXPECT_EQ(map[id], std::make_pair(id, true));
    EXPECT_EQ(map[4], std::make_pair(4, false));
    EXPECT_EQ(map[6], std::make_pair(3, true));
    EXPECT_EQ(p.store->sfmList[1]->firstSeqId, 1);
    EXPECT_EQ(p.store->sfmList[2]->firstSeqId, 3);
    // The complete read b2 left with its file, so the count falls from 2 to 1.
    EXPECT_EQ(p.store->numCompleteSeqs, 1);
}

TEST(SeqCacheRemoval, PairedSffLibraryKept) {
    RemovalProject p;
    p.fill();
    // A paired SFF file's library follows its file; the removed file's library goes.
    InputFile* kept = p.ctx->readFiles[1];
    kept->fileType = InputFile::SFF_FILE;
    kept->pairedEnd = true;
    kept->library = "keepLib";
    p.store->pairInfo->addLibrary("keepLib", PairedEndInfo::SFF_LIBRARY);
    p.store->pairInfo->addLibrary("dropLib", PairedEndInfo::SFF_LIBRARY);
    IdMap map;
    p.store->removeSFFFiles({3}, nullptr, map);
    EXPECT_EQ(p.store->pairInfo->getLibraryId("keepLib"), 0);
    // INTNULL is the answer for a name without a library.
    EXPECT_EQ(p.store->pairInfo->getLibraryId("dropLib"), INTNULL);
}

TEST(SeqCacheRemoval, RenameTable) {
    RemovalProject p;
    p.fill();
    // Fields are split at tabs: accession, new name and an optional description, with further
    // fields ignored. Lines without a tab and empty lines are skipped. An accession that no entry
    // has, like chr9, is still stored, hence 3 renames.
    const std::string path = p.fx.temp().write(
        "rename.txt", "chr1\tchromosome_1\na1\tread_one\tfirst read\tignored\nno tab here\n\nchr9\tx\n");
    p.store->buildSeqRenameTable(path);
    ASSERT_EQ(p.store->renameMap.size(), 3u);
    EXPECT_EQ(p.store->renameMap["chr1"].newName, "chromosome_1");
    EXPECT_EQ(p.store->renameMap["chr1"].description, "");
    EXPECT_EQ(p.store->renameMap["a1"].description, "first read");
    EXPECT_STREQ(p.store->getAccno(0), "chromosome_1");
    EXPECT_STREQ(p.store->getAccno(1), "a1");  // reads keep their accession

    // A later line for the same accession wins.
    p.store->buildSeqRenameTable(p.fx.temp().write("more.txt", "chr1\tchr_one\tlong name\n"));
    EXPECT_EQ(p.store->renameMap["chr1"].newName, "chr_one");
    EXPECT_EQ(p.store->getSequenceDescription(0), "long name");

    // Caught by hand rather than with EXPECT_THROW, because the message is checked too. Only its
    // beginning is compared; the text after the colon is left open.
    try {
        p.store->buildSeqRenameTable(p.fx.temp().file("missing.txt"));
        ADD_FAILURE() << "no failure";
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(std::string(e.what()).find("Could not open " + p.fx.temp().file("missing.txt") + ": "), 0u);
    }
}

TEST(SeqCacheRemoval, Descriptions) {
    RemovalProject p;
    p.fill();
    // From the description line of the file.
    EXPECT_EQ(p.store->getSequenceDescription(0), "the first chromosome");
    EXPECT_EQ(p.store->getSequenceDescription(1), "");

    // cDNA mapping: the one gene region covering the transcript, unless renamed with a text.
    p.ctx->cDNAMode = true;
    EXPECT_EQ(p.store->getSequenceDescription(0), "");  // no annotator
    // The region added below runs from 1 to 10, so it spans a transcript of just this length.
    p.store->scmList[0].length = 10;
    p.ctx->annotator = new SequenceAnnotator(p.store.get());
    p.ctx->annotator->getAnnotatedSequence(0)->transcriptList.add(new AnnotatedRegion(
        0, 1, 10, 1, 0, AnnotatedRegion::MRNA_REGION, "GENE1", "id1", "gene one transcript", "", "", ""));
    EXPECT_EQ(p.store->getSequenceDescription(0), "gene one transcript");
    p.store->renameMap["chr1"] = RenameInfo{"tx1", "renamed text"};
    EXPECT_EQ(p.store->getSequenceDescription(0), "renamed text");
    // A rename without a text does not hide the annotation: the lookup falls back to the gene
    // region.
    p.store->renameMap["chr1"] = RenameInfo{"tx1", ""};
    EXPECT_EQ(p.store->getSequenceDescription(0), "gene one transcript");
    // Two overlapping regions: no description.
    p.ctx->annotator->getAnnotatedSequence(0)->transcriptList.add(new AnnotatedRegion(
        0, 5, 8, 1, 0, AnnotatedRegion::MRNA_REGION, "GENE2", "id2", "other", "", "", ""));
    EXPECT_EQ(p.store->getSequenceDescription(0), "");
}
