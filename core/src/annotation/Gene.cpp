/*
 * Writes a gene as one tab-separated line in several layouts; operator<< picks the layout from the
 * gene's printMode, while printDepth is called directly with the two totals.
 */
#include "annotation/Gene.h"

#include <iomanip>

void Gene::writeMetadata(std::ostream& out) const {
    out << name << '\t' << depth << '\t' << description << '\n';
}

void Gene::printDepth(std::ostream& out, double totalA, double totalB) const {
    // Percentages in the stream's current floating-point format.
    out << name << '\t' << depth << '\t' << depth * 100.0 / totalA << '\t'
        << depth * 100.0 / totalB << '\t' << description << '\n';
}

void Gene::print(std::ostream& out) const {
    // The left adjustment stays set on the stream.
    out << std::setw(25) << std::left << name << '\t' << extraText << '\t' << mark << '\t'
        << extraValue << '\t' << txDescription << '\n';
}

std::ostream& operator<<(std::ostream& out, const Gene& gene) {
    // Any mode other than the two named ones gets the full line of print.
    switch (gene.printMode) {
    case Gene::PRINT_NONE:
        break;
    case Gene::PRINT_METADATA:
        gene.writeMetadata(out);
        break;
    default:
        gene.print(out);
        break;
    }
    return out;
}
