#pragma once
#include <string>
#include <vector>

#include "project/MIDInfo.h"

class Context;
class InputFile;
class MIDParser;
class OptionParser;
class ReadFileChecks;

/// One velImport call: the items of the command line become read-file records of the open
/// project. A failing call writes nothing to the project file, removes the links it made and,
/// after option r, restores the links it removed.
class ReadImport {
public:
    enum Kind { REGION_FILE = 0, SFF = 1, FASTA = 2, FASTQ = 3 };

    /// A new record with how it came.
    struct NewRecord {
        InputFile* file = nullptr;  ///< owned until appended to the project
        Kind kind = SFF;
        bool fromRegionList = true;
    };
    /// A link removed by option r: its path and target.
    struct RemovedLink {
        std::string path, target;
    };

    Context* context;   ///< not owned; holds the project lock
    OptionParser* opts; ///< not owned
    bool pFlag = false, npFlag = false, rFlag = false, dFlag = false, noGlob = false, norFlag = false,
         noSort = false;
    std::string lib, mcf, custom;
    std::string midConfigPath;  ///< settled MID configuration file ("" with custom)

    std::vector<std::string> fileTexts;             ///< expanded item texts
    std::vector<std::vector<MIDInfo>> fileMids;     ///< each text's MID list
    std::vector<std::string> fileMidSets;           ///< each text's MID set name
    std::vector<NewRecord> records;
    std::vector<std::string> summary;
    std::string errorText;
    int filecnt = 0, regioncnt = 0, runcnt = 0;
    std::vector<RemovedLink> removedLinks;

    ReadImport(Context* context, OptionParser* opts);
    ~ReadImport();
    ReadImport(const ReadImport&) = delete;
    ReadImport& operator=(const ReadImport&) = delete;

    /// Reads the options (p, np, r, d, noglob, nor, nosort, lib, mcf, custom).
    void readOptions();
    /// The MID configuration path from mcf, the executable's installation or RIGDIR.
    void settleMidConfigPath();
    /// Steps from the multiplex check to the summary, items from args[first]; returns the status.
    int run(int first);

    /// Undoes the links of an unfinished call (made ones removed, removed ones restored).
    void undoLinks();

private:
    ReadFileChecks* checks = nullptr;  ///< owned
    MIDParser* parser = nullptr;       ///< owned

    void removeAllLinks();
    void expandItems(int first);
    /// Refuses the call when a path or the library name holds a tab or a newline.
    void checkStorableNames();
    void checkItems();
    void fail();
    void mergeWithProject();
    void report();
    static void undoAtExit();
};
