/*
 * Opens and finishes the ACE output, names its reads and copies PHD entries. The number of contigs
 * and reads is known only at the end, so openACEFiles leaves a blank of fixed width after "AS "
 * and closeACEFiles fills it in. In between, closeCurrentACEContig ends each contig,
 * setACEReadAccnoAssy derives read names from the contigs around a piece, and writePhdFile copies
 * one entry of an existing PHD file. Position, counters and file pointers live in aceStats, which
 * openACEFiles has to set up first.
 */
#include "output/OutputPhase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace {

// 7 + 1 + 8 characters, the least width this format can produce.
const int HEADER_ROOM = 16;  // "%7d %-8d"

/// Creates the directory unless it exists; dies with message otherwise.
void makeDir(const std::string& path, const char* message) {
    // stat follows links, so a link to a directory is accepted. Anything else under that name
    // makes mkdir fail, which ends the program.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    if (mkdir(path.c_str(), 0777) != 0) die("%s", message);
}

/// Writes the ACE header placeholder; returns the position of the counts.
int64_t writeHeaderPlaceholder(FILE* f) {
    fputs("AS ", f);
    const int64_t pos = int64_t(ftello(f));
    fprintf(f, "%*s\n", HEADER_ROOM, "");
    return pos;
}

/// Moves the bytes of the file from `from` to its end by `shift` bytes towards the end.
bool shiftTail(int fd, int64_t from, int64_t shift) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    std::vector<char> buf(1 << 16);
    // Works from the end backwards, because copying forwards would overwrite bytes not yet read.
    // With 100000 bytes and `from` 19, the first round moves [34464, 100000) and the second [19,
    // 34464). The bytes just after `from` keep their old content until the caller overwrites them.
    for (int64_t end = int64_t(st.st_size); end > from;) {
        const int64_t n = std::min<int64_t>(int64_t(buf.size()), end - from);
        const int64_t at = end - n;
        if (pread(fd, buf.data(), size_t(n), off_t(at)) != ssize_t(n)) return false;
        if (pwrite(fd, buf.data(), size_t(n), off_t(at + shift)) != ssize_t(n)) return false;
        end = at;
    }
    return true;
}

bool startsWith(const char* line, const char* key) { return strncmp(line, key, strlen(key)) == 0; }

/// The value after key: leading white space skipped, up to the end of the line.
std::string valueAfter(const char* line, const char* key) {
    // The line must already be known to start with key; otherwise this could step past its end.
    const char* p = line + strlen(key);
    while (*p == ' ' || *p == '\t') p++;
    const char* e = p + strlen(p);
    while (e > p && (e[-1] == '\n' || e[-1] == '\r')) e--;
    return std::string(p, size_t(e - p));
}

}  // namespace

