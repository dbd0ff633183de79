// The engine: start-up, then the fixed phase sequence with checkpoints between phases.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include <unistd.h>

#include "QualValProxy.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "detangle/DetanglePhase.h"
#include "driver/CheckpointPhase.h"
#include "driver/ExceptionReport.h"
#include "driver/InitPhase.h"
#include "driver/Multiplexer.h"
#include "output/OutputPhase.h"
#include "phases/AlignPhase.h"
#include "phases/TagPhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/Logger.h"
#include "util/Util.h"

namespace {

/// The hidden mark of an assembly whose detangling has not yet reached a checkpoint: a run
/// stopped mid-detangling leaves it, and the next run detangles as with rd.
std::string detanglePendingPath(const Context* ctx) { return ctx->typeDir + "/.DetanglePending"; }

void setDetanglePending(const Context* ctx) {
    AtomicFile mark(detanglePendingPath(ctx));
    if (!mark.open() || !mark.commit()) mark.fail(("Error:  Cannot write file:  " + detanglePendingPath(ctx) + "\n").c_str());
}

/// Memory report, then time report, after a step.
void report(Context* ctx, const char* label) {
    reportConsoleTrouble(stdout);
    ctx->printMallocInfo(label, 0);
    ctx->printTimeInfo(label, nullptr);
}

void run(int argc, char** argv, Logger* logger) {
    InitPhase* init = new InitPhase();
    init->initialize(argc, argv, logger);
    Context* ctx = init->context;
    ChordMatrix* chordMatrix = init->chordMatrix;
    const bool assembly = ctx->projectType == Context::ASSEMBLY_PROJECT;

    if (ctx->isMultiplexMode()) {
        Multiplexer multiplexer;
        multiplexer.context = ctx;
        multiplexer.processProjects(argc, argv);
        return;
    }

    PairwiseStats* stats = new PairwiseStats(chordMatrix->getSeqCache());
    stats->read(ctx->statsPath, false);
    // Reads placed by earlier runs were counted against the regions then in force.
    const bool recounted = init->targetRegionsChanged && stats->recountTargetReads(chordMatrix, ctx->annotator);
    report(ctx, "InitPhase");
    delete init;
    ctx->checkForVelHalt();

    bool alignChanged = false;
    bool checkpointPending = false;
    auto checkpoint = [&](const std::string& alsoRemove = std::string()) {
        CheckpointPhase* phase = new CheckpointPhase(ctx, chordMatrix, stats);
        phase->writeMetadata(alsoRemove);
        delete phase;
        checkpointPending = false;
    };
    // Saved at once, so that a later run with the same regions finds the counts made.
    if (recounted) checkpoint();

    // Alignment: the long-overlap pass (assembly without artifact), then the main pass.
    if (!ctx->skipAlignment) {
        bool firstResult = false, firstChanged = false;
        if (assembly && !ctx->artifactMode) {
            AlignPhase* phase = new AlignPhase(ctx, chordMatrix, stats, true);
            firstResult = phase->alignReads(false, false);
            firstChanged = phase->alignmentsChanged;
            report(ctx, "AlignPhase");
            delete phase;
        }
        AlignPhase* phase = new AlignPhase(ctx, chordMatrix, stats, false);
        phase->alignReads(firstChanged, firstResult);
        alignChanged = checkpointPending = phase->alignmentsChanged;
        report(ctx, "AlignPhase");
        delete phase;
        if (checkpointPending) {
            if (assembly && !ctx->skipDetangle) setDetanglePending(ctx);
            checkpoint();
        }
    }

    const bool detanglePending = assembly && access(detanglePendingPath(ctx).c_str(), F_OK) == 0;
    const bool redetangle = alignChanged || ctx->redoDetangle || detanglePending;
    if (assembly && !ctx->skipDetangle && (redetangle || !ctx->editFile.empty() || ctx->finishMode)) {
        ctx->checkForVelHalt();
        if (redetangle) setDetanglePending(ctx);
        DetanglePhase* phase = new DetanglePhase(ctx, chordMatrix);
        phase->detangleGraph(redetangle);
        report(ctx, "DetanglePhase");
        delete phase;
        // The mark goes in the same commit as the detangled state.
        checkpoint(detanglePendingPath(ctx));
    }

    if (!ctx->skipAlignment) {
        ctx->checkForVelHalt();
        TagPhase* phase = new TagPhase(ctx, chordMatrix, stats);
        phase->mapTags();
        if (phase->stateChanged) checkpointPending = true;
        report(ctx, "TagPhase");
        delete phase;
        if (checkpointPending) checkpoint();
    }

    ctx->checkForVelHalt();
    ContigPhase* contigPhase = new ContigPhase(ctx, chordMatrix, stats);
    if (ctx->contigMetricsOnly) {
        contigPhase->writeMetrics();
        ctx->printMallocInfo("ContigPhase", 0);
    } else {
        contigPhase->buildScaffolds();
        report(ctx, "ContigPhase");
    }
    // The output phase takes these over; they outlive the contig phase.
    ScaffoldList* scaffoldList = contigPhase->scaffoldList;
    Threshold* threshold = contigPhase->threshold;
    delete contigPhase;
    if (assembly && !ctx->ripMode) checkpoint();

    ctx->checkForVelHalt();
    OutputPhase* outputPhase = new OutputPhase(ctx, chordMatrix, scaffoldList, threshold, stats);
    ctx->checkForVelHalt();
    ctx->printMallocInfo("OutputPhase", 0);
    outputPhase->outputScaffolds();
    // The serial-I/O read file goes unless it is kept to spare the disk; a failure is ignored.
    if (ctx->useSerialIO && !ctx->serialIOMinimizeDisk) remove(ctx->sequentialReadsPath.c_str());
    ctx->printMallocInfo("OutputPhase2", 0);
    ctx->printTimeInfo("OutputPhase", nullptr);

    // Teardown.
    delete scaffoldList;
    delete threshold;
    delete stats;
    ctx->printMallocInfo("ChordMatrix", 0);
    delete chordMatrix;
    ctx->printMallocInfo("OutputPhase3", 0);
    delete outputPhase;
    ctx->printMallocInfo("OutputPhase4", 0);
    qualDeleteProxy();
    ctx->printMallocInfo("QualProxy", 0);
    const bool mallinfoOption = ctx->mallinfoOption;
    delete ctx;
    if (mallinfoOption) Context::printMallocInfo(logger, "Context", 0);
    logger->print("%s computation succeeded at: %s\n", assembly ? "Assembly" : "Mapping", getTime(false).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    installExitHandler();
    // A file-size limit fails the write (and names the file) rather than killing the process.
    signal(SIGXFSZ, SIG_IGN);
    Logger* logger = new Logger();
    try {
        run(argc, argv, logger);
    } catch (...) {
        ExceptionReport::dieOn(std::current_exception());
    }
    if (atexitFlag) return 255;  // an exit is already under way
    delete logger;
    safeExit(0);
    return 0;
}
