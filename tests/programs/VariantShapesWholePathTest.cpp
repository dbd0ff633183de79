// Variant rows of a whole mapping run on simulated flowgram reads: deletions and insertions whose
// last base equals the base before them (alone or at the end of a run), SNPs and homopolymer
// length changes, each reported once at its place. A second run without such shapes is compared
// with another build (VEL_COMPARE_BIN, a bin directory; skipped when unset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);

/// One planted change: the 1-based reference positions a row may start at, and its alleles.
struct Planted {
    int lo, hi;
    std::string ref, var;  ///< "-" for an empty allele
    std::string what;
};

char otherBase(std::mt19937_64& rng, const std::string& avoid) {
    for (;;) {
        const char b = "ACGT"[rng() % 4];
        if (avoid.find(b) == std::string::npos) return b;
    }
}

/// A project whose reads come from `mutated`, mapped against `ref`.
std::string makeProject(TempDir& t, const std::string& name, const std::string& ref, const std::string& mutated,
                        uint64_t seed) {
    const std::string project = t.file(name);
    ChildResult r = runProgram(kBin + "/velInit", {"-t", "map", name}, t.path());
    EXPECT_EQ(r.status, 0) << r.err;
    FILE* f = fopen(t.file(name + ".fa").c_str(), "w");
    fprintf(f, ">chrA\n");
    for (size_t p = 0; p < ref.size(); p += 60) fprintf(f, "%s\n", ref.substr(p, 60).c_str());
    fclose(f);
    r = runProgram(kBin + "/velGenome", {project, t.file(name + ".fa")});
    EXPECT_EQ(r.status, 0) << r.err;
    FlowSimOptions o;
    o.meanLength = 250;
    o.sdLength = 25;
    FlowSim sim(seed, o);
    sim.addReference("chrA", mutated);
    const std::string sff = t.file(name + ".sff");
    EXPECT_TRUE(FlowSim::writeSff(sff, sim.reads(int(ref.size()) * 20 / 250), sim.options()));
    r = runProgram(kBin + "/velImport", {project, sff});
    EXPECT_EQ(r.status, 0) << r.err;
    return project;
}

/// Rows of "JovHCDiffs.txt": accession, start, end, reference and variant allele.
std::vector<std::vector<std::string>> hcRows(const std::string& project) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& l : lines(readFileBytes(project + "/mapping/JovHCDiffs.txt"))) {
        if (l.compare(0, 6, ">chrA\t") != 0) continue;
        out.push_back(fields(l.substr(1)));
    }
    return out;
}

/// Runs the project and expects exactly one HC row at each planted change, with alleles of its
/// lengths (and bases, for one base against one), and no other row.
void expectOneRowEach(const std::string& project, const std::vector<Planted>& planted) {
    const ChildResult r = runProgram(kBin + "/velmor", {"-cpu", "4", "-quiet", project}, "", {}, 600000);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int> found(planted.size(), 0);
    for (const std::vector<std::string>& f : hcRows(project)) {
        ASSERT_GE(f.size(), 5u);
        const int start = atoi(f[1].c_str());
        const std::string row = f[1] + " " + f[3] + " " + f[4];
        bool matched = false;
        for (size_t i = 0; i < planted.size(); i++) {
            const Planted& p = planted[i];
            if (start < p.lo || start > p.hi) continue;
            matched = true;
            found[i]++;
            EXPECT_EQ(f[3].size(), p.ref.size()) << p.what << ": " << row;
            EXPECT_EQ(f[4].size(), p.var.size()) << p.what << ": " << row;
            if (p.ref.size() == 1 && p.var.size() == 1) {
                EXPECT_EQ(f[3] + f[4], p.ref + p.var) << p.what;
            }
        }
        EXPECT_TRUE(matched) << "a row where nothing was planted: " << row;
    }
    for (size_t i = 0; i < planted.size(); i++)
        EXPECT_EQ(found[i], 1) << planted[i].what << " at " << planted[i].lo << ".." << planted[i].hi;
}

