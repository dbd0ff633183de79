/*
 * Converts between XML text and trees of XMLnode objects linked by firstChild and nextSibling.
 * Writing goes from writeXMLFile through writeXMLDocument to the recursive writeNode, with escape
 * protecting values. There are two readers: readXMLFile and readString share readRange, which
 * walks one text by index, while parse recurses on string copies cut out by getNextTag and
 * getSubTag. Both readers decode values with unescape and append nodes to the end of a child list.
 * Trees are released with deleteTree.
 */
#include "util/XMLnode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

namespace {
const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

/// Markup characters (and '"' inside an attribute) become entities; line breaks become
/// character references because the reader joins lines. Other text is written unchanged.
std::string escape(const std::string& s, bool attribute) {
    // A quote needs an entity only inside an attribute, where it would end the value. The search
    // also finds the first character to replace, so that text without one is returned at once.
    size_t special = s.find_first_of(attribute ? "&<>\n\r\"" : "&<>\n\r");
    if (special == std::string::npos) return s;
    std::string out(s, 0, special);
    out.reserve(s.size() + 16);
    for (size_t i = special; i < s.size(); ++i) {
        char c = s[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

// The lead byte tells the sequence length and each following byte carries six bits: 0x20AC becomes
// E2 82 AC. The caller has already excluded surrogates and values above 0x10FFFF.
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

/// Decodes the five named entities and numeric character references; anything else that
/// starts with '&' is kept as it is.
std::string unescape(const std::string& s) {
    size_t amp = s.find('&');
    if (amp == std::string::npos) return s;
    static const struct { const char* name; char c; } kNamed[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string out(s, 0, amp);
    // A single pass that never looks at its own output again, so "&amp;lt;" becomes the text
    // "&lt;" and not "<".
    for (size_t i = amp; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        bool done = false;
        for (const auto& e : kNamed) {
            size_t n = strlen(e.name);
            if (s.compare(i + 1, n, e.name) == 0) {
                out += e.c;
                i += 1 + n;
                done = true;
                break;
            }
        }
        if (!done && i + 1 < s.size() && s[i + 1] == '#') {
            bool hex = i + 2 < s.size() && (s[i + 2] == 'x' || s[i + 2] == 'X');
            size_t j = i + (hex ? 3 : 2), start = j;
            unsigned long cp = 0;
            // At most eight digits are taken, which keeps cp from overflowing. A longer reference
            // then has a digit where ';' is expected and stays as plain text.
            while (j < s.size() && j - start < 8 && (hex ? isxdigit((unsigned char)s[j]) : isdigit((unsigned char)s[j]))) {
                char c = s[j++];
                int d = isdigit((unsigned char)c) ? c - '0' : (tolower((unsigned char)c) - 'a' + 10);
                cp = cp * (hex ? 16 : 10) + (unsigned long)d;
            }
            bool valid = j > start && j < s.size() && s[j] == ';' && cp > 0 && cp <= 0x10FFFF &&
                         !(cp >= 0xD800 && cp <= 0xDFFF);
            if (valid) {
                appendUtf8(out, cp);
                i = j + 1;
                done = true;
            }
        }
        // Copies just the '&' of an unknown sequence; the characters after it go through the loop
        // as ordinary text.
        if (!done) out += s[i++];
    }
    return out;
}

XMLnode* lastChild(XMLnode* parent) {
    XMLnode* c = parent->firstChild;
    while (c != nullptr && c->nextSibling != nullptr) c = c->nextSibling;
    return c;
}

/// The reader over text[from, to). Nesting is followed with an explicit stack, so a deeply
/// nested file cannot exhaust the call stack. Returns false when die returned (exiting).
bool readRange(XMLnode* parent, const std::string& text, size_t from, size_t to) {
    // An element whose content is still being read. [from, to) is the unread part, and to is where
    // the element's end tag starts, or the end of the whole range for the first frame.
    struct Frame {
        XMLnode* parent;
        XMLnode* last;  // last child appended so far
        size_t from, to;
    };
    std::vector<Frame> stack;
    // Starting from the existing last child makes new elements follow those the parent already
    // has.
    stack.push_back(Frame{parent, lastChild(parent), from, to});
    while (!stack.empty()) {
        Frame& f = stack.back();
        size_t lt = text.find('<', f.from);
        // No further tag in this range: the element is complete and its parent's frame continues.
        // Text beside child elements is skipped, which also drops the writer's indentation.
        if (lt == std::string::npos || lt >= f.to) {
            stack.pop_back();
            continue;
        }
        size_t gt = text.find('>', lt + 1);
        if (gt == std::string::npos || gt >= f.to) {
            die("Error:  Invalid format of XML file.\nCan't find end of start tag:  %s\n",
                text.substr(f.from, f.to - f.from).c_str());
            return false;
        }
        bool emptyForm = text[gt - 1] == '/' && gt - 1 > lt;
        std::string name = text.substr(lt + 1, (emptyForm ? gt - 1 : gt) - (lt + 1));
        XMLnode* node = new XMLnode(name);
        if (f.last == nullptr)
            f.parent->firstChild = node;
        else
            f.last->nextSibling = node;
        f.last = node;

        // In the empty form the search starts at the '/' just before gt and so matches there;
        // otherwise it looks for the end tag after the start tag.
        std::string marker = emptyForm ? std::string("/>") : "</" + name + ">";
        size_t e = text.find(marker, emptyForm ? gt - 1 : gt + 1);
        if (e == std::string::npos || e >= f.to) {
            die("Error:  Invalid format of XML file.\nError:  Cannot find endtag %s in %s\n", marker.c_str(),
                text.substr(gt + 1, f.to - (gt + 1)).c_str());
            return false;
        }
        // Moves the parent past the whole element before a child frame is pushed, because the push
        // may reallocate the stack and leave f dangling.
        f.from = e + marker.size();
        if (emptyForm) continue;
        // When the next '<' is the end tag itself, the element holds only text. For "<a>5</a>" gt
        // is 2 and e is 4, so the value is "5" and reading resumes at 8.
        if (text.find('<', gt + 1) == e) {
            node->value = unescape(text.substr(gt + 1, e - (gt + 1)));
        } else {
            stack.push_back(Frame{node, nullptr, gt + 1, e});  // f is invalid from here
        }
    }
    return true;
}
}  // namespace

// Links the child in as the last one. Its old nextSibling is cleared first, so siblings that
// followed it do not come along. Finding the end walks the whole list.
void XMLnode::addChild(XMLnode* child) {
    child->nextSibling = nullptr;
    XMLnode* last = lastChild(this);
    if (last == nullptr)
        firstChild = child;
    else
        last->nextSibling = child;
}

// Nodes must come from new. The pending list replaces recursion, so depth cannot exhaust the call
// stack, and a node's children are collected before it is deleted because the links to them are in
// the node. Siblings of root are not touched.
void deleteTree(XMLnode* root) {
    if (root == nullptr) return;
    std::vector<XMLnode*> pending;
    for (XMLnode* c = root->firstChild; c != nullptr; c = c->nextSibling) pending.push_back(c);
    delete root;
    while (!pending.empty()) {
        XMLnode* n = pending.back();
        pending.pop_back();
        for (XMLnode* c = n->firstChild; c != nullptr; c = c->nextSibling) pending.push_back(c);
        delete n;
    }
}

// A non-empty value wins over children: such a node is written on one line and its children are
// left out. The comment is written only in that form. A node with neither value nor children
// becomes an empty element.
void writeNode(std::ofstream* out, XMLnode* node, std::string indent) {
    std::ofstream& o = *out;
    if (!node->value.empty()) {
        o << indent << '<' << node->name;
        if (!node->comment.empty()) o << " comment=\"" << escape(node->comment, true) << '"';
        o << '>' << escape(node->value, false) << "</" << node->name << ">\n";
        return;
    }
    if (node->firstChild != nullptr) {
        // Only the outermost call has an empty indent; it puts blank lines around each of its
        // direct children.
        bool top = indent.empty();
        o << indent << '<' << node->name << ">\n";
        if (top) o << '\n';
        indent += "  ";
        for (XMLnode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
            writeNode(out, c, indent);
            if (top) o << '\n';
        }
        indent.erase(0, 2);
        o << indent << "</" << node->name << ">\n";
        return;
    }
    o << indent << '<' << node->name << "/>\n";
}

bool writeXMLDocument(const std::string& file, XMLnode* root) {
    std::ofstream out(file, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
    if (!out.is_open()) return false;
    out << kHeader;
    writeNode(&out, root, "");
    out.flush();
    // A buffered write may fail only at the flush or at the close, so both results count.
    bool ok = out.good();
    out.close();
    return ok && !out.fail();
}

// The document is first written to the temporary path and committed only if that succeeded, so a
// failed write does not reach commit().
bool writeXMLFile(std::string path, XMLnode* root) {
    if (root == nullptr) return false;
    AtomicFile file(path);
    if (!file.open()) {
        // A directory we may not create files in: the file itself may still be writable (in
        // place, never through a link).
        if (errno != EACCES) return false;
        // Opening for writing without truncation tests access first; writeXMLDocument empties the
        // file as soon as it opens it.
        const int fd = FileWrite::openFd(file.destPath(), O_WRONLY);
        if (fd < 0) return false;
        close(fd);
        return writeXMLDocument(file.destPath(), root);
    }
    return writeXMLDocument(file.tempPath(), root) && file.commit();
}

// Returns an unnamed node whose children are the top-level elements, or null if the file cannot be
// opened. The caller owns the tree and releases it with deleteTree.
XMLnode* readXMLFile(std::string path) {
    std::ifstream in(path, std::ios_base::in | std::ios_base::binary);
    if (!in.is_open()) return nullptr;
    std::string content, line;
    while (std::getline(in, line)) {
        // Such a line is dropped whole, with anything else on it. The remaining lines are joined
        // without their line breaks.
        if (line.find("<?xml") != std::string::npos || line.find("<!--") != std::string::npos) continue;
        content += line;
    }
    // Owned here until returned: where die unwinds instead of ending the process (fuzz builds),
    // the partial tree of a malformed file is released on the way out.
    std::unique_ptr<XMLnode, void (*)(XMLnode*)> root(new XMLnode(), deleteTree);
    readRange(root.get(), content, 0, content.size());
    return root.release();
}

// Reads the half-open range [from, to) and adds its elements to parent. Limits are clamped: for a
// text of 10 characters, -3 and 50 become 0 and 10. An empty range adds nothing.
void readString(XMLnode* parent, const std::string& text, int from, int to) {
    if (from < 0) from = 0;
    size_t end = to < 0 ? 0 : std::min((size_t)to, text.size());
    if ((size_t)from >= end) return;
    readRange(parent, text, (size_t)from, end);
}

// Finds where a tag name stops: at a space or '>', or one past a '/'. From 0, "<a>" gives 2 and
// "<a/>" gives 3, the index of '>' in both cases. Without a stop character the result is the text
// length.
int getNextTag(std::string text, int i) {
    int n = (int)std::min(text.size(), (size_t)INT_MAX);
    for (int j = i < 0 ? 0 : i; j < n; ++j) {
        char c = text[j];
        if (c == ' ' || c == '>') return j;
        if (c == '/') return j + 1;
    }
    return n;
}

// Cuts out the first element with its tags. In "<b>5</b><c/>" the key is "b>", found again at 6,
// so the result is "<b>5</b>". An empty-form tag is returned as it stands, and an empty string
// means that no element was found.
std::string getSubTag(std::string text) {
    size_t lt = text.find('<');
    if (lt == std::string::npos) return "";
    size_t stop = (size_t)getNextTag(text, (int)lt);
    std::string start = text.substr(lt, stop - lt + 1);  // through the stop character
    if (start.size() >= 2 && start.compare(start.size() - 2, 2, "/>") == 0) return start;
    std::string key = start.substr(1);  // name and its stop character
    size_t hit = text.find(key, stop);
    if (key.empty() || hit == std::string::npos) return "";
    return text.substr(lt, hit + key.size() - lt);
}

// Fills node from a text that starts with its tag. For "<a><b>5</b></a>" the name is "a" and the
// content "<b>5</b>"; that becomes a child, whose own content "5" has no end tag and is stored as
// its value.
int parse(XMLnode* node, std::string text, int pos, int len) {
    (void)len;
    if (text.empty()) return 0;
    size_t stop = (size_t)getNextTag(text, pos);
    std::string name = stop > 1 ? text.substr(1, stop - 1) : std::string();
    node->name = name;
    // For "<b/>" getNextTag stops one past the slash, so the name arrives as "b/" and loses its
    // last character here.
    if (name.find('/') != std::string::npos) {
        name.pop_back();
        node->name = name;
        return 0;
    }
    std::string content;
    size_t after = std::min(stop + 1, text.size());
    size_t end = text.find("</" + name, after);
    if (end == std::string::npos) {
        printf("XML parsing error:  unable to find tag end.\n");
        content = text.substr(after);
    } else if (text.find(name + "/", after) != std::string::npos) {
        content = text.substr(after);
    } else {
        content = text.substr(after, end - after);
    }
    if (content.find("</", 1) == std::string::npos) {
        node->value = unescape(content);
        return 0;
    }
    for (;;) {
        std::string sub = getSubTag(content);
        if (sub.empty()) break;
        XMLnode* child = new XMLnode();
        node->addChild(child);
        parse(child, sub, 0, (int)sub.size());
        // Drops everything up to the end of the element just read, so each pass works on shorter
        // content and the loop ends.
        content = content.substr(content.find(sub) + sub.size());
    }
    return 0;
}

bool noFurtherSubtags(std::string text) {
    (void)text;
    return true;
}
