#include "util/Util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <sstream>

std::string itos(int value) {
    return std::to_string(value);
}

std::string uint64tos(uint64_t value) {
    return std::to_string(value);
}

bool str2int(const std::string& text, int& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (end == s)
        return false;
    if (v > INT_MAX)
        v = INT_MAX;
    else if (v < INT_MIN)
        v = INT_MIN;
    out = static_cast<int>(v);
    return true;
}

uint64_t str2uint64(const std::string& text) {
    // Stream extraction would wrap a negative number around; a sign means no unsigned value.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '-')
        return 0;
    std::istringstream in(text);
    uint64_t v = 0;
    if (!(in >> v))
        return 0;
    return v;
}

namespace {

inline bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Appends text[b, e) to out; with trim, surrounding white space is dropped, but a field of
// only white space keeps one character: its last, or sep itself when sep is white space.
void appendField(const char* b, const char* e, char sep, bool trim, std::vector<std::string>& out) {
    if (b == e || !trim) {
        out.emplace_back(b, e);
        return;
    }
    const char* s = b;
    while (s < e && isSpace(*s))
        ++s;
    if (s == e) {
        out.emplace_back(1, isSpace(sep) ? sep : e[-1]);
        return;
    }
    const char* t = e;
    while (t > s && isSpace(t[-1]))
        --t;
    out.emplace_back(s, t);
}

}  // namespace

void split(const char* text, char sep, std::vector<std::string>& out, bool trim) {
    if (!text)
        return;
    const char* start = text;
    const char* p = text;
    for (; *p; ++p) {
        if (*p == sep) {
            appendField(start, p, sep, trim, out);
            start = p + 1;
        }
    }
    if (p != start)   // the last field is treated as if its separator were not white space
        appendField(start, p, '\0', trim, out);
}

void join(const std::vector<std::string>& parts, char sep, std::string& out) {
    out.clear();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += sep;
        out += parts[i];
    }
}

void toLowerCase(std::string& s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void toUpperCase(std::string& s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

const char* caseStrStr(const char* text, const char* pattern) {
    if (!*pattern)
        return text;
    const int first = std::tolower(static_cast<unsigned char>(*pattern));
    for (; *text; ++text) {
        if (std::tolower(static_cast<unsigned char>(*text)) != first)
            continue;
        const char* t = text + 1;
        const char* q = pattern + 1;
        while (*q && *t &&
               std::tolower(static_cast<unsigned char>(*t)) == std::tolower(static_cast<unsigned char>(*q))) {
            ++t;
            ++q;
        }
        if (!*q)
            return text;
        if (!*t)
            return nullptr;   // the rest of the text is shorter than the pattern
    }
    return nullptr;
}

char* caseStrStr(char* text, const char* pattern) {
    return const_cast<char*>(caseStrStr(static_cast<const char*>(text), pattern));
}

std::string getTime(const char* format) {
    time_t now = time(nullptr);
    struct tm tmv;
    if (!localtime_r(&now, &tmv))
        return "";
    char buf[100];
    size_t n = strftime(buf, sizeof buf, format ? format : "%x %X", &tmv);
    return std::string(buf, n);
}

std::string getTime(bool forFileName) {
    time_t now = time(nullptr);
    char buf[64];   // ctime_r needs 26 bytes
    if (!ctime_r(&now, buf))
        return "";
    std::string s(buf);
    size_t dbl = s.find("  ");
    if (dbl != std::string::npos)
        s.erase(dbl, 1);
    if (forFileName) {
        for (char& c : s) {
            if (c == ':')
                c = '-';
            else if (c == ' ')
                c = '_';
        }
    }
    if (s.find('\n') != std::string::npos)
        s.pop_back();
    return s;
}

void millisleep(int ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

namespace {
long long monotonicNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

Pause::Pause(int ms) : endNs(monotonicNs() + static_cast<long long>(ms) * 1000000LL) {}

void Pause::end() const {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(endNs / 1000000000LL);
    ts.tv_nsec = static_cast<long>(endNs % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

bool fileExist(const std::string& path) {
    // Without waiting: a FIFO's plain open waits for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::string getThisExecutablePath() {
    // Grow the buffer while the target may have been cut (readlink does not say).
    for (size_t size = 4096; size <= (size_t(1) << 20); size *= 2) {
        std::string buf(size, '\0');
        ssize_t n = readlink("/proc/self/exe", &buf[0], size);
        if (n < 0)
            return "";
        if (static_cast<size_t>(n) < size) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
    }
    return "";
}

std::string getJustExecPath() {
    std::string path = getThisExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return path.substr(0, slash);
}

// A failed advice is ignored: it is only a hint and the reading goes on either way.
void doAdviseForFileRead(FILE* fp, uint64_t offset, uint64_t length, bool willNeed) {
    if (!fp)
        return;
    posix_fadvise(fileno(fp), static_cast<off_t>(offset), static_cast<off_t>(length),
                  willNeed ? POSIX_FADV_WILLNEED : POSIX_FADV_DONTNEED);
}

void setReadModeForFile(FILE* fp, bool random) {
    if (!fp)
        return;
    off_t here = ftello(fp);
    off_t length = 0;
    if (fseeko(fp, 0, SEEK_END) == 0)
        length = ftello(fp);
    fseeko(fp, here, SEEK_SET);
    // Length 0 tells the kernel "to the end of the file".
    if (length < 0 || static_cast<uint64_t>(length) > 4294967293ULL)
        length = 0;
    posix_fadvise(fileno(fp), 0, length, random ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
}
