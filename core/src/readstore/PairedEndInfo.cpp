/*
 * Keeps track of which reads form pairs, which library they belong to, and how far apart paired
 * reads lie. setSeqInfo files reads by template name, while setOtherIds matches reads by
 * accession; getPairOtherId consults the templates first and then that second table. seqInfo,
 * templateIndex and libraryId hold positions in the templates and libraries vectors, so entries
 * are appended and not reordered. writeMetadata and readMetadata store libraries and templates as
 * tab-separated text. addPairDistance fills a histogram per library and derives the distance range
 * from it.
 */
#include "readstore/PairedEndInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

namespace {

constexpr char kInvalidFormat[] = "Error:  Invalid format of project state files.\n";
constexpr int kMaxDistance = 500000;  ///< distances from here on are not recorded
constexpr int kShortSlots = 500;      ///< slots 0..499: 100-base bins; 500..999: 1000-base bins

/// White space as isspace sees it in the C locale.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Decimal ids separated by ','; p is left on the first character after them. An id beyond
/// int ends the run.
const char* parseIds(const char* p, std::vector<int32_t>& ids) {
    // The text must end in a null character. From 12,34 and a tab it stores 12 and 34 and stops on
    // the tab. A comma with no digit after it is left unread, and readMetadata then rejects the
    // line.
    while (isDigit(*p)) {
        int64_t v = 0;
        for (; isDigit(*p); ++p) {
            v = v * 10 + (*p - '0');
            if (v > INT_MAX) die(kInvalidFormat);
        }
        ids.push_back(int32_t(v));
        if (*p == ',' && isDigit(p[1])) ++p;
    }
    return p;
}

void printIds(FILE* out, const std::vector<int32_t>& ids) {
    for (size_t i = 0; i < ids.size(); ++i) fprintf(out, i ? ",%d" : "%d", ids[i]);
}

}  // namespace

const char* PairedEndInfo::libraryTypeWord(LibraryType type) {
    switch (type) {
    case SFF_LIBRARY: return "SFF";
    case ILL_PAIREND_LIBRARY: return "IllPairedEnd";
    case ILL_MATEPAIR_LIBRARY: return "IllMatePair";
    default: return "Default";
    }
}

// ---------------------------------------------------------------------------------------------
// Libraries and templates.

int PairedEndInfo::addLibrary(const std::string& name, LibraryType type) {
    for (size_t i = 0; i < libraries.size(); ++i)
        if (libraries[i].name == name) return int(i);
    const int libId = int(libraries.size());
    libraries.emplace_back();
    libraries.back().name = name;
    libraries.back().type = type;
    logLibraries.emplace_back();
    if (type == ILL_PAIREND_LIBRARY) {
        // The recursion stops after one level because the partner has another type. It may move
        // the vector's elements, so the new library is reached again by index and not by a kept
        // reference. In an empty table, lib gets id 0 and lib_matepair id 1.
        const int mateId = addLibrary(name + "_matepair", ILL_MATEPAIR_LIBRARY);
        libraries[size_t(libId)].matePairLibId = mateId;
    }
    return libId;
}

int PairedEndInfo::getLibraryId(const std::string& name) const {
    for (size_t i = 0; i < libraries.size(); ++i)
        if (libraries[i].name == name) return int(i);
    return INTNULL;
}

int PairedEndInfo::getLibraryId(int seqId) const {
    const auto it = seqInfo.find(seqId);
    if (it == seqInfo.end()) return INTNULL;
    return templates[size_t(it->second.first)].libraryId;
}

PairedEndInfo::LibraryType PairedEndInfo::getLibraryType(int libId) const {
    SAFE_ASSERT(libId >= 0 && libId < (int)libraries.size());
    return libraries[size_t(libId)].type;
}

int PairedEndInfo::getMatepairLibraryId(int libId) const {
    SAFE_ASSERT(getLibraryType(libId) == ILL_PAIREND_LIBRARY);
    return libraries[size_t(libId)].matePairLibId;
}

