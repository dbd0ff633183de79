#pragma once
#include <set>
#include <string>
#include <vector>

#include "options/OptionParser.h"

class ChordMatrix;
class Context;
class Logger;
class PairedEndInfo;
class SeqCache;

/// The engine's start-up: command line, project checks and locks, options applied to the
/// project, read-file removal, read store and chord graph with the import of new read files,
/// annotations and the metrics head. Built empty by main, run once, deleted after start-up;
/// deleting it deletes neither the Context nor the chord graph.
class InitPhase {
public:
    /// Release text of the build, shared by the start line and the metrics banner.
    static constexpr const char* releaseText = OptionParser::versionText;

    /// One distance override of option lib.
    struct LibOverride {
        std::string name;
        int mean = 0;
        int deviation = 0;
    };

    Context* context = nullptr;          ///< the project; owned by main once set
    ChordMatrix* chordMatrix = nullptr;  ///< the chord graph (owns chord table and read store)
    /// Mapping: this run's targeted regions are not those the project's placed reads were counted
    /// against, so the stored on- and off-target counts are to be counted again.
    bool targetRegionsChanged = false;

    InitPhase() = default;
    ~InitPhase() = default;
    InitPhase(const InitPhase&) = delete;
    InitPhase& operator=(const InitPhase&) = delete;

    /// The whole start-up; returns only when the project is ready (or, for a multiplex master,
    /// handed back without locks). Every failure ends the process with status -1.
    void initialize(int argc, char** argv, Logger* logger);

    // --- options applied to the project ---
    /// mrerun, batchsize, minsvf, maxsvf of a multiplex master.
    static void applyMasterOptions(OptionParser& parser, Context* ctx);
    /// Every project option from cpu to lib, in the fixed order; fills overrides with the valid
    /// lib triples, loads the quality tables. Ends the process on a bad value.
    static void applyOptions(OptionParser& parser, Context* ctx, std::vector<LibOverride>& overrides);
    /// Reads an exclude or include file (one name per line, leading '>' skipped) into names.
    static bool readFilterNames(const std::string& path, std::set<std::string>& names);
    /// Parses "libname:#:#"; false for a malformed value (a number that does not read is also
    /// warned with "Cannot parse numbers ...").
    static bool parseLibValue(const std::string& value, LibOverride& out);
    /// True for a text that ends in name ":" digits "-" digits with a non-empty name.
    static bool isRegionText(const std::string& value);
    /// The run's values that the project file does not keep: seed hit limit above 2000 to 70,
    /// hit position limit, large-genome minimum overlap, finish-mode contig threshold.
    static void applyRunTimeValues(Context* ctx);
    /// The lib overrides on the pair information's libraries; an unknown name is warned.
    static void applyLibOverrides(PairedEndInfo* pairInfo, const std::vector<LibOverride>& overrides);

    // --- references, annotations and output defaults ---
    /// Mapping reference check, annotation file against reference type, discovery of annotation
    /// files beside the references; true when the reference mode was set by auto-detection.
    static bool checkReferencesAndAnnotations(Context* ctx, bool noAnnot, bool noSnp, bool noAccno);
    /// The auto-detection and cDNA/gDNA mapping notes (through warn).
    static void printReferenceNotes(Context* ctx, bool autoDetected);
    /// Targeted regions, gene, SNP and accession annotations into the Context's annotator.
    static void loadAnnotations(Context* ctx, SeqCache* seqCache);
    /// At least 4,000,000 sequences, or more than 40,000,000 covered bases.
    static bool isBigProject(Context* ctx, SeqCache* seqCache);
    /// ACE, BAM and alignment-info modes left to be chosen by size.
    static void setOutputDefaults(Context* ctx, SeqCache* seqCache, bool nobig, bool bamChoiceMade);
    /// Option npseq: the diagnostic read id from a number or an accession.
    static void setDiagnosticRead(Context* ctx, SeqCache* seqCache);
    /// The SNP table of dir: dir + "/snp128.txt" when it is a file, then the name-sorted first
    /// entry named "snp", three digits, ".txt"; result unchanged when neither is found.
    static void findSNPName(std::string& result, const char* dir);

    // --- read-file removal, metrics head, state resets ---
    /// Removes the read files marked for removal and drops the reads of those and of files
    /// whose multiplexing changed from the stored state; false when no file was marked.
    static bool removeReadFiles(Context* ctx);
    /// The banner and the input section of the metrics file; nothing without a metrics file.
    static void writeMetrics(Context* ctx, SeqCache* seqCache);
    static void resetProgressLogFile(Context* ctx);
    /// Removes the temporary files that ended processes left in the type directory (a live
    /// process's are kept). Call with the run lock and the project lock held.
    static void removeLeftoverTemporaries(Context* ctx);
    static void resetStatsMetadataFile(Context* ctx);
    static void resetCMMMetadataFile(Context* ctx);
    /// Empties the read-store files and ".SeedTable", removes the nine derived files.
    static void resetSCMMetadataFile(Context* ctx);
    /// resetSCMMetadataFile, resetCMMMetadataFile, resetStatsMetadataFile.
    static void resetProjectMetadataFiles(Context* ctx);
};
