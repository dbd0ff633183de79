/*
 * Lists the files in a project's read store, moves their recorded paths to another directory, or
 * switches the paired-end flag of read files. run() drives all three, and its steps hand data on
 * through members: the argument cursor, the project context, the read store and the list of
 * planned changes. Planning and writing are separate, so a mismatch found while matching ends the
 * command before any project state is altered. Links are replaced first, then the text and project
 * state that refer to the new paths. The same steps serve read files and reference files, with the
 * messages chosen from two tables.
 */
#include "move/PathMove.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "project/ProjectCommand.h"
#include "project/ProjectDirectory.h"
#include "project/ProjectUtil.h"
#include "readstore/SeqCache.h"
#include "reads/SeqFile.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

namespace {

// The texts that differ between the read-file and the reference-file command.
struct Texts {
    // Both tables fill these fields by position, and the code passes the same arguments whichever
    // table is in use. An entry must therefore keep its place and its conversions in both tables.
    const char* noSource;
    const char* noDest;
    const char* joker;
    // Takes the word for the argument first, then the destination as the user typed it.
    const char* invalidDest;
    const char* rerun;
    // Takes the recorded path first, then the destination directory.
    const char* skip;
    const char* noMatch;
    const char* noneChanged;
    const char* noneWillChange;
    // Has no newline, because applyChanges prints the rest of the sentence after it.
    const char* total;
};

const Texts kReadTexts = {
    "Error:  No source %s for project's read files specified on the command line.\n",
    "Error:  No destination %s for project's read files specified on the command line.\n",
    "Error:  No joker (wild) characters allowed in source and destination %s for project's read files.\n",
    "Error:  Invalid destination %s for project's readfiles specified: %s.\n",
    "If you are using joker (wild) characters in your %s names, please re-run command without them.\n\n",
    "Warning:  Skipping read file in source path: %s (not found in destination path: %s).\n",
    "Warning:  No matches found for read file source %s: %s\n",
    "Warning:  No read files were changed.\n",
    "Warning:  No read files will be changed.\n",
    "Total of %d read file%s",
};

const Texts kGenomeTexts = {
    "Error:  No source %s for RefSeq specified on the command line.\n",
    "Error:  No destination %s for RefSeq specified on the command line.\n",
    "Error:  No joker (wild) characters allowed in source and destination RefSeq %s.\n",
    "Error:  Invalid destination %s for RefSeq specified: %s.\n",
    "If you are using joker (wild) characters in your %s names, please re-run command witohut them.\n\n",
    "Warning:  Skipping RefSeq file in source path: %s (not found in destination path: %s).\n",
    "Warning:  No matches found for RefSeq source %s: %s\n",
    "Warning:  No RefSeq files were changed.\n",
    "Warning:  No RefSeq files will be changed.\n",
    "Total of %d RefSeq file%s",
};

// A regular file itself: a symbolic link does not count.
bool isRegularFile(const std::string& path) { return checkPath(path.c_str()) == 1; }

// Looks at the link itself and not at its target, so a link whose target has gone still counts.
bool isSymlink(const std::string& path) { return checkPath(path.c_str()) == 2; }

// Returns an empty string when the link cannot be read. A result that fills all 4096 bytes may
// have been cut short, since readlink does not say so, and is treated as unreadable too: 4095
// bytes is the longest target returned.
std::string readLink(const std::string& path) {
    std::vector<char> buf(4096);
    const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    return n <= 0 || size_t(n) >= buf.size() ? std::string() : std::string(buf.data(), size_t(n));
}

// Points link at target through a fresh temporary name renamed over it.
bool replaceLink(const std::string& link, const std::string& target, const std::string& tmp) {
    // symlink refuses an existing name, so the new link is made under another name first. The
    // rename then swaps it in as one step, and the link's own name is not missing at any moment.
    if (symlink(target.c_str(), tmp.c_str()) != 0) return false;
    if (rename(tmp.c_str(), link.c_str()) == 0) return true;
    unlink(tmp.c_str());
    return false;
}

// Zero takes the plural: 0 files, 1 file, 2 files.
const char* plural(int n) { return n == 1 ? "" : "s"; }
}  // namespace

