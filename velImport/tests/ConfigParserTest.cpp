/*
 * Tests how configuration text becomes a flat list of nodes, and how MIDParser builds MID sets
 * from such files. Inputs are written to a temporary directory and parsed from there. Inputs that
 * must fail are parsed in a child process, since the parser ends the process on an error, and the
 * child's exit status and error text are compared.
 */
#include "import/ConfigParser.h"

#include <gtest/gtest.h>

#include <string>

#include "ProjectFixture.h"
#include "TempDir.h"
#include "import/MIDParser.h"

namespace {
// "name=v1|v2" per node, joined by ';'.
std::string nodesOf(const std::string& text) {
    TempDir dir("cfgparser");
    ConfigParser p(dir.write("c.parse", text), "[Root]", "", "");
    std::string s;
    for (const NODE& n : p.nodes) {
        if (!s.empty()) s += ";";
        s += n.name + "=";
        for (size_t i = 0; i < n.values.size(); ++i) s += (i ? "|" : "") + n.values[i];
    }
    return s;
}

struct ReadCase {
    const char* what;
    const char* text;
    const char* nodes;
};

// Nodes come in text order with their full path, and a group has no values. Leading blanks of an
// unquoted value are dropped but trailing ones stay, so "x , ACGT , 1 ;" gives "x ", "ACGT " and
// "1 ". A quoted value cut off by the end of the text before its semicolon leaves no node, while k
// = v; in unclosed groups is kept.
const ReadCase kRead[] = {
    {"group and key", "KORAMIDS { MID = \"MID1\", ACGTTGCA, 2; }",
     "[Root]::KORAMIDS=;[Root]::KORAMIDS::MID=MID1|ACGTTGCA|2"},
    {"blanks before separators belong to the value", "mid = x , ACGT , 1 ;", "[Root]::mid=x |ACGT |1 "},
    {"comments between tokens", "g /*c*/{ k /* c */ = /*c*/ \"v\" ; }", "[Root]::g=;[Root]::g::k=v"},
    {"comment inside an unquoted value", "k = a/*c*/b;", "[Root]::k=a/*c*/b"},
    {"no blank before { or =", "g{a=b;}", "[Root]::g=;[Root]::g::a=b"},
    {"quoted value spans lines", "k = \"a\nb\";", "[Root]::k=a\nb"},
    {"end after a quoted value", "g { k = \"v\"", "[Root]::g="},
    {"end inside open groups", "g { h { k = v; ", "[Root]::g=;[Root]::g::h=;[Root]::g::h::k=v"},
    {"missing ; runs on over } to the next ;", "g { a = x\n}\nb = y;", "[Root]::g=;[Root]::g::a=x\n}\nb = y"},
    {"same name twice", "k = 1; k = 2;", "[Root]::k=1;[Root]::k=2"},
};

TEST(ConfigParser, ReadsNodes) {
    for (const ReadCase& c : kRead) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nodesOf(c.text), c.nodes);
    }
}

// The nodes are numbered 0 S, 1 MID (a, b), 2 MID (c), 3 T, 4 x inside T, 5 S2. P is put between
// the root and each name.
TEST(ConfigParser, Queries) {
    TempDir dir("cfgparser");
    ConfigParser p(dir.write("c.parse", "S { MID = a, b; MID = c; T { x = 1; } }\nS2 { }"), "[Root]", "P", "");
    EXPECT_EQ(p.idxGetId(0), "[Root]::P::S");
    EXPECT_EQ(p.getChildrenIndexes("[Root]::P"), (std::vector<int>{0, 5}));
    // Only direct children count: x, node 4, lies one level deeper and is left out.
    EXPECT_EQ(p.getChildrenIndexes("[Root]::P::S"), (std::vector<int>{1, 2, 3}));
    // The second argument counts nodes of the same name from 1, so 2 finds the second MID and 3
    // finds none.
    EXPECT_EQ(p.getIndex("[Root]::P::S::MID", 2), 2);
    EXPECT_EQ(p.getIndex("[Root]::P::S::MID", 3), -1);
    EXPECT_EQ(p.getValue("[Root]::P::S::MID"), "a");
    // Values are counted in the first MID node only (a and b), while getNumGroups counts the nodes
    // that share the name.
    EXPECT_EQ(p.getNumValues("[Root]::P::S::MID"), 2);
    EXPECT_EQ(p.getNumGroups("[Root]::P::S::MID"), 2);
    EXPECT_EQ(p.getGroupIndexes("[Root]::P::S::MID"), (std::vector<int>{1, 2}));
    // Indexes outside 0 to 5 give empty results instead of an error.
    EXPECT_EQ(p.idxGetValues(9), std::vector<std::string>());
    EXPECT_EQ(p.idxGetValue(-1), "");
    EXPECT_EQ(ConfigParser::getShortName("[Root]::P::S::MID"), "MID");
    EXPECT_EQ(ConfigParser::getShortName("plain"), "plain");
}

