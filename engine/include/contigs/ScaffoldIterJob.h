#pragma once
#include <utility>
#include <vector>

#include "consensus/Diff.h"
#include "scaffold/ChordRegion.h"
#include "util/stringbuffer.h"

class Alignment;
class AnnotatedRegion;

/// One alignment row's bases over a job's section, in ScaffoldIterJob::rowText.
struct SectionRowText {
    int offset = 0, length = 0;
    int first = 0, last = 0;  ///< columns of the row's first and last base; first > last: none
};

/// One section of a scaffold with up to about 100 columns of context on each side, and the
/// work areas of the worker that builds its alignment. Reused for many sections.
class ScaffoldIterJob {
public:
    bool flag0 = false, flag1 = false, flag2 = false;  ///< the driving code's own flags
    int jobNum = 0;
    bool sectionInContig = false;
    bool contigEnds = false;       ///< last section of its contig group
    bool batchEnds = false;        ///< last section of a read batch, more sections after it
    bool scaffoldIdEnds = false;   ///< last section of its run of one scaffoldId
    bool otherIdSection = false;   ///< first region in a contig with otherId > 0
    bool secondTrack = false;      ///< a second-track region with a contig number was met
    int sectionContigNum = INTNULL;
    int scaffoldId = INTNULL;
    int sectionStartCol = 0, sectionEndCol = 0;  ///< [start, end) within the job's regions
    AnnotatedRegion* targetRegion = nullptr;
    AnnotatedRegion* extTargetRegion = nullptr;
    std::vector<ChordRegion> regions;            ///< context, section, context
    Alignment* alignment = nullptr;              ///< the alignment in use; not owned
    bool fullAlignment = false;
    int alignStartCol = 0, alignEndCol = 0;
    std::vector<int> gcContent;
    std::vector<Diff> diffs;
    std::vector<std::pair<int, int>> aceSegments;
    /// Mapping: every row's bases over [alignStartCol, alignEndCol), built by the worker for the
    /// ACE and BAM writers (pads as '*' when rowTextStars); rowSpans by row, empty when not built.
    stringbuffer rowText;
    std::vector<SectionRowText> rowSpans;
    bool rowTextStars = false;
    int refRowBases = 0;                         ///< bases of row 0 that are not pads
    Alignment* alignmentA;                       ///< owned
    Alignment* alignmentB;                       ///< owned

    ScaffoldIterJob();
    ~ScaffoldIterJob();
    ScaffoldIterJob(const ScaffoldIterJob&) = delete;
    ScaffoldIterJob& operator=(const ScaffoldIterJob&) = delete;
};