bool PathMove::rewritePathLines(const std::string& path,
                                const std::vector<std::pair<std::string, std::string>>& changes) {
    // The original stays open for reading while the new text goes to the temporary file, and that
    // text takes the original's place only at the commit in the last line.
    FILE* in = fopen(path.c_str(), "r");
    if (in == nullptr) return false;
    std::map<std::string, std::string> byOld;
    // emplace keeps the first entry, so if an old path appears twice in the changes, its first new
    // path wins.
    for (const auto& c : changes) byOld.emplace(c.first, c.second);
    AtomicFile out(path);
    if (!out.open()) {
        fclose(in);
        return false;
    }
    char* line = nullptr;
    size_t cap = 0;
    ssize_t len;
    while ((len = getline(&line, &cap, in)) > 0) {
        std::string text(line, size_t(len));
        // The newline is taken off for the comparison and put back afterwards, so a last line
        // without one is written without one.
        const bool newline = text.back() == '\n';
        if (newline) text.pop_back();
        // Whole lines only: a path that merely begins with a recorded one stays as it is.
        const auto it = byOld.find(text);
        // Each line is looked up once, by its original text. With the pairs a to b and b to a, the
        // two lines swap and neither is changed twice.
        if (it != byOld.end()) text = it->second;
        if (newline) text += '\n';
        fputs(text.c_str(), out.file());
    }
    free(line);
    // getline returns -1 both at the end of the file and on a read error, so the stream is asked
    // which it was. This must happen before fclose; otherwise a half-read file could be committed
    // as complete.
    const bool readOk = !ferror(in);
    fclose(in);
    return readOk && !ferror(out.file()) && out.commit();
}

// Works in two passes, because creating links is the step that can fail without having touched a
// live one. An empty list passes through both loops and returns true, which is what happens for
// reference files or when only FASTA files move.
bool PathMove::relinkAll(const std::vector<std::pair<std::string, std::string>>& links) {
    // The process id and the index keep the names apart. With process 42, the first link
    // /p/sff/a.sff gets the temporary /p/sff/.relink.42.0. It lies in the link's own directory
    // because rename cannot cross file systems.
    const std::string stem = "/.relink." + std::to_string(getpid()) + ".";
    std::vector<std::string> temps;
    auto tempFor = [&](size_t i) {
        std::string dir, name;
        splitPath(links[i].first.c_str(), dir, name);
        return dir + stem + std::to_string(i);
    };
    // Removes the temporaries from the given index on. Those before it have already been renamed
    // and no longer exist under these names.
    auto dropTemps = [&](size_t from) {
        for (size_t j = from; j < temps.size(); ++j) unlink(temps[j].c_str());
    };
    // Every new link first, under its temporary name.
    for (size_t i = 0; i < links.size(); ++i) {
        const std::string tmp = tempFor(i);
        unlink(tmp.c_str());  // left over from a process of the same id
        if (symlink(links[i].second.c_str(), tmp.c_str()) != 0) {
            warn("Error:  Unable to link destination SFF file: %s to project's sff symlink: %s.\n",
                 links[i].second.c_str(), links[i].first.c_str());
            // The link that failed was not added to the list, so this removes just the ones made
            // before it.
            dropTemps(0);
            return false;
        }
        // One entry is added per link, which keeps temps[i] paired with links[i] for the second
        // pass.
        temps.push_back(tmp);
    }
    // Then each renamed over its link; a failure puts the old targets back.
    std::vector<std::string> oldTargets;
    // The old targets must be read before the first rename, because a rename destroys the link
    // that holds them.
    for (const auto& l : links) oldTargets.push_back(readLink(l.first));
    for (size_t i = 0; i < links.size(); ++i) {
        if (rename(temps[i].c_str(), links[i].first.c_str()) == 0) continue;
        warn("Warning:  Unable to remove project's existing SFF symlink: %s.\n", links[i].first.c_str());
        // If the third of three renames fails, i is 2: temporary 2 is removed here, and the loop
        // below restores links 0 and 1. Their temporary names are free again after the renames, so
        // replaceLink can reuse them.
        dropTemps(i);
        for (size_t j = 0; j < i; ++j) {
            if (oldTargets[j].empty()) unlink(links[j].first.c_str());
            else replaceLink(links[j].first, oldTargets[j], temps[j]);
        }
        return false;
    }
    return true;
}

