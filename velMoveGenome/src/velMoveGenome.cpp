// velMoveGenome: lists a mapping project's reference files or moves their recorded paths to
// another directory.
#include "move/PathMove.h"
#include "options/OptionParser.h"
#include "project/ProjectCommand.h"
#include "util/Failure.h"

int main(int argc, char** argv) {
    ProjectCommand::start();
    OptionParser opts(argc, argv);
    PathMove move(opts, true);
    const int status = move.run();
    safeExit(status);
    return status;
}
