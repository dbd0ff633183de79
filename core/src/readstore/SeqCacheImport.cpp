/*
 * Reads one SFF, FASTA or FASTQ file into the cache, giving every kept read a metadata entry, a
 * file position and a name, and in assembly runs its packed bases as well. Each importer narrows a
 * 1-based inclusive range L..R through filtering, trimming and screening, then stores the read if
 * enough of it is left. A rejected read is usually collapsed to R = L, so that the length test
 * drops it later. Both importers add the SeqFile to sfmList only at the end, so entries carry the
 * index it will get there.
 */
#include "readstore/SeqCache.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqTrim.h"
#include "reads/FastaReader.h"
#include "reads/FastqReader.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "reads/SffFormat.h"
#include "util/BinaryIO.h"
#include "util/Logger.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

// Quality rescoring lives in the quality-value library; without it linked, reads keep their scores.
extern "C" void qualRescoreRead(int numFlows, int numBases, const char* bases, unsigned char* quals,
                                const int* flowgram, const int* flowIndex) __attribute__((weak));

namespace {
// Limits the name kept in accnos only. The trimmed-read and trim files are given the whole name.
constexpr int kMaxAccnoLength = 50;
constexpr int kMaxStoredLength = 1999;  // longer reads are not imported
constexpr int kMinFastaLength = 50;     // FASTA and FASTQ reads shorter than this are not stored

bool endsWithPairSuffix(const char* name, size_t len) {
    return len >= 2 && name[len - 2] == '/' && (name[len - 1] == '1' || name[len - 1] == '2');
}

// "Indexing", with "/Screening" and "/Filtering" when those run.
std::string progressHeader(bool screening, bool filtering) {
    std::string header = "Indexing";
    if (screening) header += "/Screening";
    if (filtering) header += "/Filtering";
    return header;
}

// A length of zero or less leaves sb empty, so callers can pass r - l + 1 for an empty range
// without testing it first.
void setText(stringbuffer& sb, const char* text, int len) {
    sb.clear();
    if (len > 0) sb.assign(text, text + len);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared steps.

void SeqCache::checkFileRoom(const InputFile* in) const {
    // The file index of an entry has 10 bits.
    if (sfmList.size() >= size_t(SeqCacheMetadata::MAX_FILES))
        die("Error:  A project holds at most %d read and reference files; cannot add:  %s\n",
            SeqCacheMetadata::MAX_FILES, in->getPath().c_str());
}

// An empty list sets no condition. With both lists filled, a name must be in the include list and
// absent from the exclude list, so a name found in both is refused.
bool SeqCache::acceptedAccno(const std::string& name) const {
    const std::set<std::string>& inc = context->filterIncludeNames;
    const std::set<std::string>& exc = context->filterExcludeNames;
    return (inc.empty() || inc.count(name) > 0) && (exc.empty() || exc.count(name) == 0);
}

// Returns true when the caller must drop the read, which callers do by setting R = L. Since
// numLong belongs to the caller, the warnings restart with each file: reads 1 to 9 are named, the
// 10th prints one summary line, and later ones are only counted. A length of 1999 passes and 2000
// does not.
bool SeqCache::skipLongRead(const char* name, const char* suffix, int length, int clipStart, int& numLong,
                            const char* word) {
    // The entry keeps 14 bits of the clip start: a read starting beyond them is skipped like an
    // over-long one.
    if (length <= kMaxStoredLength && clipStart <= SeqCacheMetadata::MAX_CLIP_OFFSET) return false;
    ++numLong;
    if (numLong < 10) {
        if (context->logger)
            context->logger->print("        Warning:  Long read %s%s (%d bp) too long to be %s.  Skipping...\n", name,
                                   suffix, length, word);
    } else if (numLong == 10) {
        if (context->logger)
            context->logger->print("        Warning:  Input contains many reads too long to be %s.\n", word);
    }
    return true;
}

// The new id is the index in scmList, so it is taken before the push. The offset, the size and the
// name are added in the same call to keep the file's lists in step with the entries. Callers use
// the returned id for packedReads, so no entry may be added to scmList by another route in
// between.
int SeqCache::appendReadEntry(SeqFile* file, int fileIdx, const char* accno, size_t accnoLen, int length, int flags,
                              int clipStart, uint64_t offset, uint64_t size) {
    const int id = int(scmList.size());
    scmList.push_back(SeqCacheMetadata(length, flags, fileIdx, clipStart));
    file->appendFileOffset(offset);
    file->appendFileSize(uint32_t(size));
    accnos.put(id, accno, int(std::min(accnoLen, size_t(kMaxAccnoLength))));
    return id;
}

char SeqCache::sraPairNumber(InputFile* in) {
    if (!in->isFastqFile() ||
        (in->fastqAccnoType != InputFile::SRAJOV_ACCNO && in->fastqAccnoType != InputFile::SRA_ACCNO))
        return ' ';
    // Names of another form than SRRnnnnnn.fastq or SRRnnnnnn_1.fastq / _2.fastq carry no number.
    const std::string& n = in->displayName;
    // The two accepted lengths come from the name's form: 3 letters, 6 digits and ".fastq" make 15
    // characters, and "_1" or "_2" makes 17, with the underscore at index 9 and the pair digit at
    // index 10. The six middle characters are not checked to be digits.
    const bool base = n.compare(0, 3, "SRR") == 0 && n.size() >= 6 && n.compare(n.size() - 6, 6, ".fastq") == 0;
    if (!base || (n.size() != 15 && n.size() != 17)) return ' ';
    if (n.size() == 17 && (n[9] != '_' || (n[10] != '1' && n[10] != '2'))) return ' ';
    return in->getSRAPairNumberFromFile();
}

// ---------------------------------------------------------------------------------------------
// SFF files.

void SeqCache::addSFFFile(InputFile* in) {
    const bool assembly = !context->isMapping();
    const char* word = assembly ? "assembled" : "mapped";
    const bool filtering = !in->midList.empty();
    const std::string header = progressHeader(screening, filtering);
    if (context->logger) context->logger->print("%s %s...\n", header.c_str(), in->displayName.c_str());

    checkFileRoom(in);
    // This is the index sf will have once it is pushed at the end of the import. Nothing else may
    // be added to sfmList before then, or the entries written here would point to the wrong file.
    const int fileIdx = int(sfmList.size());
    SeqFile* sf = new SeqFile(in, context, getNumSequences(), context->rescoreFlag);
    // qualRescoreRead is a weak symbol, so its address is null when the library is not linked.
    // Testing it here is what makes the call in the loop possible.
    const bool rescore = context->rescoreFlag && in->rescore && qualRescoreRead;
    const bool paired = in->isPairedEnd();
    std::string library;
    if (paired) {
        library = in->library.empty() ? in->displayName : in->library;
        sf->libraryId = pairInfo->addLibrary(library, PairedEndInfo::SFF_LIBRARY);
    }

    FILE* fp = sf->getFileFP();
    SffHeader h;
    SffFormat::readHeader(fp, sf->path, h);
    sf->numFlows = h.numFlows;
    sf->bytesPerFlow = SffFormat::BYTES_PER_FLOW;
    uint64_t pos = h.headerLength;

    // These buffers are static so that their memory is reused from read to read and from file to
    // file. Two imports must therefore not run at the same time.
    static std::vector<unsigned char> entry;
    static stringbuffer leftText, rightText, clipped, work;
    static std::string name, accno;
    static std::vector<unsigned char> revQuals;
    SffEntryInfo info;
    int numLong = 0, numEntries = 0, numShortPairs = 0;
    const bool progress = screening || paired || rescore;
    const int progressStep = rescore ? 1000 : 10000;
    // The left half of a pair has to be reverse-complemented only if its bases go into packedReads
    // or the trimmed-read file. Otherwise its metadata is enough.
    const bool wantReverse = assembly || trimmedReadsFile;

    while (SffFormat::nextEntry(fp, h, sf->path, pos, info, entry)) {
        const SffEntryHeader& eh = info.header;
        const int n = int(eh.numBases);
        if (n >= importBufSize) {
            importBufSize = n + 5000;
            importBases = static_cast<char*>(safeRealloc(importBases, size_t(importBufSize)));
            importQuals = static_cast<unsigned char*>(safeRealloc(importQuals, size_t(importBufSize)));
            importFlows = static_cast<int*>(safeRealloc(importFlows, sizeof(int) * size_t(importBufSize)));
            importFlowIdx = static_cast<int*>(safeRealloc(importFlowIdx, sizeof(int) * size_t(importBufSize)));
        }
        name.assign(info.name);

        // Clip points are 1-based and inclusive, and a right clip of 0 means none is set. A value
        // outside the range is ignored. With n = 500, a quality clip of 450 and an adapter clip of
        // 0 give 450, while an adapter clip of 430 gives 430.
        int right = eh.clipQualRight >= 1 && eh.clipQualRight <= n - 1 ? eh.clipQualRight : n;
        right = eh.clipAdapterRight >= 1 && eh.clipAdapterRight <= right - 1 ? eh.clipAdapterRight : right;
        // The larger left clip wins, with 1 as the floor for unset zeros. Capping it at right
        // keeps L <= R, which the trimming asserts below depend on.
        int left = std::max(std::max(int(eh.clipQualLeft), int(eh.clipAdapterLeft)), 1);
        left = std::min(left, right);
        // The clips from the file are kept unchanged. The trim file reports them beside the final
        // range, and vector screening uses origR to decide how far past the clip it looks.
        const int origL = left, origR = right;
        int L = left, R = right;

        const unsigned char* data = entry.data() + eh.headerLength;
        const unsigned char* flowIncs = data + size_t(h.numFlows) * SffFormat::BYTES_PER_FLOW;
        if (rescore)
            for (int f = 0; f < h.numFlows; ++f) importFlows[f] = int(getuint16(data + 2 * f));
        // The file stores for each base the step from the previous base's flow, so a running sum
        // gives the 1-based flow of each base. Steps 1, 0, 2 become flows 1, 1, 3, where the
        // second base belongs to the same flow as the first.
        int flow = 0;
        for (int i = 0; i < n; ++i) {
            flow += flowIncs[i];
            importFlowIdx[i] = flow;
        }
        // After the flowgram, the read's data holds n flow steps, n bases and n quality scores in
        // that order, which gives the offsets n and 2 * n from flowIncs.
        memcpy(importBases, flowIncs + n, size_t(n));
        memcpy(importQuals, flowIncs + 2 * size_t(n), size_t(n));

        // A first value below 1 means that the read matched no wanted tag. It is then left out of
        // the counts and the trim file too. Otherwise both values are numbers of bases to cut: L =
        // 5, R = 400 with a cut of (10, 0) gives 15..400. A cut that passes R leaves one base.
        if (filtering) {
            setText(clipped, importBases + L - 1, R - L + 1);
            const std::pair<int, int> cut = in->filterSeq(clipped);
            if (cut.first < 1) continue;
            L += cut.first;
            R -= cut.second;
            if (L > R) L = R;
        }
        // Reads are counted after tag filtering but before any trimming, so these totals differ
        // from the long and short totals, which cover stored reads at their final lengths.
        ++sf->numReads;
        sf->numBases += uint64_t(R - L + 1);

        // Rescoring has to come before quality trimming, which reads importQuals. It gets the
        // whole read, not just L..R, because the flow indexes cover all n bases.
        if (rescore) qualRescoreRead(h.numFlows, n, importBases, importQuals, importFlows, importFlowIdx);
        R = seqTrim->doDroopTrimming(importBases, importFlowIdx, L, R);
        if (!(L <= R)) safeAssert("clip_left <= clip_right", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        if (context->autoTrimming) {
            R = seqTrim->doPrimerTrimming(importBases, L, R);
            if (!(L <= R)) safeAssert("clip_left <= clip_right", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            const std::pair<int, int> q = seqTrim->doQualityTrimming(importBases, importQuals, L, R, 13);
            L = q.first;
            R = q.second;
            if (!(L <= R)) safeAssert("clip_left <= clip_right", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        }

        // split means that the pair linker divided the read, and stored means that both halves
        // have been entered. When only one half survives, split is true and stored is false: L..R
        // is set to that half and it goes on through the single-read path under the plain name,
        // without pair flags.
        bool split = false, stored = false;
        if (paired) {
            // A first value of -2 rejects the read, zero or more means two halves were found, and
            // any other value leaves the read whole.
            const std::pair<int, int> st = sf->parsePairTags(importBases + L - 1, R - L + 1, leftText, rightText);
            if (st.first == -2) {
                R = L;
            } else if (st.first >= 0) {
                split = true;
                // Converts the halves to raw positions. With L = 5, a left text of 100 bases is
                // 5..104. If st.second is 144 and the right text has 120 bases, the right half is
                // 149..268. The bases between the halves belong to neither.
                int leftCL = L, leftCR = L + leftText.getLen() - 1;
                int rightCL = L + st.second, rightCR = rightCL + rightText.getLen() - 1;
                // Screening and length limits of each half, in raw positions.
                auto finishHalf = [&](stringbuffer& text, int& cl, int& cr, const char* suffix) {
                    // The trimming result is a 1-based first and last position within text. For a
                    // half at 149..268, a result of (11, 90) gives e = 238 and a new range of
                    // 159..238. If nothing is left, ncr falls below ncl and the half shrinks to
                    // one base, which fails the final length test when minReadLength is above 1.
                    if (cr - cl + 1 >= minReadLength) {
                        const std::pair<int, int> v =
                            seqTrim->doVectorTrimming(getNumSequences(), text, true, -1);
                        if (!(v.first >= 0 && v.second >= 0))
                            safeAssert("clipPts.first >= 0 && clipPts.second >= 0", __FILE__, __LINE__,
                                       __PRETTY_FUNCTION__);
                        const int e = cl + v.second - 1;
                        const int ncl = std::max(cl, std::min(e, cl + v.first - 1));
                        const int ncr = std::min(e, cr);
                        if (ncr < ncl) {
                            cr = cl;
                        } else {
                            cl = ncl;
                            cr = ncr;
                        }
                    }
                    const int len = cr - cl + 1;
                    if (skipLongRead(name.c_str(), suffix, len, cl, numLong, word)) cr = cl;
                    return cr - cl + 1 >= minReadLength;
                };
                bool leftOk = leftText.getLen() > 0 && finishHalf(leftText, leftCL, leftCR, "_left");
                bool rightOk = rightText.getLen() > 0 && finishHalf(rightText, rightCL, rightCR, "_right");
                // The left half is stored reverse-complemented: its clip start is raw length - end + 1.
                if (leftOk && n - leftCR + 1 > SeqCacheMetadata::MAX_CLIP_OFFSET) leftOk = false;
                if (!context->filterIncludeNames.empty() || !context->filterExcludeNames.empty()) {
                    // Names are tested in the form in which they would be stored: with suffixes
                    // when both halves are left, and plain when just one is. If the lists refuse
                    // one of two good halves, the other is still kept as a single read under the
                    // plain name.
                    if (leftOk && rightOk) {
                        leftOk = acceptedAccno(name + "_left");
                        rightOk = acceptedAccno(name + "_right");
                    } else if (leftOk || rightOk) {
                        const bool ok = acceptedAccno(name);
                        leftOk = leftOk && ok;
                        rightOk = rightOk && ok;
                    }
                }
                if (leftOk && rightOk) {
                    const int leftLen = leftCR - leftCL + 1, rightLen = rightCR - rightCL + 1;
                    accno = name + "_left";
                    // The clip start is counted on the reversed read. With n = 500 and a left half
                    // at 5..104, it starts at 500 - 104 + 1 = 397 and ends at 496. Both halves
                    // record the same offset and size, since they come from one SFF entry.
                    int id = appendReadEntry(sf, fileIdx, accno.data(), accno.size(), leftLen,
                                             SeqCacheMetadata::PAIR_LEFT, n - leftCR + 1, info.offset, info.size);
                    if (wantReverse) {
                        setText(work, importBases + leftCL - 1, leftLen);
                        SeqUtil::revcomplement(work);
                        // The scores are reversed along with the bases so that each score stays
                        // with its base. The trim file line below still gets the unreversed raw
                        // positions.
                        revQuals.assign(importQuals + leftCL - 1, importQuals + leftCR);
                        std::reverse(revQuals.begin(), revQuals.end());
                        if (assembly) packedReads.setSequence(id, leftLen, work.c_str(), revQuals.data());
                        writeTrimmedRead(accno.c_str(), work.c_str(), revQuals.data(), library.c_str(), name.c_str(),
                                         "R", leftLen);
                    }
                    writeReadToTrimFile(accno.c_str(), n, std::make_pair(origL, origR), std::make_pair(leftCL, leftCR));
                    accno = name + "_right";
                    id = appendReadEntry(sf, fileIdx, accno.data(), accno.size(), rightLen,
                                         SeqCacheMetadata::PAIR_RIGHT, rightCL, info.offset, info.size);
                    if (assembly)
                        packedReads.setSequence(id, rightLen, importBases + rightCL - 1, importQuals + rightCL - 1);
                    writeTrimmedRead(accno.c_str(), importBases + rightCL - 1, importQuals + rightCL - 1,
                                     library.c_str(), name.c_str(), "F", rightLen);
                    writeReadToTrimFile(accno.c_str(), n, std::make_pair(origL, origR),
                                        std::make_pair(rightCL, rightCR));
                    sf->maxReadLength = std::max(sf->maxReadLength, std::max(leftLen, rightLen));
                    ++sf->numPairedReads;
                    for (int len : {leftLen, rightLen}) {
                        if (len >= shortReadLength) {
                            ++sf->numLongReads;
                            sf->numLongBases += uint64_t(len);
                        } else {
                            ++sf->numShortReads;
                            sf->numShortBases += uint64_t(len);
                        }
                    }
                    if (leftLen < shortReadLength && rightLen < shortReadLength) ++numShortPairs;
                    stored = true;
                } else if (leftOk) {
                    L = leftCL;
                    R = leftCR;
                } else if (rightOk) {
                    L = rightCL;
                    R = rightCR;
                } else {
                    R = L;
                }
            }
        }
        // Split reads have already had their names tested above, with or without suffixes, so only
        // whole reads are tested here.
        if (!split && !acceptedAccno(name)) R = L;

        if (!stored) {
            int length = R >= L ? R - L + 1 : 0;
            if (length >= minReadLength) {
                if (screening || paired) {
                    // The text runs up to 20 bases past the file's right clip, but not past the
                    // read's end, so screening can see a match that crosses the clip. With n =
                    // 500, L = 5 and origR = 450 it covers 5..470. The true length is passed
                    // separately, and nr is capped at R, so the extra bases are not stored.
                    setText(clipped, importBases + L - 1, std::min(n, origR + 20) - L + 1);
                    const std::pair<int, int> v = seqTrim->doVectorTrimming(getNumSequences(), clipped, paired, length);
                    if (!(v.first >= 0 && v.second >= 0))
                        safeAssert("clipPts.first >= 0 && clipPts.second >= 0", __FILE__, __LINE__,
                                   __PRETTY_FUNCTION__);
                    const int e = L + v.second - 1;
                    const int nl = std::max(L, std::min(e, L + v.first - 1));
                    const int nr = std::min(e, R);
                    if (nr < nl) {
                        L = R = std::max(1, nr);
                    } else {
                        L = nl;
                        R = nr;
                    }
                    length = R - L + 1;
                }
                if (skipLongRead(name.c_str(), "", length, L, numLong, word)) {
                    R = L;
                    length = 1;
                }
                if (length >= minReadLength) {
                    const int id =
                        appendReadEntry(sf, fileIdx, name.data(), name.size(), length, 0, L, info.offset, info.size);
                    if (assembly) packedReads.setSequence(id, length, importBases + L - 1, importQuals + L - 1);
                    writeTrimmedRead(name.c_str(), importBases + L - 1, importQuals + L - 1, nullptr, nullptr, nullptr,
                                     length);
                    sf->maxReadLength = std::max(sf->maxReadLength, length);
                    if (length >= shortReadLength) {
                        ++sf->numLongReads;
                        sf->numLongBases += uint64_t(length);
                    } else {
                        ++sf->numShortReads;
                        sf->numShortBases += uint64_t(length);
                    }
                }
            }
            // Reads that were not stored are written here as well, with their collapsed range.
            // Pairs are left out because each half has already written its own line.
            writeReadToTrimFile(name.c_str(), n, std::make_pair(origL, origR), std::make_pair(L, R));
        }
        ++numEntries;
        if (progress && numEntries % progressStep == 0 && context->logger)
            context->logger->print("\r  -> %d", numEntries);
    }

    // An SFF index after the reads is not read data, so the end is the index offset when there is
    // one, and otherwise the position after the last entry.
    sf->fileEndOffset = h.indexLength > 0 ? h.indexOffset : pos;
    if (!paired) {
        if (context->logger)
            context->logger->print("\r  -> %d reads, %s bases.\n", sf->numReads, uint64tos(sf->numBases).c_str());
    } else {
        pairInfo->libraries[size_t(sf->libraryId)].numPairs += sf->numPairedReads;
        if (context->logger)
            context->logger->print("\r  -> %d reads, %s bases, %d paired reads.\n", sf->numReads,
                                   uint64tos(sf->numBases).c_str(), sf->numPairedReads);
        // A file of mostly short pairs: its unsplit reads are withdrawn from use.
        if (sf->numPairedReads < 2 * numShortPairs) {
            // The test holds when more than half of the pairs have two short halves: of 100 pairs,
            // 51 short ones trigger it and 50 do not. Entries are not erased, because ids are
            // positions in scmList. They get length 1 instead, and the counters are lowered by
            // what each read had added. Single surviving halves carry no pair flag, so they are
            // withdrawn too.
            for (int id = sf->firstSeqId; id < getNumSequences(); ++id) {
                SeqCacheMetadata& e = scmList[size_t(id)];
                if (e.hasFlag(SeqCacheMetadata::PAIR_LEFT | SeqCacheMetadata::PAIR_RIGHT)) continue;
                if (e.length >= shortReadLength) {
                    --sf->numLongReads;
                    sf->numLongBases -= uint64_t(e.length);
                } else {
                    --sf->numShortReads;
                    sf->numShortBases -= uint64_t(e.length);
                }
                e.length = 1;
            }
        }
    }
    if (assembly && context->primerWarningFlag) seqTrim->doPrimerWarning(this, sf->firstSeqId, getNumSequences());
    sfmList.push_back(sf);
    // Adds a zero error count for each new entry and leaves the counts of earlier files as they
    // are.
    errorCounts.resize(scmList.size(), 0);
}

// ---------------------------------------------------------------------------------------------
// FASTA and FASTQ files.

void SeqCache::addFastaFile(InputFile* in) {
    const bool assembly = !context->isMapping();
    const char* word = assembly ? "assembled" : "mapped";
    const bool filtering = !in->midList.empty();
    const std::string header = progressHeader(screening, filtering);
    const bool fastq = in->isFastqFile();
    if (context->logger)
        context->logger->print("%s %s%s...\n%s", header.c_str(), in->displayName.c_str(),
                               in->hasQual() ? " (with quality scores)" : "",
                               in->hasQual() ? "" : "    Warning:  No quality scores file found.\n");

    checkFileRoom(in);
    const int fileIdx = int(sfmList.size());
    SeqFile* sf = new SeqFile(in, context, getNumSequences(), false);
    std::string libraryText, templateText;
    const char pairNo = sraPairNumber(in);
    const bool sraJov = fastq && in->fastqAccnoType == InputFile::SRAJOV_ACCNO;
    if (fastq && in->isPairedEnd()) {
        libraryText = in->library;
        if (libraryText.empty()) {
            libraryText = in->displayName;
            // The first nine characters are the run name, so SRR123456_1.fastq and
            // SRR123456_2.fastq both use library SRR123456 and their mates can meet there.
            if (pairNo == '1' || pairNo == '2') libraryText = libraryText.substr(0, 9);
        }
        sf->libraryId = pairInfo->addLibrary(libraryText, PairedEndInfo::ILL_PAIREND_LIBRARY);
    }
    // Exactly one of the two readers exists, and the loop tests fa to tell which format it is
    // reading.
    FastaReader* fa = fastq ? nullptr : new FastaReader(in, 0, 0);
    FastqReader* fq = fastq ? new FastqReader(in, 0, 0) : nullptr;
    const bool qualFile = !fastq && in->hasQual();
    const bool filterNames = !context->filterIncludeNames.empty() || !context->filterExcludeNames.empty();

    Sequence seq;
    static stringbuffer raw, clipped;
    static std::string name;
    int numLong = 0, numCounted = 0;
    while (true) {
        seq.clear();
        uint64_t offset = 0, size = 0, qualOffset = 0, qualSize = 0;
        if (fa) {
            if (fa->isEof()) break;
            offset = fa->readNextAndTell(&seq, nullptr, nullptr, true, true);
            size = fa->offset - offset;
            if (qualFile) {
                qualOffset = fa->readNextQualAndTell(&seq, true);
                qualSize = fa->qualOffset - qualOffset;
            }
        } else {
            if (fq->isEof()) break;
            const std::pair<uint64_t, uint64_t> e = fq->readNextAndTell(&seq, nullptr, nullptr, true, false);
            if (e.second == 0) break;
            offset = e.first;
            size = e.second;
        }
        const int rawLength = seq.bases.seqlen;
        int L = 1, R = rawLength;
        // The reader's clip fields are 0-based and inclusive, so 4 and 99 become 5..100. Both
        // fields at zero are taken to mean that no clip is set, and the whole read is used.
        if (seq.clipOffset != 0 || seq.clipEnd != 0) {
            L = seq.clipOffset + 1;
            R = seq.clipEnd + 1;
        }
        if (fastq && seq.numQualityScores > 0) {
            while (L < R && seq.quals[R - 1] == 2) --R;  // a trailing run of quality 2
            seq.setClipPoints(std::max(L, 1), R);
        }
        // Taken after the low-quality tail is removed, so neither the clip reported in the trim
        // file nor the base count includes that tail.
        const std::pair<int, int> inputClip(L, R);
        const int counted = R >= L ? R - L + 1 : 0;

        name.assign(seq.accno.c_str(), size_t(seq.accno.getLen()));
        // The suffix from the file name is added before the name filters run, so the lists must
        // hold the suffixed form for these files. The pair flags further down are also chosen by
        // this suffix.
        if (pairNo == '1' || pairNo == '2') {
            if (!endsWithPairSuffix(name.data(), name.size())) {
                name += '/';
                name += pairNo;
            }
        }
        // The flip has to come before raw is filled, since all later steps index raw with L and R.
        // Both are read again because flipping moves the clip points.
        if (sraJov && pairNo == '1') {
            seq.flip();
            L = seq.clipOffset + 1;
            R = seq.clipEnd + 1;
        }
        raw.clear();
        seq.bases.getSequence(raw, 0, rawLength);
        const unsigned char* quals = seq.numQualityScores > 0 ? seq.quals : nullptr;
        auto clippedText = [&](int l, int r) {
            setText(clipped, raw.c_str() + l - 1, r - l + 1);
            return &clipped;
        };

        // An empty read skips all filtering and trimming. It is still counted and written to the
        // trim file, but its length is too small for it to be stored.
        if (counted > 0) {
            if (filtering) {
                const std::pair<int, int> cut = in->filterSeq(*clippedText(L, R));
                if (cut.first < 1) continue;
                R -= cut.second;
                L = std::max(1, std::min(R, L + cut.first));
                seq.setClipPoints(L, R);
            }
            // A refused name leaves the loop step here, so the read is missing from the counts and
            // the trim file. The SFF importer instead counts such a read and collapses it.
            if (filterNames && !acceptedAccno(name)) continue;
            if (context->autoTrimming && quals) {
                const std::pair<int, int> q = seqTrim->doQualityTrimming(&seq, 20);
                if (!(q.first > 0 && q.second > 0))
                    safeAssert("clipPts.first > 0 && clipPts.second > 0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
                // This trimming works on seq itself and returns raw positions, which can be
                // compared with L and R directly. The N and vector steps work on clipped text, so
                // their results have to be shifted by L. That is also why seq's clip points are
                // updated after the earlier steps.
                L = std::max(std::max(1, L), std::min(q.first, q.second));
                R = std::max(L, std::min(q.second, R));
                seq.setClipPoints(L, R);
            }
            if (context->numN != 0 && R >= L) {
                const std::pair<int, int> nn = seqTrim->trimAndScreenNs(*clippedText(L, R));
                // R is computed first because it needs the old L. The result holds the number of
                // leading bases to drop and the last position to keep: L = 5 with (3, 80) gives R
                // = 84 and then L = 8.
                R = L - 1 + nn.second;
                L = std::max(1, std::min(R, L + nn.first));
                seq.setClipPoints(L, R);
            }
            if (fastq && context->autoTrimming && !sraJov) {
                R = seqTrim->doIlluminaPrimerTrimming(raw.c_str(), L, R);
                if (!(L <= R)) safeAssert("clipLeft <= clipRight", __FILE__, __LINE__, __PRETTY_FUNCTION__);
                seq.setClipPoints(std::max(L, 1), R);
            }
            bool pairedScreen = false;
            if (sraJov && pairNo == ' ') {
                pairedScreen = true;
                static stringbuffer leftTag, rightTag;
                // Any result other than -1 means that the linker search found something, and the
                // read is collapsed rather than split. Reads that pass are still vector-screened
                // in paired mode, even when screening is off.
                if (R >= L && sf->parsePairTags(raw.c_str() + L - 1, R - L + 1, leftTag, rightTag).first != -1) R = L;
            }
            if ((screening || pairedScreen) && L < R) {
                const std::pair<int, int> v =
                    seqTrim->doVectorTrimming(getNumSequences(), *clippedText(L, R), pairedScreen, -1);
                if (!(v.first > 0 && v.second > 0))
                    safeAssert("clipPts.first > 0 && clipPts.second > 0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
                const int e = L + v.second - 1;
                L = std::max(L, std::min(e, L + v.first - 1));
                R = std::min(e, R);
            }
        }
        int length = R - L + 1;
        if (skipLongRead(name.c_str(), "", length, L, numLong, word)) {
            R = L;
            length = 1;
        }
        ++sf->numReads;
        sf->numBases += uint64_t(counted);

        if (length >= kMinFastaLength) {
            ++sf->numLongReads;
            sf->numLongBases += uint64_t(length);
            // Taken before the entry exists because setSeqInfo needs the id. It equals the id that
            // appendReadEntry then assigns, as long as nothing is added in between.
            const int id = getNumSequences();
            int flags = 0;
            const char* library = nullptr;
            const char* templ = nullptr;
            const SeqAnnot* a = seq.annot;
            // A complete annotation on the read takes precedence over the name suffix. Without
            // one, a read of a paired FASTQ file is marked by its suffix, and the template is the
            // name without it: r17/2 belongs to template r17. The size test keeps the template
            // from being empty.
            if (a && !a->templateName.empty() && (a->direction == 'F' || a->direction == 'R') && !a->library.empty()) {
                const int side = pairInfo->setSeqInfo(id, a->templateName, a->direction, a->library);
                flags = side == 1 ? 0x41 : 0x42;
                ++sf->numPairedReads;
                library = a->library.c_str();
                templ = a->templateName.c_str();
            } else if (fastq && in->isPairedEnd() && name.size() > 2 && endsWithPairSuffix(name.data(), name.size())) {
                flags = name.back() == '1' ? 0x41 : 0x42;
                ++sf->numPairedReads;
                templateText.assign(name, 0, name.size() - 2);
                library = libraryText.c_str();
                templ = templateText.c_str();
            }
            appendReadEntry(sf, fileIdx, name.data(), name.size(), length, flags, L, offset, size);
            // Quality positions are added per stored read to stay in step with the entries. FASTQ
            // scores lie in the same record as the bases, so zeros fill the places. FASTA without
            // a quality file adds none.
            if (qualFile) {
                sf->appendQualOffset(qualOffset);
                sf->appendQualSize(uint32_t(qualSize));
            } else if (fastq) {
                sf->appendQualOffset(0);
                sf->appendQualSize(0);
            }
            if (assembly) packedReads.setSequence(id, length, raw.c_str() + L - 1, quals ? quals + L - 1 : nullptr);
            writeTrimmedRead(name.c_str(), raw.c_str() + L - 1, quals ? quals + L - 1 : nullptr, library, templ,
                             flags & SeqCacheMetadata::PAIR_LEFT ? "F"
                             : flags & SeqCacheMetadata::PAIR_RIGHT ? "R"
                                                                     : nullptr,
                             length);
            sf->maxReadLength = std::max(sf->maxReadLength, length);
        }
        writeReadToTrimFile(name.c_str(), rawLength, inputClip, std::make_pair(L, R));
        if (++numCounted % 100000 == 0 && context->logger) context->logger->print("\r  -> %d", numCounted);
    }

    // The end offsets must be taken from the readers before they are deleted below.
    sf->fileEndOffset = fa ? fa->offset : fq->offset;
    sf->qualFileEndOffset = qualFile ? fa->qualOffset : 0;
    if (context->logger) {
        if (sf->numPairedReads == 0)
            context->logger->print("\r  -> %d reads, %s bases.\n", sf->numReads, uint64tos(sf->numBases).c_str());
        else
            context->logger->print("\r  -> %d reads, %s bases, %d marked as matepairs.\n", sf->numReads,
                                   uint64tos(sf->numBases).c_str(), sf->numPairedReads);
    }
    if (assembly && context->primerWarningFlag) seqTrim->doPrimerWarning(this, sf->firstSeqId, getNumSequences());
    sfmList.push_back(sf);
    errorCounts.resize(scmList.size(), 0);
    delete fa;
    delete fq;
}
