// velImport run as a user runs it: texts, statuses, the project file and the sff links.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
// Adds read files to temporary assembly projects with the velImport binary and compares its
// messages, the project's records and the links in its sff directory. ImportSetup creates inputs
// beside the project, import() or a direct runProgram() call starts the program, and open()
// reloads the project for inspection. Successful imports build on earlier records unless -r is
// given, so later expectations within a test depend on the calls before them. Failing calls are
// checked for leaving both the project file and the links as they were.
const std::string kImport = std::string(VEL_BIN_DIR) + "/velImport";
const std::string kExclude = std::string(VEL_BIN_DIR) + "/velExclude";

const char* const kUsage =
    "Usage:  velImport [options] [projectDir] [MID_List@](sfffile | fnafile | [regions:]analysisDirectory)...\n"
    "Options:\n"
    "   -p             - These runs/files contain Jov paired reads\n"
    "   -lib libname   - Default paired-end library to use for these files\n"
    "   -mcf filename  - Location of multiplex config file\n\n"
    "\n"
    "The project directory may either be specified on the command line, or\n"
    "the program will check the current working directory to see if it is\n"
    "a project directory (or the mapping/assembly sub-directory), and use it\n"
    "if so.\n";

// Read names carry the seed and an index: sffBytes(2, 9) holds R9_0 and R9_1. Different seeds
// therefore keep the reads of two files apart, and a larger n makes a larger file, which the tests
// of file order rely on.
std::string sffBytes(int n, uint64_t seed = 3) {
    FlowSim sim(seed);
    SffWriter w(400);
    for (int i = 0; i < n; ++i)
        w.add(SffWriter::idealEntry("R" + std::to_string(seed) + "_" + std::to_string(i), sim.randomSequence(80), 400));
    return w.bytes();
}

