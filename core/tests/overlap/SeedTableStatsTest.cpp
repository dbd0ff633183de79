/*
 * Seed statistics are checked on tables whose seed counts are chosen by hand: the printed
 * distribution, the suggested threshold, pruning, repeat marking and the overlap log. Seeds are
 * added first and buildTree is called before any of these are asked for. The dialogue that looks
 * for artifacts reads standard input, so it runs in a child process with prepared answers, and its
 * output and exit status are examined afterwards.
 */
#include "overlap/SeedTable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "SeqCacheSetup.h"
#include "TempDir.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"

namespace {

/// The k-th 8-base seed text (base-4 digits of k in the seed code's order).
std::string seedText(int k, int length = 8) {
    std::string s(size_t(length), 'A');
    for (int i = length - 1; i >= 0; i--, k /= 4) s[size_t(i)] = "ATCG"[k % 4];
    return s;
}

/// A plain 8-base, step-1 table whose distinct seeds occur the given numbers of times.
std::unique_ptr<SeedTable> tableWithCounts(const std::vector<int>& copies) {
    int total = 0;
    for (int c : copies) total += c;
    // One sequence is added per occurrence, so total of them are needed; the extra one keeps the
    // size above zero for an empty list.
    auto t = std::make_unique<SeedTable>(total + 1, 100, 8, 1);
    int id = 0;
    for (size_t k = 0; k < copies.size(); k++)
        for (int c = 0; c < copies[k]; c++) t->addSeeds(id++, seedText(int(k)), 1, 0, false, nullptr);
    t->buildTree();
    return t;
}

std::string distribution(const SeedTable& t, bool details, int* threshold = nullptr) {
    FILE* f = tmpfile();
    const int th = t.printSeedDistribution(f, details);
    if (threshold != nullptr) *threshold = th;
    std::string text;
    // Going from writing to reading on one stream needs a repositioning in between, and the text
    // is wanted from its start.
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) text += char(c);
    fclose(f);
    return text;
}

std::string randomBases(std::mt19937& rng, size_t n) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    return s;
}

void feedStdin(const std::string& text) {
    // Static, so the directory outlives this call and stays there while standard input is read
    // from the file in it.
    static TempDir dir("seedstats");
    const std::string path = dir.write("stdin.txt", text);
    if (freopen(path.c_str(), "r", stdin) == nullptr) abort();
}

/// An assembly project, its read store with read lengths, and a table over 12 reads that
/// share a 40-base element at their start and 12 that share a 28-base one.
struct ArtifactFixture {
    ProjectFixture proj{ProjectFixture::ASSEMBLY};
    std::unique_ptr<Context> ctx{proj.open()};
    std::unique_ptr<SeqCache> store{new SeqCache(ctx.get(), false)};
    std::unique_ptr<SeedTable> table;
    std::string element;

    ArtifactFixture() {
        std::mt19937 rng(11);
        element = randomBases(rng, 40);
        const std::string shortElement = randomBases(rng, 28);
        table = std::make_unique<SeedTable>(24, 300, ctx.get(), 0, false, 0);
        for (int id = 0; id < 24; id++) {
            const std::string& head = id < 12 ? element : shortElement;
            const std::string read = head + randomBases(rng, 300 - head.size());
            // Store entry and table sequence are added in the same round, so number id means the
            // same read in both.
            addTestReference(*store, "r" + std::to_string(id), 300);
            table->addSeeds(id, read, 1, 0, false, nullptr);
        }
        table->buildTree();
    }
};

}  // namespace

TEST(SeedTableStats, DistributionLines) {
    // Counts 2 and 5 each belong to one seed and reach up to the top count, and the lower of them
    // is the threshold. The sample shown for count 1 is AAAAAAAT, the later of its two seeds.
    auto t = tableWithCounts({1, 1, 2, 5});
    int th = -1;
    EXPECT_EQ(distribution(*t, false, &th),
              "Seed Count Distribution:\n"
              "     1:  2   AAAAAAAT\n"
              "     2:  1   AAAAAAAC\n"
              "     5:  1   AAAAAAAG\n");
    EXPECT_EQ(th, 2);
    EXPECT_EQ(distribution(*t, true),
              "Seed Count Distribution:\n"
              "     1:  2   AAAAAAAT\n"
              "     2:  1   AAAAAAAC     1/2\n"
              "     5:  1   AAAAAAAG     1/5\n");
}

