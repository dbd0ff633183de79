/*
 * Turns sample descriptions into rows of a project's multiplexing metadata. The samples come from
 * a tab-separated sheet, or from a name followed by mids@run on the command line, which
 * seekCommandLineSample first writes out as a one-line sheet so that both take the same path.
 * processTsvFile reads that sheet line by line, checks the name, completes the run list and the
 * import options, checks for clashing MID-run pairs and appends the row. The checks for repeated
 * names and pairs start afresh with each processTsvFile call and so cover one sheet.
 */
#include "barcodes/SampleSheet.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "project/Context.h"
#include "project/ProjectDirectory.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

// A relative name: creating, reading and unlinking it all refer to the working directory at that
// moment.
const char* const SampleSheet::defaultSheet = "default.tsv";

namespace {
// Pieces between separators: empty pieces between two count, a trailing empty one does not.
std::vector<std::string> cut(const std::string& text, char sep) {
    // Stopping at text.size() is what drops a trailing empty piece: "r1," leaves start at 3, the
    // length, and gives just "r1". Empty text gives no pieces at all, which getRunList and
    // processTsvFile test for.
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(sep, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Text made up of blanks alone comes back empty; blanks inside the text are kept.
std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n\f\v";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// The command-line sheet is removed on every exit, failures included.
void removeDefaultSheet() { unlink(SampleSheet::defaultSheet); }
}  // namespace

std::string SampleSheet::getVelImportArgs(int argc, const std::vector<std::string>& argv) {
    static const std::set<std::string> flags = {"-d", "-noglob", "-nor", "-nosort", "-np", "-p", "-r"};
    static const std::set<std::string> valued = {"-custom", "-lib", "-mcf"};
    // The leading blank separates these options from text they are appended to, as processTsvFile
    // does with the fourth column. Without any options the result is this single blank, not an
    // empty string.
    std::string text = " ";
    for (int i = 1; i < argc; ++i) {
        const std::string& a = argv[size_t(i)];
        if (flags.count(a) != 0) {
            text += a + " ";
        } else if (valued.count(a) != 0) {
            text += a + " ";
            // Advancing i here consumes the value, so it is not looked up as an option itself. A
            // valued option at the very end is passed on without a value.
            if (i + 1 < argc) text += argv[size_t(++i)] + " ";
        }
    }
    return text;
}

// Looks for the first argument with an '@' and takes the argument before it as the sample name:
// "S1 M1,M2@r1" becomes a row with S1, "M1,M2" and r1. Returns false, with sheetPath untouched,
// when there is no such argument.
bool SampleSheet::seekCommandLineSample(int argc, const std::vector<std::string>& argv, std::string& sheetPath,
                                        const std::string& importArgs) {
    for (int i = 1; i < argc; ++i) {
        const std::string& a = argv[size_t(i)];
        const size_t at = a.find('@');
        if (at == std::string::npos) continue;
        const std::string mids = a.substr(0, at);
        const size_t next = a.find('@', at + 1);
        // The run ends at a second '@' and the rest is dropped: in "M@r@x" the positions are 1 and
        // 3, so one character, "r", is taken.
        const std::string run = a.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        // "M@" names no run and ends the search; later arguments are not tried.
        if (run.empty()) return false;
        // O_EXCL makes the open fail if the name already exists, so a file of the user's is not
        // overwritten.
        const int fd = open(defaultSheet, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) FileWrite::failOpen(defaultSheet, "Error: couldn't write sample name to multiplexing config file.\n", errno);
        // Registered after the open has succeeded, so that a default.tsv this process did not
        // create is not deleted at exit.
        atexit(removeDefaultSheet);
        const std::string line = argv[size_t(i - 1)] + "\t" + mids + "\t" + run + "\t" + importArgs + "\n";
        const bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
        // Kept before close, which can overwrite errno. The close stands first in the condition
        // below so that the descriptor is released after a failed write too.
        const int e = ok ? 0 : errno;
        if (close(fd) != 0 || !ok)
            FileWrite::fail(defaultSheet, "Error: couldn't write sample name to multiplexing config file.\n", ok ? errno : e);
        sheetPath = defaultSheet;
        return true;
    }
    return false;
}

std::string SampleSheet::getRunList(const std::string& dataPath, const std::vector<std::string>& runs,
                                    const std::string& sheetRuns) {
    std::string prefix = dataPath;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::vector<std::string> pieces = cut(sheetRuns, ',');
    // An empty run column falls back to the command-line runs. A lone "," does not, since it cuts
    // into one empty piece.
    if (pieces.empty()) pieces = runs;
    std::string list;
    for (size_t i = 0; i < pieces.size(); ++i) list += (i == 0 ? "" : ",") + prefix + pieces[i];
    return list;
}

// Builds every MID-run combination of the sample and compares it with those of the samples
// accepted before: "M1,M2" with "r1,r2" gives four pairs. Pairs are not compared within the sample
// itself, and a sample without MIDs has none that could clash.
bool SampleSheet::checkForDups(SampleDups& dups, const std::string& name, const std::string& mids,
                               const std::string& runList) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& mid : cut(mids, ','))
        for (const std::string& run : cut(runList, ',')) pairs.emplace_back(trimmed(mid), trimmed(run));
    for (const auto& p : pairs) {
        for (const auto& earlier : dups) {
            for (const auto& q : earlier.second) {
                if (p == q) {
                    printf("Error: %s and %s both have mid-run combination %s-%s.\n", earlier.first.c_str(),
                           name.c_str(), p.first.c_str(), p.second.c_str());
                    fflush(stdout);
                    return true;
                }
            }
        }
    }
    // Recorded only once no pair has clashed; a refused sample leaves dups unchanged.
    dups[name] = pairs;
    return false;
}

