/*
 * Produces the phd entries that give a trace viewer the bases, qualities and peak positions of
 * reads and consensus sequences. writePhdEntry first settles the trace name, then tries three
 * sources in turn: an existing phd file, an SCF trace through writePhdFileFromScf, and finally an
 * entry made up from the stored bases. The first that succeeds ends the search, and a failed one
 * normally costs a counted warning. Details such as the trace name go back into the OutputRead.
 * The members phdText and scfBytes are scratch buffers reused between calls, so calls on one
 * object must not overlap.
 */
#include "output/OutputPhase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/BinaryIO.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/ProcessRunner.h"

// Static, so the warning limits count across all OutputPhase objects. Both counters stop at 6.
int OutputPhase::phdErrCount = 0;
int OutputPhase::linkErrCount = 0;

namespace {

// One fixed stamp goes into the entries built here and into traceTime, so the two agree.
const char kTraceTime[] = "Thu Jul 27 12:33:48 2000";
const char kUncompressedDir[] = "/tmp";
const size_t kScfHeader = 128;

// Formats into a stack buffer first and repeats the work in the string itself when the text does
// not fit. A formatting error appends nothing.
__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length without the terminator, so 511 characters fit and 512 take the
    // second route.
    if (size_t(n) < sizeof buf) {
        out.append(buf, size_t(n));
        return;
    }
    const size_t at = out.size();
    // One extra byte makes room for the terminator, which the last resize cuts off again.
    out.resize(at + size_t(n) + 1);
    // The first vsnprintf used up the argument list, so it has to be started anew.
    va_start(ap, fmt);
    vsnprintf(&out[at], size_t(n) + 1, fmt, ap);
    va_end(ap);
    out.resize(at + size_t(n));
}

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// A path ending in '/' gives an empty string, which plainFileName then rejects.
std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Not empty, no '/', not "." or "..": safe as one entry of a directory.
bool plainFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

/// The counted warning of a failed trace: five times the message, then the summary once.
void traceWarning(const char* message, const std::string& path) {
    int& count = OutputPhase::phdErrCount;
    if (count < 5)
        warn(message, path.c_str());
    else if (count == 5)
        warn("Warning:  Unable to construct true phd files for many Sanger reads.  Consed will not be able to display "
             "those traces.\n");
    // At 6 neither branch above matches, so later failures are silent and the counter cannot
    // overflow.
    if (count < 6) count++;
}

// Works like traceWarning but on its own counter, so link failures do not use up the trace
// messages.
void linkWarning(const std::string& scfPath) {
    int& count = OutputPhase::linkErrCount;
    if (count < 5)
        warn("Warning:  Unable to create symbolic link for SCF file in chromat_dir, no trace will be available in "
             "consed:  %s\n",
             scfPath.c_str());
    else if (count == 5)
        warn("Warning:  Unable to create many symbolic links for SCF files.  Consed will not be able to display those "
             "traces.\n");
    if (count < 6) count++;
}

// A short write goes to FileWrite::fail with the errno left by fwrite.
void writeText(FILE* f, const std::string& text) {
    if (!text.empty() && fwrite(text.data(), 1, text.size(), f) != text.size()) FileWrite::fail(f, nullptr, errno);
}

/// The entry's head up to BEGIN_DNA; `dye` is written after CHEM when not null.
void appendHead(std::string& out, const std::string& name, const std::string& chromat, int maxIndex,
                const char* chem, const char* dye) {
    appendf(out, "BEGIN_SEQUENCE %s 1\n\nBEGIN_COMMENT\n\n", name.c_str());
    appendf(out, "CHROMAT_FILE: %s\n", chromat.c_str());
    out += "QUALITY_LEVELS: 99\n";
    appendf(out, "TIME: %s\n", kTraceTime);
    out += "TRACE_ARRAY_MIN_INDEX: 0\n";
    appendf(out, "TRACE_ARRAY_MAX_INDEX: %d\n", maxIndex);
    appendf(out, "CHEM: %s\n", chem);
    if (dye != nullptr) appendf(out, "DYE: %s\n", dye);
    out += "\nEND_COMMENT\n\nBEGIN_DNA\n";
}

// Closes the DNA block and the sequence that appendHead opened; the base lines go between the two.
const char kTail[] = "END_DNA\n\nEND_SEQUENCE\n\n";

