/*
 * Runs command-line options through the real parser and InitPhase::applyOptions, then checks the
 * Context and library overrides that result. A callback can change the Context first, standing for
 * values loaded from a project file, so the tests show which of these an option replaces, clears
 * or leaves. Option sets that must be refused run in a child process, where exit status and full
 * error text are compared. The last two tests call the later steps directly: the run-time limits
 * and the library overrides.
 */
#include "driver/InitPhase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"

namespace {

/// Options parsed as the engine parses them and applied to a fresh Context of the fixture.
struct Applied {
    // Owned here so that the Context outlives apply(), whose parser is gone by the time a test
    // reads the settings.
    std::unique_ptr<Context> ctx;
    std::vector<InitPhase::LibOverride> libs;
};

// The order is parse, build the Context, run the callback, apply the options. The callback must
// come before applyOptions; otherwise it would overwrite what the options set instead of giving
// them something to override.
Applied apply(const ProjectFixture& fx, const std::vector<std::string>& args,
              const std::function<void(Context&)>& before = nullptr) {
    std::vector<const char*> argv{"velmor"};
    // The pointers refer to the strings in args, which stay alive and unchanged for the whole
    // call, so the parser can use them.
    for (const std::string& a : args) argv.push_back(a.c_str());
    OptionParser parser(int(argv.size()), argv.data());
    parser.parse();
    Applied a;
    a.ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
    // The default nullptr makes an empty function, which tests false; calling it would throw
    // std::bad_function_call.
    if (before) before(*a.ctx);
    InitPhase::applyOptions(parser, a.ctx.get(), a.libs);
    return a;
}

/// Runs apply in a child; its status and standard error.
ChildResult applyInChild(const ProjectFixture& fx, const std::vector<std::string>& args,
                         const std::function<void(Context&)>& before = nullptr) {
    // For option sets that end the run: the exit happens in the child and the test process goes
    // on. The applied settings are lost with the child, so only its status and output can be
    // checked.
    return runInChild([&] { apply(fx, args, before); });
}

struct BadCase {
    const char* what;
    ProjectFixture::Kind kind;
    std::vector<std::string> args;
    std::string message;
    // Has a default so that rows may leave it out; just the row that combines -nofinish with -edit
    // sets it.
    bool finishInFile = false;  ///< the project file has finish mode on
};

}  // namespace

