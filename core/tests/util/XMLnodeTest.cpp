/*
 * Checks writing XMLnode trees to files, reading them back, and the second, string-based reader
 * around parse. Most tests build a tree or a small document, pass it through writeXMLFile or
 * readXMLFile, and compare either the exact bytes or the compact text made by dump. Malformed
 * documents end the process in readXMLFile, so those cases run as death tests. Trees are made on
 * the heap and released with deleteTree by the test that holds them.
 */
#include "util/XMLnode.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TempDir.h"

namespace {

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

/// Compact text of a tree: name, "=value" for a leaf, children in brackets.
std::string dump(XMLnode* n) {
    // A node without a name adds nothing here, so the root that readXMLFile returns shows up as
    // text starting with a bracket, as in "[A[B=1,C]]".
    std::string s = n->getName();
    if (!n->getValue().empty()) s += "=" + n->getValue();
    if (n->getFirstChild() != nullptr) {
        s += "[";
        for (XMLnode* c = n->getFirstChild(); c != nullptr; c = c->getNextSibling())
            s += dump(c) + (c->getNextSibling() ? "," : "");
        s += "]";
    }
    return s;
}

// Lists a directory in the order readdir gives, which is not sorted. Names starting with a dot are
// left out, and with them "." and "..". The path must name a directory that can be opened.
std::vector<std::string> entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Covers the three shapes of element: a leaf with a value, a group with a child, and an element
// with neither. The caller owns the tree and releases it with one deleteTree on the top node.
XMLnode* exampleTree() {
    auto* top = new XMLnode("Top");
    top->addChild(new XMLnode("One", "1"));
    auto* group = new XMLnode("Group");
    group->addChild(new XMLnode("Two", "2"));
    top->addChild(group);
    top->addChild(new XMLnode("Nil"));
    return top;
}

TEST(XMLnode, ExampleIsWrittenExactlyAndReadBack) {
    TempDir dir;
    std::string path = dir.file("p.xml");
    XMLnode* top = exampleTree();
    ASSERT_TRUE(writeXMLFile(path, top));
    // Blank lines surround the children of the top element only; the nested Two gets indentation
    // but no blank lines. An element without value and children is written as a single "<Nil/>".
    EXPECT_EQ(readFileBytes(path), kHeader +
                                       "<Top>\n"
                                       "\n"
                                       "  <One>1</One>\n"
                                       "\n"
                                       "  <Group>\n"
                                       "    <Two>2</Two>\n"
                                       "  </Group>\n"
                                       "\n"
                                       "  <Nil/>\n"
                                       "\n"
                                       "</Top>\n");
    XMLnode* root = readXMLFile(path);
    ASSERT_NE(root, nullptr);
    // The reader returns a nameless node that holds the top-level elements, so Top is its first
    // child and not the root itself.
    EXPECT_EQ(dump(root), "[Top[One=1,Group[Two=2],Nil]]");
    EXPECT_EQ(root->getFirstChild()->getNextSibling(), nullptr);
    deleteTree(root);

    // Rewriting replaces the file whole; no temporary file is left behind.
    top->getFirstChild()->setValue("111");
    ASSERT_TRUE(writeXMLFile(path, top));
    root = readXMLFile(path);
    EXPECT_EQ(dump(root), "[Top[One=111,Group[Two=2],Nil]]");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"p.xml"});
    deleteTree(root);
    deleteTree(top);
    // A null tree is accepted and nothing happens.
    deleteTree(nullptr);
}

TEST(XMLnode, CommentAttributeOnLeavesOnly) {
    TempDir dir;
    auto* top = new XMLnode("Top");
    top->addChild(new XMLnode("Key", "v", "a remark"));
    // With an empty value the element is written in its short form, which carries no comment
    // attribute.
    top->addChild(new XMLnode("Empty", "", "dropped"));
    ASSERT_TRUE(writeXMLFile(dir.file("c.xml"), top));
    EXPECT_EQ(readFileBytes(dir.file("c.xml")),
              kHeader + "<Top>\n\n  <Key comment=\"a remark\">v</Key>\n\n  <Empty/>\n\n</Top>\n");
    deleteTree(top);
}

