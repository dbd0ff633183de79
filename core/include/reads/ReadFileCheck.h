#pragma once

/// Read-file sniffing from the head of a file (never a full scan); neither function reports
/// anything: every problem gives false.

/// True when the file looks like FASTA: a '>' line followed by base letters, with at most three
/// high-bit bytes among the lines read (at most 500 lines of up to 10,000 bytes).
bool checkFastaFile(const char* path);

/// True when the file looks like FASTQ (at most 400 lines read). Then phred64 tells whether the
/// qualities look like phred+64, and nameStyle is set from the read names: 0 general, 1 SRA
/// with instrument read names, 2 color-space reads, 3 SRA, 4 Illumina-style names (for a file
/// not named as an SRA run only 4 is ever written; otherwise nameStyle keeps the caller's value).
bool checkFastqFile(const char* path, bool& phred64, int& nameStyle);
