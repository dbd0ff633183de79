/*
 * Tests the Multiplexer, which runs one engine per sample of a master project and merges the
 * samples' results into reports. Master supplies a project on disk whose sample list and
 * per-sample result files are written by hand, so the report tests need no engine run. The command
 * tests compare argument lists without starting anything, and the batch tests pass small shell
 * scripts to forkBatches in place of engines. Calls that may end the process, or whose output is
 * examined, run through runInChild; the files they write are then read back from the project
 * directory.
 */
#include "driver/Multiplexer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "ProjectFixture.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/InputFile.h"

namespace {

/// A mapping master opened as the engine holds it, with hand-written sample files.
struct Master {
    // Members are destroyed in reverse order, so mux goes before the Context it points to, and the
    // Context before the project directory it was opened on.
    ProjectFixture project{ProjectFixture::MAPPING, "M"};
    std::unique_ptr<Context> ctx;
    Multiplexer mux;

    Master() {
        ctx.reset(project.open());
        ctx->multiplexMode = true;
        // Both locks are given up so that the code under test, or a second Context opened on the
        // same project, can take them.
        ctx->releaseRunningLock();
        ctx->releaseProjectLock();
        // The multiplexer gets a plain pointer; ctx keeps ownership.
        mux.context = ctx.get();
    }
    // Each line holds tab-separated fields: sample name, MID list or "-", and read files.
    void sampleList(const std::string& text) const { writeFile(project.typeFile(".multiplexingMetadata"), text); }
    /// Writes typeDir/sample/mapping/name.
    void sampleFile(const std::string& sample, const std::string& name, const std::string& text) const {
        const std::string dir = project.typeFile(sample);
        // The mkdir results are ignored because a second file for the same sample finds both
        // directories already there.
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/mapping").c_str(), 0755);
        writeFile(dir + "/mapping/" + name, text);
    }
    std::string read(const std::string& name) const { return readFileBytes(project.typeFile(name)); }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything reads it.
    static void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
};

// Empty lines inside the text are kept, but a final newline adds no empty last element, so indexes
// match line positions.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Two header lines of seven columns each. The visible report keeps them as two lines, while the
// hidden copy joins them column by column, such as "Start" and "Pos" into "Start Pos".
const char* const kHeader =
    ">Reference\tStart\tEnd\tRef\tVar\tTotal\tVar\n"
    ">Accno\tPos\tPos\tNuc\tNuc\tDepth\tFreq\n";

// Sample a covers the numbering rules, b brings enough libraries to tell numeric from text order,
// and c has no metrics at all, yet still gets a column.
TEST(MultiplexerMetrics, SubsectionNumberingOrderAndEmptyColumns) {
    Master m;
    m.sampleList("a\t-\tx.sff\nb\t-\ty.sff\nc\t-\tz.sff\n");
    m.sampleFile("a", "JovVelmorMetrics.txt",
                 "/* banner */\n"
                 "runData\n{\n\tfile\n\t{\n\t\tnumberOfReads = 1, 2;\n\t}\n\tfile\n\t{\n\t\tnumberOfReads = 3;\n\t}\n"
                 "\tfile\n\t{\n\t\tnumberOfReads = 4;\n\t}\n}\n"
                 "pairedReadData\n{\n\tfile\n\t{\n\t\tpairs = 5;\n\t}\n\tfile\n\t{\n\t\tpairs = 6;\n\t}\n}\n"
                 "readMappingResults\n{\n\ttop = 7;\n\tlibrary\n\t{\n\t\tlib = 1;\n\t}\n}\n"
                 "consensusResults\n{\n\treadStatus\n\t{\n\t\tnumMapped = 8;\n\t}\n"
                 "\tlibrary\n\t{\n\t\tlib = 2;\n\t}\n\tlibrary\n\t{\n\t\tlib = 3;\n\t}\n}\n"
                 "notListed\n{\n\tkey = 9;\n}\n");
    // b: more libraries, so consensusResults shows library_10 after library_2.
    std::string many = "consensusResults\n{\n";
    // Yields library_1 to library_10 with values 0 to 9, so b's library_2 holds 1. Sorted as text,
    // library_10 would come before library_2.
    for (int i = 0; i < 10; i++) many += "\tlibrary\n\t{\n\t\tlib = " + std::to_string(i) + ";\n\t}\n";
    m.sampleFile("b", "JovVelmorMetrics.txt", many + "}\nrunData\n{\n\tfile\n\t{\n\t\tonlyB = x;\n\t}\n}\n");
    // c has no metrics file: a column with no values.
    m.mux.generateReport();
    const auto out = lines(m.read("JovMultiplexMetrics.txt"));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "\t\t\ta\tb\tc");
    // Gives the index of the first line equal to l, or out.size() if there is none. Comparing with
    // out.size() below therefore tests for presence or absence.
    auto at = [&](const std::string& l) { return std::find(out.begin(), out.end(), l) - out.begin(); };
    // runData: file_1..3 (the counter restarts per section), values only for a or b.
    EXPECT_LT(at("runData"), at("\tfile_1"));
    // Two leading tabs, the key, then one cell per sample: a has "1, 2", while b and c are empty.
    EXPECT_NE(at("\t\tnumberOfReads\t1, 2\t\t"), (long)out.size());
    EXPECT_NE(at("\t\tonlyB\t\tx\t"), (long)out.size());
    EXPECT_NE(at("\tfile_3"), (long)out.size());
    // The second file of pairedReadData holds this value; its numbering starts again at file_1
    // although runData already used three numbers.
    EXPECT_NE(at("\t\tpairs\t6\t\t"), (long)out.size());
    // A value before any subsection: no subsection line above it.
    EXPECT_EQ(out[at("readMappingResults") + 1], "\t\ttop\t7\t\t");
    EXPECT_EQ(out[at("readMappingResults") + 2], "\tlibrary_1");
    // consensusResults in numeric library order; a's libraries continue after readMappingResults.
    const long cr = at("consensusResults");
    EXPECT_EQ(out[cr + 1], "\treadStatus");
    EXPECT_EQ(out[cr + 3], "\tlibrary_1");
    EXPECT_EQ(out[cr + 5], "\tlibrary_2");
    // Sample a used library_1 in readMappingResults, so its first library here is number 2, with
    // value 2. It shares the row with b's second library, whose value is 1.
    EXPECT_EQ(out[cr + 6], "\t\tlib\t2\t1\t");
    EXPECT_LT(at("\tlibrary_9"), at("\tlibrary_10"));
    // A section the report does not know is left out entirely.
    EXPECT_EQ(at("notListed"), (long)out.size());
    // Every line has the same tabs before the sample columns.
    for (const std::string& l : out) {
        // Section and subsection lines carry no cells. The other lines have two tabs of indent and
        // one tab before each of the three sample columns, five in all; the title line fits this
        // too.
        if (l.rfind("\t\t", 0) != 0) continue;
        EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 5) << l;
    }
}

