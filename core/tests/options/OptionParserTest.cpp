/*
 * Checks the option parser in layers: its tables and per-program option sets, then parsing and
 * getters, then error messages and option files, and finally the driver executables. Cases that
 * can run in the test process build a parser with makeParser and query it directly; cases that end
 * the process or print go through runInChild, which returns exit status, standard output and
 * standard error as an Outcome. In these results 255 is a reported error, 77 a child body that
 * returned normally and 0 a driver run that succeeded. Expected errors are mostly composed as a
 * message plus usageOf, so the wording of the usage text itself is pinned in UsageTexts. The
 * driver tests execute files in VEL_OPTNAMES_DIR, which must be in place before they run.
 */
#include "options/OptionParser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <set>
#include <sstream>

#include "util/Failure.h"
#include "TempDir.h"
#include "util/Util.h"

#ifndef VEL_OPTNAMES_DIR
// The fallback joins string literals at compile time, so VEL_BIN_DIR must itself be a string
// literal whenever VEL_OPTNAMES_DIR is not set by the build.
#define VEL_OPTNAMES_DIR VEL_BIN_DIR "/../optnames"
#endif

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The order matters: TableRowsAndLists compares this array element by element with the parser's
// commandNames, so a new program must be added at the same position in both.
const char* const kPrograms[] = {"velImport", "velBarcodes", "velMoveGenome", "velMoveReads", "velInit",
                                 "velQuery",  "velmor",      "velExclude",    "velDenovo",    "velRefAlign",
                                 "velLaunch", "velGenome",   "velHalt"};

// The status also stays -1 when fork or waitpid fails. Real exit codes lie between 0 and 255, so
// -1 cannot be mistaken for one of them.
struct Outcome {
    int status = -1;  ///< exit status; -1 when the child did not exit normally
    std::string out, err;
};

// The returned pointers borrow the characters of args, so args must outlive the result and must
// not be changed while it is in use.
std::vector<const char*> cargs(const std::vector<std::string>& args) {
    std::vector<const char*> v;
    for (const std::string& a : args)
        v.push_back(a.c_str());
    // execv needs the closing null. makeParser passes args.size() as the count, which leaves this
    // extra entry out.
    v.push_back(nullptr);
    return v;
}

/// Runs fn in a forked child with standard output and error captured; a child whose fn returns
/// exits with 77.
Outcome runInChild(const std::function<void()>& fn, const std::function<void()>& exec = nullptr) {
    TempDir dir("optparse");
    // Both paths are fixed before the fork, so the child writes to the same files that the parent
    // reads afterwards.
    std::string outPath = dir.file("out"), errPath = dir.file("err");
    // Text still buffered at the fork would be copied into the child and flushed into its capture
    // files, where it would upset the exact comparisons of output.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Failing to redirect gives 99, a code no test expects, so a broken setup shows up as a
        // wrong status rather than as parser behaviour.
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(99);
        // A successful exec never returns, so status 98 means that the file could not be executed.
        // The fn argument is not used on this path, which is why runExe can pass nullptr for it.
        if (exec) {
            exec();
            _exit(98);
        }
        installExitHandler();
        fn();
        // _exit does not flush the stdio buffers. Without these two calls, anything fn printed
        // with printf to the redirected files could be lost.
        fflush(stdout);
        fflush(stderr);
        _exit(77);
    }
    Outcome r;
    int ws = 0;
    // The order of the tests matters: a failed fork gives pid -1, and waitpid would take that as
    // "any child". A child killed by a signal fails WIFEXITED and leaves the status at -1.
    if (pid > 0 && waitpid(pid, &ws, 0) == pid && WIFEXITED(ws))
        r.status = WEXITSTATUS(ws);
    // The files are read only after waitpid has returned, when the child has finished writing
    // them.
    r.out = readFileBytes(outPath);
    r.err = readFileBytes(errPath);
    return r;
}

/// Executes the file at exePath with argument zero arg0 and the given arguments.
Outcome runExe(const std::string& exePath, const std::string& arg0, std::vector<std::string> args) {
    // args was taken by value, so putting argument zero in front does not touch the caller's list.
    // Keeping arg0 apart from exePath lets a test run one executable under another program's name.
    args.insert(args.begin(), arg0);
    return runInChild(nullptr, [&] {
        // The pointer list is built inside the child from args, captured by reference. That is
        // sound because runInChild does not return before the child has ended, so args is still
        // alive.
        std::vector<const char*> v = cargs(args);
        // The cast only fits execv's historical signature; execv does not modify the argument
        // strings.
        execv(exePath.c_str(), const_cast<char* const*>(v.data()));
    });
}

/// Runs the option driver through the link named after the program (velmor: a copy of the driver).
Outcome runDriver(const std::string& program, const std::vector<std::string>& args) {
    // The full path is also passed as argument zero, so the driver has to find the program name in
    // the last path component, as it would when started from a shell by path.
    std::string path = std::string(VEL_OPTNAMES_DIR) + "/" + program;
    return runExe(path, path, args);
}