// The format must hold one conversion when arg is null and two when it is given. Callers rely on
// this not returning: readDirectories reads the next argument straight after a check that ends
// here.
void PathMove::usageError(const char* fmt, const char* value, const char* arg) {
    if (arg != nullptr) warn(fmt, value, arg);
    else warn(fmt, value);
    opts.usage(true);
    safeExit(-1);
    abort();  // not reached: the exit ends the process
}

void PathMove::checkOptions() {
    // The paired-end options are not even looked up for reference files, so p and np stay false
    // and run() cannot enter pairedMode for them.
    p = !genome && opts.hasOption("p");
    np = !genome && opts.hasOption("np");
    relink = opts.hasOption("relink");
    // The number of times the option is given sets the level. One adds detail to a move and still
    // commits it; two or more turn a move into a preview and add the single reads to a listing.
    verbose = int(opts.getStrValues("verbose").size());
    if (!p && !np && !relink && verbose == 0) opts.usage(true);
    if ((p || np) && (relink || verbose > 0)) {
        warn("Error:  Either (-p , -np) or (-relink , -verbose) optionscan be given on the command-line.\n");
        opts.usage(true);
    }
    if (p && np) {
        warn("Error:  Only one of -p and -np can be given on the command-line.\n");
        opts.usage(true);
    }
}

// The first argument is used up only if it names a project. Otherwise the current directory is
// tried and the argument is left for the later steps, so "proj old new" and, from inside the
// project, "old new" both leave the cursor at "old".
void PathMove::openProject() {
    if (next < opts.argc) ctx = checkProjectDirectory(opts.argv[size_t(next)].c_str(), false);
    if (ctx != nullptr) ++next;
    else ctx = checkCurrentDirectory(false);
    if (ctx == nullptr) {
        warn("Error:  Neither the given argument nor the current working directory is a project directory.\n");
        opts.usage(true);
    }
    // The lock is required before the project type is checked and before any later step reads or
    // changes project state.
    ProjectCommand::requireProjectLock(*ctx);
    if (genome && !ctx->isMapping()) {
        warn("Error:  This command is valid only for mapping projects.\n");
        opts.usage(true);
    }
}

// Works on the project's own file list alone; run() returns from here before a read store is
// created. An argument that matches nothing is reported and passed over, and the exit status is
// still 0.
int PathMove::pairedMode() {
    // run() comes here with exactly one of p and np set, so p false means that -np was given and
    // the flag is cleared.
    const bool flag = p;
    int sffCount = 0, fastaCount = 0;
    for (; next < opts.argc; ++next) {
        const std::string& arg = opts.argv[size_t(next)];
        // The project's SFF directory is tried first, by base name: "x/b.sff" is looked up as
        // b.sff there. stat follows links, so a project link counts as long as it leads to a
        // regular file. Failing that, the argument's own resolved path is used.
        std::string candidate = ctx->sffDir + "/" + baseNameOf(arg);
        struct stat st;
        if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) candidate = realPathOf(arg);
        const std::string real = candidate.empty() ? std::string() : realPathOf(candidate);
        InputFile* found = nullptr;
        bool bySff = false;
        if (!real.empty()) found = ProjectCommand::findReadFile(ctx->readFiles, baseNameOf(candidate), real, bySff);
        if (found == nullptr) {
            // An argument that names nothing is reported by its own text.
            warn("Error:  The file %s cannot be updated,\n        because it is not present in the project XML "
                 "file.\n\n",
                 real.empty() ? arg.c_str() : real.c_str());
            continue;
        }
        found->pairedEnd = flag;
        // Arguments are counted rather than distinct files, so a file named twice adds two.
        ++(bySff ? sffCount : fastaCount);
    }
    ProjectCommand::writeProject(*ctx);

    if (sffCount + fastaCount == 0) {
        warn("Warning:  No read files were updated.\n");
    } else {
        // With one SFF file and two FASTA files this builds "Total of 1 SFF file and 2 fasta
        // files".
        std::string text = "Total of ";
        if (sffCount > 0) text += std::to_string(sffCount) + " SFF file" + plural(sffCount);
        if (fastaCount > 0)
            text += std::string(sffCount > 0 ? " and " : "") + std::to_string(fastaCount) + " fasta file" +
                    plural(fastaCount);
        warn("%s successfully updated.\n", text.c_str());
    }
    return 0;
}