// The input mixes comment and blank lines in the sample list with dashes and alignment text in the
// diff files, none of which may reach a report. Only x has an all-differences file, which shows
// what the second pass takes over from the first.
TEST(MultiplexerReports, RowsOrderedFrequenciesBoundedHiddenCopies) {
    Master m;
    m.ctx->minSampleVariantFreqPct = 0;
    // With bounds of 0 and 90, the rows at 100% and 91% lose their frequency cells but stay in the
    // reports, and their variant still keeps its column.
    m.ctx->maxSampleVariantFreqPct = 90;
    m.sampleList("# comment\n\nz\t-\ta.sff\ny\tMID1\tb.sff\nx\t-\tc.sff\n");
    // x is first in name order: its header lines are the reports'.
    m.sampleFile("x", "JovHCDiffs.txt",
                 std::string(kHeader) + "------\n>chr2\t100\t100\tA\tG\t40\t45%\t1\n"
                                        "alignment text\n>chr1\t20\t21\tAC\tT\t12\t100%\n");
    m.sampleFile("y", "JovHCDiffs.txt", std::string(kHeader) + ">chr1\t20\t21\tAC\tT\t11\t91%\n");
    m.sampleFile("z", "JovHCDiffs.txt", std::string(kHeader) + ">chr1\t3\t3\tG\tC\t9\t50%\n");
    m.sampleFile("x", "JovAllDiffs.txt", std::string(kHeader) + ">chr2\t100\t100\tA\tG\t40\t46.5%\n");
    m.mux.generateReport();

    // Rows are ordered by reference and then by position as a number, so 3 comes before 20,
    // whatever the order of the sample list. The eighth column of the chr2 row is carried along.
    EXPECT_EQ(m.read("JovHCMultiplexReport.txt"),
              "Sample\tReference\tStart\tEnd\tRef\tVar\tTotal\tVar\n"
              "Name\tAccno\tPos\tPos\tNuc\tNuc\tDepth\tFreq\n"
              "z\tchr1\t3\t3\tG\tC\t9\t50%\n"
              "x\tchr1\t20\t21\tAC\tT\t12\t100%\n"
              "y\tchr1\t20\t21\tAC\tT\t11\t91%\n"
              "x\tchr2\t100\t100\tA\tG\t40\t45%\t1\n");
    // Same rows as the visible report, but under a single header line.
    EXPECT_EQ(m.read(".multiplexHCReportMetadata"),
              "Sample Name\tReference Accno\tStart Pos\tEnd Pos\tRef Nuc\tVar Nuc\tTotal Depth\tVar Freq\n"
              "z\tchr1\t3\t3\tG\tC\t9\t50%\n"
              "x\tchr1\t20\t21\tAC\tT\t12\t100%\n"
              "y\tchr1\t20\t21\tAC\tT\t11\t91%\n"
              "x\tchr2\t100\t100\tA\tG\t40\t45%\t1\n");
    // Keys sort as text; 100% and 91% lie above the bound; every line ends with a tab.
    const std::string hc =
        "Sample\tchr1|20|AC/T\tchr1|3|G/C\tchr2|100|A/G\t\n"
        "x\t\t\t45.00\t\n"
        "y\t\t\t\t\n"
        "z\t\t50.00\t\t\n";
    EXPECT_EQ(m.read("JovHCSampleVariantFrequency.txt"), hc);
    EXPECT_EQ(m.read(".multiplexHCSampleVariantFrequencyMetadata"), hc);
    // The all-differences pass keeps the high-confidence variants, with its own frequency where it has one.
    EXPECT_EQ(m.read("JovAllMultiplexReport.txt"),
              "Sample\tReference\tStart\tEnd\tRef\tVar\tTotal\tVar\n"
              "Name\tAccno\tPos\tPos\tNuc\tNuc\tDepth\tFreq\n"
              "x\tchr2\t100\t100\tA\tG\t40\t46.5%\n");
    // For x, 46.5% from the all-differences file replaces 45%. z has no such file and keeps its
    // 50.00 from the first pass, although it has no row in the report above.
    EXPECT_EQ(m.read("JovAllSampleVariantFrequency.txt"),
              "Sample\tchr1|20|AC/T\tchr1|3|G/C\tchr2|100|A/G\t\n"
              "x\t\t\t46.50\t\n"
              "y\t\t\t\t\n"
              "z\t\t50.00\t\t\n");
}

