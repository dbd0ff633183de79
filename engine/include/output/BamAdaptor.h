#pragma once
#include <api/BamAlignment.h>
#include <api/BamAux.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/BamFileWriter.h"

/// Where one read of a pair was placed: reference id, first and last position (1-based), strand.
struct MatePairTuple {
    int refId = -1;
    int pos = -1;
    int pos2 = -1;
    bool forward = true;
};

/// The BAM writer: builds each record from the current read's fields and writes it, in
/// reference and position order, either straight to the BAM file (mapping) or, when the
/// reference list is complete only at the end (de novo), through a temporary text file that
/// closeFile converts. Main thread only.
class BamAdaptor {
public:
    static constexpr int QUEUE_WINDOW = 2000;  ///< positions a record may arrive behind the newest

    BamAdaptor();
    /// Releases memory only; closeFile writes and closes.
    ~BamAdaptor();
    BamAdaptor(const BamAdaptor&) = delete;
    BamAdaptor& operator=(const BamAdaptor&) = delete;

    /// Threads that compress the BAM file (the calling thread alone below 2).
    void setThreads(int n) { threads_ = n; }
    bool openMapFile(const std::string& path);
    bool openAssyTmpFile(const std::string& tmpPath, const std::string& bamPath, bool isotigMode);
    void addRef(const std::string& name, int length, bool hasAlignments);

    void assignRefId(int id, bool isIsotig) { curRefId_ = isIsotig ? -id : id; }
    void assignRefPos(int readId, int pos) { refPos_[readId] = pos; }
    void assignRefCol(int readId, int col) { refCol_[readId] = col; }
    void assignRefStr(const std::string& s) {
        refOwn_ = s;
        assignRefView(refOwn_.data(), refOwn_.size());
    }
    /// The reference row without a copy: the text must stay until writeEntry.
    void assignRefView(const char* s, size_t n) {
        refPtr_ = s;
        refLen_ = n;
    }
    void setQueryId(int id) { readId_ = id; }
    void setQueryLen(int len) { readLen_ = len; }
    void setQueryStart(int s) { readStart_ = s; }
    void setQueryEnd(int e) { readEnd_ = e; }
    void setQueryOtherId(int id) { mateId_ = id; }
    void setQueryIsDuplicate(bool b) { duplicate_ = b; }
    void setQueryIsPairedRead(bool b) { paired_ = b; }
    void setQueryIsLeftPair(bool b) { leftMate_ = b; }
    void setStrandDir(bool forward) { forward_ = forward; }
    void setQueryStrAligned(const std::string& s) { alignedRow_ = s; }
    void setQueryAccno(const char* name) { name_ = name; }
    void setFastQ(const char* quals) { quals_ = quals; }
    /// Enters the read in the left or right mate table; pos2 is the last position it covers.
    void addPairInfo(int readId, bool isLeft, int refId, int pos, int pos2, bool forward);

    /// Builds the current read's record and queues it.
    void writeEntry(const char* version, int readGroup, const char* sample, bool subsCigar);
    /// Writes every pending record and finishes the file; false when that fails.
    bool closeFile();
    /// errno of a failed write of the BAM file (0 when none failed or the failure was another).
    int writeErrno() const { return writer_ != nullptr && writer_->failed() ? writer_->errorNumber() : writeErrno_; }

    // The steps, open for tests.
    void buildCigarString(std::vector<BamTools::CigarOp>& ops) const;
    static bool cigarSubsCorrection(std::vector<BamTools::CigarOp>& ops);
    static void cigarAppend(std::vector<BamTools::CigarOp>& ops, int& count, char letter);
    static std::string cigarText(const std::vector<BamTools::CigarOp>& ops);
    /// "contig%05d", or "isotig%05d" of |id| for a negative id.
    static std::string getRefName(int id);
    /// One line of the temporary file back into a record; false unless it holds 11 fields.
    static bool initBamAlignFromStr(const std::string& line, BamTools::BamAlignment& al, int& readId);
    static void buildCigarFromString(const char* s, std::vector<BamTools::CigarOp>& ops);
    const std::vector<BamTools::RefData>& references() const { return refs_; }

private:
    /// A read's own values that its flags are computed from.
    struct ReadFlags {
        bool duplicate = false, forward = true, paired = false, leftMate = false;
        int mateId = 0;
        int refPos = 0;  ///< registered 1-based position
    };
    struct QueueEntry {
        BamTools::BamAlignment* al;
        int readId;
    };
    /// A record of the temporary file placed in the final order.
    struct TmpRecord {
        int refIdx;
        int pos;
        int64_t offset;
    };

    void getFlagAndMateInfo(BamTools::BamAlignment& al, bool finalPass, int refCount, const ReadFlags& f,
                            int ownRef);
    void saveEntry(BamTools::BamAlignment* al, int readId);
    void flushQueue();
    void writeOut(const QueueEntry& e);
    void printBamAlignObj(const BamTools::BamAlignment& al, int readId);
    int lookupRefIdx(const std::string& name);
    /// Reference index of a record's or mate's reference id in the temporary file, found by
    /// name; -1 for a contig never added.
    int tmpRefIndex(int refId);
    bool convertTmpAssyEntriesToBam();
    bool sortBamFile();
    BamTools::BamAlignment* newAlignment();
    void release(BamTools::BamAlignment* al);

    std::string header_;
    int threads_ = 1;
    std::unique_ptr<BamFileWriter> writer_;
    int writeErrno_ = 0;
    std::vector<BamTools::RefData> refs_;
    std::vector<bool> refHasAlignments_;
    int curRefId_ = -1;
    std::unordered_map<int, int> refPos_;
    std::unordered_map<int, int> refCol_;
    std::string refOwn_;
    const char* refPtr_ = "";
    size_t refLen_ = 0;
    std::string alignedRow_;
    int readId_ = 0;
    int readLen_ = 0;
    int readStart_ = -1, readEnd_ = -1;
    bool forward_ = false;
    bool duplicate_ = false;
    bool paired_ = false;
    bool leftMate_ = false;
    int mateId_ = 0;
    std::string name_;
    int queueRef_ = -1;
    std::string quals_;
    std::vector<QueueEntry> queue_;  ///< by POS, equal positions in arrival order; from queueHead_
    size_t queueHead_ = 0;
    std::unordered_map<int, MatePairTuple> leftMates_, rightMates_;
    bool tmpMode_ = false;
    bool isotigMode_ = false;
    std::string bamPath_, tmpPath_;
    FILE* tmpFile_ = nullptr;
    std::map<std::string, int> refIndex_;
    // Temporary-file mode: each paired read's values until the conversion.
    std::unordered_map<int, ReadFlags> tmpFlags_;
    // Direct mode: the last record written, to see whether the file came out sorted.
    int lastRef_ = -1, lastPos_ = -1;
    bool unsorted_ = false;
    bool writeFailed_ = false;
    std::vector<BamTools::BamAlignment*> free_;
    std::vector<BamTools::CigarOp> cigar_;
    std::string line_;
};
