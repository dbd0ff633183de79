/*
 * Recognises a project directory by the files and subdirectories it contains, and offers small
 * helpers for paths and names. checkProjectDirectory does the recognising and creates a Context
 * only after its layout tests have passed; checkCurrentDirectory applies it to the working
 * directory and then to the parent. The path helpers work on text alone, except checkPath and
 * realPathOf, which ask the file system.
 */
#include "project/ProjectDirectory.h"

#include <cstring>

#include <libgen.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "project/Context.h"
#include "project/ProjectFiles.h"

namespace {
bool isDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// POSIX dirname/basename work on a modifiable copy.
std::string posixPart(const char* path, bool dirPart) {
    // The extra byte copies the terminating zero. The result may point into this copy, so it is
    // turned into a string before the copy goes away.
    std::vector<char> copy(path, path + strlen(path) + 1);
    return dirPart ? std::string(dirname(copy.data())) : std::string(basename(copy.data()));
}
}  // namespace

// Returns a new Context that the caller receives as a plain pointer, or null when the path is no
// project. Exactly one of the mapping and assembly subdirectories must exist, with its own XML
// file inside.
Context* checkProjectDirectory(const char* path, bool /*subProject*/) {
    if (path == nullptr) return nullptr;
    std::string dir(path);
    // For "/" this leaves an empty string, which still works below because a slash is put before
    // each name.
    if (!dir.empty() && dir.back() == '/') dir.pop_back();  // one slash only
    if (!isDir(path)) return nullptr;
    if (!isFile(dir + "/" + suiteXMLBasename)) return nullptr;
    if (!isDir(dir + "/" + sffSubdirectory)) return nullptr;

    std::string typeWord;
    const std::string mapDir = dir + "/" + mapSubdirectory;
    if (isDir(mapDir)) {
        typeWord = mapSubdirectory;
        if (!isFile(mapDir + "/" + mapProjectXMLBasename)) return nullptr;
    }
    const std::string asmDir = dir + "/" + asmSubdirectory;
    if (isDir(asmDir)) {
        // Both subdirectories present would leave the project type ambiguous, so the directory is
        // refused.
        if (typeWord == mapSubdirectory) return nullptr;
        typeWord = asmSubdirectory;
        if (!isFile(asmDir + "/" + asmProjectXMLBasename)) return nullptr;
    }
    if (typeWord.empty()) return nullptr;
    return new Context(dir, typeWord, true);
}

Context* checkCurrentDirectory(bool subProject) {
    Context* c = checkProjectDirectory(".", subProject);
    return c != nullptr ? c : checkProjectDirectory("..", subProject);
}

// Returns -1 if the path cannot be examined, 1 for a regular file, 2 for a symbolic link, 3 for a
// directory and 0 for other kinds. lstat comes first because stat would follow the link and hide
// it; a dangling link is therefore 2 as well.
int checkPath(const char* path) {
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) return 2;
    if (stat(path, &st) != 0) return -1;
    if (S_ISREG(st.st_mode)) return 1;
    if (S_ISDIR(st.st_mode)) return 3;
    return 0;
}

// Cuts the text in place and removes a run of slashes, so "/" becomes empty; baseNameOf keeps it.
void trimLastSlash(char* text) {
    if (text == nullptr) return;
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == '/') text[--n] = '\0';
}

void trimLastSlash(std::string& text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
}

// "a/b/" gives "a" and "b", and a plain "b" gives "." and "b". For "/" both parts end up empty
// after the trimming, and null is treated like an empty path.
bool splitPath(const char* path, std::string& dir, std::string& name) {
    dir.clear();
    name.clear();
    if (path == nullptr) path = "";
    name = posixPart(path, false);
    dir = posixPart(path, true);
    trimLastSlash(name);
    trimLastSlash(dir);
    return true;
}

std::string realPathOf(const std::string& path) {
    // With a null second argument realpath allocates the result, which has to be freed here. A
    // path that cannot be resolved yields an empty string.
    char* r = realpath(path.c_str(), nullptr);
    if (r == nullptr) return std::string();
    std::string out(r);
    free(r);
    return out;
}

std::string baseNameOf(const std::string& path) {
    std::string s = path;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    const size_t slash = s.rfind('/');
    // After the loop, a string of length one is "/" or a single character and is returned whole.
    return slash == std::string::npos || s.size() == 1 ? s : s.substr(slash + 1);
}

// Puts a backslash before each occurrence of c: with c as a quote, a'b becomes a\'b. Null gives an
// empty string.
std::string escapeChar(const char* text, char c) {
    std::string out;
    if (text == nullptr) return out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == c) out.push_back('\\');
        out.push_back(*p);
    }
    return out;
}

std::string generateProjectName(const std::string& suffix) {
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char buf[128];
    // tm_year counts from 1900 and tm_mon from 0. Zero-padded fields, largest unit first, let the
    // names sort by local time, to the second.
    snprintf(buf, sizeof buf, "P_%04d_%02d_%02d_%02d_%02d_%02d_", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    return buf + suffix;
}

bool isSafePathComponent(const std::string& name) {
    // Only the exact names "." and ".." are refused, so a name such as "a..b" passes.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}
