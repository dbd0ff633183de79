/*
 * Turns the collected contig and scaffold lengths into summary figures and writes the per-gene
 * read report. updatePairwiseStats sorts each list of lengths and hands it to lengthWalk, which
 * relies on that ascending order; the scaffold figures are filled only for scaffold or isotig
 * output. writePerGeneStats works apart from these: it has the report built in memory from the
 * shared pairwise statistics, then writes it to two result files.
 */
#include "output/OutputPhase.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

// Expects ascending lengths and ignores those below threshold. N50 is found from the short end:
// 100, 200, 300, 400 with threshold 0 give 1000 bases, average 250 and half 500; the running sum
// 100, 300, 600 passes half at 300, so n50Length is 300 and n50Count is 2, the entries from there
// up.
LengthStats OutputPhase::lengthWalk(const std::vector<int>& sorted, int threshold) {
    LengthStats s;
    for (int len : sorted) {
        if (len < threshold) continue;
        s.count++;
        s.totalBases += uint64_t(len);
        // Ascending order makes the last kept length the largest.
        s.largestLength = len;
    }
    s.avgLength = s.count > 0 ? int(s.totalBases / uint64_t(s.count)) : 0;
    const uint64_t half = s.totalBases >> 1;
    const int n = int(sorted.size());
    uint64_t sum = 0;
    bool aboveSeen = false;
    for (int k = 0; k < n; k++) {
        const int len = sorted[size_t(k)];
        if (len < threshold) continue;
        if (!aboveSeen && len >= s.avgLength) {
            s.aboveAvgCount = n - k;
            aboveSeen = true;
        }
        sum += uint64_t(len);
        if (sum >= half) {
            s.n50Count = n - k;
            s.n50Length = len;
            break;
        }
    }
    return s;
}

void OutputPhase::updatePairwiseStats() {
    std::vector<int> lengths;
    lengths.reserve(contigLengths.size());
    for (const auto& e : contigLengths) lengths.push_back(e.second);
    std::sort(lengths.begin(), lengths.end());

    const int large = context->largeContigThresh;
    ContigSummary& c = contigSummary;
    // Starts afresh so that a repeated call does not add to old sums.
    c = ContigSummary();
    c.numContigs = int(lengths.size());
    // The list's size stands for "no large contig"; the N50 loop below then has nothing to visit.
    size_t firstLarge = lengths.size();
    for (size_t i = 0; i < lengths.size(); i++) {
        c.totalBases += uint64_t(lengths[i]);
        if (lengths[i] < large) continue;
        if (firstLarge == lengths.size()) firstLarge = i;
        c.numLargeContigs++;
        c.largeBases += uint64_t(lengths[i]);
    }
    if (c.numLargeContigs > 0) {
        c.largeAvg = int(c.largeBases / uint64_t(c.numLargeContigs));
        c.largest = lengths.back();
    }
    uint64_t sum = 0;
    for (size_t i = firstLarge; i < lengths.size(); i++) {
        sum += uint64_t(lengths[i]);
        if (sum >= c.largeBases / 2) {
            c.largeN50 = lengths[i];
            break;
        }
    }
    c.alignedUndercalls = alignedUndercalls;
    c.alignedOvercalls = alignedOvercalls;
    c.alignedHCUndercalls = alignedHCUndercalls;
    c.alignedHCOvercalls = alignedHCOvercalls;

    largeContigStats = lengthWalk(lengths, large);
    allContigStats = lengthWalk(lengths, context->allContigThresh);

    if (scaffoldOutput || isotigOutput) {
        lengths.clear();
        for (const auto& e : scaffoldLengths) lengths.push_back(e.second);
        std::sort(lengths.begin(), lengths.end());
        scaffoldStats = lengthWalk(lengths, 0);
        std::sort(scaffoldPieceLengths.begin(), scaffoldPieceLengths.end());
        scaffoldPieceStats = lengthWalk(scaffoldPieceLengths, 0);
    }
}

void OutputPhase::writePerGeneStats() {
    int reads = 0;
    for (const SeqFile* f : seqCache->sfmList)
        if (f != nullptr && !f->isRefSeqFile()) reads += f->numReads;
    // Both files exist, empty, even when no gene was counted.
    FILE* textFile = results.open(context->geneStatusPath);
    FILE* metaFile = results.open(context->geneStatusMetadataPath);
    std::ostringstream text, meta;
    if (pairwiseStats != nullptr) pairwiseStats->reportPerGeneStats(text, meta, reads, seqCache->getNumSequences());
    const std::string t = text.str(), m = meta.str();
    // An empty report passes these checks, since writing 0 bytes returns 0.
    if (fwrite(t.data(), 1, t.size(), textFile) != t.size())
        FileWrite::fail(context->geneStatusPath, "Error:  Unable to write output file.\n", errno);
    if (fwrite(m.data(), 1, m.size(), metaFile) != m.size())
        FileWrite::fail(context->geneStatusMetadataPath, "Error:  Unable to write output file.\n", errno);
}
