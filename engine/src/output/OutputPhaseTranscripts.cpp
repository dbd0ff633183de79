/*
 * Gathers figures for cDNA mapping runs: coverage along transcripts when the reference is cDNA,
 * and reads per gene when it is a genome. For coverage, startTranscriptSection must run before the
 * columns of a section, because it sets the length that addTranscriptColumn needs; sums and maxima
 * then build up over sections until updateCoverageTotals adds them up. Gene counting looks up the
 * gene at a column and credits it with each covering read once.
 */
#include "output/OutputPhase.h"

#include <algorithm>
#include <string>

#include "annotation/AnnotatedRegion.h"
#include "annotation/Gene.h"
#include "annotation/SequenceAnnotator.h"
#include "consensus/Alignment.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"

namespace {

// One bin per whole percent, 0 to 100; a position equal to the transcript's length falls into bin
// 100.
const int NUM_BINS = 101;

}  // namespace

bool OutputPhase::transcriptCoverageMode() const {
    return context->isMapping() && context->cDNAMode && context->referenceMode == Context::REFERENCE_CDNA;
}

bool OutputPhase::geneCountMode() const {
    return context->isMapping() && context->cDNAMode && context->referenceMode == Context::REFERENCE_GENOME;
}

void OutputPhase::startTranscriptSection(int refId) {
    // A length of 0 switches addTranscriptColumn off, so an early return below leaves no stale
    // transcript active.
    txLength = 0;
    if (!transcriptCoverageMode()) return;
    // Once the vectors have their size, resize changes nothing, and figures from earlier sections
    // are kept.
    for (auto* v : {&shortCoverageSum, &mediumCoverageSum, &longCoverageSum}) v->resize(NUM_BINS, 0);
    for (auto* v : {&shortCoverageMax, &mediumCoverageMax, &longCoverageMax}) v->resize(NUM_BINS, 0);
    if (refId < 0 || refId >= seqCache->getNumSequences()) return;
    txLength = seqCache->getSeqLength(refId);
    const char* accno = seqCache->getAccno(refId);
    txAccno = accno != nullptr ? accno : "";
    txListed = false;
}

void OutputPhase::addTranscriptColumn(const Alignment* alignment, int col, int refPos) {
    if (txLength <= 0) return;
    const int depth = alignment->getDepth(col);
    // Position 750 of 1500 gives bin 50; the clamp keeps positions outside the transcript within
    // the vectors.
    const int bin = std::min(NUM_BINS - 1, std::max(0, int(double(refPos) / txLength * 100.0)));
    std::vector<int64_t>* sum;
    std::vector<int>* max;
    std::set<std::string>* names;
    if (txLength <= 1499)
        sum = &shortCoverageSum, max = &shortCoverageMax, names = &shortTranscripts;
    else if (txLength <= 3499)
        sum = &mediumCoverageSum, max = &mediumCoverageMax, names = &mediumTranscripts;
    else
        sum = &longCoverageSum, max = &longCoverageMax, names = &longTranscripts;
    // Listed at the first covered column; the flag saves a set lookup at later columns of the
    // section.
    if (depth >= 1 && !txListed) {
        names->insert(txAccno);
        txListed = true;
    }
    if (depth > (*max)[size_t(bin)]) (*max)[size_t(bin)] = depth;
    (*sum)[size_t(bin)] += depth;
}

void OutputPhase::countGeneReads(const Alignment* alignment, int col, int refId) {
    const SequenceAnnotator* annotator = context->annotator;
    if (annotator == nullptr || refId < 0 || size_t(refId) >= annotator->seqList.size()) return;
    const SequenceAnnotator::AnnotatedSeq* seq = annotator->seqList[size_t(refId)];
    if (seq == nullptr || seq->transcriptList.empty()) return;
    const int p = alignment->getSeqPos(0, col, 0);
    if (p < 1) return;
    geneRegions.clear();
    seq->transcriptList.findOverlaps(refId, unsigned(p), unsigned(p), geneRegions);
    if (geneRegions.empty()) return;
    // The last overlap is the fallback; the first region of gene type replaces it.
    const AnnotatedRegion* region = geneRegions.back();
    for (const AnnotatedRegion* r : geneRegions)
        if (r->type == AnnotatedRegion::GENE_REGION) {
            region = r;
            break;
        }

    coveringReads.clear();
    alignment->getSeqIdsCoveringCol(col, coveringReads, true);
    std::sort(coveringReads.begin(), coveringReads.end());
    coveringReads.erase(std::unique(coveringReads.begin(), coveringReads.end()), coveringReads.end());
    // Must come before geneReads is indexed, which would create an entry for a gene without reads.
    if (coveringReads.empty()) return;
    if (region != lastGeneRegion) {  // columns of one gene come in runs
        lastGeneRegion = region;
        lastGeneName = region->getGeneAnnotation(AnnotatedRegion::GENE_NAME);
        lastGeneSet = &geneReads[lastGeneName];
    }
    for (int id : coveringReads) {
        // The set is kept per gene name, so a read spanning many columns, or several regions of
        // one name, counts once for that gene.
        if (!lastGeneSet->insert(id).second) continue;
        Gene gene;
        gene.name = lastGeneName;
        gene.id = lastGeneName;
        gene.description = region->getGeneAnnotation(AnnotatedRegion::GENE_DESCRIPTION);
        if (pairwiseStats != nullptr) pairwiseStats->incrPerGeneDepth(id, gene);
    }
}

void OutputPhase::updateCoverageTotals() {
    // Recomputed from the sums, so calling it again does not double the totals.
    shortCoverageTotal = mediumCoverageTotal = longCoverageTotal = 0;
    for (int64_t v : shortCoverageSum) shortCoverageTotal += v;
    for (int64_t v : mediumCoverageSum) mediumCoverageTotal += v;
    for (int64_t v : longCoverageSum) longCoverageTotal += v;
}