// Each case has a diff file with too few header lines or columns. The run must warn and still
// report the complete seven-column row.
TEST(MultiplexerReports, ShortHeadersAndRowsWarnWithoutOverrun) {
    struct Case {
        const char* what;
        const char* file;
        const char* visibleHead;
        const char* hiddenHead;
        const char* warning;
    };
    // In the first case the second line is already a variant and must not be taken for a header.
    // In the second, the hidden header joins only the two columns both lines have. In the third,
    // the six-field row is dropped and the seven-field one kept.
    const Case cases[] = {
        {"one header line", ">Reference\tStart\n>chr1\t5\t5\tA\tC\t9\t50%\n", "Sample\tReference\tStart\n",
         "Sample\tReference\tStart\n", "header lines"},
        {"column counts differ", ">Reference\tStart\tEnd\n>Accno\tPos\n>chr1\t5\t5\tA\tC\t9\t50%\n",
         "Sample\tReference\tStart\tEnd\nName\tAccno\tPos\n", "Sample Name\tReference Accno\tStart Pos\n",
         "columns"},
        {"six columns", ">Reference\n>Accno\n>chr1\t5\t5\tA\tC\t9\n>chr1\t5\t5\tA\tC\t9\t50%\n",
         "Sample\tReference\nName\tAccno\n", "Sample Name\tReference Accno\n", "fewer than seven columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Master m;
        m.sampleList("s\t-\ta.sff\n");
        m.sampleFile("s", "JovHCDiffs.txt", c.file);
        const ChildResult r = runInChild([&] { m.mux.generateReport(); });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        EXPECT_EQ(m.read("JovHCMultiplexReport.txt"), std::string(c.visibleHead) + "s\tchr1\t5\t5\tA\tC\t9\t50%\n");
        EXPECT_EQ(m.read(".multiplexHCReportMetadata"), std::string(c.hiddenHead) + "s\tchr1\t5\t5\tA\tC\t9\t50%\n");
        // The all-differences file is missing: its warning, and an empty report.
        EXPECT_NE(r.err.find("Warning: could not open diff file "), std::string::npos);
    }
}

// Without a sample list the report run ends the process with an error, so that call needs a child.
// For an assembly project the call simply returns and writes no report, which is why it can be
// made directly.
TEST(MultiplexerReports, UnreadableSampleListAndAssemblyMaster) {
    Master m;
    const ChildResult r = runInChild([&] { m.mux.generateReport(); });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Error: Unable to read multiplex project tsv file. Please run velBarcodes on this project.\n"),
              std::string::npos);

    m.ctx->projectType = Context::ASSEMBLY_PROJECT;
    m.sampleList("s\t-\ta.sff\n");
    m.mux.generateReport();
    EXPECT_EQ(access(m.project.typeFile("JovMultiplexMetrics.txt").c_str(), F_OK), -1);
    EXPECT_EQ(access(m.project.typeFile("JovHCMultiplexReport.txt").c_str(), F_OK), -1);
}

