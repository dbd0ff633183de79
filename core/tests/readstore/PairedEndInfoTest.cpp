/*
 * Small tables of libraries, templates and reads are built by hand and checked through their
 * public fields as well as through the lookups. The tests follow the data: filing reads makes
 * libraries and templates, writeMetadata turns them into text, readMetadata rebuilds them and
 * counts the pairs anew, and removeSequences renumbers what survives. Mates found by accession
 * name and the distance statistics are checked apart from that text. Bad input ends the process
 * with status 255, so such cases run in a child or as death tests.
 */
#include "readstore/PairedEndInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "TempDir.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "util/stringbuffer.h"

namespace {

typedef PairedEndInfo P;
typedef SeqCacheMetadata M;
const std::vector<int32_t> none;

std::string text(const stringbuffer& b) { return std::string(b.c_str(), size_t(b.getLen())); }

/// A PairedEndInfo read from the given state-file bytes.
void readFrom(PairedEndInfo& info, const std::string& bytes) {
    // The directory goes away when this function returns, so info must hold all it needs by then.
    TempDir dir("pairmeta");
    info.readMetadata(dir.write(".PairMetadata", bytes));
}

/// Runs readMetadata on the bytes in a child and returns what it wrote to standard error.
ChildResult readInChild(const std::string& bytes) {
    // An invalid file ends the process, which would take the whole test run with it if the reading
    // were done here.
    return runInChild([&] {
        PairedEndInfo info;
        readFrom(info, bytes);
    });
}

/// Templates and libraries as written, compared field by field.
void expectSameTables(const PairedEndInfo& a, const PairedEndInfo& b) {
    // The sizes are asserted first so that the loops cannot index past the shorter table. Distance
    // statistics and user ranges are not compared.
    ASSERT_EQ(a.libraries.size(), b.libraries.size());
    ASSERT_EQ(b.logLibraries.size(), b.libraries.size());
    for (size_t i = 0; i < a.libraries.size(); ++i) {
        EXPECT_EQ(a.libraries[i].name, b.libraries[i].name);
        EXPECT_EQ(a.libraries[i].type, b.libraries[i].type);
        EXPECT_EQ(a.libraries[i].matePairLibId, b.libraries[i].matePairLibId);
        EXPECT_EQ(a.libraries[i].numPairs, b.libraries[i].numPairs) << a.libraries[i].name;
    }
    ASSERT_EQ(a.templates.size(), b.templates.size());
    for (size_t i = 0; i < a.templates.size(); ++i) {
        EXPECT_EQ(a.templates[i].name, b.templates[i].name);
        EXPECT_EQ(a.templates[i].libraryId, b.templates[i].libraryId);
        EXPECT_EQ(a.templates[i].isPaired, b.templates[i].isPaired);
        EXPECT_EQ(a.templates[i].forwardIds, b.templates[i].forwardIds);
        EXPECT_EQ(a.templates[i].reverseIds, b.templates[i].reverseIds);
    }
    EXPECT_EQ(a.seqInfo, b.seqInfo);
    EXPECT_EQ(a.templateIndex, b.templateIndex);
}

/// Library lib7 (SFF) with template T1: forward reads 15 and 16, reverse read 17.
void fileLib7(PairedEndInfo& info) {
    info.addLibrary("lib7", P::SFF_LIBRARY);
    for (int id : {15, 16, 17}) info.setSeqInfo(id, "T1", id == 17 ? 'R' : 'F', "lib7");
}

class PairedEndInfoDeathTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test program afresh for the child instead of relying on a
    // bare fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

// --- libraries ---

TEST(PairedEndInfo, LibrariesAndMatePairCompanions) {
    PairedEndInfo info;
    // One call makes two libraries: the paired-end one gets id 0, which is returned, and its
    // mate-pair companion the next id, 1.
    EXPECT_EQ(info.addLibrary("L", P::ILL_PAIREND_LIBRARY), 0);
    ASSERT_EQ(info.libraries.size(), 2u);
    EXPECT_EQ(info.logLibraries.size(), 2u);
    EXPECT_EQ(info.libraries[1].name, "L_matepair");
    EXPECT_EQ(info.getLibraryType(1), P::ILL_MATEPAIR_LIBRARY);
    EXPECT_EQ(info.getMatepairLibraryId(0), 1);
    EXPECT_EQ(info.libraries[1].matePairLibId, INTNULL);

    EXPECT_EQ(info.addLibrary("L", P::SFF_LIBRARY), 0);  // found by name; type kept
    EXPECT_EQ(info.getLibraryType(0), P::ILL_PAIREND_LIBRARY);
    EXPECT_EQ(info.libraries.size(), 2u);
    // The companion has used up id 1, so the next new library is number 2.
    EXPECT_EQ(info.addLibrary("S", P::SFF_LIBRARY), 2);
    EXPECT_EQ(info.libraries[2].matePairLibId, INTNULL);

    EXPECT_EQ(info.getLibraryId(std::string("L_matepair")), 1);
    EXPECT_EQ(info.getLibraryId(std::string("l")), INTNULL);  // byte for byte
    EXPECT_EQ(info.getLibraryId(std::string("S")), 2);
}

// Only a paired-end library has a companion to ask for. The pattern is the text of the failed
// check, with its parentheses escaped for the regular expression.
TEST_F(PairedEndInfoDeathTest, MatePairIdOfAnotherTypeIsAnInternalError) {
    PairedEndInfo info;
    info.addLibrary("S", P::SFF_LIBRARY);
    EXPECT_EXIT(info.getMatepairLibraryId(0), ::testing::ExitedWithCode(255),
                "getLibraryType\\(libId\\) == ILL_PAIREND_LIBRARY");
}

// --- templates ---

TEST(PairedEndInfo, TemplatesBecomePairedOnce) {
    PairedEndInfo info;
    EXPECT_EQ(info.setSeqInfo(10, "T1", 'F', "libA"), 1);
    EXPECT_EQ(info.setSeqInfo(11, "T1", 'f', "libA"), 1);
    ASSERT_EQ(info.libraries.size(), 1u);  // made as a Default library
    EXPECT_EQ(info.libraries[0].type, P::DEFAULT_LIBRARY);
    EXPECT_FALSE(info.templates[0].isPaired);
    // The starting text shows that a lookup that finds no pair leaves the caller's buffer alone.
    stringbuffer out("kept");
    EXPECT_EQ(info.getPairOtherId(10), INTNULL);
    EXPECT_EQ(info.getPairOtherId(11), INTNULL);
    EXPECT_FALSE(info.getPairTemplate(10, out));
    EXPECT_EQ(text(out), "kept");
    EXPECT_EQ(info.libraries[0].numPairs, 0);

    // The first read on the other side makes the template paired and raises numPairs from 0 to 1.
    // Pairs are counted per template, so the second reverse read, 13, leaves the count at 1.
    EXPECT_EQ(info.setSeqInfo(12, "T1", 'R', "libA"), 2);
    EXPECT_EQ(info.getPairOtherId(10), 12);
    EXPECT_EQ(info.getPairOtherId(11), 12);
    EXPECT_EQ(info.getPairOtherId(12), 10);  // the first forward read
    EXPECT_TRUE(info.getPairTemplate(11, out));
    EXPECT_EQ(text(out), "T1");
    EXPECT_EQ(info.libraries[0].numPairs, 1);
    EXPECT_EQ(info.setSeqInfo(13, "T1", 'x', "libA"), 2);  // any other direction is reverse
    EXPECT_EQ(info.libraries[0].numPairs, 1);
    EXPECT_EQ(info.getLibraryId(13), 0);
    EXPECT_EQ(info.getLibraryId(99), INTNULL);

    // A read already filed is only answered.
    EXPECT_EQ(info.setSeqInfo(12, "T2", 'F', "libB"), 1);
    // Neither T2 nor libB was made by that call, and read 12 keeps its place in T1's reverse list.
    EXPECT_EQ(info.templates.size(), 1u);
    EXPECT_EQ(info.libraries.size(), 1u);
    EXPECT_EQ(info.templates[0].reverseIds, std::vector<int32_t>({12, 13}));
    EXPECT_EQ(info.seqInfo.at(12), std::make_pair(0, 1));
}

// Tabs and newlines separate the fields and lines of the state file, so such a name could not be
// read back. The refusal comes when the read is filed, not when the file is written, and ends the
// process; hence the child.
TEST(PairedEndInfo, TemplateNameWithWhiteSpaceIsRefused) {
    for (const char* name : {"T 1", "T\t1", "T1\n"}) {
        const ChildResult r = runInChild([&] {
            PairedEndInfo info;
            info.setSeqInfo(4, name, 'F', "lib");
        });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, std::string("Error:  Template name '") + name +
                             "' of read 4 contains white space, which the project state files cannot hold.\n");
    }
}