// Returns 1 for a forward read and 2 otherwise; a direction other than F or f counts as reverse. A
// template becomes a pair once both sides have a read: read 5 with F and then read 9 with R raise
// numPairs once, and a later read 12 with R leaves it alone.
int PairedEndInfo::setSeqInfo(int seqId, const std::string& templateName, char direction,
                              const std::string& libraryName) {
    const bool forward = direction == 'F' || direction == 'f';
    const int result = forward ? 1 : 2;
    // A read filed before keeps its first template and side; the answer still follows the
    // direction passed now.
    if (seqInfo.count(seqId)) return result;
    // The state file ends a template name at the first white space.
    for (char c : templateName)
        if (isSpace(c)) {
            die("Error:  Template name '%s' of read %d contains white space, which the project state "
                "files cannot hold.\n",
                templateName.c_str(), seqId);
            return result;
        }

    int libId = getLibraryId(libraryName);
    if (libId == INTNULL) libId = addLibrary(libraryName, DEFAULT_LIBRARY);

    int templateId;
    const auto found = templateIndex.find(templateName);
    if (found != templateIndex.end()) {
        templateId = found->second;
    } else {
        templateId = int(templates.size());
        templates.emplace_back();
        templates.back().name = templateName;
        templates.back().libraryId = libId;
        templateIndex.emplace(templateName, templateId);
    }

    PairedEndTemplate& t = templates[size_t(templateId)];
    (forward ? t.forwardIds : t.reverseIds).push_back(seqId);
    const bool wasPaired = t.isPaired;
    t.isPaired = !t.forwardIds.empty() && !t.reverseIds.empty();
    // The library named in this call, which is the template's own unless the template was
    // first filed under another one.
    if (t.isPaired && !wasPaired) ++libraries[size_t(libId)].numPairs;

    seqInfo[seqId] = std::make_pair(templateId, forward ? 0 : 1);
    return result;
}

bool PairedEndInfo::getPairTemplate(int seqId, stringbuffer& out) const {
    const auto it = seqInfo.find(seqId);
    if (it == seqInfo.end()) return false;
    const PairedEndTemplate& t = templates[size_t(it->second.first)];
    if (!t.isPaired) return false;
    out.clear();
    out.append(t.name.c_str());
    return true;
}

int PairedEndInfo::getPairOtherId(int seqId) const {
    const auto it = seqInfo.find(seqId);
    if (it != seqInfo.end()) {
        const PairedEndTemplate& t = templates[size_t(it->second.first)];
        // isPaired guarantees that both lists have a first element. A read of an incomplete
        // template does not go on to otherIds.
        if (!t.isPaired) return INTNULL;
        // With several reads on a side, the first one answers.
        return it->second.second == 1 ? t.forwardIds.front() : t.reverseIds.front();
    }
    if (seqId >= 0 && seqId < int(otherIds.size())) return otherIds[size_t(seqId)];
    return INTNULL;
}