/// Template and primer tags of a read (1 and 3); the fake template tag of a consensus (2).
void appendTags(std::string& out, const OutputRead* r, bool consensus, const std::string& name) {
    // r may be null for a consensus, so each use tests it. A template name on r takes precedence
    // over the fake tag.
    if (r != nullptr && !r->templateName.empty()) {
        out += "WR{\ntemplate velmor 000727:123348\n";
        appendf(out, "name: %s\n", r->templateName.c_str());
        if (!r->libraryName.empty()) appendf(out, "lib: %s\n", r->libraryName.c_str());
        out += "}\n\n";
    } else if (consensus) {
        out += "WR{\ntemplate velmor 000727:123348\n";
        appendf(out, "name: %s\n", name.c_str());
        out += "type: fake\n}\n";
    }
    // Any other direction value gets no primer tag.
    if (r != nullptr && (r->direction == 'F' || r->direction == 'R'))
        appendf(out, "WR{\nprimer velmor 000727:123348\ntype: %s\n}\n\n", r->direction == 'F' ? "univ fwd" : "univ rev");
}

// The cast is needed because tolower is undefined for negative char values other than EOF.
char lower(char c) { return char(tolower(static_cast<unsigned char>(c))); }

}  // namespace

// For a consensus, pendingConsensus selects aceStats.workContig and wins over indexConsensus,
// which selects contigs[index]. For a read, seq and r are both required. With no ball file nothing
// is written to it, but the link and the fields of r are still made.
void OutputPhase::writePhdEntry(Sequence* seq, const std::string& entryName, bool pendingConsensus,
                                bool indexConsensus, int index, OutputRead* r) {
    FILE* ball = aceStats.phdBallFile;
    const bool consensus = pendingConsensus || indexConsensus;
    if (!consensus) SAFE_ASSERT_TEXT(r != nullptr, "r != __null");
    if (!consensus) SAFE_ASSERT_TEXT(seq != nullptr, "seq != __null");

    std::string chromat;
    std::string phdPath, scfPath;
    const char* chem = "unknown";
    if (consensus) {
        chromat = entryName;
    } else if (seq->id != INTNULL && seqCache->getSeqFile(seq->id)->fileType == InputFile::SFF_FILE) {
        chem = "Jov";
        // The pair suffix is cut so that the name matches the read in the SFF file. A left read
        // X1_left from /data/run.sff becomes sff:-f:run.sff:X1, and X1_right becomes
        // sff:run.sff:X1.
        std::string acc = seq->accno.c_str();
        size_t cut = acc.find("_left");
        if (cut == std::string::npos) cut = acc.find("_right");
        if (cut != std::string::npos) acc.resize(cut);
        chromat = "sff:";
        if (seqCache->isLeftPairedRead(seq->id)) chromat += "-f:";
        chromat += lastComponent(seqCache->getSeqFile(seq->id)->path) + ":" + acc;
    } else {
        if (seq->annot != nullptr) {
            phdPath = seq->annot->phd;
            scfPath = seq->annot->scf;
        }
        const std::string& scfCmd = context->scfCmd;
        // A cmd: prefix marks a trace that is not a plain file, so it can be neither linked nor
        // opened directly.
        const bool cmdPath = startsWith(scfPath, "cmd:");
        if (scfPath.empty() && scfCmd.empty()) {
            chromat = entryName;
        } else if (context->aceConsed16) {
            chromat = convertChromat(cmdPath ? scfPath : "file:" + scfPath);
        } else if (scfCmd.empty() && !cmdPath) {
            const std::string link = lastComponent(scfPath);
            if (plainFileName(link)) {
                chromat = link;
                const std::string at = aceStats.chromatDir + "/" + link;
                // An entry that already exists is accepted without a warning. The chromat name is
                // kept even when linking fails.
                if (symlink(scfPath.c_str(), at.c_str()) != 0 && errno != EEXIST) linkWarning(scfPath);
            } else {
                // No entry of chromat_dir can carry this name.
                chromat = seq->accno.c_str();
                linkWarning(scfPath);
            }
        } else {
            chromat = seq->accno.c_str();
        }
    }

    bool done = false;
    // Both paths are set for non-SFF reads alone, so consensus and SFF entries go straight to the
    // made-up form. A failed phd file still lets the SCF trace be tried.
    if (!phdPath.empty() && ball != nullptr) {
        done = writePhdFile(ball, entryName, phdPath, chromat, r);
        if (!done) traceWarning("Warning:  Unable to read phd file for read.  Fake PHD entry created:  %s\n", phdPath);
    }
    if (!done && !scfPath.empty() && ball != nullptr) {
        done = writePhdFileFromScf(ball, entryName, scfPath, chromat, r);
        if (!done) traceWarning("Warning:  Unable to read SCF file for read.  Fake PHD entry created:  %s\n", scfPath);
    }
    if (!done) {
        std::string& out = phdText;
        out.clear();
        if (consensus) {
            const OutputContig* c =
                pendingConsensus ? aceStats.workContig : aceStats.contigs.at(size_t(index));
            SAFE_ASSERT_TEXT(c != nullptr, "c != __null");
            int unpadded = 0;
            // '*' marks a pad. For AC*GT the count is 4 and the bases get positions 0 to 3;
            // qualities are indexed by that unpadded position too.
            for (char ch : c->consensus) unpadded += ch != '*';
            appendHead(out, entryName, chromat, unpadded, chem, nullptr);
            int k = 0;
            for (char ch : c->consensus) {
                if (ch == '*') continue;
                // Bases beyond the stored qualities get 0. The cast keeps large values from
                // turning negative.
                const int q = size_t(k) < c->quals.size() ? int(static_cast<unsigned char>(c->quals[size_t(k)])) : 0;
                appendf(out, "%c %d %d\n", lower(ch), q, k);
                k++;
            }
        } else {
            const int rawLength = seq->bases.seqlen;
            // The range is 1-based and inclusive; phdEnd equal to phdStart - 1 is allowed and
            // gives an entry without bases.
            SAFE_ASSERT_TEXT(r->phdStart >= 1 && r->phdStart <= r->phdEnd + 1 && r->phdEnd <= rawLength,
                             "phdStart >= 1 && phdEnd <= rawLength");
            // Invents a trace with 19 samples per base. For 100 bases the peaks run from 15 to
            // 1896, inside the maximum index of 1911. Peaks follow the raw position, so a clipped
            // read keeps its offsets.
            appendHead(out, entryName, chromat, 19 * rawLength + 11, chem, nullptr);
            const bool scored = seq->numQualityScores > 0 && seq->quals != nullptr;
            for (int p = r->phdStart; p <= r->phdEnd; p++) {
                // A base without a stored score is given quality 20.
                const int q = scored && p <= seq->numQualityScores ? int(seq->quals[p - 1]) : 20;
                appendf(out, "%c %d %d\n", lower(seq->bases.at(p - 1)), q, 19 * p - 4);
            }
        }
        out += kTail;
        appendTags(out, r, consensus, entryName);
        if (ball != nullptr) writeText(ball, out);
        // Needed for the made-up entry; writePhdFileFromScf fills these fields itself.
        if (r != nullptr) {
            r->traceTime = kTraceTime;
            r->chemistry = chem;
            r->dye = "unknown";
        }
    }
    if (r != nullptr) r->chromatFile = chromat;
}

