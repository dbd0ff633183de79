/*
 * Splits a source such as "1,3-5:path" into region numbers and a path, and links the SFF files of
 * chosen regions into a target directory. A source without a valid region list counts as a plain
 * path and yields 0 regions. Linking picks files by the two digits in their names and stores each
 * name in the caller's region list.
 */
#include "util/RegionFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/Failure.h"

namespace {

const int kMaxRegion = 999;

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Range {
    int first, last;
};

// Parses "n", "n-m" items separated by ','; false on any syntax error or reversed range.
bool parseRegionList(const char* s, const char* end, std::vector<Range>& out) {
    const char* p = s;
    while (p < end) {
        if (!isDigit(*p))
            return false;   // an item must start with a digit (also after ',' and '-')
        // The value is capped at INT_MAX while digits are read, so a very long number cannot
        // overflow and is later rejected as too large.
        long long a = 0;
        for (; p < end && isDigit(*p); ++p)
            a = std::min<long long>(a * 10 + (*p - '0'), INT_MAX);
        long long b = a;
        if (p < end && *p == '-') {
            ++p;
            if (p == end || !isDigit(*p))
                return false;
            b = 0;
            for (; p < end && isDigit(*p); ++p)
                b = std::min<long long>(b * 10 + (*p - '0'), INT_MAX);
            if (b < a)
                return false;
        }
        // A single number becomes a range of one: "1,3-5" gives {1,1} and {3,5}.
        out.push_back({int(a), int(b)});
        if (p == end)
            break;
        if (*p != ',')
            return false;   // a second '-' or any other character
        ++p;
        if (p == end)
            return false;   // ',' right before the ':'
    }
    return true;
}

std::string expandHome(const std::string& path) {
    const char* home = getenv("HOME");
    if (path.empty() || path[0] != '~' || !home)
        return path;
    std::string h(home);
    if (path.size() > 1 && path[1] == '/')
        return h + path.substr(1);
    // "~user/...": a sibling of our own home directory.
    size_t slash = h.rfind('/');
    // HOME directly under the root, like "/root", has no usable parent, so the path stays as it
    // is. With HOME "/home/me", "~other/x" becomes "/home/other/x".
    if (slash == std::string::npos || slash == 0)
        return path;
    return h.substr(0, slash) + "/" + path.substr(1);
}

// Region file names have 13 characters: 7 of any kind (never '/'), two digits, ".sff".
bool regionOfFileName(const char* name, int& region) {
    if (strlen(name) != 13 || strchr(name, '/') || !isDigit(name[7]) || !isDigit(name[8]) ||
        strcmp(name + 9, ".sff") != 0)
        return false;
    // "project07.sff" gives region 7. Two digits limit this to regions 0 to 99.
    region = (name[7] - '0') * 10 + (name[8] - '0');
    return true;
}

}  // namespace

// The array must have room for every region found, up to 1000 values, as 0 to 999 are allowed.
int parseFileWithRegions(Logger* /*log*/, const char* source, std::string& dest, int* regions) {
    std::vector<int> found;
    const int n = parseFileWithRegions(source, dest, found, kMaxRegion);
    std::copy(found.begin(), found.end(), regions);
    return n;
}

int parseFileWithRegions(const char* source, std::string& dest, std::vector<int>& regions, int maxRegion) {
    // Set in advance so that each return of 0 for a plain path leaves dest equal to the source.
    dest = source;
    regions.clear();
    const char* colon = strchr(source, ':');
    if (!colon || colon[1] == '\0' || !isDigit(source[0]))
        return 0;
    std::vector<Range> ranges;
    if (!parseRegionList(source, colon, ranges))
        return 0;
    // Marking regions in a table removes duplicates and sorts them: "5,3-5" returns 3, 4, 5.
    std::vector<bool> used(size_t(maxRegion) + 1, false);
    for (const Range& r : ranges) {
        if (r.first > maxRegion)
            die("Error: Invalid region:  %d\n", r.first);
        if (r.last > maxRegion)
            die("Error: Invalid region:  %d\n", r.last);
        if (r.first > maxRegion || r.last > maxRegion)
            return 0;   // only while the process is already exiting
        for (int i = r.first; i <= r.last; ++i)
            used[size_t(i)] = true;
    }
    dest = expandHome(colon + 1);
    for (int i = 0; i <= maxRegion; ++i)
        if (used[size_t(i)])
            regions.push_back(i);
    return int(regions.size());
}

// Returns the number of links made, or 0 if there is no sff directory. Files of regions not in the
// list are ignored.
int linkRunRegionSffFiles(const std::string& projectDir, std::vector<std::pair<int, std::string>>& regions,
                          const std::string& targetDir) {
    const std::string sffDir = projectDir + "/sff";
    struct stat st;
    if (stat(sffDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    DIR* dir = opendir(sffDir.c_str());
    if (!dir) {
        die("Error: Cannot open the sff directory:  %s\n", sffDir.c_str());
        return 0;
    }
    int count = 0;
    while (struct dirent* e = readdir(dir)) {
        int region;
        if (!regionOfFileName(e->d_name, region))
            continue;
        auto it = regions.begin();
        while (it != regions.end() && it->first != region)
            ++it;
        if (it == regions.end())
            continue;
        const std::string link = targetDir + "/" + e->d_name;
        const std::string target = sffDir + "/" + e->d_name;
        // symlink fails if the name already exists, so a link from an earlier run is removed
        // first. The result is ignored because usually nothing may be there.
        unlink(link.c_str());
        if (symlink(target.c_str(), link.c_str()) != 0) {
            die("Error:  Unable to link existing SFF files.\n");
            break;
        }
        // If several files match one region, each is linked and counted, and the name read last is
        // kept.
        it->second = e->d_name;
        ++count;
    }
    closedir(dir);
    return count;
}
