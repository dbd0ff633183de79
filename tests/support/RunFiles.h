#pragma once
#include <map>
#include <string>

/// Every regular file below a project directory by relative path, for comparing runs: without
/// the progress file (times), the metrics' and project files' lines of dates and thread count,
/// and with the directory's own path written as "<project>".
std::map<std::string, std::string> runFiles(const std::string& dir);
