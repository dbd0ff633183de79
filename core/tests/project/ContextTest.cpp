/*
 * Checks how a project directory is recognised, how its paths are derived and what a Context does
 * with locks, read file records and reports. Constructing a Context with false as last argument
 * only computes paths, so many tests use it on a bare temporary directory. checkProjectDirectory
 * and the fixture's open instead validate the layout and return a Context that holds the project
 * lock, which must be released before the same project is opened again. Conditions that end the
 * process run in a child, where exit status and error text can be examined.
 */
#include "project/Context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <cstring>
#include <vector>

#include "util/Logger.h"
#include "options/OptionParser.h"
#include "ProjectFixture.h"
#include "util/stringbuffer.h"

namespace {
// realpath allocates the result when given a null buffer, so it is freed here. For a path that
// cannot be resolved the result is an empty string, and free accepts the null pointer.
std::string canonical(const std::string& p) {
    char* r = realpath(p.c_str(), nullptr);
    std::string s = r != nullptr ? r : "";
    free(r);
    return s;
}


// Returns a bare pointer: each caller either wraps it in a unique_ptr, when it serves only as a
// search key, or puts it into the readFiles of a Context.
InputFile* fastaRead(const std::string& path) {
    return new InputFile(false, path, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO,
                         false);
}
}  // namespace

// --- construction and paths ---

TEST(Context, PathsFollowKindAndCanonicalDirectory) {
    struct Case {
        ProjectFixture::Kind kind;
        const char* type;
        const char* projectFile;
        const char* singletons;
        const char* singletonsQual;
        int cpu;
        int pairAlign;
    };
    const Case cases[] = {
        {ProjectFixture::MAPPING, "mapping", "JovMappingProject.xml", "JovUnmappedReads.fna", "JovUnmappedReads.qual",
         0, Context::PAIR_ALIGN_TEXT},
        {ProjectFixture::ASSEMBLY, "assembly", "JovAssemblyProject.xml", "JovSingletonReads.fna",
         "JovSingletonReads.qual", 1, Context::PAIR_ALIGN_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ProjectFixture fx(c.kind);
        // Expected paths are built from the resolved directory, because the temporary directory
        // may itself be reached through a symbolic link.
        const std::string root = canonical(fx.dir());
        Context ctx(fx.dir(), c.type, false);
        EXPECT_EQ(ctx.isMapping(), c.kind == ProjectFixture::MAPPING);
        EXPECT_EQ(ctx.projectDir, root);
        EXPECT_EQ(ctx.typeDir, root + "/" + c.type);
        EXPECT_EQ(ctx.sffDir, root + "/sff");
        EXPECT_EQ(ctx.suiteXMLPath, root + "/JovProject.xml");
        EXPECT_EQ(ctx.projectXMLPath, ctx.typeDir + "/" + c.projectFile);
        EXPECT_EQ(ctx.lockPath, ctx.typeDir + "/.ProjectLock");
        EXPECT_EQ(ctx.runLockPath, ctx.typeDir + "/.RunLock");
        EXPECT_EQ(ctx.stopFlagPath, ctx.typeDir + "/.VelHalt");
        EXPECT_EQ(ctx.singletonsSeqPath, ctx.typeDir + "/" + c.singletons);
        EXPECT_EQ(ctx.singletonsQSPath, ctx.typeDir + "/" + c.singletonsQual);
        EXPECT_EQ(ctx.multiplexingMetadataPath, ctx.typeDir + "/.multiplexingMetadata");
        EXPECT_EQ(ctx.splitAlignPath, ctx.typeDir + "/SplitAlign.txt");
        EXPECT_EQ(ctx.bamAssyTmpPath, ctx.typeDir + "/.TempBamAssyMetadata");
        EXPECT_EQ(ctx.midConfigFile, "MIDConfig.parse");
        EXPECT_EQ(ctx.numCPU, c.cpu);
        EXPECT_EQ(ctx.pairAlignMode, c.pairAlign);
        // -1 stands for a lock that is not held: constructing a Context this way takes neither of
        // the two.
        EXPECT_EQ(ctx.projectLockFd, -1);
        EXPECT_EQ(ctx.runLockFd, -1);
        EXPECT_TRUE(ctx.readFiles.empty() && ctx.refFiles.empty() && ctx.dateCreated.empty());

        // The same project through a symbolic link, "." and a trailing slash.
        const std::string link = fx.temp().file("link");
        ASSERT_EQ(symlink(fx.dir().c_str(), link.c_str()), 0);
        EXPECT_EQ(Context(link, c.type, false).projectDir, root);
        EXPECT_EQ(Context(fx.dir() + "/", c.type, false).lockPath, ctx.lockPath);
        char* cwd = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(fx.dir().c_str()), 0);
        // The dot is resolved against the working directory, so the Context has to be built while
        // the process is inside the project. The path is copied out before the process goes back.
        const std::string viaDot = Context(".", c.type, false).cmmPath;
        ASSERT_EQ(chdir(cwd), 0);
        free(cwd);
        EXPECT_EQ(viaDot, ctx.cmmPath);
    }
}