/// A parser for the program with the program's own adjustment applied, as the driver does.
std::unique_ptr<OptionParser> makeParser(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    // Both v and args are gone once this function returns, so the parser has to work from its own
    // copies; its argv member is a vector of strings.
    std::vector<const char*> v = cargs(args);
    auto p = std::make_unique<OptionParser>(static_cast<int>(args.size()), v.data());
    // The adjustment must come before parse because it changes how options are read. For example,
    // "-d dir" is a switch followed by a positional argument for velImport, but for velBarcodes,
    // which gets no adjustment, "dir" is taken as the value of -d and refused as not a number.
    if (program == "velImport")
        p->doVelImportOptionAdjustment();
    else if (program == "velDenovo")
        p->doVelRefAlignVelDenovoOptionAdjustment(false);
    else if (program == "velRefAlign")
        p->doVelRefAlignVelDenovoOptionAdjustment(true);
    return p;
}

std::string usageOf(const std::string& program) {
    // No parse call is needed: the usage text is already complete once the parser has been built
    // and adjusted.
    return makeParser(program, {})->usageText;
}

/// Parses in a child; the outcome of a command-line error.
Outcome parseInChild(const std::string& program, const std::vector<std::string>& args) {
    // If parse returns instead of reporting an error, the child exits with 77, so a test that
    // expects 255 fails when bad input is accepted.
    return runInChild([&] { makeParser(program, args)->parse(); });
}

// Splits at whitespace into a set, so order and repeats are lost. A word typed twice in an
// expected list therefore shows up only through the size check in ProgramOptionSets.
std::set<std::string> words(const std::string& text) {
    std::istringstream in(text);
    return std::set<std::string>(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
}

class OptionParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With the threadsafe style, EXPECT_EXIT starts the test binary afresh for the statement
        // under test instead of just forking, so SetUp, including the exit handler, runs again in
        // that process.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        installExitHandler();
    }
};

// ---------------------------------------------------------------- the table and the lists

TEST_F(OptionParserTest, TableRowsAndLists) {
    // makeParser applies no adjustment for velmor, so the table is seen here as the constructor
    // leaves it. The reference below stays valid only while p is alive.
    auto p = makeParser("velmor", {});
    const auto& table = p->optionsMetadata;
    EXPECT_EQ(table.size(), 179u);
    int switches = 0, values = 0, integers = 0;
    std::map<std::string, std::pair<int, int>> ranges;
    for (const auto& row : table) {
        const OptionMetadata& m = row.second;
        (m.takesValue ? values : switches)++;
        // A bool adds 0 or 1, so this counts the integer rows. The check after it keeps the rule
        // that an integer option must also take a value.
        integers += m.isInteger;
        EXPECT_TRUE(!m.isInteger || m.takesValue) << row.first;
        if (m.hasRange())
            ranges[row.first] = {m.minValue, m.maxValue};
    }
    // Switches and value options split the table completely: 125 + 54 = 179, the size checked
    // above. Adding a row means raising the total and one of these two counts.
    EXPECT_EQ(switches, 125);
    EXPECT_EQ(values, 54);
    EXPECT_EQ(integers, 28);
    // Comparing the whole map also proves that no other row has a range. Both ends are inclusive:
    // ParseResults accepts -minlen 15 and 45, and CommandLineErrors refuses 14 and 46.
    EXPECT_EQ(ranges, (std::map<std::string, std::pair<int, int>>{
                          {"minlen", {15, 45}}, {"numsamples", {0, 10}}, {"siom", {1, 1000}}}));
    // a few rows in full: the flags that parsing and the project-type check read
    const OptionMetadata& d = table.at("d");
    EXPECT_TRUE(d.takesValue && d.isInteger && d.validForMapping && !d.validForAssembly);
    const OptionMetadata& nosort = table.at("nosort");
    EXPECT_TRUE(!nosort.takesValue && !nosort.validForMapping && !nosort.validForAssembly);
    // This is the state before any adjustment. After velDenovo's adjustment -p takes a value, as
    // Getters and the "velDenovo values of p" case show.
    EXPECT_FALSE(table.at("p").takesValue);
    EXPECT_TRUE(table.at("hap").takesValue && !table.at("hap").isInteger && !table.at("hap").validForAssembly);
    // Three counts that add up to 0 mean that none of the names has a row. version and help are
    // kept in defaultOptions instead, so looking them up as table options fails, as
    // HasOptionOfNoRowIsInternalError shows.
    EXPECT_EQ(table.count("version") + table.count("help") + table.count("A"), 0u);

    EXPECT_EQ(p->defaultOptions, (std::vector<std::string>{"version", "help"}));
    EXPECT_EQ(p->commandNames, std::vector<std::string>(std::begin(kPrograms), std::end(kPrograms)));
    // A program is recognised even inside a longer name, such as velImport in "velImport2". If one
    // program name contained another, such a name could match both.
    for (const std::string& a : p->commandNames)
        for (const std::string& b : p->commandNames)
            EXPECT_TRUE(a == b || a.find(b) == std::string::npos) << a << " contains " << b;
    ASSERT_EQ(p->exclusiveOptions.size(), 11u);
    EXPECT_EQ(p->exclusiveOptions[1], "ar, at, ad");
    for (const std::string& group : p->exclusiveOptions) {
        std::vector<std::string> names;
        // Each group is one comma-separated string with blanks after the commas. The names must
        // come out without those blanks, or the lookup of " at" in the table would give 0.
        split(group.c_str(), ',', names, true);
        EXPECT_GE(names.size(), 2u) << group;
        for (const std::string& name : names)
            EXPECT_EQ(table.count(name), 1u) << name;
    }
}

