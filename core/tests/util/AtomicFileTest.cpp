/*
 * Checks that text written through AtomicFile reaches its destination only on commit, for a single
 * file, for a group under a Batch and for a commit finished later from its journal. The text goes
 * to a temporary in the destination's directory, which commit() renames into place. While a Batch
 * is open, commit() on a file only hands the temporary to it, and the batch's own commit does the
 * renames. The batch is not passed along, so its scope decides which files it takes. Leftovers are
 * found by counting directory entries.
 */
#include "util/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.h"
#include "util/Failure.h"

namespace {

// A missing file reads as an empty string, just like an empty one, so tests that need to tell them
// apart also look at the directory or the file's status.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Hidden names such as .journal are counted, which is how a journal left behind shows up; ".",
// ".." and other names that start with two dots are not.
int entries(const std::string& dir) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.')) ++n;
    closedir(d);
    return n;
}

TEST(AtomicFile, CommitReplacesTheFileKeepingItsModeAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("state");
    { std::ofstream(path) << "old"; }
    chmod(path.c_str(), 0640);
    AtomicFile f(path);
    ASSERT_TRUE(f.open());
    fputs("new", f.file());
    EXPECT_EQ(slurp(path), "old");  // nothing visible before commit
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(slurp(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask strips the file type: a regular file's 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(AtomicFile, WithoutCommitTheOldFileStaysAndTheTemporaryGoes) {
    TempDir dir;
    const std::string path = dir.file("state");
    { std::ofstream(path) << "old"; }
    {
        AtomicFile f(path);
        ASSERT_TRUE(f.open());
        fputs("half", f.file());
    }
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(entries(dir.path()), 1);
}

// A link in the file's place (to a file, or to nothing) is replaced itself: its target is never
// written or made, and the new file has the mode of a fresh one.
TEST(AtomicFile, ALinkIsReplacedAndItsTargetKept) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "link to nothing" : "link to a file");
        TempDir dir, outside;
        const std::string target = outside.file("target"), link = dir.file("link");
        if (!dangling) {
            std::ofstream(target) << "old";
            ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        }
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        AtomicFile f(link);
        ASSERT_TRUE(f.open());
        fputs("new", f.file());
        ASSERT_TRUE(f.commit());
        struct stat st;
        // lstat looks at the name itself; stat would follow a link that was still there and report
        // the regular file behind it.
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(slurp(link), "new");
        if (dangling)
            EXPECT_NE(lstat(target.c_str(), &st), 0);
        else
            EXPECT_EQ(slurp(target), "old");
    }
}

// The temporary files a process leaves open or uncommitted are gone once it ends, also when it
// ends through die; a journaled batch's temporaries stay for the next start to complete.
TEST(AtomicFileDeathTest, AnEndingProcessRemovesItsTemporaries) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::string path = dir.file("state");
    // The process ends inside the block, so the locals are not destroyed by leaving scope and the
    // removal must come from the ending itself. `open` was never committed; `pending` was, but
    // into a batch with no journal. A failed setup leaves with status 1 and so cannot pass for the
    // expected 255.
    EXPECT_EXIT(
        {
            AtomicFile open(path);
            if (!open.open()) _exit(1);
            fputs("half", open.file());
            auto* pending = new AtomicFile(dir.file("pending"));  // never destroyed
            AtomicFile::Batch batch;
            if (!pending->open() || !pending->commit()) _exit(1);
            die("Error:  stop\n");
        },
        ::testing::ExitedWithCode(255), "Error:  stop");
    EXPECT_EQ(entries(dir.path()), 0);
}

TEST(AtomicFile, AMissingDirectoryFailsToOpen) {
    TempDir dir;
    AtomicFile f(dir.file("no/such/state"));
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.file(), nullptr);
    EXPECT_FALSE(f.commit());
}

namespace {
// Under an open Batch a true result means only that the file is queued. The AtomicFile is gone by
// the time this returns, so the batch has to keep the temporary by itself. On a failed open it
// leaves before fputs, since file() is null then.
bool writeCommitted(const std::string& path, const char* text) {
    AtomicFile f(path);
    if (!f.open()) return false;
    fputs(text, f.file());
    return f.commit();
}
}  // namespace

