#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProjectFixture.h"
#include "SffWriter.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "driver/InitPhase.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

namespace {

// Shell characters, no blank: the run statistics key a file by the first word of its path.
const char* const kOdd = "odd;$(touch_x)'q'&.sff";

/// An assembly project of four SFF files (linked in the sff directory), a FASTA and a FASTQ
/// file, all imported, with every state file written as a checkpoint leaves it.
struct RemovalProject {
    ProjectFixture fx{ProjectFixture::ASSEMBLY};
    FlowSim sim{41};
    std::vector<std::string> sffNames{"keep.sff", "gone.sff", "mids.sff", kOdd};
    std::string fastaPath, fastqPath;

    RemovalProject() {
        const std::string genome = sim.randomSequence(4000);
        std::unique_ptr<Context> ctx(new Context(fx.dir(), fx.typeWord(), false));
        for (size_t f = 0; f < sffNames.size(); ++f) {
            SffWriter w(800);
            for (int i = 0; i < 4; ++i)
                w.add(SffWriter::idealEntry("s" + std::to_string(f) + "_" + std::to_string(i),
                                            genome.substr(100 + 700 * f + 150 * size_t(i), 140), 800));
            const std::string path = fx.temp().write(sffNames[f], w.bytes());
            const std::string link = ctx->sffDir + "/" + sffNames[f];
            if (symlink(path.c_str(), link.c_str()) != 0) abort();
            ctx->readFiles.push_back(new InputFile(link, path, "", "", false));
        }
        std::string fa, fq;
        for (int i = 0; i < 3; ++i) {
            fa += ">a" + std::to_string(i) + "\n" + genome.substr(3000 + 200 * size_t(i), 120) + "\n";
            fq += "@q" + std::to_string(i) + "\n" + genome.substr(50 + 300 * size_t(i), 90) + "\n+\n" + std::string(90, 'I') + "\n";
        }
        fastaPath = fx.temp().write("reads.fna", fa);
        fastqPath = fx.temp().write("reads.fastq", fq);
        ctx->readFiles.push_back(new InputFile(false, fastaPath, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                               InputFile::GENERAL_ACCNO, false));
        ctx->readFiles.push_back(new InputFile(false, fastqPath, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                               InputFile::GENERAL_ACCNO, false));
        SeqCache* store = new SeqCache(ctx.get(), false);
        ChordMatrix graph(new ChordCache(), store);
        store->readAndUpdate(&graph, false, false);
        graph.constructorPart2();
        // One chord holding 20 bases of a read of keep.sff, gone.sff and mids.sff each.
        std::string cols;
        while (cols.size() < 60) cols += "ACGT";
        stringbuffer colText(cols.c_str());
        Chord* chord = new Chord(INTNULL, 60, colText, {}, true);
        graph.getChordCache()->addChord(chord);
        chord->recomputeColDepthDiff();
        for (int id : {0, 4, 8})
            if (!graph.addSeqToChord(chord, 10 + id, 20, id, 1, 21, stringbuffer(cols.substr(size_t(10 + id), 20).c_str())))
                abort();
        store->write(true, true);
        store->pairInfo->writeMetadata(ctx->pairMetadataPath);
        graph.write(ctx->cmmPath);
        PairwiseStats stats(store);
        stats.repeatRegions.push_back({2, 0, 5, 60});  // a read of keep.sff
        stats.repeatRegions.push_back({5, 1, 9, 90});  // a read of gone.sff
        stats.write(ctx->statsPath);
        if (!ctx->serialize()) abort();
    }

    /// A file that the project gains after the import (never imported).
    void addLater(const std::string& name) {
        const std::string path = fx.temp().write(name, "@late\n" + sim.randomSequence(80) + "\n+\n" + std::string(80, 'I') + "\n");
        fx.edit([&](Context& c) {
            c.readFiles.push_back(new InputFile(false, path, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                                InputFile::GENERAL_ACCNO, false));
        });
    }

