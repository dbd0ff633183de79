/*
 * Collects paths in a heap-allocated list and removes their trees in a single exit handler, which
 * the first call registers through a static initializer.
 */
#include "ExitCleanup.h"

#include <cstdlib>
#include <vector>

#include "TempDir.h"

namespace {
std::vector<std::string>& pending() {
    static std::vector<std::string>* paths = new std::vector<std::string>();  // used until exit
    return *paths;
}

void removePending() {
    for (const auto& p : pending()) removeTree(p);
}
}  // namespace

void removeTreeAtExit(const std::string& path) {
    static const bool registered = (std::atexit(removePending) == 0);
    (void)registered;
    pending().push_back(path);
}