// --- the state file ---

TEST(PairedEndInfo, WrittenTextAndRoundTrip) {
    TempDir dir("pairmeta");
    const std::string path = dir.file(".PairMetadata");
    PairedEndInfo info;
    fileLib7(info);
    // A file already in place must be replaced, not added to.
    dir.write(".PairMetadata", "old contents\n");
    info.writeMetadata(path);
    // A library line holds name, type word and companion id, where -2 stands for no companion. A
    // template line starts with a tab and holds the name, the forward ids and the reverse ids.
    EXPECT_EQ(readFileBytes(path), "Version:\t1.1\nlib7\tSFF\t-2\n\tT1\t15,16\t17\n");
    EXPECT_EQ(readFileBytes(path + ".tmp"), "");  // renamed away

    // Libraries of every kind; templates of a library stay together after their library line,
    // in template order, however they were filed.
    info.addLibrary("ill", P::ILL_PAIREND_LIBRARY);
    // T2 is filed before T3, but its library is made here, after ill (1) and the companion (2),
    // and so becomes number 3. In the file T2 therefore comes last. Its empty forward list shows
    // as two tabs in a row.
    info.setSeqInfo(20, "T2", 'R', "fasta");
    info.setSeqInfo(21, "T3", 'F', "ill");
    info.setSeqInfo(22, "T3", 'R', "ill");
    info.setSeqInfo(23, "T4", 'F', "lib7");
    info.setSeqInfo(24, "T4", 'R', "lib7");
    info.writeMetadata(path);
    EXPECT_EQ(readFileBytes(path),
              "Version:\t1.1\n"
              "lib7\tSFF\t-2\n\tT1\t15,16\t17\n\tT4\t23\t24\n"
              "ill\tIllPairedEnd\t2\n\tT3\t21\t22\n"
              "ill_matepair\tIllMatePair\t-2\n"
              "fasta\tDefault\t-2\n\tT2\t\t20\n");

    PairedEndInfo back;
    back.readMetadata(path);
    // Read back in file order: T4 now follows T1.
    PairedEndInfo expected;
    // Libraries are added in file order so that the ids match. Adding ill brings its companion
    // along, as reading the file must do without making a second one from the companion's own
    // line.
    expected.addLibrary("lib7", P::SFF_LIBRARY);
    expected.addLibrary("ill", P::ILL_PAIREND_LIBRARY);
    expected.addLibrary("fasta", P::DEFAULT_LIBRARY);
    for (auto r : std::vector<std::pair<int, std::string>>{{15, "T1"}, {16, "T1"}, {17, "T1"}, {23, "T4"}, {24, "T4"},
                                                           {21, "T3"}, {22, "T3"}, {20, "T2"}}) {
        // Reads 17, 20, 22 and 24 are the reverse ones.
        const bool fwd = r.first != 17 && r.first != 24 && r.first != 22 && r.first != 20;
        const std::string lib = r.second == "T3" ? "ill" : r.second == "T2" ? "fasta" : "lib7";
        expected.setSeqInfo(r.first, r.second, fwd ? 'F' : 'R', lib);
    }
    expectSameTables(expected, back);
    // Pair counts are not in the file; reading works them out again, here from T1 and T4.
    EXPECT_EQ(back.libraries[0].numPairs, 2);
    EXPECT_EQ(back.getPairOtherId(17), 15);
    EXPECT_EQ(back.getMatepairLibraryId(1), 2);

    // And written again, the same bytes.
    const std::string first = readFileBytes(path);
    back.writeMetadata(path);
    PairedEndInfo again;
    again.readMetadata(path);
    again.writeMetadata(path);
    EXPECT_EQ(readFileBytes(path), first);
}

