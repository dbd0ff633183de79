/*
 * Builds small graphs from hand-made partial alignments of one read and checks their edge weights,
 * the chosen path, the weighting file and the reuse of edges. Read supplies the alignment pointers
 * and the rank map. A graph takes init() first, then buildGraph(), then findBestPath();
 * buildGraph() loads the weights unless a test calls readWeightingConfigFile() itself. Vertex 0 is
 * the start, the last vertex is the end, and the alignments lie between.
 */
#include "overlap/ChimeraGraph.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "align/DiffAlign.h"
#include "TempDir.h"

namespace {

// Both the exact bytes a graph must write and the input of the "all eight" case, so tabs, decimals
// and line order count. weights() lists the values in the same order.
const char* const DEFAULT_FILE =
    "segmentPenaltyWeight\t0.15\n"
    "queryIntersectOrSkipWeight\t0.10\n"
    "alignIdentWeight\t0.05\n"
    "subjChangeWeight\t0.20\n"
    "strandChangeWeight\t0.15\n"
    "subjOrderWeight\t0.15\n"
    "subjIntersectWeight\t0.10\n"
    "subjSkippedWeight\t0.10\n";

// Read and subject ranges are 1-based and inclusive, low end first on both strands; Read::add()
// turns the read range round for dir 1.
struct Part {
    int alignId, subjId, dir, qs, qe, ss, se, ident;  ///< ident -1: every column identical
};

/// A read's partial alignments with their ranks, kept alive for the graph.
struct Read {
    // A deque, because emplace_back() leaves earlier elements where they are; with a vector,
    // growth would leave the pointers in aligns dangling.
    std::deque<DiffAlign> records;
    std::vector<DiffAlign*> aligns;
    std::map<int, int> ranks;

    void add(const Part& p, int rank) {
        records.emplace_back();
        DiffAlign& a = records.back();
        a.alignId = p.alignId;
        a.subjId = p.subjId;
        a.dir = p.dir;
        // On dir 1 the start holds the high read position: the range 101 to 200 is stored as
        // queryStart 200 and queryEnd 101, while the subject range stays ascending.
        a.queryStart = p.dir == 0 ? p.qs : p.qe;
        a.queryEnd = p.dir == 0 ? p.qe : p.qs;
        a.subjStart = p.ss;
        a.subjEnd = p.se;
        a.ident = p.ident >= 0 ? p.ident : p.qe - p.qs + 1;
        aligns.push_back(&a);
        ranks[p.alignId] = rank;
    }
};

std::vector<float> weights(const ChimeraGraph& g) {
    return {g.segmentPenaltyWeight, g.queryIntersectOrSkipWeight, g.alignIdentWeight,
            g.subjChangeWeight,     g.strandChangeWeight,         g.subjOrderWeight,
            g.subjIntersectWeight,  g.subjSkippedWeight};
}

/// The edge from vertex i to vertex j, or null.
const ChimeraGraphEdge* edge(const ChimeraGraph& g, int i, int j) {
    for (const ChimeraGraphEdge* e : g.edges)
        if (e->vertex1 == i && e->vertex2 == j) return e;
    return nullptr;
}

/// Index of the vertex of an alignment.
int vertexOf(const ChimeraGraph& g, int alignId) {
    for (const ChimeraGraphVertex& v : g.vertices)
        if (v.align != nullptr && v.alignId == alignId) return v.index;
    return -1;
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> out;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

}  // namespace

TEST(ChimeraGraph, MissingWeightingFileGivesDefaultsAndIsWrittenBack) {
    TempDir dir("chimera");
    const std::string path = dir.file(".ChimericWeighting");
    {
        // The scope destroys the graph before the file is inspected, so the check holds whether
        // the file is written during buildGraph() or in the destructor.
        ChimeraGraph g;
        EXPECT_EQ(weights(g), std::vector<float>(8, 0.0f));
        g.init(path, true, false);
        EXPECT_TRUE(g.initialised);
        Read r;
        r.add({1, 5, 0, 1, 100, 1, 100, -1}, 1);
        g.buildGraph(&r.aligns, 100, &r.ranks, 1);
        EXPECT_TRUE(g.weightsRead);
        EXPECT_EQ(weights(g), (std::vector<float>{0.15f, 0.1f, 0.05f, 0.2f, 0.15f, 0.15f, 0.1f,
                                                  0.1f}));
    }
    EXPECT_EQ(readFileBytes(path), DEFAULT_FILE);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{".ChimericWeighting"});