TEST(XMLnode, MarkupInValuesRoundTrips) {
    TempDir dir;
    struct Case {
        const char* value;
        const char* written;  // as it appears between the tags
    };
    // An ampersand is escaped even where it already starts a reference, so "R&amp;D" becomes
    // "R&amp;amp;D" and reads back unchanged. A newline has to be written as "&#10;" because the
    // reader joins lines without keeping the break. Quotes stay as they are in a value but become
    // "&quot;" inside the comment attribute.
    const Case cases[] = {
        {"/data/run 1/reads.sff", "/data/run 1/reads.sff"},  // plain values are unchanged
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"/x/<!-- not a comment -->", "/x/&lt;!-- not a comment --&gt;"},
        {"R&amp;D", "R&amp;amp;D"},
        {"two\nlines", "two&#10;lines"},
        {"  keeps blanks \"quoted\" 'single'  ", "  keeps blanks \"quoted\" 'single'  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto* top = new XMLnode("Top");
        top->addChild(new XMLnode("Path", c.value, "a \"<&>\" note"));
        ASSERT_TRUE(writeXMLFile(dir.file("m.xml"), top));
        deleteTree(top);
        EXPECT_EQ(readFileBytes(dir.file("m.xml")),
                  kHeader + "<Top>\n\n  <Path comment=\"a &quot;&lt;&amp;&gt;&quot; note\">" + c.written +
                      "</Path>\n\n</Top>\n");
        // The reader does not take attributes apart; drop the comment to read the value back.
        top = new XMLnode("Top");
        top->addChild(new XMLnode("Path", c.value));
        ASSERT_TRUE(writeXMLFile(dir.file("m.xml"), top));
        deleteTree(top);
        XMLnode* root = readXMLFile(dir.file("m.xml"));
        // Two steps down: from the nameless root to Top, then to Path.
        EXPECT_EQ(root->getFirstChild()->getFirstChild()->getValue(), c.value);
        deleteTree(root);
    }
}

TEST(XMLnode, ReaderEdgeCases) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* file;
        const char* tree;
    };
    // The dropped comment line takes the element B on the same line with it, which leaves only C.
    // Character references are decoded in decimal and hexadecimal, while an unknown name or a
    // reference without its semicolon stays as plain text.
    const Case cases[] = {
        {"blanks kept", "<A>\n  <B>  x y  </B>\n</A>\n", "[A[B=  x y  ]]"},
        {"value over two lines", "<A><B>first\n   second</B></A>", "[A[B=first   second]]"},
        {"comment line dropped whole", "<A>\n<B>1</B> <!-- note -->\n<C>2</C>\n</A>", "[A[C=2]]"},
        {"no markup", "just text\n", ""},
        {"text between children ignored", "<A> junk <B>1</B> more <C/></A>", "[A[B=1,C]]"},
        {"character references", "<A><B>&#65;&#x42;&unknown;&amp</B></A>", "[A[B=AB&unknown;&amp]]"},
        {"two top-level elements", "<A>1</A><B>2</B>", "[A=1,B=2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XMLnode* root = readXMLFile(dir.write("r.xml", c.file));
        // Even a text without markup gives a root, with no children and an empty dump; null is the
        // answer for a file that can't be opened.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(dump(root), c.tree);
        deleteTree(root);
    }
    EXPECT_EQ(readXMLFile(dir.file("missing.xml")), nullptr);

    XMLnode parent;
    // The end of the range is exclusive: A fills positions 2 to 9, and B starts at 10, so it is
    // left out.
    readString(&parent, "xx<A>1</A><B>2</B>", 2, 10);  // only elements starting in the range
    EXPECT_EQ(dump(&parent), "[A=1]");
    // The parent lives on the stack, so only the node the reader made goes to deleteTree.
    deleteTree(parent.getFirstChild());
}

