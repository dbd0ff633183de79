// Split reads on a whole mapping run: a project made by the built velInit, velGenome and velImport
// from simulated reads of a rearranged copy of two chromosomes, run by velmor to the end. Every
// junction that reads span is a high-confidence breakpoint within 25 bases; the events that only
// split reads show (tandem duplication, translocation) are reported with the others.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);
const int kChr1 = 200000, kChr2 = 100000;
const int kFragmentSd = 300;

/// A planted event: its report title and its junctions on the references (1-based positions of
/// the bases beside each junction; ref -1: none).
struct Truth {
    const char* title;
    int ref1, pos1;
    int ref2, pos2;
    int refTo, posTo;
};

// The edges of the pieces moved in the copy (as in the structural-variant section walk test, but
// the moved segment is 5 kb: the two junctions of a shorter one lie within one pair window of each
// other on both references, and the event finder takes their clusters for one).
const Truth kEvents[] = {
    {"DELETION", 0, 30000, 0, 32001, -1, 0},
    {"INVERSION", 0, 70000, 0, 73000, -1, 0},
    {"DUPLICATION, TANDEM", 0, 110001, 0, 111500, -1, 0},
    {"INSERTION", 0, 150000, 0, 150001, -1, 0},
    {"TRANSLOCATION", 0, 180000, 0, 185001, 1, 50000},
};

/// A 2 kb deletion, a 3 kb inversion, a 1.5 kb tandem duplication, 1.2 kb of new sequence
/// inserted, and 5 kb of chr1 moved into chr2 at 50000.
void rearrange(FlowSim& sim, const std::string& r1, const std::string& r2, std::string& c1, std::string& c2) {
    auto cut = [&](int a, int b) { return r1.substr(size_t(a), size_t(b - a)); };
    c1 = cut(0, 30000) + cut(32000, 70000) + FlowSim::reverseComplement(cut(70000, 73000)) + cut(73000, 111500) +
         cut(110000, 111500) + cut(111500, 150000) + sim.randomSequence(1200) + cut(150000, 180000) +
         cut(185000, kChr1);
    c2 = r2.substr(0, 50000) + cut(180000, 185000) + r2.substr(50000);
}

struct SvFiles {
    std::string hcVars, hcReport, hcMetadata;
};

/// Reads (25x, 400 bases, a third paired, fragments 3000 +- 300) of the copy, or of the
/// references themselves, mapped by velmor.
SvFiles runMapping(bool rearranged, uint64_t seed) {
    TempDir t("splitreads");
    SvFiles out;
    ChildResult r = runProgram(kBin + "/velInit", {"-t", "map", "P"}, t.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string project = t.file("P");
    FlowSimOptions opt;
    opt.meanLength = 400;
    opt.sdLength = 40;
    opt.numFlows = 1200;
    opt.fragmentMean = 3000;
    opt.fragmentSd = kFragmentSd;
    FlowSim sim(seed, opt);
    const std::string r1 = sim.randomSequence(kChr1), r2 = sim.randomSequence(kChr2);
    std::string c1 = r1, c2 = r2;
    if (rearranged) rearrange(sim, r1, r2, c1, c2);
    const std::string fa = t.file("ref.fa");
    FILE* f = fopen(fa.c_str(), "w");
    fprintf(f, ">chr1\n%s\n>chr2\n%s\n", r1.c_str(), r2.c_str());
    fclose(f);
    r = runProgram(kBin + "/velGenome", {project, fa});
    EXPECT_EQ(r.status, 0) << r.err;
    FlowSim reads(seed + 1, opt);
    reads.addReference("chr1", c1);
    reads.addReference("chr2", c2);
    const std::string sff = t.file("reads.sff");
    EXPECT_TRUE(FlowSim::writeSff(sff, reads.reads((kChr1 + kChr2) * 25 / 400, 1.0 / 3), opt));
    r = runProgram(kBin + "/velImport", {project, sff});
    EXPECT_EQ(r.status, 0) << r.err;
    r = runProgram(kBin + "/velmor", {"-cpu", "4", "-quiet", "-noace", "-nobam", project}, "", {}, 300000);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string dir = project + "/mapping/";
    out.hcVars = readFileBytes(dir + "JovHCStructVars.txt");
    out.hcReport = readFileBytes(dir + "JovHCStructRearrangements.txt");
    out.hcMetadata = readFileBytes(dir + ".HCStructRearrangementsMetadata");
    return out;
}

/// (reference id, position) of both sides of every split-read row ("Point") of a structural-variant
/// text file; a side without a place ('?') gives none.
std::vector<std::pair<int, int>> breakpoints(const std::string& text) {
    std::vector<std::pair<int, int>> out;
    for (const std::string& l : lines(text)) {
        if (l.empty() || l[0] != '>') continue;
        const std::vector<std::string> f = fields(l.substr(1));
        if (f.size() < 12 || f[11] != "Point") continue;
        for (size_t side : {size_t(0), size_t(4)}) {
            const int ref = f[side] == "chr1" ? 0 : f[side] == "chr2" ? 1 : -1;
            if (ref >= 0 && atoi(f[side + 1].c_str()) > 0) out.emplace_back(ref, atoi(f[side + 1].c_str()));
        }
    }
    return out;
}

}  // namespace