// Library names come from read file names: blanks, quotes, ';', '$' and a leading "Version:"
// all come back, with their templates under them.
TEST(PairedEndInfo, LibraryNamesFromFileNamesRoundTrip) {
    TempDir dir("pairmeta");
    const std::string path = dir.file(".PairMetadata");
    PairedEndInfo info;
    // The library named "Version:" gives a line that starts just like the version line, with that
    // word and a tab, so the reader cannot tell them apart by the first field alone.
    const std::vector<std::string> names = {"a b.sff", "c;d.fastq", "e'f.sff", "$HOME \"q\"", "Version:2.sff",
                                            " lead", "tail ", "Version:"};
    // Each library gets one template with two reads: library l has reads 2l and 2l + 1 under
    // template T(2l). "Version:2.sff" is library 4, hence the T8, 8 and 9 looked for below.
    int id = 0;
    for (const std::string& n : names) {
        info.addLibrary(n, P::SFF_LIBRARY);
        info.setSeqInfo(id, "T" + std::to_string(id), 'F', n);
        info.setSeqInfo(id + 1, "T" + std::to_string(id), 'R', n);
        id += 2;
    }
    info.writeMetadata(path);
    const std::string bytes = readFileBytes(path);
    EXPECT_NE(bytes.find("\nVersion:2.sff\tSFF\t-2\n\tT8\t8\t9\n"), std::string::npos) << bytes;
    PairedEndInfo back;
    back.readMetadata(path);
    expectSameTables(info, back);
    for (size_t l = 0; l < names.size(); ++l) EXPECT_EQ(back.getLibraryId(names[l]), int(l)) << names[l];
    back.writeMetadata(path);
    EXPECT_EQ(readFileBytes(path), bytes);
}

