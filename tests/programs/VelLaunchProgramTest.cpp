// velLaunch and velHalt run as a user runs them, on projects made by the set-up commands.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "RunSetup.h"
#include "TempDir.h"

using namespace runsetup;

namespace {

const std::string kLaunch = kBin + "/velLaunch";
const std::string kHalt = kBin + "/velHalt";

const char kRunning[] = "Error:  Unable to lock the project.  The computation is currently running.\n";
const char kSegv[] = "\nError:  An internal error (segmentation fault) has occurred in the computation.\n"
                     "        Please report this error to your customer support representative.\n";
const char kAbort[] = "\nError:  An internal error (assertion failure) has occurred in the computation.\n"
                      "        Please report this error to your customer support representative.\n";
// Expected when the engine dies of the file-size signal; an engine that ignores the signal and
// reports the failed write itself gets no such text.
const char kFileSize[] = "\nError:  The operating system file size limit has been reached for one of the output files.\n"
                         "        The computation is unable to continue generating output.\n";
const char kNotRunning[] = "Error:  The computation is not currently running for this project.  No stop signal created.\n";
const char kStopped[] = "The stop run file was successfully created.\n";

// raw is the wait status as the system gives it, not the exit code, and it appears undecoded in
// the message: exit 1 is 1 * 256 = 256, death by signal 9 is 9, and the shell's 127 for a command
// it cannot find is 127 * 256 = 32512.
std::string exitMessage(int raw) {
    return "\nError:  An internal error (exit status " + std::to_string(raw) +
           ") has occurred in the computation.\n"
           "        Please report this error to your customer support representative.\n";
}

// The launcher prints the resolved path of the progress file, which differs from the path built
// here when the temporary directory is reached through a link. realpath allocates its result, so
// it is freed; on failure it returns null, which gives an empty string, and freeing null does
// nothing.
std::string realPath(const std::string& p) {
    char* r = realpath(p.c_str(), nullptr);
    std::string out = r ? r : "";
    free(r);
    return out;
}

// The size test has to come first. With "ab" and "abc" the subtraction 2 - 3 would wrap round to a
// huge position and compare would throw.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Replaces what the file held. A failed open leaves the stream in a bad state, so the result after
// the flush covers opening and writing alike.
bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

// A project made by the set-up commands in a temporary directory.
struct Project {
    ReadData data;
    // typeDir is the mapping or assembly directory inside dir, where the run lock, the stop file
    // .VelHalt and the progress file lie.
    std::string dir, typeDir;
    // A reference or read file that is not wanted is handed to makeProject as an empty path.
    Project(bool mapping, bool withRef = true, bool withReads = true) {
        dir = data.file("proj");
        makeProject(dir, mapping, withRef ? data.refPath : "", withReads ? data.sffPath : "");
        typeDir = dir + (mapping ? "/mapping" : "/assembly");
    }
    std::string progressPath() const { return typeDir + "/JovVelmorProgress.txt"; }
    std::string progress() const { return readFileBytes(progressPath()); }
};

}  // namespace