TEST_F(OptionParserTest, NamesAreOrderedAsUnsignedBytes) {
    OptionParser::OptionEqualKeyFn less;
    EXPECT_TRUE(less("B", "a"));
    EXPECT_TRUE(less("no", "noa"));
    // The first byte, 0xc3, is 195 as an unsigned char and sorts after 'z' (122). Compared as a
    // signed char it would be -61 and sort before it.
    EXPECT_TRUE(less("z", "\xc3\xa9"));  // bytes above 127 sort last
    // A key must not sort before itself. An ordered container relies on this strictness to
    // recognise equal keys.
    EXPECT_FALSE(less("a", "a"));
}

// Every program's accepted set, in full: small sets listed, the large ones as the exact
// difference from the table or from each other.
TEST_F(OptionParserTest, ProgramOptionSets) {
    // auto makes a copy of the map, which is needed because the parser returned by makeParser is
    // destroyed at the end of this statement; a reference would dangle.
    auto table = makeParser("velmor", {})->optionsMetadata;
    std::set<std::string> all, mapping, assembly;
    for (const auto& row : table) {
        all.insert(row.first);
        if (row.second.validForMapping)
            mapping.insert(row.first);
        if (row.second.validForAssembly)
            assembly.insert(row.first);
    }
    // The first set is taken by value and edited, so the caller's set stays whole. Erasing a name
    // that is not there does nothing, so a misspelt word is noticed only through the sizes and the
    // final comparison.
    auto minus = [](std::set<std::string> a, const std::set<std::string>& b) {
        for (const std::string& x : b)
            a.erase(x);
        return a;
    };
    auto plus = [](std::set<std::string> a, const std::set<std::string>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    // velmor accepts the table less these 15 names: 179 - 15 = 164, the size listed below.
    // velLaunch is derived from this set in turn: 164 less 5 names, plus multi, gives 160.
    const auto velmor = minus(all, words("cdna clear custom datapath force mcf multi noglob nosort nrm o random "
                                         "relink t tsv"));
    struct Case {
        const char* program;
        size_t size;
        std::set<std::string> members;
    } cases[] = {
        {"velImport", 10, words("custom d lib mcf noglob nor nosort np p r")},
        {"velBarcodes", 13, words("clear custom d datapath lib mcf noglob nor nosort np p r tsv")},
        {"velMoveGenome", 2, words("relink verbose")},
        {"velMoveReads", 4, words("np p relink verbose")},
        {"velInit", 4, words("cdna force multi t")},
        {"velQuery", 0, {}},
        {"velmor", 164, velmor},
        {"velExclude", 0, {}},
        {"velDenovo", 128,
         plus(minus(assembly, words("clear custom gui nobcc nofinish noglob nolarge nop nov novs novt numsamples "
                                    "pt quiet r relink srv t trim")),
              words("nft nonft"))},
        {"velRefAlign", 116,
         minus(mapping, words("clear custom gui lib noaccno noglob nometh non nop noreg nosrv notessel nov novs "
                              "novt numsamples pt quiet r relink str t trim"))},
        {"velLaunch", 160, plus(minus(velmor, words("hap multisub numsamples quiet str")), words("multi"))},
        {"velGenome", 4, words("clear cref gref random")},
        {"velHalt", 1, words("quiet")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        auto p = makeParser(c.program, {});
        // This size and the set comparison work together. Converting the accepted options to a set
        // would hide repeats, but since list, set and expected members must all have the same
        // size, a name accepted twice fails the test.
        EXPECT_EQ(p->acceptedOptions.size(), c.size);
        EXPECT_EQ(std::set<std::string>(p->acceptedOptions.begin(), p->acceptedOptions.end()), c.members);
        // Guards the expectation itself: it fails if a word list above has a typing error or a
        // repeated name.
        EXPECT_EQ(c.members.size(), c.size);
    }
}

TEST_F(OptionParserTest, UsageTexts) {
    EXPECT_EQ(usageOf("velmor"), "Usage:  velLaunch [projectDirectory]\n");
    EXPECT_EQ(usageOf("velLaunch"), "Usage:  velLaunch [projectDirectory]\n");
    EXPECT_EQ(usageOf("velRefAlign"),
              "Usage:  velRefAlign [-o projdir] [-nrm] refFastaFile (sfffile | [regionlist:]analysisDir)...\n");
    EXPECT_EQ(usageOf("velDenovo"),
              "Usage:  velDenovo [-o projdir] [-nrm] [-p (sfffile | [regionlist:]analysisDir)]... "
              "(sfffile | [regionlist:]analysisDir)...\n");
    EXPECT_EQ(usageOf("velHalt"),
              "Usage:  velHalt [projectDir]\n\nThis command adds a signal to a mapping/assembly project to tell\n"
              "the running computation to stop processing.  At the computation's\nnext checkpoint, it will stop.\n");
    // Compares just the opening 52 characters, which end in the middle of "projectDirectory". This
    // synopsis names other programs than velInit.
    EXPECT_EQ(usageOf("velInit").substr(0, 52), "Usage:  velFreshRefAlign/velFreshDenovo [projectDire");
    // the program name is inserted in both synopsis lines
    EXPECT_EQ(usageOf("velMoveReads").rfind("Usage:  velMoveReads { -p | -np } [projectDir] readfile...\n"
                                            "        velMoveReads { -relink [-verbose] } [projectDir] ReadFi",
                                            0),
              0u);
    EXPECT_NE(usageOf("velMoveReads").find("read data files.\nThe readfile"), std::string::npos);
    EXPECT_NE(usageOf("velBarcodes").find("sample informtaion to"), std::string::npos);
    EXPECT_NE(usageOf("velQuery").find(" [options] [projectDirectory] \n\nOptions: \n"), std::string::npos);
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        std::string u = usageOf(program);
        EXPECT_EQ(u.rfind("Usage:  ", 0), 0u);
        EXPECT_EQ(u.back(), '\n');
        EXPECT_LT(u.size(), 20000u);  // fits warn's format buffer
    }
}

// ---------------------------------------------------------------- recognition

TEST_F(OptionParserTest, RecognisesProgramFromLastPathComponent) {
    struct Case {
        const char* arg0;
        const char* command;
    } cases[] = {
        {"velHalt", "velHalt"},
        {"/opt/x/bin/velGenome", "velGenome"},
        {"../velImport2", "velImport"},  // a longer name containing the program's
        {"my-velmor", "velmor"},
        {"bin/velLaunch/", "velLaunch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg0);
        // The array has one entry and no closing null, so the constructor must go by the count it
        // is given and not look for a terminator.
        const char* argv[] = {c.arg0};
        OptionParser p(1, argv);
        EXPECT_EQ(p.commandName, c.command);
        EXPECT_EQ(p.executableName, "");  // this test program is not velmor
        // Argument zero is kept exactly as given, with its directories and any trailing slash;
        // only commandName holds the recognised name.
        EXPECT_EQ(p.argv, std::vector<std::string>{c.arg0});
    }
}

TEST_F(OptionParserTest, UnknownProgramName) {
    Outcome r = runInChild([] {
        // The directory "velmor" is a valid program name, but only the last component counts. The
        // -help argument does not rescue the call either, since the error comes from the
        // constructor, before anything is parsed.
        const char* argv[] = {"/velmor/bin/velFoo", "-help"};
        OptionParser p(2, argv);
    });
    EXPECT_EQ(r.status, 255);
    // No usage text follows this message, unlike errors found during parsing.
    EXPECT_EQ(r.err, "Error:  Unknown command name \"velFoo\".\n");
    EXPECT_EQ(r.out, "");

    // With a count of 0 the argument pointer must not be read. The name is then reported as ".".
    r = runInChild([] { OptionParser p(0, nullptr); });  // no argument zero at all
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Unknown command name \".\".\n");
}

// ---------------------------------------------------------------- parsing and getters

TEST_F(OptionParserTest, ParseResults) {
    struct Case {
        const char* what;
        const char* program;
        std::vector<std::string> args;
        // Index of the first argument left unparsed, counting argument zero. For "-cpu 4
        // projectDir -nobam" it is 3, the place of projectDir; the later -nobam is not parsed and
        // does not appear in the stored pairs. When nothing is left over, it equals the argument
        // count.
        int first;
        Pairs stored;  ///< in name order, repeats in command-line order
    } cases[] = {
        {"nothing", "velmor", {}, 1, {}},
        {"positional", "velmor", {"-cpu", "4", "projectDir", "-nobam"}, 3, {{"cpu", "4"}}},
        {"empty arguments skipped", "velmor", {"", "-cpu", "4", ""}, 5, {{"cpu", "4"}}},
        {"negative value", "velmor", {"-cpu", "-5", "x"}, 3, {{"cpu", "-5"}}},
        {"dash alone as value", "velDenovo", {"-o", "-", "x"}, 3, {{"o", "-"}}},
        {"trailing text", "velmor", {"-cpu", "4x"}, 3, {{"cpu", "4x"}}},
        {"range ends", "velmor", {"-minlen", "15", "-minlen", "45", "-numsamples", "0", "-numsamples", "10",
                                  "-siom", "1", "-siom", "1000"},
         13, {{"minlen", "15"}, {"minlen", "45"}, {"numsamples", "0"}, {"numsamples", "10"},
              {"siom", "1"}, {"siom", "1000"}}},
        {"no range", "velmor", {"-cpu", "-2147483648", "-ads", "2147483647"}, 5,
         {{"ads", "2147483647"}, {"cpu", "-2147483648"}}},
        {"repeat in one group", "velmor", {"-bam", "-bam"}, 3, {{"bam", ""}, {"bam", ""}}},
        {"name order", "velmor", {"-nobam", "-fe", "y", "-ace", "-fe", "x"}, 7,
         {{"ace", ""}, {"fe", "y"}, {"fe", "x"}, {"nobam", ""}}},
        {"optcfg stored when not velmor", "velLaunch", {"-optcfg", "/no/such/file", "d"}, 3,
         {{"optcfg", "/no/such/file"}}},
        {"velRefAlign cut at -ref", "velRefAlign", {"-o", "D", "-ref", "r", "x"}, 3, {{"o", "D"}}},
        {"velRefAlign without -ref", "velRefAlign", {"-o", "D", "r", "x"}, 3, {{"o", "D"}}},
        {"velRefAlign p values before -ref", "velRefAlign", {"-p", "a", "-o", "D", "-ref"}, 5, {{"o", "D"}, {"p", "a"}}},
        {"velDenovo values of p", "velDenovo", {"-p", "a", "-p", "b", "c"}, 5, {{"p", "a"}, {"p", "b"}}},
        {"velImport d is a switch", "velImport", {"-d", "dir"}, 2, {{"d", ""}}},
        {"velQuery stops at its first argument", "velQuery", {"dir", "-foo"}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = makeParser(c.program, c.args);
        EXPECT_EQ(p->parse(), c.first);
        EXPECT_EQ(p->getNameValuePairs(), c.stored);
        // Repeats count separately: "-bam -bam" stores two pairs and gives 2.
        EXPECT_EQ(p->getAllOptionsCount(), static_cast<int>(c.stored.size()));
    }
    auto ref = makeParser("velRefAlign", {"-o", "D", "-ref", "r", "x"});
    // With argument zero there are six arguments, and -ref stands at index 3. argc is lowered to
    // 3, so parsing ends before -ref. The cut is in place before parse is called.
    EXPECT_EQ(ref->argc, 3);
    EXPECT_EQ(ref->argv.size(), 6u);  // the copy stays whole
    EXPECT_EQ(makeParser("velRefAlign", {"-o", "D"})->argc, 3);
    EXPECT_EQ(makeParser("velDenovo", {"-o", "D", "-ref", "x"})->argc, 5);  // velDenovo does not cut
}

TEST_F(OptionParserTest, Getters) {
    auto p = makeParser("velDenovo", {"-fe", "x", "-fe", "y", "-p", "7", "-p", "x7", "-p", " -3", "-cpu", "12",
                                      "-a", "2.5", "-nobam", "reads"});
    // Fifteen arguments follow argument zero before "reads", so it has index 16. This is an ASSERT
    // because the getter checks below mean nothing if parsing stopped elsewhere.
    ASSERT_EQ(p->parse(), 16);
    EXPECT_TRUE(p->hasOption("fe"));
    EXPECT_TRUE(p->hasOption("nobam"));
    EXPECT_FALSE(p->hasOption("bam"));
    // For a repeated option the single-value getter returns the first value given; getStrValues
    // returns them all in command-line order.
    EXPECT_EQ(p->getStrVal("fe"), "x");
    EXPECT_EQ(p->getStrValues("fe"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(p->getOptionCount("fe"), 2);
    EXPECT_EQ(p->getOptionCount("bam"), 0);
    EXPECT_EQ(p->getAllOptionsCount(), 8);
    // "7" reads as 7, "x7" cannot be read and gives -2, and " -3" reads as -3 because leading
    // blanks are skipped.
    EXPECT_EQ(p->getIntValues("p"), (std::vector<int>{7, -2, -3}));
    EXPECT_EQ(p->getIntVal("cpu"), 12);
    EXPECT_EQ(p->getIntVal("a"), 2);  // "%d" stops at the point
    EXPECT_EQ(p->getIntVal("fe"), -2);
    // An option that was not given yields the same -2 as an unreadable value, so -2 alone does not
    // tell the two apart; hasOption does.
    EXPECT_EQ(p->getIntVal("bam"), -2);
    EXPECT_EQ(p->getStrVal("bam"), "");
    // A switch that was given also returns an empty string, just like the absent option above, so
    // presence has to be tested with hasOption.
    EXPECT_EQ(p->getStrVal("nobam"), "");
    EXPECT_DOUBLE_EQ(p->getDblVal("a"), 2.5);
    // NaN does not compare equal even to itself, so the result must be tested with isnan and not
    // with an equality check.
    EXPECT_TRUE(std::isnan(p->getDblVal("fe")));
    EXPECT_TRUE(std::isnan(p->getDblVal("bam")));
    EXPECT_TRUE(p->getStrValues("bam").empty());
    EXPECT_EQ(p->getOptionNames(), (std::vector<std::string>{"a", "cpu", "fe", "fe", "nobam", "p", "p", "p"}));
    EXPECT_TRUE(p->useOptionValue("p"));  // after the adjustment
    EXPECT_TRUE(p->useOptionValue("minlen"));
    EXPECT_FALSE(p->useOptionValue("nobam"));
    EXPECT_FALSE(p->useOptionValue("help"));
    EXPECT_FALSE(p->parseDefaultOptions("cpu"));
    p->postProcess();

    Outcome r = runInChild([] {
        auto q = makeParser("velmor", {"-vs", "b", "-nobam", "-vs", "a", "-cpu", "3"});
        q->parse();
        q->printOptionValues();
    });
    EXPECT_EQ(r.status, 77);
    // The two -vs values were given as b, then a, but are printed as a, then b. Printing orders
    // repeated values, whereas getNameValuePairs keeps them in command-line order, as the "name
    // order" case of ParseResults shows.
    EXPECT_EQ(r.out, "Command Line Options: --------\ncpu: 3\nnobam\nvs: a\nvs: b\n------------------------------\n");
}

TEST_F(OptionParserTest, HasOptionOfNoRowIsInternalError) {
    auto p = makeParser("velmor", {});
    // help is no table row, so asking for it trips the assertion, while asking for bam, a row that
    // was not given, simply returns false. The expected text is a regular expression, hence the
    // escaped parentheses.
    EXPECT_EXIT(p->hasOption("help"), ::testing::ExitedWithCode(255),
                "Assertion:  optionsMetadata.find\\(option\\) != optionsMetadata.end\\(\\)");
}

// ---------------------------------------------------------------- command-line errors

TEST_F(OptionParserTest, CommandLineErrors) {
    // Several cases fix which check comes first. velmor does not accept -o, yet "-o" without a
    // value is reported as a missing value and not as an unaccepted option. A number too large for
    // an int is reported as not a number. Unaccepted options are listed together in name order
    // with repeats, so velHalt names -cpu before both -verbose although -verbose came first.
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"velmor", {"-minlen", "14"}, "Error:  Invalid '-minlen' option's value: 14, valid value range is from 15 to 45.\n"},
        {"velmor", {"-minlen", "46"}, "Error:  Invalid '-minlen' option's value: 46, valid value range is from 15 to 45.\n"},
        {"velmor", {"-numsamples", "-1"},
         "Error:  Invalid '-numsamples' option's value: -1, valid value range is from 0 to 10.\n"},
        {"velmor", {"-numsamples", "11"},
         "Error:  Invalid '-numsamples' option's value: 11, valid value range is from 0 to 10.\n"},
        {"velmor", {"-siom", "0"}, "Error:  Invalid '-siom' option's value: 0, valid value range is from 1 to 1000.\n"},
        {"velmor", {"-cpu", "x4"}, "Error:  Invalid '-cpu' option's value: x4 (not a number).\n"},
        {"velmor", {"-cpu", "99999999999"}, "Error:  Invalid '-cpu' option's value: 99999999999 (not a number).\n"},
        {"velmor", {"-minlen", "4294967311"},  // would wrap to 15 in 32 bits
         "Error:  Invalid '-minlen' option's value: 4294967311 (not a number).\n"},
        {"velmor", {"-cpu", "-o"}, "Error:  '-cpu' option's value likely missing, '-cpu -o' appears on command-line.\n"},
        {"velmor", {"-cpu"}, "Error:  No value specified after the '-cpu' option.\n"},
        {"velmor", {"-o", "", "x"}, "Error:  No value specified after the '-o' option.\n"},
        {"velmor", {"-A"}, "Error:  Invalid option: -A.\n"},
        {"velmor", {"-"}, "Error:  Invalid option: -.\n"},
        {"velmor", {"-cpu", "4", "--"}, "Error:  Invalid option: --.\n"},
        {"velmor", {"--cpu", "4"}, "Error:  Invalid option: --cpu.\n"},
        {"velmor", {"-ar", "-ad"}, "Error:  Options -ar, -at and -ad are mutually exlusive.\n"},
        {"velmor", {"-bam", "-nobam"}, "Error:  Options -bam and -nobam are mutually exlusive.\n"},
        {"velmor", {"-bamsub", "-nobam"}, "Error:  Options -bamsub and -nobam are mutually exlusive.\n"},
        {"velmor", {"-consed16", "-ace", "-ar", "-at"},  // the first group in list order is reported
         "Error:  Options -ace, -noace, -acedir, -consed and -consed16 are mutually exlusive.\n"},
        {"velmor", {"-nft", "-nonft"}, "Error:  Options -nft and -nonft are mutually exlusive.\n"},
        {"velHalt", {"-verbose", "-quiet", "-cpu", "3", "-verbose", "dir"},
         "Error:  Invalid options found:  -cpu -verbose -verbose.\n"},
        {"velExclude", {"-p", "dir"}, "Error:  Invalid options found:  -p.\n"},
        {"velLaunch", {"-quiet"}, "Error:  Invalid options found:  -quiet.\n"},
        {"velBarcodes", {"-d", "dir"}, "Error:  Invalid '-d' option's value: dir (not a number).\n"},
        {"velQuery", {"-x"}, "Error:  Invalid option: -x.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]));
        Outcome r = parseInChild(c.program, c.args);
        EXPECT_EQ(r.status, 255);
        // The message goes to standard error directly followed by the usage text of the same
        // program, and nothing goes to standard output.
        EXPECT_EQ(r.err, c.message + usageOf(c.program));
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(OptionParserTest, ProjectTypeCheck) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        // Passed on to checkValidOptions: true checks against mapping projects, false against
        // assembly projects. An option can fail both, as -nosort does, since neither flag is set
        // in its row.
        bool mapping;
        const char* messages;  ///< "" when the options pass
    } cases[] = {
        {"velmor", {"-cpu", "2", "-nobam"}, true, ""},
        {"velmor", {"-cpu", "2", "-nobam"}, false, ""},
        {"velImport", {"-nosort"}, true, "Error: Option \"-nosort\" is not valid for mapping projects.\n"},
        {"velImport", {"-nosort"}, false, "Error: Option \"-nosort\" is not valid for assembly projects.\n"},
        {"velmor", {"-nonft", "-hap", "x", "-d", "1", "-d", "2", "-b", "3"}, false,
         "Error: Option \"-d\" is not valid for assembly projects.\n"
         "Error: Option \"-d\" is not valid for assembly projects.\n"
         "Error: Option \"-hap\" is not valid for assembly projects.\n"
         "Error: Option \"-nonft\" is not valid for assembly projects.\n"},
        {"velmor", {"-nonft", "-hap", "x", "-b", "3", "-aca"}, true,
         "Error: Option \"-aca\" is not valid for mapping projects.\n"
         "Error: Option \"-b\" is not valid for mapping projects.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messages);
        // checkValidOptions reports every offending option before it ends the process, in name
        // order and once per occurrence: "-d 1 -d 2" gives two lines. The usage text follows once,
        // after the last of them.
        Outcome r = runInChild([&] {
            auto p = makeParser(c.program, c.args);
            p->parse();
            p->checkValidOptions(c.mapping);
        });
        // An empty expected message marks the passing cases: the check must then return, so the
        // child reaches the end of the lambda and exits with 77.
        if (*c.messages == '\0') {
            EXPECT_EQ(r.status, 77);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, c.messages + usageOf(c.program));
        }
    }
}

// ---------------------------------------------------------------- option files

TEST_F(OptionParserTest, OptionFile) {
    TempDir dir("optcfg");
    // A value this long shows that a line is stored whole and not cut at some smaller buffer size.
    const std::string longValue(2500, 'v');
    const std::string path = dir.write("opts",
                                       "# comment\n"
                                       "\n"
                                       "   \t\n"
                                       "   # indented comment\n"
                                       "minlen 20 # note\n"
                                       "minlen\n"
                                       "  nobam   \n"
                                       "fe\tfirst second\n"
                                       "o " + longValue + "\n"
                                       "bogus 1\n"
                                       "nobam#x\n"
                                       "nobam yes\n"
                                       "optcfg other\n"
                                       "cpu abc\n"
                                       "minlen 99\n"
                                       "cpu 7#no blank\n"
                                       "ar");  // last line without a newline
    // Bad lines are reported and skipped without ending the process, so the child still exits with
    // 77 after seven messages, and good lines after a bad one are still read.
    Outcome r = runInChild([&] {
        auto p = makeParser("velmor", {});
        int n = p->parseOptionsConfigFile(path);
        printf("%d\n", n);
        for (const auto& kv : p->getNameValuePairs())
            printf("%s=%s\n", kv.first.c_str(), kv.second.c_str());
    });
    EXPECT_EQ(r.status, 77);
    // Six options are stored. "fe" keeps only the first word of "first second", "cpu 7#no blank"
    // ends its value at the '#', and minlen stays 20 because the later 99 is out of range. In
    // "nobam#x", by contrast, the '#' belongs to the name, which is then unknown.
    EXPECT_EQ(r.out, "6\nar=\ncpu=7\nfe=first\nminlen=20\nnobam=\no=" + longValue + "\n");
    const char* f = path.c_str();
    char expected[4096];
    // The messages must come in the order of the lines in the file. The long value appears in none
    // of them, so the buffer has to hold only the fixed text and seven copies of the path.
    snprintf(expected, sizeof expected,
             "Error:  Invalid '-minlen' option's value (the option is missing value) found in the file '%s'.\n"
             "Error:  Invalid option: '-bogus' found in file %s.\n"
             "Error:  Invalid option: '-nobam#x' found in file %s.\n"
             "Error:  Invalid '-nobam' option's value: 'yes' (the option is no-value option) found in the file '%s'.\n"
             "Error:  Invalid option: '-optcfg' (recursive use of the option) found in file %s.\n"
             "Error:  Invalid '-cpu' option's value: 'abc' (not a number) found in the file '%s'.\n"
             "Error:  Invalid '-minlen' option's value: 99 (valid value range is from 15 to 45) found in the file '%s'.\n",
             f, f, f, f, f, f, f);
    EXPECT_EQ(r.err, expected);

    // A file that cannot be opened is fatal, unlike a bad line inside one, and this error is not
    // followed by the usage text.
    r = runInChild([&] { makeParser("velmor", {})->parseOptionsConfigFile(dir.file("missing")); });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Unable to open file:  " + dir.file("missing") + "\n");
}

// ---------------------------------------------------------------- whole programs (driver)

TEST_F(OptionParserTest, VersionAndHelpInEveryProgram) {
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        const std::string version = std::string(program) + " 2.7 (20120228_1408)\n";
        // The usage text already ends in a newline, so the two that follow it leave two empty
        // lines before the closing note. Requested help goes to standard output with status 0; the
        // same usage text after an error goes to standard error.
        const std::string help = "\n" + usageOf(program) + "\n\n(The full documentation for \"" + program +
                                 "\" command can be found in the user manual).\n\n";
        for (const char* arg : {"-version", "--version"}) {
            Outcome r = runDriver(program, {arg});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, version);
            EXPECT_EQ(r.err, "");
        }
        for (const char* arg : {"-help", "--help"}) {
            Outcome r = runDriver(program, {arg, "-no-such-option"});  // arguments after it are not read
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, help);
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(OptionParserTest, VelHaltTexts) {
    Outcome r = runDriver("velHalt", {"-version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "velHalt 2.7 (20120228_1408)\n");
    r = runDriver("velHalt", {"--help"});
    EXPECT_EQ(r.status, 0);
    // The help is spelled out here instead of being built with usageOf, so a mistake shared by the
    // parser and that helper would still be caught.
    EXPECT_EQ(r.out,
              "\nUsage:  velHalt [projectDir]\n\n"
              "This command adds a signal to a mapping/assembly project to tell\n"
              "the running computation to stop processing.  At the computation's\n"
              "next checkpoint, it will stop.\n\n\n"
              "(The full documentation for \"velHalt\" command can be found in the user manual).\n\n");
    // velInit's synopsis names other programs; its documentation line names velInit
    r = runDriver("velInit", {"-help"});
    EXPECT_EQ(r.out.rfind("\nUsage:  velFreshRefAlign/velFreshDenovo [projectDirectory]\n", 0), 0u);
    EXPECT_NE(r.out.find("(The full documentation for \"velInit\" command"), std::string::npos);
}

// On success the driver prints "first" with the index of the first unparsed argument, then the
// stored pairs in name order, with nothing after the '=' for a switch. For velRefAlign, "-read x"
// after -ref causes no error because parsing has already ended at index 3.
TEST_F(OptionParserTest, DriverErrorsAndOrder) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;  ///< nullptr: "" ; otherwise the message followed by the usage text
    } cases[] = {
        {"velmor", {"-minlen", "46"}, 255, "",
         "Error:  Invalid '-minlen' option's value: 46, valid value range is from 15 to 45.\n"},
        {"velmor", {"-ar", "-ad"}, 255, "", "Error:  Options -ar, -at and -ad are mutually exlusive.\n"},
        {"velmor", {"-bogus", "dir"}, 255, "", "Error:  Invalid option: -bogus.\n"},
        // value checks come before help; acceptance and groups after it
        {"velmor", {"-cpu", "x", "-help"}, 255, "", "Error:  Invalid '-cpu' option's value: x (not a number).\n"},
        {"velLaunch", {"-quiet", "-bam", "-nobam", "--version"}, 0, "velLaunch 2.7 (20120228_1408)\n", nullptr},
        {"velmor", {"-quiet", "-cpu", "4", "dir", "-bogus"}, 0, "first 4\ncpu=4\nquiet=\n", nullptr},
        {"velExclude", {"-p", "dir"}, 255, "", "Error:  Invalid options found:  -p.\n"},
        {"velImport", {"-d", "dir"}, 0, "first 2\nd=\n", nullptr},
        {"velBarcodes", {"-d", "dir"}, 255, "", "Error:  Invalid '-d' option's value: dir (not a number).\n"},
        {"velDenovo", {"-p", "a", "-p", "b", "c"}, 0, "first 5\np=a\np=b\n", nullptr},
        {"velRefAlign", {"-o", "D", "-ref", "r", "-read", "x"}, 0, "first 3\no=D\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
        Outcome r = runDriver(c.program, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        // A null err is turned into an empty string; otherwise the usage text of the named program
        // must follow the message.
        EXPECT_EQ(r.err, c.err ? c.err + usageOf(c.program) : std::string());
    }
    EXPECT_EQ(usageOf("velmor"), "Usage:  velLaunch [projectDirectory]\n");
}

TEST_F(OptionParserTest, DriverUnknownProgramName) {
    const std::string velHalt = std::string(VEL_OPTNAMES_DIR) + "/velHalt";
    // The file executed is velHalt's, but the error names velFoo: the program is chosen by
    // argument zero and not by the file that runs.
    Outcome r = runExe(velHalt, "velFoo", {"-help"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Unknown command name \"velFoo\".\n");
    EXPECT_EQ(r.out, "");
    r = runExe(velHalt, "/tmp/velHalt.old", {"-version"});  // still velHalt
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "velHalt 2.7 (20120228_1408)\n");
}

// Only an executable that is velmor reads option files; argument zero still picks the option set.
TEST_F(OptionParserTest, DriverOptionFile) {
    TempDir dir("optcfg");
    const std::string cfg = dir.write("opts", "minlen 20 # note\nminlen\nquiet\n");
    const std::string missingValue =
        "Error:  Invalid '-minlen' option's value (the option is missing value) found in the file '" + cfg + "'.\n";
    const std::string velmorExe = std::string(VEL_OPTNAMES_DIR) + "/velmor";

    Outcome r = runDriver("velmor", {"-cpu", "2", "-optcfg", cfg, "-nobam", "dir"});
    EXPECT_EQ(r.status, 0);
    // The options from the file are merged with those of the command line, and optcfg itself is
    // not stored. The line "minlen" without a value is reported, yet the run goes on and ends with
    // status 0. "dir" is argument 6.
    EXPECT_EQ(r.out, "first 6\ncpu=2\nminlen=20\nnobam=\nquiet=\n");
    EXPECT_EQ(r.err, missingValue);

    // the engine started by velLaunch: the file is read, and velLaunch's set rejects quiet
    r = runExe(velmorExe, "velLaunch", {"-optcfg", cfg, "dir"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, missingValue + "Error:  Invalid options found:  -quiet.\n" + usageOf("velLaunch"));

    // velLaunch's own executable stores the option; the file is not opened
    r = runDriver("velLaunch", {"-optcfg", dir.file("missing"), "dir"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "first 3\noptcfg=" + dir.file("missing") + "\n");
    EXPECT_EQ(r.err, "");

    // velHalt does not accept optcfg at all
    r = runDriver("velHalt", {"-optcfg", cfg});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Invalid options found:  -optcfg.\n" + usageOf("velHalt"));

    // The same missing file is fatal for velmor, which does open it.
    r = runDriver("velmor", {"-optcfg", dir.file("missing")});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Unable to open file:  " + dir.file("missing") + "\n");
}

}  // namespace
