// Test-only driver: parses its command line as the program named by argument zero does (with
// that program's adjustment), then prints the first positional index and every stored option in
// stored order, one "name=value" line each. Run through links named after the programs.
#include <cstdio>

#include "util/Failure.h"
#include "options/OptionParser.h"

int main(int argc, char** argv) {
    installExitHandler();
    OptionParser opts(argc, argv);
    if (opts.commandName == "velImport")
        opts.doVelImportOptionAdjustment();
    else if (opts.commandName == "velDenovo")
        opts.doVelRefAlignVelDenovoOptionAdjustment(false);
    else if (opts.commandName == "velRefAlign")
        opts.doVelRefAlignVelDenovoOptionAdjustment(true);
    int first = opts.parse();
    printf("first %d\n", first);
    for (const auto& option : opts.getNameValuePairs())
        printf("%s=%s\n", option.first.c_str(), option.second.c_str());
    fflush(stdout);
    safeExit(0);
    return 0;
}
