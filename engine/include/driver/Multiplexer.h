#pragma once
// The multiplex master: sets up one sub-project per sample, runs a child engine per sample in
// batches, and merges the samples' metrics and difference files into the multiplex reports.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

class Context;

/// One difference of one sample.
struct MplexReportEntry {
    std::string accno;
    std::string sample;
    int start = 0;
    int end = 0;
    std::string refNuc;
    std::string varNuc;
    float varFreq = 0;  ///< percent
    std::string row;    ///< sample name, tab, the difference row without its '>'
};

/// Report row order: accession, start, end, sample.
bool mplexReportLTfn(const MplexReportEntry& a, const MplexReportEntry& b);

/// A program to start and its argument vector (args[0] is the program path).
struct MplexCommand {
    std::string program;
    std::vector<std::string> args;
};

/// Runs the samples of a multiplex master project and writes its reports.
class Multiplexer {
public:
    Context* context = nullptr;  ///< the master; not owned
    int minFreqPct = 0, maxFreqPct = 0;
    std::set<std::string> sampleNames;
    std::vector<MplexReportEntry> reportEntries;
    std::vector<std::string> reportHeader;
    std::map<std::string, std::map<std::string, float>> genotypes;
    std::vector<std::string> sectionOrder;
    std::map<std::string, std::vector<std::string>> subsectionOrder;
    std::map<std::string, std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>>
        metricsTable;
    int libraryLimit = 0;

    Multiplexer() = default;

    /// The master's run; argc/argv are the engine's own command line. Ends the process on a stop.
    void processProjects(int argc, char** argv);
    void setupProject(const std::string& subDir, const std::vector<std::string>& fields);
    void velImportsToProject(const std::string& subDir, const std::vector<std::string>& fields);
    void executeProjects(const std::vector<std::string>& names, int argc, char** argv);
    void forkBatches(const std::vector<MplexCommand>& commands, int batchSize, const std::vector<std::string>& names);
    /// flag false: whether the stop-signal file exists; flag true: the context's stop (ends the process).
    bool checkForVelHalt(bool flag);

    // --- report step ---
    void generateReport();
    void createMetricsReport(const std::vector<std::string>& subDirs);
    void processMetricsFile(const std::string& path, const std::string& subDir);
    void buildMetricsDisplayOrderLists();
    void writeMetrics();
    void displayMetricsKeyVals(const std::string& name,
                               const std::map<std::string, std::map<std::string, std::string>>& keys, FILE* out);
    void processDiffFile(const std::string& path, const std::string& subDir, int index, bool hcPass);
    void writeReport(bool hcPass, bool hidden);
    void buildMetadataReportHeader(const std::vector<std::string>& header, std::string& out);
    void makeGenotypeReport();
    void writeGenoTypeReport(bool hcPass, bool hidden);

    // --- command building (no process is started) ---
    /// Processors per sample engine: 1 for a batch of at most 1, else trunc(P / (B*U + B + 1) + 0.5).
    static int cpuShare(int processors, int batchSize, int cpuSetting);
    /// Path of a sibling program in the engine's directory (the bare name when it is unknown).
    static std::string programPath(const std::string& execDir, const std::string& name);
    MplexCommand velInitCommand(const std::string& execDir, const std::string& subDir) const;
    /// Empty program for an assembly master (no references to set).
    MplexCommand velGenomeCommand(const std::string& execDir, const std::string& subDir) const;
    static MplexCommand velImportCommand(const std::string& execDir, const std::string& subDir,
                                         const std::vector<std::string>& fields);
    /// The child engine's command for one sample; lastIsProject: the master's last argument is
    /// its project directory (left out of the child command).
    static MplexCommand childCommand(const std::string& execDir, const std::string& subDir, int argc, char** argv,
                                     bool lastIsProject, int batchSize, int share);

private:
    /// Non-skipped lines of the sample list, split at tabs; false when it cannot be opened.
    /// Dies naming a sample name that cannot be a directory.
    bool readSampleList(std::vector<std::vector<std::string>>& lines) const;
    void runSetupCommand(const MplexCommand& cmd, const std::string& sample);
    /// Takes the master's run lock, or dies with the already-running error.
    void takeRunLock();
    bool runLockTaken = false;  ///< by this run, before the set-up
};