// Pairs reads by accession for inputs other than SFF files: sorting brings the two names of a pair
// together, and one pass over neighbours links them. The libraries must exist already, since each
// match is counted in the library the cache names.
void PairedEndInfo::setOtherIds(SeqCache* seqCache) {
    // Candidates' accessions go into one text arena: no allocation per read.
    std::vector<std::pair<int, size_t>> cands;  // (read id, offset of its accession)
    std::vector<char> arena;
    const int n = seqCache->getNumSequences();
    for (int id = 0; id < n; ++id) {
        if (!seqCache->isPairedRead(id)) continue;
        if (seqCache->getSeqFile(id)->fileType == InputFile::SFF_FILE) continue;
        const char* accno = seqCache->getAccno(id);
        if (!accno) continue;
        // Stores an offset and not a pointer, because the arena may move as it grows. text is
        // taken only after the last insert.
        cands.emplace_back(id, arena.size());
        arena.insert(arena.end(), accno, accno + strlen(accno) + 1);
    }
    if (cands.empty()) return;

    // Must come before the sort: candidates are still in ascending id order, so the last one holds
    // the largest id.
    otherIds.assign(size_t(cands.back().first) + 1, INTNULL);
    const char* text = arena.data();
    // Stable: equal accessions keep read-id order.
    std::stable_sort(cands.begin(), cands.end(),
                     [text](const std::pair<int, size_t>& a, const std::pair<int, size_t>& b) {
                         return strcmp(text + a.second, text + b.second) < 0;
                     });

    for (size_t j = 0; j + 1 < cands.size(); ++j) {
        const char* a = text + cands[j].second;
        const char* b = text + cands[j + 1].second;
        const size_t len = strlen(a);
        // Both names need the same length, the same text before their last two characters, and the
        // endings 1 and 2. r7/1 and r7/2 match, while r7/1 and r8/2 do not. The length test keeps
        // len - 2 from wrapping.
        if (len < 2 || strlen(b) != len || a[len - 1] != '1' || b[len - 1] != '2' || memcmp(a, b, len - 2) != 0)
            continue;
        const int idA = cands[j].first, idB = cands[j + 1].first;
        otherIds[size_t(idA)] = idB;
        otherIds[size_t(idB)] = idA;
        const int libId = seqCache->getLibraryId(idA);
        SAFE_ASSERT(libId >= 0 && libId < (int)libraries.size());
        ++libraries[size_t(libId)].numPairs;
    }
}

// Files the kept reads again under their new ids. idMap gives the new id and a keep flag; reads
// that are absent or not flagged are dropped, and pairs are counted afresh. With 5 mapped to (3,
// true) and 9 to (4, false), a template of 5 and 9 remains with read 3 alone and is no longer a
// pair.
void PairedEndInfo::removeSequences(const std::map<int, std::pair<int, bool>>& idMap,
                                    const std::vector<std::string>& libraryNames) {
    std::vector<PairedEndLibrary> oldLibraries;
    std::vector<PairedEndTemplate> oldTemplates;
    oldLibraries.swap(libraries);
    oldTemplates.swap(templates);
    templates.reserve(10000);
    templateIndex.clear();
    seqInfo.clear();

    // Ids follow the order of libraryNames. setSeqInfo adds a library later if a kept read names
    // one that is not in the list.
    for (const std::string& name : libraryNames) addLibrary(name, DEFAULT_LIBRARY);

    static const std::string noLibrary;
    for (const PairedEndTemplate& t : oldTemplates) {
        const bool known = t.libraryId >= 0 && t.libraryId < int(oldLibraries.size());
        const std::string& libName = known ? oldLibraries[size_t(t.libraryId)].name : noLibrary;
        for (int pass = 0; pass < 2; ++pass)
            for (int32_t oldId : pass == 0 ? t.forwardIds : t.reverseIds) {
                const auto it = idMap.find(oldId);
                if (it == idMap.end() || !it->second.second) continue;
                setSeqInfo(it->second.first, t.name, pass == 0 ? 'F' : 'R', libName);
            }
    }
}

// Groups template indices in one pass, so writing and printing need not search all templates once
// per library. Templates with a library id out of range are left out.
std::vector<std::vector<int>> PairedEndInfo::templatesByLibrary() const {
    std::vector<std::vector<int>> byLib(libraries.size());
    for (size_t i = 0; i < templates.size(); ++i) {
        const int lib = templates[i].libraryId;
        if (lib >= 0 && lib < int(byLib.size())) byLib[size_t(lib)].push_back(int(i));
    }
    return byLib;
}

// ---------------------------------------------------------------------------------------------
// State file.

void PairedEndInfo::writeMetadata(const std::string& path) const {
    AtomicFile file(path);
    if (!file.open()) {
        file.fail("Error:  Cannot write project state files.\n");
        return;
    }
    FILE* out = file.file();
    fputs("Version:\t1.1\n", out);
    // Templates follow their library's line, so they need no library id of their own; readMetadata
    // takes it from the position. Libraries go out in id order because matePairLibId is an index
    // into that list. Forward read 5 and reverse read 9 of T1 make a line of tab, T1, tab, 5, tab,
    // 9.
    const std::vector<std::vector<int>> byLib = templatesByLibrary();
    for (size_t l = 0; l < libraries.size(); ++l) {
        const PairedEndLibrary& lib = libraries[l];
        fprintf(out, "%s\t%s\t%d\n", lib.name.c_str(), libraryTypeWord(lib.type), lib.matePairLibId);
        for (int ti : byLib[l]) {
            const PairedEndTemplate& t = templates[size_t(ti)];
            fprintf(out, "\t%s\t", t.name.c_str());
            printIds(out, t.forwardIds);
            fputc('\t', out);
            printIds(out, t.reverseIds);
            fputc('\n', out);
        }
    }
    if (!file.commit()) file.fail("Error:  Cannot write project state files.\n");
}

