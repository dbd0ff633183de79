/*
 * Turns the read files named on a command line into InputFile records: it expands and
 * de-duplicates the texts, tells SFF, FASTA and FASTQ apart by content, and decides whether a file
 * holds paired reads. checkInputFile sends a single file down the SFF or the FASTA/FASTQ path,
 * while checkAnalysisDirectory handles the region files of a run. SFF files reach the project
 * through links in its sff directory, and linksMade records the new ones. Both SFF routes share
 * testSFFFile and its trimmer. sortReadFiles puts the project's list into import order.
 */
#include "import/ReadFileChecks.h"

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "project/Context.h"
#include "project/ProjectDirectory.h"
#include "project/InputFile.h"
#include "reads/FastaReader.h"
#include "reads/FastqReader.h"
#include "reads/ReadFileCheck.h"
#include "reads/Sequence.h"
#include "reads/SffFormat.h"
#include "readstore/SeqTrim.h"
#include "util/BinaryIO.h"
#include "util/Failure.h"
#include "util/RegionFiles.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

namespace {
// The real path, or "" when it cannot be resolved.

bool exists(const std::string& p) {
    // lstat does not follow links, so a dangling link counts as existing; symlink would fail on
    // that name too.
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

bool isSymlink(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Region file names of a run: 13 characters, digits at positions 8 and 9, ".sff".
bool regionOfName(const char* name, int& region) {
    if (strlen(name) != 13 || strcmp(name + 9, ".sff") != 0 || name[7] < '0' || name[7] > '9' || name[8] < '0' ||
        name[8] > '9')
        return false;
    region = (name[7] - '0') * 10 + (name[8] - '0');
    return true;
}

// A path that exists but is not a regular file (a FIFO, whose open waits for a writer for ever, a
// socket, a device) is refused with a message naming it; a missing one is left to the opener.
bool refusedNotRegular(const std::string& p) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
    warn("Error:  Not a regular file:  %s\n", p.c_str());
    return true;
}

// The quality file a FASTA file's record takes, checked the same way: "<path>.qual", else the
// path with its extension replaced by ".qual".
bool qualCompanionRefused(const std::string& path) {
    // For "a.fna" the candidates are "a.fna.qual" and then "a.qual"; the second is looked at only
    // when the first cannot be read.
    const std::string first = path + ".qual";
    if (refusedNotRegular(first)) return true;
    if (access(first.c_str(), R_OK) == 0) return false;
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && refusedNotRegular(path.substr(0, dot) + ".qual");
}

// Deletes the records made so far and returns the empty list: the item failed.
std::vector<InputFile*> dropRecords(std::vector<InputFile*>& records) {
    // The records belong to the list until it is returned, so a failed item must delete them; the
    // result is a copy of the emptied list.
    for (InputFile* f : records) delete f;
    records.clear();
    return records;
}

// A FASTQ read name that marks one half of a pair: longer than 2 characters, ending in /1 or /2.
bool pairedFastqName(const stringbuffer& name) {
    const int n = name.getLen();
    const char* s = name.c_str();
    return n > 2 && s[n - 2] == '/' && (s[n - 1] == '1' || s[n - 1] == '2');
}
}  // namespace

ReadFileChecks::ReadFileChecks(Context* ctx) : context(ctx) {}

// trimmer is created on first need in testSFFFile, and deleting a null pointer does nothing. The
// context is borrowed and is not freed.
ReadFileChecks::~ReadFileChecks() { delete trimmer; }

// Appends to out and returns how many texts were added, or -1 with out unchanged when glob fails.
int ReadFileChecks::globCmdLine(const std::string& text, bool noGlob, std::vector<std::string>& out) {
    if (noGlob) {
        out.push_back(text);
        return 1;
    }
    // Wildcards and '~' only: no variables, no word splitting, no command substitution.
    glob_t g;
    memset(&g, 0, sizeof g);
    // With GLOB_NOCHECK a pattern that matches nothing comes back as written, so the text of a
    // missing file still lands in out.
    const int rc = glob(text.c_str(), GLOB_NOCHECK | GLOB_TILDE, nullptr, &g);
    if (rc != 0) {
        globfree(&g);
        return -1;
    }
    for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
    const int n = int(g.gl_pathc);
    globfree(&g);
    return n;
}

// The order is ascending in spite of the name: by name, then by fewest errors. That puts the entry
// that unique will keep at the front of its group.
bool ReadFileChecks::MidGtFn(const MIDInfo& a, const MIDInfo& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.numErrors < b.numErrors;
}

bool ReadFileChecks::MidEqFn(const MIDInfo& a, const MIDInfo& b) { return a.name == b.name; }

// The lists run in parallel: mids, and midSets if given, must be as long as files. For files a, b,
// a with MIDs 1, 2 and 3 the result is a with 1 and 3, then b with 2: the first occurrence keeps
// its place and set name and gains the MIDs of the later ones.
void ReadFileChecks::uniquefyCmdLineFiles(std::vector<std::string>& files, std::vector<std::vector<MIDInfo>>& mids,
                                          std::vector<std::string>* midSets) {
    // A text without real path (a region list before a directory, a missing file) is its own key.
    std::vector<std::string> keys(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        keys[i] = realPathOf(files[i]);
        if (keys[i].empty()) keys[i] = files[i];
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].empty()) continue;
        for (size_t j = i + 1; j < files.size(); ++j) {
            if (files[j].empty() || keys[j] != keys[i]) continue;
            mids[i].insert(mids[i].end(), mids[j].begin(), mids[j].end());
            files[j].clear();
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].empty()) continue;
        files[kept] = files[i];
        mids[kept] = mids[i];
        if (midSets) (*midSets)[kept] = (*midSets)[i];
        std::vector<MIDInfo>& m = mids[kept];
        std::stable_sort(m.begin(), m.end(), MidGtFn);
        // unique removes neighbours only, hence the sort; of equal names the one with the fewest
        // errors survives.
        m.erase(std::unique(m.begin(), m.end(), MidEqFn), m.end());
        ++kept;
    }
    files.resize(kept);
    mids.resize(kept);
    if (midSets) midSets->resize(kept);
}

