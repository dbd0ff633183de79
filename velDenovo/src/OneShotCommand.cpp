/*
 * Carries one command line through to a finished result by running sibling programs. sortOptions
 * and readArguments fill the lists, settleProjectDir makes sure there is a project name, steps
 * turns the lists into child command lines, and runSteps runs these one by one until one fails.
 * They need to be called in that order, since readArguments looks at the paired files sortOptions
 * found and the child command lines contain the project name. cleanUp then works on the finished
 * project, moving the results up before it deletes anything.
 */
#include "oneshot/OneShotCommand.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "options/OptionParser.h"
#include "project/ProjectDirectory.h"
#include "project/ProjectFiles.h"
#include "reads/ReadFileCheck.h"
#include "util/Failure.h"
#include "util/ProcessRunner.h"
#include "util/Util.h"

namespace {

// Follows links, so a link to a directory counts as one.
bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Also follows links: one whose target is gone counts as absent. entryExists below is the test for
// the name itself.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// lstat looks at the link, not its target, so a dangling link still counts as an entry that a move
// must not replace.
bool entryExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// FTW_DP marks a directory whose contents have already been visited, so rmdir finds it empty
// unless a removal failed. Returning 0 keeps the walk going.
int removeEntry(const char* path, const struct stat*, int flag, struct FTW*) {
    // Depth first, links removed and never followed; a failure is passed over.
    if (flag == FTW_DP) rmdir(path);
    else unlink(path);
    return 0;
}

// FTW_DEPTH visits contents before their directory and FTW_PHYS reports links instead of following
// them, so a link inside the tree does not lead the removal outside it. The 16 limits how many
// directories nftw holds open at once.
void removeTree(const std::string& path) { nftw(path.c_str(), removeEntry, 16, FTW_PHYS | FTW_DEPTH); }

// rename that never replaces an existing entry.
bool moveNoReplace(const std::string& from, const std::string& to) {
    if (entryExists(to)) {
        // Set by hand because lstat succeeded and left no error; cleanUp prints errno as the
        // reason.
        errno = EEXIST;
        return false;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other errors, such as EEXIST for an entry created since the check, are real failures and
    // must not reach the plain rename, which would replace the target.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: the check above has to do.
    return rename(from.c_str(), to.c_str()) == 0;
}

// Appends "-name" and, when the option takes one, its first value.
void forward(OptionParser& opts, const std::string& name, std::vector<std::string>& list) {
    list.push_back("-" + name);
    if (opts.useOptionValue(name)) list.push_back(opts.getStrVal(name));
}

}  // namespace

void OneShotCommand::sortOptions(OptionParser& opts) {
    // Walks the accepted options rather than the command line, so the lists come out in that fixed
    // order and a repeated option is forwarded once: "-cpu 4 -cpu 8" gives "-cpu 4".
    for (const std::string& name : opts.acceptedOptions) {
        if (!opts.hasOption(name)) continue;
        if (name == "nrm") {
            // Only noted here; the option is not passed to any child program.
            keep = true;
        } else if (mapping && (name == "random" || name == "gref" || name == "cref")) {
            genomeArgs.push_back("-" + name);
        } else if (name == "o") {
            projectDir = opts.getStrVal(name);
            // Removes a single slash: "out//" becomes "out/".
            if (!projectDir.empty() && projectDir.back() == '/') projectDir.pop_back();
        } else if (name == "mcf") {
            // Stored for both importers, so it does not matter whether multi is met before or
            // after it; steps picks one of the two lists.
            forward(opts, name, importArgs);
            forward(opts, name, barcodesArgs);
        } else if (name == "cdna" || name == "force" || name == "multi") {
            // multi is needed twice: velInit gets it as an argument, and the flag makes steps
            // choose velBarcodes.
            initArgs.push_back("-" + name);
            if (name == "multi") multiplex = true;
        } else if (name == "tsv" || name == "datapath") {
            // mrerun is the engine's, not velBarcodes': it goes on to velLaunch below.
            forward(opts, name, barcodesArgs);
        } else if (name == "p") {
            // Unlike the forwarded options, all values are kept, one for each -p.
            pairedFiles = opts.getStrValues(name);
        } else {
            // Whatever is not claimed above goes to velLaunch, so a newly accepted option lands
            // there unless it gets a branch of its own.
            forward(opts, name, launchArgs);
        }
    }
}

void OneShotCommand::fail(OptionParser& opts, const std::string& message) const {
    if (mapping) die("%s", message.c_str());
    warn("%s", message.c_str());
    opts.usage(true);
}

// A path that exists is judged first, so a local file or directory takes precedence over a genome
// of the same name. With GOLDENPATH=/g and no such path, "hg" is accepted if /g/hg and its
// chromosomes subdirectory exist, or bigZips with cref.
bool OneShotCommand::acceptReference(const std::string& arg, bool cref) const {
    if (exists(arg)) {
        if (isDirectory(arg) || checkFastaFile(arg.c_str())) return true;
        warn("Error:  Reference argument is not a FASTA file, directory or known GoldenPath genome: %s\n",
             arg.c_str());
        return false;
    }
    const char* golden = getenv("GOLDENPATH");
    if (golden != nullptr) {
        std::string genome = golden;
        if (genome.empty() || genome.back() != '/') genome += '/';
        genome += arg;
        // The directory velGenome reads: the transcripts with cref, else the chromosomes.
        if (exists(genome) && exists(genome + "/" + (cref ? "bigZips" : "chromosomes"))) return true;
    }
    die("Error:  Reference file/directory does not exist:  %s\n", arg.c_str());
    return false;
}

void OneShotCommand::readArguments(OptionParser& opts, int first) {
    // The whole command line: velRefAlign's parser saw it only up to "-ref".
    const int total = int(opts.argv.size());
    int next = first;
    if (mapping) {
        if (total <= 1) opts.usage(true);
        if (next >= total) {
            warn("Error:  No reference file was specified.\n");
            opts.usage(true);
        }
        const bool cref = opts.hasOption("cref");
        std::vector<std::string> given;
        // Two forms are understood. "-ref a b -read r1" gives references a and b and the read file
        // r1; "a r1 r2" gives the one reference a and the read files r1 and r2.
        if (opts.argv[size_t(next)] == "-ref") {
            ++next;
            while (next < total && opts.argv[size_t(next)] != "-read") given.push_back(opts.argv[size_t(next++)]);
            // The loop ran to the end of the command line without meeting -read.
            if (next >= total) {
                warn("Error:  The -ref option was used, but no -read option was given.\n");
                opts.usage(true);
            }
            ++next;
        } else {
            given.push_back(opts.argv[size_t(next++)]);
        }
        for (const std::string& arg : given)
            if (acceptReference(arg, cref)) references.push_back(arg);
        // Reached when -read follows -ref directly, or when every reference was skipped with a
        // warning.
        if (references.empty()) {
            warn("Error:  No reference files/directories/genomes specified.\n");
            opts.usage(true);
        }
    }
    // Taken as they stand: after -read, even an argument beginning with '-' is a read file.
    for (; next < total; ++next) readFiles.push_back(opts.argv[size_t(next)]);
    if (readFiles.empty() && pairedFiles.empty())
        fail(opts, std::string("Error in ") + name() + ":  No read data files are specified.\n");
}

void OneShotCommand::settleProjectDir() {
    if (projectDir.empty()) projectDir = generateProjectName(name());
}

std::vector<OneShotCommand::Step> OneShotCommand::steps() const {
    std::vector<Step> out;
    // The project directory follows the options in each command line built here, and files or
    // references come after it.
    Step init{Step::INIT, "velInit", {"-t", mapping ? "map" : "asm"}};
    init.args.insert(init.args.end(), initArgs.begin(), initArgs.end());
    init.args.push_back(projectDir);
    out.push_back(init);
    if (mapping) {
        Step genome{Step::GENOME, "velGenome", genomeArgs};
        genome.args.push_back(projectDir);
        genome.args.insert(genome.args.end(), references.begin(), references.end());
        out.push_back(genome);
    }
    const char* importer = multiplex ? "velBarcodes" : "velImport";
    // The plain and the paired import share this list; they differ in the leading -p and in their
    // files.
    const std::vector<std::string>& importList = multiplex ? barcodesArgs : importArgs;
    // With paired files alone this step is left out, so no import runs without a file to read.
    if (!readFiles.empty()) {
        Step imp{Step::IMPORT, importer, importList};
        imp.args.push_back(projectDir);
        imp.args.insert(imp.args.end(), readFiles.begin(), readFiles.end());
        out.push_back(imp);
    }
    if (!pairedFiles.empty()) {
        Step imp{Step::PAIRED_IMPORT, importer, {"-p"}};
        imp.args.insert(imp.args.end(), importList.begin(), importList.end());
        imp.args.push_back(projectDir);
        imp.args.insert(imp.args.end(), pairedFiles.begin(), pairedFiles.end());
        out.push_back(imp);
    }
    Step launch{Step::LAUNCH, "velLaunch", launchArgs};
    launch.args.push_back(projectDir);
    out.push_back(launch);
    return out;
}

void OneShotCommand::runSteps(OptionParser& opts) const {
    // The child programs are looked for beside this one, not through PATH.
    const std::string dir = getJustExecPath();
    const std::string prefix = std::string("Error in ") + name() + ":  ";
    for (const Step& step : steps()) {
        ProcessStatus st;
        if (!dir.empty()) {
            std::vector<std::string> argv;
            argv.reserve(step.args.size() + 1);
            argv.push_back(dir + "/" + step.program);
            argv.insert(argv.end(), step.args.begin(), step.args.end());
            // Writes out what this process has buffered, so that it appears ahead of the child's
            // output.
            fflush(nullptr);
            st = runProcess(argv[0], argv);
        }
        if (st.ok()) continue;
        switch (step.kind) {
        case Step::INIT:
            fail(opts, prefix + (mapping ? "Error while creating the mapping project.\n"
                                         : "Error while creating the assembly project.\n"));
            break;
        case Step::GENOME:
            die("%sUnable to launch velGenome, or error running velGenome.\n", prefix.c_str());
            break;
        case Step::IMPORT:
        case Step::PAIRED_IMPORT:
            fail(opts, prefix + "Unable to launch " + step.program + ", or error running " + step.program + ".\n");
            break;
        case Step::LAUNCH:
            // The launcher and the engine have reported.
            safeExit(-1);
            break;
        }
        // Later steps build on the project the failed one should have left, so none of them may
        // run.
        return;
    }
}

bool OneShotCommand::cleanUp() const {
    const std::string typeWord = mapping ? mapSubdirectory : asmSubdirectory;
    const std::string typeDir = projectDir + "/" + typeWord;
    DIR* d = opendir(typeDir.c_str());
    if (d == nullptr) {
        warn("Error in %s:  Unable to read %s; the project was kept.\n", name(), typeDir.c_str());
        return false;
    }
    std::vector<std::string> names;
    // Names with a leading '.', which include "." and "..", stay behind and are deleted with the
    // subdirectory.
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // readdir gives no fixed order; sorting makes the order of moves, and so the entry named in a
    // failure, predictable.
    std::sort(names.begin(), names.end());

    // Every move or none: a failed one puts back the ones before it, and nothing is removed.
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string from = typeDir + "/" + names[i];
        const std::string to = projectDir + "/" + names[i];
        if (moveNoReplace(from, to)) continue;
        // Saved for the message, since the renames that undo the moves may change errno.
        const int err = errno;
        // Counts down from the last completed move: a failure at i = 2 puts back entries 1 and 0,
        // and one at i = 0 puts back none.
        for (size_t j = i; j-- > 0;) rename((projectDir + "/" + names[j]).c_str(), (typeDir + "/" + names[j]).c_str());
        warn("Error in %s:  Unable to move %s into %s (%s); the project was kept.\n", name(), from.c_str(),
             projectDir.c_str(), strerror(err));
        return false;
    }
    unlink((projectDir + "/" + suiteXMLBasename).c_str());
    // What is left in there by now is the entries with a leading '.'.
    removeTree(typeDir);
    // Looked for in the project directory because the moves above brought it up along with the
    // results.
    unlink((projectDir + "/" + (mapping ? mapProjectXMLBasename : asmProjectXMLBasename)).c_str());
    return true;
}
