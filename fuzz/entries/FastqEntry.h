#pragma once
// Fuzz entry of FASTQ files: sniffed as the project commands do when a file is added (an input
// that mentions "SRR" is named as an SRA run, so the SRA name rules apply), walked from the
// start as the import does, then every entry read again through SeqFile at its offset and size
// and from a caller's buffer.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "reads/FastqReader.h"
#include "FuzzScratch.h"
#include "project/InputFile.h"
#include "util/IntNull.h"
#include "reads/ReadFileCheck.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"

namespace fuzz {

inline void fastqEntry(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ScratchSubdir dir;
    const bool sra = text.find("SRR") != std::string::npos;
    ScratchFile fq(dir.file(sra ? (size % 2 ? "SRR012345_1.fastq" : "SRR012345_2.fastq") : "reads.fastq"), data,
                   size, 0);
    bool phred64 = false;
    int nameStyle = 0;
    checkFastqFile(fq.path().c_str(), phred64, nameStyle);
    static const InputFile::FastqAccnoType accnoOfStyle[] = {InputFile::GENERAL_ACCNO, InputFile::SRAJOV_ACCNO,
                                                             InputFile::GENERAL_ACCNO, InputFile::SRA_ACCNO,
                                                             InputFile::ILLUMINA_ACCNO};
    const InputFile::FastqAccnoType accno =
        nameStyle >= 0 && nameStyle <= 4 ? accnoOfStyle[nameStyle] : InputFile::GENERAL_ACCNO;
    InputFile in(false, fq.path(), InputFile::FASTQ_FILE,
                 phred64 ? InputFile::ILLUMINA_SCORES : InputFile::STANDARD_SCORES, accno, false);

    SeqFile sf(&in, nullptr, 0, false);
    Sequence seq;
    {
        FastqReader walk(&in, 0, 0);
        std::vector<std::pair<int, int>> upperRuns;
        for (int n = 0; n < 10000; ++n) {
            seq.clear();
            upperRuns.clear();
            const std::pair<uint64_t, uint64_t> at = walk.readNextAndTell(&seq, nullptr, &upperRuns, true, false);
            sf.appendFileOffset(at.first);
            sf.appendFileSize(uint32_t(at.second));
            if (walk.isEof()) break;
        }
    }
    sf.fileEndOffset = size;

    uint16_t tagStart = 0;
    std::vector<unsigned char> page;
    for (int id = 0; id < sf.getNumEntries(); ++id) {
        seq.clear();
        sf.readSequence(&seq, id, 0, tagStart, false, false, true, true, false, false, false);
        const uint64_t off = sf.getFileByteOffset(id), len = sf.getFileByteSize(id);
        if (off > size || len > size - off) continue;
        page.assign(data + off, data + off + len);
        seq.clear();
        sf.readSequence(&seq, off, len, 0, 0, 0, tagStart, false, false, true, true, false, false, false,
                        page.data(), false);
    }
}

}  // namespace fuzz
