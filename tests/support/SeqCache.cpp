/*
 * Keeps references in two parallel vectors whose index is the reference id, and hands the stored
 * gene texts to an annotator.
 */
#include "SeqCache.h"

#include "AnnotatedRegion.h"
#include "Context.h"
#include "SequenceAnnotator.h"

SeqCache::SeqCache(Context* context, bool /*keepAll*/) : context_(context) {}

int SeqCache::addReference(const std::string& accno, int length) {
    accnos_.push_back(accno);
    lengths_.push_back(length);
    return (int)accnos_.size() - 1;
}

void SeqCache::createGeneAnnotations(SequenceAnnotator* annotator) {
    // Without a context, or in a mode other than the two below, the type stays OTHER_REGION.
    int type = AnnotatedRegion::OTHER_REGION;
    if (context_ && context_->referenceMode == Context::REFERENCE_CDNA)
        type = AnnotatedRegion::MRNA_REGION;
    else if (context_ && context_->referenceMode == Context::REFERENCE_GENOME)
        type = AnnotatedRegion::GENE_REGION;
    for (const auto& e : refGeneNames)
        annotator->setGeneName(e.first, getSeqLength(e.first), type, e.second);
}
