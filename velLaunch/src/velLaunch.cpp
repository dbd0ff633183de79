// velLaunch: starts the engine for a project, shows the progress of a running one, and turns an
// abnormal end of the engine into a message.
#include <cstdio>
#include <string>
#include <vector>

#include "launch/EngineLauncher.h"
#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/ProjectCommand.h"
#include "project/ProjectDirectory.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/ProcessRunner.h"
#include "util/Util.h"

int main(int argc, char** argv) {
    ProjectCommand::start();
    SeqUtil::doStaticInit();
    OptionParser opts(argc, argv);
    const int first = ProjectCommand::parseCommandLine(opts, false);

    Context* ctx = nullptr;
    if (opts.argc - first > 1) {
        opts.usage(true);
    } else if (opts.argc - first == 1) {
        const std::string& dir = opts.argv[size_t(first)];
        ctx = checkProjectDirectory(dir.c_str());
        if (ctx == nullptr) {
            warn("Error:  Not a project directory:  %s\n", dir.c_str());
            opts.usage(true);
        }
    } else {
        ctx = checkCurrentDirectory();
        if (ctx == nullptr) {
            warn("Error:  Current working directory is not a project directory.\n");
            opts.usage(true);
        }
    }
    const bool gui = opts.hasOption("gui");

    if (!ctx->getRunningLock()) {
        warn("Error:  Unable to lock the project.  The computation is currently running.\n");
        if (!gui) {
            printf("The %s is currently running for this project.  Displaying current progress...\n\n",
                   ctx->isMapping() ? "mapper" : "assembler");
            EngineLauncher::displayProgress(ctx->progressPath);
            printf("\n\nFor full progress information, see the file %s.\n\n", ctx->progressPath.c_str());
        }
        safeExit(-1);
    }
    if (ctx->isMapping() && ctx->refFiles.empty())
        die("Error:  At least one reference file must be present in the project\n"
            "        in order to proceed with the mapping.\n");

    // No lock is held while the engine runs: it takes the run lock itself. Releasing the run lock
    // also removes a stop signal left from an earlier request.
    ctx->releaseRunningLock();
    ctx->releaseProjectLock();
    const std::string progressPath = ctx->progressPath;
    delete ctx;

    const std::string dir = getJustExecPath();
    if (dir.empty()) die("Error:  Unable to start the computation process.\n");
    const std::string engine = dir + "/velmor";
    // The engine parses this same argument vector, argument zero included, under our option set.
    const std::vector<std::string> args(argv, argv + argc);
    fflush(nullptr);
    const pid_t pid = startProcess(engine, args);
    if (pid < 0) die("Error:  Unable to start the computation process.\n");
    const ProcessStatus st = waitProcess(pid);
    if (!st.started) die("Error:  Unable to start the computation process.\n");

    const std::string message = EngineLauncher::endMessage(st.rawStatus);
    if (!message.empty()) EngineLauncher::reportEnd(progressPath, message);
    const int status = st.rawStatus == 0 ? 0 : -1;
    safeExit(status);
    return status;
}