TEST(PairedEndInfo, LongTemplateLinesRoundTrip) {
    TempDir dir("pairmeta");
    const std::string path = dir.file(".PairMetadata");
    PairedEndInfo info;
    // 2000 ids of six digits with their commas take 13,999 characters, and the two lists together
    // about 28,000, all on one line.
    for (int i = 0; i < 2000; ++i) info.setSeqInfo(100000 + i, "big", 'F', "lib");
    for (int i = 0; i < 2000; ++i) info.setSeqInfo(200000 + i, "big", 'R', "lib");
    // A short line after the long one shows that the reader is still in step. With one forward
    // read and no reverse read it adds no pair, so the count stays at 1.
    info.setSeqInfo(5, "small", 'F', "lib");
    info.writeMetadata(path);
    const std::string bytes = readFileBytes(path);
    ASSERT_GT(bytes.find("\n\tsmall"), 20000u);  // one template line longer than 20,000 characters
    PairedEndInfo back;
    back.readMetadata(path);
    expectSameTables(info, back);
    EXPECT_EQ(back.libraries[0].numPairs, 1);
}

TEST(PairedEndInfo, ReadingOlderAndUnusualFiles) {
    // No version line, library lines holding only a name, a template before any library.
    PairedEndInfo info;
    // The version line in the middle is passed over and makes no library. The second T1 line has
    // an empty reverse list, so it adds an unpaired template instead of joining the first T1.
    readFrom(info, "\tT0\t1\t2\nlibA\n\tT1\t3\t4\n\tT1\t5\t\nVersion:\t9\nlibB\tSFFx\t7\n\tT2\t6,7\t8\n");
    ASSERT_EQ(info.libraries.size(), 2u);
    EXPECT_EQ(info.libraries[0].name, "libA");
    EXPECT_EQ(info.libraries[0].type, P::DEFAULT_LIBRARY);
    EXPECT_EQ(info.libraries[0].matePairLibId, INTNULL);
    EXPECT_EQ(info.libraries[1].type, P::SFF_LIBRARY);  // the type word's leading characters
    // The 7 on the libB line is dropped, since an SFF library has no companion.
    EXPECT_EQ(info.libraries[1].matePairLibId, INTNULL);
    EXPECT_EQ(info.logLibraries.size(), 2u);
    ASSERT_EQ(info.templates.size(), 4u);
    EXPECT_EQ(info.templates[0].libraryId, 0);  // before every library line: library 0
    EXPECT_EQ(info.libraries[0].numPairs, 2);   // T0 and the first T1
    EXPECT_EQ(info.libraries[1].numPairs, 1);
    EXPECT_FALSE(info.templates[2].isPaired);
    EXPECT_EQ(info.templateIndex.at("T1"), 2);  // a repeated name maps to the latest
    // With two forward reads, 6 and 7, the reverse read is answered with the first.
    EXPECT_EQ(info.getPairOtherId(8), 6);
    EXPECT_EQ(info.getLibraryId(8), 1);

    PairedEndInfo missing;
    // A file that cannot be opened is no error here: reading returns and the tables stay empty.
    missing.readMetadata("/nonexistent/.PairMetadata");
    EXPECT_TRUE(missing.libraries.empty());
}

