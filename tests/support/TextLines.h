#pragma once
// Header only: splitting result-file texts in tests.
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"

/// The lines of a text, without their newlines.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

/// The tab-separated fields of a line.
inline std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> v;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) v.push_back(f);
    return v;
}

/// A metrics file without the lines that name paths or the date.
inline std::string metricsCounts(const std::string& text) {
    std::string out;
    for (const std::string& l : lines(text)) {
        if (l.find("path =") != std::string::npos || l.find("Date of") != std::string::npos ||
            l.find("Project Directory") != std::string::npos)
            continue;
        out += l + "\n";
    }
    return out;
}

/// Name -> upper-case sequence of a FASTA file.
inline std::map<std::string, std::string> fastaOf(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string name;
    for (const std::string& l : lines(readFileBytes(path))) {
        if (!l.empty() && l[0] == '>') {
            name = l.substr(1, l.find_first_of(" \t") - 1);
            out[name];
        } else if (!name.empty()) {
            for (char c : l) out[name] += char(toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}
