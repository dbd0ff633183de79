// velQuery: the alignment query server of the graphical front end.
#include <cstring>
#include <string>
#include <vector>

#include "options/OptionParser.h"
#include "project/ProjectCommand.h"
#include "query/VelQuery.h"
#include "util/Failure.h"

int main(int argc, char** argv) {
    ProjectCommand::start();
    // The one-shot parameters are no options.
    std::vector<char*> args;
    for (int i = 0; i < argc; i++)
        if (i == 0 || (strncmp(argv[i], "-contig", 7) != 0 && strncmp(argv[i], "-refseq", 7) != 0))
            args.push_back(argv[i]);
    OptionParser opts(int(args.size()), args.data());
    opts.parse();

    VelQuery* query = new VelQuery();
    query->initialize(argc, argv);
    if (!query->oneShotParams.empty()) {
        query->processParams();
        safeExit(0);
    }
    query->outputFmtToStdOut("ready\n");
    query->run();
    safeExit(0);
    return 0;
}
