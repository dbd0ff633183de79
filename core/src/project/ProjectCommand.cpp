/*
 * Supplies the steps that commands working on a project share: parse the options, find the project
 * and insist on its lock, then save the state and give the lock back. openProject has to come
 * before writeProject, because the lock it checks is held until the save.
 */
#include "project/ProjectCommand.h"

#include <cerrno>

#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "project/ProjectDirectory.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

void ProjectCommand::start() { installExitHandler(); }

int ProjectCommand::parseCommandLine(OptionParser& opts, bool needArgument) {
    const int first = opts.parse();
    if (needArgument && first >= opts.argc) opts.usage(true);
    return first;
}

// If the next argument is a project directory it is consumed, and next moves on to the items.
// Otherwise the current directory or its parent is used and next is unchanged, so that argument
// still counts as the first item.
Context* ProjectCommand::openProject(OptionParser& opts, int& next, const char* noItems, const char* noProject) {
    Context* ctx = next < opts.argc ? checkProjectDirectory(opts.argv[size_t(next)].c_str(), false) : nullptr;
    if (ctx != nullptr) {
        ++next;
        if (next >= opts.argc) {
            warn("%s", noItems);
            opts.usage(true);
        }
    } else {
        ctx = checkCurrentDirectory(false);
        if (ctx == nullptr) {
            warn("%s", noProject);
            opts.usage(true);
            return nullptr;
        }
    }
    requireProjectLock(*ctx);
    return ctx;
}

void ProjectCommand::requireProjectLock(Context& ctx) {
    // Opening the project already made its five attempts.
    if (ctx.projectLockFd != -1) return;
    die("Error:  Unable to get exclusive lock on project directory %s.  Please try again.\n",
        ctx.projectDir.c_str());
}

void ProjectCommand::writeProject(Context& ctx) {
    if (!ctx.serialize()) FileWrite::fail(ctx.projectXMLPath, "Error:  Unable to update project state files.\n", errno);
    // The lock is let go only after the attempt to save, so another command cannot take it while
    // the files are being written.
    ctx.releaseProjectLock();
}

// The first file in list order that matches either way wins, and bySff tells which. A path match
// early in the list therefore beats a link name match further on.
InputFile* ProjectCommand::findReadFile(const std::vector<InputFile*>& files, const std::string& linkName,
                                        const std::string& path, bool& bySff) {
    bySff = false;
    for (InputFile* f : files) {
        if (f->sffDirFilename == linkName) {
            bySff = true;
            return f;
        }
        if (f->path == path) return f;
    }
    return nullptr;
}