// 60 indels whose last base equals the base before them (1 to 7 bases, after a single base or a
// run of 2 or 3), 30 SNPs and 20 length changes of runs of 2 or 3, about 260 bases apart.
TEST(VariantShapesWholePath, EveryPlantedChangeHasOneRow) {
    TempDir t("varshapes");
    std::mt19937_64 rng(67);
    FlowSim gen(67);
    const std::string random = gen.randomSequence(30000);
    std::vector<char> kinds;
    for (int i = 0; i < 36; i++) kinds.push_back('D');
    for (int i = 0; i < 24; i++) kinds.push_back('I');
    for (int i = 0; i < 30; i++) kinds.push_back('S');
    for (int i = 0; i < 20; i++) kinds.push_back('H');
    std::shuffle(kinds.begin(), kinds.end(), rng);

    std::string ref, mutated;
    std::vector<Planted> planted;
    size_t from = 0;
    int nD = 0, nI = 0, nH = 0;
    for (size_t e = 0; e < kinds.size(); e++) {
        const size_t at = 500 + e * 263;
        ref += random.substr(from, at - from);
        mutated += random.substr(from, at - from);
        from = at + 12;  // the change is written over the next 12 bases
        const char prev = ref.back();
        std::string refPart, mutPart;
        Planted p;
        const int base = int(ref.size()) + 1;  // 1-based position of the first written base
        if (kinds[e] == 'D' || kinds[e] == 'I') {
            const int n = kinds[e] == 'D' ? nD++ : nI++;
            const int k = 1 + n % 7, run = 1 + n % 3;
            const char x = otherBase(rng, std::string(1, prev));
            std::string d(size_t(k), x);
            if (k > 1) {
                d[0] = otherBase(rng, std::string(1, x));
                for (int i = 1; i < k - 1; i++) d[size_t(i)] = otherBase(rng, std::string(1, d[size_t(i - 1)]));
            }
            const char y = otherBase(rng, std::string(1, x) + d[0]);
            const std::string anchor(size_t(run), x);
            refPart = anchor + (kinds[e] == 'D' ? d : "") + y;
            mutPart = anchor + (kinds[e] == 'I' ? d : "") + y;
            // The places the same change can be laid at: slide it along the longer text.
            const std::string& longer = kinds[e] == 'D' ? refPart : mutPart;
            int lo = run, hi = run;
            while (lo > 0 && longer[size_t(lo - 1)] == longer[size_t(lo - 1 + k)]) lo--;
            while (hi + k < int(longer.size()) && longer[size_t(hi)] == longer[size_t(hi + k)]) hi++;
            // A deletion's row starts at its first base, an insertion's at the base before it.
            p.lo = base + lo - (kinds[e] == 'I' ? 1 : 0) - 1;
            p.hi = base + hi - (kinds[e] == 'I' ? 1 : 0) + 1;
            p.ref = kinds[e] == 'D' ? d : "-";
            p.var = kinds[e] == 'I' ? d : "-";
            p.what = std::string(kinds[e] == 'D' ? "deletion " : "insertion ") + d + " after " + anchor;
        } else if (kinds[e] == 'S') {
            const char a = otherBase(rng, std::string(1, prev));
            const char b = otherBase(rng, std::string(1, a));
            const char c = otherBase(rng, std::string(1, a) + b);
            const char v = otherBase(rng, std::string(1, a) + b + c);
            refPart = std::string(1, a) + b + c;
            mutPart = std::string(1, a) + v + c;
            p.lo = p.hi = base + 1;
            p.ref = std::string(1, b);
            p.var = std::string(1, v);
            p.what = "SNP " + refPart + " -> " + mutPart;
        } else {
            const int n = nH++;
            const int len = 2 + n % 2;
            const bool longer = n % 4 >= 2;
            const char x = otherBase(rng, std::string(1, prev));
            const char y = otherBase(rng, std::string(1, x));
            refPart = std::string(size_t(len), x) + y;
            mutPart = std::string(size_t(longer ? len + 1 : len - 1), x) + y;
            p.lo = base - 1;
            p.hi = base + len;
            p.ref = longer ? "-" : std::string(1, x);
            p.var = longer ? std::string(1, x) : "-";
            p.what = "run of " + std::to_string(len) + " " + x + (longer ? " one longer" : " one shorter");
        }
        // The written bases end in y; the next random base must not continue them.
        refPart += otherBase(rng, std::string(1, refPart.back()) + random[from]);
        mutPart += refPart.back();
        while (refPart.size() < 12) {
            const char b = refPart.back() == random[from] ? otherBase(rng, std::string(1, random[from])) : random[from];
            from++;
            refPart += b;
            mutPart += b;
        }
        ref += refPart;
        mutated += mutPart;
        planted.push_back(p);
    }
    ref += random.substr(from);
    mutated += random.substr(from);

    expectOneRowEach(makeProject(t, "P", ref, mutated, 671), planted);
}

