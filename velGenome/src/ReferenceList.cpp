/*
 * Turns command-line arguments into an ordered list of reference file records. addAll settles what
 * an argument names and sends directories through addDirectory, which filters and orders their
 * entries; single files go straight to append, which makes the record under the real path.
 * Unusable files and unstorable paths gather in errors and end the process after the last
 * argument, while missing paths and unreadable directories end it at once. A caller that gets past
 * addAll therefore has a complete list and takes it over with release.
 */
#include "genome/ReferenceList.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "project/InputFile.h"
#include "project/ProjectDirectory.h"
#include "reads/ReadFileCheck.h"
#include "util/Failure.h"

namespace {
const char kMrnaFile[] = "refMrna.fa";

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Avoids a doubled slash: "/ref/" and "/ref" both give "/ref/a.fa" for a.fa.
std::string joinPath(const std::string& dir, const std::string& name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The -1 sends names such as chrUn on to the byte comparison.
int mxyRank(char c) { return c == 'M' ? 0 : c == 'X' ? 1 : c == 'Y' ? 2 : -1; }
}  // namespace

ReferenceList::~ReferenceList() {
    for (InputFile* f : files) delete f;
}

// The swap leaves the member list empty, so the destructor no longer deletes the records handed
// out.
std::vector<InputFile*> ReferenceList::release() {
    std::vector<InputFile*> out;
    out.swap(files);
    return out;
}

// Equal numbers fall through: for chr10.fa and chr10_random.fa the %c reads '1', which has no
// rank, and the byte comparison puts '.' before '_'. A number against a letter, as in chr9.fa and
// chrM.fa, ends there too.
bool ReferenceList::chrNameSortFn(const std::string& a, const std::string& b) {
    int na = 0, nb = 0;
    if (sscanf(a.c_str(), "chr%d", &na) == 1 && sscanf(b.c_str(), "chr%d", &nb) == 1 && na != nb) return na < nb;
    char ca = 0, cb = 0;
    if (sscanf(a.c_str(), "chr%c", &ca) == 1 && sscanf(b.c_str(), "chr%c", &cb) == 1 && mxyRank(ca) >= 0 &&
        mxyRank(cb) >= 0)
        return mxyRank(ca) < mxyRank(cb);
    return a < b;
}

void ReferenceList::append(const std::string& path) {
    const std::string real = realPathOf(path);
    SAFE_ASSERT(!real.empty());
    // Tabs and newlines end the fields and lines of the project's state files, which hold the path.
    if (real.find_first_of("\t\n") != std::string::npos) {
        // The path is shown with its control characters spelled out, so the message keeps to one
        // line.
        std::string shown;
        for (char c : real) shown += c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
        errors += "Error:  Reference file path holds a tab or a newline, which the project state files cannot "
                  "hold:  " + shown + "\n";
        return;
    }
    files.push_back(new InputFile(real, InputFile::FASTA_FILE, true));
}

void ReferenceList::addDirectory(const std::string& dir, bool genomePackage) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) die("Error: Cannot open the reference directory:  %s\n", dir.c_str());
    // By name, so that the list does not depend on the file system's listing order.
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());

    int added = 0, chrAdded = 0;
    for (const std::string& name : names) {
        const std::string path = joinPath(dir, name);
        struct stat st;
        // An entry that cannot be examined, such as a dangling link, ends the process instead of
        // being left out of the reference silently.
        if (stat(path.c_str(), &st) != 0)
            die("Error:  Unable to access files in reference directory:  %s\n", dir.c_str());
        // Subdirectories are not descended into.
        if (S_ISDIR(st.st_mode)) continue;
        if (genomePackage) {
            // The name filters hold for genome packages alone; a directory given by path
            // contributes its FASTA files whatever they are called.
            if (cdna && name != kMrnaFile) continue;
            // Without the random option chr1_random.fa is left out and chr1.fa stays.
            if (!random && name.compare(0, 3, "chr") == 0 && name.find('_') != std::string::npos) continue;
        }
        if (!checkFastaFile(path.c_str())) continue;
        append(path);
        ++added;
        if (name.compare(0, 3, "chr") == 0) ++chrAdded;
    }
    if (added == 0) {
        if (cdna) die("Error:  No FASTA file \"%s\" was found in reference directory:  %s\n", kMrnaFile, dir.c_str());
        die("Error:  No FASTA files were found in reference directory:  %s\n", dir.c_str());
    }
    // Chromosome order applies when more than three quarters of the added files start with "chr".
    // The division rounds down: with 10 files the limit is 7, so 8 are needed. The sort covers the
    // whole list, files of earlier arguments included.
    if (chrAdded > 3 * added / 4) {
        // Stable: files equal in chromosome order keep their (sorted) listing order.
        std::stable_sort(files.begin(), files.end(), [](const InputFile* x, const InputFile* y) {
            return chrNameSortFn(x->displayName, y->displayName);
        });
    }
}

void ReferenceList::addAll(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        std::string source = arg;
        bool genomePackage = false;
        // An existing path wins over a genome package of the same name.
        if (!exists(arg)) {
            const std::string genome = joinPath(goldenPath, arg);
            // Without a golden path the joined name would be "/" plus the argument, so
            // hasGoldenPath is tested first to keep a root-level entry from passing as a package.
            if (!hasGoldenPath || !exists(genome))
                die("Error:  Reference file/directory does not exist:  %s\n", arg.c_str());
            source = genome + "/" + (cdna ? "bigZips" : "chromosomes");
            if (!exists(source)) die("Error:  Reference file/directory does not exist:  %s\n", source.c_str());
            genomePackage = true;
        }
        if (isDirectory(source))
            addDirectory(source, genomePackage);
        else if (checkFastaFile(source.c_str()))
            append(source);
        else
            errors += "Error:  File is not a fasta file, directory or genome name:  " + arg + "\n";
    }
    // Passed as data to "%s", since a file name in the text may hold a percent sign.
    if (!errors.empty()) die("%s", errors.c_str());
}