bool SampleSheet::isValidSampleName(const std::string& name) {
    // Tabs and line ends are refused because the name is the first field of a tab-separated row,
    // which they would split.
    return isSafePathComponent(name) && name.find_first_of("\t\r\n") == std::string::npos;
}

int SampleSheet::processTsvFile(Context& ctx, const std::string& sheetPath, const std::string& dataPath,
                                const std::vector<std::string>& runs, const std::string& importArgs) {
    // The word "clear" in place of a path deletes the sample list; the caller tells this from a
    // count of samples by the -1.
    if (sheetPath == "clear") {
        unlink(ctx.multiplexingMetadataPath.c_str());
        return -1;
    }
    FILE* sheet = fopen(sheetPath.c_str(), "r");
    if (sheet == nullptr) {
        warn("Error: unable to open sample file %s\n", sheetPath.c_str());
        safeExit(-1);
        return -1;
    }
    FILE* list = FileWrite::open(ctx.multiplexingMetadataPath, "a");
    if (list == nullptr) {
        // Saved because the fclose that follows may change errno.
        const int e = errno;
        fclose(sheet);
        FileWrite::failOpen(ctx.multiplexingMetadataPath,
                            ("Error: couldn't open file " + ctx.multiplexingMetadataPath + " for writing.\n").c_str(), e);
        return -1;
    }

    std::set<std::string> seen;
    SampleDups dups;
    int count = 0;
    // At most 19999 characters at a time: the rest of a longer line is read as the next line.
    std::vector<char> buf(20000);
    while (fgets(buf.data(), int(buf.size()), sheet) != nullptr) {
        std::string line = buf.data();
        if (line[0] == '#') {
            // Comment lines are copied unchanged, newline included, and are not counted as
            // samples.
            fputs(line.c_str(), list);
            continue;
        }
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::vector<std::string> cols = cut(line, '\t');
        // An empty line gives no columns and is skipped. A line starting with a tab gives an empty
        // name instead, which isValidSampleName refuses.
        if (cols.empty()) continue;
        const std::string name = cols[0];
        if (!seen.insert(name).second) {
            fclose(sheet);
            fclose(list);
            die("Error: Sample name %s used more than once in %s.\n", name.c_str(), sheetPath.c_str());
            return -1;
        }
        // The name becomes the sample's sub-project directory.
        if (!isValidSampleName(name)) {
            fclose(sheet);
            fclose(list);
            die("Error: Invalid sample name \"%s\" in %s.\n", name.c_str(), sheetPath.c_str());
            return -1;
        }
        // A sheet line may leave out its runs only if the command line supplies some.
        if (cols.size() < 3 && runs.empty()) {
            fclose(sheet);
            fclose(list);
            warn("Error:  No runs or read files specified on the command line or in sample file %s.\n",
                 sheetPath.c_str());
            safeExit(-1);
            return -1;
        }
        const std::string runList = getRunList(dataPath, runs, cols.size() >= 3 ? cols[2] : "");
        // Short lines are padded with empty fields so that columns 1 and 3 can be used below;
        // columns past the fourth are not written.
        cols.resize(std::max<size_t>(cols.size(), 4));
        cols[3] += importArgs;
        if (checkForDups(dups, name, cols[1], runList)) {
            fclose(sheet);
            fclose(list);
            die("VelBarcodes failed.\n");
            return -1;
        }
        fprintf(list, "%s\t%s\t%s\t%s\n", name.c_str(), cols[1].c_str(), runList.c_str(), cols[3].c_str());
        fflush(list);
        ++count;
    }
    fclose(sheet);
    // Comment lines copied after the last sample may still be buffered, so the close can be where
    // writing them fails.
    if (fclose(list) != 0) {
        warn("Error: couldn't open file %s for writing.\n", ctx.multiplexingMetadataPath.c_str());
        safeExit(-1);
        return -1;
    }
    return count;
}
