/*
 * Writes two sets of metadata: text files of edits, kept in finish mode only, and a binary file of
 * contig records with an index at its end. Each set has an open and a close step, with the
 * sections written in between. The result set holds the files open until the commit, so the close
 * steps flush and drop the pointer without calling fclose. Later calls take a null pointer as
 * nothing to write.
 */
#include "output/OutputPhase.h"

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "util/BinaryIO.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"

namespace {

const uint32_t GUI_MAGIC = 0x2E677569;  // ".gui"
const uint32_t GUI_VERSION = 3;
// Two 4-byte fields and one 8-byte field make 16 bytes, which is also the offset of the first
// record.
const uint64_t GUI_HEADER_SIZE = 16;
const size_t MAX_NAME = 255;            // the name length is one byte

}  // namespace

void OutputPhase::openEditMetadataFiles() {
    const std::string indexPath = context->typeDir + "/.EditIndexMetadata";
    const std::string editPath = context->typeDir + "/.EditMetadata";
    // Outside finish mode, files left by an earlier run are removed so that they cannot be taken
    // for current ones.
    if (!context->finishMode) {
        unlink(indexPath.c_str());
        unlink(editPath.c_str());
        return;
    }
    editIndexFile = results.open(indexPath);
    FILE* edits = results.open(editPath);
    for (const auto& path : chordMatrix->recordedPaths) {
        fputs("S", edits);
        for (const auto& element : path) {
            const Chord* chord = chordMatrix->getChord(element.first);
            SAFE_ASSERT(chord != nullptr);
            SAFE_ASSERT(chord->getContigId() != INTNULL);
            // The flag chooses the end of the contig, written as 3 or 5.
            fprintf(edits, " %d %d", chord->getContigId(), element.second ? 3 : 5);
        }
        fputs("\n", edits);
    }
    fflush(edits);
}

void OutputPhase::outputEditMetadataSection() {
    // The record's own text: padded consensus columns, or the reference along a mapping gap.
    const int n = contigMetaBuffer.getLen();
    if (editIndexFile == nullptr || n == 0) return;
    // The first line gives the byte count of the text and the number of chord lines after it, so a
    // reader can take both by count.
    fprintf(editIndexFile, "%d\t%d\t%d\n", curContig->number, n, int(contigChordMeta.size()));
    fwrite(contigMetaBuffer.c_str(), 1, size_t(n), editIndexFile);
    fputc('\n', editIndexFile);
    for (const ContigChordMetadata& m : contigChordMeta)
        fprintf(editIndexFile, "%d\t%d\t%d\n", m.chordId, m.startCol(), m.endCol());
}

void OutputPhase::closeEditMetadataFiles() {
    if (editIndexFile == nullptr) return;
    fflush(editIndexFile);  // closed when the phase's result files are committed
    editIndexFile = nullptr;
}

void OutputPhase::openContigMetadataFiles() {
    FILE* f = results.open(context->guiMetadataPath);
    writeuint4(f, 0);  // the header holds zeros until the index is written
    writeuint4(f, 0);
    writeuint8(f, 0);
    curContig->guiFile = f;
}

void OutputPhase::closeContigMetadataFiles() {
    if (curContig->guiFile == nullptr) return;
    // The index has to go out while the pointer is still set and after the last record.
    outputOverallContigIndex();
    fflush(curContig->guiFile);
    curContig->guiFile = nullptr;
}

// Appends the index, then goes back to fill in the header.
void OutputPhase::outputOverallContigIndex() {
    FILE* f = curContig->guiFile;
    const bool mapping = context->isMapping();
    if (fseeko(f, 0, SEEK_END) != 0) FileWrite::fail(context->guiMetadataPath, "Error:  Unable to write output file.\n", errno);
    writeuint4(f, uint32_t(overallContigMetadata.size()));
    // Offsets are running sums of recordSize, so the entries must be in the order the records were
    // written and the sizes must be exact. Records of 100 and 60 bytes start at 16 and 116, and
    // the sum ends at 176, where the index begins.
    uint64_t offset = GUI_HEADER_SIZE;
    for (const OverallContigMetadata& m : overallContigMetadata) {
        writeuint4(f, uint32_t(m.numCols));
        writeuint4(f, uint32_t(m.numBases));
        if (mapping) {
            writeuint4(f, uint32_t(m.refId));
            writeuint1(f, m.isGap ? 1 : 0);
            writeuint4(f, uint32_t(m.startPos));
            writeuint4(f, uint32_t(m.endPos));
        }
        writeuint8(f, offset);
        const size_t n = std::min(m.name.size(), MAX_NAME);  // a longer name keeps its first 255 bytes
        writeuint1(f, uint8_t(n));
        if (n > 0 && fwrite(m.name.data(), 1, n, f) != n)
            FileWrite::fail(context->guiMetadataPath, "Error:  Unable to write output file.\n", errno);
        offset += m.recordSize;
    }
    if (fseeko(f, 0, SEEK_SET) != 0) FileWrite::fail(context->guiMetadataPath, "Error:  Unable to write output file.\n", errno);
    // Overwrites the zeros from openContigMetadataFiles field by field, so the widths here and
    // there must match.
    writeuint4(f, GUI_MAGIC);
    writeuint4(f, GUI_VERSION);
    writeuint8(f, offset);
    fseeko(f, 0, SEEK_END);
}