TEST(AtomicFileBatch, FilesAreReplacedOnlyWhenTheBatchCommits) {
    TempDir dir;
    const std::string a = dir.file("a"), b = dir.file("b");
    { std::ofstream(a) << "oldA"; }
    {
        AtomicFile::Batch batch;
        ASSERT_TRUE(writeCommitted(a, "newA"));
        ASSERT_TRUE(writeCommitted(b, "newB"));
        EXPECT_EQ(slurp(a), "oldA");
        EXPECT_FALSE(std::ifstream(b).good());
        EXPECT_EQ(entries(dir.path()), 3);  // a and two temporaries
        ASSERT_TRUE(batch.commit());
    }
    EXPECT_EQ(slurp(a), "newA");
    EXPECT_EQ(slurp(b), "newB");
    EXPECT_EQ(entries(dir.path()), 2);
    // With the batch closed a commit renames at once again.
    ASSERT_TRUE(writeCommitted(a, "again"));
    EXPECT_EQ(slurp(a), "again");
}

TEST(AtomicFileBatch, WithoutCommitOrWithAFailedRenameNoTemporaryStays) {
    TempDir dir;
    const std::string a = dir.file("a"), blocked = dir.file("blocked");
    { std::ofstream(a) << "old"; }
    {
        AtomicFile::Batch batch;
        ASSERT_TRUE(writeCommitted(a, "new"));
    }
    EXPECT_EQ(slurp(a), "old");
    EXPECT_EQ(entries(dir.path()), 1);

    // rename cannot put a file over a directory. blocked is queued before a, so its failure must
    // also keep the new text out of a.
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    { std::ofstream(blocked + "/x") << "x"; }  // a non-empty directory takes no rename
    {
        AtomicFile::Batch batch;
        ASSERT_TRUE(writeCommitted(blocked, "new"));
        ASSERT_TRUE(writeCommitted(a, "new"));
        EXPECT_FALSE(batch.commit());
    }
    EXPECT_EQ(slurp(a), "old");
    EXPECT_EQ(entries(dir.path()), 2);
}


// The dot in .journal does not hide it from entries(), so a count of 2 shows that it is gone. With
// no journal there, completeJournal answers None.
TEST(AtomicFileBatch, AJournaledCommitReplacesEveryFileAndLeavesNoJournal) {
    TempDir dir;
    const std::string a = dir.file("a"), b = dir.file("b"), journal = dir.file(".journal");
    { std::ofstream(a) << "oldA"; }
    {
        AtomicFile::Batch batch(journal);
        ASSERT_TRUE(writeCommitted(a, "newA"));
        ASSERT_TRUE(writeCommitted(b, "newB"));
        ASSERT_TRUE(batch.commit());
    }
    EXPECT_EQ(slurp(a), "newA");
    EXPECT_EQ(slurp(b), "newB");
    EXPECT_EQ(entries(dir.path()), 2);  // no journal, no temporary
    std::string problem;
    EXPECT_EQ(AtomicFile::completeJournal(journal, problem), AtomicFile::JournalState::None);
}

// A journal has a head line, one "temporary, tab, destination" line for each file and "end" with
// the number of lines between. Names are relative to the journal's own directory. The temporaries
// of a and b are missing here, which counts as a rename already done; only c.4242.7.tmp still has
// to move.
TEST(AtomicFileJournal, AnEndedCommitIsCompletedFromItsJournal) {
    TempDir dir;
    // Two files renamed already, one still waiting: the journal names all three.
    dir.write("a", "newA");
    dir.write("b", "newB");
    dir.write("c", "oldC");
    dir.write("c.4242.7.tmp", "newC");
    const std::string journal = dir.write(".journal",
                                          "vel state journal 1\na.4242.5.tmp\ta\nb.4242.6.tmp\tb\n"
                                          "c.4242.7.tmp\tc\nend 3\n");
    std::string problem;
    EXPECT_EQ(AtomicFile::completeJournal(journal, problem), AtomicFile::JournalState::Completed) << problem;
    EXPECT_EQ(slurp(dir.file("a")), "newA");
    EXPECT_EQ(slurp(dir.file("c")), "newC");
    EXPECT_EQ(entries(dir.path()), 3);
    // Done once: a second look finds nothing.
    EXPECT_EQ(AtomicFile::completeJournal(journal, problem), AtomicFile::JournalState::None);
}

