// velMoveReads: lists a project's read files, moves their recorded paths to another directory,
// or switches their paired-end flag.
#include "move/PathMove.h"
#include "options/OptionParser.h"
#include "project/ProjectCommand.h"
#include "util/Failure.h"

int main(int argc, char** argv) {
    ProjectCommand::start();
    OptionParser opts(argc, argv);
    PathMove move(opts, false);
    const int status = move.run();
    safeExit(status);
    return status;
}
