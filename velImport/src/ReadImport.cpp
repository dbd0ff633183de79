/*
 * Turns command-line items into read-file records, merges them into the project and saves it.
 * ReadImport::run drives the work: expandItems splits MID prefixes from file texts,
 * checkStorableNames and checkItems test them and build records, and mergeWithProject hands the
 * new ones to the context before serialize writes them. Links in the project change on disk before
 * that save, so made and removed links are kept in lists and undoLinks reverses them on failure.
 * readOptions and settleMidConfigPath must come before run, which uses the flags and the path they
 * set.
 */
#include "import/ReadImport.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "import/MIDParser.h"
#include "import/ReadFileChecks.h"
#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/ProjectDirectory.h"
#include "project/InputFile.h"
#include "project/ProjectCommand.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/Util.h"

namespace {
// The call whose links are undone when the process ends before it finished.
ReadImport* pendingImport = nullptr;

// stat follows symbolic links, so a link to a directory counts as one; a path it cannot look up
// gives false.
bool isDirectory(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// The directory path with its last n components removed.
std::string dropComponents(std::string path, int n) {
    for (int i = 0; i < n; ++i) {
        const size_t slash = path.rfind('/');
        // Running out of slashes gives an empty string: bin/velImport with n = 2 becomes bin, then
        // nothing. An absolute /opt/vel/bin/velImport gives /opt/vel.
        if (slash == std::string::npos) return std::string();
        path.resize(slash);
    }
    return path;
}

const char* accnoLabel(InputFile::FastqAccnoType t) {
    switch (t) {
    case InputFile::SRAJOV_ACCNO: return "SRA Jov";
    case InputFile::SRA_ACCNO: return "SRA";
    case InputFile::ILLUMINA_ACCNO: return "Illumina";
    default: return "Fastq";
    }
}

// Tabs and newlines end the fields and lines of the project's state files, which hold the paths.
bool storable(const std::string& text) { return text.find_first_of("\t\n") == std::string::npos; }

// The text on one line of a message: tabs and newlines written as \t and \n.
std::string shown(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

int regionNumber(const std::string& region) {
    int n = 0;
    return str2int(region, n) && n > 0 ? n : 0;
}
}  // namespace

ReadImport::ReadImport(Context* ctx, OptionParser* o) : context(ctx), opts(o) {}

// Records still listed here belong to this object; mergeWithProject empties the list once it has
// passed them on. Clearing pendingImport keeps the exit handler from reaching a destroyed object.
ReadImport::~ReadImport() {
    if (pendingImport == this) pendingImport = nullptr;
    for (NewRecord& r : records) delete r.file;
    delete checks;
    delete parser;
}

void ReadImport::readOptions() {
    pFlag = opts->hasOption("p");
    npFlag = opts->hasOption("np");
    rFlag = opts->hasOption("r");
    dFlag = opts->hasOption("d");
    noGlob = opts->hasOption("noglob");
    norFlag = opts->hasOption("nor");
    noSort = opts->hasOption("nosort");
    lib = opts->getStrVal("lib");
    mcf = opts->getStrVal("mcf");
    custom = opts->getStrVal("custom");
}

// Custom text needs no file and leaves the path empty; mcf names the file; otherwise it is found
// from the program's own location, or from RIGDIR if that is unknown.
void ReadImport::settleMidConfigPath() {
    midConfigPath.clear();
    if (opts->hasOption("custom")) return;
    if (opts->hasOption("mcf")) {
        if (!fileExist(mcf)) warn("Error:  Cannot find multiplex configuration file:  %s\n", mcf.c_str());
        // A missing file only prints the message above; it is the empty resolved path that ends
        // the call.
        midConfigPath = realPathOf(mcf);
        if (midConfigPath.empty()) safeExit(-1);
        return;
    }
    const std::string exe = getThisExecutablePath();
    std::string base;
    if (!exe.empty()) {
        base = dropComponents(exe, 2);
    } else {
        const char* rig = getenv("RIGDIR");
        if (rig == nullptr) return;
        base = rig;
    }
    midConfigPath = base + "/config/MIDConfig.parse";
}

void ReadImport::undoAtExit() {
    if (pendingImport != nullptr) pendingImport->undoLinks();
}

// Made links go first, newest to oldest, then the removed ones return. Both lists are emptied, so
// a second call does nothing.
void ReadImport::undoLinks() {
    if (checks != nullptr) {
        for (auto it = checks->linksMade.rbegin(); it != checks->linksMade.rend(); ++it) unlink(it->c_str());
        checks->linksMade.clear();
    }
    for (const RemovedLink& l : removedLinks) {
        struct stat st;
        // lstat sees the link itself, even a dangling one, and an occupied path is left alone. New
        // links are already gone here, so a removed link whose name was reused can still come
        // back.
        if (lstat(l.path.c_str(), &st) != 0) (void)!symlink(l.target.c_str(), l.path.c_str());
    }
    removedLinks.clear();
}

// Each link's target is noted so that undoLinks can recreate it. The records go only in memory
// until serialize runs, and with the list empty no old record can match in mergeWithProject.
void ReadImport::removeAllLinks() {
    for (InputFile* f : context->readFiles) {
        if (f == nullptr || !f->isSFFFile() || f->sffDirFilename.empty()) continue;
        const std::string link = context->sffDir + "/" + f->sffDirFilename;
        char target[PATH_MAX + 1];
        const ssize_t n = readlink(link.c_str(), target, PATH_MAX);
        if (n < 0) continue;  // no link (or not a link): nothing removed
        // readlink writes no closing zero, so the string is built from the length n.
        if (unlink(link.c_str()) == 0) removedLinks.push_back({link, std::string(target, size_t(n))});
    }
    for (InputFile* f : context->readFiles) delete f;
    context->readFiles.clear();
    ++context->readSetCount;
}

// Fills three parallel lists in which one index describes one file text. If the pattern in
// MIDA@*.sff matches two files, two entries are added with the same MID list.
void ReadImport::expandItems(int first) {
    const std::string prefix = parser->customMidNames.empty() ? std::string() : parser->customMidNames + "@";
    for (int i = first; i < opts->argc; ++i) {
        const std::string item = opts->hasOption("custom") ? prefix + opts->argv[size_t(i)] : opts->argv[size_t(i)];
        parser->parseOne(item);
        std::vector<std::string> expanded;
        if (ReadFileChecks::globCmdLine(parser->fileDesc, noGlob, expanded) <= 0)
            die("Error:  Cannot parse command-line file name:  %s\n", parser->fileDesc.c_str());
        // The next parseOne replaces the parser's results, so they are copied for each expanded
        // name.
        for (const std::string& text : expanded) {
            fileTexts.push_back(text);
            fileMids.push_back(parser->midList);
            fileMidSets.push_back(parser->midSetName);
        }
    }
    ReadFileChecks::uniquefyCmdLineFiles(fileTexts, fileMids, &fileMidSets);
}

// Collects one message for each bad text before failing, so the user sees them together. It comes
// before checkItems, so no record is built from a path that cannot be stored.
void ReadImport::checkStorableNames() {
    bool failed = false;
    if (!storable(lib)) {
        errorText += "Error:  Library name holds a tab or a newline, which the project state files cannot hold:  " +
                     shown(lib) + "\n";
        failed = true;
    }
    for (const std::string& text : fileTexts) {
        // The path as given, the file it resolves to and, for a run or region, its directory.
        std::vector<std::string> paths = {text, realPathOf(text)};
        if (!pathExists(text) || isDirectory(text)) {
            std::string dir;
            std::vector<int> regions;
            ReadFileChecks::parseFileWithRegions(text, dir, regions);
            paths.push_back(realPathOf(dir));
        }
        for (const std::string& p : paths) {
            if (storable(p)) continue;
            errorText += "Error:  Read file path holds a tab or a newline, which the project state files cannot "
                         "hold:  " + shown(p) + "\n";
            failed = true;
            break;
        }
    }
    if (failed) fail();
}

// Goes on after a bad item so that later ones are tested too. Nothing is added to the context
// here; the records wait for mergeWithProject.
void ReadImport::checkItems() {
    bool failed = false;
    for (size_t i = 0; i < fileTexts.size(); ++i) {
        const std::string& text = fileTexts[i];
        const std::vector<MIDInfo>& mids = fileMids[i];
        const std::string& midSet = fileMidSets[i];
        if (!pathExists(text) || isDirectory(text)) {
            std::string dir;
            std::vector<int> regions;
            ReadFileChecks::parseFileWithRegions(text, dir, regions);
            if (!isDirectory(dir)) {
                errorText += "Error:  Read file/run not found:  " + text + "\n";
                failed = true;
            } else {
                const std::vector<InputFile*> found = checks->checkAnalysisDirectory(text, realPathOf(dir), regions);
                if (found.empty()) failed = true;
                for (InputFile* f : found) {
                    if (!lib.empty()) f->library = lib;
                    f->midList = mids;
                    f->midScheme = midSet;
                    f->multiplexed = !mids.empty();
                    // The last field tells mergeWithProject which counter to lower if the region
                    // is a duplicate.
                    records.push_back({f, REGION_FILE, !regions.empty()});
                }
                // Listed regions count one by one, while a directory without a list counts as one
                // run: regions 1 and 3 add 2 to regioncnt, a bare directory adds 1 to runcnt.
                regioncnt += int(regions.size());
                if (regions.empty()) ++runcnt;
            }
        } else {
            InputFile* f = checks->checkInputFile(realPathOf(text));
            if (f == nullptr) {
                failed = true;
            } else if (f->path.empty()) {
                // An empty path means the item is dropped without failing the call, and it is not
                // counted.
                delete f;
            } else {
                if (!lib.empty()) f->library = lib;
                if (f->isSFFFile() && norFlag) f->rescore = false;
                f->midList = mids;
                f->midScheme = midSet;
                f->multiplexed = !mids.empty();
                const Kind kind = f->isSFFFile() ? SFF : f->isFastaFile() ? FASTA : FASTQ;
                records.push_back({f, kind, true});
                ++filecnt;
            }
        }
        fflush(stdout);
    }
    if (failed) fail();
}

void ReadImport::fail() {
    // With r the removed links come back as well: the project file keeps its old records.
    undoLinks();
    // The links are already undone, so the exit handler has nothing left to do when die ends the
    // process.
    pendingImport = nullptr;
    die("%s", errorText.c_str());
}

// Records match by path and region. An active match keeps the new record out unless d is set; a
// match marked for removal is revived in place, and the new record is then dropped even with d.
void ReadImport::mergeWithProject() {
    // A copy taken before anything is added, so new records are not compared with each other.
    const std::vector<InputFile*> existing = context->readFiles;
    std::vector<NewRecord> added;
    for (NewRecord& r : records) {
        bool matched = false, reenabled = false;
        for (InputFile* old : existing) {
            if (old->path != r.file->path || old->region != r.file->region) {
                continue;
            }
            matched = true;
            // Reset at each match, so the last old record with this path and region decides
            // whether the new one counts as revived.
            reenabled = false;
            if (!old->removeFlag) continue;
            warn("Warning:  Read file %s is already present in the project XML file,\n          but it had been "
                 "marked for removal. The removal flag has been\n          reset to false (file will not be removed "
                 "the next time the\n          project is run).\n\n",
                 r.file->path.c_str());
            old->removeFlag = false;
            // The MIDs given now replace the old ones, even with an empty list, while pairedEnd,
            // library and rescore change only if their options were given.
            old->midScheme = r.file->midScheme;
            old->midList = r.file->midList;
            old->multiplexed = r.file->multiplexed;
            old->midsChanged = true;
            if (pFlag) {
                old->pairedEnd = true;  // records keep no pair distance of their own
            } else if (npFlag) {
                old->pairedEnd = false;
            }
            if (!lib.empty()) old->library = lib;
            if (norFlag) old->rescore = false;
            reenabled = true;
        }
        if ((matched && !dFlag) || reenabled) {
            // Takes back what checkItems counted. A whole run was counted once, so only its region
            // 1 lowers runcnt: if regions 1 and 2 are both present already, runcnt falls by 1.
            if (r.kind != REGION_FILE) --filecnt;
            else if (r.fromRegionList) --regioncnt;
            else if (regionNumber(r.file->region) == 1) --runcnt;
            if (!reenabled) {
                if (r.kind != REGION_FILE)
                    warn("Warning:  Read file %s is already present in the project XML file,\n          and therefore "
                         "will not be added.\n",
                         r.file->path.c_str());
                else
                    warn("Warning:  Read file %s, region %s\n          is already present in the project XML "
                         "file,\n          and therefore will not be added.\n",
                         r.file->path.c_str(), r.file->region.c_str());
            }
            delete r.file;
            r.file = nullptr;
            continue;
        }
        added.push_back(r);
        r.file = nullptr;
    }
    records.clear();
    for (NewRecord& r : added) {
        InputFile* f = r.file;
        context->readFiles.push_back(f);
        const std::string base = baseNameOf(f->path);
        const char* pe = f->isPairedEnd() ? "  (paired-end)" : "";
        switch (r.kind) {
        case REGION_FILE: summary.push_back(base + ", region " + f->region + pe); break;
        case SFF: summary.push_back(base + pe); break;
        case FASTA:
            summary.push_back(base + (f->isPairedEnd() ? (f->hasQual() ? "  (Fasta paired-end dataset, with quality scores)"
                                                                       : "  (Fasta paired-end dataset)")
                                                       : (f->hasQual() ? "  (Fasta dataset with quality scores)"
                                                                       : "  (Fasta dataset)")));
            break;
        case FASTQ:
            summary.push_back(base + "  (" + accnoLabel(f->fastqAccnoType) + (f->isPairedEnd() ? " paired-end" : "") +
                              " dataset, " +
                              (f->fastqScoreType == InputFile::ILLUMINA_SCORES ? "with Illumina scores"
                                                                               : "with standard scores") +
                              ")");
            break;
        }
    }
}

void ReadImport::report() {
    if (summary.empty()) {
        warn("Warning:  No new read files, runs or regions were added to the project.\n");
        return;
    }
    // The number comes from the summary; the counters only choose the noun. Two new regions of one
    // run print as 2 regions, a file plus a region as 2 files/regions.
    const int n = int(summary.size());
    const char* noun;
    if (runcnt != 0 || regioncnt != 0)
        noun = filecnt != 0 ? "files/regions" : n == 1 ? "region" : "regions";
    else
        noun = n == 1 ? "read file" : "read files";
    printf("%d %s successfully added%s.\n", n, noun, pFlag ? " as explicit paired-end files" : "");
    for (const std::string& line : summary) printf("    %s\n", line.c_str());
    fflush(stdout);
}

int ReadImport::run(int first) {
    if (context->isMultiplexMode())
        die("Error: This a multiplex project. The velBarcodes command must be used instead of velImport.\n");

    // Set before any link changes, so that an exit between here and the save undoes them.
    pendingImport = this;
    static bool registered = false;
    // atexit would add the handler again on each call; one entry is enough because it finds the
    // object through pendingImport.
    if (!registered) {
        registered = true;
        atexit(undoAtExit);
    }
    checks = new ReadFileChecks(context);
    checks->pairedEndFlag = pFlag;
    // With both p and np given, p wins, as it does for revived records in mergeWithProject.
    checks->notPairedEndFlag = npFlag && !pFlag;
    checks->rescoreFlag = !norFlag;

    if (rFlag) removeAllLinks();
    parser = opts->hasOption("custom") ? new MIDParser(custom) : new MIDParser(midConfigPath, 0);
    expandItems(first);
    checkStorableNames();
    checkItems();
    mergeWithProject();
    if (!noSort) checks->sortReadFiles();
    // pendingImport is still set here, so an exit after a failed save puts the links back.
    if (!context->serialize())
        FileWrite::fail(context->projectXMLPath, "Error:  Unable to update project state files.\n", errno);
    // The saved project now matches the links on disk, so they must not be undone any more.
    pendingImport = nullptr;
    fflush(stdout);
    context->releaseProjectLock();
    report();
    return 0;
}