TEST(InitPhaseOptions, GoodValues) {
    ProjectFixture fx(ProjectFixture::ASSEMBLY);
    const std::string ovc1 = fx.temp().write("a.ovc", "x");
    const std::string ovc2 = fx.temp().write("b.ovc", "y");
    {
        SCOPED_TRACE("ml in bases, reg text, lib triples, hsl kept as given");
        // No -a is given, so -reg brings allContigThresh to 0. The negative mean of lib2 is
        // accepted at this stage, and 2001 stays as typed because limits on it belong to
        // applyRunTimeValues.
        Applied a = apply(fx, {"-ml", "50", "-reg", "chr1:100-200", "-lib", "lib1:3000:300", "-lib", "lib2:-5:0",
                               "-hsl", "2001"});
        EXPECT_EQ(a.ctx->overlapMinMatchLength, 50);
        EXPECT_FALSE(a.ctx->overlapMinMatchLengthIsPercent);
        EXPECT_EQ(a.ctx->targetedRegionFile, "chr1:100-200");
        EXPECT_EQ(a.ctx->allContigThresh, 0);
        EXPECT_EQ(a.ctx->overlapSeedHitLimit, 2001);
        ASSERT_EQ(a.libs.size(), 2u);
        EXPECT_EQ(a.libs[0].name, "lib1");
        EXPECT_EQ(a.libs[0].mean, 3000);
        EXPECT_EQ(a.libs[0].deviation, 300);
        EXPECT_EQ(a.libs[1].name, "lib2");
        EXPECT_EQ(a.libs[1].mean, -5);
    }
    {
        SCOPED_TRACE("ml in percent; a given keeps allContigThresh; ovc real paths; infoall");
        // The explicit 77 survives although -reg is present. Two -ovc files are allowed because
        // this is an assembly; the same in a mapping project is an error, as BadValuesEndTheRun
        // shows.
        Applied a = apply(fx, {"-ml", "90%", "-reg", "c:1-2", "-a", "77", "-ovc", ovc1, "-ovc", ovc2, "-infoall"});
        EXPECT_EQ(a.ctx->overlapMinMatchLength, 90);
        EXPECT_TRUE(a.ctx->overlapMinMatchLengthIsPercent);
        EXPECT_EQ(a.ctx->allContigThresh, 77);
        EXPECT_EQ(a.ctx->ovcValues, (std::vector<std::string>{ovc1, ovc2}));
        EXPECT_EQ(a.ctx->alignInfoMode, Context::ALIGN_INFO_ALL);
    }
    {
        SCOPED_TRACE("edit with finish mode from the project file; nft off although the file had it on");
        // -edit is accepted only in finish mode, which comes from the project file here since the
        // command line has no -finish. The frequency table setting is not inherited: without its
        // option it goes back to false.
        Applied a = apply(fx, {"-edit", "my edits.txt"}, [](Context& c) {
            c.finishMode = true;
            c.nucleotideFreqTable = true;
        });
        EXPECT_EQ(a.ctx->editFile, "my edits.txt");
        EXPECT_FALSE(a.ctx->nucleotideFreqTable);
    }
    {
        SCOPED_TRACE("without edit the edit file is emptied");
        // An edit file name left from an earlier run must not be used again, so "old" has to
        // disappear when -edit is absent.
        Applied a = apply(fx, {"-finish", "-consed16", "-np"}, [](Context& c) { c.editFile = "old"; });
        EXPECT_TRUE(a.ctx->finishMode);
        EXPECT_TRUE(a.ctx->editFile.empty());
        EXPECT_EQ(a.ctx->aceMode, Context::ACE_CONSED_MODE);
        EXPECT_TRUE(a.ctx->aceConsed16);
        EXPECT_FALSE(a.ctx->npFlag);
        EXPECT_FALSE(a.ctx->npoFlag);
        EXPECT_TRUE(a.ctx->svDupGroupFlag);  // np leaves the duplicate-group switch on
        EXPECT_FALSE(a.ctx->rescoreFlag);  // rescoring only with -rescore
    }
    {
        SCOPED_TRACE("npo turns the duplicate-group switch off");
        // Differs from -np above, which clears both flags but leaves svDupGroupFlag on.
        Applied a = apply(fx, {"-npo"});
        EXPECT_FALSE(a.ctx->npoFlag);
        EXPECT_FALSE(a.ctx->svDupGroupFlag);
    }
    {
        SCOPED_TRACE("serial I/O");
        // The project file asks for minimal disk use; -siom with a memory limit has to switch that
        // off again.
        Applied a = apply(fx, {"-siom", "8"}, [](Context& c) { c.serialIOMinimizeDisk = true; });
        EXPECT_TRUE(a.ctx->useSerialIO);
        EXPECT_FALSE(a.ctx->serialIOMinimizeDisk);
        EXPECT_EQ(a.ctx->serialIOMemLimit, 8);
        // The assignment replaces the whole result, freeing the previous Context, so the limit of
        // 8 cannot leak into this case.
        a = apply(fx, {"-siod"});
        EXPECT_TRUE(a.ctx->useSerialIO);
        EXPECT_TRUE(a.ctx->serialIOMinimizeDisk);
        // -nosio must also clear the stored limit, here 3, and not only the switch.
        a = apply(fx, {"-nosio"}, [](Context& c) { c.useSerialIO = true; c.serialIOMemLimit = 3; });
        EXPECT_FALSE(a.ctx->useSerialIO);
        EXPECT_EQ(a.ctx->serialIOMemLimit, 0);
    }
    {
        SCOPED_TRACE("cDNA assembly: contig selection always 0 and rip only warns");
        // The child is needed to capture the warning text, not because the run ends. A failed
        // EXPECT inside it would not be recorded in the parent, so wrong settings are reported
        // through exit status 3.
        const ChildResult r = runInChild([&] {
            // -acl asks for a contig selection, but a cDNA assembly keeps mode 0; -rip is ignored
            // with a warning rather than refused.
            Applied a = apply(fx, {"-acl", "-rip"}, [](Context& c) { c.cDNAMode = true; });
            if (a.ctx->contigOutputMode != 0 || a.ctx->ripMode) _exit(3);
        });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "Warning:  The -rip option has no effect for cDNA assembly projects.\n");
    }
}

