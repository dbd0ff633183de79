// velRefAlign: runs a whole reference mapping in one call, through velInit, velGenome, velImport (or
// velBarcodes) and velLaunch, and leaves a plain directory of results.
#include "oneshot/OneShotCommand.h"
#include "options/OptionParser.h"
#include "project/ProjectCommand.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"

int main(int argc, char** argv) {
    ProjectCommand::start();
    SeqUtil::doStaticInit();
    OptionParser opts(argc, argv);
    opts.doVelRefAlignVelDenovoOptionAdjustment(true);
    const int first = ProjectCommand::parseCommandLine(opts, false);

    OneShotCommand run(true);
    run.sortOptions(opts);
    run.readArguments(opts, first);
    run.settleProjectDir();
    run.runSteps(opts);
    const int status = run.keep || run.cleanUp() ? 0 : -1;
    safeExit(status);
    return status;
}
