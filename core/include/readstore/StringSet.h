#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "util/Failure.h"
#include "util/IntNull.h"

/// Strings addressed by integer id, stored NUL-terminated in large pages (the accession pool
/// of the read store). A page never ends exactly at a string's last byte, and a string longer
/// than a page gets a page of its own, so every offset fits in 16 bits.
class StringSet {
public:
    static constexpr int DEFAULT_PAGE_SIZE = 0xffff;  ///< 65535, so that offsets fit in 16 bits

    std::vector<char*> pages;       ///< owned page buffers
    std::deque<uint32_t> pageIds;   ///< per id: page index, UINTNULL without string
    std::deque<uint16_t> offsets;   ///< per id: offset in its page, 0xffff without string
    int curOffset = 0;              ///< bytes used in the newest page
    int curPageSize = 0;            ///< size of the newest page
    int defaultPageSize = DEFAULT_PAGE_SIZE;

    StringSet() { pages.reserve(1000); }
    ~StringSet() {
        for (char* p : pages) safeFree(p);
    }
    StringSet(const StringSet&) = delete;
    StringSet& operator=(const StringSet&) = delete;

    /// Stores len bytes of text (plus a NUL) as the string of id, replacing any earlier one;
    /// ids below it without a string are padded. Returns the bytes used in the newest page.
    int put(int id, const char* text, int len) {
        // ">=": a string never ends on a page's last byte.
        if (len + curOffset + 1 >= curPageSize) {
            SAFE_ASSERT(pages.size() < UINTNULL);
            const int size = len + 1 > defaultPageSize ? len + 1 : defaultPageSize;
            pages.push_back(static_cast<char*>(safeMalloc(size_t(size))));
            curPageSize = size;
            curOffset = 0;
        }
        while (id >= int(pageIds.size())) {
            pageIds.push_back(UINTNULL);
            offsets.push_back(0xffff);
        }
        pageIds[size_t(id)] = uint32_t(pages.size() - 1);
        offsets[size_t(id)] = uint16_t(curOffset);
        char* at = pages.back() + curOffset;
        if (len > 0) memcpy(at, text, size_t(len));
        at[len] = '\0';
        curOffset += len + 1;
        return curOffset;
    }

    /// The string of id i; null for an id padded but never stored.
    const char* get(int i) const {
        SAFE_ASSERT(i >= 0 && i < (int) pageIds.size());
        const uint32_t p = pageIds[size_t(i)];
        if (p == UINTNULL) return nullptr;
        return pages[p] + offsets[size_t(i)];
    }

    /// Number of ids covered (stored or padded).
    int size() const { return int(pageIds.size()); }
};
