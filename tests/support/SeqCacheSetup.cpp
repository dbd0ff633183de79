/*
 * Fills a read store for tests by appending one metadata record, one error count and one accession
 * per sequence. addTestFile walks a file with the reader for its type, notes where the entries
 * lie, and only then appends them to the store. addTestReads writes a FASTA file, passes it
 * through addTestFile, and then replaces the placeholder lengths and packs the bases. References
 * must be added before reads.
 */
#include "SeqCacheSetup.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "project/Context.h"
#include "reads/FastaReader.h"
#include "reads/FastqReader.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "reads/SffFormat.h"
#include "TempDir.h"

namespace {
void appendEntry(SeqCache& store, const std::string& accno, int length, int flags, int fileIdx) {
    // The id is taken before anything is appended, so it is the position of the new record.
    const int id = store.getNumSequences();
    store.scmList.push_back(SeqCacheMetadata(length, flags, fileIdx, 1));
    store.errorCounts.push_back(0);
    store.accnos.put(id, accno.data(), int(accno.size()));
}
}  // namespace

int addTestReference(SeqCache& store, const std::string& accno, int length, int fileIdx) {
    // Equal counts mean that no read has been added yet, which keeps the reference ids in one
    // block from 0 to numRefSeqs - 1.
    if (store.numRefSeqs != store.getNumSequences()) abort();  // references first
    const int id = store.getNumSequences();
    appendEntry(store, accno, length, SeqCacheMetadata::REF_SEQ, fileIdx);
    ++store.numRefSeqs;
    return id;
}

int addTestFile(SeqCache& store, InputFile* in, int flags) {
    Context* ctx = store.getContext();
    (in->refSeq ? ctx->refFiles : ctx->readFiles).push_back(in);
    const int fileIdx = store.getSeqFileCnt();
    // The sequence count passed here is the id that the file's first entry will get, so the file
    // object is made before the entries are appended.
    SeqFile* file = new SeqFile(in, ctx, store.getNumSequences(), false);
    std::vector<std::string> names;
    if (in->fileType == InputFile::SFF_FILE) {
        const std::string path = in->getProjectFilePath();
        FILE* fp = fopen(path.c_str(), "rb");
        if (!fp) abort();
        SffHeader h;
        SffFormat::readHeader(fp, path, h);
        file->numFlows = h.numFlows;
        file->bytesPerFlow = 2;
        // The walk starts right behind the common header, and the position it stops at becomes the
        // file's end offset.
        uint64_t pos = h.headerLength;
        std::vector<unsigned char> buf;
        SffEntryInfo info;
        while (SffFormat::nextEntry(fp, h, path, pos, info, buf)) {
            file->appendFileOffset(info.offset);
            file->appendFileSize(uint32_t(info.size));
            names.push_back(info.name);
        }
        fclose(fp);
        file->fileEndOffset = pos;
    } else if (in->fileType == InputFile::FASTA_FILE) {
        FastaReader walk(in, 0, 0);
        Sequence s;
        while (!walk.isEof()) {
            s.clear();
            const uint64_t offset = walk.readNextAndTell(&s, nullptr, nullptr, true, true);
            file->appendFileOffset(offset);
            file->appendFileSize(UINTNULL);
            if (in->hasQual()) {
                // The quality walk advances in step with the base walk, one entry each per round,
                // so both offset lists share an index.
                file->appendQualOffset(walk.readNextQualAndTell(&s, true));
                file->appendQualSize(UINTNULL);
            }
            names.push_back(s.accno.c_str());
        }
        file->fileEndOffset = readFileBytes(in->path).size();
        if (in->hasQual()) file->qualFileEndOffset = readFileBytes(in->getQualPath()).size();
    } else {
        FastqReader walk(in, 0, 0);
        Sequence s;
        while (!walk.isEof()) {
            s.clear();
            const auto e = walk.readNextAndTell(&s, nullptr, nullptr, true, false);
            // A size of zero means that no entry was read, so the loop ends before recording one.
            if (e.second == 0) break;
            file->appendFileOffset(e.first);
            file->appendFileSize(uint32_t(e.second));
            names.push_back(s.accno.c_str());
        }
        file->fileEndOffset = readFileBytes(in->path).size();
    }
    file->numReads = int(names.size());
    for (const std::string& name : names) {
        // References get just the reference flag; the flags argument applies to reads.
        if (in->refSeq)
            addTestReference(store, name, 1, fileIdx);
        else
            appendEntry(store, name, 1, flags, fileIdx);
    }
    store.sfmList.push_back(file);
    if (in->refSeq) ++store.numRefFiles;
    return fileIdx;
}

int addTestReads(SeqCache& store, const std::string& path,
                 const std::vector<std::pair<std::string, std::string>>& reads, int flags) {
    {
        // The enclosing block closes the stream before addTestFile opens the same path for
        // reading.
        std::ofstream out(path, std::ios::binary);
        for (const auto& r : reads) out << ">" << r.first << "\n" << r.second << "\n";
        if (!out) abort();
    }
    const int first = store.getNumSequences();
    const int fileIdx = addTestFile(store, new InputFile(path, InputFile::FASTA_FILE, false), flags);
    SeqFile* file = store.sfmList[size_t(fileIdx)];
    for (size_t i = 0; i < reads.size(); ++i) {
        const std::string& bases = reads[i].second;
        const int id = first + int(i);
        // addTestFile left the length at 1; the true one is known here.
        store.scmList[size_t(id)].length = int(bases.size());
        // The extra score keeps the buffer non-empty even for a read without bases.
        std::vector<unsigned char> scores(bases.size() + 1, 30);
        store.packedReads.setSequence(id, int(bases.size()), bases.c_str(), scores.data());
        if (int(bases.size()) > file->maxReadLength) file->maxReadLength = int(bases.size());
    }
    return first;
}
