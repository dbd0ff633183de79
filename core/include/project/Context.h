#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "project/InputFile.h"
#include "project/MIDInfo.h"
#include "project/ProjectDirectory.h"
#include "project/ProjectFiles.h"

class Logger;
class OptionParser;
class SequenceAnnotator;
class XMLnode;
class stringbuffer;

/// The in-memory project: kind, directories and the absolute path of every project file, the
/// configuration section of the project file, the reference and read files, the lock
/// descriptors and the handles an engine run attaches. Built, read, written and deleted by the
/// main thread; worker threads only read members and poll checkForVelHalt.
class Context {
public:
    enum ProjectType { MAPPING_PROJECT = 0, ASSEMBLY_PROJECT = 1 };
    /// Codes of the configuration's word keys.
    enum AceMode { NO_ACE_MODE = 0, ACE_FILE_MODE = 1, ACE_DIR_MODE = 2, ACE_AUTO_MODE = 3, ACE_CONSED_MODE = 4 };
    enum AceReadMode { ACE_READ_DEFAULT_MODE = 0, ACE_READ_RAW_MODE = 1, ACE_READ_TRIMMED_MODE = 2 };
    enum PairAlignMode { PAIR_ALIGN_NONE = 0, PAIR_ALIGN_TAB = 1, PAIR_ALIGN_TEXT = 2 };
    /// ALIGN_INFO_ALL is set by the engine's options only; it has no project-file word.
    enum AlignInfoMode { ALIGN_INFO_FALSE = 0, ALIGN_INFO_TRUE = 1, ALIGN_INFO_AUTO = 2, ALIGN_INFO_ALL = 3 };
    enum ReferenceMode { REFERENCE_AUTO = 0, REFERENCE_GENOME = 1, REFERENCE_CDNA = 2 };

    static const char* const IN_REGION;           ///< "InRegion"
    static const char* const IN_EXT_REGION;       ///< "InExtRegion"
    static const char* const OUT_OF_REGION;       ///< "OutOfRegion"
    static const char* const IN_REGION_ABBV;      ///< "IN"
    static const char* const IN_EXT_REGION_ABBV;  ///< "EXT"

    /// Seconds since the epoch after which the next stop-signal check may look at the disk;
    /// one value for the whole process (all contexts and threads).
    static std::atomic<int64_t> nexttime;

    int32_t projectType;     ///< 0 mapping, 1 assembly; fixed at construction
    std::string projectDir;  ///< canonical absolute path of the project directory
    std::string typeDir;     ///< projectDir + "/mapping" or "/assembly"
    std::string sffDir;      ///< projectDir + "/sff"

    // --- absolute paths of the project files (built once by the constructor) ---
    std::string suiteXMLPath;
    std::string projectXMLPath;
    std::string lockPath;
    std::string runLockPath;
    std::string stopFlagPath;
    std::string auditLogPath;
    std::string progressPath;
    std::string metricsPath;
    std::string scmPath;
    std::string sfmPath;
    std::string cmmPath;
    std::string pairMetadataPath;
    std::string statsPath;
    std::string geneDepthMetadataPath;
    std::string repeatRegionMetadataPath;
    std::string chimericMetadataPath;
    std::string chimericWeightingPath;
    std::string seedTableMetadataPath;
    std::string guiMetadataPath;
    std::string multiplexingMetadataPath;
    std::string stateJournalPath;
    std::string appendedLengthsPath;
    std::string allContigsFNAPath;
    std::string allContigsQualPath;
    std::string largeContigsFNAPath;
    std::string largeContigsQualPath;
    std::string contigsPath;
    std::string alignmentInfoPath;
    std::string pairAlignPath;
    std::string tagPairAlignPath;
    std::string pslPath;
    std::string splitAlignPath;
    std::string intersectAlignPath;
    std::string hitLogPath;
    std::string readStatusPath;
    std::string singletonsSeqPath;  ///< singleton reads (assembly) or unmapped reads (mapping)
    std::string singletonsQSPath;
    std::string mappingQCPath;
    std::string refStatusPath;
    std::string geneStatusPath;
    std::string hcDiffsPath;
    std::string allDiffsPath;
    std::string hcDiffLogPath;
    std::string hcStructVarsPath;
    std::string allStructVarsPath;
    std::string hcStructRearrangementsPath;
    std::string allStructRearrangementsPath;
    std::string hcDiffsMetadataPath;
    std::string hcStructVarsMetadataPath;
    std::string hcStructRearrangementsMetadataPath;
    std::string geneStatusMetadataPath;
    std::string refStatusMetadataPath;
    std::string isotigsFNAPath;
    std::string isotigsQualPath;
    std::string isotigsScaffoldsPath;
    std::string isotigsLayoutPath;
    std::string isotigsGFFPath;
    std::string orfAlignPath;
    std::string orfProteinPath;
    std::string multiplexMetricsPath;
    std::string hcMplexReportPath;
    std::string allMplexReportPath;
    std::string multiplexHCGenotypePath;
    std::string multiplexAllGenotypePath;
    std::string hcMplexReportMetadataPath;
    std::string allMplexReportMetadataPath;
    std::string multiplexingHCGenotypeMetadataPath;
    std::string multiplexingAllGenotypeMetadataPath;
    std::string bamPath;
    std::string bamAssyTmpPath;