    /// Runs the removal in a child on the project as the engine opens it, with the marks set by
    /// display name; its output is the engine log (warnings included) and "returned 0|1".
    ChildResult remove(const std::vector<std::string>& removeMarks, const std::vector<std::string>& midsMarks) {
        return runInChild([&] {
            Context* ctx = fx.open();
            for (InputFile* in : ctx->readFiles) {
                for (const std::string& n : removeMarks) in->removeFlag = in->removeFlag || in->displayName == n;
                for (const std::string& n : midsMarks) in->midsChanged = in->midsChanged || in->displayName == n;
            }
            Logger log(stdout);
            ctx->logger = &log;
            setDieErrorLog(&log);
            const bool r = InitPhase::removeReadFiles(ctx);
            printf("returned %d\n", r ? 1 : 0);
            setDieErrorLog(nullptr);
            ctx->releaseProjectLock();
            delete ctx;
        });
    }

    std::vector<std::string> projectFiles() const {
        std::vector<std::string> names;
        Context* ctx = fx.open();
        for (const InputFile* in : ctx->readFiles) names.push_back(in->displayName + (in->midsChanged ? " (mids)" : ""));
        ctx->releaseProjectLock();
        delete ctx;
        return names;
    }
    /// The stored read files (base names), the stored reads and the statistics' file records.
    struct Stored {
        std::vector<std::string> files;
        int reads = 0;
        std::vector<std::string> statsFiles;
        size_t repeats = 0;
        std::vector<int> chordReads;  ///< the reads of the stored chords
    };
    Stored stored() const {
        Stored s;
        std::unique_ptr<Context> ctx(fx.open());
        SeqCache* store = new SeqCache(ctx.get(), false);
        ChordMatrix graph(new ChordCache(), store);
        store->readAndUpdate(&graph, true, false);
        graph.constructorPart2();
        graph.read(ctx->cmmPath);
        for (const SeqFile* sf : store->sfmList) s.files.push_back(sf->fileName);
        for (int id = 0; id < store->getNumSequences(); ++id)
            if (!graph.getSeqList(id).isNull()) s.chordReads.push_back(id);
        s.reads = store->getNumSequences();
        PairwiseStats stats(store);
        stats.read(ctx->statsPath, true);
        for (const auto& r : stats.rfsList) s.statsFiles.push_back(r.path.substr(r.path.rfind('/') + 1));
        s.repeats = stats.repeatRegions.size();
        ctx->releaseProjectLock();
        return s;
    }
    /// The link as the project names it (its directory resolved).
    std::string link(const std::string& name) const {
        char* real = realpath(fx.dir().c_str(), nullptr);
        const std::string dir = real ? real : fx.dir();
        free(real);
        return dir + "/sff/" + name;
    }
    ino_t inode(const std::string& path) const {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::vector<ino_t> stateInodes() const {
        std::vector<ino_t> v;
        for (const char* f : {".SeqFileMetadata", ".SeqCacheMetadata", ".PairMetadata", ".ChordMatrixMetadata",
                              ".StatsMetadata", ".RepeatRegionMetadata"})
            v.push_back(inode(fx.typeFile(f)));
        return v;
    }
};

bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(ReadFileRemoval, WithoutMarksNothingIsTouched) {
    RemovalProject p;
    const std::string projectFile = p.fx.readProjectFile();
    const std::vector<ino_t> inodes = p.stateInodes();
    const ChildResult r = p.remove({}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "returned 0\n");
    EXPECT_EQ(p.fx.readProjectFile(), projectFile);
    EXPECT_EQ(p.stateInodes(), inodes);
}

// Marked SFF, FASTA and FASTQ files leave the project and the stored state; a multiplex change
// keeps the file with its mark cleared; only the link of an SFF file marked for removal alone is
// deleted (never its target, never a FASTA or FASTQ file), whatever characters its name holds.
TEST(ReadFileRemoval, MarkedFilesLeaveTheProjectTheStoreAndTheStatistics) {
    RemovalProject p;
    const RemovalProject::Stored before = p.stored();
    ASSERT_EQ(before.files.size(), 6u);
    ASSERT_EQ(before.reads, 4 * 4 + 3 + 3);
    ASSERT_EQ(before.repeats, 2u);
    ASSERT_EQ(before.chordReads, (std::vector<int>{0, 4, 8}));

    const ChildResult r = p.remove({"gone.sff", kOdd, "reads.fna", "reads.fastq"}, {"mids.sff", kOdd});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("Removing data files/multiplexing marked by velExclude...\n"
                                 "    gone.sff\n    mids.sff\n    ") + kOdd + "\n    reads.fna\n    reads.fastq\n"
                                 "returned 1\n");

