/*
 * Tests how MIDParser splits a descriptor such as MIDA,MIDB@run1 into a file text and a list of
 * MIDs, looked up in a configuration file or read as bare DNA. Two tables drive most of it, one
 * with expected results and one with expected error messages. Each row names the configuration it
 * needs, which ConfigFiles writes just before the parser is built. The last tests cover the split
 * helpers, the custom text form and the installed configuration.
 */
#include "import/MIDParser.h"

#include <gtest/gtest.h>

#include <string>

#include "ProjectFixture.h"
#include "TempDir.h"
#include "util/IntNull.h"

namespace {
// Dup in A and DUP in B clash once case is ignored, so the bare name is ambiguous and needs a set
// in front. MIDB has a 3' sequence. TANMIDS is left out so that other configurations can test the
// default sets.
const char* const kConfig =
    "/* sets for the parser tests */\n"
    "A { MID = \"MIDA\", \"ACGTACGTAC\", 1; MID = \"Dup\", \"AACCGGTTAA\", 2; }\n"
    "B { MID = \"MIDB\", \"ggttaaccgg\", 3, \"ttggccaa\"; MID = \"DUP\", \"TTAACCGGTT\", 2; }\n"
    "KORAMIDS { MID = \"K1\", \"CAGTCAGTCA\", 2; MID = \"K3\", \"GTCAGTCAGT\", 1; }\n";
const char* const kTanOnly = "TANMIDS { MID = \"T1\", \"CCAATTGGCC\", 2; MID = \"T2\", \"GGCCAATTGG\", 0; }\n";

// "nameKey/name/seq/errors[/3'seq/3'errors]" per MID, joined by ';'.
std::string describe(const std::vector<MIDInfo>& mids) {
    std::string s;
    for (const MIDInfo& m : mids) {
        if (!s.empty()) s += ";";
        s += m.nameKey + "/" + m.name + "/" + m.seq + "/" + std::to_string(m.numErrors);
        if (m.hasThreepSeq) s += "/" + m.threepSeq + "/" + std::to_string(m.threepNumErrors);
    }
    return s;
}

// NONE stands for a path at which no file is written, so configLoaded stays false. NO_DEFAULTS has
// a set, but neither KORAMIDS nor TANMIDS.
enum Config { NONE, MAIN, TAN_ONLY, NO_DEFAULTS };

// Owns the directory, so it must outlive the parsers' use of the paths it returns. Each call to
// path writes the file again.
struct ConfigFiles {
    TempDir dir{"midparser"};
    std::string path(Config c) const {
        if (c == MAIN) return dir.write("MIDConfig.parse", kConfig);
        if (c == TAN_ONLY) return dir.write("tan.parse", kTanOnly);
        if (c == NO_DEFAULTS) return dir.write("other.parse", "A { MID = X, ACGT, 1; }\n");
        return dir.file("missing.parse");
    }
};

struct ParseCase {
    const char* descriptor;
    Config config;
    const char* fileDesc;
    // The set of the last MID found by name: MIDA from A followed by MIDB from B gives B. Whole
    // sets, bare sequences and descriptors without MIDs leave it empty.
    const char* setName;
    const char* mids;
};

// The text splits at the first @, so MIDA@y@run1 leaves y@run1 as the file. Empty list entries are
// skipped. MIDA/ keeps the count 1 from the configuration, while a bare sequence has 0 unless a
// number follows the slash. The name stays as typed, and nameKey is its upper-case form, or empty
// for a bare sequence, which needs no configuration file.
const ParseCase kParsed[] = {
    {"run1", NONE, "run1", "", ""},
    {"@run1", MAIN, "run1", "", ""},
    {"mida,MIDB@run1", MAIN, "run1", "B", "MIDA/mida/ACGTACGTAC/1;MIDB/MIDB/GGTTAACCGG/3/TTGGCCAA/2"},
    {"KORAMIDS:K1/2,K3@run1", MAIN, "run1", "KORAMIDS", "K1/K1/CAGTCAGTCA/2;K3/K3/GTCAGTCAGT/1"},
    {"koramids@run1", MAIN, "run1", "", "K1/K1/CAGTCAGTCA/2;K3/K3/GTCAGTCAGT/1"},
    {"KORAMIDS+TANMIDS@run1", TAN_ONLY, "run1", "", "T1/T1/CCAATTGGCC/2;T2/T2/GGCCAATTGG/0"},
    {"ACGTAGCT@run1", MAIN, "run1", "", "/ACGTAGCT/ACGTAGCT/0"},
    {"acgtagct/1@run1", MAIN, "run1", "", "/acgtagct/ACGTAGCT/1"},
    {"MIDA/@run1", MAIN, "run1", "A", "MIDA/MIDA/ACGTACGTAC/1"},
    {"MIDA,,MIDB@run1", MAIN, "run1", "B", "MIDA/MIDA/ACGTACGTAC/1;MIDB/MIDB/GGTTAACCGG/3/TTGGCCAA/2"},
    {"MIDA@y@run1", MAIN, "y@run1", "A", "MIDA/MIDA/ACGTACGTAC/1"},
    {"ACGT@run1", NONE, "run1", "", "/ACGT/ACGT/0"},
    {"b:dup@run1", MAIN, "run1", "B", "DUP/dup/TTAACCGGTT/2"},
};

TEST(MIDParser, ParsesDescriptors) {
    ConfigFiles s;
    for (const ParseCase& c : kParsed) {
        SCOPED_TRACE(c.descriptor);
        MIDParser p(s.path(c.config), 0);
        EXPECT_EQ(p.configLoaded, c.config != NONE);
        const int n = p.parseOne(c.descriptor);
        EXPECT_EQ(p.fileDesc, c.fileDesc);
        EXPECT_EQ(p.midSetName, c.setName);
        EXPECT_EQ(describe(p.midList), c.mids);
        // The return value is the number of MIDs, 0 for a plain file.
        EXPECT_EQ(n, int(p.midList.size()));
    }
}

// ReadImport::expandItems parses each argument with the same parser, so MIDs left over from one
// argument would be given to the next file.
TEST(MIDParser, NewCallDiscardsOldResults) {
    ConfigFiles s;
    MIDParser p(s.path(MAIN), 0);
    p.parseOne("KORAMIDS:K1@a");
    EXPECT_EQ(p.parseOne("b"), 0);
    EXPECT_EQ(p.fileDesc, "b");
    EXPECT_TRUE(p.midSetName.empty());
    EXPECT_TRUE(p.midList.empty());
}

struct ErrorCase {
    const char* descriptor;
    Config config;
    const char* message;
};

// The count is what follows the first slash, so MIDA/2/3 fails on 2/3. A sequence after a set name
// is refused, although the same sequence alone is accepted. With NONE, a name fails for lack of
// the file before it can be reported as unknown.
const ErrorCase kErrors[] = {
    {"/2@run1", MAIN, "Error:  Invalid (empty) MID found in string '/2'.\n"},
    {"MIDA/2/3@run1", MAIN, "Error:  Invalid 'NumError' value of '2/3' for MID 'MIDA'.\n"},
    {"MIDA/-1@run1", MAIN, "Error:  Invalid 'NumError' value of '-1' for MID 'MIDA'.\n"},
    {"KORAMIDS:@run1", MAIN, "Error:  No MID names are given after MID set name 'KORAMIDS'.\n"},
    {"KORAMIDS:ACGT@run1", MAIN, "Error:  Cannot specify MID set 'KORAMIDS' with custom MID (DNA Seq: 'ACGT').\n"},
    {"DUP@run1", MAIN, "Error:  Multiple definitions of MID 'DUP' were found in MID set(s).\n"},
    {"MIDA@run1", NONE,
     "Error:  Multiplexing names appear on the command-line, but the MID configuration file cannot be found.\n"},
    {"KORAMIDS:K1@run1", NONE,
     "Error:  Multiplexing names appear on the command-line, but the MID configuration file cannot be found.\n"},
    {"XYZ@run1", MAIN, "Error: MID 'XYZ' is neither a valid MID name nor a valid DNA sequence.\n"},
    {"NOSET:K1@run1", MAIN, "Error:  MID set 'NOSET' does not exist in configuration file.\n"},
    {"KORA MIDS:K1@run1", MAIN, "Error:  Invalid character(s) found in MID set name 'KORA MIDS':  'KORA MIDS:K1@run1'.\n"},
    {"A:K1:K3@run1", MAIN, "Error:  Invalid character(s) found in MID Name: 'K1:K3'.\n"},
    {"KORAMIDS+TANMIDS@run1", NO_DEFAULTS, "Error:  Default MID sets koraMIDs and tanMIDs do not exist in configuration file.\n"},
};

TEST(MIDParser, ErrorsPrintMessageAndUsage) {
    ConfigFiles s;
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(c.descriptor);
        const std::string path = s.path(c.config);
        const std::string descriptor = c.descriptor;
        const ChildResult r = runInChild([&] {
            MIDParser p(path, 0);
            p.parseOne(descriptor);
        });
        EXPECT_EQ(r.status, 255);
        // Position 0 means that the output starts with the message; the usage text that follows is
        // searched for separately.
        EXPECT_EQ(r.err.find(c.message), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage:  <Program_Name> <Program_Params> <Multiplex_ID_Params>\n"
                             "        where Multiplex_ID_Params is of the form:\n"),
                  std::string::npos);
    }
}