    // A graph that never read its weights writes nothing.
    const std::string other = dir.file("untouched");
    { ChimeraGraph g; g.init(other, false, false); }
    // An absent file also reads as an empty string here, so the directory count is what proves
    // that nothing was created.
    EXPECT_EQ(readFileBytes(other), "");
    EXPECT_EQ(listDir(dir.path()).size(), 1u);
}

TEST(ChimeraGraph, WeightingFileReadingRules) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<float> want;
    };
    // Defaults apply to a missing file only: in a file that exists, even an empty one, unnamed
    // weights stay 0. A space separates as well as a tab. In the third case neither the blank line
    // nor "none" yields a number, so the 0.75 read for subjOrderWeight is used again for
    // subjChangeWeight.
    const Case cases[] = {
        {"one weight named", "alignIdentWeight\t0.5\n", {0, 0, 0.5f, 0, 0, 0, 0, 0}},
        {"unknown names and other letter cases are ignored",
         "AlignIdentWeight\t0.5\nsubjweight\t2\nsegmentPenaltyWeight 0.25\n",
         {0.25f, 0, 0, 0, 0, 0, 0, 0}},
        {"a line without a number takes the last number read",
         "subjOrderWeight\t0.75\n\nsubjChangeWeight\tnone\n", {0, 0, 0, 0.75f, 0, 0.75f, 0, 0}},
        {"all eight", DEFAULT_FILE, {0.15f, 0.1f, 0.05f, 0.2f, 0.15f, 0.15f, 0.1f, 0.1f}},
        {"empty file", "", std::vector<float>(8, 0.0f)},
    };
    TempDir dir("chimera");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write(".ChimericWeighting", c.text);
        ChimeraGraph g;
        g.init(path, true, false);
        g.readWeightingConfigFile();
        EXPECT_EQ(weights(g), c.want);
    }
}

