/*
 * Brings an engine run from the command line to a loaded project that is ready for the computing
 * phases. It finds the project, takes the project lock and then the run lock, applies the options,
 * restores the state of the last checkpoint, and loads the reads and the chord graph. The order
 * matters: state files are touched only under the run lock, and the project file is written before
 * the project lock is released. A multiplex master takes the same path but leaves before the chord
 * graph is read.
 */
#include "driver/InitPhase.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "align/AlignUtil.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "driver/CheckpointPhase.h"
#include "project/Context.h"
#include "project/ProjectCommand.h"
#include "project/ProjectDirectory.h"
#include "reads/SeqUtil.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

namespace {

/// read and write access to a project file, else the two permission messages.
void checkAccess(const std::string& path, const char* readMsg, const char* writeMsg) {
    // The path is passed to every message; one without a %s simply ignores it.
    if (access(path.c_str(), R_OK) != 0) die(readMsg, path.c_str());
    if (access(path.c_str(), W_OK) != 0) die(writeMsg, path.c_str());
}

/// Memory limit: the physical memory, or the option's gigabytes. The sanitizer's shadow memory
/// needs far more address space than any such limit leaves, so its build runs unlimited.
void setMemoryLimit(OptionParser& parser) {
    // Stays 0 without the option. The option counts decimal gigabytes, so 8 gives 8000000000
    // bytes; the cast comes before the product because an int could not hold it.
    uint64_t bytes = 0;
    if (parser.hasOption("ulimit")) {
        const int gb = parser.getIntVal("ulimit");
        if (gb < 0) {
            fatal("Error:  Invalid ulimit value:  %d\n", gb);
            return;
        }
        bytes = uint64_t(gb) * 1000000000ULL;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)bytes;
#else
    allocSetLimit(bytes);
#endif
}

}  // namespace

// Called after initialize has written the project file, so that write does not include these
// values. A seed hit limit above 2000 is replaced and not capped: 2000 stays, 2001 becomes 70.
void InitPhase::applyRunTimeValues(Context* ctx) {
    if (ctx->overlapSeedHitLimit > 2000) ctx->overlapSeedHitLimit = 70;
    ctx->overlapHitPositionLimit = 1000000;
    if (ctx->largeGenome) ctx->overlapMinMatchLength = 50;
    if (ctx->finishMode) ctx->allContigThresh = 0;
}

// Must run after the library data has been read, as the names are looked up there. A mean of 3000
// with a deviation of 300 gives a range of 1500 to 3600. An unknown name only brings a warning,
// and the other overrides still apply.
void InitPhase::applyLibOverrides(PairedEndInfo* pairInfo, const std::vector<LibOverride>& overrides) {
    for (const LibOverride& o : overrides) {
        const int id = pairInfo->getLibraryId(o.name);
        if (id == INTNULL) {
            warn("Warning:  The -lib library \"%s\" cannot be found in the project.\n", o.name.c_str());
            continue;
        }
        PairedEndInfo::PairedEndLibrary& lib = pairInfo->libraries[size_t(id)];
        lib.userSet = true;
        lib.userAvgDist = float(o.mean);
        lib.userStdDev = float(o.deviation);
        lib.userMinDist = o.mean / 2;
        lib.userMaxDist = o.mean + 2 * o.deviation;
    }
}

