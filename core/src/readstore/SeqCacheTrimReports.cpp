/*
 * Writes the trimming reports: a status line per read and, with trFlag, the trimmed bases and
 * scores as two files. openTrimFile comes first, and the write methods do nothing while their
 * files are closed, so callers needn't test the report flags. A failed write ends the run. The
 * file pointers are members that closeTrimFile sets to null, which lets it be called when nothing
 * is open.
 */
#include "readstore/SeqCache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "project/Context.h"
#include "util/FileWrite.h"

namespace {

constexpr char kTrimStatusName[] = "JovTrimStatus.txt";
constexpr char kTrimmedReadsName[] = "JovTrimmedReads.fna";
constexpr char kTrimmedQualName[] = "JovTrimmedReads.qual";
constexpr int kItemsPerLine = 60;
constexpr int kNoScore = 20;  ///< written for every base of a read without scores

FILE* openReport(const Context& ctx, const char* name, const char* mode) {
    const std::string path = ctx.typeDir + "/" + name;
    FILE* f = FileWrite::open(path, mode);
    if (!f) FileWrite::failOpen(path, ("Error:  Unable to open file:  " + path + "\n").c_str(), errno);
    return f;
}

/// A failed write ends the run where it happens.
void failWrite(const Context& ctx, const char* name) {
    // A stream can be in error with errno at 0, in which case EIO gives the message some text.
    die("Error:  Unable to write file %s/%s:  %s\n", ctx.typeDir.c_str(), name, strerror(errno != 0 ? errno : EIO));
}

void closeReport(const Context& ctx, FILE*& f, const char* name) {
    // Buffered data may fail to reach the disk only at fclose, so its result counts. The pointer
    // is cleared before the failure is reported, because the stream is gone after fclose even when
    // that fails.
    if (f && fclose(f) != 0) {
        f = nullptr;
        failWrite(ctx, name);
    }
    f = nullptr;
}

bool hasText(const char* s) { return s && *s; }

}  // namespace

void SeqCache::openTrimFile(bool fresh) {
    // Reports left open from an earlier call are closed before new ones are opened.
    closeTrimFile();
    if (!context->trimReportFlag) return;  // nobig: no report, and no trimmed reads either
    const char* mode = fresh ? "w" : "a";
    trimStatusFile = openReport(*context, kTrimStatusName, mode);
    if (fresh && trimStatusFile) {
        if (debugOutput) fputs("SeqId\t", trimStatusFile);
        fputs("Accno\tTrimpoints Used\tUsed Trimmed Length\tOrig Trimpoints\tOrig Trimmed Length\tRaw Length\n",
              trimStatusFile);
    }
    if (context->trFlag) {
        trimmedReadsFile = openReport(*context, kTrimmedReadsName, mode);
        trimmedQualFile = openReport(*context, kTrimmedQualName, mode);
    }
}

void SeqCache::writeReadToTrimFile(const char* accno, int rawLength, std::pair<int, int> inputClip,
                                   std::pair<int, int> used) {
    if (!trimStatusFile) return;
    // Puts a reversed range in order: 30-12 becomes 12-30 with length 19. An end of 0 is left
    // alone, so 1-0 prints a length of 0.
    if (used.second != 0 && used.second < used.first) std::swap(used.first, used.second);
    // The newest entry: for a read that was not stored, the one stored before it.
    if (debugOutput) fprintf(trimStatusFile, "%d\t", getNumSequences() - 1);
    fprintf(trimStatusFile, "%s\t%d-%d\t%d\t%d-%d\t%d\t%d\n", accno, used.first, used.second,
            used.second - used.first + 1, inputClip.first, inputClip.second, inputClip.second - inputClip.first + 1,
            rawLength);
    if (ferror(trimStatusFile)) failWrite(*context, kTrimStatusName);
}

void SeqCache::writeTrimmedRead(const char* accno, const char* bases, const unsigned char* scores, const char* library,
                                const char* templateName, const char* direction, int length) {
    // Open only while the status report is: tr with nobig never gets here.
    if (!trimmedReadsFile || !trimmedQualFile) return;
    for (FILE* f : {trimmedReadsFile, trimmedQualFile}) {
        if (hasText(library) && hasText(templateName) && hasText(direction))
            fprintf(f, ">%s length=%d library=%s template=%s dir=%s\n", accno, length, library, templateName,
                    direction);
        else
            fprintf(f, ">%s length=%d\n", accno, length);
    }
    // One line of each file at a time: at most 60 bases, 60 scores of up to 3 digits and blanks.
    char qualLine[kItemsPerLine * 4 + 2];
    // The last line may be shorter: 130 bases give lines of 60, 60 and 10. The scores are broken
    // at the same positions, and a length of 0 writes the header alone.
    for (int start = 0; start < length; start += kItemsPerLine) {
        const int n = std::min(kItemsPerLine, length - start);
        fwrite(bases + start, 1, size_t(n), trimmedReadsFile);
        fputc('\n', trimmedReadsFile);
        int q = 0;
        for (int i = 0; i < n; ++i) {
            if (i) qualLine[q++] = ' ';
            const int v = scores ? scores[start + i] : kNoScore;
            // Digits are built by hand, without leading zeros: 105 gives 1, 0, 5 and 7 gives 7.
            if (v >= 100) qualLine[q++] = char('0' + v / 100);
            if (v >= 10) qualLine[q++] = char('0' + v / 10 % 10);
            qualLine[q++] = char('0' + v % 10);
        }
        qualLine[q++] = '\n';
        fwrite(qualLine, 1, size_t(q), trimmedQualFile);
    }
    if (ferror(trimmedReadsFile)) failWrite(*context, kTrimmedReadsName);
    if (ferror(trimmedQualFile)) failWrite(*context, kTrimmedQualName);
}

void SeqCache::closeTrimFile() {
    closeReport(*context, trimStatusFile, kTrimStatusName);
    closeReport(*context, trimmedReadsFile, kTrimmedReadsName);
    closeReport(*context, trimmedQualFile, kTrimmedQualName);
}