TEST(LaunchHaltTexts, UsageHelpVersionAndBadOptions) {
    TempDir cwd("launchcwd");
    for (const char* program : {"velLaunch", "velHalt", "velDenovo", "velRefAlign"}) {
        SCOPED_TRACE(program);
        const std::string path = kBin + "/" + program, usage = usageOf(program);
        ChildResult r = runProgram(path, {"-help"}, cwd.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "\n" + usage + "\n\n(The full documentation for \"" + program +
                             "\" command can be found in the user manual).\n\n");
        r = runProgram(path, {"-version"}, cwd.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(program) + " 2.7 (20120228_1408)\n");
        r = runProgram(path, {"-zz", "x"}, cwd.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:  Invalid option: -zz.\n" + usage);
        EXPECT_EQ(r.out, "");
    }
    const struct {
        const char* program;
        std::vector<std::string> args;
        // The text expected ahead of the usage; empty where the bare usage is printed, as for
        // velRefAlign with no arguments or velLaunch with two.
        std::string err;
    } cases[] = {
        {"velLaunch", {}, "Error:  Current working directory is not a project directory.\n"},
        {"velLaunch", {"nothere"}, "Error:  Not a project directory:  nothere\n"},
        {"velLaunch", {"a", "b"}, ""},
        {"velHalt", {}, "Error:  Neither first argument nor current working directory is a project directory.\n"},
        {"velHalt", {"-quiet", "nothere"},
         "Error:  Neither first argument nor current working directory is a project directory.\n"},
        {"velDenovo", {}, "Error in velDenovo:  No read data files are specified.\n"},
        {"velDenovo", {"-o", "x", "-nrm"}, "Error in velDenovo:  No read data files are specified.\n"},
        {"velRefAlign", {}, ""},
        {"velRefAlign", {"-nrm"}, "Error:  No reference file was specified.\n"},
    };
    for (const auto& c : cases) {
        // args is empty in some rows, so it is tested before args[0] is read.
        SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]));
        const ChildResult r = runProgram(kBin + "/" + c.program, c.args, cwd.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err + usageOf(c.program));
        EXPECT_EQ(r.out, "");
    }
}

TEST(VelLaunchProgram, RunningComputationShowsTheProgressTail) {
    for (const bool mapping : {true, false}) {
        SCOPED_TRACE(mapping ? "mapping" : "assembly");
        Project p(mapping);
        // Earlier lines, then a failed run's error line, then a line that is not shown.
        const std::string text = std::string(300, '.') + "\nstep one\nError:  stopped\nhidden\n";
        ASSERT_TRUE(writeText(p.progressPath(), text));
        // Holding the run lock is all it takes for the project to count as running, so no engine
        // is started.
        HeldLock running(p.typeDir + "/.RunLock");
        ChildResult r = runProgram(kLaunch, {p.dir});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, kRunning);
        // Of the 333 characters, 300 dots and 33 after them, the last 199 count: 166 dots and the
        // lines that follow. Cutting at "hidden" leaves 192, since the display ends with the line
        // that starts with "Error:".
        const std::string tail = text.substr(text.size() - 199);
        EXPECT_EQ(r.out, std::string("The ") + (mapping ? "mapper" : "assembler") +
                             " is currently running for this project.  Displaying current progress...\n\n" +
                             tail.substr(0, tail.find("hidden")) + "\n\nFor full progress information, see the file " +
                             realPath(p.progressPath()) + ".\n\n");
        // The graphical front end gets the warning only.
        r = runProgram(kLaunch, {"-gui", p.dir});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, kRunning);
        EXPECT_EQ(r.out, "");
        // The progress file belongs to the computation that holds the lock, so a refused launch
        // must leave it as it was.
        EXPECT_EQ(p.progress(), text);
    }
}

TEST(VelLaunchProgram, MappingNeedsReferencesAssemblyDoesNot) {
    Project map(true, false);
    ChildResult r = runProgram(kLaunch, {map.dir});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  At least one reference file must be present in the project\n"
                     "        in order to proceed with the mapping.\n");
    // The refusal has to come before the progress file is created.
    EXPECT_FALSE(exists(map.progressPath()));

    // An assembly project without references starts the engine; a stop signal left from an
    // earlier request is gone before the engine looks for it.
    Project assembly(false);
    ASSERT_TRUE(writeText(assembly.typeDir + "/.VelHalt", ""));
    Background run(kLaunch, {"-cpu", "1", assembly.dir});
    // childRunning gives the engine's pid. The check on .VelHalt follows at once, before the run
    // is waited for, because a look after the end could not tell whether the file was gone in
    // time.
    ASSERT_GT(run.childRunning("velmor"), 0);
    EXPECT_FALSE(exists(assembly.typeDir + "/.VelHalt"));
    ASSERT_TRUE(run.wait());
    const std::string progress = assembly.progress();
    EXPECT_EQ(progress.find("stop"), std::string::npos) << progress;
    EXPECT_NE(progress.find("Assembly"), std::string::npos) << progress;
}

