#pragma once
// Fuzz entry of FASTA files with their quality file. The input is the FASTA text, then, after
// the first NUL byte (when there is one), the quality file. The files are walked from the start
// as the import does, then every entry is read again through SeqFile at its offset: with its
// size (one positional read), without it (read line by line) and from a caller's buffer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reads/FastaReader.h"
#include "FuzzScratch.h"
#include "project/InputFile.h"
#include "util/IntNull.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"

namespace fuzz {

inline void fastaEntry(const uint8_t* data, size_t size) {
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t faSize = nul ? size_t(nul - data) : size;
    const uint8_t* qual = nul ? nul + 1 : nullptr;
    const size_t qualSize = nul ? size - faSize - 1 : 0;

    const std::string stem = freshPath("");
    ScratchFile fa(stem + ".fna", data, faSize, 0);
    std::unique_ptr<ScratchFile> qf;
    if (nul) qf.reset(new ScratchFile(stem + ".fna.qual", qual, qualSize, 0));
    InputFile in(false, fa.path(), InputFile::FASTA_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO,
                 false);

    SeqFile sf(&in, nullptr, 0, false);
    Sequence seq;
    {
        FastaReader walk(&in, 0, 0);
        std::vector<std::pair<int, int>> upperRuns;
        for (int n = 0; n < 10000; ++n) {
            seq.clear();
            upperRuns.clear();
            sf.appendFileOffset(walk.readNextAndTell(&seq, nullptr, &upperRuns, true, true));
            sf.appendFileSize(UINTNULL);
            if (in.hasQual()) {
                sf.appendQualOffset(walk.readNextQualAndTell(&seq, true));
                sf.appendQualSize(UINTNULL);
            }
            if (walk.isEof()) break;
        }
    }
    sf.fileEndOffset = faSize;
    sf.qualFileEndOffset = qualSize;

    uint16_t tagStart = 0;
    std::vector<unsigned char> page;
    for (int id = 0; id < sf.getNumEntries(); ++id) {
        seq.clear();
        sf.readSequence(&seq, id, 0, tagStart, false, false, true, true, false, false, false);
        const uint64_t off = sf.getFileByteOffset(id), len = sf.getFileByteSize(id);
        seq.clear();
        sf.readSequence(&seq, off, 0, tagStart, false, false, true, false, false, false, false);
        if (!in.hasQual() || off > faSize || len > faSize - off) continue;
        const uint64_t qoff = sf.getQualByteOffset(id), qlen = sf.getQualByteSize(id);
        if (qoff > qualSize || qlen > qualSize - qoff) continue;
        page.assign(data + off, data + off + len);
        page.insert(page.end(), qual + qoff, qual + qoff + qlen);
        seq.clear();
        sf.readSequence(&seq, off, len, qoff, qlen, 0, tagStart, false, false, true, true, false, false, false,
                        page.data(), true);
    }
}

}  // namespace fuzz
