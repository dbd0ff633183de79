#pragma once
#include <string>
#include <vector>

#include "ProjectFixture.h"

/// Runs a built program (VEL_BIN_DIR/name) with the arguments, in cwd when not empty, with extra
/// "NAME=value" environment entries, and waits at most timeoutMs; standard input is /dev/null.
/// Returns its exit status (-signal when killed) and everything it wrote.
ChildResult runProgram(const std::string& path, const std::vector<std::string>& args, const std::string& cwd = "",
                       const std::vector<std::string>& env = {}, int timeoutMs = 60000);

/// Adds the empty state files a new project has (".SeqCacheMetadata", ".SeqFileMetadata",
/// ".ChordMatrixMetadata", ".StatsMetadata") to the fixture's type directory.
void addEmptyStateFiles(const ProjectFixture& project);
