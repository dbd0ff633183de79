// velMoveReads and velMoveGenome run as a user runs them: listing, relink (dry run and commit),
// paired-end flags, refusals, and the stale reference state.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "TempDir.h"
#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "project/ProjectDirectory.h"
#include "readstore/SeqCache.h"

namespace {
const std::string kBin = std::string(VEL_BIN_DIR);
// Built from kBin, which is defined above it in the same file and so is already initialised when
// this line runs.
const std::string kMoveReads = kBin + "/velMoveReads", kMoveGenome = kBin + "/velMoveGenome";

// Builds the parser with the program name as its sole argument and reads the usage text from it.
// The refusal tests append this text to the message they expect, so a change of the usage wording
// needs no edit here.
std::string usageOf(const char* program) {
    const char* argv[] = {program};
    return OptionParser(1, argv).usageText;
}

// Reads the link itself rather than the file behind it, so a link whose target is gone still
// yields its text.
std::string linkTarget(const std::string& link) {
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    // readlink writes no terminating zero, so the string is built from the returned length. A path
    // that is missing or is no link gives an empty string, which state() can still compare.
    return n < 0 ? "" : std::string(buf, size_t(n));
}

// Imports the project's files into its read store and writes the store's state, as an engine
// run's checkpoint leaves them.
void writeStoreState(const ProjectFixture& project) {
    // Opening, updating and writing happen inside runInChild; the test process sees just the
    // status and the error text.
    const ChildResult r = runInChild([&] {
        std::unique_ptr<Context> ctx(project.open());
        SeqCache store(ctx.get(), false);
        store.readAndUpdate(nullptr, false, false);
        store.write(true, true);
        // The lock is given up after the write, so the stored state is complete before another
        // command can take the project.
        ctx->releaseProjectLock();
    });
    // A failed ASSERT leaves this helper but not its caller: the setup constructors carry on, with
    // the failure recorded.
    ASSERT_EQ(r.status, 0) << r.err;
}

// An assembly project with an SFF, a FASTQ and a FASTA file (in that order) from directory d1,
// imported and stored; a statistics file that names the FASTA file and a look-alike.
struct MoveSetup {
    ProjectFixture project{ProjectFixture::ASSEMBLY};
    std::string d1, sff, fna, fastq;
    // Builds the files, imports them, stores the state and then adds the statistics file. The
    // checks here are EXPECT because ASSERT returns from the function, which gtest does not
    // support in a constructor.
    MoveSetup() {
        addEmptyStateFiles(project);
        TempDir& t = project.temp();
        mkdir(t.file("d1").c_str(), 0777);
        // The directory is made first so that its path can be resolved. The tests compare program
        // output with strings built from d1, so it has to be the form the programs print.
        d1 = realPathOf(t.file("d1"));
        FlowSimOptions o;
        o.meanLength = 150;
        o.sdLength = 10;
        FlowSim sim(5, o);
        sim.addReference("g", sim.randomSequence(5000));
        sff = d1 + "/plain.sff";
        fna = d1 + "/reads.fna";
        fastq = d1 + "/reads.fastq";
        // The read counts 6, 4 and 3 differ on purpose of telling the files apart: the listing
        // test expects them beside the SFF, FASTA and FASTQ file respectively.
        EXPECT_TRUE(FlowSim::writeSff(sff, sim.reads(6), sim.options()));
        EXPECT_TRUE(FlowSim::writeFasta(fna, "", sim.reads(4)));
        EXPECT_TRUE(FlowSim::writeFastq(fastq, sim.reads(3)));
        // The FASTA file is named before the FASTQ file here, yet the project keeps SFF, FASTQ,
        // FASTA. The tests index readFiles in that stored order: 0, 1, 2.
        const ChildResult r = runProgram(kBin + "/velImport", {project.dir(), sff, fna, fastq});
        EXPECT_EQ(r.status, 0) << r.err;
        writeStoreState(project);
        // Written after the import, so the project does not know it as a read file.
        t.write("d1/reads.fna.bak", readFileBytes(fna));
        // The FASTA path stands once as a whole line and once as the beginning of a longer one. A
        // relink that replaced plain substrings would also alter the .bak line, which the relink
        // test expects unchanged.
        t.write("proj/assembly/.StatsMetadata", "Stats\t1\n" + fna + "\n1\t2\n" + fna + ".bak\n");
    }
    // Copies the named files of d1 into a new directory d.
    std::string copyTo(const std::string& d, const std::vector<std::string>& names) {
        TempDir& t = project.temp();
        mkdir(t.file(d).c_str(), 0777);
        for (const std::string& n : names) t.write(d + "/" + n, readFileBytes(d1 + "/" + n));
        // Returned resolved, because relink refuses a destination that is a symbolic link (see the
        // \"linked destination\" case).
        return realPathOf(t.file(d));
    }
    // Everything the commands may change.
    std::string state() const {
        // One string holds the three files' bytes and the SFF link's target, so a single
        // comparison before and after shows a change in one of them. The target is used rather
        // than the SFF contents, since a copy in another directory has the same bytes.
        return project.readProjectFile() + readFileBytes(project.typeFile(".SeqFileMetadata")) +
               readFileBytes(project.typeFile(".StatsMetadata")) + linkTarget(project.dir() + "/sff/plain.sff");
    }
    // Puts the arguments in the order options, project directory, paths. The options are taken by
    // value because the rest is appended to them.
    ChildResult reads(std::vector<std::string> options, const std::vector<std::string>& rest = {}) const {
        options.push_back(project.dir());
        options.insert(options.end(), rest.begin(), rest.end());
        return runProgram(kMoveReads, options);
    }
};

// Lists an intact project first, then the same project with a file and a link removed, where the
// stored paths and counts must still appear.
TEST(VelMoveReadsProgram, Listing) {
    MoveSetup s;
    ChildResult r = s.reads({"-verbose"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The SFF file is shown by its name in the project with the link target behind it, the other
    // two by their full paths.
    EXPECT_EQ(r.out, "Project contains following read files:\n"
                     "  plain.sff -> " + s.sff + " (with 6 sequences)\n"
                     "  " + s.fastq + " (with 3 sequences)\n"
                     "  " + s.fna + " (with 4 sequences)\n");
    // The FASTA file itself goes, but for the SFF just the link inside the project; d1/plain.sff
    // stays. The count of 4 expected below therefore cannot come from reading the FASTA file.
    unlink(s.fna.c_str());
    unlink((s.project.dir() + "/sff/plain.sff").c_str());
    r = s.reads({"-verbose", "-verbose"});
    // The text stops after the first number because the simulated reads' names and lengths are not
    // fixed here; the comparison covers this beginning alone.
    const std::string head = "Project contains following read files:\n"
                             "  (Broken SFF Link) -> " + s.sff + " (with 6 sequences)\n"
                             "      1. ";
    EXPECT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    // Numbering runs on across files: 6 SFF reads and 3 FASTQ reads come first, so the first FASTA
    // read is number 10.
    EXPECT_NE(r.out.find("  " + s.fna + " (with 4 sequences, file not found)\n      10. "), std::string::npos) << r.out;
    // 6 + 3 + 4 = 13 is the last read. The \" bp\" before it shows that the preceding line was a
    // complete read entry.
    EXPECT_NE(r.out.find(" bp\n      13. "), std::string::npos) << r.out;
}

// Gives the same relink three times: a dry run, the commit, and a repeat that finds nothing more
// to change. Each step relies on the project as the one before left it.
TEST(VelMoveReadsProgram, RelinkDryRunThenCommit) {
    MoveSetup s;
    const std::string d2 = s.copyTo("d2", {"plain.sff", "reads.fna"});  // reads.fastq missing there
    const std::string before = s.state();

    // Twice: a dry run that names the skipped file. Once: the missing copy is skipped silently.
    ChildResult r = s.reads({"-relink", "-verbose", "-verbose"}, {s.d1 + "/", d2});
    EXPECT_EQ(r.status, 0) << r.err;
    // In the dry run the link change goes to standard output and the rest to standard error. The
    // source was given with a trailing slash, yet no path here has a doubled one.
    EXPECT_EQ(r.out, "   SFF symlink: " + s.project.dir() + "/sff/plain.sff\n  changed from: " + s.sff +
                         "\n            to: " + d2 + "/plain.sff\n");
    EXPECT_EQ(r.err, "Warning:  Skipping read file in source path: " + s.fastq + " (not found in destination path: " +
                         d2 + ").\n"
                         "Changing project state info:\n"
                         "    Read file:  " + s.sff + "\n  changing to:  " + d2 + "/plain.sff\n"
                         "    Read file:  " + s.fna + "\n  changing to:  " + d2 + "/reads.fna\n"
                         "Total of 2 read files will be changed (re-run command without multiple \"-verbose\" "
                         "options to commit changes).\n");
    EXPECT_EQ(s.state(), before);

    // One -verbose instead of two is what turns the report into a commit.
    r = s.reads({"-relink", "-verbose"}, {s.d1, d2});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "    Read file:  " + s.sff + "\n  changing to:  " + d2 + "/plain.sff\n"
                     "    Read file:  " + s.fna + "\n  changing to:  " + d2 + "/reads.fna\n"
                     "Total of 2 read files successfully changed.\n");
    EXPECT_EQ(linkTarget(s.project.dir() + "/sff/plain.sff"), d2 + "/plain.sff");
    // The whole-line entry now points to d2, while the look-alike .bak line and the number line
    // are as they were.
    EXPECT_EQ(readFileBytes(s.project.typeFile(".StatsMetadata")),
              "Stats\t1\n" + d2 + "/reads.fna\n1\t2\n" + s.fna + ".bak\n");
    const std::string table = readFileBytes(s.project.typeFile(".SeqFileMetadata"));
    // The newline before and the tab after tie the match to a complete first column. The FASTA
    // file is entered by path, so its entry changes with the move.
    EXPECT_NE(table.find("\n" + d2 + "/reads.fna\t"), std::string::npos) << table;
    // The SFF file is entered by its bare name, which the move does not touch.
    EXPECT_NE(table.find("\nplain.sff\t"), std::string::npos) << table;
    std::unique_ptr<Context> ctx(s.project.open());
    // Released at once, because ctx lives to the end of the test and the next command needs the
    // lock.
    ctx->releaseProjectLock();
    ASSERT_EQ(ctx->readFiles.size(), 3u);
    EXPECT_EQ(ctx->readFiles[0]->path, d2 + "/plain.sff");
    // The skipped FASTQ file keeps both its old path and its place between the other two.
    EXPECT_EQ(ctx->readFiles[1]->path, s.fastq);
    EXPECT_EQ(ctx->readFiles[2]->path, d2 + "/reads.fna");

    // Nothing left in the old place.
    r = s.reads({"-relink"}, {s.d1, d2});
    // The FASTQ file still has its d1 path, but d2 holds no copy of it. It does not count as a
    // match, so the warning names the source directory as a whole.
    EXPECT_EQ(r.err, "Warning:  No matches found for read file source path: " + s.d1 + "\n"
                     "Warning:  No read files were changed.\n");
}

// Each refused command must end with 255 and leave state() as it was, which is also why all cases
// can share one setup.
TEST(VelMoveReadsProgram, Refusals) {
    MoveSetup s;
    const std::string usage = usageOf("velMoveReads");
    const std::string before = s.state();
    TempDir& t = s.project.temp();
    const std::string d2 = s.copyTo("d2", {"plain.sff"});
    symlink(d2.c_str(), t.file("d2link").c_str());
    // A copy that holds other reads.
    mkdir(t.file("d3").c_str(), 0777);
    // Same file name as the imported FASTA file but two reads instead of four, so relink gets past
    // the name match and fails on comparing the sequences.
    t.write("d3/reads.fna", ">other1\nACGTACGTACGTACGTACGTACGT\n>other2\nACGTACGTACGTACGTACGTAC\n");

    const struct {
        const char* what;
        std::vector<std::string> options, rest;
        // The full expected error text; empty when the text is not compared in the loop, as for
        // \"other reads\", which is run again below.
        std::string err;
    } cases[] = {
        {"both modes", {"-p", "-relink"}, {}, "Error:  Either (-p , -np) or (-relink , -verbose) optionscan be given on the command-line.\n" + usage},
        {"p and np", {"-p", "-np"}, {}, "Error:  Only one of -p and -np can be given on the command-line.\n" + usage},
        {"no source", {"-relink"}, {}, "Error:  No source path for project's read files specified on the command line.\n" + usage},
        {"no destination", {"-relink"}, {s.d1}, "Error:  No destination path for project's read files specified on the command line.\n" + usage},
        {"joker", {"-relink"}, {s.d1 + "/*", d2}, "Error:  No joker (wild) characters allowed in source and destination paths for project's read files.\n" + usage},
        {"linked destination", {"-relink"}, {s.d1, t.file("d2link")}, "Error:  Invalid destination path for project's readfiles specified: " + t.file("d2link") + ".\n" + usage},
        {"too many", {"-relink"}, {s.d1, d2, "x"},
         "Error:  Too many arguments (project's source and/or destination paths) specified on the command line:\n"
         "1. " + kMoveReads + "\n2. -relink\n3. " + s.project.dir() + "\n4. " + s.d1 + "\n5. " + d2 + "\n6. x\n"
         "If you are using joker (wild) characters in your paths names, please re-run command without them.\n\n" + usage},
        {"other reads", {"-relink"}, {s.d1, realPathOf(t.file("d3"))}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult r = s.reads(c.options, c.rest);
        EXPECT_EQ(r.status, 255);
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(s.state(), before);
    }
    // Here the error text is checked at its two ends: the tail names both paths, the beginning
    // names the kind of error, and what lies between is left open.
    const ChildResult r = s.reads({"-relink"}, {s.d1, realPathOf(t.file("d3"))});
    const std::string tail = "  Source: " + s.fna + "\n  Destination: " + realPathOf(t.file("d3")) +
                             "/reads.fna\nWarning:  No read files were changed.\n";
    // Without this guard a shorter text would make the unsigned subtraction below wrap round, and
    // substr would throw.
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    // 47 is the exact length of the literal, which breaks off inside a word.
    EXPECT_EQ(r.err.compare(0, 47, "Error:  Found sequence mismatch in source and d"), 0) << r.err;

    // Another command holds the project lock.
    const int fd = open(s.project.typeFile(".ProjectLock").c_str(), O_RDWR);
    // flock belongs to this open descriptor, so the command, opening the file for itself, runs
    // into it. LOCK_NB makes the test fail at once instead of waiting if the lock is already
    // taken.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    // The request names a file that is in the project, so the lock is the reason left for refusing
    // it.
    const ChildResult locked = s.reads({"-np"}, {s.fna});
    // Closing the descriptor gives the lock back.
    close(fd);
    EXPECT_EQ(locked.status, 255);
    EXPECT_EQ(locked.err, "Error:  Unable to get exclusive lock on project directory " + realPathOf(s.project.dir()) +
                              ".  Please try again.\n");
    EXPECT_EQ(s.state(), before);
}

TEST(VelMoveReadsProgram, PairedEndFlags) {
    MoveSetup s;
    // Two arguments lead to the SFF file, one with a directory that does not exist and one bare,
    // so it is matched by file name. The third argument has a real directory but an unknown name.
    ChildResult r = s.reads({"-p"}, {"/any/where/plain.sff", s.fna, s.d1 + "/nothing.fna", "plain.sff"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // An unknown name is reported without stopping the others, and the status stays 0. The total
    // counts matching arguments: the one SFF file was named twice and gives \"2 SFF files\".
    EXPECT_EQ(r.err, "Error:  The file " + s.d1 + "/nothing.fna cannot be updated,\n"
                     "        because it is not present in the project XML file.\n\n"
                     "Total of 2 SFF files and 1 fasta file successfully updated.\n");
    {
        std::unique_ptr<Context> ctx(s.project.open());
        ctx->releaseProjectLock();
        EXPECT_TRUE(ctx->readFiles[0]->pairedEnd);
        EXPECT_FALSE(ctx->readFiles[1]->pairedEnd);  // the FASTQ file
        EXPECT_TRUE(ctx->readFiles[2]->pairedEnd);
    }
    // The FASTQ file was not paired before, as checked above, and still counts as updated. It is
    // reported under the fasta files.
    r = s.reads({"-np"}, {s.fastq});
    EXPECT_EQ(r.err, "Total of 1 fasta file successfully updated.\n");
    r = s.reads({"-np"}, {"nothing"});
    // With no match at all, the warning takes the place of the total.
    EXPECT_EQ(r.err, "Error:  The file nothing cannot be updated,\n"
                     "        because it is not present in the project XML file.\n\n"
                     "Warning:  No read files were updated.\n");
}

// A mapping project with one reference file imported into its read store.
struct GenomeMoveSetup {
    ProjectFixture project{ProjectFixture::MAPPING};
    std::string g1, ref;
    // The stored state is written last, after the references are set, so it agrees with the
    // project file. StaleState depends on this starting point.
    GenomeMoveSetup() {
        addEmptyStateFiles(project);
        TempDir& t = project.temp();
        mkdir(t.file("g1").c_str(), 0777);
        g1 = realPathOf(t.file("g1"));
        // The two sequences have 19 and 15 bases, the lengths the detailed listing expects.
        ref = t.write("g1/ref.fa", ">chrA\nACGTACGTACGTTTGACCA\n>chrB\nGGGACGTTTACCAGT\n");
        ChildResult r = runProgram(kBin + "/velGenome", {project.dir(), ref});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string reads = t.write("reads.fna", ">r1\nACGTACGTACGTACGTACGTACGTACGTAC\n");
        r = runProgram(kBin + "/velImport", {project.dir(), reads});
        EXPECT_EQ(r.status, 0) << r.err;
        writeStoreState(project);
    }
    // Same argument order as MoveSetup::reads: options, project directory, paths.
    ChildResult run(std::vector<std::string> options, const std::vector<std::string>& rest = {}) const {
        options.push_back(project.dir());
        options.insert(options.end(), rest.begin(), rest.end());
        return runProgram(kMoveGenome, options);
    }
};

TEST(VelMoveGenomeProgram, ListingAndRelink) {
    GenomeMoveSetup s;
    ChildResult r = s.run({"-verbose"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Project contains following RefSeqFiles:\n  " + s.ref + " (with 2 sequences)\n");
    r = s.run({"-verbose", "-verbose"});
    EXPECT_EQ(r.out, "Project contains following RefSeqFiles:\n  " + s.ref +
                         " (with 2 sequences)\n      1. chrA, 19 bp\n      2. chrB, 15 bp\n");

    TempDir& t = s.project.temp();
    mkdir(t.file("g2").c_str(), 0777);
    const std::string g2 = realPathOf(t.file("g2"));
    // The copy has the same bytes under the same name, which is what lets the relink succeed.
    t.write("g2/ref.fa", readFileBytes(s.ref));
    r = s.run({"-relink", "-verbose"}, {s.g1, g2});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "  RefSeq file:  " + s.ref + "\n   changed to:  " + g2 + "/ref.fa\n"
                     "Total of 1 RefSeq file successfully changed.\n");
    std::unique_ptr<Context> ctx(s.project.open());
    ctx->releaseProjectLock();
    ASSERT_EQ(ctx->refFiles.size(), 1u);
    EXPECT_EQ(ctx->refFiles[0]->path, g2 + "/ref.fa");

    // A second project of the other type, to show that the command turns it down even for a plain
    // listing.
    ProjectFixture assembly(ProjectFixture::ASSEMBLY);
    r = runProgram(kMoveGenome, {"-verbose", assembly.dir()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  This command is valid only for mapping projects.\n" + usageOf("velMoveGenome"));
    // A single path is taken as the source, so the destination is the one reported missing.
    r = s.run({"-relink"}, {s.g1});
    EXPECT_EQ(r.err, "Error:  No destination path for RefSeq specified on the command line.\n" + usageOf("velMoveGenome"));
}

// Runs velGenome without storing the state again, so the recorded references lag behind the
// project file: first with the same file, then with a different one.
TEST(VelMoveGenomeProgram, StaleState) {
    GenomeMoveSetup s;
    // The same reference set again: the counter moves on, the files match.
    ASSERT_EQ(runProgram(kBin + "/velGenome", {s.project.dir(), s.ref}).status, 0);
    const std::string lists = "RefSeq file(s) found in project's XML file:\n  1. " + s.ref +
                              "\nRefSeq file(s) found in metadata file:\n  1. " + s.ref + "\n";
    ChildResult r = s.run({"-verbose"});
    // The warning does not stop a listing: the status is 0 and the usual text still goes to
    // standard output.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Warning:  Detected stale metadata info. Most likely a \"velGenome\" command has been\n"
              "          issued last and no computation performed with new RefSeq file(s) after\n"
              "          that. However, no mismatched RefSeq files found in project's XML vs.\n"
              "          metadata file, (possibly the most recent \"velGenome\" command issued after\n"
              "          last computation have re-set RefSeq files identical to the ones used with\n"
              "          the last computation). You should use \"velGenome\" command instead of \"velMoveGenome\"\n"
              "          commant to properly change RefSeq files and to deal with above condition.\n\n" + lists);
    EXPECT_EQ(r.out, "Project contains following RefSeqFiles:\n  " + s.ref + " (with 2 sequences)\n");

    // Another reference set: the four-line text; relink ends without a change.
    const std::string other = s.project.temp().write("other.fa", ">o\nACGTAAACCCGGGTTT\n");
    ASSERT_EQ(runProgram(kBin + "/velGenome", {s.project.dir(), other}).status, 0);
    // Taken after velGenome has put in the other reference, so the comparison at the end concerns
    // the relink alone.
    const std::string before = s.project.readProjectFile();
    r = s.run({"-relink"}, {s.g1, s.project.temp().path()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    // The two lists now differ: the project file names the new reference, the metadata still the
    // one from the setup.
    EXPECT_EQ(r.err,
              "Warning:  Detected stale metadata info. Most likely a \"velGenome\" command has \n"
              "          been issued last and no computation performed with new RefSeq file(s)\n"
              "          after that. You should use \"velGenome\" command instead of \"velMoveGenome\"\n"
              "          command to change RefSeq files and to deal with above condition.\n\n"
              "RefSeq file(s) found in project's XML file:\n  1. " + realPathOf(other) +
              "\nRefSeq file(s) found in metadata file:\n  1. " + s.ref + "\n\n");
    EXPECT_EQ(s.project.readProjectFile(), before);
}
}  // namespace
