// velHalt: asks the running computation of a project, and of every sample of a multiplex master,
// to stop, through the project's stop-signal file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/ProjectCommand.h"
#include "project/ProjectDirectory.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/ProcessRunner.h"
#include "util/Util.h"

int main(int argc, char** argv) {
    ProjectCommand::start();
    SeqUtil::doStaticInit();
    OptionParser opts(argc, argv);
    const int first = ProjectCommand::parseCommandLine(opts, false);
    const bool quiet = opts.hasOption("quiet");

    // A directory that is named must be the project: no fall-back to the working directory.
    Context* ctx = first < opts.argc ? checkProjectDirectory(opts.argv[size_t(first)].c_str()) : checkCurrentDirectory();
    if (ctx == nullptr) {
        warn("Error:  Neither first argument nor current working directory is a project directory.\n");
        opts.usage(true);
        return -1;
    }
    if (!ctx->getProjectLock()) die("Error:  Unable to get exclusive lock on project directory.  Please try again.\n");

    if (ctx->getRunningLock()) {
        // Nothing runs; releasing the run lock also removes a stale stop signal.
        ctx->releaseRunningLock();
        ctx->releaseProjectLock();
        if (quiet) {
            safeExit(0);
            return 0;
        }
        die("Error:  The computation is not currently running for this project.  No stop signal created.\n");
    }

    const int fd = FileWrite::openFd(ctx->stopFlagPath, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        const int e = errno;
        ctx->releaseProjectLock();
        FileWrite::failOpen(ctx->stopFlagPath,
                            ("Error:  Unable to create the stop run file:  " + ctx->stopFlagPath + "\n").c_str(), e);
    }
    close(fd);
    ctx->releaseProjectLock();
    if (!quiet) printf("The stop run file was successfully created.\n");

    if (ctx->isMultiplexMode()) {
        std::vector<std::string> samples;
        ctx->getMultiplexSubprojectPaths(samples);
        // Without our own directory no sample's command can start; their statuses are not
        // looked at either way.
        const std::string dir = getJustExecPath();
        for (const std::string& sample : samples) {
            if (dir.empty()) break;
            fflush(nullptr);
            runProcess(dir + "/velHalt", {"velHalt", "-quiet", sample});
        }
    }
    delete ctx;
    safeExit(0);
    return 0;
}
