/*
 * Describes one input file of reads or references, works out the names and quality source that go
 * with it, and finds the MID at the ends of a read. The constructors set the type and display
 * name; for FASTA reads they also look on disk for a companion quality file. The SRA pair number
 * is worked out on first request and kept. filterSeq depends on midList being filled beforehand
 * and returns how many bases to trim at the 5' and 3' ends, using scratch buffers that belong to
 * the calling thread.
 */
#include "project/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "align/DiffAlign.h"
#include "align/DiffUtil.h"
#include "util/Failure.h"
#include "util/stringbuffer.h"

namespace {
// Last path component as POSIX basename gives it (trailing slashes ignored).
std::string lastComponent(const std::string& p) {
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // For "/" the part after the last slash would be empty, so it is returned whole. "a/b/" gives
    // "b".
    if (s == "/") return s;
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// A regular file that opens for reading; tried without waiting, as a FIFO's open would wait for a
// writer.
bool readable(const std::string& p) {
    const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // The type is taken from the open descriptor, so it describes the very file that was opened,
    // not whatever the path names a moment later.
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

bool endsWith(const std::string& s, const char* suffix) {
    const std::string t(suffix);
    // The size test must come first: the sizes are unsigned, and a shorter s would make the
    // subtraction wrap.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Scratch of the MID filter, one per thread: the alignment record and the MID texts in the
// aligner's buffer type. Reused for every read.
struct MidScratch {
    DiffAlign align;
    stringbuffer query;
};

MidScratch& midScratch() {
    thread_local MidScratch s;
    return s;
}

void setText(stringbuffer& sb, const std::string& s) { sb.assign(s.data(), s.data() + s.size()); }
}  // namespace

// An SFF file is known by two names: displayName comes from the real path, with the region added
// when there is a run name, and sffDirFilename from the link path. ProjectCommand::findReadFile
// matches on the latter.
InputFile::InputFile(const std::string& linkPath, const std::string& p, const std::string& run,
                     const std::string& reg, bool remove)
    : fileType(SFF_FILE), path(p), projectFilePath(linkPath), runName(run), region(reg), removeFlag(remove) {
    displayName = lastComponent(path);
    if (!runName.empty()) displayName += ", region " + region;
    sffDirFilename = lastComponent(projectFilePath);
}

InputFile::InputFile(bool ref, const std::string& p, FileType type, FastqScoreType scoreType,
                     FastqAccnoType accnoType, bool remove)
    : fileType(type), path(p), refSeq(ref), fastqScoreType(scoreType), fastqAccnoType(accnoType),
      removeFlag(remove) {
    displayName = lastComponent(path);
    // References leave before the quality search, so hasQualFlag is not set here for them.
    if (refSeq) return;
    if (fileType == FASTQ_FILE)
        hasQualFlag = true;  // the qualities are inside the file
    else if (fileType == FASTA_FILE)
        findQualCompanion();
}

InputFile::InputFile(const std::string& p, FileType type, bool ref) : fileType(type), path(p), refSeq(ref) {
    displayName = lastComponent(path);
}

// For "reads.fna" this tries "reads.fna.qual" first and then "reads.qual". If neither can be read,
// qualPath and hasQualFlag stay as they were.
void InputFile::findQualCompanion() {
    std::string candidate = path + ".qual";
    if (!readable(candidate)) {
        const size_t dot = path.rfind('.');
        if (dot == std::string::npos) return;
        candidate = path.substr(0, dot) + ".qual";
        if (!readable(candidate)) return;
    }
    qualPath = candidate;
    hasQualFlag = true;
}

std::string InputFile::getQualPath() const {
    // FASTQ reads also have qualities but no separate file, so the file type is checked as well as
    // the flag.
    SAFE_ASSERT(hasQual() && fileType == FASTA_FILE);
    return qualPath;
}

// Replaces the path and the display name built from it; sffDirFilename stays tied to the link
// path.
void InputFile::setPath(const std::string& newPath) {
    if (refSeq) SAFE_ASSERT(isFastaFile());
    else if (!isFastaFile() && !isFastqFile()) SAFE_ASSERT(isSFFFile());
    path = newPath;
    displayName = lastComponent(path);
}

char InputFile::getSRAPairNumberFromFile() {
    if (sraPairNumberKnown) return sraPairNumber;
    // Marked as known before the checks, so later calls return the stored value, which is a blank
    // when there is no pair number.
    sraPairNumberKnown = true;
    sraPairNumber = ' ';
    if (fileType != FASTQ_FILE || (fastqAccnoType != SRAJOV_ACCNO && fastqAccnoType != SRA_ACCNO))
        return sraPairNumber;
    // The two lengths fit "SRR" plus six characters plus ".fastq" (15), and the same with "_1" or
    // "_2" before the extension (17). In the longer form index 9 is the underscore and index 10
    // the digit.
    SAFE_ASSERT(displayName.length() == 15 || displayName.length() == 17);
    if (displayName.length() < 3) return sraPairNumber;  // reached only while exiting
    SAFE_ASSERT(displayName[0] == 'S' && displayName[1] == 'R' && displayName[2] == 'R');
    SAFE_ASSERT(endsWith(displayName, ".fastq"));
    if (displayName.length() == 17) {
        SAFE_ASSERT(displayName[9] == '_');
        SAFE_ASSERT(displayName[10] == '1' || displayName[10] == '2');
        sraPairNumber = displayName[10];
    }
    return sraPairNumber;
}

// Returns (bases to trim at 5', bases to trim at 3'), or (-2, -2) when no single MID fits the
// start of the read. A 3' end that is not found gives 0 there and does not reject the read.
std::pair<int, int> InputFile::filterSeq(const stringbuffer& seq) {
    const int midListSize = (int)midList.size();
    SAFE_ASSERT(midListSize > 0);
    const std::pair<int, int> reject(-2, -2);
    if (midListSize <= 0) return reject;

    MidScratch& s = midScratch();
    DiffAlign& a = s.align;
    a.clear();
    const int readLen = seq.getLen();
    const char* read = seq.c_str();

    // Exact prefix: the first MID in list order wins.
    int chosen = -1, trim5 = 0;
    for (int i = 0; i < midListSize; ++i) {
        const std::string& mid = midList[i].seq;
        // Without this test memcmp could read past the end of a short read.
        if ((int)mid.size() > readLen) continue;
        if (memcmp(read, mid.data(), mid.size()) == 0) {
            chosen = i;
            trim5 = (int)mid.size();
            break;
        }
    }

    // Otherwise the alignment with the fewest differences covering the whole MID; a tie rejects.
    if (chosen < 0) {
        int best = -1, bestDiff = 0, ties = 0, bestTrim = 0;
        for (int i = 0; i < midListSize; ++i) {
            const MIDInfo& m = midList[i];
            const int midLen = (int)m.seq.size();
            if (midLen > readLen) continue;
            setText(s.query, m.seq);
            a.clear();
            const int cols = DiffUtil::diff(s.query, 1, 0, seq, 1, 0, m.numErrors, false, true, a, false);
            // An alignment counts only if it spans the MID from its first to its last base; a
            // partial one would favour MIDs that merely share a piece with the read.
            if (cols <= 0 || a.queryEnd - a.queryStart + 1 != midLen) continue;
            // A strictly better alignment resets the tie count. Differences of 1, 1, 0 pick the
            // third MID, while 2, 1, 1 end with two ties and reject the read.
            if (best < 0 || a.diff < bestDiff) {
                best = i;
                bestDiff = a.diff;
                ties = 1;
                // The trim is the length covered in the read, not in the MID: with one base
                // missing from the read, a 10-base MID trims 9.
                bestTrim = a.subjEnd - a.subjStart + 1;
            } else if (a.diff == bestDiff) {
                ties++;
            }
        }
        if (best < 0 || ties != 1 || bestTrim == 0) return reject;
        chosen = best;
        trim5 = bestTrim;
    }

    // 3' end: the MID's own 3' sequence, else its 5' sequence read through from the other end.
    const MIDInfo& m = midList[chosen];
    int trim3 = 0;
    // The record still holds the last 5' alignment, so it is emptied before the 3' search.
    a.clear();
    if (m.hasThreepSeq) {
        const int len = (int)m.threepSeq.size();
        setText(s.query, m.threepSeq);
        const int cols = DiffUtil::diff(s.query, len, 1, seq, readLen, 1, m.threepNumErrors, false, true, a, false);
        // The read is walked from its end, so its start coordinate is the larger one: from 100
        // down to 91 is 100 - 91 + 1 = 10 bases. Here the MID runs downwards too.
        if (cols > 0 && a.queryStart - a.queryEnd + 1 == len) trim3 = a.subjStart - a.subjEnd + 1;
    } else {
        const int len = (int)m.seq.size();
        setText(s.query, m.seq);
        const int cols = DiffUtil::diff(s.query, 1, 0, seq, readLen, 1, m.numErrors, false, true, a, false);
        // The MID runs upwards in this case while the read still runs downwards, hence the
        // opposite order of subtraction for the two lengths.
        if (cols > 0 && a.queryEnd - a.queryStart + 1 == len) trim3 = a.subjStart - a.subjEnd + 1;
    }
    return std::make_pair(trim5, trim3);
}