int ReadFileChecks::parseFileWithRegions(const std::string& text, std::string& dir, std::vector<int>& regions) {
    return ::parseFileWithRegions(text.c_str(), dir, regions, kMaxRegion);
}

// The magic number at the start decides, not the extension. The caller takes over the record
// returned; null means the file was refused.
InputFile* ReadFileChecks::checkInputFile(const std::string& realPath) {
    if (refusedNotRegular(realPath)) return nullptr;
    FILE* f = fopen(realPath.c_str(), "rb");
    if (f == nullptr) {
        warn("Error:  Unable to read input read file:  %s\n", realPath.c_str());
        return nullptr;
    }
    unsigned char head[kSffHeadBytes];
    const size_t got = fread(head, 1, sizeof head, f);
    fclose(f);
    // A file too short for the SFF header can still be a small FASTA or FASTQ file.
    if (got == sizeof head && getuint32(head) == SffFormat::MAGIC) return checkSFFFile(realPath);
    return checkOtherFile(realPath);
}

InputFile* ReadFileChecks::checkSFFFile(const std::string& realPath) {
    bool pairedEnd = false, rescore = true;
    // Testing comes first, so a rejected file leaves no link behind in the project.
    if (!testSFFFile(realPath, pairedEnd, rescore)) return nullptr;
    const std::pair<std::string, std::string> link = getUniqueFileName(realPath, ".sff");
    InputFile* file = new InputFile(link.first, link.second, "", "", false);
    file->pairedEnd = pairedEnd;
    file->rescore = rescore;
    return file;
}