TEST(AtomicFileJournal, ADamagedJournalIsRefusedAndNothingIsRenamed) {
    // The count and the end line catch a journal cut short. A temporary must also fit its
    // destination: for ".." the matching name is ".." + ".1.1.tmp" = "...1.1.tmp", so that pair
    // agrees and must be refused for the destination itself. An empty journal is damaged, not
    // absent.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other head", "vel state journal 2\nx.1.1.tmp\tx\nend 1\n"},
        {"cut in a line", "vel state journal 1\nx.1.1.tmp\tx\nen"},
        {"cut before the end", "vel state journal 1\nx.1.1.tmp\tx\n"},
        {"wrong count", "vel state journal 1\nx.1.1.tmp\tx\nend 2\n"},
        {"text after the end", "vel state journal 1\nx.1.1.tmp\tx\nend 1\nx.1.1.tmp\tx\n"},
        {"no tab", "vel state journal 1\nx.1.1.tmp x\nend 1\n"},
        {"two tabs", "vel state journal 1\nx.1.1.tmp\tx\tx\nend 1\n"},
        {"slash in the destination", "vel state journal 1\nx.1.1.tmp\tsub/x\nend 1\n"},
        {"slash in the temporary", "vel state journal 1\nsub/x.1.1.tmp\tx\nend 1\n"},
        {"parent directory", "vel state journal 1\nx.1.1.tmp\t..\nend 1\n"},
        {"dot", "vel state journal 1\nx.1.1.tmp\t.\nend 1\n"},
        {"up and out", "vel state journal 1\n...1.1.tmp\t..\nend 1\n"},
        {"empty destination", "vel state journal 1\n.1.1.tmp\t\nend 1\n"},
        {"temporary of another file", "vel state journal 1\nx.1.1.tmp\ty\nend 1\n"},
        {"no temporary name", "vel state journal 1\ny\tx\nend 1\n"},
        {"letters for the process", "vel state journal 1\nx.ab.1.tmp\tx\nend 1\n"},
        {"the journal itself", "vel state journal 1\n.journal.1.1.tmp\t.journal\nend 1\n"},
        {"removal of the parent", "vel state journal 1\nremove\t..\nend 1\n"},
        {"removal through a slash", "vel state journal 1\nremove\t../x\nend 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir outer;
        const std::string dirPath = outer.file("type");
        ASSERT_EQ(mkdir(dirPath.c_str(), 0755), 0);
        // The same names exist one level up, so a journal line that climbs out of the directory
        // would change these files and be noticed.
        outer.write("x", "outside");
        outer.write("x.1.1.tmp", "outside temporary");
        const std::string in = dirPath + "/";
        { std::ofstream(in + "x") << "oldX"; }
        { std::ofstream(in + "x.1.1.tmp") << "newX"; }
        { std::ofstream(in + "y.1.1.tmp") << "newY"; }
        { std::ofstream(in + ".journal.1.1.tmp") << "J"; }
        const std::string journal = in + ".journal";
        { std::ofstream(journal) << c.text; }
        std::string problem;
        EXPECT_EQ(AtomicFile::completeJournal(journal, problem), AtomicFile::JournalState::Damaged);
        EXPECT_FALSE(problem.empty());
        EXPECT_EQ(slurp(in + "x"), "oldX");
        EXPECT_EQ(slurp(in + "x.1.1.tmp"), "newX");
        EXPECT_EQ(slurp(in + "y.1.1.tmp"), "newY");
        EXPECT_EQ(slurp(journal), c.text);
        EXPECT_EQ(slurp(outer.file("x")), "outside");
        EXPECT_EQ(slurp(outer.file("x.1.1.tmp")), "outside temporary");
        EXPECT_EQ(entries(dirPath), 5);
    }
}

