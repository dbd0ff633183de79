#include "readstore/SeqTrim.h"

#include <algorithm>
#include <cstdlib>

#include "align/DiffAlign.h"
#include "align/DiffUtil.h"
#include "project/Context.h"

const char* const BIRCH_PRIMER_SEQ = "CTGAGACACGCAACAGGGGATAGGCAAGGCACACAGGGGATAGG";
const char* const CEDAR_PRIMER_SEQ = "CTGAGACTGCCAAGGCACACAGGGGATAGG";

namespace {
// Moves right down past an N at the right end or just before it (each only above left).
int trimTrailingNs(const char* bases, int left, int right) {
    while (right > left && (bases[right - 1] == 'N' || (right - 1 > left && bases[right - 2] == 'N'))) --right;
    return right;
}
}  // namespace

SeqTrim::SeqTrim(Context* context) : ctx(context) {
    logger = ctx->logger;
    vectorDatabase = ctx->vectorDatabase;
    screeningDatabase = ctx->screeningDatabase;
    tesselMode = ctx->tesselMappingMode;
    cdnaMode = ctx->cDNAMode;
    primerSeqs.push_back(BIRCH_PRIMER_SEQ);
    primerSeqs.push_back(CEDAR_PRIMER_SEQ);
}

SeqTrim::SeqTrim() = default;

SeqTrim::~SeqTrim() = default;

int SeqTrim::doPrimerTrimming(const char* bases, int left, int right) {
    const int end = trimTrailingNs(bases, left, right);
    static DiffAlign align;  // reused by every call (one thread at a time)
    int best = 0;
    for (const std::string& primer : primerSeqs) {
        const int plen = int(primer.size());
        align.clear();
        // Backwards from the primer's last base and from the read's end, on the same strand.
        if (!DiffUtil::findAlignDiff(primer.c_str(), plen, plen, 1, bases, end, end, 1, plen - 4, true, false, &align,
                                     2, -3, -1.0f, 1000))
            continue;
        const int covered = std::abs(align.getSubjStart() - align.getSubjEnd()) + 1;
        best = std::max(best, covered);
    }
    return std::max(left, end - best);
}