TEST(MIDParser, SplitHelpers) {
    const MIDParser::SplitResult r = MIDParser::split("a:b:c", ":");
    EXPECT_TRUE(r.found);
    // Only the first separator splits, so the rest keeps its own.
    EXPECT_EQ(r.before, "a");
    EXPECT_EQ(r.after, "b:c");
    EXPECT_FALSE(MIDParser::split("abc", ":").found);
    // Empty parts are dropped at the start, in the middle and at the end.
    EXPECT_EQ(MIDParser::splitMulti(",a,,b,", ","), (std::vector<std::string>{"a", "b"}));
    // An empty string passes as a number, in line with the descriptor MIDA/, whose empty count is
    // accepted above.
    EXPECT_TRUE(MIDParser::isNumber(""));
    EXPECT_FALSE(MIDParser::isNumber("1a"));
}

TEST(MIDParser, CustomText) {
    // Entries are separated by slashes and hold name, sequence and error count. They form the set
    // CUSTOM, and the names are joined in upper case as A,B.
    MIDParser p(std::string("a:acgt:1/b:GGCC:0"));
    EXPECT_FALSE(p.configLoaded);
    EXPECT_EQ(p.customMidNames, "A,B");
    ASSERT_EQ(p.midSets.count("CUSTOM"), 1u);
    EXPECT_EQ(describe(p.midSets["CUSTOM"]), "A/a/ACGT/1;B/b/GGCC/0");
    // Builds the descriptor the way ReadImport::expandItems does, with the names and @ in front of
    // the file.
    EXPECT_EQ(p.parseOne(p.customMidNames + "@r.sff"), 2);
    EXPECT_EQ(p.midSetName, "CUSTOM");

    // The bad texts lack the error count, hold no entry at all, or have a sequence that is not
    // DNA.
    for (const auto& c : {std::make_pair("a:acgt", "Error:  Invalid velImport GUI custom parameter value:  a:acgt\n"),
                          std::make_pair("", "Error:  Invalid velImport GUI parameter list:  No custom values found.\n"),
                          std::make_pair("a:xyz:1", "Error:  Invalid velImport GUI custom parameter value:  a:xyz:1\n")}) {
        SCOPED_TRACE(c.first);
        const std::string text = c.first;
        const ChildResult r = runInChild([&] { MIDParser bad(text); });
        EXPECT_EQ(r.status, 255);
        // The whole output is compared, so unlike descriptor errors these print no usage text.
        EXPECT_EQ(r.err, c.second);
    }
}