TEST(ChimeraGraph, ConcurrentGraphsNeverSeeAPartialFile) {
    TempDir dir("chimera");
    // The values differ from each other and from the defaults, so a cut-off or mixed read shows
    // up. Quarters are exact in float, so the comparison needs no tolerance.
    const std::string text =
        "segmentPenaltyWeight\t0.25\nqueryIntersectOrSkipWeight\t0.50\nalignIdentWeight\t0.75\n"
        "subjChangeWeight\t1.00\nstrandChangeWeight\t1.25\nsubjOrderWeight\t1.50\n"
        "subjIntersectWeight\t1.75\nsubjSkippedWeight\t2.00\n";
    const std::string path = dir.write(".ChimericWeighting", text);
    const std::vector<float> want{0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            for (int round = 0; round < 40; round++) {
                ChimeraGraph g;
                g.init(path, true, false);
                Read r;
                r.add({1, 5, 0, 1, 100, 1, 100, -1}, 1);
                g.buildGraph(&r.aligns, 100, &r.ranks, 1);
                if (weights(g) != want) bad++;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(readFileBytes(path), text);
    EXPECT_EQ(listDir(dir.path()).size(), 1u);  // no temporary file left behind
}

TEST(ChimeraGraph, SingleAlignmentIsThePath) {
    ChimeraGraph g;
    g.init("", true, false);  // no file: defaults, nothing written
    Read r;
    r.add({42, 5, 0, 1, 200, 1001, 1200, 190}, 1);  // 5% mismatches
    g.buildGraph(&r.aligns, 200, &r.ranks, 1);
    ASSERT_EQ(g.vertices.size(), 3u);
    std::vector<int> path{7};
    ASSERT_TRUE(g.findBestPath(path));
    EXPECT_EQ(path, std::vector<int>{42});
    ASSERT_EQ(g.edges.size(), 2u);  // start and end are not joined: the read is over 40 bases
    EXPECT_NEAR(edge(g, 0, 1)->weight, 5 * 0.15, 1e-6);
    // The mismatch cost sits on the edge leaving the alignment: 190 identical of 200 is 5 percent,
    // times 0.05 is 0.25, so with the segment penalty of 0.75 the edge weighs 1.00.
    EXPECT_NEAR(edge(g, 1, 2)->weight, 5 * 0.15 + 5 * 0.05, 1e-6);
    EXPECT_EQ(g.vertices[2].predEdge, edge(g, 1, 2)->id);
}

TEST(ChimeraGraph, EdgeWeights) {
    struct Case {
        const char* what;
        Part i, j;
        int rankI, rankJ, maxRank;
        bool strandOrder;
        float want;  ///< negative: no edge from I to J
    };
    // Subject positions 101 to 1099 lie between the two ranges, 999 in all. Skipped subject
    // positions cost their base-10 logarithm times 0.1, about 0.30 here, whereas skipped read
    // bases cost 0.1 each.
    const float skip999 = (float)(0.75 + std::log10(999.0) * 0.1);
    // Each expected weight starts from the segment penalty, 5 * 0.15 = 0.75. A new subject adds 15
    // * 0.20, a strand change or a backward subject order 10 * 0.15. In the first overlap case,
    // bases 91 to 100 are 10 of the 190 the two cover, which adds 0.053, and the 100 skipped
    // subject positions 101 to 200 add 0.2.
    const Case cases[] = {
        {"different subjects", {1, 5, 0, 1, 100, 1, 100, -1}, {2, 6, 0, 101, 200, 1, 100, -1},
         1, 2, 2, true, 0.75f + 3.0f},
        {"999 subject positions skipped", {1, 5, 0, 1, 100, 1, 100, -1},
         {2, 5, 0, 101, 200, 1100, 1199, -1}, 1, 2, 2, true, skip999},
        {"strand change", {1, 5, 0, 1, 100, 1, 100, -1}, {2, 5, 1, 101, 200, 101, 200, -1}, 1, 2,
         2, true, 0.75f + 1.5f},
        {"strand change not weighed without the mode", {1, 5, 0, 1, 100, 1, 100, -1},
         {2, 5, 1, 101, 200, 101, 200, -1}, 1, 2, 2, false, 0.75f},
        {"subject order against the read", {1, 5, 0, 1, 100, 1001, 1100, -1},
         {2, 5, 0, 101, 200, 1, 100, -1}, 1, 2, 2, true,
         (float)(0.75 + 1.5 + std::log10(900.0) * 0.1)},
        {"read overlap on separate subject stretches", {1, 5, 0, 1, 100, 1, 100, -1},
         {2, 5, 0, 91, 190, 201, 300, -1}, 1, 2, 2, true,
         (float)(0.75 + 10.0 * 10 / 190 * 0.1 + 2 * 0.1)},
        {"read overlap on one subject stretch costs nothing", {1, 5, 0, 1, 100, 1, 100, -1},
         {2, 5, 0, 91, 190, 91, 190, -1}, 1, 2, 2, true, 0.75f},
        {"mismatches of the source alignment", {1, 5, 0, 1, 100, 1, 100, 90},
         {2, 5, 0, 101, 200, 101, 200, -1}, 1, 2, 2, true, 0.75f + 0.5f},
        {"bases skipped on the read", {1, 5, 0, 1, 100, 1, 100, -1},
         {2, 5, 0, 121, 200, 101, 180, -1}, 1, 2, 2, true, (float)(0.75 + 20 * 0.1)},
        {"starts and ends within 4", {1, 5, 0, 1, 100, 1, 100, -1},
         {2, 6, 0, 5, 104, 1, 100, -1}, 1, 1, 1, true, -1},
        {"second inside the first", {1, 5, 0, 1, 100, 1, 100, -1},
         {2, 6, 0, 10, 105, 1, 96, -1}, 1, 1, 1, true, -1},
        {"ranks apart, 40 bases skipped", {1, 5, 0, 1, 100, 1, 100, -1},
         {2, 5, 0, 141, 200, 101, 160, -1}, 1, 3, 3, true, (float)(0.75 + 40 * 0.1)},
        {"ranks apart, 41 bases skipped", {1, 5, 0, 1, 100, 1, 100, -1},
         {2, 5, 0, 142, 200, 101, 159, -1}, 1, 3, 3, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChimeraGraph g;
        g.init("", c.strandOrder, false);
        Read r;
        r.add(c.i, c.rankI);
        r.add(c.j, c.rankJ);
        g.buildGraph(&r.aligns, 200, &r.ranks, c.maxRank);
        std::vector<int> path;
        g.findBestPath(path);
        const ChimeraGraphEdge* e = edge(g, vertexOf(g, 1), vertexOf(g, 2));
        // Ranges whose starts and ends are each 4 apart get no edge, nor does 10 to 105 after 1 to
        // 100, though it reaches 5 bases further. With ranks 1 and 3, 40 skipped bases still allow
        // an edge and 41 do not.
        if (c.want < 0) {
            EXPECT_EQ(e, nullptr);
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_NEAR(e->weight, c.want, 1e-5);
        }
    }
}

TEST(ChimeraGraph, NearDuplicatesShareNoPath) {
    ChimeraGraph g;
    g.init("", true, false);
    Read r;
    // Alignments 1 and 2 start 2 and end 3 bases apart, so no edge joins them. Going on to 3,
    // alignment 1 pays 0.25 for its 5 percent mismatches, 0.30 for the skipped bases 101 to 103
    // and about 0.05 for the subject positions; alignment 2 pays none of these.
    r.add({1, 5, 0, 1, 100, 1, 100, 95}, 1);
    r.add({2, 5, 0, 3, 103, 3, 103, -1}, 1);
    r.add({3, 5, 0, 104, 200, 104, 200, -1}, 2);
    g.buildGraph(&r.aligns, 200, &r.ranks, 2);
    std::vector<int> path;
    ASSERT_TRUE(g.findBestPath(path));
    EXPECT_EQ(edge(g, vertexOf(g, 1), vertexOf(g, 2)), nullptr);
    EXPECT_EQ(path, (std::vector<int>{2, 3}));  // the better of the two, then the last part
}

TEST(ChimeraGraph, EqualPathsKeepTheEarlierOne) {
    // Two alignments of the same read stretch on other subjects than the last part: both
    // paths weigh the same, and the first in input order wins.
    for (int order = 0; order < 2; order++) {
        SCOPED_TRACE(order);
        ChimeraGraph g;
        g.init("", true, false);
        Read r;
        const Part x{10, 5, 0, 1, 100, 1, 100, -1};
        const Part y{20, 6, 0, 1, 100, 1, 100, -1};
        // Both input orders are run, so neither the alignment id nor the subject can be what
        // settles the tie.
        r.add(order ? y : x, 1);
        r.add(order ? x : y, 1);
        r.add({30, 7, 0, 101, 200, 1, 100, -1}, 2);
        g.buildGraph(&r.aligns, 200, &r.ranks, 2);
        EXPECT_EQ(g.vertices[1].alignId, order ? 20 : 10);  // equal starts keep input order
        std::vector<int> path;
        ASSERT_TRUE(g.findBestPath(path));
        EXPECT_EQ(path, (std::vector<int>{order ? 20 : 10, 30}));
    }
}

TEST(ChimeraGraph, NoEdgeFromTheStartMeansNoPath) {
    ChimeraGraph g;
    g.init("", true, false);
    Read r;
    r.add({1, 5, 0, 60, 200, 60, 200, -1}, 2);  // rank 2 after 59 skipped bases
    g.buildGraph(&r.aligns, 200, &r.ranks, 2);
    // Stale contents must be cleared even when no path is found.
    std::vector<int> path{1, 2};
    EXPECT_FALSE(g.findBestPath(path));
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(g.vertices[0].outEdges.empty());
}

TEST(ChimeraGraph, EdgesAndVerticesAreRecycledFromReadToRead) {
    ChimeraGraph g;
    g.init("", true, false);
    Read r;
    for (int k = 0; k < 8; k++)
        r.add({k, 5, 0, 1 + 25 * k, 25 * k + 25, 1 + 25 * k, 25 * k + 25, -1}, k + 1);
    r.aligns.push_back(nullptr);  // skipped
    g.buildGraph(&r.aligns, 200, &r.ranks, 8);
    // Eight alignments plus start and end; the null entry gets no vertex.
    EXPECT_EQ(g.vertices.size(), 10u);
    std::vector<int> path;
    ASSERT_TRUE(g.findBestPath(path));
    EXPECT_EQ(path, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Edge addresses of the first build. Later builds of the same read must draw on these alone,
    // so a new address or a larger pool means that edges are not being given back.
    const std::set<ChimeraGraphEdge*> first(g.edges.begin(), g.edges.end());
    const size_t pooled = g.edgePool.size();
    EXPECT_EQ(pooled, 200u);

    for (int round = 0; round < 3; round++) {
        g.buildGraph(&r.aligns, 200, &r.ranks, 8);
        ASSERT_TRUE(g.findBestPath(path));
        for (ChimeraGraphEdge* e : g.edges) EXPECT_TRUE(first.count(e));
        EXPECT_EQ(g.edgePool.size(), pooled);
        EXPECT_EQ(g.vertices.front().predEdge, -1);
        EXPECT_EQ(g.vertices.front().inEdges.size(), 0u);
    }
}
