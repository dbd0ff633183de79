// velInit: creates a project directory, or with -force resets an existing directory into one.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/ProjectCommand.h"
#include "project/ProjectDirectory.h"
#include "project/ProjectFiles.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

namespace {

const char asmModeOption[] = "asm";
const char mapModeOption[] = "map";
const char asmModeSuffix[] = "velDenovo";
const char mapModeSuffix[] = "velRefAlign";
const char metadataFileSuffix[] = "Metadata";

int removeEntry(const char* path, const struct stat*, int flag, struct FTW*) {
    // Depth first: a directory's entries are gone when it is reached; links are removed, never
    // followed. A failure is passed over.
    if (flag == FTW_DP) rmdir(path);
    else unlink(path);
    return 0;
}

// Removes path with everything below it (a link itself, never its target).
void removeTree(const std::string& path) {
    nftw(path.c_str(), removeEntry, 16, FTW_PHYS | FTW_DEPTH);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Removes the entries of dir that keep() does not want kept, in name order.
template <class Keep>
void removeEntries(const std::string& dir, Keep keep) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && !keep(name)) names.push_back(name);
    }
    closedir(d);
    for (const std::string& name : names) removeTree(dir + "/" + name);
}

bool createEmpty(const std::string& path) {
    const int fd = FileWrite::openFd(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return false;
    return close(fd) == 0;
}

class ProjectSetup {
public:
    ProjectSetup(const std::string& dir, const std::string& typeWord) : dir(dir), typeWord(typeWord) {}

    // Ends the command with the step's detail; a directory made by this run goes first.
    void fail(const std::string& detail) {
        if (newDirectory) removeTree(dir);
        die("Error:  Unable to create project directory:  %s\n%s", dir.c_str(), detail.c_str());
    }

    // A reset takes the project lock of every type subdirectory there is and tests its run
    // lock before anything is removed: a running or busy project is left whole.
    void lockForReset(Context& ctx) {
        const std::string otherWord = typeWord == asmSubdirectory ? mapSubdirectory : asmSubdirectory;
        other = new Context(dir, otherWord, false);  // kept until the process ends
        for (Context* c : {&ctx, other}) {
            if (!isDirectory(c->typeDir)) continue;
            if (access(c->lockPath.c_str(), F_OK) == 0) {
                c->getProjectLock();
                ProjectCommand::requireProjectLock(*c);
            }
            if (access(c->runLockPath.c_str(), F_OK) == 0 && !c->getRunningLock())
                die("Error:  A velmor process is already running for this project.\n");
        }
    }

    void run(bool cdna, bool multi, bool force) {
        // 1. The directory itself.
        bool reset = false;
        if (isDirectory(dir)) {
            if (!force)
                die("Error:  Project directory already exists:  %s.\n  Use \"-force\" option to force its "
                    "resetting.\n",
                    dir.c_str());
            reset = true;
        } else if (mkdir(dir.c_str(), 0777) != 0) {
            die("Error:  Unable to create project directory:  %s\n", dir.c_str());
        } else {
            newDirectory = true;
        }

        // 2. The paths of every project file; nothing is locked or read.
        Context* ctx = new Context(dir, typeWord, false);  // kept until the process ends
        if (reset) lockForReset(*ctx);

        // 3. The type subdirectory: emptied but for its hidden non-state entries, or made.
        if (isDirectory(ctx->typeDir)) {
            removeEntries(ctx->typeDir, [](const std::string& name) {
                return name[0] == '.' && !endsWith(name, metadataFileSuffix);
            });
        } else if (mkdir(ctx->typeDir.c_str(), 0777) != 0) {
            fail("  Could not create the " + typeWord + " subdirectory.\n");
        }

        // 4. The link directory.
        if (!isDirectory(ctx->sffDir) && mkdir(ctx->sffDir.c_str(), 0777) != 0)
            fail("  Could not create the SFF subdirectory.\n");

        // 5. Empty state files, the locks and the marker.
        for (const std::string* state :
             {&ctx->scmPath, &ctx->sfmPath, &ctx->cmmPath, &ctx->statsPath, &ctx->seedTableMetadataPath}) {
            if (!createEmpty(*state))
                fail("  Could not create the project state file " + baseNameOf(*state) + ".\n");
        }
        if (!createEmpty(ctx->lockPath)) fail("  Could not create a project lock file.\n");
        if (!ctx->getProjectLock()) fail("  Could not use a project lock file.\n");
        if (!createEmpty(ctx->runLockPath)) fail("  Could not create a project run lock file.\n");
        if (!createEmpty(ctx->suiteXMLPath)) fail("  Could not create the project xml state file.\n");

        // 6. The project file with its defaults.
        ctx->cDNAMode = cdna;
        ctx->multiplexMode = multi;
        if (!ctx->serialize()) fail("  Unable to write the project's state.\n");

        // 7. A reset drops the other type and the links.
        if (reset) {
            removeTree(other->typeDir);
            removeEntries(ctx->sffDir, [](const std::string& name) { return name[0] == '.'; });
        }

        // 8. Done.
        ctx->releaseProjectLock();
        printf("%s %s project directory %s\n", reset ? "Initialized" : "Created", typeWord.c_str(), dir.c_str());
        fflush(stdout);
    }

private:
    std::string dir;
    std::string typeWord;
    bool newDirectory = false;
    Context* other = nullptr;
};
}  // namespace

int main(int argc, char** argv) {
    ProjectCommand::start();
    OptionParser opts(argc, argv);
    const int first = ProjectCommand::parseCommandLine(opts, false);

    if (!opts.hasOption("t")) {
        warn("Error:  No project type given.\n");
        opts.usage(true);
    }
    const std::string type = opts.getStrVal("t");
    const bool mapping = type == mapModeOption;
    if (!mapping && type != asmModeOption) {
        warn("Error:  Invalid project type:  %s\n\n", type.c_str());
        opts.usage(true);
    }

    std::string dir;
    if (first < opts.argc) {
        dir = opts.argv[size_t(first)];
        for (int i = first + 1; i < opts.argc; ++i)
            warn("Warning:  Ignoring extra argument:  %s\n", opts.argv[size_t(i)].c_str());
    } else {
        dir = generateProjectName(mapping ? mapModeSuffix : asmModeSuffix);
    }

    ProjectSetup setup(dir, mapping ? mapSubdirectory : asmSubdirectory);
    setup.run(opts.hasOption("cdna"), opts.hasOption("multi"), opts.hasOption("force"));
    safeExit(0);
    return 0;
}
