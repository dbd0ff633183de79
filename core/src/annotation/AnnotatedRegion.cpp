/*
 * Represents one annotated interval of a reference sequence and compares such intervals. The
 * constructor checks its arguments and joins the text arguments into one ';'-separated string,
 * which getGeneAnnotation cuts apart again by field number. The interval functions count both end
 * positions as covered and build on one another: compare names the relation, distance turns it
 * into a gap, and getIntersection uses both.
 */
#include "annotation/AnnotatedRegion.h"

#include <cstring>
#include <vector>

#include "util/Failure.h"
#include "util/IntNull.h"
#include "reads/SeqUtil.h"
#include "util/Util.h"

namespace {

// The text up to its first ';', ',' or ':' (these separate the annotation's fields).
std::string cutField(const std::string& s) {
    // Cutting here keeps a separator inside a value from shifting the fields after it: "kinase,
    // alpha" is stored as "kinase".
    size_t cut = s.find_first_of(";,:");
    return cut == std::string::npos ? s : s.substr(0, cut);
}

// Reverse-complements every '/'-separated allele, keeping their order.
std::string revcompAlleles(const std::string& alleles) {
    // "A/CT" becomes "T/AG": each allele is turned around by itself, so the first allele stays
    // first.
    std::string out;
    out.reserve(alleles.size());
    size_t from = 0;
    for (;;) {
        size_t slash = alleles.find('/', from);
        size_t n = (slash == std::string::npos ? alleles.size() : slash) - from;
        out += SeqUtil::reverseComplement(alleles.substr(from, n));
        if (slash == std::string::npos) break;
        out += '/';
        from = slash + 1;
    }
    return out;
}

}  // namespace

AnnotatedRegion::AnnotatedRegion(int seqId_, unsigned int start_, unsigned int end_, int strand_,
                                 int frame_, int type_, const std::string& name,
                                 const std::string& s1, const std::string& s2,
                                 const std::string& s3, const std::string& s4,
                                 const std::string& s5)
    : seqId(seqId_),
      windowStart(0),
      start(start_),
      end(end_),
      strand((uint8_t)strand_),
      frame((uint8_t)frame_),
      type((uint8_t)type_) {
    if (!(start_ <= end_))
        safeAssert("start >= 0 && end >= 0 && start <= end", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
    // The tests look at the int arguments, not at the stored uint8_t members; a strand of 256
    // would be narrowed to 0 and pass there.
    if (!(strand_ == 0 || strand_ == 1))
        safeAssert("strand == 0 || strand == 1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    if (!(frame_ == 0 || frame_ == 1 || frame_ == 2))
        safeAssert("frame == 0 || frame == 1 || frame == 2", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
    SAFE_ASSERT(isValidType(type_));

    annotation = cutField(name);
    annotation += ';';
    annotation += cutField(s1);
    annotation += ';';
    // A variation stores just three fields, with the alleles turned to the reverse strand when
    // strand is 1. Later field numbers then read as empty text.
    if (type_ == VARIATION_REGION) {
        std::string alleles = cutField(s2);
        annotation += strand_ == 1 ? revcompAlleles(alleles) : alleles;
        return;
    }
    annotation += cutField(s2);
    for (const std::string* s : {&s3, &s4, &s5}) {
        annotation += ';';
        annotation += cutField(*s);
    }
}

std::string AnnotatedRegion::getGeneAnnotation(GeneAnnotation k) const {
    // Field k of the ';'-separated text; a missing field (or a dropped empty last one) is "".
    size_t from = 0;
    // For "a;b;c" and k = 1, one pass moves from to 2, and the cut up to the next ';' gives "b".
    for (int i = 0; i < (int)k; ++i) {
        size_t semi = annotation.find(';', from);
        if (semi == std::string::npos) return std::string();
        from = semi + 1;
    }
    size_t semi = annotation.find(';', from);
    return annotation.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
}

// 255 is accepted beside the named types, and typeName gives it the same text as OTHER_REGION.
bool AnnotatedRegion::isValidType(int t) {
    switch (t) {
    case NO_REGION: case CHROMOSOME_REGION: case TARGET_REGION: case EXT_TARGET_REGION:
    case VARIATION_REGION: case GENE_REGION: case TX_REGION: case EXON_REGION: case CDS_REGION:
    case STOP_CODON_REGION: case START_CODON_REGION: case MRNA_REGION: case OTHER_REGION:
    case 255:
        return true;
    default:
        return false;
    }
}

const char* AnnotatedRegion::typeName(int t) {
    switch (t) {
    case NO_REGION: return "NO_REGION";
    case CHROMOSOME_REGION: return "CHROMOSOME_REGION";
    case TARGET_REGION: return "TARGET_REGION";
    case EXT_TARGET_REGION: return "EXT_TARGET_REGION";
    case VARIATION_REGION: return "VARIATION_REGION";
    case GENE_REGION: return "GENE_REGION";
    case TX_REGION: return "TX_REGION";
    case EXON_REGION: return "EXON_REGION";
    case CDS_REGION: return "CDS_REGION";
    case STOP_CODON_REGION: return "STOP_CODON_REGION";
    case START_CODON_REGION: return "START_CODON_REGION";
    case MRNA_REGION: return "MRNA_REGION";
    case OTHER_REGION: case 255: return "OTHER_REGION";
    default: return "UNKNOWN_REGION_TYPE";
    }
}

// The order of the tests matters: once SAME, BEFORE and AFTER are ruled out, the intervals share
// at least one position. A common start or end then falls to CONTAINS or INSIDE, so 1..10 against
// 1..5 is CONTAINS.
AnnotatedRegion::Relation AnnotatedRegion::compare(const Interval& a, const Interval& b) {
    if (a.first == b.first && a.second == b.second) return SAME;
    if (a.second < b.first) return BEFORE;
    if (a.first > b.second) return AFTER;
    if (a.first < b.first && a.second < b.second) return OVERLAP_LEFT;
    if (a.first > b.first && a.first <= b.second && a.second > b.second) return OVERLAP_RIGHT;
    if (a.first <= b.first && a.second >= b.second) return CONTAINS;
    if (b.first <= a.first && b.second >= a.second) return INSIDE;
    SAFE_ASSERT(false);
    return SAME;
}

// Zero means a shared position. Neighbours without one are 1 apart: 1..5 and 6..9 give 6 - 5 = 1.
unsigned int AnnotatedRegion::distance(const Interval& a, const Interval& b) {
    Relation r = compare(a, b);
    if (r != BEFORE && r != AFTER) return 0;
    return b.first >= a.first ? b.first - a.second : a.first - b.second;
}

// Disjoint intervals give the pair (INTNULL, INTNULL), which callers must test for. In the overlap
// cases the later start and the earlier end are kept: 7..12 with 5..9 is OVERLAP_RIGHT and gives
// 7..9.
AnnotatedRegion::Interval AnnotatedRegion::getIntersection(const Interval& a, const Interval& b) {
    const Interval none((unsigned int)INTNULL, (unsigned int)INTNULL);
    if (distance(a, b) != 0) return none;
    switch (compare(a, b)) {
    case INSIDE: return a;
    case CONTAINS: return b;
    case SAME:
    case OVERLAP_RIGHT: return Interval(a.first, b.second);
    case OVERLAP_LEFT: return Interval(b.first, a.second);
    default: return none;
    }
}