// Takes exactly two arguments, source then destination, and leaves the cursor behind them, which
// checkArgumentCount depends on. The source is kept as text and not looked up on disk, so files
// can be moved away from a directory that no longer exists.
void PathMove::readDirectories() {
    const Texts& t = genome ? kGenomeTexts : kReadTexts;
    if (next >= opts.argc) usageError(t.noSource, "path");
    oldDir = opts.argv[size_t(next++)];
    if (next >= opts.argc) usageError(t.noDest, "path");
    const std::string dest = opts.argv[size_t(next++)];
    if (oldDir.find('*') != std::string::npos || dest.find('*') != std::string::npos) usageError(t.joker, "paths");
    struct stat st;
    // lstat does not follow a final link, so a destination that is itself a symbolic link to a
    // directory is refused. An accepted one is stored as its resolved path, and the tab and
    // newline check below applies to that path.
    newDir = lstat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? realPathOf(dest) : std::string();
    if (newDir.empty()) usageError(t.invalidDest, "path", dest.c_str());
    // Tabs and newlines end the fields and lines of the state files that will hold the new paths.
    if (newDir.find_first_of("\t\n") != std::string::npos) {
        std::string shown;
        for (char c : newDir) shown += c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
        die("Error:  Destination path holds a tab or a newline, which the project state files cannot hold:  %s\n",
            shown.c_str());
    }
    // matchFiles compares directories as plain text, so a source typed as "/old/" has to become
    // "/old" to match.
    trimLastSlash(oldDir);
    if (oldDir.empty()) oldDir = ".";
}

void PathMove::checkArgumentCount() {
    // A move has already consumed its two directories, so nothing may be left. A listing lets one
    // argument stand, such as one that openProject did not recognise as a project.
    const int allowed = relink ? 0 : 1;
    if (opts.argc - next <= allowed) return;
    warn("Error:  Too many arguments (project's source and/or destination %s) specified on the command line:\n",
         "paths");
    for (size_t i = 0; i < opts.argv.size(); ++i) warn("%d. %s\n", int(i) + 1, opts.argv[i].c_str());
    warn((genome ? kGenomeTexts : kReadTexts).rerun, "paths");
    opts.usage(true);
}

// For reference files this depends on numRefEntries, which run() must have counted first. A
// reference entry that follows the first other entry belongs to neither command.
bool PathMove::handles(int idx) const {
    const InputFile* in = store->sfmList[size_t(idx)]->inputFile;
    if (genome) return idx < numRefEntries && in != nullptr && in->isRefSeq();
    return in == nullptr || !in->isRefSeq();
}

