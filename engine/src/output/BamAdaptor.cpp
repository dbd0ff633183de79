/*
 * Turns aligned reads into BAM records, by one of two routes. In map mode a record passes through
 * a queue that reorders nearby positions and then goes straight to the BAM writer, so the
 * references must be added before the file is opened and a mate before the read that names it. In
 * temporary mode records go to a text file, and closeFile reads them back once references and
 * mates are known, sorts them and writes the BAM. Records are owned by the queue until written,
 * then return to a free list for reuse.
 */
#include "output/BamAdaptor.h"
#include "util/FileWrite.h"

#include <api/BamReader.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

using BamTools::BamAlignment;
using BamTools::CigarOp;

namespace {

/// Positions of the reference that a CIGAR covers.
int refSpan(const std::vector<CigarOp>& ops) {
    int n = 0;
    // Insertions and clips take no reference positions: 10M2I5D3M spans 18.
    for (const CigarOp& op : ops)
        if (op.Type == 'M' || op.Type == 'D' || op.Type == 'N' || op.Type == '=' || op.Type == 'X') n += int(op.Length);
    return n;
}

/// Decimal field; false when it is empty, not a number or out of range.
bool parseInt(const char* b, const char* e, long long lo, long long hi, long long& out) {
    if (b == e) return false;
    // The field ends at a tab or line end, while strtoll needs a terminated string, hence the
    // copy.
    const std::string s(b, e);
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(s.c_str(), &end, 10);
    // The end check rejects text such as 12x, and errno catches overflow. On failure out keeps its
    // old value.
    if (*end != '\0' || errno != 0 || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

BamAdaptor::BamAdaptor() = default;

BamAdaptor::~BamAdaptor() {
    // Entries before queueHead_ have already gone to free_, so starting at 0 would delete them
    // twice.
    for (size_t i = queueHead_; i < queue_.size(); i++) delete queue_[i].al;
    for (BamAlignment* a : free_) delete a;
    if (tmpFile_ != nullptr) fclose(tmpFile_);
}

// A reused record still holds its former name, bases and position, since release clears just the
// tags and the CIGAR. The caller must set the rest.
BamAlignment* BamAdaptor::newAlignment() {
    if (free_.empty()) return new BamAlignment();
    BamAlignment* a = free_.back();
    free_.pop_back();
    return a;
}

void BamAdaptor::release(BamAlignment* al) {
    // A leftover NM tag would make the next AddTag for NM fail, as BamTools does not add a tag
    // twice.
    al->TagData.clear();
    al->CigarData.clear();
    free_.push_back(al);
}

bool BamAdaptor::openMapFile(const std::string& path) {
    bamPath_ = path;
    writer_.reset(new BamFileWriter(threads_));
    // The header takes the references as they stand now, so those added later are not in it.
    return writer_->open(path, header_, refs_);
}

bool BamAdaptor::openAssyTmpFile(const std::string& tmpPath, const std::string& bamPath, bool isotigMode) {
    bamPath_ = bamPath;
    tmpPath_ = tmpPath;
    tmpFile_ = FileWrite::open(tmpPath, "w");
    if (tmpFile_ == nullptr) return false;
    // Set only after a successful open, so a failed call does not switch the mode.
    tmpMode_ = true;
    isotigMode_ = isotigMode;
    return true;
}

void BamAdaptor::addRef(const std::string& name, int length, bool hasAlignments) {
    refs_.emplace_back(name, length);
    refHasAlignments_.push_back(hasAlignments);
    // The index is the position in refs_, which is also the BAM reference number. A repeated name
    // leads to its latest entry.
    refIndex_[name] = int(refs_.size()) - 1;
}

void BamAdaptor::addPairInfo(int readId, bool isLeft, int refId, int pos, int pos2, bool forward) {
    // Left and right mates have separate tables, so both may use the same read id. A second call
    // for a read overwrites the first.
    MatePairTuple& t = (isLeft ? leftMates_ : rightMates_)[readId];
    t.refId = refId;
    t.pos = pos;
    t.pos2 = pos2;
    t.forward = forward;
}

std::string BamAdaptor::getRefName(int id) {
    char buf[32];
    // 7 gives contig00007 and -7 gives isotig00007; longer numbers are not cut. Temporary records
    // find their reference by this text, so addRef must have been given the same spelling.
    snprintf(buf, sizeof buf, id >= 0 ? "contig%05d" : "isotig%05d", id >= 0 ? id : -id);
    return buf;
}

// ---- CIGAR ----

void BamAdaptor::cigarAppend(std::vector<CigarOp>& ops, int& count, char letter) {
    // Padding is dropped, so the runs around it join: 5M, 2P, 3M becomes 8M. The caller's count is
    // reset to zero for its next run.
    if (!ops.empty() && ops.back().Type == letter)
        ops.back().Length += uint32_t(count);
    else if (letter != 'P' && count > 0)
        ops.emplace_back(letter, uint32_t(count));
    count = 0;
}

void BamAdaptor::buildCigarString(std::vector<CigarOp>& ops) const {
    ops.clear();
    // Bases outside the aligned range become hard clips, counted from the read's other end when it
    // is reversed. For a read of 100 bases, a forward range of 11 to 95 gives 10H in front and 5H
    // behind; a reverse range of 95 to 11 gives 5H in front and 10H behind.
    int count = forward_ ? readStart_ - 1 : readLen_ - readStart_;
    cigarAppend(ops, count, 'H');
    auto it = refCol_.find(readId_);
    int col = it == refCol_.end() ? 0 : it->second;
    if (col < 0) col = 0;
    const char* ref = col < int(refLen_) ? refPtr_ + col : "";
    const int refLen = col < int(refLen_) ? int(refLen_) - col : 0;
    const char* row = alignedRow_.c_str();
    const int n = int(alignedRow_.size());
    // A reference row shorter than the read's row counts as bases beyond its end.
    auto refGap = [&](int i) { return i < refLen && ref[i] == '*'; };
    char letter = 'H';
    // The four inner loops cover the four combinations of gap and base in the two rows, so each
    // pass moves i forward. An empty run keeps the previous letter and adds nothing. Reference
    // AC*GT with row ACTG* gives 2M1I1M1D.
    for (int i = 0; i < n;) {
        int c = 0;
        while (i < n && row[i] != '*' && !refGap(i)) c++, i++;
        if (c > 0) letter = 'M';
        cigarAppend(ops, c, letter);
        while (i < n && row[i] == '*' && refGap(i)) c++, i++;
        if (c > 0) letter = 'P';
        cigarAppend(ops, c, letter);
        while (i < n && row[i] == '*' && !refGap(i)) c++, i++;
        if (c > 0) letter = 'D';
        cigarAppend(ops, c, letter);
        while (i < n && row[i] != '*' && refGap(i)) c++, i++;
        if (c > 0) letter = 'I';
        cigarAppend(ops, c, letter);
    }
    count = forward_ ? readLen_ - readEnd_ : readEnd_ - 1;
    cigarAppend(ops, count, 'H');
}

// Rewrites an insertion and a deletion of equal length, side by side, as substitutions when a
// match of at least 2 adjoins them. The read and reference lengths covered stay the same.
bool BamAdaptor::cigarSubsCorrection(std::vector<CigarOp>& ops) {
    auto pairAt = [&](size_t j) {
        return j + 1 < ops.size() && ops[j].Length == ops[j + 1].Length &&
               ((ops[j].Type == 'I' && ops[j + 1].Type == 'D') || (ops[j].Type == 'D' && ops[j + 1].Type == 'I'));
    };
    auto longM = [&](size_t j) { return j < ops.size() && ops[j].Type == 'M' && ops[j].Length >= 2; };
    bool changed = false;
    size_t i = 0;
    while (i + 2 < ops.size()) {
        if (longM(i) && pairAt(i + 1)) {
            const uint32_t k = ops[i + 1].Length;
            if (longM(i + 3)) {
                // 10M2I2D8M becomes 20M. The index stays put, because the longer match may now
                // adjoin another pair: 5M1I1D4M2D2I6M shrinks to 10M2D2I6M and then to 18M.
                ops[i].Length += k + ops[i + 3].Length;
                ops.erase(ops.begin() + long(i) + 1, ops.begin() + long(i) + 4);
                changed = true;
                continue;
            }
            // The pair ends the list, so the match before it takes it in: 10M2D2I becomes 12M.
            if (i + 3 == ops.size()) {
                ops[i].Length += k;
                ops.erase(ops.begin() + long(i) + 1, ops.end());
                changed = true;
                continue;
            }
        }
        // The pair opens the list, so the match behind it takes it in: 2I2D8M becomes 10M.
        if (i == 0 && ops[0].Type != 'M' && pairAt(0) && longM(2)) {
            ops[2].Length += ops[0].Length;
            ops.erase(ops.begin(), ops.begin() + 2);
            changed = true;
            continue;
        }
        i++;
    }
    return changed;
}

std::string BamAdaptor::cigarText(const std::vector<CigarOp>& ops) {
    std::string s;
    for (const CigarOp& op : ops) s += std::to_string(op.Length) + op.Type;
    return s;
}

// Reads back the text that printBamAlignObj writes. It stops at the first malformed operation and
// keeps those before it, so 5M3 yields 5M.
void BamAdaptor::buildCigarFromString(const char* s, std::vector<CigarOp>& ops) {
    ops.clear();
    while (*s != '\0') {
        uint32_t n = 0;
        bool digits = false;
        while (*s >= '0' && *s <= '9') n = n * 10 + uint32_t(*s++ - '0'), digits = true;
        if (!digits || !isalpha(static_cast<unsigned char>(*s))) break;
        ops.emplace_back(*s++, n);
    }
}

// ---- records ----

void BamAdaptor::writeEntry(const char* /*version*/, int /*readGroup*/, const char* /*sample*/, bool subsCigar) {
    // The version, read group and sample would be two-letter header tags, which a record
    // cannot carry: records hold the NM field only.
    buildCigarString(cigar_);
    if (subsCigar) cigarSubsCorrection(cigar_);
    BamAlignment* al = newAlignment();
    al->Name = name_;
    al->QueryBases.clear();
    for (char c : alignedRow_)
        if (isalnum(static_cast<unsigned char>(c))) al->QueryBases.push_back(c);
    al->AlignedBases = alignedRow_;
    al->Length = int32_t(alignedRow_.size());
    // Qualities are kept only with exactly one per base; otherwise the record has none.
    al->Qualities = quals_.size() == al->QueryBases.size() ? quals_ : std::string();
    al->RefID = curRefId_;
    al->MapQuality = 100;
    auto it = refPos_.find(readId_);
    const int regPos = it == refPos_.end() ? 0 : it->second;
    // BAM positions count from 0 and refPos_ from 1. A read without an entry gets -1.
    al->Position = regPos - 1;
    ReadFlags f;
    f.duplicate = duplicate_;
    f.forward = forward_;
    f.paired = paired_;
    f.leftMate = leftMate_;
    f.mateId = mateId_;
    f.refPos = regPos;
    al->CigarData = cigar_;
    getFlagAndMateInfo(*al, false, int(refs_.size()), f, curRefId_);
    // The text line has no room for pairing, so it is kept here by read id until the conversion.
    if (tmpMode_ && paired_) tmpFlags_[readId_] = f;
    // The value is the number of characters in the row that are not bases: ACG**T gives 6 - 4 = 2.
    if (!tmpMode_) al->AddTag<int32_t>("NM", "i", int32_t(alignedRow_.size() - al->QueryBases.size()));
    saveEntry(al, readId_);
}

void BamAdaptor::getFlagAndMateInfo(BamAlignment& al, bool finalPass, int refCount, const ReadFlags& f,
                                    int ownRef) {
    // Everything below is set from scratch, since the record may be reused or come from the text
    // file with its first-pass flags.
    al.AlignmentFlag = 0;
    al.SetIsDuplicate(f.duplicate);
    al.SetIsFailedQC(false);
    al.SetIsReverseStrand(!f.forward);
    al.SetIsMapped(true);
    al.SetIsPrimaryAlignment(true);
    al.MateRefID = -1;
    al.MatePosition = -1;
    al.InsertSize = 0;
    if (!f.paired) {
        al.SetIsPaired(false);
        return;
    }
    // Mates may still be added while contigs are being written, so the mate fields wait for the
    // final pass.
    if (tmpMode_ && !finalPass) return;
    // The mate is on the other side, so a left read looks in the right table.
    const std::unordered_map<int, MatePairTuple>& table = f.leftMate ? rightMates_ : leftMates_;
    if (f.leftMate)
        al.SetIsFirstMate(true);
    else
        al.SetIsSecondMate(true);
    al.SetIsPaired(true);
    auto m = table.find(f.mateId);
    int mateRef = m == table.end() ? -1 : m->second.refId;
    // De novo records find their references by name, mates too.
    if (m != table.end() && tmpMode_) mateRef = tmpRefIndex(mateRef);
    // A mate with no known place leaves the read paired but its mate unmapped, with the -1
    // positions and zero insert size set above.
    if (m == table.end() || mateRef < 0 || (finalPass && mateRef >= refCount)) {
        al.SetIsMateMapped(false);
        return;
    }
    const MatePairTuple& t = m->second;
    al.MateRefID = mateRef;
    al.SetIsMateMapped(true);
    // Proper means on the same reference here; distance and direction play no part.
    al.SetIsProperPair(mateRef == ownRef);
    al.MatePosition = t.pos - 1;  // the table holds 1-based positions
    al.SetIsMateReverseStrand(!t.forward);
    if (mateRef == ownRef) {
        // Signed template length: from the leftmost to the rightmost base of the two,
        // positive for the leftmost read.
        const int start = al.Position + 1, end = al.Position + std::max(refSpan(al.CigarData), 1);
        const int mStart = std::min(t.pos, std::max(t.pos, t.pos2)), mEnd = std::max(t.pos, t.pos2);
        // A read at 100 to 149 with its mate at 301 to 350 gives 350 - 100 + 1 = 251 for the read
        // and -251 for the mate. When both start together the left mate takes the plus sign, so
        // the signs still differ.
        const int len = std::max(end, mEnd) - std::min(start, mStart) + 1;
        const bool leftmost = start < mStart || (start == mStart && f.leftMate);
        al.InsertSize = leftmost ? len : -len;
    }
}

void BamAdaptor::saveEntry(BamAlignment* al, int readId) {
    const int window = isotigMode_ ? 5 * QUEUE_WINDOW : QUEUE_WINDOW;
    // A change of reference ends all waiting for earlier positions, so the queue is emptied before
    // the new reference starts.
    if (queueHead_ == queue_.size() || al->RefID != queueRef_) {
        flushQueue();
        queueRef_ = al->RefID;
    } else {
        // Entries more than a window behind the new record are written. A later record can still
        // be put in order if it is not behind what has already gone out.
        while (queueHead_ < queue_.size() && queue_[queueHead_].al->Position < al->Position - window) {
            writeOut(queue_[queueHead_]);
            queueHead_++;
        }
    }
    // Behind the equal positions: arrival order is kept.
    auto pos = std::upper_bound(queue_.begin() + long(queueHead_), queue_.end(), al->Position,
                                [](int p, const QueueEntry& e) { return p < e.al->Position; });
    queue_.insert(pos, QueueEntry{al, readId});
    // Written entries stay in front of queueHead_ until they are over 1024 and more than half of
    // the vector, which spares shifting the rest after every write.
    if (queueHead_ > 1024 && queueHead_ * 2 > queue_.size()) {
        queue_.erase(queue_.begin(), queue_.begin() + long(queueHead_));
        queueHead_ = 0;
    }
}

void BamAdaptor::flushQueue() {
    for (size_t i = queueHead_; i < queue_.size(); i++) writeOut(queue_[i]);
    queue_.clear();
    queueHead_ = 0;
}

void BamAdaptor::writeOut(const QueueEntry& e) {
    if (tmpMode_) {
        printBamAlignObj(*e.al, e.readId);
    } else {
        // Only noted here; closeFile sorts the finished file when a record went out behind its
        // predecessor.
        if (e.al->RefID < lastRef_ || (e.al->RefID == lastRef_ && e.al->Position < lastPos_)) unsorted_ = true;
        lastRef_ = e.al->RefID;
        lastPos_ = e.al->Position;
        if (!writer_->save(*e.al)) writeFailed_ = true;
    }
    // The record may be handed out again from here on, so the queue entry must not be used after
    // this.
    release(e.al);
}

void BamAdaptor::printBamAlignObj(const BamAlignment& al, int readId) {
    if (tmpFile_ == nullptr) return;
    // Eleven tab-separated fields, with the CIGAR last, in the order initBamAlignFromStr expects.
    // The reference is still the caller's contig number, not a BAM index.
    fprintf(tmpFile_, "%s\t%d\t%d\t%s\t%s\t%s\t%d\t%d\t%u\t%u\t", al.Name.c_str(), readId, al.Length,
            al.QueryBases.c_str(), al.AlignedBases.c_str(), al.Qualities.c_str(), al.RefID, al.Position,
            unsigned(al.MapQuality), unsigned(al.AlignmentFlag));
    for (const CigarOp& op : al.CigarData) fprintf(tmpFile_, "%u%c", op.Length, op.Type);
    fputc('\n', tmpFile_);
}

bool BamAdaptor::initBamAlignFromStr(const std::string& line, BamAlignment& al, int& readId) {
    const char* f[11];
    const char* e[11];
    int n = 0;
    const char* p = line.c_str();
    const char* end = p + line.size();
    if (end > p && end[-1] == '\n') end--;
    for (const char* s = p;; s++) {
        if (s == end || *s == '\t') {
            if (n == 11) return false;
            f[n] = p;
            e[n] = s;
            n++;
            if (s == end) break;
            p = s + 1;
        }
    }
    if (n != 11) return false;
    long long v[11] = {};
    // All numbers are checked before al or readId is touched, so a rejected line leaves both as
    // they were. Text fields may be empty.
    for (int i : {1, 2, 6, 7, 8, 9})
        if (!parseInt(f[i], e[i], i == 8 || i == 9 ? 0 : INT32_MIN, i == 8 ? 255 : i == 9 ? 0xFFFF : INT32_MAX, v[i]))
            return false;
    al.Name.assign(f[0], e[0]);
    readId = int(v[1]);
    al.Length = int32_t(v[2]);
    al.QueryBases.assign(f[3], e[3]);
    al.AlignedBases.assign(f[4], e[4]);
    al.Qualities.assign(f[5], e[5]);
    if (al.Qualities.size() != al.QueryBases.size()) al.Qualities.clear();
    al.RefID = int32_t(v[6]);
    al.Position = int32_t(v[7]);
    al.MapQuality = uint16_t(v[8]);
    al.AlignmentFlag = uint32_t(v[9]);
    buildCigarFromString(std::string(f[10], e[10]).c_str(), al.CigarData);
    // The same record is filled line after line, so old tags must go.
    al.TagData.clear();
    return true;
}

int BamAdaptor::lookupRefIdx(const std::string& name) {
    auto it = refIndex_.find(name);
    return it == refIndex_.end() ? -1 : it->second;
}

// Goes from contig number to name to BAM index, and gives -1 for a name that was not added.
int BamAdaptor::tmpRefIndex(int refId) { return lookupRefIdx(getRefName(refId)); }

bool BamAdaptor::convertTmpAssyEntriesToBam() {
    FILE* in = fopen(tmpPath_.c_str(), "r");
    if (in == nullptr) return false;
    // The writer is opened only now, when the reference list that goes into the header is
    // complete.
    writer_.reset(new BamFileWriter(threads_));
    if (!writer_->open(bamPath_, header_, refs_)) {
        fclose(in);
        return false;
    }
    const int refCount = int(refs_.size());
    // First pass: the place of every record in the file; records then go out sorted by
    // reference index and position (equal ones in file order), whatever order the contigs
    // were written in.
    std::vector<TmpRecord> recs;
    BamAlignment al;
    int readId = 0;
    char* buf = nullptr;
    size_t cap = 0;
    for (;;) {
        // Taken before the line is read, so it marks the line's start for the second pass.
        const int64_t off = ftello(in);
        const ssize_t len = getline(&buf, &cap, in);
        if (len < 0) break;
        line_.assign(buf, size_t(len));
        if (!initBamAlignFromStr(line_, al, readId)) continue;
        const int idx = tmpRefIndex(al.RefID);
        if (idx < 0) continue;  // a contig never added
        recs.push_back(TmpRecord{idx, al.Position, off});
    }
    // Only index, position and offset are held for each record, so the sequences need not all fit
    // in memory.
    std::stable_sort(recs.begin(), recs.end(), [](const TmpRecord& a, const TmpRecord& b) {
        return a.refIdx != b.refIdx ? a.refIdx < b.refIdx : a.pos < b.pos;
    });
    bool ok = true;
    // Records mostly come in file order: seek only where the order jumps (a seek drops the
    // stream's buffer).
    int64_t at = -1;
    for (const TmpRecord& r : recs) {
        // The initial -1 forces a seek for the first record, as the first pass left the stream at
        // its end. A record at offset 0 with 80 bytes puts at to 80, and one that starts there
        // needs no seek.
        if (r.offset != at && fseeko(in, r.offset, SEEK_SET) != 0) {
            ok = false;
            break;
        }
        const ssize_t len = getline(&buf, &cap, in);
        if (len < 0) {
            ok = false;
            break;
        }
        at = r.offset + len;
        line_.assign(buf);
        if (!initBamAlignFromStr(line_, al, readId)) continue;
        ReadFlags f;
        f.duplicate = al.IsDuplicate();
        f.forward = !al.IsReverseStrand();
        auto t = tmpFlags_.find(readId);
        // A read with stored flags was paired and takes them whole; for others the duplicate and
        // strand bits of the text line suffice.
        if (t != tmpFlags_.end()) f = t->second;
        // From here the record carries the BAM index in place of the contig number, as the writer
        // and the mate comparison need.
        al.RefID = r.refIdx;
        getFlagAndMateInfo(al, true, refCount, f, r.refIdx);
        // Save comes first in the expression, so later records are still written after a failure,
        // while ok stays false.
        ok = writer_->save(al) && ok;
    }
    free(buf);
    fclose(in);
    remove(tmpPath_.c_str());
    return writer_->close() && ok;
}

bool BamAdaptor::sortBamFile() {
    // Holds all records of the file in memory at once.
    std::vector<BamAlignment> all;
    {
        BamTools::BamReader reader;
        if (!reader.Open(bamPath_)) return false;
        BamAlignment a;
        while (reader.GetNextAlignment(a)) all.push_back(a);
        reader.Close();
    }
    // The unsigned comparison puts records without a reference, numbered -1, at the end.
    std::stable_sort(all.begin(), all.end(), [](const BamAlignment& a, const BamAlignment& b) {
        return a.RefID != b.RefID ? uint32_t(a.RefID) < uint32_t(b.RefID) : a.Position < b.Position;
    });
    // The sorted copy replaces the file by rename only once it is complete; if writing or renaming
    // fails, the copy is removed and the unsorted file stays.
    const std::string sorted = bamPath_ + ".sort";
    BamFileWriter w(threads_);
    if (!w.open(sorted, header_, refs_)) return false;
    bool ok = true;
    for (const BamAlignment& a : all) ok = w.save(a) && ok;
    ok = w.close() && ok;
    if (!ok && w.failed()) writeErrno_ = w.errorNumber();
    if (!ok || rename(sorted.c_str(), bamPath_.c_str()) != 0) {
        remove(sorted.c_str());
        return false;
    }
    return true;
}

bool BamAdaptor::closeFile() {
    // Records still waiting must reach the writer or the text file before either is closed.
    flushQueue();
    if (!tmpMode_) {
        if (writer_ == nullptr) return false;
        const bool closed = writer_->close();
        if (writeFailed_ || !closed) return false;
        // A record that came later than the queue window could wait for: sort the file.
        return !unsorted_ || sortBamFile();
    }
    if (tmpFile_ == nullptr) return false;
    // Closing can reveal a failed buffered write. The conversion still runs then, but the result
    // is false.
    const bool closed = fclose(tmpFile_) == 0;
    // Keeps the destructor from closing the file a second time.
    tmpFile_ = nullptr;
    return convertTmpAssyEntriesToBam() && closed;
}
