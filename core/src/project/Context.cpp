/*
 * Turns a project directory and a type word into settings and file paths, guards the project with
 * two flock locks, and reports on the host and the process. The constructor sets defaults, adjusts
 * them to the project kind, derives the paths, and only then may lock, complete a pending journal
 * and read the project, so that stored values can replace defaults. A lock is held exactly while
 * its descriptor member is not -1. Stopping works through a file: keepRunning tests for it at
 * intervals, and checkForVelHalt gives up the run lock and exits. InputFile objects belong to the
 * context's lists, and removal moves them from one list to another before they are deleted.
 */
#include "project/Context.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "options/OptionParser.h"
#include "util/OutputFile.h"
#include "annotation/SequenceAnnotator.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

const char* const Context::IN_REGION = "InRegion";
const char* const Context::IN_EXT_REGION = "InExtRegion";
const char* const Context::OUT_OF_REGION = "OutOfRegion";
const char* const Context::IN_REGION_ABBV = "IN";
const char* const Context::IN_EXT_REGION_ABBV = "EXT";

// Static, so one check interval is shared by every context and thread in the process. Starting at
// 0 makes the first keepRunning call look at the disk.
std::atomic<int64_t> Context::nexttime{0};

namespace {
// Set by the one caller that carries out a stop; later callers only wait for the end.
std::atomic<bool> stopClaimed{false};

// The attribute lets the compiler check arguments against the format: parameter 1 is the format,
// and the checked arguments start at 2.
std::string formatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // A va_list cannot be reused once vsnprintf has walked it, so the measuring pass gets the copy
    // and the writing pass gets the original.
    va_list copy;
    va_copy(copy, ap);
    // With no buffer and size 0 this only returns the needed length, without the terminator. A
    // negative result means a formatting error and leaves the returned string empty.
    const int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One byte more than the text, because vsnprintf also writes a terminator, which the
        // second resize cuts off. For "abc" n is 3, the string grows to 4 and ends at 3.
        out.resize((size_t)n + 1);
        vsnprintf(&out[0], out.size(), fmt, ap);
        out.resize((size_t)n);
    }
    va_end(ap);
    return out;
}

// getlogin and getenv may return null, which must not reach a %s conversion.
const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

// One attempt at an exclusive non-blocking lock on an existing file: the descriptor, or -1
// with err set (EWOULDBLOCK when another open file description holds the lock).
int lockFile(const std::string& path, int& err) {
    // Without O_CREAT a missing lock file is an error rather than being created. O_CLOEXEC keeps
    // the descriptor out of executed programs, which would otherwise hold the lock on after this
    // process lets go.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        err = errno;
        close(fd);
        return -1;
    }
    err = 0;
    return fd;
}

// Dividing by 2^30 by shifting rounds down: 1610612736 bytes, one and a half units, gives "1", and
// anything below one unit gives "0".
std::string gigabytes(uint64_t bytes) { return uint64tos(bytes >> 30); }
}  // namespace

