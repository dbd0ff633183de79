// velExclude run as a user runs it: texts, statuses and the removal marks in the project file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "SffWriter.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/ProjectDirectory.h"
#include "project/InputFile.h"

namespace {
// Marks read files for removal with the velExclude binary and checks what it prints and what the
// project then records. ExcludeSetup makes the input files, importAll() registers them through
// velImport, exclude() runs the program under test, and marks() reloads the project to read the
// flags. A test that expects files to be marked must call importAll() first, since a new setup has
// files on disk but no records of them.
const std::string kImport = std::string(VEL_BIN_DIR) + "/velImport";
const std::string kExclude = std::string(VEL_BIN_DIR) + "/velExclude";

const char* const kUsage =
    "Usage:  velExclude [projectDir] readfile...\n"
    "\n"
    "This command removes one or more read data files from a mapping/assembly\n"
    "project.  The readfile arguments should be specified as follows:\n"
    "   - SFF filenames as they appear in the project's \"sff\" sub-dir\n"
    "   - Fasta files using the full path to their physical location\n";

// A project holding one SFF file and two FASTA files.
struct ExcludeSetup {
    ProjectFixture project{ProjectFixture::MAPPING};
    std::string sff, fa1, fa2;
    ExcludeSetup() {
        addEmptyStateFiles(project);
        // The fixed seed gives the same SFF bytes on each run of the test.
        FlowSim sim(4);
        SffWriter w(400);
        w.add(SffWriter::idealEntry("r0", sim.randomSequence(60), 400));
        // Physical paths are kept because the program's messages are compared with them letter for
        // letter; a temporary directory reached through a link would otherwise differ.
        sff = realPathOf(project.temp().write("run.sff", w.bytes()));
        fa1 = realPathOf(project.temp().write("one.fna", ">a\nACGT\n"));
        fa2 = realPathOf(project.temp().write("two.fna", ">b\nACGTT\n"));
    }
    void importAll() const {
        const ChildResult r = runProgram(kImport, {project.dir(), sff, fa1, fa2});
        // ASSERT_EQ needs a function returning void. Its failure leaves importAll() only, and the
        // calling test goes on.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    ChildResult exclude(std::vector<std::string> args) const {
        // args is a copy, so the project directory can be put in front without touching the
        // caller's list.
        args.insert(args.begin(), project.dir());
        return runProgram(kExclude, args);
    }
    std::vector<bool> marks() const {
        std::unique_ptr<Context> c(project.open());
        // The flags are read from the loaded object, so the lock isn't needed past this point.
        c->releaseProjectLock();
        std::vector<bool> m;
        // The flags stand in the order of the project's records, not in that of the velExclude
        // arguments.
        for (const InputFile* f : c->readFiles) m.push_back(f->removeFlag);
        return m;
    }
};

TEST(VelExcludeProgram, CommandLineTexts) {
    // This directory is no project, so the program cannot fall back on it and must report that
    // none was found.
    TempDir cwd("excludecwd");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{}, 255, "", kUsage},
        {{"-help"}, 0,
         std::string("\n") + kUsage +
             "\n\n(The full documentation for \"velExclude\" command can be found in the user manual).\n\n",
         ""},
        {{"-version"}, 0, "velExclude 2.7 (20120228_1408)\n", ""},
        {{"-p", "x.sff"}, 255, "", std::string("Error:  Invalid options found:  -p.\n") + kUsage},
        {{"x.sff"}, 255, "",
         std::string("Error:  Neither the first argument nor the current working directory is a project directory.\n") +
             kUsage},
    };
    for (const auto& c : cases) {
        // The guard matters: the first case has no arguments, and args[0] of an empty vector is
        // undefined.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const ChildResult r = runProgram(kExclude, c.args, cwd.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // With a valid project but no files the error differs from the bare usage text of an empty
    // command line.
    ExcludeSetup s;
    const ChildResult r = runProgram(kExclude, {s.project.dir()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, std::string("Error:  No runs or SFF files specified on the command line.\n") + kUsage);
}

TEST(VelExcludeProgram, MarksFilesAndCounts) {
    ExcludeSetup s;
    s.importAll();
    // The SFF file by its link name, the FASTA files by their paths.
    ChildResult r = s.exclude({"run.sff", s.fa1, s.fa2});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // One call may mix link names and paths, and the SFF and FASTA files are counted apart.
    EXPECT_EQ(r.out, "Total of 1 SFF file and 2 fasta files successfully marked for removal.\n");
    EXPECT_EQ(s.marks(), (std::vector<bool>{true, true, true}));

    // A second marking, here of the SFF file by its physical path.
    r = s.exclude({s.sff, s.fa1});
    EXPECT_EQ(r.status, 0);
    // The SFF file is named by its link name although its path was given; a FASTA file is named by
    // its path.
    EXPECT_EQ(r.err, "Information:  The file run.sff has already been marked for removal.\n\n"
                     "Information:  The file " + s.fa1 + " has already been marked for removal.\n\n");
    // Files that were already marked are counted again, so the total is 1 and 1 although no flag
    // changed.
    EXPECT_EQ(r.out, "Total of 1 SFF file and 1 fasta file successfully marked for removal.\n");
}

TEST(VelExcludeProgram, OnlyFastaFiles) {
    ExcludeSetup s;
    s.importAll();
    const ChildResult r = s.exclude({s.fa2, s.fa1});
    // With no SFF file marked, the SFF part of the sentence is left out.
    EXPECT_EQ(r.out, "Total of 2 fasta files successfully marked for removal.\n");
    // The SFF record comes first and stays unmarked. Both FASTA flags are true, so this does not
    // tell which of the two records comes first.
    EXPECT_EQ(s.marks(), (std::vector<bool>{false, true, true}));
}

TEST(VelExcludeProgram, MissingArgumentsStillWriteTheProject) {
    // importAll() is left out on purpose of the case: fa1 exists on disk but has no record. It
    // therefore gets only the error, while ghost, found in neither place, gets the warning as
    // well.
    ExcludeSetup s;
    struct stat before;
    ASSERT_EQ(stat(s.project.projectFile().c_str(), &before), 0);
    const std::string ghost = s.project.temp().file("ghost.fna");
    const ChildResult r = s.exclude({ghost, s.fa1});
    // Arguments that match no record do not make the run fail; the status stays 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Warning:  File " + ghost + " \n          is not present neither as the SFF file in the sff "
                     "subdirectory of the project\n          nor as the fasta read file specified by the given path.\n"
                     "          If it is present in the project XML file, it will be marked for removal.\n\n"
                     "Error:  The file " + ghost + " cannot be marked for removal,\n        because it is not present "
                     "in the project XML file.\n\n"
                     "Error:  The file " + s.fa1 + " cannot be marked for removal,\n        because it is not present "
                     "in the project XML file.\n\n"
                     "Warning:  no read files were marked for removal.\n");
    struct stat after;
    ASSERT_EQ(stat(s.project.projectFile().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // rewritten: a new file renamed over the old one
}

TEST(VelExcludeProgram, LockedProjectIsLeftAlone) {
    ExcludeSetup s;
    s.importAll();
    const std::string before = s.project.readProjectFile();
    // Opened without O_CREAT, so the lock file must be there already.
    const int fd = open(s.project.typeFile(".ProjectLock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file description, so the program's own open of the lock file
    // conflicts with this one. LOCK_NB makes the test fail at once, not hang, if somebody else
    // holds the lock.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const ChildResult r = s.exclude({s.fa1});
    // Closing gives up the lock; it has to be held until the program has ended.
    close(fd);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Error:  Unable to get exclusive lock on project directory " + realPathOf(s.project.dir())),
              std::string::npos);
    EXPECT_EQ(s.project.readProjectFile(), before);
}
}  // namespace
