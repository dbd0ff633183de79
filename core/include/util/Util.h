#pragma once
// Small stateless helpers shared across the system: conversions, delimited text, case,
// time texts, sleeping, file existence, the program's own path and read-ahead advice.
// Every function may be called from any thread.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

std::string itos(int value);
std::string uint64tos(uint64_t value);
/// The "%d" conversion: true with out set when the text (after white space) starts with a
/// signed decimal integer; false with out untouched otherwise. Values beyond int are clamped.
bool str2int(const std::string& text, int& out);
/// The unsigned decimal number the text starts with; 0 when none can be read, it is
/// negative, or it does not fit.
uint64_t str2uint64(const std::string& text);

/// Appends the separator-delimited fields of text to out (out is not cleared). Empty inner
/// fields are kept; an empty last field is not. With trim, fields lose surrounding white
/// space, but a field of only white space keeps one character.
void split(const char* text, char sep, std::vector<std::string>& out, bool trim);
void join(const std::vector<std::string>& parts, char sep, std::string& out);
void toLowerCase(std::string& s);
void toUpperCase(std::string& s);
/// First occurrence of pattern in text ignoring case; text for an empty pattern; null if none.
const char* caseStrStr(const char* text, const char* pattern);
char* caseStrStr(char* text, const char* pattern);

/// Local time through strftime (format "%x %X" when null); at most 99 characters.
std::string getTime(const char* format = nullptr);
/// Local time in ctime form without its newline and with the first double blank made single,
/// e.g. "Wed Jun 3 21:49:08 1993"; for a file name ':' becomes '-' and ' ' becomes '_'.
std::string getTime(bool forFileName);
/// One nanosleep; an interrupted sleep is not resumed.
void millisleep(int ms);
/// A pause of `ms` milliseconds from its construction; work done before end() counts toward it.
class Pause {
public:
    explicit Pause(int ms);
    /// Sleeps what is left of the pause: nothing once it has passed.
    void end() const;

private:
    long long endNs;  ///< on the monotonic clock
};

/// True when the path can be opened for reading.
bool fileExist(const std::string& path);
/// Target of /proc/self/exe; "" when it cannot be read.
std::string getThisExecutablePath();
/// Directory of the running program (no trailing '/'); "" when unknown.
std::string getJustExecPath();
/// Will-need or don't-need advice over a byte range; nothing for a null stream.
void doAdviseForFileRead(FILE* fp, uint64_t offset, uint64_t length, bool willNeed);
/// Random or sequential advice over the whole file; nothing for a null stream.
void setReadModeForFile(FILE* fp, bool random);

/// Stable sort of a short range that allocates nothing (std::stable_sort takes a buffer):
/// insertion sort, for the small per-query lists sorted in hot loops.
template <class It, class Less>
void insertionSort(It first, It last, Less less) {
    if (first == last) return;
    for (It i = first + 1; i != last; ++i) {
        if (!less(*i, *(i - 1))) continue;
        auto moving = std::move(*i);
        It j = i;
        for (; j != first && less(moving, *(j - 1)); --j) *j = std::move(*(j - 1));
        *j = std::move(moving);
    }
}