TEST(MultiplexerCommands, CpuShare) {
    struct Case { int p, b, u, want; };
    // The share is less than an even split: 16 and 4 give 3, not 4. It goes down to 0 but not
    // below, as 4 and 8 show, and a second value of 1 or 0 gives 1 whatever the others are.
    const Case cases[] = {{16, 4, 0, 3}, {8, 2, 4, 1}, {4, 8, 0, 0}, {16, 1, 0, 1}, {16, 0, 3, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(Multiplexer::cpuShare(c.p, c.b, c.u), c.want) << c.p << " " << c.b << " " << c.u;
}

// The program is velmor from the given directory, even when the caller was started under another
// name. The sample's directory takes the place of the project argument, or is appended when
// lastIsProject is false.
TEST(MultiplexerCommands, ChildCommand) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        bool lastIsProject;
        int batch, share;
        std::vector<std::string> want;
    };
    // A batch of one keeps the caller's options and adds no -quiet. Larger batches get -quiet and
    // the computed share; there the separate "-cpu", "2" pair is removed, while the joined
    // "-cpu=2" passes through unchanged.
    const Case cases[] = {
        {"batch of one keeps -cpu", {"velmor", "-cpu", "2", "-rip", "/p/M"}, true, 1, 1,
         {"/bin/velmor", "-multisub", "-cpu", "2", "-rip", "/M/mapping/s"}},
        {"batch drops -cpu pair", {"velmor", "-cpu", "2", "-batchsize", "4", "/p/M"}, true, 4, 3,
         {"/bin/velmor", "-multisub", "-quiet", "-cpu", "3", "-batchsize", "4", "/M/mapping/s"}},
        {"share zero", {"velmor", "-cpu=2", "/p/M"}, true, 8, 0,
         {"/bin/velmor", "-multisub", "-quiet", "-cpu", "0", "-cpu=2", "/M/mapping/s"}},
        {"no project argument", {"velLaunch", "-batchsize", "2"}, false, 2, 1,
         {"/bin/velmor", "-multisub", "-quiet", "-cpu", "1", "-batchsize", "2", "/M/mapping/s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointers borrow from the strings in c.argv, which outlive the call.
        std::vector<char*> argv;
        for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
        const MplexCommand cmd =
            Multiplexer::childCommand("/bin", "/M/mapping/s", (int)argv.size(), argv.data(), c.lastIsProject, c.batch,
                                      c.share);
        EXPECT_EQ(cmd.program, "/bin/velmor");
        EXPECT_EQ(cmd.args, c.want);
    }
}

// The steps change one Context in turn, so their order matters: each expectation relies on the
// modes and reference files set above it.
TEST(MultiplexerCommands, SetupCommands) {
    Master m;
    // The blank and semicolon show that a path stays one argument; the arguments form a list, not
    // a shell line that would be split.
    const std::string sub = "/M/mapping/a b;c";
    EXPECT_EQ(m.mux.velInitCommand("/bin", sub).args, (std::vector<std::string>{"/bin/velInit", "-t", "map", sub}));
    m.ctx->cDNAMode = true;
    // With an empty program directory the bare name is used, without a leading slash.
    EXPECT_EQ(m.mux.velInitCommand("", sub).args, (std::vector<std::string>{"velInit", "-t", "map", "-cdna", sub}));
    m.ctx->refFiles.push_back(new InputFile("/r/one.fna", InputFile::FASTA_FILE, true));
    m.ctx->refFiles.push_back(new InputFile("/r/t w o.fna", InputFile::FASTA_FILE, true));
    m.ctx->referenceMode = Context::REFERENCE_AUTO;
    EXPECT_EQ(m.mux.velGenomeCommand("/bin", sub).args,
              (std::vector<std::string>{"/bin/velGenome", "-gref", sub, "/r/one.fna", "/r/t w o.fna"}));
    m.ctx->referenceMode = Context::REFERENCE_CDNA;
    EXPECT_EQ(m.mux.velGenomeCommand("/bin", sub).args[1], "-cref");
    m.ctx->projectType = Context::ASSEMBLY_PROJECT;
    m.ctx->cDNAMode = false;
    EXPECT_EQ(m.mux.velInitCommand("/bin", sub).args, (std::vector<std::string>{"/bin/velInit", "-t", "asm", sub}));
    // An empty program means there is nothing to run. The reference files are still listed, so the
    // project type alone decides this.
    EXPECT_TRUE(m.mux.velGenomeCommand("/bin", sub).program.empty());

    struct Case {
        const char* what;
        std::vector<std::string> fields;
        std::vector<std::string> want;
    };
    // The file field is split at commas only, so "r 2.sff" stays whole, and the full MID list is
    // put before each file with "@". A fourth field is split at blanks and placed before the
    // project path; a lone blank adds nothing. When there are five fields, neither the fourth nor
    // the fifth reaches the command.
    const Case cases[] = {
        {"three fields", {"a b;c", "MID1,MID2", "r1.sff,r 2.sff"}, {"/bin/velImport", sub, "MID1,MID2@r1.sff", "MID1,MID2@r 2.sff"}},
        {"no MID", {"s", "-", "r.fastq"}, {"/bin/velImport", sub, "r.fastq"}},
        {"options first", {"s", "-", "r.sff", " -p -lib L"}, {"/bin/velImport", "-p", "-lib", "L", sub, "r.sff"}},
        {"lone blank", {"s", "-", "r.sff", " "}, {"/bin/velImport", sub, "r.sff"}},
        {"doubled options", {"s", "-", "r.sff", " -p -p"}, {"/bin/velImport", "-p", "-p", sub, "r.sff"}},
        {"five fields", {"s", "-", "r.sff", "-p", "x"}, {"/bin/velImport", sub, "r.sff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Multiplexer::velImportCommand("/bin", sub, c.fields).args, c.want);
    }
}

}  // namespace

namespace {

/// A stand-in sample engine: marks itself running in dir while it sleeps, records how many
/// were running, and ends with the given status.
MplexCommand standIn(const std::string& dir, const std::string& name, int status, const std::string& extra = "") {
    // Each script appends the number of run files it sees, its own included, to a counts file
    // beside the directory. The sleep makes samples overlap long enough to be counted, and extra
    // runs before it, while the sample still counts as running.
    const std::string script = "touch \"$1/run.$2\"; ls \"$1\" | grep -c '^run\\.' >> \"$1/../counts\"; " + extra +
                               "sleep 0.3; rm \"$1/run.$2\"; exit " + std::to_string(status);
    // The word "sh" after the script fills $0, so that dir becomes $1 and name $2.
    return {"/bin/sh", {"/bin/sh", "-c", script, "sh", dir, name}};
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

// Ten samples run three at a time, and s4 exits with 3. Its failure is reported as a warning but
// neither stops the others nor changes the master's own exit status.
TEST(MultiplexerBatches, AtMostBatchRunAtOnceAndEveryOutcomeReported) {
    Master m;
    TempDir work;
    const std::string dir = work.file("running");
    mkdir(dir.c_str(), 0755);
    std::vector<MplexCommand> commands;
    std::vector<std::string> names;
    for (int i = 0; i < 10; i++) {
        names.push_back("s" + std::to_string(i));
        commands.push_back(standIn(dir, names.back(), i == 4 ? 3 : 0));
    }
    const ChildResult r = runInChild([&] { m.mux.forkBatches(commands, 3, names); });
    ASSERT_EQ(r.status, 0) << r.err;
    int most = 0;
    for (const std::string& l : lines(readFileBytes(work.file("counts")))) most = std::max(most, std::stoi(l));
    // The lower bound proves that samples really overlap. It is 2 and not 3 because a slow start
    // could keep three from being seen together.
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 3);
    const std::string progress = m.read("JovVelmorProgress.txt");
    // The same messages must appear on standard output and in the progress file.
    for (const std::string& text : {r.out, progress}) {
        for (int i = 0; i < 10; i++) {
            const std::string s = names[i];
            EXPECT_EQ(countOf(text, "Running sample " + s + "...\n"), 1u) << s;
            EXPECT_EQ(countOf(text, i == 4 ? "Warning:  Non-zero exit value for sample " + s + ".\n"
                                           : "Finished sample " + s + ".\n"),
                      1u)
                << s;
        }
        // The closing line is 23 characters long with its newline, so this checks that nothing
        // follows it.
        EXPECT_EQ(text.substr(text.size() - 23), "All samples completed.\n");
    }
}

// Once the stop file exists no further sample may start, but those already running are waited for
// before the master exits.
TEST(MultiplexerBatches, StopSignalEndsTheMasterAfterItsChildren) {
    struct Case {
        const char* what;
        bool before;        // the stop-signal file exists before the first start
        size_t wantStarted;
    };
    // With a batch of 2, s0 and s1 start together and s0 creates the file while both are running,
    // so s2 to s4 are not started.
    const Case cases[] = {{"present at the start", true, 0}, {"left by the first sample", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Master m;
        TempDir work;
        const std::string dir = work.file("running");
        mkdir(dir.c_str(), 0755);
        std::vector<MplexCommand> commands;
        std::vector<std::string> names;
        for (int i = 0; i < 5; i++) {
            names.push_back("s" + std::to_string(i));
            // The path is quoted because it becomes part of a shell script.
            commands.push_back(standIn(dir, names.back(), 0, i == 0 ? "touch '" + m.ctx->stopFlagPath + "'; " : ""));
        }
        if (c.before) Master::writeFile(m.ctx->stopFlagPath, "");
        const ChildResult r = runInChild([&] { m.mux.forkBatches(commands, 2, names); });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(countOf(r.out, "Running sample "), c.wantStarted) << r.out;
        // As many finished as started: no running sample is abandoned.
        EXPECT_EQ(countOf(r.out, "Finished sample "), c.wantStarted) << r.out;
        EXPECT_NE(r.out.find("\nWarning:  velHalt signal detected, not all samples are completed.\n"), std::string::npos);
        EXPECT_EQ(r.out.find("All samples completed."), std::string::npos);
        EXPECT_NE(r.err.find("Warning:  velHalt called for this project.  Stopping Multiplex Master Project...\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(m.read("JovVelmorProgress.txt").find("not all samples are completed.\n"), std::string::npos);
        // If no script ran, there is no counts file and the text read is empty.
        EXPECT_EQ(readFileBytes(dir + "/../counts").empty(), c.wantStarted == 0);
    }
}

TEST(MultiplexerBatches, RefusedBeforeAnythingRuns) {
    struct Case {
        const char* what;
        const char* mrerun;
        int batch;
        const char* error;
    };
    // The mrerun value is a comma-separated list of sample names. A valid s1 comes first in two
    // cases, so the check must cover the whole list before any sample starts; "../x" would lead
    // out of the directory that holds the samples.
    const Case cases[] = {
        {"name with a parent step", "s1,../x", 1, "Error:  Invalid sample name \"../x\" in mrerun.\n"},
        {"empty name", "s1,,s2", 1, "Error:  Invalid sample name \"\" in mrerun.\n"},
        {"batch size zero", "s1", 0, "Error:  Invalid batch size 0: at least one sample must run at a time.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Master m;
        m.ctx->mrerun = c.mrerun;
        m.ctx->multiplexBatchSize = c.batch;
        char arg0[] = "velmor";
        char* argv[] = {arg0};
        const ChildResult r = runInChild([&] { m.mux.processProjects(1, argv); });
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Running sample"), std::string::npos);
    }
}

TEST(MultiplexerBatches, RunLockTakenBeforeTheSetUp) {
    // The run lock is taken before the set-up: a master already running is refused first.
    Master m;
    m.sampleList("s\t-\ta.sff\n");
    std::unique_ptr<Context> other(m.project.open());
    // Leaves the run lock as the one thing that can make the master refuse.
    other->releaseProjectLock();
    // The lock is held by the test process through other, while the master runs in a child and has
    // to find it taken.
    ASSERT_TRUE(other->getRunningLock());
    char arg0[] = "velmor";
    char* argv[] = {arg0};
    ChildResult r = runInChild([&] { m.mux.processProjects(1, argv); });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Error:  A velmor process is already running for this project.\n"), std::string::npos)
        << r.err;
    // Both streams are searched, so that the set-up message is caught wherever it is printed.
    EXPECT_EQ((r.out + r.err).find("Setting up sample"), std::string::npos) << r.err;
}

TEST(MultiplexerBatches, ReportModeTakesNoRunLock) {
    Master m;
    // The word "report" in place of sample names asks for the reports only, with no sample run.
    m.ctx->mrerun = "report";
    m.sampleList("s\t-\ta.sff\n");
    m.sampleFile("s", "JovHCDiffs.txt", std::string(kHeader) + ">chr1\t5\t5\tA\tC\t9\t50%\n");
    // Another process holds the run lock: a report run does not need it.
    std::unique_ptr<Context> other(m.project.open());
    ASSERT_TRUE(other->getRunningLock());
    char arg0[] = "velmor";
    char* argv[] = {arg0};
    const ChildResult r = runInChild([&] { m.mux.processProjects(1, argv); });
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole output is this one line, which shows that no sample was started.
    EXPECT_EQ(r.out, "All samples completed.\n");
    EXPECT_NE(m.read("JovVelmorProgress.txt").find("All samples completed.\n"), std::string::npos);
    // All nine files must exist, although the sample has neither a metrics nor an all-differences
    // file: reports without input are still created.
    for (const char* f : {"JovMultiplexMetrics.txt", "JovHCMultiplexReport.txt", ".multiplexHCReportMetadata",
                          "JovAllMultiplexReport.txt", ".multiplexAllReportMetadata", "JovHCSampleVariantFrequency.txt",
                          ".multiplexHCSampleVariantFrequencyMetadata", "JovAllSampleVariantFrequency.txt",
                          ".multiplexAllSampleVariantFrequencyMetadata"})
        EXPECT_EQ(access(m.project.typeFile(f).c_str(), F_OK), 0) << f;
}

}  // namespace