TEST(VelLaunchProgram, KilledEngineIsReported) {
    const struct {
        const char* what;
        int signal;
        const char* message;
    } cases[] = {{"segmentation fault", SIGSEGV, kSegv}, {"abort", SIGABRT, kAbort}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project p(true);
        Background run(kLaunch, {"-cpu", "1", p.dir});
        const pid_t engine = run.childRunning("velmor");
        ASSERT_GT(engine, 0);
        // The signal goes to the engine and not to the launcher, which has to survive to report
        // it. The same text must end both stderr and the progress file; just the ends are
        // compared, because the engine may have written something before it died.
        kill(engine, c.signal);
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.status, 255);
        EXPECT_TRUE(endsWith(run.err(), c.message)) << run.err();
        EXPECT_TRUE(endsWith(p.progress(), c.message)) << p.progress();
    }
}

TEST(VelLaunchProgram, FileSizeLimit) {
    // The engine ignores the file-size signal: the failed write ends it with its own message,
    // and the launcher adds none.
    Project p(true);
    // The launcher starts under a file size limit of 16384, and the engine inherits it as a child
    // process.
    Background run(kLaunch, {"-cpu", "1", p.dir}, rlim_t(16384));
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.status, 255);
    // "File too large" is the system's text for EFBIG, the error a write past the limit gives once
    // the signal is ignored. It may come on either stream, so both are searched together.
    EXPECT_NE((run.out() + run.err()).find("File too large"), std::string::npos) << run.out() << run.err();
    EXPECT_EQ(run.err().find("internal error"), std::string::npos) << run.err();
    EXPECT_EQ(p.progress().find("size limit"), std::string::npos) << p.progress();
}

// Puts shell scripts in the engine's place to produce exact endings. The rows share one project,
// whose progress file grows as messages are added.
TEST(VelLaunchProgram, EngineEndsAndAnEngineThatCannotStart) {
    Project p(true);
    const struct {
        const char* what;
        const char* engine;  // the velmor beside the launcher's copy; null: none
        // Exit 200 is the row with no text: the launcher still ends with 255 but adds nothing to
        // stderr or the progress file. The file-size signal has wording of its own in place of a
        // raw status.
        std::string message;
    } cases[] = {{"exit 1", "#!/bin/sh\nexit 1\n", exitMessage(256)},
                 {"exit 200", "#!/bin/sh\nexit 200\n", ""},
                 {"file-size signal", "#!/bin/sh\nkill -s XFSZ $$\n", kFileSize},
                 {"killed", "#!/bin/sh\nkill -s KILL $$\n", exitMessage(9)},
                 {"no engine", nullptr, exitMessage(32512)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir bin("launchbin");
        // The launcher starts the velmor that lies in its own directory, so a copy in a fresh
        // directory picks up the script and not the real engine.
        const std::string copy = bin.file("velLaunch");
        ASSERT_TRUE(writeText(copy, readFileBytes(kLaunch)));
        // writeText creates a file without execute permission; neither the copy nor the script
        // could be started without chmod.
        chmod(copy.c_str(), 0755);
        if (c.engine) {
            ASSERT_TRUE(writeText(bin.file("velmor"), c.engine));
            chmod(bin.file("velmor").c_str(), 0755);
        }
        // Read anew for each row because earlier rows have added their messages. Comparing with
        // before + c.message shows that the launcher appends and does not overwrite.
        const std::string before = p.progress();
        Background run(copy, {p.dir});
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err(), c.message);
        EXPECT_EQ(p.progress(), before + c.message);
    }
}

// Does with the real engine what the exit 200 row does with a script: an engine that has reported
// its own error must not be reported as an internal error too. The read file is removed after the
// project was made, so it is the engine that finds it gone.
TEST(VelLaunchProgram, EngineErrorExitAddsNoMessage) {
    Project p(true);
    // The engine cannot read the project's read file and ends with its own error.
    ASSERT_EQ(unlink(p.data.sffPath.c_str()), 0);
    const ChildResult r = runProgram(kLaunch, {"-cpu", "1", p.dir}, "", {}, 120000);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Error:  "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    EXPECT_EQ(p.progress().find("internal error"), std::string::npos);
}

