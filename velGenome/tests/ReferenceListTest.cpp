/*
 * Checks the chromosome name order on pairs that cover the number, letter and byte comparisons and
 * the ties between them.
 */
#include <gtest/gtest.h>

#include "genome/ReferenceList.h"

namespace {
TEST(ReferenceList, ChromosomeOrder) {
    const struct {
        const char *a, *b;
        bool aFirst, bFirst;
    } cases[] = {
        {"chr2.fa", "chr10.fa", true, false},          // by number
        {"chr10.fa", "chr10_random.fa", true, false},  // same number: bytes
        {"chr1_random.fa", "chr2.fa", true, false},
        {"chrM.fa", "chrX.fa", true, false},
        {"chrX.fa", "chrY.fa", true, false},
        {"chrM.fa", "chrM_random.fa", false, false},   // same letter: equal
        {"chr9.fa", "chrM.fa", true, false},           // bytes
        {"chrUn.fa", "chrX.fa", true, false},
        {"alpha.fa", "chr1.fa", true, false},
        {"chr1.fa", "chr1.fa", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(ReferenceList::chrNameSortFn(c.a, c.b), c.aFirst);
        // The swapped call tells a tie from a reversed order: chrM.fa and chrM_random.fa must give
        // false both ways, which the stable sort relies on to keep their listing order.
        EXPECT_EQ(ReferenceList::chrNameSortFn(c.b, c.a), c.bFirst);
    }
}
}  // namespace
