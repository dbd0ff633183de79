/*
 * Loads a brace-structured configuration text into memory and flattens it into one list of nodes,
 * in file order. The constructor does all the work: it reads the whole file, and parse walks the
 * text with a stack of open names, storing groups and value entries under full names joined with
 * "::". After that the object is only queried. Lookups by name scan the list for an index and hand
 * it to the idx methods, which answer an index out of range with an empty result, so -1 can be
 * passed on unchecked.
 */
#include "import/ConfigParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "util/Failure.h"

namespace {
// Tests the characters directly, so the result does not depend on the locale and a negative char
// is no problem, as it would be for isspace.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool endsName(char c) { return isSpace(c) || c == '=' || c == '{' || c == '}'; }
}  // namespace

ConfigParser::ConfigParser(const std::string& p, const std::string& root, const std::string& second,
                           const std::string& third)
    : path(p), rootName(root), secondPrefix(second), thirdPrefix(third) {
    // Opened without waiting (a FIFO would wait for a writer), then only a regular file is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    // fstat asks about the descriptor already open, so the file tested is the very one that is
    // read, even if the path changes meanwhile.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        die("Error:  Not a regular file:  %s\n", path.c_str());
        return;
    }
    FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (f == nullptr) {
        // A failed fdopen has not taken over the descriptor, so it is closed here; after success
        // fclose closes both.
        if (fd >= 0) close(fd);
        die("Error:  Couldn't open the file:  %s\n", path.c_str());
        return;
    }
    std::string text;
    // An empty file, or one that cannot seek, leaves text empty; parse then adds no nodes and
    // reports nothing.
    if (fseeko(f, 0, SEEK_END) == 0) {
        const off_t size = ftello(f);
        if (size > 0) {
            text.resize(size_t(size));
            if (fseeko(f, 0, SEEK_SET) != 0 || fread(&text[0], 1, text.size(), f) != text.size()) {
                fclose(f);
                die("Error:  Couldn't read the file:  %s\n", path.c_str());
                return;
            }
        }
    }
    fclose(f);
    parse(text);
}

ConfigParser::~ConfigParser() = default;

std::string ConfigParser::fullName() const {
    std::string name;
    for (size_t i = 0; i < nameStack.size(); ++i) {
        if (i) name += "::";
        name += nameStack[i];
    }
    return name;
}

// State 1 expects a name or '}', state 2 the '{' or '=' after a name, state 3 values up to ';'. A
// name goes on the stack in state 2 and comes off at its '}' or ';'. With root R, the text a { b =
// 1, 2; } gives node R::a without values and node R::a::b with 1 and 2.
void ConfigParser::parse(const std::string& text) {
    nameStack.clear();
    nameStack.push_back(rootName);
    if (!secondPrefix.empty()) nameStack.push_back(secondPrefix);
    if (!thirdPrefix.empty()) nameStack.push_back(thirdPrefix);

    const char* p = text.c_str();
    const char* end = p + text.size();
    int state = 1;
    std::string name;
    std::vector<std::string> values;
    for (;;) {
        while (p < end && isSpace(*p)) ++p;
        if (p >= end) break;
        if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
            // Comments are recognised only where a token may start, and an unclosed one ends the
            // parse with the nodes found so far.
            const char* close = strstr(p + 2, "*/");
            if (close == nullptr || close >= end) break;
            p = close + 2;
            continue;
        }
        const char c = *p;
        if (state == 1) {
            if (c == '}') {
                // An unmatched '}' takes off the root name itself.
                if (!nameStack.empty()) nameStack.pop_back();
                ++p;
                continue;
            }
            const char* start = p;
            while (p < end && !endsName(*p)) ++p;
            if (p == start) return die("Error:  Invalid file format 1:  %s\n", path.c_str());
            name.assign(start, p);
            state = 2;
        } else if (state == 2) {
            if (c == '{') {
                nameStack.push_back(name);
                // The group is stored before its contents, so its index is lower than those of the
                // entries inside it.
                nodes.push_back(NODE{fullName(), {}});
                state = 1;
            } else if (c == '=') {
                nameStack.push_back(name);
                values.clear();
                state = 3;
            } else {
                return die("Error:  Invalid file format 2: %s\n", path.c_str());
            }
            ++p;
        } else {
            if (c == '"') {
                // There are no escapes: the value ends at the next quote, and may hold commas,
                // semicolons or nothing at all.
                const char* close = static_cast<const char*>(memchr(p + 1, '"', size_t(end - p - 1)));
                if (close == nullptr) return die("Error:  Invalid file format 3:  %s\n", path.c_str());
                values.emplace_back(p + 1, close);
                p = close + 1;
            } else if (c == ',') {
                // Commas are merely skipped, so a,,b yields two values; an empty one has to be
                // written "".
                ++p;
            } else if (c == ';') {
                nodes.push_back(NODE{fullName(), values});
                nameStack.pop_back();
                values.clear();
                state = 1;
                ++p;
            } else {
                const char* start = p;
                while (p < end && *p != ',' && *p != ';') ++p;
                if (p >= end) return die("Error:  Invalid file format 4:  %s\n", path.c_str());
                // Spaces before the terminator stay in an unquoted value.
                values.emplace_back(start, p);
            }
        }
    }
}