TEST(InitPhaseOptions, ExcludeAndIncludeFiles) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    // A name is the first word of a line, without a leading '>': ">read1 more text" gives "read1".
    // The blank line gives an empty name, and the 5000-letter line must arrive uncut.
    const std::string ex = fx.temp().write("ex.txt", ">read1 more text\nread2\n\n" + std::string(5000, 'L') + "\n");
    // Here the tab ends the name, so "read3\t x" gives "read3".
    const std::string in = fx.temp().write("in.txt", "read3\t x\n");
    Applied a = apply(fx, {"-fe", ex, "-fi", in});
    EXPECT_EQ(a.ctx->filterExcludeNames, (std::set<std::string>{"", "read1", "read2", std::string(5000, 'L')}));
    EXPECT_EQ(a.ctx->filterIncludeNames, (std::set<std::string>{"read3"}));
    EXPECT_EQ(a.ctx->filterExcludeFile, ex);
}

TEST(InitPhaseOptions, BadValuesEndTheRun) {
    ProjectFixture asmFx(ProjectFixture::ASSEMBLY, "asm");
    ProjectFixture mapFx(ProjectFixture::MAPPING, "map");
    const std::string ovc = mapFx.temp().write("c.ovc", "x");
    // The directory exists but this file is never written, so opening it must fail.
    const std::string missing = asmFx.temp().path() + "/none.ovc";
    // Messages are compared with all of standard error, so an extra line would fail a row. The row
    // with "abc" expects two lines, the number parser's complaint followed by the option error.
    // Percentages are tried just outside 1 to 100, at 0% and 101%.
    const BadCase cases[] = {
        {"ml 0%", ProjectFixture::MAPPING, {"-ml", "0%"}, "Error:  Invalid -ml option value:  0%\n"},
        {"ml 101%", ProjectFixture::MAPPING, {"-ml", "101%"}, "Error:  Invalid -ml option value:  101%\n"},
        {"ml 50x", ProjectFixture::MAPPING, {"-ml", "50x"}, "Error:  Invalid -ml option value:  50x\n"},
        {"ml 50%%", ProjectFixture::MAPPING, {"-ml", "50%%"}, "Error:  Invalid -ml option value:  50%%\n"},
        {"reg no start", ProjectFixture::MAPPING, {"-reg", "chr1:100"},
         "Error:  Targeted Region string is not file or accno:#-# string:  chr1:100\n"},
        {"reg no name", ProjectFixture::MAPPING, {"-reg", ":100-200"},
         "Error:  Targeted Region string is not file or accno:#-# string:  :100-200\n"},
        {"reg no first", ProjectFixture::MAPPING, {"-reg", "chr1:-200"},
         "Error:  Targeted Region string is not file or accno:#-# string:  chr1:-200\n"},
        {"reg no end", ProjectFixture::MAPPING, {"-reg", "chr1:100-"},
         "Error:  Targeted Region string is not file or accno:#-# string:  chr1:100-\n"},
        {"lib two fields", ProjectFixture::MAPPING, {"-lib", "lib1:3000"},
         "Error:  Invalid -lib value \"libname:#:#\":  lib1:3000\n"},
        {"lib four fields", ProjectFixture::MAPPING, {"-lib", "lib1:3000:300:1"},
         "Error:  Invalid -lib value \"libname:#:#\":  lib1:3000:300:1\n"},
        {"lib no name", ProjectFixture::MAPPING, {"-lib", ":3000:300"},
         "Error:  Invalid -lib value \"libname:#:#\":  :3000:300\n"},
        {"lib no number", ProjectFixture::MAPPING, {"-lib", "lib1:abc:300"},
         "Cannot parse numbers abc and 300.\nError:  Invalid -lib value \"libname:#:#\":  lib1:abc:300\n"},
        {"edit outside finish mode", ProjectFixture::ASSEMBLY, {"-edit", "e.txt"},
         "Error:  The -edit option can only be used when in finish mode.\n"},
        {"edit with nofinish", ProjectFixture::ASSEMBLY, {"-nofinish", "-edit", "e.txt"},
         "Error:  The -edit option can only be used when in finish mode.\n", true},
        {"ovc twice in mapping", ProjectFixture::MAPPING, {"-ovc", ovc, "-ovc", ovc},
         "Error:  The -ovc option for mapping project should not specify multiple files.\n"},
        {"ovc missing in assembly", ProjectFixture::ASSEMBLY, {"-ovc", missing},
         "Error:  Cannot open filter overlap classification '-ovc' file:  " + missing + "\n"},
        {"rcf missing", ProjectFixture::MAPPING, {"-rcf", missing},
         "Error:  Cannot find quality scoring configuration (phred lookup) file:  " + missing + "\n"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProjectFixture& fx = c.kind == ProjectFixture::ASSEMBLY ? asmFx : mapFx;
        // Finish mode is set in every row, to false unless the row says otherwise. With
        // finishInFile true, -nofinish still wins over the project file, so -edit is refused.
        const ChildResult r = applyInChild(fx, c.args, [&](Context& ctx) { ctx.finishMode = c.finishInFile; });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.message);
    }
}