TEST(SeedTableStats, DetailsListPositionsInOrder) {
    SeedTable t(3, 100, 8, 1);
    t.addSeeds(0, std::string("ACGTACGT"), 40, 0, false, nullptr);
    t.addSeeds(1, std::string("ACGTACGT"), 7, 0, false, nullptr);
    t.addSeeds(2, std::string("ACGTACGT"), 40, 0, false, nullptr);
    t.buildTree();
    // Each pair is position/occurrences, sorted by position and not by order of adding: 7 once,
    // then 40 twice.
    EXPECT_EQ(distribution(t, true), "Seed Count Distribution:\n     3:  1   ACGTACGT     7/1  40/2\n");
}

TEST(SeedTableStats, AutodetectThreshold) {
    struct Case {
        const char* what;
        std::vector<int> copies;
        int want;
    };
    // In the first case counts 1, 2 and 3 have two seeds each and 50 to 80 one each, so the run
    // starts at 50. In the second, count 3 is shared and breaks the run, leaving 90. A shared top
    // count gives 0, meaning no suggestion.
    const Case cases[] = {
        {"run of three singleton counts", {1, 1, 2, 2, 3, 3, 50, 60, 70, 80}, 50},
        {"no run of three, top count single", {1, 1, 2, 3, 3, 90}, 90},
        {"top count shared", {1, 5, 5}, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int th = -1;
        const std::string text = distribution(*tableWithCounts(c.copies), false, &th);
        EXPECT_EQ(th, c.want);
        if (c.copies.empty()) {
            EXPECT_EQ(text, "Seed Count Distribution:\n");
        }
    }
    // Without a stream and without a log file: nothing, 0.
    EXPECT_EQ(tableWithCounts({1, 2})->printSeedDistribution(nullptr, true), 0);
}

TEST(SeedTableStats, ArtifactDialogueAsksAgainOnBadAnswers) {
    ArtifactFixture fx;
    const ChildResult r = runInChild([&] {
        // The answers are a word, a number out of range, an accepted limit and an empty line for
        // the closing question. The first two bring the prompt back, hence three prompts in all.
        feedStdin("abc\n0\n10\n\n");
        std::vector<int> ids;
        fx.table->findArtifacts(fx.store.get(), ids);
        printf("limit %d ids", fx.ctx->overlapSeedHitLimit);
        for (int id : ids) printf(" %d", id);
        printf("\n");
    });
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string prompt = "Threshold? (current: 70, autodetect: ";
    size_t at = r.out.find("Finding artifacts:\n" + prompt);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(")Error:  Invalid number:  abc\n" + prompt), std::string::npos) << r.out;
    int prompts = 0;
    for (size_t p = r.out.find(prompt); p != std::string::npos; p = r.out.find(prompt, p + 1)) prompts++;
    EXPECT_EQ(prompts, 3);
    // The chain of three seeds gives the 40-base pattern, counted once per read; the reads with
    // a chain of two are not examined.
    EXPECT_NE(r.out.find("High copy count patterns:\n  12: " + fx.element + "\nContinue? "), std::string::npos)
        << r.out;
    // The accepted answer has replaced the limit of 70 in the context, and the ids are exactly the
    // reads that begin with the 40-base element.
    EXPECT_NE(r.out.find("limit 10 ids 0 1 2 3 4 5 6 7 8 9 10 11\n"), std::string::npos) << r.out;
}

TEST(SeedTableStats, ArtifactDialogueEndsWithAnErrorAtEndOfInput) {
    ArtifactFixture fx;
    // Input runs out at three places: at the first prompt, at the prompt repeated after a bad
    // answer, and at the question that follows an accepted limit.
    for (const char* input : {"", "x\n", "10\n"}) {
        SCOPED_TRACE(input);
        const ChildResult r = runInChild([&] {
            feedStdin(input);
            std::vector<int> ids;
            fx.table->findArtifacts(fx.store.get(), ids);
        });
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("Error:  End of input while waiting for an answer."), std::string::npos) << r.err;
        // The run must end through the error message and status 255, not through a failed
        // assertion.
        EXPECT_EQ(r.err.find("Assertion"), std::string::npos) << r.err;
        if (std::string(input) == "10\n") {
            EXPECT_NE(r.out.find("Continue? "), std::string::npos);
        }
    }
}