TEST(PairedEndInfo, InvalidStateFiles) {
    const std::string plain = "Error:  Invalid format of project state files.\n";
    // The forward list followed by a blank: the rest of the line, then the whole line.
    ChildResult r = readInChild("Version:\t1.1\nlib7\tSFF\t-2\n\tT1\t15,16 17\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, plain + "' 17\n'\n'\tT1\t15,16 17\n'\n");

    // Unlike the case above, these end with the general message alone, without quoting the line.
    // The template without a library fails because no library line follows it; in the test above
    // libA came later and took T0 in as library 0.
    const struct {
        const char* bytes;
        const char* why;
    } cases[] = {
        {"lib7\tSFF\t-2\n\tT1\t15\t17 \n", "reverse ids not followed by the newline"},
        {"lib7\tSFF\t-2\n\tT1\t15\t17", "last line without its newline"},
        {"lib7\tSFF\t-2\n\tT1\t15\t99999999999\n", "an id beyond int"},
        {"lib7\tPaired\t-2\n", "unknown type word"},
        {"lib7\t\n", "empty type word"},
        {"ill\tIllPairedEnd\tx\nill_matepair\tIllMatePair\t-2\n", "non-numeric mate-pair id"},
        {"ill\tIllPairedEnd\n", "no mate-pair id"},
        {"ill\tIllPairedEnd\t5\nill_matepair\tIllMatePair\t-2\n", "mate-pair id outside the table"},
        {"\tT0\t1\t2\n", "a template without any library"},
    };
    for (const auto& c : cases) {
        r = readInChild(c.bytes);
        EXPECT_EQ(r.status, 255) << c.why;
        EXPECT_EQ(r.err, plain) << c.why;
    }
}

TEST(PairedEndInfo, PrintDump) {
    PairedEndInfo info;
    fileLib7(info);
    // A template may lack either side, and the dump shows "-" for the empty list: T2 has no
    // forward read, T3 no reverse read.
    info.setSeqInfo(18, "T2", 'R', "lib7");
    info.setSeqInfo(19, "T3", 'F', "other");
    // Capturing has to begin before print, which writes straight to standard output.
    testing::internal::CaptureStdout();
    info.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Library lib7:  (SFF)\n   T1:  15,16    17\n   T2:  -    18\n"
              "Library other:  (Default)\n   T3:  19    -\n");
}

// --- read removal ---

TEST(PairedEndInfo, RemoveSequencesRenumbers) {
    // Removal is given two things: a map from old read ids to new ones, and the list of libraries
    // to keep. Both the ids and the order of the libraries change, so each index held in the
    // tables has to be rewritten.
    PairedEndInfo info;
    info.addLibrary("A", P::SFF_LIBRARY);
    info.addLibrary("B", P::ILL_PAIREND_LIBRARY);
    info.setSeqInfo(5, "T1", 'F', "A");
    info.setSeqInfo(6, "T1", 'R', "A");
    info.setSeqInfo(7, "T2", 'F', "B");
    info.setSeqInfo(9, "T2", 'R', "B");
    info.setSeqInfo(8, "T3", 'F', "A");
    info.setSeqInfo(10, "T4", 'F', "A");
    info.setSeqInfo(11, "T4", 'R', "A");
    // Gives library A one used distance, so that the zero expected after the removal shows a
    // reset.
    info.addPairDistance(5, 0, 3000);
    // Each old id maps to its new id and whether the read stays. Reads 8 and 11 go, and the new
    // ids close the gap: 7 becomes 5, 9 becomes 6 and 10 becomes 7.
    const std::map<int, std::pair<int, bool>> idMap = {
        {5, {3, true}}, {6, {4, true}}, {7, {5, true}}, {8, {0, false}}, {9, {6, true}}, {10, {7, true}}, {11, {0, false}},
    };
    info.removeSequences(idMap, {"B", "A"});

    ASSERT_EQ(info.libraries.size(), 2u);  // no companion, all Default, in the list's order
    EXPECT_EQ(info.libraries[0].name, "B");
    EXPECT_EQ(info.libraries[1].name, "A");
    for (const auto& lib : info.libraries) {
        EXPECT_EQ(lib.type, P::DEFAULT_LIBRARY);
        EXPECT_EQ(lib.matePairLibId, INTNULL);
        EXPECT_EQ(lib.numPairsUsed, 0);
        EXPECT_EQ(lib.numPairs, 1);  // T1 in A, T2 in B; T4 lost its reverse read
    }
    ASSERT_EQ(info.templates.size(), 3u);  // T3 has no surviving read
    EXPECT_EQ(info.templates[0].name, "T1");
    // T1 still belongs to A, but A was library 0 and is now 1 because the list names B first.
    EXPECT_EQ(info.templates[0].libraryId, 1);
    EXPECT_EQ(info.templates[0].forwardIds, std::vector<int32_t>({3}));
    EXPECT_EQ(info.templates[1].libraryId, 0);
    EXPECT_EQ(info.templates[1].reverseIds, std::vector<int32_t>({6}));
    // Templates keep their order, so with T3 gone T4 moves from index 3 to 2. It has lost read 11
    // and is unpaired, which is why its remaining read, now 7, has no mate.
    EXPECT_EQ(info.templates[2].name, "T4");
    EXPECT_FALSE(info.templates[2].isPaired);
    EXPECT_EQ(info.getPairOtherId(3), 4);
    EXPECT_EQ(info.getPairOtherId(6), 5);
    EXPECT_EQ(info.getPairOtherId(7), INTNULL);
    // Seven reads less the two removed, filed under their new ids 3 to 7.
    EXPECT_EQ(info.seqInfo.size(), 5u);
    EXPECT_EQ(info.templateIndex.count("T3"), 0u);
}