void OutputPhase::openACEFiles() {
    ACEInfo& ace = aceStats;
    // Created once and kept if the files are opened again; the destructor frees it.
    if (ace.workContig == nullptr) ace.workContig = new OutputContig();
    ace.aceFile = nullptr;
    aceResult = nullptr;
    const int mode = context->aceMode;
    const std::string name = isotigOutput ? "JovIsotigs.ace" : "JovContigs.ace";
    const std::string outDir = context->typeDir;
    if (mode == Context::ACE_FILE_MODE) {
        aceResult = results.add(outDir + "/" + name);
        ace.aceFile = aceResult->file();
        ace.headerPos = writeHeaderPlaceholder(ace.aceFile);
    } else if (mode == Context::ACE_DIR_MODE) {
        ace.dirPath = outDir + "/ace";
        makeDir(ace.dirPath, "Error:  Unable to create ACE directory.\n");
    } else if (mode == Context::ACE_CONSED_MODE) {
        const std::string consed = outDir + "/consed";
        makeDir(consed, "Error:  Unable to create 'consed' directory.\n");
        ace.chromatDir = consed + "/chromat_dir";
        makeDir(ace.chromatDir, "Error:  Unable to create 'consed/chromat_dir' directory.\n");
        const std::string editDir = consed + "/edit_dir";
        makeDir(editDir, "Error:  Unable to create 'consed/edit_dir' directory.\n");
        makeDir(consed + "/phd_dir", "Error:  Unable to create 'consed/phd_dir' directory.\n");
        // An old link (or file) goes; a real directory is never removed, let alone recursed into.
        const std::string link = consed + "/sff_dir";
        struct stat st;
        // lstat looks at the link itself, so a link to a directory does not count as a directory
        // and a dangling link is still found and removed. If nothing is there, the condition is
        // false and the link is simply created.
        if (lstat(link.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || unlink(link.c_str()) != 0))
            die("Error:  Unable 1 to create symbolic link '%s' to SFF directory: %s\n", link.c_str(),
                context->sffDir.c_str());
        if (symlink(context->sffDir.c_str(), link.c_str()) != 0)
            die("Error:  Unable 2 to create symbolic link '%s' to SFF directory: %s\n", link.c_str(),
                context->sffDir.c_str());
        aceResult = results.add(editDir + "/" + name + ".1");
        ace.aceFile = aceResult->file();
        ace.headerPos = writeHeaderPlaceholder(ace.aceFile);
        // Both variants get a PHD ball, but in different places: beside the ACE file here, or in a
        // directory of its own below, which closeACEFiles then refers to from the ACE file.
        if (context->aceConsed16) {
            ace.phdBallFile = results.open(editDir + "/phd.ball");
            FILE* rc = results.open(editDir + "/.consedrc");
            fputs("consed.checkIfTooManyWalks: false\n"
                  "consed.alwaysRunProgramToGetChromats: true\n"
                  "consed.programToRunToGetChromats: velTrace\n"
                  "consed.uncompressedChromatDirectory: /tmp\n"
                  "consed.fakeReadsSpecifiedByFilenameExtension: false\n"
                  "consed.primersBadLibrariesFile:  badLibraries.txt\n",
                  rc);
            fputs("JovPairedRead\n", results.open(editDir + "/badLibraries.txt"));
        } else {
            makeDir(consed + "/phdball_dir", "Error:  Unable to create 'consed/phdball_dir' directory.\n");
            ace.phdBallFile = results.open(consed + "/phdball_dir/phd.ball.1");
        }
    }
    ace.contigOpen = false;
    ace.contigName = "scaffold0";
    ace.inRegion = false;
    ace.numContigs = ace.contigIdx = ace.numReads = ace.numExtraReads = 0;
    ace.curScaffold = -1;
}

void OutputPhase::closeACEFiles() {
    ACEInfo& ace = aceStats;
    const int mode = context->aceMode;
    // In directory mode each contig has a file and a header of its own, so there is nothing to
    // finish here. A second call also ends here, since the pointer is cleared below.
    if ((mode != Context::ACE_FILE_MODE && mode != Context::ACE_CONSED_MODE) || ace.aceFile == nullptr) return;
    FILE* f = ace.aceFile;
    if (mode == Context::ACE_CONSED_MODE && !context->aceConsed16)
        fputs("\nWA{\nphdBall velmor 080416:144002\n../phdball_dir/phd.ball.1\n}\n\n", f);
    // Mapping and assembly count their contigs in different fields. Without any contig the read
    // count is written as 0 too.
    const int contigs = context->isMapping() ? ace.numContigs : ace.contigIdx;
    const int reads = contigs == 0 ? 0 : ace.numReads + ace.numExtraReads;
    char counts[64];
    const int n = snprintf(counts, sizeof counts, "%7d %-8d", contigs, reads);
    // The buffered tail must be in the file before shiftTail reads it through a second descriptor.
    if (fflush(f) != 0) aceResult->fail("Error:  Unable to write output file.\n");
    if (n > HEADER_ROOM) {
        // Counts wider than the placeholder: make room so that they never run into the next line.
        const int fd = ::open(aceResult->tempPath().c_str(), O_RDWR | O_CLOEXEC);
        // For 3 contigs and 123456789 reads the text has 7 + 1 + 9 = 17 characters, so everything
        // from the line break on moves by 1 before the counts are written.
        const bool ok = fd >= 0 && shiftTail(fd, ace.headerPos + HEADER_ROOM, n - HEADER_ROOM) &&
                        pwrite(fd, counts, size_t(n), off_t(ace.headerPos)) == ssize_t(n);
        if (fd >= 0) ::close(fd);
        if (!ok) FileWrite::fail(aceResult->destPath(), "Error:  Unable to write output file.\n", errno);
        fseeko(f, 0, SEEK_END);
    } else {
        // The format never yields fewer than 16 characters, so here it is exactly 16 and the blank
        // is replaced byte for byte. Seeking back to the end keeps the position where it was after
        // the last entry.
        fseeko(f, off_t(ace.headerPos), SEEK_SET);
        fwrite(counts, 1, size_t(n), f);
        fseeko(f, 0, SEEK_END);
    }
    fflush(f);
    // The files are closed when the phase's result files are committed.
    ace.aceFile = nullptr;
    ace.phdBallFile = nullptr;
}