TEST(SplitReadsWholePath, SpannedJunctionsAreHighConfidenceBreakpoints) {
    const SvFiles r = runMapping(true, 37);
    const std::vector<std::pair<int, int>> points = breakpoints(r.hcVars);
    ASSERT_FALSE(points.empty()) << r.hcVars;
    auto near = [&](int ref, int pos) {
        for (const auto& p : points)
            if (p.first == ref && std::abs(p.second - pos) <= 25) return true;
        return false;
    };
    // Every junction of the copy is spanned by reads at 25x.
    for (const Truth& t : kEvents) {
        EXPECT_TRUE(near(t.ref1, t.pos1)) << t.title << " at " << t.pos1;
        EXPECT_TRUE(near(t.ref2, t.pos2)) << t.title << " at " << t.pos2;
        if (t.refTo >= 0) {
            EXPECT_TRUE(near(t.refTo, t.posTo)) << t.title << " into chr2 at " << t.posTo;
        }
    }
    // No split-read breakpoint away from every junction.
    for (const auto& p : points) {
        bool planted = false;
        for (const Truth& t : kEvents)
            planted = planted ||
                      (p.first == t.ref1 && (std::abs(p.second - t.pos1) <= 25 || std::abs(p.second - t.pos2) <= 25)) ||
                      (p.first == t.refTo && std::abs(p.second - t.posTo) <= 25);
        EXPECT_TRUE(planted) << "chr" << p.first + 1 << ":" << p.second;
    }

    // Each event once in the report's metadata, with its title; the split-read ones too.
    const std::vector<std::string> meta = lines(r.hcMetadata);
    ASSERT_GE(meta.size(), 1u);
    for (const Truth& t : kEvents) {
        int found = 0;
        for (size_t i = 1; i < meta.size(); i++) {
            const std::vector<std::string> f = fields(meta[i]);
            ASSERT_GE(f.size(), 3u) << meta[i];
            const int pos = atoi(f[2].c_str());
            if (f[0] == t.title && atoi(f[1].c_str()) == t.ref1 &&
                pos >= t.pos1 - 3 * kFragmentSd && pos <= t.pos2 + 3 * kFragmentSd)
                found++;
        }
        EXPECT_EQ(found, 1) << t.title << "\n" << r.hcMetadata;
        EXPECT_NE(r.hcReport.find(std::string(t.title) + "\n"), std::string::npos) << t.title;
    }
}

// Reads of the references themselves: no breakpoint, no event.
TEST(SplitReadsWholePath, UnmutatedCopyGivesNone) {
    const SvFiles r = runMapping(false, 38);
    EXPECT_TRUE(breakpoints(r.hcVars).empty()) << r.hcVars;
    EXPECT_EQ(r.hcReport, "");
    EXPECT_EQ(lines(r.hcMetadata).size(), 1u) << r.hcMetadata;
}