    EXPECT_EQ(p.projectFiles(), (std::vector<std::string>{"keep.sff", "mids.sff"}));
    const RemovalProject::Stored after = p.stored();
    EXPECT_EQ(after.files, std::vector<std::string>{"keep.sff"});
    EXPECT_EQ(after.reads, 4);
    EXPECT_EQ(after.statsFiles, std::vector<std::string>{"keep.sff"});
    EXPECT_EQ(after.repeats, 1u);
    EXPECT_EQ(after.chordReads, std::vector<int>{0});

    EXPECT_FALSE(isLink(p.link("gone.sff")));
    EXPECT_TRUE(fileExist(p.fx.temp().file("gone.sff")));
    EXPECT_TRUE(isLink(p.link("mids.sff")));
    EXPECT_TRUE(isLink(p.link(kOdd)));  // both marks: out of the project, link kept
    EXPECT_TRUE(fileExist(p.fastaPath));
    EXPECT_TRUE(fileExist(p.fastqPath));
    EXPECT_TRUE(isLink(p.link("keep.sff")));
}

TEST(ReadFileRemoval, AMissingLinkIsOnlyAWarning) {
    RemovalProject p;
    ASSERT_EQ(unlink(p.link("gone.sff").c_str()), 0);
    const ChildResult r = p.remove({"gone.sff"}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Removing data files/multiplexing marked by velExclude...\n    gone.sff\n"
                     "Warning:  Removed file does not exist or not a project file: " + p.link("gone.sff") +
                         ".\nreturned 1\n");
    EXPECT_EQ(p.stored().files.size(), 5u);
}

// A file marked before it was ever imported: the project file is rewritten, no state file is.
// The same holds for a removal run again after its state files were written.
TEST(ReadFileRemoval, AFileNeverImportedRewritesOnlyTheProject) {
    RemovalProject p;
    p.addLater("late.fastq");
    const std::vector<ino_t> inodes = p.stateInodes();
    const ChildResult r = p.remove({"late.fastq"}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Removing data files/multiplexing marked by velExclude...\n    late.fastq\nreturned 1\n");
    EXPECT_EQ(p.projectFiles().size(), 6u);
    EXPECT_EQ(p.stateInodes(), inodes);
    EXPECT_TRUE(fileExist(p.fx.temp().file("late.fastq")));
}

TEST(ReadFileRemoval, AMatchedFileWithoutStatisticsEndsTheRun) {
    RemovalProject p;
    {
        std::unique_ptr<Context> ctx(p.fx.open());
        SeqCache* store = new SeqCache(ctx.get(), false);
        ChordMatrix graph(new ChordCache(), store);
        store->readAndUpdate(&graph, true, false);
        PairwiseStats stats(store);
        ASSERT_TRUE(stats.read(ctx->statsPath, true));
        ASSERT_TRUE(stats.removeReadFileStats(p.link("gone.sff")));
        stats.write(ctx->statsPath);
        ctx->releaseProjectLock();
    }
    const ChildResult r = p.remove({"gone.sff"}, {});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("Error:  Unable to update project stats for Read File " + p.link("gone.sff") + ".\n"),
              std::string::npos) << r.out;
    // Nothing of the removal reached the disk.
    EXPECT_TRUE(isLink(p.link("gone.sff")));
    EXPECT_EQ(p.projectFiles().size(), 6u);
    EXPECT_EQ(p.stored().files.size(), 6u);
}

}  // namespace
