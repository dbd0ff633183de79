#pragma once
// Fuzz entries of the annotation readers: gene tables, SNP tables, targeted regions and
// transcript (refLink) tables, each over a mapping project with a few references. Inputs that
// carry more than one file separate them with NUL bytes.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "project/Context.h"
#include "FuzzScratch.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "readstore/SeqCache.h"
#include "SeqCacheSetup.h"
#include "annotation/SequenceAnnotator.h"
#include "annotation/TranscriptAnnotationsReader.h"

namespace fuzz {

/// The parts of an input separated by NUL bytes; at most maxParts (the last takes the rest).
inline std::vector<std::string> splitParts(const uint8_t* data, size_t size, size_t maxParts) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < maxParts)
            parts.emplace_back();
        else
            parts.back().push_back(char(data[i]));
    }
    return parts;
}

/// A mapping project over references named like those of genome and transcript tables.
class AnnotProject {
public:
    ScratchSubdir dir;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    std::unique_ptr<SequenceAnnotator> annot;

    /// cdnaGenome: a cDNA project with genomic references (gene descriptions from refLink).
    explicit AnnotProject(bool cdnaGenome) {
        static Logger progress(nullFile());
        ctx.reset(new Context(dir.path(), "mapping", false));
        ctx->cDNAMode = cdnaGenome;
        ctx->referenceMode = cdnaGenome ? Context::REFERENCE_GENOME : Context::REFERENCE_AUTO;
        ctx->logger = &progress;
        store.reset(new SeqCache(ctx.get(), false));
        addTestReference(*store, "chr1", 5000);
        addTestReference(*store, "chr2", 300);
        addTestReference(*store, "NM_000014", 4000);
        addTestReference(*store, "chrUn:abc", 100);
        addTestReference(*store, "empty", 0);
        annot.reset(new SequenceAnnotator(store.get()));
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.file(name);
        writeFile(path, bytes.data(), bytes.size());
        return path;
    }
    /// Loads the targeted regions of a file and makes them the project's setting, as the engine's
    /// start-up does before the gene and SNP tables are read.
    void setTargets(const std::string& bytes) {
        const std::string path = write("targets.txt", bytes);
        annot->readTargetedRegionsOption(path);
        ctx->targetedRegionFile = path;
    }

private:
    static FILE* nullFile() {
        FILE* f = fopen("/dev/null", "w");
        if (f == nullptr) scratchFailed("/dev/null");
        return f;
    }
};

/// Gene table [NUL refLink.txt NUL productName.txt [NUL targeted regions]]: with the refLink
/// part, a cDNA project with genomic references, where descriptions come from those files.
inline void geneEntry(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = splitParts(data, size, 4);
    AnnotProject p(parts.size() > 1);
    const std::string genes = p.write("genes.txt", parts[0]);
    if (parts.size() > 1) p.write("refLink.txt", parts[1]);
    if (parts.size() > 2) p.write("productName.txt", parts[2]);
    if (parts.size() > 3) p.setTargets(parts[3]);
    p.annot->checkGoldenPathRefLinkFile(genes);
    p.annot->checkGoldenPathGeneFile(genes);
    p.annot->readGoldenPathGeneFile(genes);
    p.annot->readGoldenPathAccnoFile(genes);
    p.annot->getGene(0);
}

/// SNP table [NUL targeted regions].
inline void snpEntry(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = splitParts(data, size, 2);
    AnnotProject p(false);
    if (parts.size() > 1) p.setTargets(parts[1]);
    p.annot->readGoldenPathSnpFile(p.write("snp.txt", parts[0]));
}

/// Targeted regions: the input as a region file, then, unless it names an existing file, as
/// the setting's text itself; then the queries of the later phases.
inline void regionEntry(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        AnnotProject p(false);
        int seqId = INTNULL;
        unsigned int start = 0, end = 0;
        std::string accno;
        p.annot->parseRegionString(text, seqId, start, end, accno);
        struct stat st;
        if (text.find('\0') == std::string::npos && stat(text.c_str(), &st) != 0)
            p.annot->readTargetedRegionsOption(text);
    }
    AnnotProject p(false);
    p.annot->readTargetedRegionsOption(p.write("regions.txt", text));
    p.annot->getNumTargetedRegionBases();
    std::vector<AnnotatedRegion*> regions;
    int cacheId = INTNULL;
    unsigned int cacheStart = unsigned(INTNULL), cacheEnd = unsigned(INTNULL);
    for (int id = 0; id < p.store->getNumRefSeq(); ++id) {
        p.annot->getTargetedRegions(id, regions);
        p.annot->getExtendedTargetRegions(id, regions);
        p.annot->isInTargetedRegion(id, 1, 100, cacheId, cacheStart, cacheEnd);
        p.annot->isInTargetedRegion(id, 90, 4000, cacheId, cacheStart, cacheEnd);
    }
}

/// refLink table NUL productName.txt: the transcript reader, then the accession queries.
inline void transcriptEntry(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = splitParts(data, size, 2);
    AnnotProject p(false);
    const std::string refLink = p.write("refLink.txt", parts[0]);
    if (parts.size() > 1) p.write("productName.txt", parts[1]);
    p.annot->checkGoldenPathRefLinkFile(refLink);
    p.annot->readTranscriptAnnotationsData(refLink);
    TranscriptAnnotationsReader reader(refLink, p.ctx.get());
    for (std::string accno = reader.nextAccno(); !accno.empty(); accno = reader.nextAccno()) {
        reader.getGeneId(accno);
        reader.getGeneName(accno);
        reader.getTxDescription(accno);
        reader.getGeneDescription(accno);
    }
    for (int id = 0; id < p.store->getNumRefSeq(); ++id) p.annot->getGene(id);
}

}  // namespace fuzz
