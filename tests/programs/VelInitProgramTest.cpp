// velInit run as a user runs it, and the command-line texts every set-up command shares.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempDir.h"
#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/ProjectDirectory.h"

namespace {
// VEL_BIN_DIR must expand to a string. Users of kBin put in the slash before the program name
// themselves.
const std::string kBin = std::string(VEL_BIN_DIR);

// Builds a parser with nothing but a program name as its argument vector and takes its usage text.
// The tests below thus check when and where a program prints its usage but do not pin the wording,
// so a changed text in OptionParser needs no change here.
std::string usageOf(const std::string& program) {
    const char* argv[] = {program.c_str()};
    return OptionParser(1, argv).usageText;
}

// args leaves out the program name. Relative project names such as P1 are resolved against cwd, so
// a test passes its own temporary directory and looks for the results there.
ChildResult velInit(const std::vector<std::string>& args, const std::string& cwd) {
    return runProgram(kBin + "/velInit", args, cwd);
}

// lstat looks at the link itself, so a link whose target is gone still counts as existing. The
// check that a reset removed a link needs this.
bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Gives text, not a number, so that an absent file compares unequal to any size, 0 included, and
// shows as "missing" in the failure output. For a link this is the size of the link, not of its
// target.
std::string sizeOf(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? std::to_string(st.st_size) : "missing";
}

// Every entry below dir with its size ("/" for directories), sorted.
std::string tree(const std::string& dir) {
    // The listing is written to a directory of its own; inside dir, the output file would appear
    // in its own listing.
    TempDir listing("velinitls");
    const std::string out = listing.file("ls");
    // dir stands between single quotes, so it must not contain one. For a directory the first
    // -printf succeeds and the -o branch is skipped, which gives "./sff/" for a directory and
    // "./JovProject.xml 0" for an empty file. -mindepth 1 leaves out dir itself.
    const std::string cmd = "cd '" + dir + "' && find . -mindepth 1 \\( -type d -printf '%p/\\n' \\) -o -printf '%p %s\\n' | sort > '" + out + "'";
    if (system(cmd.c_str()) != 0) return "find failed";
    return readFileBytes(out);
}

TEST(SetupCommandTexts, HelpVersionBadOptionNoProject) {
    TempDir cwd("setupcwd");
    for (const char* program : {"velInit", "velGenome", "velBarcodes", "velMoveReads", "velMoveGenome"}) {
        SCOPED_TRACE(program);
        const std::string path = kBin + "/" + program, usage = usageOf(program);
        ChildResult r = runProgram(path, {}, cwd.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        // Run without arguments, velInit names the lack of a project type ahead of the usage; the
        // other four print the bare usage.
        EXPECT_EQ(r.err, (std::string(program) == "velInit" ? "Error:  No project type given.\n" : "") + usage);
        r = runProgram(path, {"-help"}, cwd.path());
        EXPECT_EQ(r.status, 0);
        // Help that was asked for is a success and goes to stdout, whereas the same usage after a
        // mistake goes to stderr.
        EXPECT_EQ(r.out, "\n" + usage + "\n\n(The full documentation for \"" + program +
                             "\" command can be found in the user manual).\n\n");
        r = runProgram(path, {"-version"}, cwd.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(program) + " 2.7 (20120228_1408)\n");
        r = runProgram(path, {"-zz", "x"}, cwd.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:  Invalid option: -zz.\n" + usage);
    }
    // No project anywhere.
    const struct {
        const char* program;
        // A row needs at least one argument, since the trace text below reads args[0].
        std::vector<std::string> args;
        std::string err;
    } noProject[] = {
        {"velGenome", {"x.fa"}, "Error:  Neither the specified directory nor current working directory is a project directory.\n"},
        {"velGenome", {"-clear"}, "Error:  The current directory is not a project directory.\n"},
        {"velBarcodes", {"-tsv", "s.tsv", "x"}, "Error:  Neither the first argument nor the current working directory is a project directory.\n"},
        {"velMoveReads", {"-verbose"}, "Error:  Neither the given argument nor the current working directory is a project directory.\n"},
        {"velMoveGenome", {"-relink", "a", "b"}, "Error:  Neither the given argument nor the current working directory is a project directory.\n"},
    };
    for (const auto& c : noProject) {
        // The parentheses make the inner sum a std::string first; c.program + " " would try to add
        // two pointers and not compile.
        SCOPED_TRACE(c.program + (" " + c.args[0]));
        const ChildResult r = runProgram(kBin + "/" + c.program, c.args, cwd.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + usageOf(c.program));
    }
}

// Takes one project, P1, through creation, a refused second creation, a reset to the same type and
// a reset to the other type. A step builds on the directory left by the one before, so their order
// matters.
TEST(VelInitProgram, CreateRefuseAndReset) {
    TempDir cwd("velinit");
    ChildResult r = velInit({"-t", "asm", "P1"}, cwd.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Created assembly project directory P1\n");
    EXPECT_EQ(r.err, "");
    const std::string fresh = tree(cwd.file("P1"));
    // Lines are in byte order, capitals before small letters, hence JovProject.xml ahead of
    // assembly. The size of JovAssemblyProject.xml is read back from disk, so its content may
    // change without touching this list, while the other files have to be empty.
    EXPECT_EQ(fresh,
              "./JovProject.xml 0\n./assembly/\n./assembly/.ChordMatrixMetadata 0\n./assembly/.ProjectLock 0\n"
              "./assembly/.RunLock 0\n./assembly/.SeedTable 0\n./assembly/.SeqCacheMetadata 0\n"
              "./assembly/.SeqFileMetadata 0\n./assembly/.StatsMetadata 0\n./assembly/JovAssemblyProject.xml " +
                  sizeOf(cwd.file("P1/assembly/JovAssemblyProject.xml")) + "\n./sff/\n");
    {
        // The caller has to give up the project lock as well as delete the Context. Both must
        // happen before velInit resets the project, because a reset is refused while another
        // holder has that lock.
        Context* ctx = checkProjectDirectory(cwd.file("P1").c_str());
        ASSERT_NE(ctx, nullptr);
        EXPECT_FALSE(ctx->isMapping());
        EXPECT_FALSE(ctx->cDNAMode);
        ctx->releaseProjectLock();
        delete ctx;
    }

    // Again: refused, nothing changed.
    cwd.write("P1/assembly/JovAllContigs.fna", ">c\nACGT\n");
    // The contigs file written above is the marker: still present after the refusal, gone after
    // the forced reset.
    r = velInit({"-t", "asm", "P1"}, cwd.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error:  Project directory already exists:  P1.\n  Use \"-force\" option to force its resetting.\n");
    EXPECT_TRUE(exists(cwd.file("P1/assembly/JovAllContigs.fna")));

    // With -force: outputs and state emptied, other hidden files kept, links removed (never
    // their targets), the other type's directory removed.
    cwd.write("target.sff", "sff bytes");
    // The target lies outside P1, so removing the link and deleting what it points to give
    // different results: after the reset the link has to be gone and target.sff still has to hold
    // its bytes.
    ASSERT_EQ(symlink(cwd.file("target.sff").c_str(), cwd.file("P1/sff/target.sff").c_str()), 0);
    cwd.write("P1/sff/.hidden", "h");
    // .SeqCacheMetadata is among the files velInit creates, so it must come back with size 0.
    // .AuditLog is not in the fresh listing and must keep its text, although it sits in the same
    // directory.
    cwd.write("P1/assembly/.SeqCacheMetadata", "state");
    cwd.write("P1/assembly/.AuditLog", "audit");
    mkdir(cwd.file("P1/assembly/ace").c_str(), 0777);
    cwd.write("P1/assembly/ace/c1.ace", "ace");
    mkdir(cwd.file("P1/mapping").c_str(), 0777);
    cwd.write("P1/mapping/x", "x");
    cwd.write("P1/outside.txt", "kept");
    r = velInit({"-t", "asm", "-force", "-cdna", "P1"}, cwd.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Initialized assembly project directory P1\n");
    EXPECT_FALSE(exists(cwd.file("P1/assembly/JovAllContigs.fna")));
    EXPECT_FALSE(exists(cwd.file("P1/assembly/ace")));
    EXPECT_EQ(sizeOf(cwd.file("P1/assembly/.SeqCacheMetadata")), "0");
    EXPECT_EQ(readFileBytes(cwd.file("P1/assembly/.AuditLog")), "audit");
    EXPECT_FALSE(exists(cwd.file("P1/sff/target.sff")));
    EXPECT_EQ(readFileBytes(cwd.file("target.sff")), "sff bytes");
    EXPECT_TRUE(exists(cwd.file("P1/sff/.hidden")));
    EXPECT_FALSE(exists(cwd.file("P1/mapping")));
    EXPECT_TRUE(exists(cwd.file("P1/outside.txt")));
    {
        Context* ctx = checkProjectDirectory(cwd.file("P1").c_str());
        ASSERT_NE(ctx, nullptr);
        // The project was created without -cdna, so this setting comes from the reset and was
        // stored where a later command can read it.
        EXPECT_TRUE(ctx->cDNAMode);
        ctx->releaseProjectLock();
        delete ctx;
    }

    // A mapping reset turns it into a mapping project.
    r = velInit({"-t", "map", "-force", "-multi", "P1"}, cwd.path());
    EXPECT_EQ(r.out, "Initialized mapping project directory P1\n");
    // The whole assembly directory goes, .AuditLog with it: that hidden file survives a reset to
    // the same type but not a change of type.
    EXPECT_FALSE(exists(cwd.file("P1/assembly")));
    Context* ctx = checkProjectDirectory(cwd.file("P1").c_str());
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(ctx->isMapping());
    EXPECT_TRUE(ctx->isMultiplexMode());
    ctx->releaseProjectLock();
    delete ctx;
}

TEST(VelInitProgram, NamesTypesAndFailures) {
    TempDir cwd("velinitnames");
    // Generated name, extra arguments, special characters.
    ChildResult r = velInit({"-t", "asm"}, cwd.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string head = "Created assembly project directory ";
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    // The final 1 drops the newline that ends the message. If nothing followed head, the count
    // would wrap round and substr would give an empty name, which the size check below rejects.
    const std::string name = r.out.substr(head.size(), r.out.size() - head.size() - 1);
    // P_YYYY_MM_DD_hh_mm_ss_velDenovo
    const std::string shape = "P_dddd_dd_dd_dd_dd_dd_velDenovo";
    // Has to be an ASSERT: the loop indexes name with the 31 positions of shape and would run past
    // the end of a shorter name.
    ASSERT_EQ(name.size(), shape.size()) << name;
    for (size_t i = 0; i < shape.size(); ++i) {
        // A small d in shape means a digit; the fixed parts contain none, as velDenovo has a
        // capital D. The cast is needed because isdigit is undefined for negative char values
        // other than EOF.
        if (shape[i] == 'd') EXPECT_TRUE(isdigit((unsigned char)name[i])) << name;
        else EXPECT_EQ(name[i], shape[i]) << name;
    }
    EXPECT_TRUE(exists(cwd.file(name + "/assembly/JovAssemblyProject.xml")));

    // Space, semicolon, star and both kinds of quote would be split or interpreted if the name
    // reached a shell unquoted. Extra arguments cause warnings and no failure: the status stays 0
    // and no P2 is made.
    r = velInit({"-t", "map", "a b;*'\"", "P2", "P3"}, cwd.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Created mapping project directory a b;*'\"\n");
    EXPECT_EQ(r.err, "Warning:  Ignoring extra argument:  P2\nWarning:  Ignoring extra argument:  P3\n");
    EXPECT_TRUE(exists(cwd.file("a b;*'\"/mapping/JovMappingProject.xml")));
    EXPECT_FALSE(exists(cwd.file("P2")));
    r = velInit({"-t", "map", "-force", "a b;*'\""}, cwd.path());
    EXPECT_EQ(r.out, "Initialized mapping project directory a b;*'\"\n");

    const std::string usage = usageOf("velInit");
    // The type is matched with case: asm is accepted, Asm is not. This message has a blank line
    // before the usage, the one for no type does not.
    r = velInit({"-t", "Asm", "Q"}, cwd.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Invalid project type:  Asm\n\n" + usage);
    r = velInit({"-cdna", "Q"}, cwd.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  No project type given.\n" + usage);
    EXPECT_FALSE(exists(cwd.file("Q")));

    cwd.write("F", "a file");
    // Failing to make the directory is no usage mistake, so no usage follows the message. The
    // plain file in the way must keep its bytes.
    r = velInit({"-t", "asm", "F"}, cwd.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Unable to create project directory:  F\n");
    EXPECT_EQ(readFileBytes(cwd.file("F")), "a file");

    // A parent that does not exist.
    r = velInit({"-t", "asm", "nodir/P"}, cwd.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Unable to create project directory:  nodir/P\n");
}

TEST(VelInitProgram, ForceRefusesARunningOrBusyProject) {
    TempDir cwd("velinitrun");
    ASSERT_EQ(velInit({"-t", "asm", "P"}, cwd.path()).status, 0);
    cwd.write("P/assembly/JovAllContigs.fna", ">c\nACGT\n");
    // Holds names and sizes, so comparing it after a refused reset shows that no file was removed,
    // added or emptied before the lock stopped velInit.
    const std::string before = tree(cwd.file("P"));

    // A computation holds the run lock (here in the other type than the one asked for too).
    for (const char* type : {"asm", "map"}) {
        SCOPED_TRACE(type);
        const int fd = open(cwd.file("P/assembly/.RunLock").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        // flock belongs to the open file, so a process that opens the lock file itself is shut
        // out. The file is the assembly one in both rounds: with -t map, velInit still has to
        // respect the type the project has now.
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        const ChildResult r = velInit({"-t", type, "-force", "P"}, cwd.path());
        // Closing gives up the lock, so that the next round can take it again.
        close(fd);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error:  A velmor process is already running for this project.\n");
        EXPECT_EQ(tree(cwd.file("P")), before);
    }

    // Another command holds the project lock.
    const int fd = open(cwd.file("P/assembly/.ProjectLock").c_str(), O_RDWR);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const ChildResult r = velInit({"-t", "asm", "-force", "P"}, cwd.path());
    close(fd);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Error:  Unable to get exclusive lock on project directory "), std::string::npos) << r.err;
    EXPECT_EQ(tree(cwd.file("P")), before);
}
}  // namespace