void PathMove::checkStaleState() {
    // Equal counters mean that the reference set has not been changed since the store was written,
    // and there is nothing to report.
    if (store->storedRefSetCount == ctx->refSetCount) return;
    std::set<std::string> projectPaths;
    for (const InputFile* f : ctx->refFiles) projectPaths.insert(f->getPath());
    // A project with no reference files counts as a mismatch from the start, since the loop over
    // the stored entries might find nothing to compare.
    bool mismatch = ctx->refFiles.empty();
    for (int i = 0; i < numRefEntries; ++i)
        mismatch = mismatch || projectPaths.count(store->sfmList[size_t(i)]->inputFile->getPath()) == 0;
    if (mismatch) {
        warn("Warning:  Detected stale metadata info. Most likely a \"velGenome\" command has \n"
             "          been issued last and no computation performed with new RefSeq file(s)\n"
             "          after that. You should use \"velGenome\" command instead of \"velMoveGenome\"\n"
             "          command to change RefSeq files and to deal with above condition.\n\n");
    } else {
        warn("Warning:  Detected stale metadata info. Most likely a \"velGenome\" command has been\n"
             "          issued last and no computation performed with new RefSeq file(s) after\n"
             "          that. However, no mismatched RefSeq files found in project's XML vs.\n"
             "          metadata file, (possibly the most recent \"velGenome\" command issued after\n"
             "          last computation have re-set RefSeq files identical to the ones used with\n"
             "          the last computation). You should use \"velGenome\" command instead of \"velMoveGenome\"\n"
             "          commant to properly change RefSeq files and to deal with above condition.\n\n");
    }
    warn("RefSeq file(s) found in project's XML file:\n");
    for (size_t i = 0; i < ctx->refFiles.size(); ++i) warn("  %d. %s\n", int(i) + 1, ctx->refFiles[i]->getPath().c_str());
    warn("RefSeq file(s) found in metadata file:\n");
    for (int i = 0; i < numRefEntries; ++i)
        warn("  %d. %s\n", i + 1, store->sfmList[size_t(i)]->inputFile->getPath().c_str());
    // A listing goes on after the warning, but a move stops here, before any path has been matched
    // or changed.
    if (relink) die("\n");
}

int PathMove::listFiles() {
    printf(genome ? "Project contains following RefSeqFiles:\n" : "Project contains following read files:\n");
    // Read ids by file, for the per-read lines.
    std::vector<std::vector<int>> idsByFile(store->sfmList.size());
    // One pass sorts the ids by file, which saves a scan of all reads for each file. Below level 2
    // the lists stay empty, so the per-read loop prints nothing.
    if (verbose >= 2)
        for (int id = 0; id < store->getNumSequences(); ++id) idsByFile[size_t(store->getSeqFileIdx(id))].push_back(id);
    for (int i = 0; i < int(store->sfmList.size()); ++i) {
        if (!handles(i)) continue;
        const SeqFile* sf = store->sfmList[size_t(i)];
        const InputFile* in = sf->inputFile;
        const std::string path = in->getPath();
        const int n = sf->numReads;
        // Zero takes no "s" here, unlike in plural(): "with 0 sequence".
        const char* s = n >= 2 ? "s" : "";
        if (genome) {
            printf("  %s (with %d sequence%s%s)\n", path.c_str(), n, s,
                   realPathOf(path).empty() ? ", file not found" : "");
        } else if (in->isSFFFile()) {
            const std::string link = in->getProjectFilePath();
            // Two separate conditions are shown: whether the project's link exists, and whether
            // the recorded file does. A link left behind by a moved file still shows its name,
            // with "file not found" after the count.
            printf("  %s -> %s (with %d sequence%s%s)\n",
                   isSymlink(link) ? in->sffDirFilename.c_str() : "(Broken SFF Link)", path.c_str(), n, s,
                   isRegularFile(path) ? "" : ", file not found");
        } else {
            printf("  %s (with %d sequence%s%s)\n", path.c_str(), n, s, isRegularFile(path) ? "" : ", file not found");
        }
        for (int id : idsByFile[size_t(i)]) {
            const char* accno = store->getAccno(id);
            std::string name = accno != nullptr ? accno : "";
            const auto it = store->renameMap.find(name);
            if (it != store->renameMap.end()) name = it->second.newName;
            // Ids start at 0 and are shown from 1. They run through the whole store, so a later
            // file's reads do not start again at 1.
            printf("      %d. %s, %d bp\n", id + 1, name.c_str(), store->getSeqLength(id));
        }
    }
    fflush(stdout);
    return 0;
}

