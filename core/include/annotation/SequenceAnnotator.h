#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "annotation/AnnotRegionList.h"
#include "annotation/AnnotatedRegion.h"
#include "annotation/Gene.h"

class SeqCache;
class Context;

/// Annotation of the references of a read store: per-reference sorted region lists
/// (targets, genes/transcripts, SNPs, extended targets), accession lookup, and the
/// readers of gene, SNP, targeted-region and transcript tables.
///
/// Built and filled on the main thread at start-up; afterwards the lists are read
/// without locks. The readers and findSeqId are not reentrant.
class SequenceAnnotator {
public:
    /// The four region lists of one reference. Regions are owned by the annotator.
    struct AnnotatedSeq {
        AnnotRegionList targetedList;        ///< TARGET_REGION
        AnnotRegionList transcriptList;      ///< gene, CDS, mRNA and setGeneName regions
        AnnotRegionList variationList;       ///< VARIATION_REGION
        AnnotRegionList extendedTargetList;  ///< EXT_TARGET_REGION, appended by the contig phase
    };

    /// One exon of parseExons: ((start + 1, end), frame), frame INTNULL without frames.
    typedef std::pair<std::pair<unsigned int, unsigned int>, int> Exon;

    /// Column indexes of the gene table; switch once to the layout without the bin column.
    struct GeneColumns {
        int accnoIndex = 1;
        int chrNameIndex = 2;
        int strandIndex = 3;
        int txStartIndex = 4;
        int txEndIndex = 5;
        int cdsStartIndex = 6;
        int cdsEndIndex = 7;
        int exonCountIndex = 8;
        int exonStartsIndex = 9;
        int exonEndsIndex = 10;
        int geneNameIndex = 12;
        int exonFramesIndex = 15;
        bool hasBinColumn() const { return accnoIndex == 1; }
        void dropBinColumn();
    };

    static const int LINE_SIZE = 30001;  ///< bytes of the line buffer of the table readers

    SeqCache* seqCache;                     ///< not owned; null for a format-check-only annotator
    FILE* annotFile;                        ///< the annotation file being read, at most one
    std::vector<AnnotatedSeq*> seqList;     ///< by reference id; owned
    std::map<std::string, int> accnoIdMap;  ///< accession -> reference id (byte order)
    std::string lastAccno;                  ///< last accession findSeqId matched
    int lastSeqId;                          ///< its id; INTNULL at first
    GeneColumns columns;                    ///< gene-table layout of this annotator
    std::map<std::string, int> caselessIds; ///< lower-cased accession -> id of its first key
    char line[LINE_SIZE];                   ///< line buffer of the gene, SNP and check readers

    /// One empty record per reference of the store; seqCache may be null (no references).
    explicit SequenceAnnotator(SeqCache* seqCache);
    ~SequenceAnnotator();
    SequenceAnnotator(const SequenceAnnotator&) = delete;
    SequenceAnnotator& operator=(const SequenceAnnotator&) = delete;

    /// The record of a reference; internal error outside seqList.
    AnnotatedSeq* getAnnotatedSequence(int seqId);

    /// Reference id of an accession (case ignored; optionally by substring), or INTNULL.
    int findSeqId(std::string accno, bool bySubstring);

    /// Appends a region 1..length named `text` to the reference's transcript list.
    void setGeneName(int seqId, int length, int type, const std::string& text);

    /// The gene of a reference: the one transcript-list region covering it, else its accession.
    Gene getGene(int seqId);

    /// Debug dump to standard output: filter 0 all lists, 1 transcripts, 2 variations.
    void printAnnotations(int seqId, bool tabular, int filter);

    /// Placeholder; returns false.
    bool postReadCheck(const std::string& text, int a, int b);

    // Gene tables.
    bool checkGoldenPathGeneFile(const std::string& path);
    bool checkGoldenPathGeneFileLine(const std::vector<std::string>& cols, unsigned int& cdsStart,
                                     unsigned int& cdsEnd, unsigned int& txStart,
                                     unsigned int& txEnd);
    bool checkGoldenPathRefLinkFile(const std::string& path);
    bool readGoldenPathGeneFile(const std::string& path);
    static bool parseExons(const std::string& starts, const std::string& ends,
                           const std::string& frames, char sep, std::vector<Exon>& exons);
    bool readGoldenPathAccnoFile(const std::string& path);

    // SNP tables.
    bool readGoldenPathSnpFile(const std::string& path);

    // Targeted regions.
    bool readTargetedRegionsOption(const std::string& option);
    /// "accno:#-#"; seqId is INTNULL when no reference matches the accession.
    bool parseRegionString(const std::string& text, int& seqId, unsigned int& start,
                           unsigned int& end, std::string& accno);
    /// Whether [start, end] shares a base with a targeted region of the reference. The cache
    /// (caller-owned, initialised to INTNULL) remembers the last region found.
    bool isInTargetedRegion(int seqId, unsigned int start, unsigned int end, int& cacheSeqId,
                            unsigned int& cacheStart, unsigned int& cacheEnd);
    void getTargetedRegions(int seqId, std::vector<AnnotatedRegion*>& out);
    void getExtendedTargetRegions(int seqId, std::vector<AnnotatedRegion*>& out);
    /// Sum of end - start + 1 over all targeted regions (overlaps counted in full).
    int64_t getNumTargetedRegionBases();

    // Transcript tables (refLink layout).
    void readTranscriptAnnotationsData(const std::string& path);

    // Shared reader operations.
    bool openFile(const std::string& path);
    bool isFileOpen() const { return annotFile != nullptr; }
    void closeFile();
    /// Moves *cursor past leading white space and cuts trailing '\n's; false to skip the line.
    static bool trimSpaces(char** cursor);

private:
    Context* project = nullptr;  ///< the read store's project, taken at construction; may be null

    Context* context() const { return project; }
    void buildCaselessIndex();
    bool isCdnaMapping() const;
    /// Counts one bad line; true when its own warning is due (the first ten). The eleventh
    /// gives the reader's "many lines" warning instead, later ones are silent.
    static bool countBadLine(int& numBad, const char* manyFmt);
    /// Counts one bad line and warns for the first ten, then once more.
    static void badLine(int& numBad, const char* lineFmt, const char* manyFmt,
                        const std::string& path, int lineNo);
    /// Whether a 1-based end lies past the reference's recorded length (false when unknown).
    bool beyondReference(int seqId, unsigned int end) const;
    /// A bad line whose interval lies outside its reference: counted like other bad lines,
    /// warned naming the interval, accession, length, file and line.
    void outsideReference(int& numBad, const char* manyFmt, const std::string& path, int lineNo,
                          int seqId, unsigned int start, unsigned int end);
};