// Needs at least one contig opened before, or at() throws. An assembly contig is merely marked
// closed; a mapped contig also gets a record for its own consensus, which is then listed among the
// reads.
void OutputPhase::closeCurrentACEContig() {
    ACEInfo& ace = aceStats;
    OutputContig* record = ace.contigs.at(size_t(ace.contigIdx - 1));
    record->open = false;
    if (context->isMapping() && context->aceMode != Context::NO_ACE_MODE) {
        // The index of the last column: 499 for a consensus of 500, -1 for an empty one.
        record->end = int(ace.workContig->consensus.size()) - 1;
        OutputRead* r = takeOutputRead();
        // A null read id together with a reference index is what tells this record from a real
        // read, for instance when writeAceReadRecord picks the chromatogram name.
        r->seqId = INTNULL;
        r->refIndex = ace.contigIdx - 1;
        r->name = record->name;
        r->complemented = false;
        r->mapStart = record->start;
        r->mapEnd = record->end;
        r->alignedSeq = record->consensus;  // the mapped contig's own consensus
        // The same record goes into two indexes, so whoever frees records has to drop duplicates
        // first, as the destructor does.
        ace.reads.emplace(INTNULL, std::make_pair(1, r));
        record->reads.emplace(INTNULL, std::make_pair(1, r));
        ace.numReads++;
        ace.workContig->numReads++;
    }
    ace.contigOpen = false;
}

// Builds the ACE name of one piece of a read, for example "abcSID7.12-80.fm3.to5.pr9": accession,
// id, range in the read, the contigs it comes from and goes to, and the contig of its mate. The
// record's id, range, strand and reference index must be set before. The range is part of the
// name, so the name has to be built again when the piece grows.
void OutputPhase::setACEReadAccnoAssy(Alignment* alignment, int row, OutputRead* read, int scaffoldIndex) {
    const int id = read->seqId;
    const int lo = std::min(read->alignStart, read->alignEnd), hi = std::max(read->alignStart, read->alignEnd);
    const std::vector<bool>& written = scaffoldList->contigFlags;
    // Gives the contig number of a node, or INTNULL if that contig is not flagged as written or
    // its number lies outside the flags, so names refer only to flagged contigs.
    auto writtenContig = [&](ChordNodePtr n) {
        const Chord* c = chordMatrix->getChord(n->getChordId());
        const int num = c != nullptr ? c->getContigId() : INTNULL;
        return num != INTNULL && num >= 0 && size_t(num) < written.size() && written[size_t(num)] ? num : INTNULL;
    };

    // Neighbour contigs: the written contigs of the read's nodes before and after this one.
    int before = INTNULL, after = INTNULL;
    bool found = false;
    // `before` is overwritten until the node covering this piece is met, and `after` takes the
    // first hit behind it. For written contigs 3, 5, this piece, 8, 9 the result is 5 and 8. If no
    // node covers the piece, all of them count as before.
    for (ChordNodePtr n = id != INTNULL ? chordMatrix->getSeqList(id) : nullptr; n != nullptr; n = n->getSeqNext()) {
        if (!found && n->getSeqAbsStart() <= lo && n->getSeqAbsEnd() >= hi) {
            found = true;
            continue;
        }
        const int num = writtenContig(n);
        if (num == INTNULL) continue;
        if (!found)
            before = num;
        else if (after == INTNULL)
            after = num;
    }
    // A complemented read runs backwards through the contig, so its neighbours swap: 5 and 8 above
    // give ".fm8.to5".
    const int fm = read->complemented ? after : before;
    const int to = read->complemented ? before : after;

    std::string& name = read->name;
    name.clear();
    if (name.capacity() < 64) name.reserve(64);
    if (!context->sqoFlag) {
        aceRowAccno.clear();  // kept between reads: no allocation per read
        alignment->getRowAccNo(row, aceRowAccno);
        name.assign(aceRowAccno.c_str(), size_t(aceRowAccno.getLen()));
    }
    if (name.empty()) {  // sqo, or a row without its read loaded
        const char* a = seqCache->getAccno(id);
        name = a != nullptr ? a : "";
    }
    if (!context->npoFlag) name += "SID" + std::to_string(id);
    if (!context->ripMode) {
        if (context->cDNAMode) {
            const Scaffold* s = scaffoldList->getScaffold(scaffoldIndex);
            name += ".iso" + std::to_string(s != nullptr ? s->isotigNum : INTNULL);
        }
        // The range is added only when the piece is not the whole read. lo and hi are sorted for
        // this test, but the text keeps the alignment's order, so a complemented piece can read
        // ".80-12".
        if (lo != 1 || hi != seqCache->getSeqLength(id))
            name += "." + std::to_string(read->alignStart) + "-" + std::to_string(read->alignEnd);
        if (fm != INTNULL) name += ".fm" + std::to_string(fm);
        if (to != INTNULL) name += ".to" + std::to_string(to);
        // A mate is named only for pairs the chord matrix reports as matching, and only when its
        // first node lies in a written contig.
        if (seqCache->isPairedRead(id) && chordMatrix->isMatchingPair(id)) {
            const int mate = seqCache->getPairOtherId(id);
            const int num = writtenContig(chordMatrix->getSeqList(mate));
            if (num != INTNULL) name += ".pr" + std::to_string(num);
        }
    }
    // Keeps the name of a real read from looking like that of a contig or scaffold; the reference
    // records are left alone.
    if (id != INTNULL && read->refIndex == INTNULL &&
        (name.find("contig") != std::string::npos || name.find("scaffold") != std::string::npos))
        name += ".read";
}

