#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

/// The gene of a transcript reference with its read count, as kept by a GeneTable.
class Gene {
public:
    /// Output form chosen by operator<<: 1 nothing, 2 the metadata line, others the display line.
    enum PrintMode : int { PRINT_DISPLAY = 0, PRINT_NONE = 1, PRINT_METADATA = 2 };

    std::string name;           ///< shown in reports; may change through the rename table
    std::string id;             ///< identity of the gene, the table key
    std::string txDescription;
    std::string description;    ///< printed last in report and metadata lines
    std::string extraText;
    char mark = ' ';
    int32_t depth = 0;          ///< reads counted for the gene
    int32_t extraValue = 0;
    std::vector<std::pair<int, int>> spans;
    PrintMode printMode = PRINT_DISPLAY;

    Gene() = default;
    Gene(const Gene& other) = default;
    Gene& operator=(const Gene& other) = default;
    ~Gene() = default;

    /// Orders genes by id in plain byte order; the name plays no part.
    struct GeneCmp {
        bool operator()(const Gene& a, const Gene& b) const { return a.id < b.id; }
    };

    /// name TAB depth TAB description NL
    void writeMetadata(std::ostream& out) const;
    /// name TAB depth TAB depth*100/totalA TAB depth*100/totalB TAB description NL
    void printDepth(std::ostream& out, double totalA, double totalB) const;
    /// Name left-adjusted in 25 columns, then extraText, mark, extraValue, txDescription.
    void print(std::ostream& out) const;
};

/// Writes the gene in the form its printMode selects.
std::ostream& operator<<(std::ostream& out, const Gene& gene);