// Fills the list of changes and writes nothing. The recorded directory must equal the source
// exactly: moving /old to /new plans /new/a.fna for /old/a.fna, but leaves /old/sub/b.fna alone.
void PathMove::matchFiles() {
    const Texts& t = genome ? kGenomeTexts : kReadTexts;
    for (int i = 0; i < int(store->sfmList.size()); ++i) {
        if (!handles(i)) continue;
        SeqFile* sf = store->sfmList[size_t(i)];
        const std::string recorded = sf->inputFile->getPath();
        std::string dir, name;
        splitPath(recorded.c_str(), dir, name);
        if (dir != oldDir) continue;
        const std::string candidate = newDir + "/" + name;
        // A file absent from the destination is left at its old path while the others still move;
        // the message about it appears only from level 2 on.
        if (!isRegularFile(candidate)) {
            if (verbose >= 2) warn(t.skip, recorded.c_str(), newDir.c_str());
            continue;
        }
        // A file of the right name whose data does not agree with the store ends the whole
        // command, including the moves already planned, because the store's entries would no
        // longer describe it.
        if (!ProjectUtil::compareSeqFileMetaData(store, sf, candidate)) {
            warn("  Source: %s\n", recorded.c_str());
            warn("  Destination: %s\n", candidate.c_str());
            die("Warning:  No read files were changed.\n");
        }
        changes.push_back({i, candidate});
    }
    if (changes.empty()) warn(t.noMatch, "path", oldDir.c_str());
}

int PathMove::applyChanges() {
    const Texts& t = genome ? kGenomeTexts : kReadTexts;
    // A preview runs the same loop over the changes as a real move and differs in skipping the
    // block that writes.
    const bool commit = verbose < 2;
    if (!commit && !changes.empty()) warn("Changing project state info:\n");

    std::vector<std::pair<std::string, std::string>> links, statsLines;
    for (const Change& c : changes) {
        const InputFile* in = store->sfmList[size_t(c.fileIdx)]->inputFile;
        const std::string recorded = in->getPath();
        if (genome) {
            if (verbose >= 1) {
                warn("  RefSeq file:  %s%s\n", recorded.c_str(), realPathOf(recorded).empty() ? " (file not found)" : "");
                warn("   changed to:  %s\n", c.newPath.c_str());
            }
            // Reference files have neither a project link nor a statistics line to change here, so
            // both lists stay empty for them.
            continue;
        }
        const std::string link = in->getProjectFilePath();
        if (verbose >= 1) {
            warn("    Read file:  %s%s%s\n", recorded.c_str(), isRegularFile(recorded) ? "" : " (file not found)",
                 in->isSFFFile() && !isSymlink(link) ? ", project's SFF link not found" : "");
            warn("  changing to:  %s\n", c.newPath.c_str());
        }
        if (in->isSFFFile()) {
            if (verbose >= 2) {
                printf("   SFF symlink: %s\n", link.c_str());
                printf("  changed from: %s\n", recorded.c_str());
                printf("            to: %s\n", c.newPath.c_str());
                fflush(stdout);
            }
            // An SFF file is reached through its project link, which gets the new target; for
            // other files the line in the statistics file is replaced instead.
            links.emplace_back(link, c.newPath);
        } else {
            statsLines.emplace_back(recorded, c.newPath);
        }
    }

    if (commit && !changes.empty()) {
        // The links all change or none does; the project file is written only after them.
        if (!relinkAll(links)) die("Error:  Unable to update project state files.\n");
        // The statistics, the project file and the file table in one commit; journaled (as the
        // engine's checkpoints are) when no engine runs.
        const bool idle = ctx->getRunningLock();
        AtomicFile::Batch batch(idle ? ctx->stateJournalPath : std::string());
        // A failure here only warns, and the project file and the file table are still written.
        // The old paths in the list were copied before setPath below replaces them.
        if (!statsLines.empty() && !rewritePathLines(ctx->statsPath, statsLines))
            warn("Warning:  Unable to change project's stats metadata file.\n");
        for (const Change& c : changes) {
            SeqFile* sf = store->sfmList[size_t(c.fileIdx)];
            sf->inputFile->setPath(c.newPath);
            // Must follow setPath, because the store's path and file name are derived from the
            // updated input file.
            sf->path = sf->inputFile->getProjectFilePath();
            sf->fileName = baseNameOf(sf->path);
        }
        if (!ctx->serialize()) FileWrite::fail(ctx->projectXMLPath, "Error:  Unable to update project state files.\n", errno);
        store->write(true, false);
        if (!batch.commit()) FileWrite::fail(batch.failedPath(), "Error:  Unable to update project state files.\n", errno);
        // Released only if it was obtained above, and only after the commit, so no engine can take
        // it while the state is half written.
        if (idle) ctx->releaseRunningLock();
    }
    ctx->releaseProjectLock();

    const int n = int(changes.size());
    if (n == 0) {
        warn("%s", commit ? t.noneChanged : t.noneWillChange);
    } else {
        warn(t.total, n, plural(n));
        warn(commit ? " successfully changed.\n"
                    : " will be changed (re-run command without multiple \"-verbose\" options to commit changes).\n");
    }
    return 0;
}