TEST(Context, WithoutReadFlagTouchesNothing) {
    TempDir tmp("velctx");
    Context ctx(tmp.path(), "mapping", false);
    struct stat st;
    // The type directory and the project file still do not exist after construction, so the paths
    // are computed without creating anything.
    EXPECT_NE(stat(ctx.typeDir.c_str(), &st), 0);
    EXPECT_NE(stat(ctx.projectXMLPath.c_str(), &st), 0);
}

TEST(Context, BadTypeWordOrDirectoryStops) {
    TempDir tmp("velctx");
    // The type word must match exactly, including case: neither a capital letter nor an empty word
    // is accepted.
    for (const char* word : {"Mapping", "asm", ""}) {
        SCOPED_TRACE(word);
        const ChildResult r = runInChild([&] { Context c(tmp.path(), word, false); });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:  Directory not a mapping or assembly project directory:  " + tmp.path() + "\n");
    }
    // Here the word is valid but the directory does not exist. Its path cannot be resolved, and
    // the process ends in an internal null check instead of the message above.
    const ChildResult r = runInChild([&] { Context c(tmp.file("missing"), "mapping", false); });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("s != __null"), std::string::npos) << r.err;
}

// --- project directory check ---

TEST(ProjectDirectory, RecognisesExactlyOneCompleteTypeDirectory) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    const std::string root = canonical(fx.dir());
    std::unique_ptr<Context> ctx(fx.open());
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(ctx->isMapping());
    EXPECT_EQ(ctx->projectDir, root);
    EXPECT_NE(ctx->projectLockFd, -1);  // opened with the project lock
    // Released before the same directory is opened again below, since every successful check takes
    // the project lock for its own Context.
    ctx->releaseProjectLock();

    // Through a link, with a trailing slash: the same canonical project.
    const std::string link = fx.temp().file("link");
    ASSERT_EQ(symlink(fx.dir().c_str(), link.c_str()), 0);
    for (const std::string& p : {link, fx.dir() + "/"}) {
        std::unique_ptr<Context> other(checkProjectDirectory(p.c_str()));
        ASSERT_NE(other, nullptr) << p;
        EXPECT_EQ(other->projectDir, root);
        other->releaseProjectLock();
    }

    // From inside the type subdirectory, the project is found one level up.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(fx.typeDir().c_str()), 0);
    std::unique_ptr<Context> up(checkCurrentDirectory());
    // The working directory is restored before the result is asserted. Otherwise a failed
    // assertion would leave the test and leave later tests running inside a temporary project.
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->projectDir, root);
    up->releaseProjectLock();

    // A second type subdirectory makes it no project, with or without its project file.
    ASSERT_EQ(mkdir((fx.dir() + "/assembly").c_str(), 0777), 0);
    EXPECT_EQ(checkProjectDirectory(fx.dir().c_str()), nullptr);
    fx.temp().write("proj/assembly/JovAssemblyProject.xml", "");
    EXPECT_EQ(checkProjectDirectory(fx.dir().c_str()), nullptr);
}

