#include "output/OutputPhase.h"

#include <algorithm>

#include "chords/ChordMatrix.h"
#include "output/BamProxy.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "structvar/SVmgr.h"

namespace {

/// Half the estimated read length, rounded, from the first 1,000 reads that are not references:
/// a read of an SFF file counts its file's flows per read (and marks the window as a flow
/// window), any other read its stored length. 0 when no read is counted.
int halfReadLength(const SeqCache* store, bool& sffReads) {
    sffReads = false;
    int64_t sum = 0;
    int count = 0;
    const int n = store->getNumSequences();
    for (int id = 0; id < n && count < 1000; id++) {
        if (store->isRefSeq(id)) continue;
        const size_t fileIdx = size_t(store->scmList[size_t(id)].fileIdx());
        const SeqFile* f = fileIdx < store->sfmList.size() ? store->sfmList[fileIdx] : nullptr;
        if (f != nullptr && f->fileType == InputFile::SFF_FILE) {
            sum += f->numFlows;
            sffReads = true;
        } else {
            sum += store->getSeqLength(id);
        }
        count++;
    }
    if (count == 0) return 0;
    return int(double(sum) / double(count) * 0.5 + 0.5);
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
    gcHalfWindow = halfReadLength(seqCache, flowWindow);
    const size_t numReads = size_t(seqCache->getNumSequences());
    if (context->isMapping())
        mappedReadInfo.assign(numReads, UniquelyMappedReadInfo());
    else
        asmReadInfo.assign(numReads, AsmReadInfo());
    depthHistogram.assign(1002, 0);
    nucFreqs.resize(6);
    bamQuals.reserve(1000);
    if (bamOutput) bamProxy = new BamProxy();
    // Structural variants: mapping projects without nosv or phaseb.
    svMgr.reset(new SVmgr(seqCache->getNumRefSeq()));
    if (context->isMapping() && !context->nosvFlag && !context->phasebFlag) {
        svEnabled = true;
        svMgr->ctx = context;
    }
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