TEST(XMLnodeDeathTest, MalformedDocumentsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::string kStart = "Error:  Invalid format of XML file.\nCan't find end of start tag:  ";
    const std::string kEnd = "Error:  Invalid format of XML file.\nError:  Cannot find endtag ";
    struct Case {
        const char* what;
        const char* file;
        std::string message;
    };
    // The messages follow from how the reader cuts the text. Everything between '<' and '>' counts
    // as the name, so an attribute becomes part of the end tag searched for, and "</A>" on its own
    // is a start tag named "/A" that wants "<//A>". With nested equal names the first "</A>"
    // closes the outer element, leaving "<A>x" as its content, and the inner one finds no end tag
    // in "x".
    const Case cases[] = {
        {"unterminated start tag", "<A><B</A>", kStart + "<B\n"},
        {"attribute", "<A><Key comment=\"c\">v</Key></A>", kEnd + "</Key comment=\"c\"> in v</Key>\n"},
        {"same name nested", "<A><A>x</A></A>", kEnd + "</A> in x\n"},
        {"raw '<' in a value", "<A><B>a<b</B></A>", kStart + "a<b\n"},
        {"doctype", "<!DOCTYPE x>\n<A>1</A>", kEnd + "</!DOCTYPE x> in <A>1</A>\n"},
        {"stray end tag", "</A>", kEnd + "<//A> in \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.write("bad.xml", c.file);
        std::string escaped;
        for (char ch : c.message) {
            // The expected message is matched as a regular expression, so characters with a
            // special meaning there need a backslash.
            if (strchr("\\^$.|?*+()[]{}", ch)) escaped += '\\';
            escaped += ch;
        }
        EXPECT_EXIT(readXMLFile(path), ::testing::ExitedWithCode(255), escaped);
    }
}

TEST(XMLnode, WriteFailuresAreReported) {
    TempDir dir;
    XMLnode* top = exampleTree();
    EXPECT_FALSE(writeXMLFile(dir.file("no/dir/p.xml"), top));
    EXPECT_FALSE(writeXMLFile(dir.file("p.xml"), nullptr));

    // A symbolic link in the file's place is replaced by the file; its target stays as it was.
    std::string target = dir.write("target.xml", "old");
    ASSERT_EQ(symlink(target.c_str(), dir.file("link.xml").c_str()), 0);
    ASSERT_TRUE(writeXMLFile(dir.file("link.xml"), top));
    struct stat st;
    // lstat looks at the entry itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(lstat(dir.file("link.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFileBytes(dir.file("link.xml")).substr(0, kHeader.size()), kHeader);
    EXPECT_EQ(readFileBytes(target), "old");
    deleteTree(top);
}

TEST(XMLnode, SecondReader) {
    XMLnode n;
    // parse puts the elements into the node it is given, and here that node itself takes the name
    // Top, so the dump has no outer brackets.
    EXPECT_EQ(parse(&n, "<Top><One>1</One><Group><Two>2</Two></Group><Nil/></Top>", 0, 0), 0);
    EXPECT_EQ(dump(&n), "Top[One=1,Group[Two=2],Nil]");
    deleteTree(n.getFirstChild());

    // The result is the position of the first '>' or blank after the name: in "<Nil/>" the '>'
    // stands at 5, in "<Key comment" the blank at 4. Without either it is the length of the text,
    // 3 for "abc".
    EXPECT_EQ(getNextTag("<Nil/>", 0), 5);
    EXPECT_EQ(getNextTag("<Top>", 0), 4);
    EXPECT_EQ(getNextTag("<Key comment", 0), 4);
    EXPECT_EQ(getNextTag("abc", 0), 3);
    // Gives the first complete element with its tags, skipping blanks before it, and an empty
    // string when there is no element or its end tag is absent.
    EXPECT_EQ(getSubTag("  <One>1</One><Two>2</Two>"), "<One>1</One>");
    EXPECT_EQ(getSubTag("<Nil/><One>1</One>"), "<Nil/>");
    EXPECT_EQ(getSubTag("no markup"), "");
    EXPECT_EQ(getSubTag("<One>unterminated"), "");
    EXPECT_TRUE(noFurtherSubtags("<A/>"));

    XMLnode lost;
    // Unlike readXMLFile, parse reports an absent end tag on standard output and returns, keeping
    // the rest of the text as the value. Capturing has to start before the call.
    testing::internal::CaptureStdout();
    parse(&lost, "<A>never closed", 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "XML parsing error:  unable to find tag end.\n");
    EXPECT_EQ(lost.getValue(), "never closed");
}

}  // namespace
