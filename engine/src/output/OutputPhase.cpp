#include "output/OutputPhase.h"

#include <algorithm>

#include "chords/ChordMatrix.h"
#include "output/BamProxy.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"

namespace {

/// Half the mean flow count per read of the SFF read files (weighted by their reads), rounded;
/// without SFF files half the mean read length, so that the base window spans about one read.
int gcWindowHalf(const SeqCache* store, bool& sffFiles) {
    uint64_t flows = 0, reads = 0, bases = 0, allReads = 0;
    sffFiles = false;
    for (size_t i = size_t(store->numRefFiles); i < store->sfmList.size(); i++) {
        const SeqFile* f = store->sfmList[i];
        if (f == nullptr) continue;
        if (f->inputFile != nullptr && f->inputFile->isRefSeq()) continue;
        allReads += uint64_t(f->numReads);
        bases += f->numBases;
        if (f->fileType != InputFile::SFF_FILE) continue;
        sffFiles = true;
        flows += uint64_t(f->numFlows) * uint64_t(f->numReads);
        reads += uint64_t(f->numReads);
    }
    if (sffFiles && reads > 0) return int(double(flows) / double(reads) * 0.5 + 0.5);
    if (sffFiles) {  // files without reads: their plain flow counts
        uint64_t n = 0;
        for (size_t i = size_t(store->numRefFiles); i < store->sfmList.size(); i++) {
            const SeqFile* f = store->sfmList[i];
            if (f != nullptr && f->fileType == InputFile::SFF_FILE) flows += uint64_t(f->numFlows), n++;
        }
        return n > 0 ? int(double(flows) / double(n) * 0.5 + 0.5) : 0;
    }
    return allReads > 0 ? int(double(bases) / double(allReads) * 0.5 + 0.5) : 0;
}

}  // namespace

OutputPhase::OutputPhase(Context* context, ChordMatrix* matrix, ScaffoldList* list, Threshold* threshold,
                         PairwiseStats* stats)
    : context(context),
      seqCache(matrix->getSeqCache()),
      chordMatrix(matrix),
      scaffoldList(list),
      threshold(threshold),
      pairwiseStats(stats) {
    bamOutput = context->bamFlag;
    aceStats.contigName.clear();
    gcHalfWindow = gcWindowHalf(seqCache, flowWindow);
    const size_t numReads = size_t(seqCache->getNumSequences());
    if (context->isMapping())
        mappedReadInfo.assign(numReads, UniquelyMappedReadInfo());
    else
        asmReadInfo.assign(numReads, AsmReadInfo());
    depthHistogram.assign(1002, 0);
    nucFreqs.resize(6);
    bamQuals.reserve(1000);
    if (bamOutput) bamProxy = new BamProxy();
    curContig = new OutputContig();
    if (context->alignoutFlag) readAlignOutFile();
}

OutputPhase::~OutputPhase() {
    delete bamProxy;
    for (OutputContig* c : aceStats.contigs) {
        for (const auto& e : c->reads) outReads.push_back(e.second.second);  // the last contig's records
        delete c;
    }
    delete aceStats.workContig;
    for (const auto& e : aceStats.reads) outReads.push_back(e.second.second);
    for (const auto& e : curContig->reads) outReads.push_back(e.second.second);
    delete curContig;
    // A record may sit in several indexes and the pool at once.
    std::sort(outReads.begin(), outReads.end());
    outReads.erase(std::unique(outReads.begin(), outReads.end()), outReads.end());
    for (OutputRead* r : outReads) delete r;
}

OutputRead* OutputPhase::takeOutputRead() {
    if (outReads.empty()) return new OutputRead();
    OutputRead* r = outReads.back();
    outReads.pop_back();
    r->clear();
    return r;
}
