// velBarcodes: appends the samples of a sample sheet to a multiplex master project.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "barcodes/SampleSheet.h"
#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/ProjectCommand.h"
#include "project/ProjectDirectory.h"
#include "util/Failure.h"

int main(int argc, char** argv) {
    ProjectCommand::start();
    OptionParser opts(argc, argv);
    opts.doVelImportOptionAdjustment();
    int next = ProjectCommand::parseCommandLine(opts, true);

    const bool clear = opts.hasOption("clear");
    const std::string importArgs = SampleSheet::getVelImportArgs(opts.argc, opts.argv);
    const std::string dataPath = opts.getStrVal("datapath");

    std::string sheetPath;
    // With -clear no sheet is looked for, so seekCommandLineSample does not create its temporary
    // one.
    if (!clear) {
        sheetPath = opts.getStrVal("tsv");
        // An explicit -tsv wins: the search for a mids@run argument runs only without it and, on
        // success, points sheetPath at the sheet it wrote.
        if (!opts.hasOption("tsv") && !SampleSheet::seekCommandLineSample(opts.argc, opts.argv, sheetPath, importArgs)) {
            warn("Error:  No MID sample tsv file specified.\n");
            opts.usage(true);
        }
    }

    // The first positional argument is tried as the project, then the current directory.
    Context* ctx = checkProjectDirectory(opts.argv[size_t(next)].c_str(), false);
    if (ctx == nullptr) ctx = checkCurrentDirectory(false);
    if (ctx == nullptr) {
        warn("Error:  Neither the first argument nor the current working directory is a project directory.\n");
        opts.usage(true);
    }
    ++next;
    // Arguments after the project position are runs, used for sheet lines that name none of their
    // own.
    const std::vector<std::string> runs(opts.argv.begin() + next, opts.argv.begin() + opts.argc);

    // Checked before the sample list is deleted or appended to, so a project of the other kind is
    // left as it was.
    if (!ctx->isMultiplexMode()) {
        warn("Error:  velBarcodes can not be run on a non-multiplex project.\n");
        opts.usage(true);
    }

    if (clear) {
        unlink(ctx->multiplexingMetadataPath.c_str());
        printf("Successfully removed all samples.\n");
    } else {
        const int count = SampleSheet::processTsvFile(*ctx, sheetPath, dataPath, runs, importArgs);
        // The sheet path "clear" makes processTsvFile delete the list and return -1, which leads
        // to the first message.
        if (count < 1)
            printf("Successfully removed all samples.\n");
        else
            printf("Successfully added %d sample%s.\n", count, count >= 2 ? "s" : "");
    }
    fflush(stdout);
    safeExit(0);
    return 0;
}
