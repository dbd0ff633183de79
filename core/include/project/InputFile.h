#pragma once
#include <string>
#include <utility>
#include <vector>

#include "project/MIDInfo.h"

class stringbuffer;

/// One read or reference file of a project: its kind, where it lies, how the project knows it
/// and how its reads are to be taken. Records are created with new and owned by the list that
/// holds them.
class InputFile {
public:
    enum FileType { SFF_FILE = 0, FASTA_FILE = 1, FASTQ_FILE = 2 };
    enum FastqScoreType { STANDARD_SCORES = 0, ILLUMINA_SCORES = 1 };
    enum FastqAccnoType { GENERAL_ACCNO = 0, SRAJOV_ACCNO = 1, SRA_ACCNO = 2, ILLUMINA_ACCNO = 3 };

    FileType fileType;
    std::string path;              ///< the file's path when it was added
    std::string projectFilePath;   ///< SFF files: the link in the project's sff directory
    std::string displayName;       ///< last path component (SFF: plus ", region " and the region)
    bool refSeq = false;           ///< reference file of a mapping project
    bool hasQualFlag = false;      ///< quality values are available
    std::string qualPath;          ///< FASTA files: the quality companion
    FastqScoreType fastqScoreType = STANDARD_SCORES;
    FastqAccnoType fastqAccnoType = GENERAL_ACCNO;
    bool sraPairNumberKnown = false;
    char sraPairNumber = ' ';      ///< '1', '2' or blank
    std::string sffDirFilename;    ///< last path component of projectFilePath (the link's name)
    std::string runName;           ///< instrument run an SFF region file was taken from
    std::string region;
    bool pairedEnd = false;
    bool removeFlag = false;       ///< marked for removal at the next engine run
    bool multiplexed = false;      ///< midList is not empty
    bool midsChanged = false;      ///< the MIDs changed since the reads were imported
    std::string midScheme;         ///< name of the MID set the MIDs came from
    std::vector<MIDInfo> midList;  ///< in their order
    std::string library;
    bool rescore = false;          ///< the file's quality scores are to be recomputed
    std::string rescoreConfigFile;

    /// SFF read file.
    InputFile(const std::string& linkPath, const std::string& path, const std::string& runName,
              const std::string& region, bool removeFlag);
    /// FASTA or FASTQ file; a FASTA read file looks for its quality companion.
    InputFile(bool refSeq, const std::string& path, FileType type, FastqScoreType scoreType,
              FastqAccnoType accnoType, bool removeFlag);
    /// Plain file, without quality companion.
    InputFile(const std::string& path, FileType type, bool refSeq);

    std::string getPath() const { return path; }
    /// projectFilePath for an SFF record, else path.
    std::string getProjectFilePath() const { return fileType == SFF_FILE ? projectFilePath : path; }
    bool isSFFFile() const { return fileType == SFF_FILE; }
    bool isFastaFile() const { return fileType == FASTA_FILE; }
    bool isFastqFile() const { return fileType == FASTQ_FILE; }
    bool isRefSeq() const { return refSeq; }
    bool hasQual() const { return hasQualFlag; }
    bool isPairedEnd() const { return pairedEnd; }
    /// The quality companion's path; requires hasQual() and a FASTA record.
    std::string getQualPath() const;
    /// Sets path and displayName; a reference record must be a FASTA record.
    void setPath(const std::string& newPath);
    /// Pair number from an SRA run file name ('1', '2' or blank); computed once.
    char getSRAPairNumberFromFile();

    /// Which MID a read carries: (bases to cut at the 5' end, bases to cut at the 3' end) of
    /// the read's clipped bases, or (-2, -2) when no MID matches or the best match is not
    /// unique. Requires a non-empty midList. Uses per-thread scratch: calls on different
    /// threads may run at once; allocation-free once the scratch has grown.
    std::pair<int, int> filterSeq(const stringbuffer& seq);

private:
    void findQualCompanion();
};