    // --- configuration section of the project file (defaults set by the constructor) ---
    int32_t minimumReadLength;         ///< bases, 15..45
    int32_t overlapSeedStep;           ///< >= 1
    int32_t overlapSeedLength;         ///< bases, 6..64
    int32_t overlapMinSeedCount;       ///< >= 1
    int32_t overlapSeedHitLimit;       ///< >= 1
    int32_t overlapHitPositionLimit;   ///< >= 1
    int32_t overlapMatchIdentScore;    ///< >= 0
    int32_t overlapMatchDiffScore;     ///< <= 0
    int32_t overlapMatchUniqueThresh;  ///< >= 0
    int32_t overlapMinMatchLength;     ///< bases, or percent when overlapMinMatchLengthIsPercent
    bool overlapMinMatchLengthIsPercent;
    int32_t overlapMinMatchIdentity;   ///< percent, 0..100
    int32_t isotigThresh;
    int32_t isogroupThresh;
    int32_t isotigContigCountThresh;
    int32_t isotigContigLengthThresh;
    int32_t allContigThresh;
    int32_t largeContigThresh;
    int32_t scaffoldLengthThreshold;
    int32_t mapMinContigDepth;
    int32_t expectedDepth;
    int32_t numCPU;                    ///< 0 = every online processor
    int32_t assemblerBatchSize;
    int32_t minSampleVariantFreqPct;   ///< percent, 0..100
    int32_t maxSampleVariantFreqPct;   ///< percent, 0..100
    int32_t serialIOMemLimit;          ///< units of 2^30 bytes, 0..1000; 0 = no limit given
    bool isotigDepthSplit;
    bool nucleotideFreqTable;
    bool showSingleReadVariations;
    bool tesselMappingMode;
    bool backwardCompatibleContigging;
    bool finishMode;
    bool autoTrimming;
    bool largeGenome;
    bool ripMode;
    bool heterozygoteMode;
    bool cDNAMode;
    bool multiplexMode;                ///< a multiplex master project
    bool useSerialIO;
    bool serialIOMinimizeDisk;
    int32_t aceMode;                   ///< AceMode
    bool aceConsed16;                  ///< with ACE_CONSED_MODE: "Consed16" rather than "Consed"
    int32_t aceReadMode;               ///< AceReadMode
    int32_t pairAlignMode;             ///< PairAlignMode
    int32_t alignInfoMode;             ///< AlignInfoMode
    int32_t referenceMode;             ///< ReferenceMode
    std::string vectorDatabase;
    std::string screeningDatabase;
    std::string haplotypeFile;
    std::string targetedRegionFile;    ///< file path or "accno:#-#" text
    std::string annotationFile;
    std::string knownSNPFile;
    std::string accessionRenameFile;
    std::string filterExcludeFile;
    std::string filterIncludeFile;

    std::string midConfigFile;         ///< "MIDConfig.parse"
    bool multiplexSubProject;          ///< this run is a sample of a multiplex master (option multisub)

    // --- run options: set only by the engine's start-up, never in the project file ---
    int32_t contigOutputMode;   ///< acg 0, aca 1 (initial), acl 2, acs 3
    bool rescoreFlag;           ///< quality rescoring; initially true
    bool primerWarningFlag;     ///< cleared by nopw
    bool trimReportFlag;        ///< trim status report; cleared by nobig
    bool readStatusReportFlag;  ///< read status report; cleared by nobig
    int32_t numN;               ///< N limit (numn); 5
    int32_t multiplexBatchSize; ///< samples run at once by a master (batchsize); 1
    bool npFlag;                ///< debug output off, every area; np clears it and the five below
    bool npaFlag;               ///< align-phase debug output off
    bool npvFlag;               ///< overlap debug output off
    bool npdFlag;               ///< detangle debug output off
    bool npsFlag;               ///< scaffolding debug output off
    bool npoFlag;               ///< output-phase debug output off
    bool svDupGroupFlag = true; ///< structural-variant support counts one read per duplicate group; off with npo only
    bool bamFlag;               ///< BAM output; initially true
    bool bamChoiceMade;         ///< bam or nobam was given
    bool useSeqQueue;           ///< read scheduler; cleared by noqueue
    bool cutLinkerFlag;         ///< linker cutting; cleared by nocutlinker
    bool checkpointFlag;        ///< checkpoints; cleared by noc
    bool mallinfoOption;        ///< heap reports (mallinfo)
    bool timeinfoOption;        ///< time reports (timeinfo)
    bool phasebFlag, bamsubFlag, alignoutFlag, alsFlag, contigMetricsOnly, qoFlag, sqoFlag;
    bool scaffoldFlag, repfillFlag, stopjoinFlag, phaseFlag, dipFlag, dotalignFlag, maskFlag;
    bool skipAlignment;         ///< noa
    bool skipDetangle;          ///< nod
    bool redoDetangle;          ///< rd
    bool urtFlag, udFlag, shortFlag, restartFlag, repsFlag, editgapsFlag, trFlag, newqFlag;
    bool artifactMode, fdFlag, pairdistFlag, checkconsFlag, prsFlag, poorFlag, nosvFlag;
    int32_t maxDepth;                  ///< maxd; 0 or less = no limit
    int32_t nonProductionPrintSeqId;   ///< read traced by the debug logs (npseq); INTNULL = none
    std::string nonProductionPrintSeq; ///< npseq text
    std::string editFile;              ///< contig edit file (edit)
    std::string strValue;              ///< str
    std::string scfCmd;                ///< scfcmd
    std::string rcfValue;              ///< rcf
    std::string mrerun;                ///< mrerun
    std::string sequentialReadsPath;   ///< serial-I/O read file once written; empty before
    bool stateResetNeeded;             ///< set by the read store when the references changed
    int32_t verboseLevel = 0;          ///< times the engine's verbose option was given