// Returns false when the caller should fall back to another source. The entry is written in one go
// at the end, so a false return leaves nothing in out. Some bad traces go to fatal instead.
bool OutputPhase::writePhdFileFromScf(FILE* out, const std::string& entryName, const std::string& scfPath,
                                      const std::string& chromatName, OutputRead* r) {
    SAFE_ASSERT_TEXT(r != nullptr, "r != __null");
    SAFE_ASSERT_TEXT(r->phdStart >= 1, "phdStart >= 1");
    const std::string& scfCmd = context->scfCmd;
    std::string path;
    bool produced = false;
    int fd = -1;
    if (scfCmd.empty()) {
        if (startsWith(scfPath, "cmd:")) return false;
        path = scfPath;
        // O_NONBLOCK keeps the open from hanging on a FIFO; the regular-file test below then turns
        // it away.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } else {
        // The trace program leaves the trace under the chromat name in /tmp.
        if (!plainFileName(chromatName)) return false;
        ProcessOptions opts;
        opts.stdinPath = "/dev/null";
        // A bare program name is searched for, while one containing '/' is taken as a path.
        opts.searchPath = scfCmd.find('/') == std::string::npos;
        const ProcessStatus st = runProcess(scfCmd, {scfCmd, chromatName}, opts);
        path = std::string(kUncompressedDir) + "/" + chromatName;
        // Exit code 127 is the usual sign that the command was not found. A file of that name in
        // /tmp is then not this run's output and is left alone.
        if (!st.ok()) {
            // A program that ran and failed may have left part of a trace.
            if (st.started && !(st.exited && st.exitCode == 127)) unlink(path.c_str());
            return false;
        }
        // O_NOFOLLOW refuses a symbolic link under this name, since /tmp is shared.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        // Marks the file as this call's own, to be deleted on each way out from here. A trace
        // opened straight from scfPath is not removed.
        produced = fd >= 0;
    }
    if (fd < 0) return false;
    struct stat st;
    // Tests the open descriptor rather than the path, so the check applies to the very file that
    // is read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (produced) unlink(path.c_str());
        return false;
    }
    // On success the stream owns fd and fclose closes it; up to here each failure has to close fd
    // by hand.
    FILE* in = fdopen(fd, "rb");
    if (in == nullptr) {
        ::close(fd);
        if (produced) unlink(path.c_str());
        return false;
    }
    // Only this function reads the file: it goes as soon as it is closed.
    struct Closer {
        FILE* f;
        const std::string& p;
        bool remove;
        // Covers each return below. p refers to path, which is declared earlier and so outlives
        // this object.
        ~Closer() {
            fclose(f);
            if (remove) unlink(p.c_str());
        }
    } closer{in, path, produced};
    const uint64_t fileSize = uint64_t(st.st_size);

    unsigned char head[kScfHeader];
    getBytes(in, kScfHeader, head, path);
    if (memcmp(head, ".scf", 4) != 0) return false;
    // First character of the header's version text, such as '3' in 3.00; it decides the layout of
    // the bases section.
    const char version = char(head[36]);
    if (version != '1' && version != '2' && version != '3') return false;
    const uint32_t numSamples = getuint32(head + 4);
    const uint64_t numBases = getuint32(head + 12);
    const uint64_t basesOffset = getuint32(head + 24);

    // The bases section, sized from the header and checked against the file first.
    const uint64_t recordBytes = version == '3' ? 9 : 12;
    // The product of a 32-bit count and 12 fits in 64 bits, so it cannot wrap.
    const uint64_t need = numBases * recordBytes;
    // Compares by subtraction so that a huge offset cannot overflow a sum. In a 1000-byte file,
    // offset 128 leaves 872 bytes, too few for 100 calls of 9.
    if (basesOffset > fileSize || need > fileSize - basesOffset) {
        if (version == '3') return false;  // unreadable trace
        fatal("Error:  getBytes() unable to read SFF file:  %s\n", path.c_str());
    }
    if (fseeko(in, off_t(basesOffset), SEEK_SET) != 0) return false;
    // The buffer only grows, so bytes past need may come from an earlier trace. Index by n, not by
    // the buffer's size.
    if (scfBytes.size() < need) scfBytes.resize(size_t(need));
    if (need > 0) getBytes(in, size_t(need), scfBytes.data(), path);

    const int n = int(numBases);
    // The lookups below do no range check of their own, and the loop reaches index phdEnd - 1.
    if (r->phdEnd > n)
        fatal("Error:  The SCF trace holds fewer base calls (%d) than the read's shown bases (%d):  %s\n", n, r->phdEnd,
              path.c_str());
    // Version 3 stores whole columns, older versions one record per call. With 100 calls, call 10
    // has its peak at byte 40, its A probability at 410 and its letter at 810; in the older layout
    // these are at 120, 124 and 128.
    auto peakAt = [&](int i) -> uint32_t {
        return version == '3' ? getuint32(&scfBytes[size_t(i) * 4]) : getuint32(&scfBytes[size_t(i) * 12]);
    };
    auto baseAt = [&](int i) -> char {
        return version == '3' ? lower(char(scfBytes[size_t(n) * 8 + size_t(i)])) : char(scfBytes[size_t(i) * 12 + 8]);
    };
    auto probAt = [&](int i, int channel) -> int {
        return version == '3' ? scfBytes[size_t(n) * (4 + size_t(channel)) + size_t(i)]
                              : scfBytes[size_t(i) * 12 + 4 + size_t(channel)];
    };

    std::string& text = phdText;
    text.clear();
    appendHead(text, entryName, chromatName, int(numSamples) - 1, "Unknown", "Unknown");
    for (int p = r->phdStart; p <= r->phdEnd; p++) {
        const char b = baseAt(p - 1);
        int q = 0;
        // The quality is the probability of the called base's own channel. Letters other than A,
        // C, G and T, such as N, keep 0.
        switch (version == '3' ? b : char(toupper(static_cast<unsigned char>(b)))) {
        case 'A': case 'a': q = probAt(p - 1, 0); break;
        case 'C': case 'c': q = probAt(p - 1, 1); break;
        case 'G': case 'g': q = probAt(p - 1, 2); break;
        case 'T': case 't': q = probAt(p - 1, 3); break;
        default: break;
        }
        appendf(text, "%c %d %d\n", lower(b), q, int(peakAt(p - 1)));
    }
    text += kTail;
    appendTags(text, r, false, entryName);
    writeText(out, text);
    // Same values as in the head written above, so that the read's record agrees with its entry.
    r->traceTime = kTraceTime;
    r->chemistry = "Unknown";
    r->dye = "Unknown";
    return true;
}