void InitPhase::initialize(int argc, char** argv, Logger* logger) {
    // 1-2: static tables, the command line.
    SeqUtil::doStaticInit();
    Chord::doStaticInit();
    OptionParser* parser = new OptionParser(argc, argv);
    // `first` is the index of the first argument after the options. One such argument names the
    // project directory, none means the current directory, and more are an error.
    const int first = parser->parse();
    const int count = parser->argc;

    // 3-4: console target, the project.
    const bool multisub = parser->hasOption("multisub");
    if (!parser->hasOption("quiet")) logger->add(stdout);
    Context* ctx = nullptr;
    if (count - first >= 2) {
        std::string list;
        for (int i = first; i < count; ++i) {
            if (i > first) list += ", ";
            list += parser->argv[size_t(i)];
        }
        warn("Error:  More than one argument found after options:  %s\n", list.c_str());
        parser->usage(true);
        return;
    } else if (count - first == 1) {
        const std::string& dir = parser->argv[size_t(first)];
        ctx = checkProjectDirectory(dir.c_str(), multisub);
        if (ctx == nullptr) {
            warn("Error:  Not a project directory:  %s\n", dir.c_str());
            parser->usage(true);
            return;
        }
    } else {
        ctx = checkCurrentDirectory(multisub);
        if (ctx == nullptr) {
            warn("Error:  Current working directory is not a project directory.\n");
            parser->usage(true);
            return;
        }
    }
    // The project file is never written without the project lock: the engine waits for it as
    // the other commands do, then ends.
    ProjectCommand::requireProjectLock(*ctx);
    if (multisub) ctx->multiplexSubProject = true;

    // 6: permissions.
    checkAccess(ctx->runLockPath, "Error:  You do not have read permission for the project (run lock file).\n",
                "Error:  You do not have write permission for the project (run lock file).\n");
    checkAccess(ctx->lockPath, "Error:  You do not have read permission for the project (project lock file).\n",
                "Error:  You do not have write permission for the project (project lock file).\n");
    checkAccess(ctx->projectXMLPath, "Error:  You do not have read permission for the project XML file:  %s\n",
                "Error:  You do not have write permission for the project XML file:  %s\n");

    // 7: a multiplex master is handed back early.
    const bool master = ctx->isMultiplexMode();
    if (master) {
        // Set here because a master returns before the assignment near the end of this method.
        context = ctx;
        applyMasterOptions(*parser, ctx);
    }

    // 8: input files exist.
    for (const InputFile* in : ctx->refFiles)
        if (!fileExist(in->getPath())) die("Error:  Cannot open input file %s.\n", in->getPath().c_str());
    if (!master)
        for (const InputFile* in : ctx->readFiles)
            if (!in->removeFlag && !fileExist(in->getPath()))
                die("Error:  Cannot open input file %s.\n", in->getPath().c_str());

    // 9-11: options.
    parser->checkValidOptions(ctx->isMapping());
    // Set before the read store and the chord graph are built, which take their memory later.
    setMemoryLimit(*parser);
    std::vector<LibOverride> libOverrides;
    // Kept from before applyOptions, which can change it; the comparison below needs the old
    // value.
    const std::string regionsBefore = ctx->targetedRegionFile;
    applyOptions(*parser, ctx, libOverrides);
    const bool nobig = parser->hasOption("nobig");
    const bool restart = parser->hasOption("r");
    // Stays false on a restart, where the stored state is reset anyway.
    targetRegionsChanged = ctx->isMapping() && !restart && ctx->targetedRegionFile != regionsBefore;

    // 12: references and annotation files (before the run lock).
    const bool autoDetected = checkReferencesAndAnnotations(ctx, parser->hasOption("noannot"),
                                                            parser->hasOption("nosnp"), parser->hasOption("noaccno"));

    // 13-17: run lock, progress file, die log, start line.
    if (!ctx->getRunningLock()) {
        die("Error:  A velmor process is already running for this project.\n");
        return;
    }
    // Done only with the run lock held, so that the log of a running engine is not wiped, and
    // before the logger opens the file for appending.
    if (restart) resetProgressLogFile(ctx);
    logger->add(ctx->progressPath, 0, "a");
    ctx->logger = logger;
    setDieErrorLog(logger);
    const char* kind = ctx->isMapping() ? "Mapping" : "Assembly";
    logger->print("%s computation starting at: %s  (v%s)\n", kind, getTime(false).c_str(), releaseText);

    // With the run lock held no other engine writes the state: finish a commit that an ended
    // run left, remove the temporary files of ended processes and cut the appended outputs back
    // to the last checkpoint.
    ctx->finishStateCommit();
    // The commit has to be finished first, because its new state may still lie in temporary files
    // that this call would remove. The cut comes last, as it reads the recorded lengths, which
    // that commit may have replaced.
    removeLeftoverTemporaries(ctx);
    CheckpointPhase::cutAppendedOutputs(ctx);

    // 18: verbose.
    const int verbose = parser->getOptionCount("verbose");
    if (verbose > 0) {
        stringbuffer header(10000);
        ctx->getContextInfo(header, parser);
        logger->print("%s", header.c_str());
        ctx->verboseLevel = verbose;
        Logger::verboseLevel = verbose;
    }

    // 19-20: removal, project lock, restart resets, metrics file.
    removeReadFiles(ctx);
    // Checked after the removal above, which can leave the list empty.
    if (!master && ctx->readFiles.empty()) {
        die("Error:  At least one read file must be present in the project\n"
            "        in order to proceed with mapping or assembly.\n");
        return;
    }
    // Has to come before the pair data and the chord graph are read below, or the run would start
    // from the old state.
    if (restart) resetProjectMetadataFiles(ctx);
    if (!master) {
        ctx->metricsFile = FileWrite::open(ctx->metricsPath, "w");
        if (ctx->metricsFile == nullptr) {
            FileWrite::failOpen(ctx->metricsPath, ("Error:  Unable to create metrics file:  " + ctx->metricsPath + "\n").c_str(), errno);
            return;
        }
    }

    // Read store and chord graph.
    SeqCache* seqCache = new SeqCache(ctx, parser->hasOption("m"));
    chordMatrix = new ChordMatrix(new ChordCache(), seqCache);
    printReferenceNotes(ctx, autoDetected);
    PairedEndInfo* pairInfo = seqCache->pairInfo;
    pairInfo->readMetadata(ctx->pairMetadataPath);
    seqCache->readAndUpdate(chordMatrix, false, false);
    // Still under the project lock, so that no other command's change is written over.
    if (!ctx->serialize()) FileWrite::fail(ctx->projectXMLPath, "Error:  Unable to update project state files.\n", errno);
    ctx->releaseProjectLock();

    // Late options, not kept in the project file.
    if (parser->hasOption("sqo")) {
        // Set after the project file was written, so these choices are not part of that write.
        ctx->sqoFlag = true;
        if (ctx->aceMode == Context::ACE_CONSED_MODE) {
            warn("Warning:  -sqo mode does not support full consed folders.  Outputting ACE file only.\n");
            ctx->aceMode = Context::ACE_FILE_MODE;
        }
        ctx->alignInfoMode = Context::ALIGN_INFO_FALSE;
    }
    ctx->phaseFlag = parser->hasOption("phase");
    ctx->repfillFlag = parser->hasOption("repfill");
    ctx->stopjoinFlag = parser->hasOption("stopjoin");
    if (parser->hasOption("nopw")) ctx->primerWarningFlag = false;
    // Has to follow the two assignments from the options, which would otherwise set both flags
    // back to false.
    if (ctx->scaffoldFlag) ctx->repfillFlag = ctx->stopjoinFlag = true;
    const bool bamChoiceMade = ctx->bamChoiceMade;
    delete parser;
    parser = nullptr;

    applyRunTimeValues(ctx);

    // Mapping cDNA without an annotation file: the genes are derived from the sequences in the
    // store. The new annotator is filled before it replaces the old one, which is deleted here.
    if (ctx->cDNAMode && ctx->isMapping() && ctx->annotationFile.empty()) {
        SequenceAnnotator* a = new SequenceAnnotator(seqCache);
        seqCache->createGeneAnnotations(a);
        delete ctx->annotator;
        ctx->annotator = a;
    }

    if (ctx->isMapping() && seqCache->getNumRefSeq() == 0) {
        die("Error:  At least one reference sequence must be present in the project\n"
            "        in order to proceed with the mapping.\n");
        return;
    }
    // The total includes the references, so 3 sequences with 3 references mean that there are no
    // reads. The counts are known only after the read store has been updated.
    if (!master && seqCache->getNumSequences() <= seqCache->getNumRefSeq()) {
        die("Error:  At least one read sequence must be present in the project\n"
            "        in order to proceed with mapping or assembly.\n");
        return;
    }
    // Comes before the stored chord graph is read, so that a state due for a reset is not loaded.
    if (ctx->stateResetNeeded) resetProjectMetadataFiles(ctx);

    // A master needs no mates, chord graph or metrics, and ends here with its locks given back.
    if (master) {
        ctx->releaseProjectLock();
        ctx->releaseRunningLock();
        return;
    }

    // Library overrides, mates, the stored chord graph.
    applyLibOverrides(pairInfo, libOverrides);
    pairInfo->setOtherIds(seqCache);
    chordMatrix->constructorPart2();
    chordMatrix->read(ctx->cmmPath);

    // Annotations, metrics head, output defaults.
    loadAnnotations(ctx, seqCache);
    writeMetrics(ctx, seqCache);
    // An ordinary run sets `context` only here, past all early returns, so after a failed start it
    // does not point to a half-prepared project.
    context = ctx;
    setOutputDefaults(ctx, seqCache, nobig, bamChoiceMade);
    setDiagnosticRead(ctx, seqCache);
}