Context::Context(const std::string& dir, const std::string& typeWord, bool lockAndRead) {
    projectType = MAPPING_PROJECT;

    // These values matter beyond a new project: processConfiguration leaves a member as it is when
    // its element is absent or holds no usable value.
    minimumReadLength = 20;
    overlapSeedStep = 12;
    overlapSeedLength = 16;
    overlapMinSeedCount = 1;
    overlapSeedHitLimit = 70;
    overlapHitPositionLimit = 1000000;
    overlapMatchIdentScore = 2;
    overlapMatchDiffScore = -3;
    overlapMatchUniqueThresh = 12;
    overlapMinMatchLength = 40;
    // Makes the 40 above a plain length. With true, the same number would be written to the
    // project file as "40%".
    overlapMinMatchLengthIsPercent = false;
    overlapMinMatchIdentity = 90;
    isotigThresh = 100;
    isogroupThresh = 500;
    isotigContigCountThresh = 100;
    isotigContigLengthThresh = 3;
    allContigThresh = 100;
    largeContigThresh = 500;
    scaffoldLengthThreshold = 2000;
    mapMinContigDepth = 1;
    expectedDepth = 0;
    numCPU = 0;
    assemblerBatchSize = 0;
    minSampleVariantFreqPct = 0;
    maxSampleVariantFreqPct = 100;
    serialIOMemLimit = 0;
    isotigDepthSplit = false;
    nucleotideFreqTable = false;
    showSingleReadVariations = false;
    tesselMappingMode = false;
    backwardCompatibleContigging = false;
    finishMode = false;
    autoTrimming = true;
    largeGenome = false;
    ripMode = false;
    heterozygoteMode = false;
    cDNAMode = false;
    multiplexMode = false;
    useSerialIO = false;
    serialIOMinimizeDisk = false;
    aceMode = ACE_AUTO_MODE;
    aceConsed16 = false;
    aceReadMode = ACE_READ_DEFAULT_MODE;
    pairAlignMode = PAIR_ALIGN_NONE;
    alignInfoMode = ALIGN_INFO_AUTO;
    referenceMode = REFERENCE_AUTO;

    multiplexSubProject = false;
    contigOutputMode = 1;
    rescoreFlag = true;
    primerWarningFlag = true;
    trimReportFlag = true;
    readStatusReportFlag = true;
    numN = 5;
    multiplexBatchSize = 1;
    npFlag = npaFlag = npvFlag = npdFlag = npsFlag = npoFlag = true;
    bamFlag = true;
    bamChoiceMade = false;
    useSeqQueue = true;
    cutLinkerFlag = true;
    checkpointFlag = true;
    mallinfoOption = false;
    timeinfoOption = false;
    phasebFlag = bamsubFlag = alignoutFlag = alsFlag = contigMetricsOnly = qoFlag = sqoFlag = false;
    scaffoldFlag = repfillFlag = stopjoinFlag = phaseFlag = dipFlag = dotalignFlag = maskFlag = false;
    skipAlignment = skipDetangle = redoDetangle = false;
    urtFlag = udFlag = shortFlag = restartFlag = repsFlag = editgapsFlag = trFlag = newqFlag = false;
    artifactMode = fdFlag = pairdistFlag = checkconsFlag = prsFlag = poorFlag = nosvFlag = false;
    maxDepth = 0;
    nonProductionPrintSeqId = INTNULL;
    stateResetNeeded = false;

    // Both must be -1 before the early returns below, since a context left that way is still
    // constructed and its destructor closes whatever differs from -1.
    projectLockFd = -1;
    runLockFd = -1;
    refSetCount = 0;
    readSetCount = 0;
    // Null is a valid state for these: deleting a null annotator does nothing, and the malloc and
    // time reports skip a null logger.
    annotator = nullptr;
    logger = nullptr;
    metricsFile = nullptr;

    // The kind and its two kind-dependent defaults.
    if (typeWord == mapSubdirectory) {
        projectType = MAPPING_PROJECT;
        pairAlignMode = PAIR_ALIGN_TEXT;
    } else if (typeWord == asmSubdirectory) {
        projectType = ASSEMBLY_PROJECT;
        numCPU = 1;
    } else {
        die("Error:  Directory not a mapping or assembly project directory:  %s\n", dir.c_str());
        // Should die come back, this keeps a context of unknown kind from deriving paths or
        // touching the project.
        return;
    }

    // Passing null makes realpath allocate the result, hence the free below. The absolute form
    // keeps the derived paths valid if the working directory changes later, and it requires that
    // the directory exists.
    char* s = realpath(dir.c_str(), nullptr);
    SAFE_ASSERT(s != __null);
    if (s == nullptr) return;  // reached only while exiting
    projectDir = s;
    free(s);
    // For a project at /data/p and a type word w this gives /data/p/w. The SFF directory and the
    // suite file sit directly under /data/p, so they do not depend on the type, while the paths
    // built from t do.
    typeDir = projectDir + "/" + typeWord;
    sffDir = projectDir + "/" + sffSubdirectory;
    suiteXMLPath = projectDir + "/" + suiteXMLBasename;

    const bool mapping = isMapping();
    const std::string t = typeDir + "/";
    projectXMLPath = t + (mapping ? mapProjectXMLBasename : asmProjectXMLBasename);
    lockPath = t + lockBasename;
    runLockPath = t + runLockBasename;
    stopFlagPath = t + stopFlagBasename;
    auditLogPath = t + auditLogBasename;
    progressPath = t + progressBasename;
    metricsPath = t + metricsBasename;
    scmPath = t + scmBasename;
    sfmPath = t + sfmBasename;
    cmmPath = t + cmmBasename;
    pairMetadataPath = t + pairMetadataBasename;
    statsPath = t + statsBasename;
    geneDepthMetadataPath = t + geneDepthMetadataBasename;
    repeatRegionMetadataPath = t + repeatRegionMetadataBasename;
    chimericMetadataPath = t + chimericMetadataBasename;
    chimericWeightingPath = t + chimericWeightingBasename;
    seedTableMetadataPath = t + seedTableMetadataBasename;
    guiMetadataPath = t + guiMetadataBasename;
    multiplexingMetadataPath = t + multiplexingMetadataBasename;
    stateJournalPath = t + stateJournalBasename;
    appendedLengthsPath = t + appendedLengthsBasename;
    allContigsFNAPath = t + allContigsFNABasename;
    allContigsQualPath = t + allContigsQualBasename;
    largeContigsFNAPath = t + largeContigsFNABasename;
    largeContigsQualPath = t + largeContigsQualBasename;
    contigsPath = t + contigsBasename;
    alignmentInfoPath = t + alignmentInfoBasename;
    pairAlignPath = t + pairAlignBasename;
    tagPairAlignPath = t + tagPairAlignBasename;
    pslPath = t + pslBasename;
    splitAlignPath = t + splitBasename;
    intersectAlignPath = t + intersectBasename;
    hitLogPath = t + hitBasename;
    readStatusPath = t + readStatusBasename;
    // These two members take the unmapped-read names in a mapping project, so code using the paths
    // need not ask for the kind.
    singletonsSeqPath = t + (mapping ? unmappedSeqBasename : singletonsSeqBasename);
    singletonsQSPath = t + (mapping ? unmappedQSBasename : singletonsQSBasename);
    mappingQCPath = t + mappingQCBasename;
    refStatusPath = t + refStatusBasename;
    geneStatusPath = t + geneStatusBasename;
    hcDiffsPath = t + hcDiffsBasename;
    allDiffsPath = t + allDiffsBasename;
    hcDiffLogPath = t + hcDiffLogBasename;
    hcStructVarsPath = t + hcStructVarsBasename;
    allStructVarsPath = t + allStructVarsBasename;
    hcStructRearrangementsPath = t + hcStructRearrangementsBasename;
    allStructRearrangementsPath = t + allStructRearrangementsBasename;
    hcDiffsMetadataPath = t + hcDiffsMetadataBasename;
    hcStructVarsMetadataPath = t + hcStructVarsMetadataBasename;
    hcStructRearrangementsMetadataPath = t + hcStructRearrangementsMetadataBasename;
    geneStatusMetadataPath = t + geneStatusMetadataBasename;
    refStatusMetadataPath = t + refStatusMetadataBasename;
    isotigsFNAPath = t + isotigsFNABasename;
    isotigsQualPath = t + isotigsQualBasename;
    isotigsScaffoldsPath = t + isotigsScaffoldsBasename;
    isotigsLayoutPath = t + isotigsLayoutBasename;
    isotigsGFFPath = t + isotigsGFFBasename;
    orfAlignPath = t + orfAlignBasename;
    orfProteinPath = t + orfProteinBasename;
    multiplexMetricsPath = t + multiplexMetricsBasename;
    hcMplexReportPath = t + hcMplexReportBasename;
    allMplexReportPath = t + allMplexReportBasename;
    multiplexHCGenotypePath = t + multiplexHCGenotypeBasename;
    multiplexAllGenotypePath = t + multiplexAllGenotypeBasename;
    hcMplexReportMetadataPath = t + hcMplexReportMetadataBasename;
    allMplexReportMetadataPath = t + allMplexReportMetadataBasename;
    multiplexingHCGenotypeMetadataPath = t + multiplexingHCGenotypeMetadataBasename;
    multiplexingAllGenotypeMetadataPath = t + multiplexingAllGenotypeMetadataBasename;
    bamPath = t + bamBasename;
    bamAssyTmpPath = t + bamAssyTmpBasename;

    midConfigFile = defaultMIDCfgFile;

    // Opening an existing project: the file is read even without the lock; a caller that must
    // hold it asks getProjectLock again and acts on the answer.
    if (lockAndRead) {
        getProjectLock();
        // Has to come before deserialize, or the project could be read while a commit is only
        // partly applied.
        finishStateCommit();
        deserialize();
    }
}

