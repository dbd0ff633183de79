#pragma once
#include <cstdio>
#include <string>
#include <vector>

/// One node of a brace-format file: a group (no values) or a key with its values.
struct NODE {
    std::string name;                 ///< enclosing group names, root first, joined with "::"
    std::vector<std::string> values;  ///< in file order; empty for a group
};

/// Reader of the brace-structured configuration format: groups "name { ... }" holding keys
/// "name = value, value;" with optional double quotes and /* */ comments. The whole file is read
/// at construction into a flat node list; every error ends the process through die.
class ConfigParser {
public:
    std::string path;
    std::string rootName;               ///< first component of every full name
    std::string secondPrefix, thirdPrefix;  ///< further leading components when not empty
    std::vector<NODE> nodes;            ///< in the order the reader completes them
    std::vector<std::string> nameStack; ///< open groups and the key being read

    ConfigParser(const std::string& path, const std::string& rootName, const std::string& secondPrefix,
                 const std::string& thirdPrefix);
    ~ConfigParser();
    ConfigParser(const ConfigParser&) = delete;
    ConfigParser& operator=(const ConfigParser&) = delete;

    // Queries by full name (exact byte comparison).
    int getIndex(const std::string& name, int start) const;  ///< -1 when none at or after start
    std::string getValue(const std::string& name) const;
    std::vector<std::string> getValues(const std::string& name) const;
    int getNumValues(const std::string& name) const;
    int getNumGroups(const std::string& name) const;
    std::vector<int> getGroupIndexes(const std::string& name) const;
    /// Nodes one level below name: name + "::" + a component without ':'.
    std::vector<int> getChildrenIndexes(const std::string& name) const;

    // Queries by index; an index outside the list gives the empty result.
    std::string idxGetId(int idx) const;
    std::string idxGetValue(int idx) const;
    std::vector<std::string> idxGetValues(int idx) const;
    int idxGetNumValues(int idx) const;

    /// The text after the last ':'; the whole text without one.
    static std::string getShortName(const std::string& fullName);
    /// "name: value,value,\n" per node; returns the number of nodes.
    int print(FILE* out) const;

private:
    void parse(const std::string& text);
    std::string fullName() const;
};
