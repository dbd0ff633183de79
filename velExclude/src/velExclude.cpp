// velExclude: marks read files of a project for removal at the engine's next run.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/ProjectDirectory.h"
#include "project/InputFile.h"
#include "project/ProjectCommand.h"
#include "util/Failure.h"

namespace {

// stat follows symbolic links, so a link counts as a regular file when its target is one; a
// dangling link or a directory gives false.
bool isRegularFile(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

int main(int argc, char** argv) {
    ProjectCommand::start();
    OptionParser opts(argc, argv);
    int next = ProjectCommand::parseCommandLine(opts, true);
    Context* ctx = ProjectCommand::openProject(
        opts, next, "Error:  No runs or SFF files specified on the command line.\n",
        "Error:  Neither the first argument nor the current working directory is a project directory.\n");

    // The copy holds the same pointers as the project's list, so a flag set through it changes the
    // project's own records.
    const std::vector<InputFile*> files = ctx->readFiles;
    int sffCount = 0, fastaCount = 0;
    for (int i = next; i < opts.argc; ++i) {
        const std::string& arg = opts.argv[size_t(i)];
        std::string linkPath, path;
        const std::string entry = ctx->sffDir + "/" + baseNameOf(arg);
        const std::string real = realPathOf(arg);
        // An entry of that base name in the sff directory wins over the path as typed. With
        // /data/a.sff as argument and a.sff present in sffDir, the search uses the link's name and
        // the link's real target, even if /data/a.sff also exists.
        if (isRegularFile(entry)) {
            linkPath = entry;
            path = realPathOf(entry);
        } else if (isRegularFile(real.empty() ? arg : real)) {
            linkPath = path = real.empty() ? arg : real;
        } else {
            // A missing file is no reason to skip the argument: the text as typed goes on to the
            // search, so a record whose file has since been deleted can still be marked.
            warn("Warning:  File %s \n          is not present neither as the SFF file in the sff subdirectory of the "
                 "project\n          nor as the fasta read file specified by the given path.\n          If it is "
                 "present in the project XML file, it will be marked for removal.\n\n",
                 arg.c_str());
            linkPath = path = arg;
        }
        const std::string linkName = baseNameOf(linkPath);
        bool bySff = false;
        InputFile* found = ProjectCommand::findReadFile(files, linkName, path, bySff);
        if (found == nullptr) {
            warn("Error:  The file %s cannot be marked for removal,\n        because it is not present in the project "
                 "XML file.\n\n",
                 path.c_str());
            // An argument without a record is neither counted nor fatal; the remaining ones are
            // still handled and the exit status stays 0.
            continue;
        }
        if (found->removeFlag)
            warn("Information:  The file %s has already been marked for removal.\n\n",
                 bySff ? found->sffDirFilename.c_str() : found->path.c_str());
        found->removeFlag = true;
        // The conditional picks the counter itself, not a copy of its value, so the increment
        // lands in sffCount or fastaCount.
        ++(bySff ? sffCount : fastaCount);
    }
    // One write after the loop stores the flags of all arguments together.
    ProjectCommand::writeProject(*ctx);

    if (sffCount + fastaCount == 0) {
        warn("Warning:  no read files were marked for removal.\n");
    } else {
        printf("Total of ");
        // With sffCount 1 and fastaCount 2 the pieces join to "Total of 1 SFF file and 2 fasta
        // files successfully marked for removal."
        if (sffCount > 0) printf("%d SFF file%s", sffCount, sffCount == 1 ? "" : "s");
        if (fastaCount > 0)
            printf("%s%d fasta file%s", sffCount > 0 ? " and " : "", fastaCount, fastaCount == 1 ? "" : "s");
        printf(" successfully marked for removal.\n");
    }
    fflush(stdout);
    delete ctx;
    safeExit(0);
    return 0;
}
