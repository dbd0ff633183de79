#include "driver/CheckpointPhase.h"

CheckpointPhase::CheckpointPhase(Context* context, ChordMatrix* chordMatrix, PairwiseStats* stats)
    : context(context), chordMatrix(chordMatrix), stats(stats) {}

CheckpointPhase::~CheckpointPhase() {}
