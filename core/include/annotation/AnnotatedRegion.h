#pragma once

#include <cstdint>
#include <string>
#include <utility>

/// One annotated interval of one reference: a gene, coding piece, transcript, SNP or target.
class AnnotatedRegion {
public:
    /// Region type codes; the enumerator names are also the printed names.
    enum RegionType {
        NO_REGION = 0,
        CHROMOSOME_REGION = 1,
        TARGET_REGION = 10,
        EXT_TARGET_REGION = 15,
        VARIATION_REGION = 20,
        GENE_REGION = 30,
        TX_REGION = 31,
        EXON_REGION = 32,
        CDS_REGION = 33,
        STOP_CODON_REGION = 34,
        START_CODON_REGION = 35,
        MRNA_REGION = 36,
        OTHER_REGION = -1  ///< stored as 255
    };

    /// Field index of the ';'-joined annotation text.
    enum GeneAnnotation {
        GENE_NAME = 0,
        GENE_ID = 1,
        TX_DESCRIPTION = 2,
        GENE_DESCRIPTION = 3,
        SNP_NAME = 0,
        SNP_REF_ALLELE = 1,
        SNP_OBSERVED = 2
    };

    /// Relation of interval A to interval B returned by `compare`.
    enum Relation {
        BEFORE = 1,
        AFTER = 2,
        OVERLAP_LEFT = 4,
        OVERLAP_RIGHT = 8,
        CONTAINS = 16,
        INSIDE = 32,
        SAME = 64
    };

    typedef std::pair<unsigned int, unsigned int> Interval;  ///< (start, end), 1-based inclusive

    int32_t seqId;        ///< reference id in the read store
    int32_t windowStart;  ///< first index in the sorted list that can overlap this region
    uint32_t start;       ///< first base, 1-based
    uint32_t end;         ///< last base, 1-based inclusive
    uint8_t strand;       ///< 0 forward, 1 reverse
    uint8_t frame;        ///< reading frame of a coding piece, else 0
    uint8_t type;         ///< RegionType code (OTHER_REGION stored as 255)
    std::string annotation;  ///< name and further texts joined by ';'

    /// Internal error when the interval is reversed or strand, frame or type is out of range.
    AnnotatedRegion(int seqId, unsigned int start, unsigned int end, int strand, int frame,
                    int type, const std::string& name, const std::string& s1, const std::string& s2,
                    const std::string& s3, const std::string& s4, const std::string& s5);

    /// Field `k` of the annotation, or "" when it has fewer fields.
    std::string getGeneAnnotation(GeneAnnotation k) const;

    /// Whether `type` is one of the region type codes (OTHER_REGION as -1 or 255).
    static bool isValidType(int type);
    /// The printed name of a stored type code; "UNKNOWN_REGION_TYPE" for others.
    static const char* typeName(int type);

    static Relation compare(const Interval& a, const Interval& b);
    /// Gap between two disjoint intervals (1 for adjacent ones); 0 when they share a base.
    static unsigned int distance(const Interval& a, const Interval& b);
    /// The shared part of two intervals, or (INTNULL, INTNULL) when they are disjoint.
    static Interval getIntersection(const Interval& a, const Interval& b);

    Interval interval() const { return Interval(start, end); }
};