TEST(InitPhaseOptions, UnreadableFilterFilesAndPaths) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    const std::string dir = fx.temp().path();
    // No option is passed: a filter path that comes from the project file is opened as well, and a
    // missing file ends the run with the same kind of message, naming -fe.
    ChildResult r = applyInChild(fx, {}, [&](Context& c) { c.filterExcludeFile = dir + "/gone.txt"; });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Cannot open filter exclude '-fe' filename:  " + dir + "/gone.txt\n");
    r = applyInChild(fx, {}, [&](Context& c) { c.filterIncludeFile = dir + "/gone.txt"; });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Cannot open filter include '-fi' filename:  " + dir + "/gone.txt\n");
    r = applyInChild(fx, {"-annot", dir + "/no/such"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Unable to find the file of option -annot:  " + dir + "/no/such\n");
}

TEST(InitPhaseOptions, RunTimeValues) {
    ProjectFixture fx(ProjectFixture::ASSEMBLY);
    Context ctx(fx.dir(), fx.typeWord(), false);
    // The first call leaves 2000 and 40 alone, raises the position limit from 5 to 1000000 and
    // sets the contig threshold to 100.
    ctx.overlapSeedHitLimit = 2000;
    ctx.overlapHitPositionLimit = 5;
    ctx.overlapMinMatchLength = 40;
    InitPhase::applyRunTimeValues(&ctx);
    EXPECT_EQ(ctx.overlapSeedHitLimit, 2000);
    EXPECT_EQ(ctx.overlapHitPositionLimit, 1000000);
    EXPECT_EQ(ctx.overlapMinMatchLength, 40);
    EXPECT_EQ(ctx.allContigThresh, 100);
    // The same Context is used again, so the 100 from the first call is still there and must
    // become 0. With these settings the seed limit drops from 2001 to 70 and the minimum match
    // length rises from 40 to 50.
    ctx.overlapSeedHitLimit = 2001;
    ctx.largeGenome = true;
    ctx.finishMode = true;
    InitPhase::applyRunTimeValues(&ctx);
    EXPECT_EQ(ctx.overlapSeedHitLimit, 70);
    EXPECT_EQ(ctx.overlapMinMatchLength, 50);
    EXPECT_EQ(ctx.allContigThresh, 0);
}

TEST(InitPhaseOptions, LibraryOverrides) {
    // Results leave the child as printed text on standard output, while the warnings are collected
    // separately from standard error.
    const ChildResult r = runInChild([] {
        PairedEndInfo info;
        info.addLibrary("lib1", PairedEndInfo::SFF_LIBRARY);
        info.addLibrary("lib2", PairedEndInfo::SFF_LIBRARY);
        // Unknown names stand before and after lib2, so a failed lookup must not stop the loop.
        // The repeated name is warned about each time.
        InitPhase::applyLibOverrides(&info, {{"nolib", 1, 1}, {"lib2", 3001, 300}, {"nolib", 2, 2}});
        const PairedEndInfo::PairedEndLibrary& l = info.libraries[size_t(info.getLibraryId("lib2"))];
        printf("%d %g %g %d %d %d\n", l.userSet, double(l.userAvgDist), double(l.userStdDev), l.userMinDist,
               l.userMaxDist, info.libraries[size_t(info.getLibraryId("lib1"))].userSet);
    });
    EXPECT_EQ(r.status, 0);
    // For mean 3001 and deviation 300 the expected minimum 1500 is half the mean, rounded down,
    // and the maximum 3601 is 3001 + 2 * 300. The final 0 shows that lib1, which has no override,
    // is not marked as set by the user.
    EXPECT_EQ(r.out, "1 3001 300 1500 3601 0\n");
    EXPECT_EQ(r.err, "Warning:  The -lib library \"nolib\" cannot be found in the project.\n"
                     "Warning:  The -lib library \"nolib\" cannot be found in the project.\n");
}
