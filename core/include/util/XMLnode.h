#pragma once
#include <fstream>
#include <string>
#include <utility>

/// One element of a small XML tree: a name, and either a text value or child elements.
/// A tree owns its nodes (heap-allocated one by one) and is released by deleteTree;
/// destroying one node releases only its own strings.
class XMLnode {
public:
    XMLnode* firstChild = nullptr;
    XMLnode* nextSibling = nullptr;
    std::string name;
    std::string value;    ///< text of a leaf (unescaped); empty when none
    std::string comment;  ///< written as the comment attribute of a leaf; empty when none

    XMLnode() = default;
    explicit XMLnode(std::string name) : name(std::move(name)) {}
    XMLnode(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}
    XMLnode(std::string name, std::string value, std::string comment)
        : name(std::move(name)), value(std::move(value)), comment(std::move(comment)) {}
    ~XMLnode() = default;

    /// Appends child (not null) after the last child; the child's sibling link is cleared.
    void addChild(XMLnode* child);
    XMLnode* getFirstChild() { return firstChild; }
    XMLnode* getNextSibling() { return nextSibling; }
    void setNextSibling(XMLnode* node) { nextSibling = node; }
    std::string getName() { return name; }
    std::string getValue() { return value; }
    std::string getComment() { return comment; }
    void setName(std::string s) { name = std::move(s); }
    void setValue(std::string s) { value = std::move(s); }
    void setComment(std::string s) { comment = std::move(s); }
};

/// Releases root and all its descendants; null does nothing.
void deleteTree(XMLnode* root);

/// Writes the header line and root as the document element. The file is written beside path
/// under a temporary name and renamed over it, so a failed write leaves the old file intact
/// (written in place only when the directory allows no new file).
/// Values and comments are written with '&', '<', '>' (and '"' in comments, line breaks in
/// both) as character references; names are written as they are. False when the file could
/// not be written.
bool writeXMLFile(std::string path, XMLnode* root);
/// Creates or truncates file in place and writes the whole document; false on any failed write.
bool writeXMLDocument(const std::string& file, XMLnode* root);
/// Writes one node and its subtree at the given indentation.
void writeNode(std::ofstream* out, XMLnode* node, std::string indent);

/// Reads the file into a new tree: an unnamed root whose children are the top-level elements;
/// null when the file cannot be opened. Malformed content ends the process through die.
XMLnode* readXMLFile(std::string path);
/// Appends the elements that start in text[from, to) to parent.
void readString(XMLnode* parent, const std::string& text, int from, int to);

/// Second reader: fills node from a text holding one element at its first character; returns 0.
int parse(XMLnode* node, std::string text, int pos, int len);
/// Text of the first element in text; "" when it holds no '<' or the element does not end.
std::string getSubTag(std::string text);
/// From i, the position of the first ' ', '>' or '/' (one past a '/'), or the text length.
int getNextTag(std::string text, int i);
bool noFurtherSubtags(std::string text);
