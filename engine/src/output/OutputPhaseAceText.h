#pragma once
// Text helpers shared by the assembly and mapping ACE writers.
#include <algorithm>
#include <string>

#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace acetext {

constexpr char kTime[] = "Thu Jul 27 12:33:48 2000";  ///< TIME of a DS line without a trace time
constexpr int kPlaceholder = 16;                      ///< room of the AS counts, "%7d %-8d"

/// A name that stays inside its directory: not empty, no '/', not "." or "..".
inline bool plainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

inline bool fromSffFile(const SeqCache* store, int seqId) {
    if (seqId == INTNULL || seqId < 0) return false;
    const SeqFile* f = store->getSeqFile(seqId);
    return f != nullptr && f->fileType == InputFile::SFF_FILE;
}

/// Grows a recycled record's text to room for at least n characters, in steps of 512 so that
/// records recycled between reads of similar lengths do not grow again (never shrinks it).
inline void keepRoom(std::string& s, size_t n) {
    if (s.capacity() < n) s.reserve((n + 511) & ~size_t(511));
}

/// out = raw bases from..to (1-based, inclusive, clamped to the read), forward, or as the
/// complements from `to` down to `from`. Room for the whole read is kept, so that a recycled
/// record takes any read of that length without growing again.
inline void cutPart(std::string& out, const stringbuffer& raw, int from, int to, bool complemented) {
    out.clear();
    keepRoom(out, size_t(raw.getLen()));
    from = std::max(from, 1);
    to = std::min(to, raw.getLen());
    if (to < from) return;
    const char* s = raw.c_str();
    if (!complemented) {
        out.append(s + from - 1, size_t(to - from + 1));
        return;
    }
    for (int p = to; p >= from; p--) out.push_back(SeqUtil::revcomp[(unsigned char)s[p - 1]]);
}

inline void padsToStars(stringbuffer& s) {
    char* p = s.data();
    for (int i = 0, n = s.getLen(); i < n; i++)
        if (p[i] == '-') p[i] = '*';
}


}  // namespace acetext