// --- accession-named mates ---

TEST(PairedEndInfo, MatesByAccessionName) {
    TempDir dir("otherids");
    Context ctx(dir.path(), "assembly", false);
    SeqCache store(&ctx, false);
    // The paired-end library takes ids 0 and 1 with its companion, so the SFF library is number 2.
    const int libs[] = {store.pairInfo->addLibrary("fq", P::ILL_PAIREND_LIBRARY),
                        store.pairInfo->addLibrary("sff", P::SFF_LIBRARY)};
    auto addFile = [&](InputFile::FileType type, int lib) {
        SeqFile* f = new SeqFile("unused", &ctx, type);
        f->libraryId = lib;
        store.sfmList.push_back(f);
        return store.getSeqFileCnt() - 1;
    };
    const int fq = addFile(InputFile::FASTQ_FILE, libs[0]);
    const int sff = addFile(InputFile::SFF_FILE, libs[1]);
    // Metadata, error count and accession are indexed by the same read id, so one entry goes to
    // each. The id is taken before the new read is added, which makes the ids run from 0 to 15 in
    // the order of the calls below.
    auto add = [&](const std::string& accno, int flags, int file) {
        const int id = store.getNumSequences();
        store.scmList.push_back(M(100, flags, file, 1));
        store.errorCounts.push_back(0);
        store.accnos.put(id, accno.data(), int(accno.size()));
        return id;
    };
    // A candidate carries both its side and the MATE_RECORDED mark; the two SFF reads below have
    // the side alone.
    const int L = M::PAIR_LEFT | M::MATE_RECORDED, R = M::PAIR_RIGHT | M::MATE_RECORDED;
    const int a = add("r17/2", R, fq), b = add("r17/1", L, fq);        // mates, found in either order
    const int c = add("r18.1", L, fq), d = add("r18_2", R, fq);        // the character before may differ
    const int e = add("r19/1", L, fq), f = add("r19/2x", R, fq);       // not mates
    const int g = add("s1/1", M::PAIR_LEFT, sff), h = add("s1/2", M::PAIR_RIGHT, sff);  // SFF reads
    const int i = add("u/1", 0, fq), j = add("u/2", 0, fq);            // not marked paired
    const int k1 = add("d/1", L, fq), k2 = add("d/1", L, fq), k3 = add("d/2", R, fq);  // equal names
    const int x = add("1", L, fq), y = add("2", R, fq);                // too short
    const int last = add("z", 0, fq);

    // Runs once the reads are complete, since mates are looked for among the names the store holds
    // at that moment.
    store.pairInfo->setOtherIds(&store);
    const PairedEndInfo& info = *store.pairInfo;
    // y is read 14, so the table has 15 places. Read 15 lies past its end, and asking for its mate
    // must still give INTNULL.
    EXPECT_EQ(info.otherIds.size(), size_t(y) + 1);  // up to the largest candidate
    EXPECT_LT(y, last);
    EXPECT_EQ(info.getPairOtherId(a), b);
    EXPECT_EQ(info.getPairOtherId(b), a);
    EXPECT_EQ(info.getPairOtherId(c), d);
    EXPECT_EQ(info.getPairOtherId(d), c);
    for (int id : {e, f, g, h, i, j, k1, x, y, last}) EXPECT_EQ(info.getPairOtherId(id), INTNULL) << id;
    // Equal accessions keep read-id order, so the later "d/1" meets "d/2".
    EXPECT_EQ(info.getPairOtherId(k2), k3);
    EXPECT_EQ(info.getPairOtherId(k3), k2);
    // The three pairs are r17, r18 and the later "d/1" with "d/2"; the SFF names match too but
    // count for nothing.
    EXPECT_EQ(info.libraries[size_t(libs[0])].numPairs, 3);
    EXPECT_EQ(info.libraries[size_t(libs[1])].numPairs, 0);
    EXPECT_EQ(store.getPairOtherId(a), b);

    // Without candidates nothing changes.
    PairedEndInfo empty;
    // The three sevens are a marker: a rebuilt or cleared table would lose them.
    empty.otherIds.assign(3, 7);
    SeqCache none(&ctx, false);
    empty.setOtherIds(&none);
    EXPECT_EQ(empty.otherIds.size(), 3u);
}