// Appends to what the object holds and updates seqInfo, templateIndex and the pair counts along
// with it. A missing file is no error, but a malformed line is.
void PairedEndInfo::readMetadata(const std::string& path) {
    FILE* in = fopen(path.c_str(), "r");
    if (!in) return;  // a project without paired data has none

    char* line = nullptr;  // any length: a template may hold many reads
    size_t cap = 0;
    ssize_t len;
    // The buffer and the file go on every way out, a bad line's error included.
    struct Release {
        FILE* in;
        char*& line;
        ~Release() {
            free(line);
            fclose(in);
        }
    } release{in, line};
    // Marks where this file's libraries begin. Their mate ids are tested after the loop, because a
    // paired-end library may name a partner on a later line.
    const size_t firstNew = libraries.size();
    size_t current = 0;       // library of template lines; 0 before any library line
    int orphanPairs = 0;      // paired templates read before library 0 existed
    bool orphans = false;
    while ((len = getline(&line, &cap, in)) > 0) {
        // A library line holds two tabs: a library named "Version:..." is no version line.
        if (strncmp(line, "Version:", 8) == 0 && std::count(line, line + len, '\t') < 2) continue;

        if (line[0] == '\t') {
            PairedEndTemplate t;
            const char* p = line + 1;
            const char* nameEnd = p;
            while (*nameEnd && !isSpace(*nameEnd)) ++nameEnd;
            t.name.assign(p, nameEnd);
            // An empty forward list leaves p on the next tab, so tab, T1, tab, tab, 9 gives no
            // forward id and one reverse id.
            p = *nameEnd ? nameEnd + 1 : nameEnd;  // one separator
            p = parseIds(p, t.forwardIds);
            if (*p != '\t') {
                die("Error:  Invalid format of project state files.\n'%s'\n'%s'\n", p, line);
                break;
            }
            p = parseIds(p + 1, t.reverseIds);
            if (*p != '\n') {
                die(kInvalidFormat);
                break;
            }
            const int templateId = int(templates.size());
            t.libraryId = int(current);
            t.isPaired = !t.forwardIds.empty() && !t.reverseIds.empty();
            for (int32_t id : t.forwardIds) seqInfo[id] = std::make_pair(templateId, 0);
            for (int32_t id : t.reverseIds) seqInfo[id] = std::make_pair(templateId, 1);
            templateIndex[t.name] = templateId;
            // Possible only before the first library line, when no library exists yet. The pairs
            // are counted aside and added to library 0 after the loop.
            if (current >= libraries.size()) {
                orphans = true;
                if (t.isPaired) ++orphanPairs;
            } else if (t.isPaired) {
                ++libraries[current].numPairs;
            }
            templates.push_back(std::move(t));
            continue;
        }

        PairedEndLibrary lib;
        const char* tab = strchr(line, '\t');
        if (!tab) {  // older format: the name alone
            size_t n = size_t(len);
            if (n > 0 && line[n - 1] == '\n') --n;
            lib.name.assign(line, n);
        } else {
            lib.name.assign(line, size_t(tab - line));
            const char* word = tab + 1;
            if (strncmp(word, "Default", 7) == 0) {
                lib.type = DEFAULT_LIBRARY;
            } else if (strncmp(word, "SFF", 3) == 0) {
                lib.type = SFF_LIBRARY;
            } else if (strncmp(word, "IllPairedEnd", 12) == 0) {
                lib.type = ILL_PAIREND_LIBRARY;
                int mateId = 0;
                if (word[12] != '\t' || !str2int(std::string(word + 13), mateId)) {
                    die(kInvalidFormat);
                    break;
                }
                lib.matePairLibId = mateId;
            } else if (strncmp(word, "IllMatePair", 11) == 0) {
                lib.type = ILL_MATEPAIR_LIBRARY;
            } else {
                die(kInvalidFormat);
                break;
            }
        }
        current = libraries.size();
        libraries.push_back(std::move(lib));
        logLibraries.emplace_back();
    }
    // getline returns -1 for the end of the file and for an error alike, so the stream must be
    // asked.
    const bool readError = ferror(in) != 0;
    if (readError) {
        die(kInvalidFormat);
        return;
    }

    // Templates before every library line belong to library 0.
    if (orphans) {
        if (libraries.empty()) {
            die(kInvalidFormat);
            return;
        }
        libraries[0].numPairs += orphanPairs;
    }
    // A mate-pair id must name a library of the table.
    for (size_t i = firstNew; i < libraries.size(); ++i)
        if (libraries[i].type == ILL_PAIREND_LIBRARY &&
            (libraries[i].matePairLibId < 0 || libraries[i].matePairLibId >= int(libraries.size()))) {
            die(kInvalidFormat);
            return;
        }
}

