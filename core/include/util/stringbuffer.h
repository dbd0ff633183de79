#pragma once
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

/// Growable, always NUL-terminated character buffer; the object holds only a handle to its record.
class stringbuffer {
public:
    /// The heap record behind a buffer.
    struct Buf {
        int len;       ///< characters in the text, NUL not counted
        int capacity;  ///< bytes in chars; always > len (one spare byte beyond the NUL after appends)
        int growStep;  ///< bytes added per growth step; 0 = double
        char* chars;   ///< zero-filled on (re)allocation; chars[len] == '\0'
    };

    stringbuffer() { _init(128, 0); }
    explicit stringbuffer(int size) { _init(size, 0); }
    stringbuffer(const char* s) {
        int n = _lenOf(s);
        _init(n + 1 > 128 ? n + 1 : 128, 0);
        _appendN(s, n);
    }
    stringbuffer(const stringbuffer& o) {
        _init(o.buf->capacity, 0);
        _appendN(o.buf->chars, o.buf->len);
    }
    stringbuffer& operator=(const stringbuffer& o) {
        if (buf == o.buf) return *this;
        clear();
        _appendN(o.buf->chars, o.buf->len);
        return *this;
    }
    ~stringbuffer() {
        _free();
        buf = nullptr;
    }

    // --- growth, reset, line reading (out of line) ---
    void _init(int size, int step);
    /// Releases the record; does nothing once the process is exiting (atexitFlag).
    void _free();
    /// Makes the capacity exceed n + 1, keeping the text.
    void _expand(int n);
    /// Empties the text and replaces the array by a zero-filled one of exactly size bytes.
    void reset(int size);

    stringbuffer& append(char c) {
        if (buf->len + 2 >= buf->capacity) _expand(buf->len + 1);
        buf->chars[buf->len++] = c;
        buf->chars[buf->len] = '\0';
        return *this;
    }
    /// Appends n copies of c.
    stringbuffer& append(int n, char c);
    stringbuffer& append(const char* s) { return _appendN(s, _lenOf(s)); }
    /// Appends another text whole: texts hold no NUL, so this is append(o.c_str()) without
    /// measuring it.
    stringbuffer& append(const stringbuffer& o) { return _appendN(o.buf->chars, o.buf->len); }
    stringbuffer& append(const std::string& s) {
        return _appendN(s.data(), s.size() <= (size_t)INT_MAX - 2 ? (int)s.size() : _checkedLen(s.size()));
    }
    stringbuffer& appendInt(int v);

    /// Text becomes the start of text up to and including the first stop character
    /// (all of it when there is none); true when non-empty.
    bool getline(const char* text, char stop);
    /// Text becomes the next whole line of f (newline kept when present); true when anything was read.
    bool getline(FILE* f);

    // --- access ---
    int getLen() const { return buf->len; }
    int getCapacity() const { return buf->capacity; }
    const char* c_str() const { return buf->chars; }
    char* data() { return buf->chars; }
    char& operator[](int i) { return buf->chars[i]; }
    char operator[](int i) const { return buf->chars[i]; }
    /// Empties the text in place; the capacity is kept.
    void clear() {
        buf->len = 0;
        buf->chars[0] = '\0';
    }

    // --- editing (conditions go to the assertion channel) ---
    stringbuffer& assign(const char* s, const char* send) {
        if (!(send >= s)) { _fail("send >= s", 253, __PRETTY_FUNCTION__); return *this; }
        clear();
        return _appendN(s, (int)(send - s));
    }
    std::string substr(int i, int n) const {
        if (!(i >= 0 && i < getLen())) { _fail("i >= 0 && i < getLen()", 294, __PRETTY_FUNCTION__); return std::string(); }
        if (n < 0) n = 0;
        int end = (long long)i + n < buf->len ? i + n : buf->len;
        return std::string(buf->chars + i, (size_t)(end - i));
    }
    stringbuffer& insert(int i, char c) {
        if (!(i >= 0 && i <= buf->len)) { _fail("i >= 0 && i <= len", 305, __PRETTY_FUNCTION__); return *this; }
        if (buf->len + 2 >= buf->capacity) _expand(buf->len + 1);
        memmove(buf->chars + i + 1, buf->chars + i, (size_t)(buf->len - i + 1));
        buf->chars[i] = c;
        buf->len++;
        return *this;
    }
    stringbuffer& insert(int i, const char* s, int n) {
        if (!(i >= 0 && i <= buf->len)) { _fail("i >= 0 && i <= len", 323, __PRETTY_FUNCTION__); return *this; }
        if (n <= 0) return *this;
        n = (int)strnlen(s, (size_t)n);  // texts hold no NUL: never copy past one
        if (_inside(s)) {  // own text: growth and the shift below would move it
            std::string copy(s, (size_t)n);
            return insert(i, copy.c_str(), n);
        }
        _reserveFor(n);
        memmove(buf->chars + i + n, buf->chars + i, (size_t)(buf->len - i + 1));
        memcpy(buf->chars + i, s, (size_t)n);
        buf->len += n;
        return *this;
    }
    stringbuffer& erase(int i) {
        if (!(i >= 0 && i < buf->len)) { _fail("i >= 0 && i < len", 338, __PRETTY_FUNCTION__); return *this; }
        memmove(buf->chars + i, buf->chars + i + 1, (size_t)(buf->len - i));
        buf->len--;
        return *this;
    }
    stringbuffer& erase(int i, int j) {
        if (!(i >= 0 && i <= buf->len)) { _fail("i >= 0 && i <= len", 351, __PRETTY_FUNCTION__); return *this; }
        if (!(j >= 0 && j <= buf->len)) { _fail("j >= 0 && j <= len", 352, __PRETTY_FUNCTION__); return *this; }
        if (!(i < j)) { _fail("i < j", 353, __PRETTY_FUNCTION__); return *this; }
        memmove(buf->chars + i, buf->chars + j, (size_t)(buf->len - j + 1));
        buf->len -= j - i;
        return *this;
    }

private:
    Buf* buf;

    /// Growth check for n more characters, then appends the first n characters of s.
    stringbuffer& _appendN(const char* s, int n) {
        if (n <= 0) return *this;
        if ((long long)buf->len + n + 1 >= buf->capacity) {
            // s may point into this buffer's own array, which growth replaces
            long long off = _inside(s) ? s - buf->chars : -1;
            _expand(_checkedSum(buf->len, n));
            if (off >= 0) s = buf->chars + off;
        }
        memcpy(buf->chars + buf->len, s, (size_t)n);
        buf->len += n;
        buf->chars[buf->len] = '\0';
        return *this;
    }
    /// Grows when len + n + 1 >= capacity (computed without int overflow).
    void _reserveFor(int n) {
        if ((long long)buf->len + n + 1 >= buf->capacity) _expand(_checkedSum(buf->len, n));
    }
    bool _inside(const char* s) const {
        auto p = (unsigned long)s, b = (unsigned long)buf->chars;
        return p >= b && p < b + (unsigned long)buf->capacity;
    }
    static int _lenOf(const char* s) {
        size_t n = strlen(s);
        return n <= (size_t)INT_MAX - 2 ? (int)n : _checkedLen(n);
    }
    /// a + b, ending the process when a text would outgrow an int capacity.
    static int _checkedSum(int a, int b);
    static int _checkedLen(size_t n);
    /// Reports a violated editing condition through safeAssert, which ends the process; it returns
    /// only while the process is already exiting, and the operation then leaves the buffer unchanged.
    static void _fail(const char* cond, unsigned line, const char* signature);
};