// Must run before the read store is created and loaded, so that the load sees the corrected flags.
void PathMove::keepStoredQualityFlags() {
    // A FASTA file that moved took its quality file along, so the project no longer finds the
    // companion beside the recorded path; the read store's table still tells whether it had one.
    std::map<std::string, InputFile*> moved;
    // Only FASTA files that are missing from their recorded path and have no quality file are
    // candidates. For a file still in place, what the project found beside it stands.
    for (InputFile* f : ctx->readFiles)
        if (f->isFastaFile() && !f->hasQual() && !isRegularFile(f->getPath())) moved[f->getPath()] = f;
    if (moved.empty()) return;
    FILE* table = fopen(ctx->sfmPath.c_str(), "r");
    if (table == nullptr) return;  // the store's own load reports it
    char* line = nullptr;
    size_t cap = 0;
    ssize_t len = getline(&line, &cap, table);  // the reference-set counter
    while (len > 0 && (len = getline(&line, &cap, table)) > 0) {
        std::vector<std::string> fields;
        std::string text(line, size_t(len));
        if (text.back() == '\n') text.pop_back();
        // Empty fields are kept, as is the text after the last tab, so positions do not shift and
        // fields[0] exists even for an empty line: "a", tab, tab, "b" gives three fields.
        for (size_t from = 0;;) {
            const size_t tab = text.find('\t', from);
            fields.push_back(text.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        // Path, SFF flag, quality flag, ...; the oldest table (11 fields) has no quality flag.
        const auto it = moved.find(fields[0]);
        // A row with at least 12 fields that starts with the path, 0 and 1 sets the flag; with 0
        // as its third field it clears it. The size test also guards the reads of fields 1 and 2.
        if (it != moved.end() && fields.size() > 11 && fields[1] == "0") it->second->hasQualFlag = fields[2] != "0";
    }
    free(line);
    fclose(table);
}

// The order is binding: the project must be open before the remaining arguments can be told apart,
// and the directories must be taken before leftovers are counted.
int PathMove::run() {
    next = ProjectCommand::parseCommandLine(opts, false);
    checkOptions();
    openProject();
    if (p || np) return pairedMode();
    if (relink) readDirectories();
    checkArgumentCount();

    keepStoredQualityFlags();
    store = new SeqCache(ctx, false);  // kept until the process ends
    store->readAndUpdate(nullptr, true, true);
    // Counts the unbroken run of reference files at the head of the list and stops at the first
    // entry that is not one. checkStaleState and handles() both use this number.
    while (numRefEntries < int(store->sfmList.size()) && store->sfmList[size_t(numRefEntries)]->inputFile != nullptr &&
           store->sfmList[size_t(numRefEntries)]->inputFile->isRefSeq())
        ++numRefEntries;
    if (!ctx->accessionRenameFile.empty()) store->buildSeqRenameTable(ctx->accessionRenameFile);
    if (genome) checkStaleState();

    if (!relink) return listFiles();
    matchFiles();
    return applyChanges();
}
