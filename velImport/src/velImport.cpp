// velImport: adds read files, runs and regions (each with an optional MID list) to a project.
#include "import/ReadImport.h"
#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/ProjectCommand.h"
#include "util/Failure.h"

int main(int argc, char** argv) {
    ProjectCommand::start();
    OptionParser opts(argc, argv);
    opts.doVelImportOptionAdjustment();
    int next = ProjectCommand::parseCommandLine(opts, true);

    // Starts without a context, because the options and the MID path are settled before the
    // project is opened: an mcf path that cannot be resolved ends the program first.
    ReadImport import(nullptr, &opts);
    import.readOptions();
    import.settleMidConfigPath();
    Context* ctx = ProjectCommand::openProject(
        opts, next, "Error:  No runs or read files specified on the command line.\n",
        "Error:  Neither the first argument nor the current working directory is a project directory.\n");
    import.context = ctx;
    // By the time run returns, the project is saved and its lock released.
    const int status = import.run(next);
    delete ctx;
    safeExit(status);
    return status;
}