TEST(MIDParser, InstalledConfigurationHoldsTheDefaultSets) {
    MIDParser p(std::string(VEL_SOURCE_DIR) + "/config/MIDConfig.parse", 0);
    ASSERT_TRUE(p.configLoaded);
    ASSERT_EQ(p.midSets.size(), 2u);
    std::vector<std::string> all;
    for (const auto& set : p.midSets)
        for (const MIDInfo& m : set.second) {
            // The comparison below walks exactly 10 positions and relies on this length.
            EXPECT_EQ(m.seq.size(), 10u);
            all.push_back(m.seq);
        }
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) {
            // Counts differing positions for each pair across both sets. With at least 4, a
            // sequence with one wrong base is 1 away from its own MID and still 3 or more from any
            // other.
            int diff = 0;
            for (size_t k = 0; k < 10; ++k) diff += all[i][k] != all[j][k];
            EXPECT_GE(diff, 4) << all[i] << " " << all[j];
        }
    EXPECT_EQ(p.parseOne("KORAMIDS+TANMIDS@x"), int(all.size()));
    EXPECT_EQ(p.parseOne("MID1,TAN2@x"), 2);
    // The two names come from different sets, and the set of the last one, TAN2, is reported.
    EXPECT_EQ(p.midSetName, "TANMIDS");
}
}  // namespace
