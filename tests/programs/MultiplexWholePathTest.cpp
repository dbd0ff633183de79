// A multiplex master from an empty directory with the real programs: velInit -multi, velGenome,
// velBarcodes, then the engine on the master sets up one sub-project per sample and runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"
#include "project/ProjectDirectory.h"

namespace {
// Two end-to-end tests drive the built programs as child processes on a small simulated genome and
// check what a master with four samples leaves on disk and prints. The first keeps one sample
// broken by a missing read file and follows the same master through a first run, a repeat and a
// partial rerun, so its steps depend on their order. The second plants known variants at known
// shares and looks for them in the tables and the report, then rebuilds those from the finished
// samples. Simulators are seeded with fixed numbers.
const std::string kBin = std::string(VEL_BIN_DIR);

/// A project file without its modification time, which every engine run rewrites.
std::string withoutDate(std::string xml) {
    // Cuts from the first tag to the end of its line and keeps the newline. If no newline follows,
    // the erase length is clamped and the rest of the text goes; text without the tag comes back
    // unchanged.
    const size_t p = xml.find("<dateModified>");
    if (p != std::string::npos) xml.erase(p, xml.find('\n', p) - p);
    return xml;
}

// The search resumes one character after each hit, so overlapping matches count too. Callers pass
// the closing dots or full stop and the newline, which keeps S1 from also matching a name that
// begins with S1.
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

/// Reads tiling a genome copy chosen per read: read k starts at k * step, takes its copy from
/// copies[k % copies.size()] and its strand from (k / 2) % 2, so that every position is covered
/// by each copy alike, on both strands.
std::vector<SimRead> tiledReads(FlowSim& sim, const std::vector<const std::string*>& copies, const std::string& name,
                                const std::string& mid) {
    // Away from the ends a position lies in 200 / 10 = 20 reads, so with two copies each one
    // supplies 10 of them. This is what turns a list of copies into an expected variant
    // percentage.
    const int length = 200, step = 10;
    std::vector<SimRead> reads;
    // The loop bound comes from the first copy alone, so all copies must have the same length. The
    // callers' copies differ only by substitutions, which keeps this true.
    const int size = (int)copies[0]->size();
    for (int k = 0; k * step + length <= size; k++) {
        std::string insert = copies[size_t(k) % copies.size()]->substr(size_t(k * step), size_t(length));
        // The strand changes every two reads, not every read. With two copies, k = 0 to 3 gives
        // copy 0 forward, copy 1 forward, copy 0 reverse, copy 1 reverse; switching on k % 2 would
        // tie each copy to a single strand.
        if ((k / 2) % 2 == 1) insert = FlowSim::reverseComplement(insert);
        reads.push_back(sim.sequence(name + "_" + std::to_string(k), insert, mid));
    }
    return reads;
}

// Three engine runs share one master: the first sets up and runs the samples, the second must
// reuse that set-up, and the third runs two named samples. The project files saved after the first
// run are the reference for the second.
TEST(MultiplexWholePath, SetUpOnceRunEverySampleRerunSome) {
    TempDir t("mplexwhole");
    ASSERT_EQ(runProgram(kBin + "/velInit", {"-t", "map", "-multi", "M"}, t.path()).status, 0);
    const std::string master = realPathOf(t.file("M"));
    const std::string typeDir = master + "/mapping";

    FlowSimOptions o;
    o.meanLength = 200;
    o.sdLength = 20;
    FlowSim sim(41, o);
    const std::string genome = sim.randomSequence(6000);
    sim.addReference("g", genome);
    // The stream is a temporary, closed at the end of this statement, so the whole reference is on
    // disk before velGenome reads it.
    std::ofstream(t.file("ref.fna")) << ">g\n" << genome << "\n";
    ChildResult r = runProgram(kBin + "/velGenome", {master, t.file("ref.fna")});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string runs = t.file("runs");
    mkdir(runs.c_str(), 0777);
    ASSERT_TRUE(FlowSim::writeSff(runs + "/a.sff", sim.reads(40, 0.0, "TGCCGGTCAA"), sim.options()));
    ASSERT_TRUE(FlowSim::writeSff(runs + "/b.sff", sim.reads(40, 0.0, "TGACTCAGCC"), sim.options()));
    ASSERT_TRUE(FlowSim::writeFastq(runs + "/d.fastq", sim.reads(40)));
    // S3's read file is missing: its set-up fails in velImport and its engine fails; the others go on.
    const std::string sheet = t.write("sheet.tsv",
                                      "S1\tMID1\ta.sff\nS2\tMID2\tb.sff\nS3\tMID3\tc.sff\nS4\t-\td.fastq\n");
    // The sheet holds bare file names, which -datapath places in the runs directory. The listing
    // itself must succeed although c.sff was never written.
    r = runProgram(kBin + "/velBarcodes", {"-tsv", sheet, "-datapath", runs, master});
    ASSERT_EQ(r.status, 0) << r.err;

    r = runProgram(kBin + "/velmor", {"-batchsize", "2", "-cpu", "2", master}, "", {}, 300000);
    // The master exits with 0 even though S3's engine fails, so a failed sample has to be looked
    // for in the progress file, as is done below.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE((r.out + r.err).find("Warning:  Setting up sample S3: velImport failed"), std::string::npos) << r.out << r.err;
    const std::vector<std::string> samples = {"S1", "S2", "S3", "S4"};
    std::vector<std::string> projectFiles;
    for (const std::string& s : samples) {
        SCOPED_TRACE(s);
        const std::string xml = readFileBytes(typeDir + "/" + s + "/mapping/JovMappingProject.xml");
        // This holds for S3 as well: its failed import still leaves a project file with the
        // reference in it.
        ASSERT_FALSE(xml.empty());
        EXPECT_NE(xml.find("<Path>" + realPathOf(t.file("ref.fna")) + "</Path>"), std::string::npos) << xml;
        // Only these two are checked for a MID: S3's import failed and S4 is listed without one.
        if (s == "S1" || s == "S2") {
            EXPECT_NE(xml.find(s == "S1" ? "MID1" : "MID2"), std::string::npos) << xml;
        }
        projectFiles.push_back(withoutDate(xml));
        // The sample's engine ran on its sub-project.
        EXPECT_FALSE(readFileBytes(typeDir + "/" + s + "/mapping/JovVelmorProgress.txt").empty());
    }
    std::string progress = readFileBytes(typeDir + "/JovVelmorProgress.txt");
    for (const std::string& s : samples) {
        EXPECT_EQ(countOf(progress, "Running sample " + s + "...\n"), 1u) << progress;
        // Either outcome is accepted here, but exactly one of them per sample; the check after the
        // loop requires the failure line for S3.
        EXPECT_EQ(countOf(progress, "Finished sample " + s + ".\n") +
                      countOf(progress, "Warning:  Non-zero exit value for sample " + s + ".\n"),
                  1u);
    }
    EXPECT_EQ(countOf(progress, "Warning:  Non-zero exit value for sample S3.\n"), 1u);
    EXPECT_EQ(countOf(progress, "All samples completed.\n"), 1u);
    for (const char* f : {"JovMultiplexMetrics.txt", "JovHCMultiplexReport.txt", ".multiplexHCReportMetadata",
                          "JovAllSampleVariantFrequency.txt", ".multiplexAllSampleVariantFrequencyMetadata"})
        EXPECT_EQ(access((typeDir + "/" + f).c_str(), F_OK), 0) << f;

    // Again: nothing is set up again, every sample runs.
    r = runProgram(kBin + "/velmor", {"-batchsize", "2", master}, "", {}, 300000);
    ASSERT_EQ(r.status, 0) << r.err;
    // S3 is included: its earlier failed import does not make the second run try the set-up again.
    EXPECT_EQ((r.out + r.err).find("Setting up sample"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("Created mapping project"), std::string::npos) << r.out;
    for (size_t i = 0; i < samples.size(); i++) {
        EXPECT_EQ(withoutDate(readFileBytes(typeDir + "/" + samples[i] + "/mapping/JovMappingProject.xml")),
                  projectFiles[i]);
        EXPECT_EQ(countOf(r.out, "Running sample " + samples[i] + "...\n"), 1u) << r.out;
    }

    // Run inside the master, without a project argument: the last option's value stays.
    r = runProgram(kBin + "/velmor", {"-mrerun", "S2,S4", "-batchsize", "2"}, master, {}, 300000);
    ASSERT_EQ(r.status, 0) << r.err;
    // The total of two, together with both belonging to S2 or S4 in the next check, shows that S1
    // and S3 were left alone.
    EXPECT_EQ(countOf(r.out, "Running sample "), 2u) << r.out;
    EXPECT_EQ(countOf(r.out, "Running sample S2...\n") + countOf(r.out, "Running sample S4...\n"), 2u) << r.out;
    EXPECT_NE(r.out.find("All samples completed.\n"), std::string::npos);
}

// Variant shares are fixed by the mix of genome copies each sample is read from, so every table
// cell and report row has a known expected value.
TEST(MultiplexWholePath, PlantedVariantsShowPerSample) {
    TempDir t("mplexvars");
    ASSERT_EQ(runProgram(kBin + "/velInit", {"-t", "map", "-multi", "M"}, t.path()).status, 0);
    const std::string master = realPathOf(t.file("M"));
    const std::string typeDir = master + "/mapping";

    FlowSimOptions o;
    o.noiseBase = 0.03;
    o.noisePerBase = 0.02;
    FlowSim sim(4040, o);
    const std::string ref = sim.randomSequence(5000);
    std::ofstream(t.file("ref.fna")) << ">g\n" << ref << "\n";
    ChildResult r = runProgram(kBin + "/velGenome", {master, t.file("ref.fna")});
    ASSERT_EQ(r.status, 0) << r.err;

    // Two substitutions, A at 1,501 and B at 3,501 (1-based), planted in copies of the genome.
    const size_t posA = 1500, posB = 3500;
    // Swaps A with G and C with T, so the planted base always differs from the reference base.
    auto other = [](char c) { return c == 'A' ? 'G' : c == 'G' ? 'A' : c == 'C' ? 'T' : 'C'; };
    std::string withA = ref, withB = ref, withAB = ref;
    withA[posA] = withAB[posA] = other(ref[posA]);
    withB[posB] = withAB[posB] = other(ref[posB]);
    struct Sample {
        const char* name;
        const char* mid;  // "-" for the FASTQ sample
        // Reads are shared equally among the copies listed. S2 has A in one of its two copies and
        // B in both, hence 50 and 100; S3 has B in one of two and A in neither, hence 50 and 0.
        std::vector<const std::string*> copies;
        double freqA, freqB;  // percent; 0: not present
    } samples[] = {{"S1", "MID1", {&withA}, 100, 0},
                   {"S2", "MID2", {&withAB, &withB}, 50, 100},
                   {"S3", "MID3", {&withB, &ref}, 0, 50},
                   {"S4", "-", {&withAB, &withA}, 100, 50}};
    // In the order of the first three samples; the fourth is written as FASTQ with an empty tag.
    const char* const midSeq[] = {"TGCCGGTCAA", "TGACTCAGCC", "AGATCGAGGC"};

    // The three SFF samples share one run, told apart by their MIDs.
    const std::string runs = t.file("runs");
    mkdir(runs.c_str(), 0777);
    std::vector<SimRead> run;
    for (int i = 0; i < 3; i++) {
        // The sample name starts each read name, which keeps names distinct once the three sets
        // are joined in one file.
        const std::vector<SimRead> reads = tiledReads(sim, samples[i].copies, samples[i].name, midSeq[i]);
        run.insert(run.end(), reads.begin(), reads.end());
    }
    ASSERT_TRUE(FlowSim::writeSff(runs + "/run.sff", run, sim.options()));
    ASSERT_TRUE(FlowSim::writeFastq(runs + "/s4.fastq", tiledReads(sim, samples[3].copies, "S4", "")));
    const std::string sheet =
        t.write("sheet.tsv", "S1\tMID1\trun.sff\nS2\tMID2\trun.sff\nS3\tMID3\trun.sff\nS4\t-\ts4.fastq\n");
    r = runProgram(kBin + "/velBarcodes", {"-tsv", sheet, "-datapath", runs, master});
    ASSERT_EQ(r.status, 0) << r.err;

    r = runProgram(kBin + "/velLaunch", {"-batchsize", "2", "-cpu", "2", master}, "", {}, 300000);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string progress = readFileBytes(typeDir + "/JovVelmorProgress.txt");
    for (const Sample& s : samples) {
        const std::string xml = readFileBytes(typeDir + "/" + s.name + "/mapping/JovMappingProject.xml");
        EXPECT_NE(xml.find("<Path>" + realPathOf(t.file("ref.fna")) + "</Path>"), std::string::npos) << xml;
        if (std::string(s.mid) != "-") {
            EXPECT_NE(xml.find(s.mid), std::string::npos) << xml;
        }
        EXPECT_EQ(countOf(progress, std::string("Running sample ") + s.name + "...\n"), 1u) << progress;
        EXPECT_EQ(countOf(progress, std::string("Finished sample ") + s.name + ".\n"), 1u) << progress;
    }
    EXPECT_EQ(countOf(progress, "All samples completed.\n"), 1u) << progress;

    // Positions are 0-based in the strings and 1-based in the tables. With A as the reference
    // base, the first key would be g|1501|A/G.
    const std::string keyA = "g|" + std::to_string(posA + 1) + "|" + ref[posA] + "/" + withA[posA];
    const std::string keyB = "g|" + std::to_string(posB + 1) + "|" + ref[posB] + "/" + withB[posB];
    for (const char* table : {"JovHCSampleVariantFrequency.txt", "JovAllSampleVariantFrequency.txt"}) {
        SCOPED_TRACE(table);
        const std::string text = readFileBytes(typeDir + "/" + table);
        const std::vector<std::string> rows = lines(text);
        // One header row and one row per sample, in the order of the array, so sample i is found
        // at row i + 1.
        ASSERT_EQ(rows.size(), 5u) << text;
        const std::vector<std::string> header = fields(rows[0]);
        const auto column = [&](const std::string& key) {
            // A key that is missing yields the header's size, which the two assertions below turn
            // into a failure before any cell is indexed.
            return size_t(std::find(header.begin(), header.end(), key) - header.begin());
        };
        const size_t colA = column(keyA), colB = column(keyB);
        ASSERT_LT(colA, header.size()) << rows[0];
        ASSERT_LT(colB, header.size()) << rows[0];
        for (size_t i = 0; i < 4; i++) {
            const Sample& s = samples[i];
            SCOPED_TRACE(s.name);
            const std::vector<std::string> cells = fields(rows[i + 1]);
            ASSERT_EQ(cells[0], s.name);
            // Empty cells must still hold their place, or a column index taken from the header
            // would point at the wrong variant.
            ASSERT_EQ(cells.size(), header.size()) << rows[i + 1];
            for (const auto& want : {std::make_pair(colA, s.freqA), std::make_pair(colB, s.freqB)}) {
                const std::string& cell = cells[want.first];
                // A variant a sample lacks is shown as an empty cell, not as a zero.
                if (want.second == 0) {
                    EXPECT_EQ(cell, "") << header[want.first];
                } else {
                    ASSERT_FALSE(cell.empty()) << header[want.first];
                    // A margin of 10 points allows for read noise yet keeps 50 and 100 apart: 40
                    // to 60 against 90 and up.
                    EXPECT_NEAR(std::stod(cell), want.second, 10.0) << header[want.first];
                }
            }
        }
    }

    // The high-confidence report: one row per sample holding a variant, at its place.
    const std::vector<std::string> report = lines(readFileBytes(typeDir + "/JovHCMultiplexReport.txt"));
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        for (const auto& want : {std::make_pair(posA, s.freqA), std::make_pair(posB, s.freqB)}) {
            int found = 0;
            for (const std::string& row : report) {
                const std::vector<std::string> c = fields(row);
                // The size test comes first, so short rows are skipped before columns 0, 2 and 7
                // (sample, position, percentage) are read.
                if (c.size() < 8 || c[0] != s.name || c[2] != std::to_string(want.first + 1)) continue;
                found++;
                EXPECT_NEAR(std::stod(c[7]), want.second, 10.0) << row;
            }
            // Counting the rows catches a variant reported twice or in a sample without it, as
            // well as one that is missing.
            EXPECT_EQ(found, want.second == 0 ? 0 : 1) << want.first + 1;
        }
    }

    // "-mrerun report": the same reports again, no sample run.
    const char* const reports[] = {"JovMultiplexMetrics.txt",
                                   "JovHCMultiplexReport.txt",
                                   "JovAllMultiplexReport.txt",
                                   "JovHCSampleVariantFrequency.txt",
                                   "JovAllSampleVariantFrequency.txt",
                                   ".multiplexHCReportMetadata",
                                   ".multiplexAllReportMetadata",
                                   ".multiplexHCSampleVariantFrequencyMetadata",
                                   ".multiplexAllSampleVariantFrequencyMetadata"};
    std::vector<std::string> before;
    for (const char* f : reports) {
        before.push_back(readFileBytes(typeDir + "/" + f));
        // Without this check, a report that was empty both before and after would pass the final
        // comparison.
        EXPECT_FALSE(before.back().empty()) << f;
        // Deleting each report means that matching content afterwards can only have been written
        // by the report run.
        unlink((typeDir + "/" + f).c_str());
    }
    r = runProgram(kBin + "/velmor", {"-mrerun", "report", master});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Running sample"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("All samples completed.\n"), std::string::npos) << r.out;
    for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(readFileBytes(typeDir + "/" + reports[i]), before[i]) << reports[i];
}

}  // namespace
