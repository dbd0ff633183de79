#pragma once

#include <string>

class ChordMatrix;
class Context;
class PairwiseStats;

/// Saves the computed state of a run (read store, pair information, chord graph, run
/// statistics) into the project's hidden state files for the next run. Every file of one
/// checkpoint goes to a temporary first; the temporaries replace the old files in one journaled
/// commit, so that a run ended at any moment leaves the old state or the new one. The commit
/// also records the lengths of the appended outputs. Main thread only, while no phase edits the
/// graph or the read store.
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
    /// be written ends the run; the old state files then stay as they were. alsoRemove, when
    /// given, is a file of the type directory removed in the same commit.
    void writeMetadata(const std::string& alsoRemove = std::string());

    /// Writes the record of the appended outputs' lengths (part of the open commit).
    static void writeAppendedLengths(Context* context);
    /// Cuts each appended output back to the length the last checkpoint recorded, so that a
    /// run that ended after it does not leave its lines twice; a file shorter than its record
    /// is reported and left alone. Without a record nothing is done.
    static void cutAppendedOutputs(Context* context);
};