// With nothing running, a stop file can only be a leftover, so velHalt removes it in both modes.
// -quiet also turns the failure into status 0 with no text.
TEST(VelHaltProgram, NotRunning) {
    Project p(true);
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "normal");
        // Written again in each round, because the call in the round before has removed it.
        ASSERT_TRUE(writeText(p.typeDir + "/.VelHalt", ""));
        std::vector<std::string> args;
        if (quiet) args.push_back("-quiet");
        args.push_back(p.dir);
        const ChildResult r = runProgram(kHalt, args);
        EXPECT_EQ(r.status, quiet ? 0 : 255);
        EXPECT_EQ(r.err, quiet ? "" : kNotRunning);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(p.typeDir + "/.VelHalt"));
    }
}

TEST(VelHaltProgram, RunningCalledTwiceLeavesOneEmptyStopFile) {
    // Neither references nor reads are added: velHalt goes by the run lock, not by what the
    // project contains. As no engine runs, nothing takes the stop file away between the calls.
    Project p(false, false, false);
    HeldLock running(p.typeDir + "/.RunLock");
    for (int i = 0; i < 2; ++i) {
        const ChildResult r = runProgram(kHalt, {p.dir});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kStopped);
        EXPECT_EQ(readFileBytes(p.typeDir + "/.VelHalt"), "");
        EXPECT_TRUE(exists(p.typeDir + "/.VelHalt"));
        ASSERT_TRUE(writeText(p.typeDir + "/.VelHalt", "left over"));  // the next call truncates it
    }
    // The loop left "left over" in the stop file, so this call has to truncate it too; -quiet just
    // drops the success text.
    ChildResult r = runProgram(kHalt, {"-quiet", p.dir});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(exists(p.typeDir + "/.VelHalt"));
    EXPECT_EQ(readFileBytes(p.typeDir + "/.VelHalt"), "");

    // A named directory that is no project fails although the working directory is one.
    TempDir other("notproject");
    // A given argument is final: the working directory is not tried after it, although the message
    // names both.
    r = runProgram(kHalt, {other.path()}, p.dir);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Neither first argument nor current working directory is a project directory.\n" +
                         usageOf("velHalt"));
    // With no argument the working directory is the project.
    r = runProgram(kHalt, {}, p.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kStopped);
}

TEST(VelHaltProgram, MultiplexMasterPassesTheStopToItsSamples) {
    TempDir tmp("velhaltmux");
    const std::string master = tmp.file("master");
    mustRun("velInit", {"-t", "map", "-multi", master});
    const std::string type = master + "/mapping";
    // Comment lines and blank lines have to be skipped. The first of the tab-separated fields, S1
    // or S2, is the name of the sample's directory below the master's type directory.
    ASSERT_TRUE(writeText(type + "/.multiplexingMetadata",
                          "# samples\n\nS1\tMID1\trun1\t \n# more\nS2\tMID2\trun1\t \n\n"));
    // A sample is a mapping project of its own inside the master's, so its lock and stop file lie
    // in a further mapping directory, such as mapping/S1/mapping.
    mustRun("velInit", {"-t", "map", type + "/S1"});
    mustRun("velInit", {"-t", "map", type + "/S2"});
    ASSERT_TRUE(writeText(type + "/S2/mapping/.VelHalt", "stale"));

    // Both locks last until the end of the test, so velHalt finds the master and S1 running and S2
    // idle.
    HeldLock masterRuns(type + "/.RunLock");
    HeldLock sampleRuns(type + "/S1/mapping/.RunLock");
    const ChildResult r = runProgram(kHalt, {master});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kStopped);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists(type + "/.VelHalt"));
    EXPECT_TRUE(exists(type + "/S1/mapping/.VelHalt"));
    // S2 is idle, so it gets no stop file and loses its stale one. That is no error for the call
    // as a whole: the status is 0 and stderr is empty, whereas an idle project halted directly
    // gives 255 and a message.
    EXPECT_FALSE(exists(type + "/S2/mapping/.VelHalt"));
}
