#pragma once
// Fuzz entry of read-file sniffing: both checks on the input, under a plain name and under an
// SRA run name (which switches on the SRA name rules of the FASTQ check).
#include <cstdint>

#include "FuzzScratch.h"
#include "reads/ReadFileCheck.h"

namespace fuzz {

inline void sniffEntry(const uint8_t* data, size_t size) {
    ScratchSubdir dir;
    for (const char* name : {"reads.txt", "SRR012345_2.fastq"}) {
        ScratchFile file(dir.file(name), data, size, 0);
        checkFastaFile(file.path().c_str());
        bool phred64 = false;
        int nameStyle = 0;
        checkFastqFile(file.path().c_str(), phred64, nameStyle);
    }
}

}  // namespace fuzz