Context::~Context() {
    // Locks still held go with the context (closing the descriptor drops the lock).
    if (projectLockFd != -1) close(projectLockFd);
    if (runLockFd != -1) close(runLockFd);
    // The three lists own their entries. A pointer must stand in just one of them, or it would be
    // deleted twice here.
    for (std::vector<InputFile*>* list : {&refFiles, &readFiles, &removedFiles})
        for (InputFile* f : *list) delete f;
    delete annotator;
}

// --- project lock, run lock, stop signal ---

bool Context::_getProjectLock() {
    // A lock already held counts as success. Opening the file again would create a second file
    // description, and flock would then refuse it because of our own lock. Unlike getProjectLock,
    // this makes a single attempt and prints nothing.
    if (projectLockFd != -1) return true;
    int err = 0;
    const int fd = lockFile(lockPath, err);
    if (fd < 0) return false;
    projectLockFd = fd;
    return true;
}

// Tries five times with a pause of 100 ms after each failure, so a holder that lets go within
// about half a second goes unnoticed by the caller.
bool Context::getProjectLock() {
    if (projectLockFd != -1) return true;
    int err = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = lockFile(lockPath, err);
        if (fd >= 0) {
            projectLockFd = fd;
            return true;
        }
        millisleep(100);
    }
    // Looks at the error of the last attempt only. A lock held elsewhere is explained to the user;
    // another failure, such as a missing lock file, just returns false.
    if (err == EWOULDBLOCK) {
        printf("Error in Context:getProjectLock.\n");
        printf("  The project lock file %s is locked. \n", lockPath.c_str());
        printf("  Unable to get the project file lock. \n");
        fflush(stdout);
    }
    return false;
}

