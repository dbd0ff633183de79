// Records of the GUI contig index ".GuiMetadata": one per contig, isotig or mapping gap.
#include "output/OutputPhase.h"

#include <cerrno>
#include <cstdio>

#include "chords/Chord.h"
#include "chords/ChordConst.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "util/BinaryIO.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"

// Gathers the regions and text of a contig or mapping gap over several sections and writes its
// record at the section with contigEnd set. outputContigSection has to see a section first,
// because it sets curContig->open, start and end, which are read here and in outputContigMetadata.
// Duplicate contigs are neither gathered nor written.
void OutputPhase::outputContigMetadataSection(int contigNum, bool inContig, bool contigEnd, bool dupContig,
                                              Alignment* alignment, int startCol, int endCol) {
    metaRegions.clear();
    if (metaRegions.capacity() < 100) metaRegions.reserve(100);
    alignment->getChordRegionList(startCol, endCol, metaRegions);
    const bool gap = !inContig && context->isMapping();
    // The gap's first reference position (the contig writer takes the same when it keeps it).
    if (gap && metaRefStart == INTNULL) metaRefStart = alignment->getReferencePos(startCol);
    if (!dupContig) {
        for (const ChordRegion& r : metaRegions) {
            ContigChordMetadata m;
            m.chordId = r.chordId;
            m.setCols(r.startCol, r.endCol);
            m.flipped = r.flipFlag != 0;
            contigChordMeta.push_back(m);
        }
        if (curContig->open || gap)
            for (int c = startCol; c < endCol; c++)
                contigMetaBuffer.append(gap ? alignment->getReference(c) : alignment->getConsensus(c));
    }
    // For isotigs the gathered data stays in place, so the record has to be written and the
    // buffers emptied by the caller.
    if (isotigOutput || !contigEnd || dupContig) return;
    outputContigMetadata(contigNum, gap, alignment);
    outputEditMetadataSection();
    contigChordMeta.clear();
    contigSeqMetadata.clear();
    contigMetaBuffer.clear();
    // Back to INTNULL, or the next gap would keep this one's start.
    metaRefStart = INTNULL;
}

// Writes one record: two counts, the text, the chord entries, then the read entries. It also notes
// the record in overallContigMetadata. A contig with no text is skipped before any counter moves,
// but an empty gap still gets its record.
void OutputPhase::outputContigMetadata(int contigNum, bool isGap, Alignment* alignment) {
    FILE* f = curContig->guiFile;
    const int n = contigMetaBuffer.getLen();
    if (f == nullptr || (n == 0 && !isGap)) return;
    const bool mapping = context->isMapping();
    int startPos;
    if (isGap) startPos = metaRefStart;
    else if (!mapping) startPos = 1;
    else startPos = curContig->start;  // the contig writer's reference start

    writeuint4(f, uint32_t(contigChordMeta.size()));
    writeuint4(f, uint32_t(contigSeqMetadata.size()));
    if (n > 0 && fwrite(contigMetaBuffer.c_str(), 1, size_t(n), f) == 0) FileWrite::fail(f, nullptr, errno);
    const char* text = contigMetaBuffer.c_str();
    // c is the offset in the text and p the position of the region's first base. In assembly, a
    // first region of 10 columns with one '-' has p = 1 and 9 bases, so the next starts at p = 10
    // and c = 10.
    int c = 0, p = startPos;
    for (const ContigChordMetadata& m : contigChordMeta) {
        const int w = m.endCol() - m.startCol();
        int numBases = 0;
        if (!mapping) {
            // The text may end inside the last stretch when its region reaches past the section.
            for (int i = c; i < c + w && i < n; i++) numBases += text[i] != '-';
        } else {
            // In mapping the text is not consulted: the bases are the region's columns less the
            // chord's gap columns.
            numBases = w;
            const Chord* chord = chordMatrix->getChord(m.chordId);
            SAFE_ASSERT(chord != nullptr);
            if (chord->numSpaces > 0)
                for (int col = m.startCol(); col < m.endCol(); col++) numBases -= chord->spaces_test(col) ? 1 : 0;
        }
        // The bound matters because the count is stored in two bytes.
        SAFE_ASSERT(numBases >= 0 && numBases < MAX_CHORD_LEN);
        writeuint4(f, uint32_t(m.chordId));
        writeuint2(f, uint16_t(m.startCol()));
        writeuint2(f, uint16_t(m.endCol()));
        writeuint1(f, m.flipped ? 1 : 0);
        writeuint4(f, uint32_t(p));
        writeuint2(f, uint16_t(numBases));
        c += w;
        p += numBases;
    }
    for (const ContigSeqMetadata& s : contigSeqMetadata) {
        writeuint4(f, uint32_t(s.id));
        writeuint2(f, uint16_t(s.start));
        writeuint2(f, uint16_t(s.end));
    }

    OverallContigMetadata entry;
    char name[64];
    if (isotigOutput) {
        const Scaffold* s = scaffoldList->scaffolds.at(size_t(scaffoldInfo.scaffoldIdx));
        SAFE_ASSERT(s != nullptr);
        snprintf(name, sizeof name, " isogroup%05d", s->isogroupNum);
        entry.name = scaffoldInfo.isotigName + name;
    } else {
        // Gaps have their own running number, while contigs use the number they were given;
        // contigMetaCount counts both.
        if (isGap) snprintf(name, sizeof name, "%s%05d", "gap", ++gapMetaCount);
        else snprintf(name, sizeof name, "%s%05d", "contig", contigNum);
        entry.name = name;
        contigMetaCount++;
    }
    entry.isGap = isGap;
    entry.refId = alignment->getRefSeqId();
    entry.numCols = n;
    entry.numBases = p - startPos;
    entry.startPos = startPos;
    // A gap ends one past its last position, as does a mapped contig. An assembled contig starts
    // at 1, so its base count is also its last position.
    if (isGap) entry.endPos = p;
    else if (!mapping) entry.endPos = p - startPos;
    else entry.endPos = curContig->end + 1;
    // Must match the bytes written above: 8 for the two counts, one per text column, 15 per chord
    // entry (4+2+2+1+4+2) and 8 per read entry. With 1000 columns, 3 chords and 20 reads that is 8
    // + 1000 + 45 + 160 = 1213.
    entry.recordSize = 8 + uint64_t(n) + 15 * uint64_t(contigChordMeta.size()) + 8 * uint64_t(contigSeqMetadata.size());
    overallContigMetadata.push_back(entry);
}
