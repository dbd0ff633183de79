#pragma once
#include <string>
#include <utility>
#include <vector>

class InputFile;
class SeqCache;

// Fill a real read store the way its imports leave it, for tests of code that reads the store.

/// Appends a reference entry (accession, length, reference flag, clip offset 1) and returns its
/// id. References come before every read. fileIdx is recorded as is (it need not exist).
int addTestReference(SeqCache& store, const std::string& accno, int length, int fileIdx = 0);

/// Appends a read file (or, with in->refSeq, a reference file) with one entry per entry of the
/// file, offsets and sizes from a walk over it, and the file's read count. The store's Context
/// takes ownership of `in`. Entries get the stored length 1 and the given flag byte; their
/// accession is the name in the file. Returns the file's index in the store's file list.
int addTestFile(SeqCache& store, InputFile* in, int flags = 0);

/// Writes the reads (accession, bases) as a FASTA file at path and appends it as a read file
/// whose entries hold the reads' lengths, packed bases (quality 30) and the given flag byte.
/// Returns the id of the first read.
int addTestReads(SeqCache& store, const std::string& path,
                 const std::vector<std::pair<std::string, std::string>>& reads, int flags = 0);