TEST(ProjectDirectory, ADestroyedContextGivesBackItsLocks) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    {
        std::unique_ptr<Context> ctx(fx.open());
        ASSERT_NE(ctx, nullptr);
        ASSERT_NE(ctx->projectLockFd, -1);
        ASSERT_TRUE(ctx->getRunningLock());
    }
    // Another open file description locks at once: nothing was left held.
    std::unique_ptr<Context> again(fx.open());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->projectLockFd, -1);
    EXPECT_TRUE(again->getRunningLock());
}

TEST(ProjectDirectory, IncompleteLayoutsAreNoProject) {
    struct Case {
        const char* what;
        std::function<void(ProjectFixture&)> spoil;
    };
    // Each entry damages a fresh, complete fixture in one respect, so a null result can be traced
    // to that one condition. The label appears in the failure message through SCOPED_TRACE.
    const Case cases[] = {
        {"no type directory", [](ProjectFixture& f) { removeTree(f.typeDir()); }},
        {"type directory without project file", [](ProjectFixture& f) { unlink(f.projectFile().c_str()); }},
        {"mapping incomplete beside a complete assembly",
         [](ProjectFixture& f) {
             // The assembly side is complete, yet the mapping directory without its project file
             // still counts as a second type directory, so the result is no project rather than an
             // assembly.
             unlink(f.projectFile().c_str());
             mkdir((f.dir() + "/assembly").c_str(), 0777);
             f.temp().write("proj/assembly/JovAssemblyProject.xml", "<TrelvanProject/>\n");
         }},
        {"marker is a directory",
         [](ProjectFixture& f) {
             // The marker name still exists, but as a directory: existence alone is not enough, it
             // has to be a file.
             unlink((f.dir() + "/JovProject.xml").c_str());
             mkdir((f.dir() + "/JovProject.xml").c_str(), 0777);
         }},
        {"no marker", [](ProjectFixture& f) { unlink((f.dir() + "/JovProject.xml").c_str()); }},
        {"no sff directory", [](ProjectFixture& f) { rmdir((f.dir() + "/sff").c_str()); }},
        {"path is a file", [](ProjectFixture& f) { removeTree(f.dir()); f.temp().write("proj", "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFixture fx;
        c.spoil(fx);
        EXPECT_EQ(checkProjectDirectory(fx.dir().c_str()), nullptr);
    }
    TempDir empty("velctx");
    EXPECT_EQ(checkProjectDirectory(empty.path().c_str()), nullptr);
    EXPECT_EQ(checkProjectDirectory(empty.file("missing").c_str()), nullptr);
}

TEST(ProjectDirectory, CheckPath) {
    TempDir tmp("velctx");
    const std::string file = tmp.write("f", "x");
    const std::string fifo = tmp.file("pipe");
    // Nothing ever writes to this FIFO, so code that opened it for reading in the usual blocking
    // way would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dangling = tmp.file("dangling");
    ASSERT_EQ(symlink(tmp.file("nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_EQ(checkPath(file.c_str()), 1);
    EXPECT_EQ(checkPath(tmp.path().c_str()), 3);
    // A link whose target does not exist gives 2, while a path that does not exist at all gives
    // -1, so callers can tell the two apart. The FIFO gives 0: it exists, but is neither file,
    // directory nor broken link.
    EXPECT_EQ(checkPath(dangling.c_str()), 2);
    EXPECT_EQ(checkPath(fifo.c_str()), 0);
    EXPECT_EQ(checkPath(tmp.file("missing").c_str()), -1);
}

TEST(ProjectDirectory, PathTextHelpers) {
    struct SplitCase {
        const char* path;
        const char* dir;
        const char* name;
    };
    // A trailing slash is dropped before the split, so /a/b/ gives /a and b. Without a slash the
    // directory is a dot, but directly below the root it is an empty string, not a slash; callers
    // that join the parts again rely on this.
    const SplitCase splits[] = {
        {"file.sff", ".", "file.sff"}, {"/a/b/", "/a", "b"}, {"/a/b/c.fna", "/a/b", "c.fna"},
        {"/", "", ""},                 {"/x", "", "x"},
    };
    for (const SplitCase& c : splits) {
        SCOPED_TRACE(c.path);
        // The outputs start with junk so that a part which should become empty is seen to be
        // overwritten, not just left alone.
        std::string dir = "junk", name = "junk";
        EXPECT_TRUE(splitPath(c.path, dir, name));
        EXPECT_EQ(dir, c.dir);
        EXPECT_EQ(name, c.name);
    }
    // The text is shortened in place, so it has to be a writable array and not a literal. All
    // trailing slashes go, which turns the root into an empty string.
    char text[] = "/a/b///";
    trimLastSlash(text);
    EXPECT_STREQ(text, "/a/b");
    char root[] = "/";
    trimLastSlash(root);
    EXPECT_STREQ(root, "");
    EXPECT_EQ(escapeChar("a b c", ' '), "a\\ b\\ c");
    EXPECT_EQ(escapeChar("", ' '), "");
    // Only the given character gets a backslash. Backslashes already in the text are doubled only
    // when the backslash itself is that character, as the next check confirms.
    EXPECT_EQ(escapeChar("a\\b", '\\'), "a\\\\b");
    EXPECT_EQ(escapeChar("a\\ b", 'x'), "a\\ b");
}

TEST(ProjectDirectory, GeneratedProjectNameCarriesTheLocalTime) {
    const time_t before = time(nullptr);
    const std::string name = generateProjectName("x");
    const time_t after = time(nullptr);
    std::vector<std::string> expected;
    // The clock may pass to the next second during the call, so a name is built for every second
    // between the two readings and any of them is accepted.
    for (time_t t = before; t <= after; ++t) {
        struct tm lt;
        localtime_r(&t, &lt);
        char buf[64];
        strftime(buf, sizeof buf, "P_%Y_%m_%d_%H_%M_%S_x", &lt);
        expected.push_back(buf);
    }
    EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end()) << name;
    int y, mo, d, h, mi, se;
    char suffix[8] = "";
    const std::string other = generateProjectName("s");
    // P and an underscore make 2, the date and time with their five separators 19, and the
    // underscore with the one-letter suffix 2, together 23.
    EXPECT_EQ(other.size(), 23u) << other;
    // Seven conversions are six numbers and the suffix. %7s leaves room for the closing zero in
    // the array of eight.
    EXPECT_EQ(sscanf(other.c_str(), "P_%4d_%2d_%2d_%2d_%2d_%2d_%7s", &y, &mo, &d, &h, &mi, &se, suffix), 7) << other;
    EXPECT_STREQ(suffix, "s");
}

TEST(ProjectDirectory, SafePathComponents) {
    for (const char* bad : {"", ".", "..", "a/b", "/", "../x"}) EXPECT_FALSE(isSafePathComponent(bad)) << bad;
    // Only the exact names of one or two dots are refused, not dots in general, so three dots, a
    // leading dot or two dots inside a name pass.
    for (const char* good : {"S1", "...", ".hidden", "a b", "a..b"}) EXPECT_TRUE(isSafePathComponent(good)) << good;
}

// --- read file removal ---

TEST(Context, MarkingForRemovalMatchesTheFirstEqualPath) {
    TempDir tmp("velctx");
    Context ctx(tmp.path(), "assembly", false);
    // The first two records have the same path, so marking can be seen to stop at the first.
    // Marking sets a flag and leaves the record in the list, unlike removeReadFile.
    ctx.readFiles = {fastaRead("/d/a.fna"), fastaRead("/d/a.fna"), fastaRead("/d/b.fna")};
    std::unique_ptr<InputFile> probe(fastaRead("/d/a.fna"));
    EXPECT_TRUE(ctx.markReadFileForRemoval(probe.get()));
    EXPECT_TRUE(ctx.readFiles[0]->removeFlag);
    EXPECT_FALSE(ctx.readFiles[1]->removeFlag);
    std::unique_ptr<InputFile> other(fastaRead("/d/none.fna"));
    EXPECT_FALSE(ctx.markReadFileForRemoval(other.get()));
    EXPECT_FALSE(ctx.readFiles[2]->removeFlag);
}

TEST(Context, RemovingMovesOneRecordByIdentity) {
    TempDir tmp("velctx");
    Context ctx(tmp.path(), "assembly", false);
    // Used twice as a search key: first against the empty list, later to find record b, which is a
    // different object with the same path.
    std::unique_ptr<InputFile> fasta(fastaRead("/d/b.fna"));
    EXPECT_FALSE(ctx.removeReadFile(fasta.get()));  // empty list

    // The first argument is the link inside the project's sff directory, the second the path of
    // the data file. The path check further down shows that they are kept apart.
    InputFile* sff = new InputFile(ctx.sffDir + "/run1.sff", "/data/run1.sff", "", "", true);
    InputFile* b = fastaRead("/d/b.fna");
    InputFile* c = fastaRead("/d/c.fna");
    ctx.readFiles = {sff, b, c};
    // An SFF record is found by its link name under sff/, whatever its path.
    std::unique_ptr<InputFile> sffProbe(new InputFile("/elsewhere/run1.sff", "/other/path.sff", "", "", false));
    EXPECT_TRUE(ctx.removeReadFile(sffProbe.get()));
    EXPECT_TRUE(ctx.removeReadFile(fasta.get()));
    ASSERT_EQ(ctx.readFiles.size(), 1u);
    EXPECT_EQ(ctx.readFiles[0], c);
    ASSERT_EQ(ctx.removedFiles.size(), 2u);
    // Removed records keep the order of the removal calls, and it is the stored object that moves,
    // not the probe used to find it.
    EXPECT_EQ(ctx.removedFiles[0], sff);
    EXPECT_EQ(ctx.removedFiles[0]->path, "/data/run1.sff");  // still readable until cleared
    EXPECT_EQ(ctx.removedFiles[1], b);

    std::unique_ptr<InputFile> missing(fastaRead("/d/x.fna"));
    EXPECT_FALSE(ctx.removeReadFile(missing.get()));
    EXPECT_EQ(ctx.readFiles.size(), 1u);
    EXPECT_EQ(ctx.removedFiles.size(), 2u);
    ctx.clearRemovedFiles();
    EXPECT_TRUE(ctx.removedFiles.empty());
    // A second call on the list just emptied must do nothing, so clearing may be repeated without
    // a check.
    ctx.clearRemovedFiles();
}

TEST(Context, RemovingAReferenceRecordIsAnInternalError) {
    TempDir tmp("velctx");
    const ChildResult r = runInChild([&] {
        Context ctx(tmp.path(), "mapping", false);
        // The last argument makes this a reference sequence. Only read files may be removed this
        // way, so the call ends the process and has to run in a child.
        InputFile ref("/r/ref.fna", InputFile::FASTA_FILE, true);
        ctx.removeReadFile(&ref);
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("!inFile->isFastaFile() || (inFile->isFastaFile() && !inFile->isRefSeq())"),
              std::string::npos)
        << r.err;
}

// --- run header and resource reports ---

TEST(Context, RunHeaderLines) {
    TempDir tmp("velctx");
    Context ctx(tmp.path(), "assembly", false);
    const char* argv[] = {"velmor", "-cpu", "4", "/data/proj"};
    OptionParser parser(4, argv);
    stringbuffer buf;
    // Text put in beforehand shows that getContextInfo replaces the buffer: if it appended, the
    // first line would not be the border checked below.
    buf.append("old text");
    ctx.getContextInfo(buf, &parser);
    std::vector<std::string> lines;
    for (const char* p = buf.c_str(); *p != '\0';) {
        const char* nl = strchr(p, '\n');
        // Every line, the last one included, must end in a newline. The ASSERT also keeps the loop
        // from computing a position from a null pointer.
        ASSERT_NE(nl, nullptr) << buf.c_str();
        lines.emplace_back(p, nl);
        p = nl + 1;
    }
    // Two border lines, the six entries with the prefixes below and the argument line make nine.
    ASSERT_EQ(lines.size(), 9u) << buf.c_str();
    EXPECT_EQ(lines[0], "## ########");
    EXPECT_EQ(lines[8], "## ########");
    const char* prefixes[] = {"## HOST=", "## HOST_INFO=", "## USER=", "## SHELL=", "## CURR_PATH=", "## EXEC_PATH="};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[1 + i].rfind(prefixes[i], 0), 0u) << lines[1 + i];
    unsigned on, conf, fr, tr, fs, ts, disk;
    char tail[32] = "";
    // The text before the first comma depends on the machine, so parsing starts at the comma.
    // Eight conversions are seven numbers and the closing word; if the word free or disk were
    // missing, the count would fall short.
    const size_t comma = lines[2].find(", ");
    ASSERT_NE(comma, std::string::npos);
    EXPECT_EQ(sscanf(lines[2].c_str() + comma, ", %u/%u CPUs, %u/%u gb RAM, %u/%u gb swap, %u gb free disk %31s", &on,
                     &conf, &fr, &tr, &fs, &ts, &disk, tail),
              8)
        << lines[2];
    EXPECT_STREQ(tail, "space");
    EXPECT_LE(fr, tr);
    // The arguments are joined by single blanks and include the program name.
    EXPECT_EQ(lines[7], "## CLI_ARGS=velmor -cpu 4 /data/proj");
}

TEST(Context, ResourceReportsOnlyWhenAsked) {
    TempDir tmp("velctx");
    Context ctx(tmp.path(), "assembly", false);
    const std::string logPath = tmp.file("log");
    {
        Logger log(logPath, 0, "w");
        ctx.logger = &log;
        // Both options are still off, so these two calls must write nothing. Anything they wrote
        // would carry the label InitPhase and break the match at the beginning of the log.
        ctx.printMallocInfo("InitPhase", 0);
        ctx.printTimeInfo("InitPhase", nullptr);
        ctx.mallinfoOption = ctx.timeinfoOption = true;
        ctx.printMallocInfo("AlignPhase", 0);
        ctx.printTimeInfo("AlignPhase", "%Y");
        // Closed before the log is read back, so that buffered text has reached the disk.
        log.close();
    }
    // The Logger lived in the inner scope and is gone by now, while ctx lives on until the end of
    // the test, so its pointer must not stay set.
    ctx.logger = nullptr;
    const std::string text = readFileBytes(logPath);
    char label[32] = "", label2[32] = "";
    unsigned long used = 0, freeBytes = 0;
    int year = 0, consumed = 0;
    // %n stores how many characters were read and is not counted as a conversion, so the result is
    // 5. Comparing that number with the text size shows that nothing follows the two report lines.
    ASSERT_EQ(sscanf(text.c_str(), "\t%31s\t%lu\t%lu\n\t%31s\t%d\n%n", label, &used, &freeBytes, label2, &year,
                     &consumed),
              5)
        << text;
    EXPECT_STREQ(label, "AlignPhase");
    EXPECT_STREQ(label2, "AlignPhase");
    EXPECT_EQ((size_t)consumed, text.size());
    EXPECT_GE(year, 2000);
}
