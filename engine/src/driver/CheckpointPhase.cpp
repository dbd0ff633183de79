#include "driver/CheckpointPhase.h"

#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/Logger.h"

CheckpointPhase::CheckpointPhase(Context* context, ChordMatrix* chordMatrix, PairwiseStats* stats)
    : context(context), chordMatrix(chordMatrix), stats(stats) {}

CheckpointPhase::~CheckpointPhase() {}

void CheckpointPhase::writeMetadata() {
    if (!context->checkpointFlag) return;
    if (!context->phasebFlag) context->logger->print("Checkpointing...\n");

    SeqCache* seqCache = chordMatrix->getSeqCache();
    // Each writer leaves its files as synced temporaries; they replace the old state together,
    // so a kill before the renames leaves the previous checkpoint whole.
    AtomicFile::Batch batch;
    seqCache->write(true, true);
    seqCache->pairInfo->writeMetadata(context->pairMetadataPath);
    chordMatrix->write(context->cmmPath);
    stats->write(context->statsPath);
    if (!batch.commit()) die("Error:  Cannot write project state files.\n");
}