bool isLink(const std::string& p) {
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A new project with its state files, and read files beside it.
struct ImportSetup {
    ProjectFixture project{ProjectFixture::ASSEMBLY};
    ImportSetup() { addEmptyStateFiles(project); }
    std::string file(const std::string& name, const std::string& bytes) {
        // The program stores and prints physical paths, so the expected path is resolved here
        // once.
        return realPathOf(project.temp().write(name, bytes));
    }
    std::string dir(const std::string& name) {
        mkdir(project.temp().file(name).c_str(), 0777);
        return realPathOf(project.temp().file(name));
    }
    // Where the link for an imported SFF file is expected. FASTA files are recorded by path and
    // get no such check.
    std::string sff(const std::string& name) const { return project.dir() + "/sff/" + name; }
    // Options without values first, then the project directory and the items.
    ChildResult import(std::vector<std::string> args) {
        // A lone "-" counts as an item, not an option. An option with a value does not work
        // through this helper, because the project directory would land between the two; for -lib,
        // -custom or -mcf the tests call runProgram() directly.
        auto it = args.begin();
        while (it != args.end() && (*it)[0] == '-' && it->size() > 1) ++it;
        args.insert(it, project.dir());
        return runProgram(kImport, args);
    }
    std::unique_ptr<Context> open() const {
        std::unique_ptr<Context> c(project.open());
        // The returned object may outlive further imports in the same test, and those need the
        // exclusive lock. Without this release they would be turned away as in
        // LockedProjectIsLeftAlone.
        c->releaseProjectLock();
        return c;
    }
    // A run analysis directory whose sff subdirectory holds the region files of the regions.
    std::string run(const std::string& name, const std::vector<int>& regions) {
        const std::string d = dir(name);
        // The run directory must exist before its sff subdirectory can be made.
        dir(name + "/sff");
        for (int r : regions) {
            char file[32];
            // Region 3 becomes ABCDEFG03.sff: the number is padded to two digits.
            snprintf(file, sizeof file, "ABCDEFG%02d.sff", r);
            // The region number is also the seed, so the regions of one run hold different reads.
            project.temp().write(name + "/sff/" + file, sffBytes(2, uint64_t(r)));
        }
        return d;
    }
};

TEST(VelImportProgram, CommandLineTexts) {
    // An ordinary empty directory, so that the search for a project in the working directory
    // fails.
    TempDir cwd("importcwd");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{}, 255, "", kUsage},
        {{"-help"}, 0,
         std::string("\n") + kUsage + "\n\n(The full documentation for \"velImport\" command can be found in the user "
                                      "manual).\n\n",
         ""},
        {{"-version"}, 0, "velImport 2.7 (20120228_1408)\n", ""},
        {{"-zz", "x.sff"}, 255, "", std::string("Error:  Invalid option: -zz.\n") + kUsage},
        {{"x.sff"}, 255, "",
         std::string("Error:  Neither the first argument nor the current working directory is a project directory.\n") +
             kUsage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const ChildResult r = runProgram(kImport, c.args, cwd.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // Here the project is found but no item follows, which gives a message of its own before the
    // usage text.
    ImportSetup s;
    const ChildResult r = runProgram(kImport, {s.project.dir()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, std::string("Error:  No runs or read files specified on the command line.\n") + kUsage);
}

TEST(VelImportProgram, AddsFilesAndReportsDuplicates) {
    ImportSetup s;
    const std::string a = s.file("a.sff", sffBytes(3, 1)), b = s.file("b.sff", sffBytes(4, 2));
    // The quality file is not passed to the program. It lies beside reads.fna under the same stem,
    // and the "with quality scores" note in the output shows that it was found.
    const std::string fna = s.file("reads.fna", ">r1\nACGTACGTAC\n"), qual = s.file("reads.qual", ">r1\n30 30 30\n");
    (void)qual;
    ChildResult r = s.import({a, b, fna});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "3 read files successfully added.\n    a.sff\n    b.sff\n    reads.fna  (Fasta dataset with quality scores)\n");
    EXPECT_TRUE(isLink(s.sff("a.sff")));
    // The link must lead to the file given, not merely exist.
    EXPECT_EQ(realPathOf(s.sff("b.sff")), b);
    // Kept so that the next import can be measured against it.
    int count = s.open()->readSetCount;
    EXPECT_EQ(s.open()->readFiles.size(), 3u);

    // Only duplicates: one warning each, the no-new-files warning, and the file is still rewritten.
    r = s.import({a, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // The link warnings for both files come first and the record warnings after them, so links are
    // handled for the whole list before the records are.
    EXPECT_EQ(r.err, "Warning:  A symbolic link file for the physical file " + a +
                         " \n          is already present in the project sff subdirectory, \n          and therefore "
                         "will not be added in that location.\n"
                         "Warning:  A symbolic link file for the physical file " + b +
                         " \n          is already present in the project sff subdirectory, \n          and therefore "
                         "will not be added in that location.\n"
                         "Warning:  Read file " + a + " is already present in the project XML file,\n          and "
                         "therefore will not be added.\n"
                         "Warning:  Read file " + b + " is already present in the project XML file,\n          and "
                         "therefore will not be added.\n"
                         "Warning:  No new read files, runs or regions were added to the project.\n");
    EXPECT_EQ(s.open()->readFiles.size(), 3u);
    // The set counter rises although no file was added; this is how the rewrite of the project
    // file shows.
    EXPECT_EQ(s.open()->readSetCount, count + 1);

    // With d the duplicate becomes a second record.
    r = s.import({"-d", fna});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 read file successfully added.\n    reads.fna  (Fasta dataset with quality scores)\n");
    // Three records were there and the repeated reads.fna makes the fourth. Without -d it would
    // have been a warning.
    EXPECT_EQ(s.open()->readFiles.size(), 4u);
}

TEST(VelImportProgram, ReenablesExcludedFile) {
    ImportSetup s;
    const std::string fna = s.file("reads.fna", ">r1\nACGTACGTAC\n");
    ASSERT_EQ(s.import({fna}).status, 0);
    ChildResult r = runProgram(kExclude, {s.project.dir(), fna});
    ASSERT_EQ(r.status, 0) << r.err;
    // The file has to be marked first, or the import below would meet a plain duplicate and give a
    // different warning.
    ASSERT_TRUE(s.open()->readFiles[0]->removeFlag);
    // The repeated import also brings new settings, a MID and the paired-end option, to see
    // whether they reach the existing record.
    r = s.import({"-p", "MID1@" + fna});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning:  Read file " + fna + " is already present in the project XML file,\n"
                     "          but it had been marked for removal. The removal flag has been\n"
                     "          reset to false (file will not be removed the next time the\n"
                     "          project is run).\n\n"
                     "Warning:  No new read files, runs or regions were added to the project.\n");
    const std::unique_ptr<Context> ctx = s.open();
    // The old record is changed in place; no second one appears.
    ASSERT_EQ(ctx->readFiles.size(), 1u);
    const InputFile* f = ctx->readFiles[0];
    EXPECT_FALSE(f->removeFlag);
    // The new MID list is flagged as a change as well as stored.
    EXPECT_TRUE(f->midsChanged);
    EXPECT_TRUE(f->pairedEnd);
    ASSERT_EQ(f->midList.size(), 1u);
    EXPECT_EQ(f->midList[0].nameKey, "MID1");
    // The bare name MID1 was given without a scheme, and the record names the one it was resolved
    // to.
    EXPECT_EQ(f->midScheme, "KORAMIDS");
}

TEST(VelImportProgram, MissingItemChangesNothing) {
    ImportSetup s;
    // An earlier import gives the failing calls a record and a link that they could damage.
    const std::string old = s.file("old.sff", sffBytes(2, 9));
    ASSERT_EQ(s.import({old}).status, 0);
    const std::string before = s.project.readProjectFile();
    const std::string good = s.file("good.sff", sffBytes(2, 4)), fna = s.file("g.fna", ">r\nACGT\n");
    const std::string missing = s.project.temp().file("missing.sff");
    // The missing file stands between two good ones, so a program that worked item by item would
    // already have linked good.sff.
    const ChildResult r = s.import({good, missing, fna});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Read file/run not found:  " + missing + "\n");
    EXPECT_EQ(s.project.readProjectFile(), before);
    EXPECT_FALSE(isLink(s.sff("good.sff")));
    EXPECT_TRUE(isLink(s.sff("old.sff")));

    // With r a failing call puts back the links it removed; the records stay.
    const ChildResult rr = s.import({"-r", good, missing});
    EXPECT_EQ(rr.status, 255);
    EXPECT_EQ(s.project.readProjectFile(), before);
    EXPECT_EQ(realPathOf(s.sff("old.sff")), old);
    EXPECT_FALSE(isLink(s.sff("good.sff")));
    // A command-level error after links were made removes them too.
    const ChildResult region = s.import({good, "5-20000:" + s.project.temp().path()});
    EXPECT_EQ(region.status, 255);
    EXPECT_EQ(region.err, "Error: Invalid region:  20000\n");
    EXPECT_FALSE(isLink(s.sff("good.sff")));

    // With r and good items only, the old records and links are replaced.
    const ChildResult ok = s.import({"-r", good});
    EXPECT_EQ(ok.status, 0);
    // With -r the old link goes as well as the old record, leaving good.sff as the only one.
    EXPECT_FALSE(isLink(s.sff("old.sff")));
    const std::unique_ptr<Context> ctx = s.open();
    ASSERT_EQ(ctx->readFiles.size(), 1u);
    EXPECT_EQ(ctx->readFiles[0]->path, good);
}

TEST(VelImportProgram, RegionAndRunCounts) {
    ImportSetup s;
    const std::string run = s.run("R_one", {1, 2, 3, 4});
    ChildResult r = s.import({"1,3:" + run});
    EXPECT_EQ(r.status, 0) << r.err;
    // The run has four regions, but only the listed 1 and 3 are added. With nothing but regions
    // the total speaks of regions, not of read files.
    EXPECT_EQ(r.out, "2 regions successfully added.\n    R_one, region 1\n    R_one, region 3\n");
    // Region files are linked under their own names, leading into the run's sff directory.
    EXPECT_EQ(realPathOf(s.sff("ABCDEFG03.sff")), run + "/sff/ABCDEFG03.sff");

    // A second project starts from no records, and the region files of this run have the same
    // names as those of the first.
    ImportSetup t;
    const std::string run2 = t.run("R_two", {1, 2, 3, 4});
    const std::string sff = t.file("x.sff", sffBytes(3, 7));
    r = t.import({sff, run2});
    EXPECT_EQ(r.status, 0) << r.err;
    // One SFF file and four regions make 5, and the mixed kinds change the wording. Only the text
    // up to the first newline is compared; the list of names is left open.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "5 files/regions successfully added.");
    EXPECT_EQ(t.open()->readFiles.size(), 5u);
}

TEST(VelImportProgram, PairedEndOptions) {
    ImportSetup s;
    const std::string a = s.file("a.sff", sffBytes(3, 1)), fna = s.file("a.fna", ">r\nACGT\n");
    // -np comes after -p but does not cancel it: both files must still end up as paired-end.
    const ChildResult r = s.import({"-p", "-np", a, fna});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2 read files successfully added as explicit paired-end files.\n    a.sff  (paired-end)\n"
                     "    a.fna  (Fasta paired-end dataset)\n");
    const std::unique_ptr<Context> ctx = s.open();
    for (const InputFile* f : ctx->readFiles) EXPECT_TRUE(f->pairedEnd);
}

TEST(VelImportProgram, OrderLibraryAndRescore) {
    ImportSetup s;
    const std::string small = s.file("small.sff", sffBytes(2, 1)), big = s.file("big.sff", sffBytes(9, 2));
    // -lib takes a value, so the import() helper cannot be used. The small file is named first to
    // show that size decides, not position.
    ChildResult r = runProgram(kImport, {"-lib", "L1", "-nor", s.project.dir(), small, big});
    ASSERT_EQ(r.status, 0) << r.err;
    std::unique_ptr<Context> ctx = s.open();
    ASSERT_EQ(ctx->readFiles.size(), 2u);
    EXPECT_EQ(ctx->readFiles[0]->path, big);  // larger files first
    // The library name from the command line is copied to the records made by that call.
    EXPECT_EQ(ctx->readFiles[0]->library, "L1");
    // -nor is what turns rescoring off for these files.
    EXPECT_FALSE(ctx->readFiles[0]->rescore);

    const std::string tiny = s.file("tiny.fna", ">r\nACGT\n"), large = s.file("large.fna", ">r\nACGTACGTACGTACGT\n");
    // tiny.fna comes first although it is smaller, the reverse of what sorting by size would give.
    r = s.import({"-nosort", tiny, large});
    ASSERT_EQ(r.status, 0) << r.err;
    ctx = s.open();
    // New records go behind the two old ones, so this call's files are at index 2 and 3 and the
    // earlier pair keeps its place.
    ASSERT_EQ(ctx->readFiles.size(), 4u);
    EXPECT_EQ(ctx->readFiles[2]->path, tiny);  // as given
    EXPECT_EQ(ctx->readFiles[3]->path, large);
    // The library belongs to the call that named it: L1 from the first import is not carried over
    // to this one.
    EXPECT_TRUE(ctx->readFiles[2]->library.empty());
}

TEST(VelImportProgram, RefusesMultiplexMaster) {
    ImportSetup s;
    // Turns the ordinary project into a multiplex master, the kind velBarcodes works on.
    s.project.edit([](Context& c) { c.multiplexMode = true; });
    const std::string before = s.project.readProjectFile();
    // none.sff does not exist, yet the message is about the project, so the kind of project is
    // checked before the items are looked up.
    const ChildResult r = s.import({s.project.temp().file("none.sff")});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error: This a multiplex project. The velBarcodes command must be used instead of velImport.\n");
    EXPECT_EQ(s.project.readProjectFile(), before);
}

TEST(VelImportProgram, LockedProjectIsLeftAlone) {
    ImportSetup s;
    const std::string a = s.file("a.sff", sffBytes(2, 1));
    const std::string before = s.project.readProjectFile();
    // No O_CREAT: the lock file must already be part of the project, and a failed open stops the
    // test here.
    const int fd = open(s.project.typeFile(".ProjectLock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The lock is held on a separate open of the file, so the program's own attempt collides with
    // it. LOCK_NB turns an unexpected holder into a failed check and not an endless wait.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const ChildResult r = s.import({a});
    // Released only after the program has finished, so it meets the lock for its whole run.
    close(fd);
    EXPECT_EQ(r.status, 255);
    // Only the start of the message is compared; what follows the directory name is left open.
    EXPECT_NE(r.err.find("Error:  Unable to get exclusive lock on project directory " + realPathOf(s.project.dir())),
              std::string::npos)
        << r.err;
    EXPECT_EQ(s.project.readProjectFile(), before);
    // No link may remain either, since links are made outside the project file and would not show
    // in the comparison above.
    EXPECT_FALSE(isLink(s.sff("a.sff")));
}

TEST(VelImportProgram, MidListsAndCustomMids) {
    ImportSetup s;
    const std::string a = s.file("a.fna", ">r\nACGT\n");
    ChildResult r = s.import({"KORAMIDS:MID2,MID1/1@" + a, "-", "MID1@" + a});
    // "-" names no file: the item fails and nothing is written.
    EXPECT_EQ(r.status, 255);
    // The same file is named twice with overlapping MIDs. Both items merge into one record with
    // two MIDs, and the repeated MID1 adds no third entry.
    r = s.import({"KORAMIDS:MID2,MID1/1@" + a, "MID1@" + a});
    EXPECT_EQ(r.status, 0) << r.err;
    std::unique_ptr<Context> ctx = s.open();
    ASSERT_EQ(ctx->readFiles.size(), 1u);
    ASSERT_EQ(ctx->readFiles[0]->midList.size(), 2u);
    // The list is in name order: MID2 was given first but comes second.
    EXPECT_EQ(ctx->readFiles[0]->midList[0].name, "MID1");
    // The "/1" after MID1 sets its error count, and the later plain MID1 does not reset it.
    EXPECT_EQ(ctx->readFiles[0]->midList[0].numErrors, 1);
    EXPECT_EQ(ctx->readFiles[0]->midList[1].name, "MID2");
    EXPECT_TRUE(ctx->readFiles[0]->multiplexed);

    const std::string b = s.file("b.fna", ">r\nACGT\n");
    // The custom list holds two entries divided by '/', each with a name, a sequence and a number
    // divided by ':'.
    r = runProgram(kImport, {"-custom", "x:acgtac:1/y:GGCCAA:0", s.project.dir(), b});
    EXPECT_EQ(r.status, 0) << r.err;
    ctx = s.open();
    ASSERT_EQ(ctx->readFiles.size(), 2u);
    // The record is picked by its path, so the check does not depend on the order of the two
    // records.
    const InputFile* f = ctx->readFiles[1]->path == b ? ctx->readFiles[1] : ctx->readFiles[0];
    ASSERT_EQ(f->midList.size(), 2u);
    // The sequence was given as acgtac and is stored in capitals.
    EXPECT_EQ(f->midList[0].seq, "ACGTAC");
    EXPECT_EQ(f->midScheme, "CUSTOM");

    // A configuration file that does not exist stops the call, even though b.fna itself is already
    // known.
    r = runProgram(kImport, {"-mcf", s.project.temp().file("none.parse"), s.project.dir(), b});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Cannot find multiplex configuration file:  " + s.project.temp().file("none.parse") + "\n");
}

TEST(VelImportProgram, CurrentDirectoryProjectAndGlob) {
    ImportSetup s;
    s.file("r1.fna", ">r\nACGT\n");
    s.file("r2.fna", ">r\nACGTA\n");
    // No project directory is passed: the program starts in the project's assembly subdirectory
    // and must recognise the project from there. The single pattern has to yield both files.
    const ChildResult r = runProgram(kImport, {s.project.temp().file("r*.fna")}, s.project.dir() + "/assembly");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2 read files successfully added.\n    r1.fna  (Fasta dataset)\n    r2.fna  (Fasta dataset)\n");
}

// Sorted names in a directory.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list.
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order, so the names are sorted to make two listings comparable. The
    // entries "." and ".." stay in, which does no harm when listing is compared with listing.
    std::sort(names.begin(), names.end());
    return names;
}

// A FIFO without writer, a socket or a device as a read file (or as a file the import reads with
// one: the quality file, a run's region file, the MID configuration) is refused at once, naming
// it, and nothing changes; before, a FIFO's open waited for ever with the project locked.
TEST(VelImportProgram, RefusesFilesThatAreNotRegular) {
    ImportSetup s;
    // One valid file is imported first, so that the -r case has a record and a link to put back.
    const std::string old = s.file("old.sff", sffBytes(2, 9));
    ASSERT_EQ(s.import({old}).status, 0);
    const std::string fifo = s.project.temp().file("fifo.fna");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string sock = s.project.temp().file("sock.fna");
    const int sd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its closing null must fit into sun_path; the strict comparison leaves room for
    // that last byte copied below.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    // bind() is what creates the socket's entry in the file system; nothing listens on it.
    ASSERT_EQ(bind(sd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const std::string fna = s.file("q.fna", ">r\nACGT\n");
    // A companion named after the whole file, q.fna.qual. The next pair covers the other form, in
    // which p.fna goes with p.qual.
    ASSERT_EQ(mkfifo((fna + ".qual").c_str(), 0644), 0);
    const std::string fna2 = s.file("p.fna", ">r\nACGT\n");  // the companion without ".fna"
    ASSERT_EQ(mkfifo(s.project.temp().file("p.qual").c_str(), 0644), 0);
    // Region 1 is a regular file and region 2 is added as a FIFO, so a single bad region must fail
    // the whole run directory.
    const std::string run = s.run("R_fifo", {1});
    ASSERT_EQ(mkfifo((run + "/sff/ABCDEFG02.sff").c_str(), 0644), 0);
    const std::string mcf = s.project.temp().file("mids.parse");
    ASSERT_EQ(mkfifo(mcf.c_str(), 0644), 0);
    const std::string good = s.file("good.sff", sffBytes(2, 4));

    // The baseline is taken after all the inputs are made and old.sff is imported; each case must
    // come back to exactly this state.
    const std::string before = s.project.readProjectFile();
    const std::vector<std::string> links = listing(s.project.dir() + "/sff");
    const struct {
        const char* what;
        std::vector<std::string> args;
        // The path the error must show. For a companion, region or configuration file it is that
        // file, not the item on the command line that led to it.
        std::string named;
    } cases[] = {
        {"fifo", {good, fifo}, realPathOf(fifo)},
        {"socket", {good, sock}, realPathOf(sock)},
        {"character device", {good, "/dev/null"}, "/dev/null"},
        {"fifo quality file", {good, fna}, fna + ".qual"},
        {"fifo quality file for the stem", {fna2}, realPathOf(s.project.temp().file("p.qual"))},
        {"fifo region file of a run", {good, run}, run + "/sff/ABCDEFG02.sff"},
        {"fifo as the MID configuration", {"-mcf", mcf, good}, realPathOf(mcf)},
        {"fifo with r", {"-r", good, fifo}, realPathOf(fifo)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The project directory has to follow the options. Unlike import(), this loop steps over
        // the value of -mcf too: for {"-mcf", mcf, good} it moves two places and inserts before
        // good.
        const ChildResult r = runProgram(kImport, [&] {
            std::vector<std::string> args = c.args;
            auto at = args.begin();
            while (at != args.end() && (*at)[0] == '-') at += *at == "-mcf" ? 2 : 1;
            args.insert(at, s.project.dir());
            return args;
        }(), "", {}, 10000);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:  Not a regular file:  " + c.named + "\n");
        EXPECT_EQ(s.project.readProjectFile(), before);
        // Most cases name good.sff ahead of the bad file, so a link made early and left behind
        // would show up here.
        EXPECT_EQ(listing(s.project.dir() + "/sff"), links);
        // Equal names do not prove equal targets, so the surviving link is also followed to its
        // file. This matters most for -r, which takes old links away.
        EXPECT_EQ(realPathOf(s.sff("old.sff")), old);
    }
    // The socket stays open until every case has run.
    close(sd);
}
}  // namespace
