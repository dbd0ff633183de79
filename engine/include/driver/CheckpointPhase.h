#pragma once

class ChordMatrix;
class Context;
class PairwiseStats;

/// Saves the computed state of a run (read store, pair information, chord graph, run
/// statistics) into the project's hidden state files for the next run. Every file of one
/// checkpoint goes to a temporary first; the temporaries are renamed over the old files only
/// when all are written. Main thread only, while no phase edits the graph or the read store.
class CheckpointPhase {
public:
    Context* context;         ///< not owned
    ChordMatrix* chordMatrix; ///< not owned; holds the read store and its pair information
    PairwiseStats* stats;     ///< not owned

    CheckpointPhase(Context* context, ChordMatrix* chordMatrix, PairwiseStats* stats);
    ~CheckpointPhase();
    CheckpointPhase(const CheckpointPhase&) = delete;
    CheckpointPhase& operator=(const CheckpointPhase&) = delete;

    /// Writes every state file, after "Checkpointing...\n" through the engine logger unless the
    /// phaseb flag is set; does nothing at all when checkpoints are off (noc). A file that cannot
    /// be written ends the run; the old state files then stay as they were.
    void writeMetadata();
};
