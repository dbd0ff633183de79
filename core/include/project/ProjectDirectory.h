#pragma once
// Recognising and opening a project directory, and the small path helpers of the project module.
#include <string>

class Context;

/// A new opened Context (project lock tried, project file read) that the caller owns, or null
/// when path is not a project directory: it must hold the regular file "JovProject.xml", the
/// directory "sff" and exactly one complete type subdirectory. Links are followed; nothing is
/// printed on a null return. The sub-project flag is accepted for callers and not used.
Context* checkProjectDirectory(const char* path, bool subProject = false);
/// checkProjectDirectory of ".", else of "..".
Context* checkCurrentDirectory(bool subProject = false);

/// -1 missing or not examinable, 2 symbolic link (itself), 1 regular file, 3 directory, 0 other.
int checkPath(const char* path);
/// Removes every trailing '/' in place ("/" becomes "").
void trimLastSlash(char* text);
void trimLastSlash(std::string& text);
/// POSIX dirname and basename of path, each without trailing '/'; always true.
bool splitPath(const char* path, std::string& dir, std::string& name);
/// The canonical absolute path (links resolved); "" when it cannot be resolved.
std::string realPathOf(const std::string& path);
/// The last path component, trailing '/' ignored ("/" stays "/").
std::string baseNameOf(const std::string& path);
/// text with a backslash before every occurrence of c.
std::string escapeChar(const char* text, char c);
/// "P_YYYY_MM_DD_hh_mm_ss_" + suffix, from the local time.
std::string generateProjectName(const std::string& suffix);
/// A name that becomes one path component: not empty, no '/', not "." or "..".
bool isSafePathComponent(const std::string& name);