void PairedEndInfo::print() const {
    const std::vector<std::vector<int>> byLib = templatesByLibrary();
    for (size_t l = 0; l < libraries.size(); ++l) {
        printf("Library %s:  (%s)\n", libraries[l].name.c_str(), libraryTypeWord(libraries[l].type));
        for (int ti : byLib[l]) {
            const PairedEndTemplate& t = templates[size_t(ti)];
            printf("   %s:  ", t.name.c_str());
            if (t.forwardIds.empty())
                fputs("-", stdout);
            else
                printIds(stdout, t.forwardIds);
            fputs("    ", stdout);
            if (t.reverseIds.empty())
                fputs("-", stdout);
            else
                printIds(stdout, t.reverseIds);
            fputc('\n', stdout);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Linear pair-distance statistics.

void PairedEndInfo::addPairDistance(int, int libraryId, int distance) {
    // Records one distance and then derives the mean, spread and accepted range again from the
    // histogram, so these fields are current after each recorded distance. Distances of
    // kMaxDistance or more return before changing anything.
    SAFE_ASSERT(distance >= 0);
    if (distance >= kMaxDistance) return;
    SAFE_ASSERT(libraryId >= 0 && libraryId < (int) libraries.size());
    PairedEndLibrary& lib = libraries[size_t(libraryId)];

    ++lib.numPairsUsed;
    if (distance <= 49999) {
        ++lib.numShortDists;
        // A distance of 1234 goes to slot 12, which the statistics below count as 1250.
        ++lib.distHist[(distance + 50) / 100];  // 49950..49999 land in slot 500
    } else {
        ++lib.numLongDists;
        // 60000 goes to slot 510, since (60000 - 49500) / 1000 is 10. The largest accepted
        // distance, 499999, reaches slot 950.
        ++lib.distHist[kShortSlots + (distance - 49500) / 1000];
    }

    int lo, hi;  // window of slots [lo, hi)
    double base, step;  // value of slot k: base + step * k
    // Short and long distances are not mixed: the larger group alone supplies the figures, and a
    // tie goes to the short one.
    if (lib.numShortDists >= lib.numLongDists) {
        // The densest window [w/2, min(2w, 500)); the first wins ties.
        int64_t prefix[kShortSlots + 1];
        prefix[0] = 0;
        // Running totals make the count of a window a single subtraction. For w = 30 the window is
        // slots 15 to 59.
        for (int k = 0; k < kShortSlots; ++k) prefix[k + 1] = prefix[k] + lib.distHist[k];
        int64_t best = 0;
        lo = hi = 0;
        for (int w = 0; w < kShortSlots; ++w) {
            const int a = w / 2, b = std::min(2 * w, kShortSlots);
            const int64_t total = prefix[b] - prefix[a];
            if (total > best) {
                best = total;
                lo = a;
                hi = b;
            }
        }
        // If even the best window holds less than half of the short distances, there is no clear
        // peak, and all short slots are used.
        if (2 * best < lib.numShortDists) {
            lo = 0;
            hi = kShortSlots;
        }
        base = 50;
        step = 100;
    } else {
        lo = kShortSlots;
        hi = 1000;
        // Chosen so that slot 500 stands for 50500 and slot 510 for 60500.
        base = 50500 - 1000.0 * kShortSlots;
        step = 1000;
    }

    int64_t total = 0;
    double sum = 0;
    for (int k = lo; k < hi; ++k) {
        total += lib.distHist[k];
        sum += double(lib.distHist[k]) * (base + step * k);
    }
    // total can be 0: a library whose distances so far all lie from 49950 to 49999 counts them as
    // short, yet they sit in slot 500, outside the window.
    const double mean = total ? sum / double(total) : 0;
    double sumSq = 0;
    for (int k = lo; k < hi; ++k) {
        const double d = mean - (base + step * k);
        sumSq += double(lib.distHist[k]) * d * d;
    }

    lib.avgDist = float(mean);
    // With 8 or more distances in the window, the deviation is held between a quarter of the mean
    // and the mean. A mean of 3000 and a deviation of 200 give 750, and so a range of 1500 to
    // 4500.
    if (total >= 8) {
        float sd = float(std::sqrt(sumSq / double(total)));
        if (sd < lib.avgDist * 0.25f)
            sd = lib.avgDist * 0.25f;
        else if (sd > lib.avgDist)
            sd = lib.avgDist;
        lib.stdDev = sd;
        lib.minDist = int32_t(0.5 * double(lib.avgDist));
        lib.maxDist = int32_t(2.0 * double(lib.stdDev) + double(lib.avgDist));
    } else {
        // With so few distances the spread is taken as half the mean and not measured. A mean of
        // 3000 gives a range of 1500 to 6000, and a mean of 600 gives 300 to 2000.
        lib.stdDev = 0.5f * lib.avgDist;
        lib.minDist = int32_t(0.5 * double(lib.avgDist));
        lib.maxDist = std::max(2 * int32_t(lib.avgDist), 2000);
    }
}

// Resets only what addPairDistance builds up; numPairs and the range set by the user stay as they
// are.
void PairedEndInfo::clearLibraryDistances() {
    for (PairedEndLibrary& lib : libraries) {
        lib.numPairsUsed = lib.numShortDists = lib.numLongDists = 0;
        std::fill(std::begin(lib.distHist), std::end(lib.distHist), 0);
        lib.minDist = lib.maxDist = 0;
        lib.avgDist = lib.stdDev = 0;
    }
}

void PairedEndInfo::printDist(FILE* file) const {
    if (!file) return;
    for (const PairedEndLibrary& lib : libraries) {
        const int lo = lib.userSet ? lib.userMinDist : lib.minDist;
        const int hi = lib.userSet ? lib.userMaxDist : lib.maxDist;
        // Below 16 used pairs the mean and deviation print as 0.0, while the range and the
        // histogram are still shown.
        const bool enough = lib.numPairsUsed >= 16;
        fprintf(file, "Library %s:   %d pairs, %d pairs used, %.1f avgdist, %.1f stddev, range %d..%d\n",
                lib.name.c_str(), lib.numPairs, lib.numPairsUsed, enough ? double(lib.avgDist) : 0.0,
                enough ? double(lib.stdDev) : 0.0, lo, hi);
        for (int k = 0; k < kShortSlots; ++k)
            if (lib.distHist[k] > 0) fprintf(file, "   %5d:  %d\n", 100 * k, lib.distHist[k]);
        for (int k = 0; k < 1000 - kShortSlots; ++k)
            if (lib.distHist[kShortSlots + k] > 0)
                fprintf(file, "   %5d:  %d\n", 50000 + 1000 * k, lib.distHist[kShortSlots + k]);
        fputc('\n', file);
    }
}
