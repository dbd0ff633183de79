// Contig and reference lists of the contig index.
#include <cstdio>

#include "project/Context.h"
#include "query/VelQuery.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"

// Lists contigs in file order and leaves out gap records. The contig filter has no effect here,
// unlike in getContigsMeta.
void VelQuery::getContigNames() {
    for (const ContigIndexMetadata& e : contigIndexList)
        if (!e.isGap) fprintf(out, "%s\n", e.name.c_str());
    fputs("endOfFile\n", out);
}

void VelQuery::getContigsMeta() {
    // The filter works only when it is switched on, and even then not in finish mode or for a cDNA
    // assembly. A contig with exactly allContigThresh bases is still listed.
    const bool listAll = !contigFilterOn || context->finishMode || (!context->isMapping() && context->cDNAMode);
    auto listed = [&](const ContigIndexMetadata& e) {
        return !e.isGap && (listAll || e.numBases >= context->allContigThresh);
    };
    // The count goes out before the entries, so the list is walked twice with the same test to
    // make both agree.
    int count = 0;
    for (const ContigIndexMetadata& e : contigIndexList) count += listed(e) ? 1 : 0;
    fprintf(out, "%d\n", count);
    for (const ContigIndexMetadata& e : contigIndexList)
        if (listed(e)) fprintf(out, "%d\n%s\n%d\n%d\n", e.contigIdx, e.name.c_str(), e.numBases, e.numCols);
    fputs("endOfFile\n", out);
}

// Takes the first entry in file order whose name contains text, gap records included, and echoes
// text rather than the name found.
void VelQuery::getContigMetadata(const std::string& text) {
    // No match answers 0 and 0: no record is at a position or has columns.
    int startPos = 0, numCols = 0;
    for (const ContigIndexMetadata& e : contigIndexList) {
        if (e.name.find(text) != std::string::npos) {
            startPos = e.startPos;
            numCols = e.numCols;
            break;
        }
    }
    fprintf(out, "%s\n%d\n%d\nendOfFile\n", text.c_str(), startPos, numCols);
}

void VelQuery::getContigMetadata(int idx) {
    const ContigIndexMetadata& e = contigIndexList.at(size_t(idx));
    SAFE_ASSERT(idx >= 0 && idx < (int)contigIndexList.size());
    fprintf(out, "%s\n%d\nendOfFile\n", e.name.c_str(), e.startPos);
}

// The line order is that of refSeqList, so the first name belongs to contigIndex 0 of
// getAlignSection.
void VelQuery::getRefSeqList() {
    for (const RefSeqInfo& r : refSeqList) fprintf(out, "%s\n", r.name.c_str());
    fputs("endOfFile\n", out);
}

void VelQuery::getReferencesMeta() {
    if (!context->isMapping()) {
        fputs("Error:  A call to getReferencesMeta() made for assembly project.\nendOfFile\n", out);
        return;
    }
    fprintf(out, "%zu\n", refSeqList.size());
    for (size_t r = 0; r < refSeqList.size(); r++) {
        const RefSeqInfo& rsInfo = refSeqList[r];
        SAFE_ASSERT((int)rsInfo.refSeqLength == seqCache->getSeqLength(rsInfo.refSeqId));
        // Wider than int because the column counts of many entries are added up.
        long long cols = 0;
        int contigs = 0, gaps = 0;
        // Valid because refEntries_ has one range per reference, in the same order; the second
        // number is exclusive.
        const std::pair<int, int> range = refEntries_[r];
        for (int i = range.first; i < range.second; i++) {
            const ContigIndexMetadata& e = contigIndexList[size_t(i)];
            cols += e.numCols;
            (e.isGap ? gaps : contigs)++;
        }
        fprintf(out, "%d\n%s\n%d\n%lld\n%d\n%d\n", rsInfo.refSeqId, rsInfo.name.c_str(), rsInfo.refSeqLength, cols,
                contigs, gaps);
    }
    fputs("endOfFile\n", out);
}

// refId is a read-store id, so its place in refSeqList must be searched for. The two errors
// differ: the first means the sequence is no reference, the second that it is one but has no entry
// in the index.
void VelQuery::getReferenceContigsInfo(int refId) {
    if (!seqCache->isRefSeq(refId)) {
        fputs("Error:  Requested sequence is not a reference.\nendOfFile\n", out);
        return;
    }
    size_t r = 0;
    while (r < refSeqList.size() && refSeqList[r].refSeqId != refId) r++;
    if (r == refSeqList.size()) {
        fputs("Error:  Can not find any contigs for requested reference sequence.\nendOfFile\n", out);
        return;
    }
    fprintf(out, "%s\n%d\n", refSeqList[r].name.c_str(), refSeqList[r].refSeqLength);
    const std::pair<int, int> range = refEntries_[r];
    for (int i = range.first; i < range.second; i++) {
        const ContigIndexMetadata& e = contigIndexList[size_t(i)];
        // Gap records are passed over, so a reference with nothing but gaps answers with its name,
        // its length and the end marker. contigIdx counts gaps too, so the numbers sent may skip.
        if (!e.isGap) fprintf(out, "%s\n%d\n%d\n%d\n", e.name.c_str(), e.contigIdx, e.startPos, e.endPos);
    }
    fputs("endOfFile\n", out);
}
