// SequenceAnnotator operations that read the read store; they join SequenceAnnotator.cpp in
// the core library once the read store is part of it.
#include "SequenceAnnotator.h"

#include <cstdio>

#include "Context.h"
#include "Failure.h"
#include "IntNull.h"
#include "SeqCache.h"
#include "TranscriptAnnotationsReader.h"
#include "Util.h"

// Creates one AnnotatedSeq per reference, so that an index in seqList is a reference id, and maps
// each accession to its id. A null store gives an annotator with no references.
SequenceAnnotator::SequenceAnnotator(SeqCache* seqCache_)
    : seqCache(seqCache_), annotFile(nullptr), lastSeqId(INTNULL) {
    project = seqCache ? seqCache->getContext() : nullptr;
    const int numRefs = seqCache ? seqCache->getNumRefSeq() : 0;
    const bool cdnaMapping = isCdnaMapping();
    seqList.reserve(numRefs);
    for (int i = 0; i < numRefs; ++i) {
        seqList.push_back(new AnnotatedSeq());
        std::string accno = seqCache->getAccno(i);
        if (cdnaMapping) {
            // The first reference keeps an accession that occurs twice.
            toUpperCase(accno);
            // emplace leaves an existing key alone: if references 0 and 3 are "nm_1" and "NM_1",
            // both become "NM_1" and the map keeps 0.
            accnoIdMap.emplace(accno, i);
            continue;
        }
        // Here the accession is used as spelled, so two that differ just in case are separate
        // keys, while an exact repeat ends the run.
        if (!accnoIdMap.emplace(accno, i).second)
            die("Error:  Reference accession %s is used by more than one reference sequence.\n",
                accno.c_str());
    }
    // Called after the loop, when accnoIdMap holds the accessions of all references.
    buildCaselessIndex();
}

// Takes the gene fields from the transcript list only if exactly one region overlaps the
// reference. With none, or with several that leave the choice open, the accession serves as both
// name and id and the descriptions are not set.
Gene SequenceAnnotator::getGene(int seqId) {
    const int length = seqCache->getSeqLength(seqId);
    std::vector<AnnotatedRegion*> found;
    // The query interval is 1-based and inclusive, so a reference of length 0 has none, and the
    // check also keeps a negative length out of the unsigned cast.
    if (length >= 1)
        getAnnotatedSequence(seqId)->transcriptList.findOverlaps(seqId, 1, (unsigned)length, found);
    Gene gene;
    if (found.size() == 1) {
        const AnnotatedRegion* r = found.front();
        gene.name = r->getGeneAnnotation(AnnotatedRegion::GENE_NAME);
        gene.id = r->getGeneAnnotation(AnnotatedRegion::GENE_ID);
        gene.txDescription = r->getGeneAnnotation(AnnotatedRegion::TX_DESCRIPTION);
        gene.description = r->getGeneAnnotation(AnnotatedRegion::GENE_DESCRIPTION);
    } else {
        gene.name = seqCache->getAccno(seqId);
        gene.id = gene.name;
    }
    return gene;
}

// Adds one region per accession that the reader delivers, until it returns an empty one. Each
// region spans the whole reference, the interval getGene queries, so a single region supplies
// getGene's fields and a second one for the same reference makes it fall back to the accession.
void SequenceAnnotator::readTranscriptAnnotationsData(const std::string& path) {
    TranscriptAnnotationsReader reader(path, context());
    for (std::string accno = reader.nextAccno(); !accno.empty(); accno = reader.nextAccno()) {
        const int seqId = findSeqId(accno, false);
        // Accessions that match no reference are skipped, so the file may describe more
        // transcripts than were loaded.
        if (seqId == INTNULL) continue;
        const int length = seqCache->getSeqLength(seqId);
        if (length < 1) continue;  // an empty reference has no interval to annotate
        getAnnotatedSequence(seqId)->transcriptList.add(new AnnotatedRegion(
            seqId, 1, (unsigned)length, 0, 0, AnnotatedRegion::MRNA_REGION,
            reader.getGeneName(accno), reader.getGeneId(accno), reader.getTxDescription(accno),
            reader.getGeneDescription(accno), "", ""));
    }
    // The lists are set up once, after the last add, including those that received nothing from
    // this file.
    for (AnnotatedSeq* seq : seqList)
        if (seq) seq->transcriptList.setupList();
}

// Prints the regions of one reference, or of all of them if seqId is INTNULL, to standard output.
// Filter 0 selects all three lists, 1 the transcripts and 2 the variations.
void SequenceAnnotator::printAnnotations(int seqId, bool tabular, int filter) {
    struct Sel {
        const char* label;
        // A pointer to member lets one loop print whichever lists are selected, for any
        // AnnotatedSeq.
        AnnotRegionList AnnotatedSeq::*list;
    };
    static const Sel all[] = {{"TargetedRegion", &AnnotatedSeq::targetedList},
                              {"TranscriptRegion", &AnnotatedSeq::transcriptList},
                              {"VariationRegion", &AnnotatedSeq::variationList}};
    // The range starts empty, so with another filter value no region is printed, though the
    // non-tabular form still shows its braces and sequence headings.
    const Sel* from = all;
    const Sel* to = all;
    if (filter == 0) {
        to = all + 3;
    } else if (filter == 1) {
        from = all + 1;
        to = all + 2;
    } else if (filter == 2) {
        from = all + 2;
        to = all + 3;
    }
    if (!tabular) printf("SequenceAnnotator {\n");
    for (int i = 0; i < (int)seqList.size(); ++i) {
        if (seqId != INTNULL && i != seqId) continue;
        AnnotatedSeq* seq = seqList[i];
        if (!seq) continue;
        const char* accno = seqCache->getAccno(i);
        if (!tabular) {
            printf("\tAnnotatedSeq {\n");
            printf("\t\tseqId = %d, %s;\n", i, accno);
        }
        for (const Sel* s = from; s != to; ++s) {
            for (const AnnotatedRegion* r : seq->*(s->list)) {
                std::string name = r->getGeneAnnotation(AnnotatedRegion::GENE_NAME);
                char dir = r->strand == 0 ? 'F' : 'R';
                if (tabular) {
                    // A row has 13 tab-separated columns; the fourth is empty but still holds its
                    // place.
                    printf("%d\t%s\t%s\t%s\t%s\t%d\t%s\t%d\t%u\t%u\t%c\t%d\t%d\n", i, accno,
                           s->label, "", name.c_str(), r->seqId, AnnotatedRegion::typeName(r->type),
                           (int)r->type, r->start, r->end, dir, (int)r->frame, r->windowStart);
                } else {
                    printf("\t\t%s%s {\n", s->label, "");
                    printf("\t\t\tname = %s;\n", name.c_str());
                    printf("\t\t\tsequence = %d, %d, %s %d;\n", r->seqId, (int)r->frame,
                           AnnotatedRegion::typeName(r->type), (int)r->type);
                    printf("\t\t\tregion   = %u..%u %c WS:%d;\n", r->start, r->end, dir,
                           r->windowStart);
                    printf("\t\t}\n");
                }
            }
        }
        if (!tabular) printf("\t}\n\n");
    }
    if (!tabular) printf("}\n");
}

