/*
 * Walks a directory tree recursively and loads its regular files into one map, changing the text
 * so that runs in different places and at different times can be compared. Keys are paths relative
 * to the top, such as "sub/a.txt".
 */
#include "RunFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include "TempDir.h"
#include "TextLines.h"

namespace {

void collect(const std::string& dir, const std::string& rel, const std::string& root,
             std::map<std::string, std::string>& out) {
    DIR* d = opendir(dir.c_str());
    // A directory that cannot be opened adds nothing and raises no error.
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name, key = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        // lstat does not follow links, so a symbolic link is neither a directory nor a regular
        // file here and is left out.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            collect(path, key, root, out);
            continue;
        }
        if (!S_ISREG(st.st_mode) || name == "JovVelmorProgress.txt") continue;
        std::string text = readFileBytes(path);
        for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
            text.replace(at, root.size(), "<project>");
        if (name == "JovVelmorMetrics.txt" || name.find("Project.xml") != std::string::npos) {
            std::string kept;
            for (const std::string& l : lines(text))
                if (l.find("Date of") == std::string::npos && l.find("<date") == std::string::npos &&
                    l.find("<numCPU>") == std::string::npos && l.find("computation s") == std::string::npos)
                    kept += l + "\n";
            text = kept;
        }
        out[key] = text;
    }
    closedir(d);
}

}  // namespace

std::map<std::string, std::string> runFiles(const std::string& dir) {
    std::map<std::string, std::string> out;
    collect(dir, "", dir, out);
    return out;
}
