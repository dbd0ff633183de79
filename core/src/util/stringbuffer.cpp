/*
 * Keeps a growable, NUL-terminated text in a heap-allocated Buf. Appends make room first, write at
 * chars + len, then put the NUL back. Both _expand and reset can replace chars, so a pointer into
 * the text may be stale once either has run. Lengths are ints, and sums are checked in 64 bits so
 * that an oversized text ends in tooLong, not in a negative length.
 */
#include "util/stringbuffer.h"

#include <climits>
#include <new>

#include "util/Failure.h"

namespace {
// Longest text a buffer can hold: its capacity (an int) must exceed len + 1.
constexpr long long kMaxLen = INT_MAX - 2;

[[noreturn]] void tooLong() {
    die("Error:  The computation ran out of memory and is unable to continue.\n");
    throw std::bad_alloc();  // reached only while the process is already exiting
}
}  // namespace

void stringbuffer::_init(int size, int step) {
    buf = new Buf;
    buf->len = 0;
    buf->capacity = size > 32 ? size : 32;
    buf->growStep = step;
    buf->chars = new char[buf->capacity]();
}

void stringbuffer::_free() {
    if (atexitFlag) return;  // exit processing: other threads may still be using memory
    if (buf == nullptr) return;
    delete[] buf->chars;
    delete buf;
}

// Makes room for n characters, keeping capacity above n + 1. With capacity 32 and no grow step, n
// = 30 fits, while n = 31 needs 32 and doubles it to 64.
void stringbuffer::_expand(int n) {
    long long need = (long long)n + 1;
    if (need < buf->capacity) return;
    if (n > kMaxLen) tooLong();
    long long cap = buf->capacity > 0 ? buf->capacity : 1;
    while (cap <= need) cap = buf->growStep > 0 ? cap + buf->growStep : cap * 2;
    // kMaxLen keeps need at INT_MAX - 1 or less, so the clamped capacity still exceeds it.
    if (cap > INT_MAX) cap = INT_MAX;
    char* fresh = new char[cap]();
    if (buf->len > 0) memcpy(fresh, buf->chars, (size_t)buf->len + 1);
    delete[] buf->chars;
    buf->chars = fresh;
    buf->capacity = (int)cap;
}

void stringbuffer::reset(int size) {
    if (size < 1) size = 1;  // room for the terminating NUL
    delete[] buf->chars;
    buf->chars = new char[size]();
    buf->capacity = size;
    buf->len = 0;
}

stringbuffer& stringbuffer::append(int n, char c) {
    if (n <= 0) return *this;
    _reserveFor(n);
    memset(buf->chars + buf->len, c, (size_t)n);
    buf->len += n;
    buf->chars[buf->len] = '\0';
    return *this;
}

stringbuffer& stringbuffer::appendInt(int v) {
    if (v == 0) return append('0');
    // INT_MIN has no positive int counterpart, so the sign is dropped in 64 bits.
    long long m = v;
    if (m < 0) {
        append('-');
        m = -m;
    }
    int first = buf->len;
    while (m > 0) {
        append((char)('0' + m % 10));
        m /= 10;
    }
    // The digits were appended lowest first: -120 stands as -021 here and is reversed from first,
    // which lies after the sign.
    for (int i = first, j = buf->len - 1; i < j; ++i, --j) {
        char t = buf->chars[i];
        buf->chars[i] = buf->chars[j];
        buf->chars[j] = t;
    }
    return *this;
}

bool stringbuffer::getline(const char* text, char stop) {
    clear();
    const char* hit = stop != '\0' ? strchr(text, stop) : nullptr;
    size_t n = hit ? (size_t)(hit - text) + 1 : strlen(text);
    _appendN(text, _checkedLen(n));
    return buf->len > 0;
}

bool stringbuffer::getline(FILE* f) {
    // Lines of any length arrive in pieces of at most 999 characters.
    constexpr int kPiece = 1000;
    char piece[kPiece];
    clear();
    for (;;) {
        // fgets reaches this slot only when it reads the full 999 characters, so a NUL still here
        // marks a shorter piece. It is set anew each round because a full slice leaves its last
        // character in it.
        piece[kPiece - 2] = '\0';
        if (fgets(piece, kPiece, f) == nullptr) break;
        char last = piece[kPiece - 2];
        if (last != '\0' && last != '\n') {
            _appendN(piece, kPiece - 1);  // a full slice of a longer line
            continue;
        }
        _appendN(piece, (int)strlen(piece));
        break;
    }
    return buf->len > 0;
}

int stringbuffer::_checkedSum(int a, int b) {
    long long s = (long long)a + b;
    if (s > kMaxLen) tooLong();
    return (int)s;
}

int stringbuffer::_checkedLen(size_t n) {
    if (n > (size_t)kMaxLen) tooLong();
    return (int)n;
}

void stringbuffer::_fail(const char* cond, unsigned line, const char* signature) {
    safeAssert(cond, "core/include/stringbuffer", line, signature);
}