bool Context::releaseProjectLock() {
    if (projectLockFd == -1) return true;
    // An explicit unlock also frees the lock when a forked child still has a copy of the
    // descriptor, which close alone would not do. On failure the descriptor is kept, so the lock
    // still counts as held.
    if (flock(projectLockFd, LOCK_UN) != 0) {
        printf("Context error: Unable to remove lock on project lock file %s\n", lockPath.c_str());
        fflush(stdout);
        return false;
    }
    close(projectLockFd);
    projectLockFd = -1;
    return true;
}

bool Context::getRunningLock() {
    if (runLockFd != -1) return true;
    const int fd = open(runLockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        FileWrite::failOpen(runLockPath, "Error:  Unable to open the run lock file for the project.\n", errno);
        return false;
    }
    // A run lock held elsewhere is an ordinary false without a message, while a lock file that
    // cannot be opened is reported above.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    runLockFd = fd;
    return true;
}

bool Context::releaseRunningLock() {
    // Returning here also leaves the stop file alone, so a context that does not hold the run lock
    // cannot wipe out a signal meant for the one that does.
    if (runLockFd == -1) return true;
    if (flock(runLockFd, LOCK_UN) != 0) {
        printf("Context error: Unable to remove lock on running semaphore file %s\n", runLockPath.c_str());
        fflush(stdout);
        return false;
    }
    close(runLockFd);
    runLockFd = -1;
    // Done at the end of a run so that an old stop request does not end the next run at its first
    // check.
    unlink(stopFlagPath.c_str());  // a missing signal is no error
    return true;
}

void Context::finishStateCommit() {
    struct stat st;
    // No journal means no commit is pending, and nothing is locked in that case.
    if (lstat(stateJournalPath.c_str(), &st) != 0) return;
    int fd = -1;
    // A context that holds the run lock relies on it, since a second open would conflict with it.
    // Otherwise the lock is borrowed for the length of the replay, which keeps an engine from
    // starting halfway through.
    if (runLockFd == -1) {
        fd = open(runLockPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return;  // no run lock file: no engine wrote the journal here
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return;  // a running engine completes its own commit
        }
    }
    std::string problem;
    const AtomicFile::JournalState state = AtomicFile::completeJournal(stateJournalPath, problem);
    // Closing gives back the borrowed lock, before either failure below can end the process. A
    // lock held in runLockFd is not touched.
    if (fd != -1) close(fd);
    if (state == AtomicFile::JournalState::Damaged)
        die("Error:  Damaged journal of project state files (%s):  %s\n", problem.c_str(), stateJournalPath.c_str());
    if (state == AtomicFile::JournalState::Failed)
        die("Error:  Unable to complete the update of project state files (%s):  %s\n", problem.c_str(),
            stateJournalPath.c_str());
}

