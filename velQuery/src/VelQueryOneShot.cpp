// One-shot mode: one section of the alignment printed from the command line.
#include <cstdio>
#include <cstring>

#include "consensus/Alignment.h"
#include "project/Context.h"
#include "query/VelQuery.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/IntNull.h"

namespace {
// Decimal text as unsigned; a value beyond 32 bits becomes UINT32 max, refused by the checks.
unsigned toPos(const std::string& s) {
    // Text without digits gives 0 and trailing characters are ignored, so "12x" reads as 12.
    unsigned long long v = 0;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
        v = v * 10 + unsigned(s[i] - '0');
        // Tested after each digit, so v stays below 2^36 and cannot overflow however long the text
        // is.
        if (v > 0xffffffffull) return 0xffffffffu;
    }
    // A minus sign wraps instead of failing: "-5" becomes 4294967291, which the range checks in
    // processParams then refuse.
    return neg ? unsigned(-(long long)v) : unsigned(v);
}
}  // namespace

// Runs of separators count as one and those at either end are skipped, so no piece is ever empty:
// ",a,,b," gives "a" and "b". A field left out therefore shows up as a smaller piece count.
std::vector<std::string> VelQuery::parse(const std::string& text, const char* separators) {
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = text.find_first_not_of(separators, i);
        if (start == std::string::npos) break;
        size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        i = end;
    }
    return pieces;
}

// Needs a non-empty oneShotParams and uses only its first entry. The piece count and the
// seven-character prefix together choose the form: "-contig00001,10,200" has three pieces,
// "-refseq,chr1,10,200" has four.
void VelQuery::processParams() {
    const std::vector<std::string> pieces = parse(oneShotParams[0], ",");
    const bool contigForm = pieces.size() == 3 && pieces[0].compare(0, 7, "-contig") == 0;
    const bool refForm = pieces.size() == 4 && pieces[0].compare(0, 7, "-refseq") == 0;
    if (!contigForm && !refForm)
        die("Error:  Invalid parameter(s):  %s\n", pieces.empty() ? oneShotParams[0].c_str() : pieces[0].c_str());

    int p = 0;
    unsigned a, b;
    if (contigForm) {
        // Only the dash goes; "contig" is part of the name being looked up, as in "contig00001".
        const std::string name = pieces[0].substr(1);
        a = toPos(pieces[1]);
        b = toPos(pieces[2]);
        size_t k = 0;
        while (k < contigIndexList.size() && contigIndexList[k].name != name) k++;
        if (k == contigIndexList.size()) die("Error:  Invalid Contig Name: %s\n", name.c_str());
        const ContigIndexMetadata& e = contigIndexList[k];
        p = e.refSeqIdx;
        // Both ends are inclusive here, so the end position has to pass through lastBaseOf, which
        // evens out the two project kinds.
        const unsigned lastBase = lastBaseOf(e);
        const unsigned s = unsigned(e.startPos);
        if (!(s <= a && a <= lastBase && s <= b && b <= lastBase && a <= b))
            die("Error:  Invalid basepair positions %u..%u for '%s' which is mapped to '%s' from base %u to %u\n", a, b,
                name.c_str(), refSeqList[size_t(p)].name.c_str(), s, lastBase);
    } else {
        const std::string& name = pieces[1];
        a = toPos(pieces[2]);
        b = toPos(pieces[3]);
        size_t k = 0;
        while (k < refSeqList.size() && refSeqList[k].name != name) k++;
        if (k == refSeqList.size()) die("Error:  Invalid RefSeq Name: %s\n", name.c_str());
        const unsigned len = unsigned(refSeqList[k].refSeqLength);
        // Reference positions count from 1, and a may equal b for a single base.
        if (a < 1 || b < 1 || a > len || b > len || a > b)
            die("Error:  Invalid basepair positions %u..%u for refseq '%s' which is long %u bases\n", a, b,
                name.c_str(), len);
        p = int(k);
    }
    // A refusal has already been reported by setAlign, for example for a section that is too wide,
    // so nothing is added here.
    if (!setAlign(p, a, b)) return;

    const std::string& refName = refSeqList[size_t(p)].name;
    for (const ContigMetadata& m : sectionContigs) {
        const ContigIndexMetadata& e = contigIndexList[size_t(m.contigIdx)];
        // Passing false asks for just the columns inside the section; the number returned with
        // them is the record's offset from the section's first column.
        const std::pair<int, std::string> part = getConsensusSeq(m, false);
        fprintf(out, "\n>%s len: %u (%u), mapped to: %s from %u (%u) to %u (%u)\n", e.name.c_str(),
                unsigned(e.numBases), unsigned(e.numCols), refName.c_str(), unsigned(e.startPos), e.startCol,
                lastBaseOf(e), e.endCol);
        fprintf(out, ">Consensus sequence (starting from %d. alignment column) \n%s\n", part.first,
                SeqUtil::formatSeq(part.second, 100).c_str());
    }
    // Bases are 1-based and inclusive, while the columns are 0-based with sectionEndCol one past
    // the last.
    fprintf(out, ">Alignment %d rows x %d cols (bases %u..%u, cols %u..%u)\n", alignment->getNumRows(),
            alignment->getNumCols(), a, b, sectionStartCol, sectionEndCol);
    fflush(out);
    alignment->print(out, -1, -1, 100, INTNULL);
    fflush(out);
}
