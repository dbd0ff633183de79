// velGenome: sets the reference files of a mapping project.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "genome/ReferenceList.h"
#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "project/ProjectCommand.h"
#include "project/ProjectDirectory.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

int main(int argc, char** argv) {
    ProjectCommand::start();
    OptionParser opts(argc, argv);
    int next = ProjectCommand::parseCommandLine(opts, false);
    const bool clear = opts.hasOption("clear");

    Context* ctx = nullptr;
    if (next >= opts.argc) {
        // Without arguments there is nothing to add, so the call makes sense only as a removal of
        // the current directory's references.
        if (!clear) opts.usage(true);
        ctx = checkCurrentDirectory(false);
        if (ctx == nullptr) {
            warn("Error:  The current directory is not a project directory.\n");
            opts.usage(true);
        }
    } else if ((ctx = checkProjectDirectory(opts.argv[size_t(next)].c_str(), false)) != nullptr) {
        ++next;
        if (next >= opts.argc && !clear) {
            warn("Error:  No reference files specified on the command line.\n");
            opts.usage(true);
        }
    } else if ((ctx = checkCurrentDirectory(false)) == nullptr) {
        warn("Error:  Neither the specified directory nor current working directory is a project directory.\n");
        opts.usage(true);
    }
    // The lock is held from here until the project file is written, so the list is replaced under
    // it.
    ProjectCommand::requireProjectLock(*ctx);

    if (!ctx->isMapping()) die("Error:  The project is not a mapping project.  VelGenome program not relevant.\n");

    const bool cref = opts.hasOption("cref");
    // cref wins when both options are given; with neither, the mode goes back to automatic.
    ctx->referenceMode = cref                   ? Context::REFERENCE_CDNA
                         : opts.hasOption("gref") ? Context::REFERENCE_GENOME
                                                  : Context::REFERENCE_AUTO;

    std::vector<InputFile*> newList;
    if (!clear) {
        const char* golden = getenv("GOLDENPATH");
        // The new list is built in full before the old one is touched. A bad argument ends the
        // process inside addAll, with the project file still as it was.
        ReferenceList refs(cref, opts.hasOption("random"), golden != nullptr ? golden : "", golden != nullptr);
        refs.addAll(std::vector<std::string>(opts.argv.begin() + next, opts.argv.begin() + opts.argc));
        // Ownership moves out here, before refs is destroyed at the end of the block.
        newList = refs.release();
    }

    // Taken before the replacement, because the closing message needs to know whether there was
    // something to remove.
    const size_t oldCount = ctx->refFiles.size();
    // Clearing an already empty list changes nothing, so the set count stays and no file is
    // written. Otherwise the old records are deleted and the project takes over newList, which is
    // empty after a clear.
    if (!(clear && oldCount == 0)) {
        for (InputFile* f : ctx->refFiles) delete f;
        ctx->refFiles = newList;
        ++ctx->refSetCount;
        if (!ctx->serialize()) FileWrite::fail(ctx->projectXMLPath, "Error:  Unable to update project information.\n", errno);
    }
    ctx->releaseProjectLock();

    if (clear) {
        if (oldCount == 0)
            warn("Warning:  Removal of all reference files in the project was requested,\n"
                 "          but the project already contains no reference files.\n");
        else
            printf("All reference files were removed from the project.\n");
    } else {
        // Reached only without clear, so refFiles is the list just built, printed in its final
        // order.
        printf("%d reference files successfully added.\n", int(ctx->refFiles.size()));
        for (const InputFile* f : ctx->refFiles) printf("    %s\n", f->displayName.c_str());
    }
    fflush(stdout);
    delete ctx;
    safeExit(0);
    return 0;
}