TEST(ConfigParser, FormatErrors) {
    TempDir dir("cfgparser");
    // In order: no name before =, two words before {, a quote that is never closed, and an
    // unquoted value that meets the end of the text without a semicolon.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"= x;", "Error:  Invalid file format 1:  "},
        {"g h { }", "Error:  Invalid file format 2: "},
        {"k = \"open;", "Error:  Invalid file format 3:  "},
        {"k = open", "Error:  Invalid file format 4:  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.write("bad.parse", c.text);
        const ChildResult r = runInChild([&] { ConfigParser p(path, "[Root]", "", ""); });
        // An exit code of -1 reaches the parent as 255, since only its low eight bits are kept.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, std::string(c.message) + path + "\n");
    }
    const std::string missing = dir.file("none.parse");
    const ChildResult r = runInChild([&] { ConfigParser p(missing, "[Root]", "", ""); });
    EXPECT_EQ(r.err, "Error:  Couldn't open the file:  " + missing + "\n");
}

TEST(MIDConfig, LoadsSets) {
    TempDir dir("midconfig");
    const std::string path =
        dir.write("m.parse", "KORAMIDS { MID = \"MID1\", ACGTTGCA, 2; mid = M2, acgt, 0, ttgg; }\nEMPTY = 1;\n");
    MIDParser p(path, 0);
    ASSERT_TRUE(p.configLoaded);
    // Must come before the lookups below, because operator[] on a map adds a missing set and would
    // hide its absence.
    ASSERT_EQ(p.midSets.size(), 2u);
    // A plain key at the top level also makes a set, one without MIDs.
    EXPECT_TRUE(p.midSets["EMPTY"].empty());
    const std::vector<MIDInfo>& k = p.midSets["KORAMIDS"];
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[0].nameKey, "MID1");
    EXPECT_EQ(k[0].seq, "ACGTTGCA");
    EXPECT_EQ(k[0].numErrors, 2);
    EXPECT_FALSE(k[0].hasThreepSeq);
    EXPECT_EQ(k[0].threepNumErrors, 0);
    EXPECT_EQ(k[1].name, "M2");
    // Sequences are stored in upper case, and the key mid works as well as MID.
    EXPECT_EQ(k[1].seq, "ACGT");
    EXPECT_TRUE(k[1].hasThreepSeq);
    EXPECT_EQ(k[1].threepSeq, "TTGG");
    // The fourth value is the 3' sequence. It has no error count in the file and gets 2 here,
    // although the 5' count is 0.
    EXPECT_EQ(k[1].threepNumErrors, 2);
}

TEST(MIDConfig, Errors) {
    TempDir dir("midconfig");
    // Set names differ only by case in the first row and still clash. In the row with "x , ACGT ,
    // 1 ;" the blank kept before the comma makes the sequence invalid.
    const struct {
        const char* text;
        const char* message;  // after "Error:  The ... file <path> "
    } cases[] = {
        {"kora { } KORA { }", "contains multiple definitions of set 'KORA'.\n"},
        {"S { G { } }", "has invalid format for  MID set 'S' (element: 'G').\n"},
        {"S { NAME = a, ACGT, 1; }", "has invalid format for  MID set 'S' (element: 'NAME').\n"},
        {"S { MID = a, ACGT; }", "has invalid format for  MID set 'S' : an MID line does not have 3 or 4 values.\n"},
        {"S { MID = \"\", ACGT, 1; }", "has an empty name for  an MID line in set 'S'.\n"},
        {"S { MID = x , ACGT , 1 ; }", "has an invalid 5' DNA sequence 'ACGT ' for  MID 'x ' in set 'S'.\n"},
        {"S { MID = a, ACGT, x1; }", "has an invalid 5' 'NumError' value  of 'x1' for MID 'a' in set 'S'.\n"},
        {"S { MID = a, ACGT, 1, AXG; }", "has an invalid 3' DNA sequence 'AXG' for  MID 'a' in set 'S'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.write("bad.parse", c.text);
        const ChildResult r = runInChild([&] { MIDParser p(path, 0); });
        EXPECT_EQ(r.status, 255);
        // Two openings are in use and the table does not say which belongs to a row, so the right
        // one is picked from the output before the whole text is compared.
        const std::string lead = std::string(r.err.find("MID configuration") != std::string::npos
                                                  ? "Error:  The MID configuration file "
                                                  : "Error:  The configuration file ") +
                                 path + " ";
        EXPECT_EQ(r.err, lead + c.message);
    }
}
}  // namespace