int ConfigParser::getIndex(const std::string& name, int start) const {
    for (int i = start < 0 ? 0 : start; i < int(nodes.size()); ++i)
        if (nodes[size_t(i)].name == name) return i;
    return -1;
}

std::string ConfigParser::getValue(const std::string& name) const { return idxGetValue(getIndex(name, 0)); }
std::vector<std::string> ConfigParser::getValues(const std::string& name) const {
    return idxGetValues(getIndex(name, 0));
}
int ConfigParser::getNumValues(const std::string& name) const { return idxGetNumValues(getIndex(name, 0)); }

int ConfigParser::getNumGroups(const std::string& name) const { return int(getGroupIndexes(name).size()); }

std::vector<int> ConfigParser::getGroupIndexes(const std::string& name) const {
    std::vector<int> out;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].name == name) out.push_back(int(i));
    return out;
}

// Picks direct children by the place of the last colon. For "A" it must sit at position 2: "A::B"
// passes, "A::B::C" with its last colon at 5 does not.
std::vector<int> ConfigParser::getChildrenIndexes(const std::string& name) const {
    std::vector<int> out;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const std::string& n = nodes[i].name;
        if (n.size() <= name.size() || n.compare(0, name.size(), name) != 0) continue;
        const size_t lastColon = n.rfind(':');
        if (lastColon == name.size() + 1) out.push_back(int(i));
    }
    return out;
}

std::string ConfigParser::idxGetId(int idx) const {
    return idx >= 0 && idx < int(nodes.size()) ? nodes[size_t(idx)].name : std::string();
}
std::string ConfigParser::idxGetValue(int idx) const {
    if (idx < 0 || idx >= int(nodes.size()) || nodes[size_t(idx)].values.empty()) return std::string();
    return nodes[size_t(idx)].values[0];
}
std::vector<std::string> ConfigParser::idxGetValues(int idx) const {
    return idx >= 0 && idx < int(nodes.size()) ? nodes[size_t(idx)].values : std::vector<std::string>();
}
int ConfigParser::idxGetNumValues(int idx) const {
    return idx >= 0 && idx < int(nodes.size()) ? int(nodes[size_t(idx)].values.size()) : 0;
}

std::string ConfigParser::getShortName(const std::string& fullName) {
    const size_t colon = fullName.rfind(':');
    return colon == std::string::npos ? fullName : fullName.substr(colon + 1);
}

int ConfigParser::print(FILE* out) const {
    for (const NODE& n : nodes) {
        fprintf(out, "%s: ", n.name.c_str());
        for (const std::string& v : n.values) fprintf(out, "%s,", v.c_str());
        fprintf(out, "\n");
    }
    return int(nodes.size());
}
