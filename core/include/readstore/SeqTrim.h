#pragma once
#include <string>
#include <vector>

class Context;
class Logger;

/// Sequencing primers cut off the 3' end of flowgram reads.
extern const char* const BIRCH_PRIMER_SEQ;
extern const char* const CEDAR_PRIMER_SEQ;

/// The read trimmer of a project: its trimming settings and the sequences reads are trimmed
/// against. Positions are 1-based in the raw read; a right end is the last kept base.
///
/// One thread at a time: the trimming operations keep their scratch in function-local statics
/// shared by all trimmers.
class SeqTrim {
public:
    Context* ctx = nullptr;               ///< not owned; null for the empty trimmer
    Logger* logger = nullptr;             ///< the engine's logger; not owned
    std::string vectorDatabase;           ///< trimming database path; empty for none
    std::string screeningDatabase;        ///< screening database path; empty for none
    std::vector<std::string> primerSeqs;  ///< BIRCH_PRIMER_SEQ, then CEDAR_PRIMER_SEQ
    bool tesselMode = false;              ///< capture-array mapping
    bool cdnaMode = false;

    /// The project's trimmer: settings from the context; builds no sequence set.
    explicit SeqTrim(Context* ctx);
    /// An empty trimmer without context or primers.
    SeqTrim();
    ~SeqTrim();
    SeqTrim(const SeqTrim&) = delete;
    SeqTrim& operator=(const SeqTrim&) = delete;

    /// New right end (never below left) after cutting trailing Ns and the longest primer aligned
    /// at the read's end; bases is the raw read (position p at index p - 1).
    int doPrimerTrimming(const char* bases, int left, int right);
};