// --- linear distance statistics ---

TEST(PairedEndInfo, DistanceEstimates) {
    // Averages come from histogram slots, not from the raw distances. A slot counts as its label
    // plus half its width: 3000 counts as 3050 with slots of 100, and 60000 as 60500 with the
    // slots of 1000 used for long distances.
    const struct {
        std::vector<int> dists;
        // Used is the sum of short and long. Distances of 500000 and more are left out, so the row
        // of ten distances has 8 used.
        int used, shortN, longN;
        // With few values the deviation is set to half the average, as in 3050 and 1525. With
        // eight or more in the window it is measured, but held to at least a quarter: eight equal
        // distances give 3050 / 4 = 762.5, while the row of twelve gives a true 15000.
        float avg, sd;
        // The range is the average plus and minus two deviations, with the lower end held to at
        // least half the average. For 25050 and 15000 the upper end is 55050; the lower would be
        // negative and becomes 12525.
        int minD, maxD;
    } cases[] = {
        {{3000}, 1, 1, 0, 3050, 1525, 1525, 6100},
        {{700}, 1, 1, 0, 750, 375, 375, 2000},                       // upper bound raised to 2000
        {{3000, 3000, 3100}, 3, 3, 0, 9250.0f / 3, 9250.0f / 6, 1541, 6166},  // truncated toward zero
        {std::vector<int>(8, 3000), 8, 8, 0, 3050, 762.5f, 1525, 4575},  // deviation raised to a quarter
        {{3000, 3000, 3000, 3000, 3100, 3100, 3100, 3100, 500000, 700000}, 8, 8, 0, 3100, 775, 1550, 4650},
        {{60000}, 1, 0, 1, 60500, 30250, 30250, 121000},             // long range
        {{100, 100, 100, 100, 10000, 10000, 10000, 10000, 40000, 40000, 40000, 40000},
         12, 12, 0, 25050, 15000, 12525, 55050},                     // the densest window
        {{100, 100, 100, 10000, 10000, 10000, 40000, 40000, 40000}, 9, 9, 0, 25050, 12525, 12525, 50100},
        {{200, 2000, 20000}, 3, 3, 0, 7450, 3725, 3725, 14900},      // no window holds half
    };
    for (const auto& c : cases) {
        PairedEndInfo info;
        info.addLibrary("L", P::SFF_LIBRARY);
        // The estimates are read right after the last distance, with no closing call in between,
        // so adding a distance must keep them up to date.
        for (int d : c.dists) info.addPairDistance(7, 0, d);
        const auto& lib = info.libraries[0];
        const std::string what = "first distance " + std::to_string(c.dists[0]) + " of " + std::to_string(c.dists.size());
        EXPECT_EQ(lib.numPairsUsed, c.used) << what;
        EXPECT_EQ(lib.numShortDists, c.shortN) << what;
        EXPECT_EQ(lib.numLongDists, c.longN) << what;
        EXPECT_FLOAT_EQ(lib.avgDist, c.avg) << what;
        EXPECT_FLOAT_EQ(lib.stdDev, c.sd) << what;
        EXPECT_EQ(lib.minDist, c.minD) << what;
        EXPECT_EQ(lib.maxDist, c.maxD) << what;
    }
}