// Copies one PHD entry under a new name. It returns false, with nothing written to out, when the
// source cannot be opened or positioned.
bool OutputPhase::writePhdFile(FILE* out, const std::string& readName, const std::string& phdPath,
                               const std::string& chromatName, OutputRead* read) {
    std::string path = phdPath;
    long offset = 0;
    // Digits after the last ":::" are a byte offset: "a.ball:::2048" opens a.ball and starts
    // reading at byte 2048. With any other ending the whole string is the path.
    const size_t colons = path.rfind(":::");
    if (colons != std::string::npos && colons + 3 < path.size() &&
        path.find_first_not_of("0123456789", colons + 3) == std::string::npos) {
        offset = strtol(path.c_str() + colons + 3, nullptr, 10);
        path.resize(colons);
    }
    FILE* in = fopen(path.c_str(), "r");
    if (in == nullptr) return false;
    if (offset != 0 && fseek(in, offset, SEEK_SET) != 0) {
        fclose(in);
        return false;
    }
    stringbuffer line;
    bool begun = false;
    while (line.getline(in)) {
        const char* l = line.c_str();
        if (startsWith(l, "BEGIN_SEQUENCE")) {
            // The next entry begins here; a source with several entries must yield just one.
            if (begun) break;
            begun = true;
            fprintf(out, "BEGIN_SEQUENCE %s\n", readName.c_str());
            continue;
        }
        if (!chromatName.empty() && startsWith(l, "CHROMAT_FILE:")) {
            fprintf(out, "CHROMAT_FILE:  %s\n", chromatName.c_str());
            continue;
        }
        // These values are kept for the DS line of the ACE read record, so this has to run before
        // the record is written. The lines themselves are still copied.
        if (read != nullptr) {
            if (startsWith(l, "TIME:")) read->traceTime = valueAfter(l, "TIME:");
            if (startsWith(l, "CHEM:")) read->chemistry = valueAfter(l, "CHEM:");
            if (startsWith(l, "DYE:")) read->dye = valueAfter(l, "DYE:");
        }
        fputs(l, out);
        // Gives a last line without a line break one of its own, so the next entry does not run
        // into it.
        if (line.getLen() == 0 || l[line.getLen() - 1] != '\n') fputs("\n", out);
    }
    fclose(in);
    fputs("\n", out);
    return true;
}

// A slash cannot be part of a file name, so "a/b" becomes "a:_:b".
std::string OutputPhase::convertChromat(const std::string& readName) {
    std::string out;
    out.reserve(readName.size() + 8);
    for (char c : readName) {
        if (c == '/')
            out += ":_:";
        else
            out += c;
    }
    return out;
}