bool ReadFileChecks::testSFFFile(const std::string& path, bool& pairedEnd, bool& rescore) {
    FILE* fp = fopen(path.c_str(), "rb");
    if (fp == nullptr) {
        warn("Error:  Unable to read SFF file:  %s\n", path.c_str());
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(fp, fclose);
    unsigned char fixed[kSffHeadBytes];
    getBytes(fp, sizeof fixed, fixed, path);
    SffHeader h;
    SffFormat::parseFixedHeader(fixed, h);
    if (h.magic != SffFormat::MAGIC) {
        warn("Error:  File is not an SFF file:  %s\n", path.c_str());
        return false;
    }
    if (fixed[4] != 0) {
        warn("Error:  Unsupported SFF file version number.\n");
        return false;
    }
    if (h.flowgramFormat != 1) {
        warn("Error:  Unsupported flowgram_format_code:  %d\n", int(h.flowgramFormat));
        return false;
    }
    pairedEnd = false;
    rescore = rescoreFlag;
    // Without this test a header length below the fixed size would make the subtraction negative,
    // and the cast to size_t would ask for a huge buffer.
    if (h.headerLength < kSffHeadBytes) return die("Error:  Invalid SFF file format:  %s\n", path.c_str()), false;
    // The rest of the header as its length says (at most 65,535 bytes in all).
    std::vector<unsigned char> rest(size_t(h.headerLength - kSffHeadBytes));
    if (!rest.empty()) getBytes(fp, rest.size(), rest.data(), path);

    // rescore starts as rescoreFlag and can only be switched off, when the manifest holds this
    // version text literally.
    if (h.indexLength > 0 && rescoreFlag) {
        std::string xml;
        if (SffFormat::readManifest(fp, h, path, xml) &&
            xml.find("<qualityScoreVersion>1.1.03</qualityScoreVersion>") != std::string::npos)
            rescore = false;
    }

    int count = 0;
    // The minimum is taken on unsigned 32-bit values before the cast, so a read count beyond the
    // int range cannot turn negative.
    int n = int(std::min<uint32_t>(h.numReads, kPairSampleReads));
    if (pairedEndFlag || notPairedEndFlag) n = 0;
    if (n > 0) {
        if (trimmer == nullptr) trimmer = new SeqTrim(context);
        std::vector<unsigned char> buf;
        SffEntryInfo info;
        stringbuffer bases(1024);
        uint64_t pos = h.headerLength;
        const uint64_t flowBytes = uint64_t(h.numFlows) * SffFormat::BYTES_PER_FLOW;
        for (int i = 0; i < n && SffFormat::nextEntry(fp, h, path, pos, info, buf); ++i) {
            const SffEntryHeader& e = info.header;
            // In an entry the flow values follow the header, then one flow index byte per base,
            // then the bases. A 32-byte header, 800 flow bytes and 100 bases put the first base at
            // offset 932.
            const char* b = reinterpret_cast<const char*>(buf.data()) + e.headerLength + flowBytes + e.numBases;
            bases.assign(b, b + e.numBases);
            if (trimmer->doPairedEndChecking(bases)) ++count;
        }
    }
    // pairedEndFlag wins if both flags are set. With neither, more than a fifth of the sample must
    // look paired: over 200 of 1000. With n below 5, n / 5 is 0 and one hit is enough; an empty
    // sample gives false.
    if (pairedEndFlag)
        pairedEnd = true;
    else if (notPairedEndFlag)
        pairedEnd = false;
    else
        pairedEnd = count > n / 5;
    return true;
}

// For x.sff the names tried are x.sff, x.1.sff, x.2.sff and so on, until one is free or already
// leads to realPath. Returns the link path and the real path, or two empty strings when the link
// cannot be made.
std::pair<std::string, std::string> ReadFileChecks::getUniqueFileName(const std::string& realPath,
                                                                      const std::string& ext) {
    std::string stem = baseNameOf(realPath);
    std::string linkExt;
    if (stem.size() >= ext.size() && strcasecmp(stem.c_str() + stem.size() - ext.size(), ext.c_str()) == 0) {
        stem.resize(stem.size() - ext.size());
        linkExt = ext;
        toLowerCase(linkExt);
    }
    std::string candidate;
    for (int i = 0;; ++i) {
        candidate = context->sffDir + "/" + stem + (i == 0 ? "" : "." + itos(i)) + linkExt;
        if (!exists(candidate)) break;
        const std::string target = realPathOf(candidate);
        if (target == realPath) {
            warn("Warning:  A symbolic link file for the physical file %s \n          is already present in the "
                 "project sff subdirectory, \n          and therefore will not be added in that location.\n",
                 target.c_str());
            return std::make_pair(candidate, realPath);
        }
    }
    if (symlink(realPath.c_str(), candidate.c_str()) != 0) {
        warn("Error:  Unable to link to input read file:  %s\n", realPath.c_str());
        return std::make_pair(std::string(), std::string());
    }
    linksMade.push_back(candidate);
    return std::make_pair(candidate, realPath);
}

InputFile* ReadFileChecks::checkOtherFile(const std::string& realPath) {
    bool phred64 = false;
    int style = 0;
    InputFile::FileType kind;
    InputFile::FastqScoreType score = InputFile::STANDARD_SCORES;
    InputFile::FastqAccnoType accno = InputFile::GENERAL_ACCNO;
    // FASTQ is tried first and yields the style: 1, 3 and 4 select an accession type, 2 is
    // refused, and other values keep GENERAL_ACCNO.
    if (checkFastqFile(realPath.c_str(), phred64, style)) {
        if (style == 2) {
            warn("Error:  SRA file contains SOLiD color space values, not sequence:  %s\n", realPath.c_str());
            return nullptr;
        }
        kind = InputFile::FASTQ_FILE;
        if (phred64) score = InputFile::ILLUMINA_SCORES;
        if (style == 1) accno = InputFile::SRAJOV_ACCNO;
        else if (style == 3) accno = InputFile::SRA_ACCNO;
        else if (style == 4) accno = InputFile::ILLUMINA_ACCNO;
    } else if (checkFastaFile(realPath.c_str())) {
        kind = InputFile::FASTA_FILE;
    } else {
        warn("Error:  Not an SFF, FASTA or FASTQ file:  %s\n", realPath.c_str());
        return nullptr;
    }
    // Has to come before isPairEndFile, which opens a FastaReader on the record.
    if (kind == InputFile::FASTA_FILE && qualCompanionRefused(realPath)) return nullptr;
    InputFile* file = new InputFile(false, realPath, kind, score, accno, false);
    file->pairedEnd = isPairEndFile(file);
    return file;
}

// Uses three sources in order: the forcing flags, the pair number of an SRA-style file, then a
// sample of the entries. A pair number other than 1 or 2 is not a "no"; it only passes the
// question on to the sample.
bool ReadFileChecks::isPairEndFile(InputFile* file) {
    if (pairedEndFlag || notPairedEndFlag) return pairedEndFlag;
    if (file->isFastqFile() &&
        (file->fastqAccnoType == InputFile::SRAJOV_ACCNO || file->fastqAccnoType == InputFile::SRA_ACCNO)) {
        const char pair = file->getSRAPairNumberFromFile();
        if (pair == '1' || pair == '2') return true;
    }
    int entries = 0, paired = 0;
    Sequence seq;
    if (file->isFastqFile()) {
        FastqReader reader(file, 0, 0);
        while (entries < kPairSampleEntries && !reader.isEof()) {
            seq.clear();
            if (reader.readNextAndTell(&seq, nullptr, nullptr, true, false).second == 0) break;
            ++entries;
            if (pairedFastqName(seq.accno)) ++paired;
        }
    } else {
        FastaReader reader(file, 0, 0);
        while (entries < kPairSampleEntries && !reader.isEof()) {
            seq.clear();
            reader.readNextAndTell(&seq, nullptr, nullptr, true, true);
            if (seq.accno.getLen() == 0) break;
            ++entries;
            const SeqAnnot* a = seq.annot;
            if (a && !a->templateName.empty() && (a->direction == 'F' || a->direction == 'R') &&
                !a->library.empty())
                ++paired;
        }
    }
    // Same threshold as for SFF reads: of 100 entries 21 must be paired, of 3 just one, and with
    // no entries the result is false.
    return entries / 5 < paired;
}

std::vector<std::string> ReadFileChecks::getSFFfilesInProject() {
    std::vector<std::string> names;
    DIR* dir = opendir(context->sffDir.c_str());
    if (dir == nullptr) {
        warn("Error: Cannot open the project's read directory: %s\n", context->sffDir.c_str());
        return names;
    }
    while (struct dirent* e = readdir(dir)) {
        const std::string n = e->d_name;
        const size_t dot = n.find('.');
        // Skips hidden names, names containing "..", and names with a single character before the
        // first dot, such as a.sff.
        if (n.find("..") != std::string::npos || dot == 0 || dot == 1) continue;
        names.push_back(n);
    }
    closedir(dir);
    // checkAnalysisDirectory also needs this order for its binary_search.
    std::sort(names.begin(), names.end());  // listing order is the file system's
    return names;
}

// "1,2:/run" asks for region "1,2" and path "/run"; both must match a record exactly. Without a
// colon the whole text is compared with both.
bool ReadFileChecks::isFileInProjectXML(const std::string& text) {
    const size_t colon = text.find(':');
    const std::string region = colon == std::string::npos ? text : text.substr(0, colon);
    const std::string path = colon == std::string::npos ? text : text.substr(colon + 1);
    for (const InputFile* f : context->readFiles)
        if (f != nullptr && f->region == region && f->path == path) return true;
    return false;
}

// If text is already a project record, files present in the project's sff directory are reused and
// no links are made; otherwise the regions are linked from the run's own sff directory. An empty
// regions list means the regions found there. The caller takes over the records.
std::vector<InputFile*> ReadFileChecks::checkAnalysisDirectory(const std::string& text, const std::string& realDir,
                                                               const std::vector<int>& regions) {
    std::vector<InputFile*> records;
    const std::string runName = baseNameOf(realDir);
    const size_t colon = text.find(':');
    const std::string regionText = colon == std::string::npos ? text : text.substr(0, colon);

    const std::vector<std::string> projectNames = getSFFfilesInProject();
    bool inProject = false;
    for (const std::string& name : projectNames) {
        const std::string entry = context->sffDir + "/" + name;
        if (isSymlink(entry) || !isFileInProjectXML(text)) continue;
        inProject = true;
        warn("Warning:  The read file %s \n          which was created from the region list \n          %s "
             "\n          is already present in the project sff subdirectory, \n          and therefore will not be "
             "added in that location.\n",
             name.c_str(), text.c_str());
        if (refusedNotRegular(entry)) return dropRecords(records);
        InputFile* f = new InputFile(entry, realDir, runName, regionText, false);
        bool pairedEnd = false, rescore = true;
        if (testSFFFile(entry, pairedEnd, rescore)) {
            f->pairedEnd = pairedEnd;
            f->rescore = rescore;
        }
        records.push_back(f);
    }
    if (inProject) return records;

    std::vector<int> wanted = regions;
    if (wanted.empty()) {
        const std::string runSff = realDir + "/sff";
        DIR* dir = opendir(runSff.c_str());
        if (dir == nullptr) {
            die("Error: Cannot open the sff sub-directory of the analysis directory:  %s\n", runSff.c_str());
            return records;
        }
        std::set<int> found;
        while (struct dirent* e = readdir(dir)) {
            int region;
            if (regionOfName(e->d_name, region)) found.insert(region);
        }
        closedir(dir);
        wanted.assign(found.begin(), found.end());
    }

    std::vector<std::pair<int, std::string>> pairs;
    for (int r : wanted) pairs.emplace_back(r, std::string());
    const std::vector<std::string> before = projectNames;
    // Each pair enters with an empty name; one still empty afterwards is reported below as a
    // region without data.
    if (linkRunRegionSffFiles(realDir, pairs, context->sffDir) == 0) {
        die("Error:  Unable to find run's sff files at %s/sff.\n", realDir.c_str());
        return records;
    }
    // This loop comes before the next because that one can return early, and the links already
    // made would then be missing from linksMade. Names listed before the call were there already
    // and are left out.
    for (const auto& p : pairs)
        if (!p.second.empty() && !std::binary_search(before.begin(), before.end(), p.second))
            linksMade.push_back(context->sffDir + "/" + p.second);
    for (const auto& p : pairs) {
        if (p.second.empty()) {
            die("Error:  No data found for region %s of %s.\n", itos(p.first).c_str(), realDir.c_str());
            return records;
        }
        if (refusedNotRegular(realDir + "/sff/" + p.second)) return dropRecords(records);
        const std::string link = context->sffDir + "/" + p.second;
        InputFile* f = new InputFile(link, realDir, runName, itos(p.first), false);
        bool pairedEnd = false, rescore = true;
        if (testSFFFile(link, pairedEnd, rescore)) {
            f->pairedEnd = pairedEnd;
            f->rescore = rescore;
        }
        records.push_back(f);
    }
    return records;
}

// Expects a count line, then lines of name, tab and number. A number above 0 marks a name inside
// the sff directory, which is resolved to its real path so that sortReadFiles can compare it with
// the path of a record.
void ReadFileChecks::getFilesInMetadata(Context* ctx, std::vector<std::string>& names) {
    FILE* f = fopen(ctx->sfmPath.c_str(), "r");
    if (f == nullptr) return die("Error:  Unable to read project state files.\n");
    stringbuffer line(256);
    bool first = true;
    while (line.getline(f)) {
        const char* s = line.c_str();
        if (first) {
            first = false;
            int count;
            // The count is only checked for being a number; it is not compared with the lines that
            // follow.
            if (!str2int(s, count)) {
                fclose(f);
                return die("Error:  Invalid format of project state files.\n");
            }
            continue;
        }
        const char* tab = strchr(s, '\t');
        int inSff = 0;
        if (*s == '\0' || tab == nullptr || tab == s || !str2int(tab + 1, inSff)) {
            fclose(f);
            return die("Error:  Invalid format of project state files.\n");
        }
        std::string name(s, tab);
        if (inSff > 0) {
            const std::string link = ctx->sffDir + "/" + name;
            const std::string real = realPathOf(link);
            name = real.empty() ? link : real;  // a stale link keeps its own path and matches nothing
        }
        names.push_back(name);
    }
    fclose(f);
}

// Strict comparisons, as the sort requires: larger files first, and of equal sizes the more
// recently modified.
bool ReadFileChecks::FileSortListFn(const FileSortInfo& a, const FileSortInfo& b) {
    if (a.size != b.size) return a.size > b.size;
    return a.mtime > b.mtime;
}

// Files already imported stay in front in their list order, and the rest follow by size. With c
// imported and a, b, d of 10, 30 and 20 bytes, the list a, b, c, d becomes c, b, d, a.
void ReadFileChecks::sortReadFiles() {
    std::vector<std::string> imported;
    getFilesInMetadata(context, imported);
    std::sort(imported.begin(), imported.end());
    std::vector<InputFile*> result;
    std::vector<FileSortInfo> others;
    std::vector<InputFile*>& list = context->readFiles;
    for (size_t i = 0; i < list.size(); ++i) {
        if (std::binary_search(imported.begin(), imported.end(), list[i]->path)) {
            result.push_back(list[i]);
            continue;
        }
        struct stat st;
        // Returning here leaves the project's list as it was, because result replaces it only at
        // the end.
        if (stat(list[i]->path.c_str(), &st) != 0) return die("Error:  Unable to update project state files.\n");
        FileSortInfo info;
        // An index into list, so list must not change before the sorted entries are read back.
        info.index = i;
        info.mtime = uint64_t(st.st_mtime);
        info.size = uint64_t(st.st_size);
        others.push_back(info);
    }
    // Stable: equal entries keep their list order.
    std::stable_sort(others.begin(), others.end(), FileSortListFn);
    for (const FileSortInfo& info : others) result.push_back(list[info.index]);
    list = result;
    ++context->readSetCount;
}