TEST(PairedEndInfo, HistogramSlotsAndClearing) {
    PairedEndInfo info;
    info.addLibrary("L", P::SFF_LIBRARY);
    info.addLibrary("M", P::SFF_LIBRARY);
    // Set by hand so that the end of the test can show which fields clearing leaves alone.
    info.libraries[0].numPairs = 12;
    info.libraries[0].userSet = true;
    info.libraries[0].userMaxDist = 900;
    // Short distances round to the nearest 100: 49 goes to slot 0, 50 to slot 1, and 49960 to
    // (49960 + 50) / 100 = 500. From 50000 on, the slot is 500 plus the excess rounded to the
    // nearest 1000, so 50499 stays in 500, 50500 goes to 501 and 499999 to 950. The last distance,
    // 500000, is dropped, leaving 8 used.
    for (int d : {0, 49, 50, 49960, 50000, 50499, 50500, 499999, 500000}) info.addPairDistance(1, 0, d);
    // A reference into the vector, read again after the clearing, so no library may be added from
    // here on.
    const auto& lib = info.libraries[0];
    EXPECT_EQ(lib.numPairsUsed, 8);
    EXPECT_EQ(lib.numShortDists, 4);  // 49960 counts as short ...
    EXPECT_EQ(lib.numLongDists, 4);
    EXPECT_EQ(lib.distHist[0], 2);
    EXPECT_EQ(lib.distHist[1], 1);
    EXPECT_EQ(lib.distHist[500], 3);  // ... but shares slot 500 with 50000 and 50499
    EXPECT_EQ(lib.distHist[501], 1);
    EXPECT_EQ(lib.distHist[950], 1);
    // Gives the second library something to clear as well.
    info.addPairDistance(1, 1, 3000);

    info.clearLibraryDistances();
    for (const auto& l : info.libraries) {
        EXPECT_EQ(l.numPairsUsed + l.numShortDists + l.numLongDists + l.minDist + l.maxDist, 0);
        EXPECT_EQ(l.avgDist, 0.0f);
        EXPECT_EQ(l.stdDev, 0.0f);
        for (int k = 0; k < 1000; ++k) ASSERT_EQ(l.distHist[k], 0) << k;
    }
    EXPECT_EQ(lib.numPairs, 12);  // untouched
    EXPECT_TRUE(lib.userSet);
    EXPECT_EQ(lib.userMaxDist, 900);
    EXPECT_EQ(lib.name, "L");
}

TEST_F(PairedEndInfoDeathTest, DistanceChecks) {
    PairedEndInfo info;
    info.addLibrary("L", P::SFF_LIBRARY);
    // The statement runs in a child process, so info here is unchanged and serves the next checks.
    EXPECT_EXIT(info.addPairDistance(0, 0, -1), ::testing::ExitedWithCode(255), "distance >= 0");
    // Library 1 is one past the only id, 0, which tests the upper bound exactly.
    EXPECT_EXIT(info.addPairDistance(0, 1, 10), ::testing::ExitedWithCode(255),
                "libraryId >= 0 && libraryId < \\(int\\) libraries.size\\(\\)");
    info.addPairDistance(0, 5, 500000);  // dropped before the library is looked at
}

TEST(PairedEndInfo, PrintDistTexts) {
    PairedEndInfo info;
    info.addLibrary("few", P::SFF_LIBRARY);
    info.addLibrary("enough", P::SFF_LIBRARY);
    info.addLibrary("user", P::SFF_LIBRARY);
    info.libraries[0].numPairs = 20;
    // With 15 distances the average and deviation print as 0.0, although the range already rests
    // on them: 3050 less and plus 1525 gives 1525..4575. The second library, with 17, prints its
    // values.
    for (int i = 0; i < 15; ++i) info.addPairDistance(0, 0, 3000);
    for (int i = 0; i < 8; ++i) info.addPairDistance(0, 1, 3000);
    for (int i = 0; i < 8; ++i) info.addPairDistance(0, 1, 3100);
    // Falls into the long slot labelled 61000. It is counted as used and printed, but lies outside
    // the densest window and leaves the average at 3100.
    info.addPairDistance(0, 1, 61234);
    // A range set by the user is printed in place of the one worked out from the single distance.
    info.libraries[2].userSet = true;
    info.libraries[2].userMinDist = 1000;
    info.libraries[2].userMaxDist = 8000;
    info.addPairDistance(0, 2, 3000);

    TempDir dir("printdist");
    const std::string path = dir.file("dist.txt");
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    info.printDist(f);
    // A null file is accepted, and the comparison below shows that the call adds nothing to the
    // text already written.
    info.printDist(nullptr);
    fclose(f);
    // Slots without a distance are left out, and a blank line closes each library, the last one
    // too.
    EXPECT_EQ(readFileBytes(path),
              "Library few:   20 pairs, 15 pairs used, 0.0 avgdist, 0.0 stddev, range 1525..4575\n"
              "    3000:  15\n"
              "\n"
              "Library enough:   0 pairs, 17 pairs used, 3100.0 avgdist, 775.0 stddev, range 1550..4650\n"
              "    3000:  8\n"
              "    3100:  8\n"
              "   61000:  1\n"
              "\n"
              "Library user:   0 pairs, 1 pairs used, 0.0 avgdist, 0.0 stddev, range 1000..8000\n"
              "    3000:  1\n"
              "\n");
}