// Removals go with the renames: the batch's commit removes the file (a link, never its target),
// and a journal left half done removes it as well.
TEST(AtomicFileJournal, RemovalsAreCommittedWithTheRenames) {
    TempDir dir;
    const std::string outside = dir.write("target", "kept");
    ASSERT_EQ(mkdir(dir.file("type").c_str(), 0755), 0);
    const std::string type = dir.file("type") + "/";
    ASSERT_EQ(symlink(outside.c_str(), (type + "link").c_str()), 0);
    { std::ofstream(type + "a") << "oldA"; }
    {
        AtomicFile::Batch batch(type + ".journal");
        ASSERT_TRUE(writeCommitted(type + "a", ""));
        AtomicFile::remove(type + "link");
        AtomicFile::remove(type + "missing");
        EXPECT_EQ(slurp(type + "a"), "oldA");
        EXPECT_EQ(access((type + "link").c_str(), F_OK), 0);
        ASSERT_TRUE(batch.commit());
    }
    EXPECT_EQ(slurp(type + "a"), "");
    struct stat st;
    EXPECT_NE(lstat((type + "link").c_str(), &st), 0);
    EXPECT_EQ(slurp(outside), "kept");
    EXPECT_EQ(entries(dir.file("type")), 1);

    { std::ofstream(type + "b") << "old"; }
    { std::ofstream(type + "a.7.1.tmp") << "newA"; }
    // Removals count in the end line like renames, hence 3 for one rename and two removals. gone
    // does not exist and is taken as removed already.
    const std::string journal = type + ".journal";
    { std::ofstream(journal) << "vel state journal 1\nremove\tb\na.7.1.tmp\ta\nremove\tgone\nend 3\n"; }
    std::string problem;
    EXPECT_EQ(AtomicFile::completeJournal(journal, problem), AtomicFile::JournalState::Completed) << problem;
    EXPECT_EQ(slurp(type + "a"), "newA");
    EXPECT_NE(lstat((type + "b").c_str(), &st), 0);
    EXPECT_EQ(entries(dir.file("type")), 1);
}

// A directory where a file goes stops the commit before anything moves.
TEST(AtomicFileJournal, ADirectoryInAFilesPlaceStopsTheCommitBeforeAnyChange) {
    TempDir dir;
    { std::ofstream(dir.file("a")) << "oldA"; }
    ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
    {
        // a is queued first and still keeps its old text, so the destinations must be checked
        // before the first rename, not one by one along the way.
        AtomicFile::Batch batch(dir.file(".journal"));
        ASSERT_TRUE(writeCommitted(dir.file("a"), "newA"));
        ASSERT_TRUE(writeCommitted(dir.file("b"), "newB"));
        EXPECT_FALSE(batch.commit());
    }
    EXPECT_EQ(slurp(dir.file("a")), "oldA");
    EXPECT_EQ(entries(dir.path()), 2);  // a and b, no journal, no temporary
}

// A temporary name is the file's name, the process number, a second number and .tmp. The numbers
// are the last two parts before .tmp, since the name may hold dots:
// JovMappingProject.xml.99.17.tmp gives process 99. .1.2.tmp leaves nothing for the name and is
// refused.
TEST(AtomicFileJournal, TemporaryNames) {
    const struct {
        const char* name;
        bool temp;
        long process;
    } cases[] = {
        {".StatsMetadata.1234.0.tmp", true, 1234},
        {"JovMappingProject.xml.99.17.tmp", true, 99},
        {".StatsMetadata.1234.tmp", false, 0},
        {".StatsMetadata", false, 0},
        {".1.2.tmp", false, 0},
        {"a.1x.2.tmp", false, 0},
        {"a.1.2.tmpx", false, 0},
        {"a..2.tmp", false, 0},
    };
    for (const auto& c : cases) {
        long process = 0;
        EXPECT_EQ(AtomicFile::isTempName(c.name, process), c.temp) << c.name;
        if (c.temp) {
            EXPECT_EQ(process, c.process) << c.name;
        }
    }
}

}  // namespace