    // --- lock descriptors (-1 = not held by this process) ---
    int32_t projectLockFd;
    int32_t runLockFd;

    // --- project file contents ---
    std::string dateCreated;
    std::string dateModified;
    int32_t refSetCount;               ///< "VelGenomeCount"
    std::vector<InputFile*> refFiles;  ///< owned, project-file order
    int32_t readSetCount;              ///< "SetReadCount"
    std::vector<InputFile*> readFiles;     ///< owned, project-file order
    std::vector<InputFile*> removedFiles;  ///< owned; taken out of readFiles during this run
    std::set<std::string> filterIncludeNames;
    std::set<std::string> filterExcludeNames;

    // --- handles attached by an engine run ---
    SequenceAnnotator* annotator;  ///< owned; null when nothing is annotated
    Logger* logger;                ///< not owned
    FILE* metricsFile;             ///< not owned
    std::vector<std::string> ovcValues;

    /// Builds every path for the directory (which must exist) and the type word "mapping" or
    /// "assembly"; with lockAndRead also takes the project lock and reads the project file.
    /// Ends the process on a bad type word, an unresolvable directory or a bad project file.
    Context(const std::string& dir, const std::string& typeWord, bool lockAndRead);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool isMapping() const { return projectType == MAPPING_PROJECT; }
    bool isMultiplexMode() const { return multiplexMode; }

    // --- project lock, run lock, stop signal ---
    bool _getProjectLock();
    /// Up to five attempts 100 ms apart; prints three lines when another process holds it.
    bool getProjectLock();
    bool releaseProjectLock();
    /// One attempt; ends the process when ".RunLock" cannot be opened.
    bool getRunningLock();
    bool isRunning() const { return runLockFd != -1; }
    /// Also deletes the stop-signal file.
    bool releaseRunningLock();
    /// Completes the state commit that an ended process left half done (its journal), unless a
    /// running engine holds the run lock and so owns it; a damaged journal ends the process.
    void finishStateCommit();
    /// False when the stop signal exists; looks at the disk at most once per two seconds.
    /// Safe from any thread.
    bool keepRunning();
    /// Returns true, or, when a stop was asked for, releases the run lock, warns and ends the
    /// process (once per process; other callers wait for the end). Safe from any thread.
    bool checkForVelHalt();

    // --- run header and resource reports ---
    void getContextInfo(stringbuffer& buffer, OptionParser* parser);
    void printMallocInfo(const std::string& label, int form);
    /// The heap line through logger whatever the setting (reports made after a Context is gone).
    static void printMallocInfo(Logger* logger, const std::string& label, int form);
    void printTimeInfo(const std::string& label, const char* format);

    // --- configuration section ---
    void processConfiguration(XMLnode* config);
    /// Appends the "Config" element with every key to root.
    void serializeConfiguration(XMLnode* root);

    // --- project file ---
    /// Writes the whole project file through a temporary file renamed over it; false when the
    /// file could not be written (the old file is then unchanged).
    bool serialize();
    void deserialize();
    void processProjectInfo(XMLnode* node);
    void processRefFiles(XMLnode* node);
    InputFile* processRefFile(XMLnode* node, bool refSeq);
    void processReadFiles(XMLnode* node);
    InputFile* processReadFile(XMLnode* node);

    // --- multiplexing ---
    void serializeMultiplexing(XMLnode* fileNode, const std::string& midScheme,
                               const std::vector<MIDInfo>& midList, bool midsChanged);
    void deserializeMultiplexing(XMLnode* node, std::string& midScheme, std::vector<MIDInfo>& midList,
                                 bool& midsChanged);
    /// Appends typeDir + "/" + sample name for each sample of ".multiplexingMetadata".
    void getMultiplexSubprojectPaths(std::vector<std::string>& paths);

    // --- read file removal ---
    bool markReadFileForRemoval(InputFile* file);
    bool removeReadFile(InputFile* inFile);
    void clearRemovedFiles();
};