// True means carry on, and it is also the answer when no check is due. If the check at second 1000
// sets the next time to 1002, calls in seconds 1001 and 1002 return at once, and second 1003 looks
// again.
bool Context::keepRunning() {
    const int64_t now = (int64_t)time(nullptr);
    int64_t next = nexttime.load();
    if (now <= next) return true;
    // Only the thread that moves the next-check time looks at the disk.
    if (!nexttime.compare_exchange_strong(next, now + 2)) return true;
    struct stat st;
    // Any failure of stat counts as no stop request, not just a missing file.
    return stat(stopFlagPath.c_str(), &st) != 0;
}

// Meant to be polled from working threads: true lets the caller go on, and a found stop request
// normally ends the process from inside this call.
bool Context::checkForVelHalt() {
    if (keepRunning()) return true;
    // exchange returns the previous value, so exactly one thread sees false and goes on to release
    // the lock and exit.
    if (stopClaimed.exchange(true)) {
        // Another thread carries out the stop; the coordinated exit ends this one too.
        for (;;) millisleep(100);
    }
    // Comes before the exit so that the stop file is deleted along with the lock, provided this
    // context held it.
    releaseRunningLock();
    if (multiplexMode)
        warn("\nWarning:  velHalt called for this project.  Stopping Multiplex Master Project...\n");
    else if (multiplexSubProject)
        warn("\nWarning:  velHalt called for this project.  Stopping Multiplex Sub-Project...\n");
    else
        warn("\nWarning:  velHalt called for this project.  Stopping...\n");
    safeExit(-1);
    return false;  // reached only when another exit was already under way
}

// --- run header and resource reports ---

void Context::getContextInfo(stringbuffer& buffer, OptionParser* parser) {
    // gethostname may leave a truncated name without a terminator. The extra zeroed byte in the
    // buffer supplies one.
    static const size_t kHostLen = 9999;
    std::vector<char> host(kHostLen + 1, '\0');
    if (gethostname(host.data(), kHostLen) != 0) host[0] = '\0';
    std::string officialName = host.data();
    std::string address = "unknown";
    if (struct hostent* he = gethostbyname(host.data())) {
        if (he->h_name != nullptr) officialName = he->h_name;
        // Only the first address is used, and only for IPv4, because inet_ntop is told to read it
        // as such. Otherwise the text stays "unknown".
        if (he->h_addrtype == AF_INET && he->h_addr_list != nullptr && he->h_addr_list[0] != nullptr) {
            char text[INET_ADDRSTRLEN] = "";
            if (inet_ntop(AF_INET, he->h_addr_list[0], text, sizeof text) != nullptr) address = text;
        }
    }
    struct utsname u;
    // A failed call prints empty names instead of uninitialised memory; the sysinfo call below is
    // handled the same way and prints zeros.
    if (uname(&u) != 0) memset(&u, 0, sizeof u);
    struct sysinfo si;
    if (sysinfo(&si) != 0) memset(&si, 0, sizeof si);
    // sysinfo counts memory in blocks of mem_unit bytes. With 4194304 blocks of 4096 bytes the
    // product is 17179869184, which is printed as 16. A unit of 0 is taken as single bytes.
    const uint64_t unit = si.mem_unit != 0 ? si.mem_unit : 1;
    const uint64_t disk = OutputFile::getAvailDiskSpace(typeDir.c_str());

    std::string args;
    if (parser != nullptr) {
        for (size_t i = 0; i < parser->argv.size(); ++i) {
            if (i > 0) args += ' ';
            args += parser->argv[i];
        }
    }

    buffer.clear();
    std::string text = "## ########\n";
    text += formatText("## HOST=%s %s\n", officialName.c_str(), address.c_str());
    text += formatText("## HOST_INFO=%s %s, %d/%d CPUs, %s/%s gb RAM, %s/%s gb swap, %s gb free disk space\n",
                       u.machine, u.sysname, (int)sysconf(_SC_NPROCESSORS_ONLN), (int)sysconf(_SC_NPROCESSORS_CONF),
                       gigabytes((uint64_t)si.freeram * unit).c_str(), gigabytes((uint64_t)si.totalram * unit).c_str(),
                       gigabytes((uint64_t)si.freeswap * unit).c_str(), gigabytes((uint64_t)si.totalswap * unit).c_str(),
                       gigabytes(disk).c_str());
    text += formatText("## USER=%s\n", orEmpty(getlogin()));
    text += formatText("## SHELL=%s\n", orEmpty(getenv("SHELL")));
    text += formatText("## CURR_PATH=%s\n", orEmpty(getenv("PWD")));
    text += formatText("## EXEC_PATH=%s\n", getThisExecutablePath().c_str());
    text += formatText("## CLI_ARGS=%s\n", args.c_str());
    text += "## ########\n";
    buffer.append(text.c_str());
}

