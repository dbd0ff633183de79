// Read flowgrams and quality scores, and the SFF headers they name.
#include <cstdio>

#include "query/VelQuery.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "reads/SffFormat.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"

namespace {

// Each value and a blank, then the newline.
template <typename T>
void valueLine(FILE* out, const T* values, size_t n, bool reversed) {
    // With reversed set and n = 3 the indexes run 2, 1, 0. The cast lets one "%d" serve every
    // element type.
    for (size_t i = 0; i < n; i++) fprintf(out, "%d ", int(values[reversed ? n - 1 - i : i]));
    fputc('\n', out);
}

}  // namespace

// Keeps one entry per read file in the order of sfmList, because getFlowgramLiteral indexes the
// list with the file index of a read. A file of another type thus gets a placeholder entry;
// skipping it would shift all entries after it.
void VelQuery::readSFFInfo() {
    sffInfoList.clear();
    sffInfoList.reserve(seqCache->sfmList.size());
    for (const SeqFile* sf : seqCache->sfmList) {
        if (sf->fileType != InputFile::SFF_FILE) {
            sffInfoList.push_back(SffInfo{sf->path, "****", "****", 0});
            continue;
        }
        FILE* fp = fopen(sf->path.c_str(), "rb");
        if (fp == nullptr) die("Error: Unable to open SFF file:  %s\n", sf->path.c_str());
        SffHeader h;
        SffFormat::readHeader(fp, sf->path, h);
        fclose(fp);
        sffInfoList.push_back(SffInfo{sf->path, h.flowChars, h.key, int(h.numFlows)});
    }
}

// Replies with orientation, clip ends and scores; the refusal also closes with "endOfFile", so the
// reply ends the same way on both paths.
void VelQuery::getQualityScores(int seqId) {
    Sequence* seq = seqCache->getSequence(seqId, true, true, true, false);
    if (seq == nullptr || seq->numQualityScores < 1) {
        fputs("Error:  No qualscores.\nendOfFile\n", out);
        return;
    }
    // The orientation flag counts only for a read with a flowgram; without one the reply is in
    // stored direction whatever the flag says.
    const bool hasFlowgram = !seq->flowgram.empty() && !seq->flowIndex.empty();
    const int orient = hasFlowgram && (seqCache->scmList[size_t(seqId)].flags() & 1) ? 1 : 0;
    const int fullLen = seq->bases.seqlen, o = seq->clipOffset, n = seq->length;
    // Clip ends are 1-based and inclusive. For 100 bases with o = 4 and n = 80 they are 5 and 84.
    // Counted from the other end, position x becomes 101 - x, which gives 96 and 17, so left is
    // the larger number for a reversed read.
    int left = o + 1, right = o + n;
    if (orient) {
        left = fullLen - o;
        right = fullLen - (o + n) + 1;
        // left - right equals n - 1, so an empty clip does not pass.
        SAFE_ASSERT(left > 0 && right > 0 && left >= right);
    }
    fprintf(out, "%d\n%d\n%d\n", orient, left, right);
    // All scores are written, not just the clipped ones; the client has left and right to cut
    // them.
    valueLine(out, seq->quals, size_t(seq->numQualityScores), orient == 1);
    fputs("endOfFile\n", out);
}

// The caller picks the direction here, whereas getFlowgramLiteral takes it from the read's stored
// flag.
void VelQuery::getFlowgram(int seqId, bool reverse) {
    Sequence* seq = seqCache->getSequence(seqId, true, true, true, false);
    if (seq == nullptr || seq->flowgram.empty() || seq->flowIndex.empty()) {
        fputs("ERR no flowgram\nendOfFile\n", out);
        return;
    }
    // The read as the store holds it stays as it is: the reverse form is made in a buffer.
    text_.clear();
    const int fullLen = seq->bases.seqlen;
    if (!reverse) {
        if (seq->length > 0) seq->bases.getSequence(text_, seq->clipOffset, seq->length);
    } else {
        // Walks the clipped part from its last base to its first and complements each: clipOffset
        // 4 and length 3 visit 6, 5, 4. The test against fullLen keeps at() within the stored
        // bases.
        for (int i = seq->clipOffset + seq->length - 1; i >= seq->clipOffset && i < fullLen; i--)
            text_.append(SeqUtil::revcomp[(unsigned char)seq->bases.at(i)]);
    }
    fputs("OK\n", out);
    fwrite(text_.c_str(), 1, size_t(text_.getLen()), out);
    fputc('\n', out);
    // Flowgram values keep their stored order in both directions; only the flowIndex list is
    // turned along with the bases.
    valueLine(out, seq->flowgram.data(), seq->flowgram.size(), false);
    valueLine(out, seq->flowIndex.data(), seq->flowIndex.size(), reverse);
    fputs("endOfFile\n", out);
}

// Bases are sent in stored direction even when orient is 1; the clip ends and the flowIndex list
// are what follow the orientation.
void VelQuery::getFlowgramLiteral(int seqId, bool raw) {
    Sequence* seq = seqCache->getSequence(seqId, true, true, true, false);
    if (seq == nullptr || seq->flowgram.empty() || seq->flowIndex.empty()) {
        fputs("Error:  No flowgram.\nendOfFile\n", out);
        return;
    }
    const int orient = (seqCache->scmList[size_t(seqId)].flags() & 1) ? 1 : 0;
    const int fullLen = seq->bases.seqlen, o = seq->clipOffset, n = seq->length;
    int left = o + 1, right = o + n;
    if (orient) {
        left = fullLen - o;
        right = fullLen - (o + n) + 1;
        SAFE_ASSERT(left > 0 && right > 0 && left >= right);
    }
    const int fileIdx = seqCache->getSeqFileIdx(seqId);
    // Holds only once readSFFInfo has filled sffInfoList for the files of the store.
    SAFE_ASSERT(fileIdx < (int)sffInfoList.size());
    text_.clear();
    if (n > 0) seq->bases.getSequence(text_, o, n);
    fputs("OK\n", out);
    fwrite(text_.c_str(), 1, size_t(text_.getLen()), out);
    fprintf(out, "\n%d\n%d\n%d\n", orient, left, right);
    valueLine(out, seq->flowgram.data(), seq->flowgram.size(), false);
    valueLine(out, seq->flowIndex.data(), seq->flowIndex.size(), orient == 1);
    fprintf(out, "%s\n", sffInfoList[size_t(fileIdx)].flowChars.c_str());
    // The raw form adds the whole read, including the bases outside the clip.
    if (raw) {
        text_.clear();
        if (fullLen > 0) seq->bases.getSequence(text_, 0, fullLen);
        fwrite(text_.c_str(), 1, size_t(text_.getLen()), out);
        fputc('\n', out);
    }
    fputs("endOfFile\n", out);
}