TEST(SeedTableStats, Pruning) {
    auto t = tableWithCounts({1, 1, 3, 69, 70, 200});
    t->hitLimit = 70;
    t->pruneHits();
    // Of 344 seeds, the 70 and 200 copies go, since reaching the limit is enough to be dropped; 1
    // + 1 + 3 + 69 = 74 stay.
    EXPECT_EQ(t->numSeeds, 74u);
    // Pruning changes the seed list, so the index is made anew before spans are looked up in it.
    t->makeIndex();
    std::pair<uint64_t, uint64_t> span;
    EXPECT_TRUE(t->getSeedSpan(uint64_t(3), span));   // 69 copies stay
    EXPECT_EQ(span.second - span.first, 69u);
    EXPECT_FALSE(t->getSeedSpan(uint64_t(4), span));  // 70 copies go

    // Limits of 0 and -3 neither remove nor print anything. With 1, the two seeds of one copy go,
    // and 74 becomes 72.
    const ChildResult r = runInChild([&] {
        t->pruneRareHits(0);
        t->pruneRareHits(-3);
        printf("%d|", int(t->numSeeds));
        t->pruneRareHits(1);
        printf("%d|", int(t->numSeeds));
    });
    EXPECT_EQ(r.out,
              "74|Pruning rare seeds (with frequency <= 1)...\n"
              "Number of seeds: 74 (before), 72 (after) pruning\n72|");
}

TEST(SeedTableStats, RepeatMarkerSevenTenthsRule) {
    ProjectFixture proj(ProjectFixture::ASSEMBLY);
    std::unique_ptr<Context> ctx(proj.open());
    ctx->overlapSeedStep = 1;
    ctx->overlapSeedHitLimit = 2;
    SeqCache store(ctx.get(), false);
    for (int len : {100, 100, 1000}) addTestReference(store, "r" + std::to_string(len), len);
    SeedTable t(3, 1000, ctx.get(), 0, false, 0);
    // The text is as long as one 16-base seed, so each call places one seed at one chosen
    // position.
    auto at = [&](int id, int seed, int pos) { t.addSeeds(id, seedText(seed, 16), pos, 0, false, nullptr); };
    // Reads 0 and 1 share four seeds covering 1..64; read 0 adds 56..71 (71 bases covered),
    // read 1 adds 55..70 (70 bases) and a seed of one copy at 71.
    for (int k = 0; k < 4; k++) {
        at(0, k, 1 + 16 * k);
        at(1, k, 1 + 16 * k);
    }
    // Each extra seed gets its second copy in read 2, as only seeds reaching the limit of 2 count
    // as repeated.
    at(0, 4, 56);
    at(2, 4, 500);
    at(1, 5, 55);
    at(2, 5, 600);
    // If this single copy counted, it would cover 71..86 and lift read 1 over the mark. Read 1
    // stays at exactly 70 of 100 and is not marked, so the share must be above seven tenths.
    at(1, 6, 71);
    t.buildTree();
    t.markRepeats(&store);
    const int both = SeqCacheMetadata::REPEAT | SeqCacheMetadata::COMPLETE;
    EXPECT_EQ(store.scmList[0].flags() & both, both);
    EXPECT_EQ(store.scmList[1].flags() & both, 0);
    EXPECT_EQ(store.scmList[2].flags() & both, 0);
    EXPECT_EQ(store.numCompleteSeqs, 1);
}

TEST(SeedTableStats, DistributionGoesToTheOverlapLog) {
    ProjectFixture proj(ProjectFixture::ASSEMBLY);
    std::unique_ptr<Context> ctx(proj.open());
    const std::string log = ctx->typeDir + "/overlaps.log";
    // This flag and a single thread are both set so that the last table keeps a log; each table
    // before it changes one condition.
    ctx->npvFlag = false;
    ctx->numCPU = 2;
    { SeedTable t(1, 100, ctx.get(), 0, false, 0); }
    EXPECT_EQ(access(log.c_str(), F_OK), -1);  // more than one thread: no log
    ctx->numCPU = 1;
    { SeedTable t(1, 100, ctx.get(), 1, false, 0); }
    EXPECT_EQ(access(log.c_str(), F_OK), -1);  // preset tables keep none
    {
        SeedTable t(1, 100, ctx.get(), 0, false, 0);
        t.addSeeds(0, std::string("ACGTACGTACGTACGTACGT"), 1, 0, false, nullptr);
        t.buildTree();
        // Without a stream the text goes to the log. The table is destroyed at the end of the
        // block, before the file is read.
        t.printSeedDistribution(nullptr, false);
    }
    EXPECT_EQ(readFileBytes(log), "Seed Count Distribution:\n     1:  1   ACGTACGTACGTACGT\n");
}

TEST(SeedTableStats, UnopenableOverlapLogEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProjectFixture proj(ProjectFixture::MAPPING);
    std::unique_ptr<Context> ctx(proj.open());
    ctx->npvFlag = false;
    ctx->numCPU = 1;
    // The directory does not exist, so creating the log in it fails. The settings above are those
    // under which the constructor opens a log at all; with others it would not get that far.
    ctx->typeDir = proj.dir() + "/missing";
    EXPECT_EXIT(SeedTable(1, 100, ctx.get(), 0, false, 0), ::testing::ExitedWithCode(255),
                "Error:  Cannot open .*/missing/overlaps.log file.");
}
