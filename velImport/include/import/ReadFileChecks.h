#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "project/MIDInfo.h"

class Context;
class InputFile;
class SeqTrim;

/// Place, modification time and size of a read-file record, for ordering the list.
struct FileSortInfo {
    size_t index = 0;   ///< position in the read-file list
    uint64_t mtime = 0; ///< seconds since the epoch
    uint64_t size = 0;  ///< bytes
};

/// The checks that turn read-file texts of a command line into read-file records: wildcard
/// expansion, duplicate removal, region lists of run analysis directories, SFF/FASTQ/FASTA
/// classification, paired-end detection, links in the project's sff directory, and the order of
/// the project's read-file list. Item-level problems print their error and give no record;
/// command-level ones end the process (status -1).
class ReadFileChecks {
public:
    static constexpr int kMaxRegion = 9999;
    static constexpr int kSffHeadBytes = 31;      ///< the common SFF header; shorter files are no SFF
    static constexpr int kPairSampleReads = 500;  ///< SFF reads looked at for the linker
    static constexpr int kPairSampleEntries = 501;///< FASTA/FASTQ entries looked at for pair names

    Context* context;               ///< the open project; not owned
    bool pairedEndFlag = false;     ///< option p: every file is paired-end
    bool notPairedEndFlag = false;  ///< option np: no file is paired-end
    bool rescoreFlag = true;        ///< cleared by option nor
    /// Links made by this process in the project's sff directory, in order.
    std::vector<std::string> linksMade;

    explicit ReadFileChecks(Context* context);
    ~ReadFileChecks();
    ReadFileChecks(const ReadFileChecks&) = delete;
    ReadFileChecks& operator=(const ReadFileChecks&) = delete;

    /// Expands text with glob(3) (noGlob: text itself) and appends the results; a pattern
    /// matching nothing stays as written. Returns their number, -1 when the expansion fails.
    static int globCmdLine(const std::string& text, bool noGlob, std::vector<std::string>& out);
    /// Drops later texts naming the same real path, merging their MID lists into the first one;
    /// each MID list is then sorted by name and errors and keeps one MID per name.
    /// midSets, when given, is a third parallel list (each text's MID set name; the first text's
    /// stays).
    static void uniquefyCmdLineFiles(std::vector<std::string>& files, std::vector<std::vector<MIDInfo>>& mids,
                                     std::vector<std::string>* midSets = nullptr);
    /// "[regions:]dir": returns the region count (0: the whole text is the directory) and fills
    /// dir and the ascending regions. A region above kMaxRegion ends the process.
    static int parseFileWithRegions(const std::string& text, std::string& dir, std::vector<int>& regions);

    /// Record of a file given by its real path (new, owned by the caller), or null.
    InputFile* checkInputFile(const std::string& realPath);
    InputFile* checkSFFFile(const std::string& realPath);
    InputFile* checkOtherFile(const std::string& realPath);
    /// SFF header test: true for a usable SFF file, with its paired-end and rescore results.
    bool testSFFFile(const std::string& path, bool& pairedEnd, bool& rescore);
    /// (link path, real path) of the file's link in the sff directory, making the link when the
    /// file has none yet; both empty when the link cannot be made.
    std::pair<std::string, std::string> getUniqueFileName(const std::string& realPath, const std::string& ext);
    /// Paired-end detection of a FASTA or FASTQ record.
    bool isPairEndFile(InputFile* file);
    /// Region records (new, owned by the caller) of a run analysis directory.
    std::vector<InputFile*> checkAnalysisDirectory(const std::string& text, const std::string& realDir,
                                                   const std::vector<int>& regions);
    /// Entry names of the project's sff directory that may be read files.
    std::vector<std::string> getSFFfilesInProject();
    /// Whether "region:dir" (or a plain text) names a record of the project.
    bool isFileInProjectXML(const std::string& text);
    /// Paths the read store has already imported (from ".SeqFileMetadata").
    static void getFilesInMetadata(Context* context, std::vector<std::string>& names);
    /// Imported records first in their order, then the rest by size and time, larger and newer
    /// first; the project's read-set count grows by one.
    void sortReadFiles();

    static bool FileSortListFn(const FileSortInfo& a, const FileSortInfo& b);
    static bool MidEqFn(const MIDInfo& a, const MIDInfo& b);
    static bool MidGtFn(const MIDInfo& a, const MIDInfo& b);

private:
    SeqTrim* trimmer = nullptr;  ///< built by the first header test that reads entries; owned
};