void Context::printMallocInfo(const std::string& label, int form) {
    if (mallinfoOption) printMallocInfo(logger, label, form);
}

// Does not ask mallinfoOption, so a caller passing its own logger gets the line regardless of that
// option. The overload above applies the option first.
void Context::printMallocInfo(Logger* logger, const std::string& label, int /*form*/) {
    if (logger == nullptr) return;
    // uordblks is the allocated space and fordblks the free space held by malloc. The fields of
    // mallinfo2 are size_t, so large heaps do not wrap as with the int fields of mallinfo.
    const struct mallinfo2 mi = mallinfo2();
    size_t used = mi.uordblks, freeBytes = mi.fordblks;
    const char* usedSuffix = "";
    const char* freeSuffix = "";
    // Large counts lose their last three digits but keep their width through the suffix:
    // 2345678901 becomes 2345678 and prints as 2345678000.
    if (used > 1000000000) {
        used /= 1000;
        usedSuffix = "000";
    }
    if (freeBytes > 1000000000) {
        freeBytes /= 1000;
        freeSuffix = "000";
    }
    logger->print("\t%s\t%zu%s\t%zu%s\n", label.c_str(), used, usedSuffix, freeBytes, freeSuffix);
}

void Context::printTimeInfo(const std::string& label, const char* format) {
    if (!timeinfoOption || logger == nullptr) return;
    logger->print("\t%s\t%s\n", label.c_str(), getTime(format).c_str());
}

// --- read file removal ---

bool Context::markReadFileForRemoval(InputFile* file) {
    // Only sets a flag on the first entry with the same path; the entry stays in readFiles. The
    // argument may be a different object from the one in the list.
    if (file == nullptr) return false;
    for (InputFile* f : readFiles) {
        if (f != nullptr && f->path == file->path) {
            f->removeFlag = true;
            return true;
        }
    }
    return false;
}

bool Context::removeReadFile(InputFile* inFile) {
    if (inFile == nullptr) return false;
    // Reference FASTA files must not come through here, as this method searches readFiles only.
    SAFE_ASSERT(!inFile->isFastaFile() || (inFile->isFastaFile() && !inFile->isRefSeq()));
    auto identity = [this](const InputFile* f) {
        // An SFF file is known by its name inside the project's SFF directory, whatever its path
        // member says. Other files are compared by path.
        return f->isSFFFile() ? sffDir + "/" + f->sffDirFilename : f->path;
    };
    const std::string id = identity(inFile);
    for (size_t i = 0; i < readFiles.size(); ++i) {
        InputFile* f = readFiles[i];
        if (f == nullptr) continue;
        SAFE_ASSERT(!f->isFastaFile() || (f->isFastaFile() && !f->isRefSeq()));
        if (identity(f) == id) {
            // The object is moved, not deleted, so inFile stays valid even when it is this very
            // entry, until clearRemovedFiles runs.
            removedFiles.push_back(f);
            readFiles.erase(readFiles.begin() + (long)i);
            return true;
        }
    }
    return false;
}

void Context::clearRemovedFiles() {
    for (InputFile* f : removedFiles) delete f;
    // Without this the destructor would delete the same objects again.
    removedFiles.clear();
}