// "GGGTC" made "G" after random bases: one row per deletion, however the reads lay it.
TEST(VariantShapesWholePath, SplitDeletionIsOneRow) {
    TempDir t("varsplit");
    std::mt19937_64 rng(77);
    FlowSim gen(77);
    std::string ref = gen.randomSequence(30000), mutated;
    std::vector<Planted> planted;
    size_t from = 0;
    for (size_t p = 500; p + 500 < ref.size(); p += 400) {
        ref.replace(p, 5, "GGGTC");
        if (ref[p - 1] == 'G') ref[p - 1] = 'A';
        ref[p + 5] = "CCAT"[(p / 400) % 4];  // a run of C's after it half the time
        if (ref[p + 6] == ref[p + 5]) ref[p + 6] = 'G';
        mutated += ref.substr(from, p + 1 - from);
        from = p + 5;
        planted.push_back({int(p) - 1, int(p) + 7, "GGTC", "-", ref.substr(p - 4, 16)});
    }
    mutated += ref.substr(from);
    expectOneRowEach(makeProject(t, "P", ref, mutated, 771), planted);
}

// SNPs, single-base deletions of a base unlike both neighbours and runs of 2 or 3 made one
// shorter or longer: the difference files are those of the other build.
TEST(VariantShapesWholePath, OtherChangesGiveTheOtherBuildsRows) {
    const char* other = getenv("VEL_COMPARE_BIN");
    if (other == nullptr || *other == '\0') GTEST_SKIP() << "VEL_COMPARE_BIN not set";
    TempDir t("varsame");
    std::mt19937_64 rng(76);
    FlowSim gen(76);
    const std::string ref = gen.randomSequence(30000);
    std::string mutated;
    size_t from = 0;
    int planted = 0;
    for (size_t at = 500; at + 500 < ref.size(); at += 250 + rng() % 100) {
        mutated += ref.substr(from, at - from);
        from = at;
        const int kind = planted++ % 3;
        if (kind == 0) {
            mutated += otherBase(rng, ref.substr(at - 1, 3));
            from = at + 1;
        } else if (kind == 1) {
            while (ref[at] == ref[at - 1] || ref[at] == ref[at + 1]) at++;
            mutated += ref.substr(from, at - from);
            from = at + 1;
        } else {
            while (!(ref[at] == ref[at + 1] && ref[at - 1] != ref[at] && ref[at + 3] != ref[at])) at++;
            mutated += ref.substr(from, at - from) + (planted % 2 ? "" : ref.substr(at, 2));
            from = at + 1;
        }
    }
    mutated += ref.substr(from);
    const std::string project = makeProject(t, "P", ref, mutated, 761);
    std::string files[2][3];
    const std::string bins[2] = {std::string(other), kBin};
    for (int k = 0; k < 2; k++) {
        const std::string copy = t.file("P" + std::to_string(k));
        ASSERT_EQ(runProgram("/bin/cp", {"-a", project, copy}).status, 0);
        const ChildResult r = runProgram(bins[k] + "/velmor", {"-cpu", "4", "-quiet", copy}, "", {}, 600000);
        ASSERT_EQ(r.status, 0) << r.err;
        const char* names[] = {"JovAllDiffs.txt", "JovHCDiffs.txt", ".HCDiffsMetadata"};
        for (int i = 0; i < 3; i++) files[k][i] = readFileBytes(copy + "/mapping/" + names[i]);
    }
    EXPECT_GE(int(hcRows(t.file("P1")).size()), planted * 9 / 10);
    for (int i = 0; i < 3; i++) {
        const std::string &a = files[0][i], &b = files[1][i];
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
        const size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
        EXPECT_TRUE(a == b) << "file " << i << ", first difference:\n"
                            << a.substr(line, a.find('\n', at) - line) << "\n"
                            << b.substr(line, b.find('\n', at) - line);
    }
}

}  // namespace
