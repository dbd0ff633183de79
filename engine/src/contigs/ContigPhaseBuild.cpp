// The contig phase's entry and its de novo step sequences.
#include <chrono>
#include <string>
#include <thread>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "contigs/ContigPhase.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "project/Context.h"
#include "project/ProjectFiles.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/Logger.h"

namespace {

void progress(Context* ctx, const char* text) {
    if (ctx->logger != nullptr) ctx->logger->print("%s", text);
}

void pause100ms() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

// Runs the whole phase for either project type and returns the result of writeMetrics(). Assembly
// builds contigs first, and in cDNA mode replaces them with isotigs before the flow graphs are
// printed. Mapping goes through buildMapScaffolds() instead.
int ContigPhase::buildScaffolds() {
    Chord::freeColArrays();
    const bool assembly = context->projectType == Context::ASSEMBLY_PROJECT;
    if (!assembly) {
        // Mapping no longer needs the packed reference copies the seeding used.
        for (CompressedSimpleDNA*& r : seqCache->refSeqs) {
            delete r;
            r = nullptr;
        }
        seqCache->refSeqs.clear();
    }
    const bool serialIO = context->useSerialIO;

    if (assembly) {
        seqCache->adjustPairSeqs(chordMatrix);
        if (context->logger != nullptr)
            context->logger->print("Building %s...\n", context->cDNAMode ? "contigs/isotigs" : "contigs/scaffolds");
        buildAsmScaffolds();
        printGraphChords();
        if (context->cDNAMode) {
            buildAsmCdnaScaffolds();
            setUseContigsFlags();
        }
        printFlowGraph(2);
        printFlowGraph2(3);
        progress(context, "Computing signals...\n");
        pause100ms();
    } else {
        progress(context, "Computing signals...\n");
        pause100ms();
        buildMapScaffolds();
    }

    // Only with serial I/O and a cache that does not keep everything are the reads laid out in a
    // sequential file, ahead of the signal computation below.
    if (!seqCache->keepAll && serialIO) {
        ScaffoldIterJob* job = new ScaffoldIterJob();
        ScaffoldIter* iter =
            new ScaffoldIter(chordMatrix, scaffoldList, !context->sqoFlag, ScaffoldIter::BuildSequential);
        iter->clearTempFiles();
        int n = 1;
        // One job object is reused for every section. Its number is not reset between read
        // sections: two read sections of three sections each give jobs 1 to 6. The file is built
        // only once the walk is complete.
        while (iter->hasMoreReadSections()) {
            iter->nextReadSection();
            while (iter->nextSection(job)) job->jobNum = n++;
        }
        iter->buildSequentialFile();
        delete iter;
        delete job;
    }

    // Assembly computes signals here in every case, mapping only under serial I/O.
    if (assembly) {
        newComputeSignals();
        setAsmReadStats();
    } else if (serialIO) {
        newComputeSignals();
    }
    return writeMetrics();
}

// Contigs and pair flows come first because the pair steps work on them. Without read pairs, or in
// cDNA mode, filtering, chaining and gap work are skipped and control goes straight to the final
// flip and marking.
void ContigPhase::buildAsmScaffolds() {
    if (context->ripMode) ripChordMatrix();
    asmBuildContigs();
    asmBuildPairs();
    buildPairFlows(false);
    if (!context->cDNAMode && (context->heterozygoteMode || context->phaseFlag)) asmBuildSupercontigs();
    if (!context->cDNAMode && seqCache->getNumPairs() > 0) {
        printScaffolds(1);
        filterPairs();
        printScaffolds(2);
        chain();
        printScaffolds(3);
        chainGaps(false);
        if (context->finishMode || context->repfillFlag) {
            fillGaps();
            printScaffolds(4);
        }
        if (context->pairdistFlag) writePairDistribution();
    }
    doFinalFlip();
    markContigs();
    if (context->editgapsFlag) editGaps();
}

// A shorter run of the same steps, passing true to buildPairFlows() and chainGaps() where the full
// build passes false. It does nothing at all without read pairs, and it leaves out gap filling,
// the final flip and contig marking.
void ContigPhase::buildDetangleScaffolds() {
    if (seqCache->getNumPairs() == 0) return;
    asmBuildContigs();
    asmBuildPairs();
    buildPairFlows(true);
    if (!context->cDNAMode && context->heterozygoteMode) asmBuildSupercontigs();
    filterPairs();
    chain();
    chainGaps(true);
}

// A failed open and a failed commit both end in af.fail(), the first with a message naming the
// path.
void ContigPhase::writePairDistribution() {
    const std::string path = context->typeDir + "/" + pairDistributionBasename;
    AtomicFile af(path);
    if (!af.open()) af.fail(("Error:  Unable to open file:  " + path + "\n").c_str());
    seqCache->pairInfo->printDist(af.file());
    if (!af.commit()) af.fail();
}
