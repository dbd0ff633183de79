#pragma once
// Console progress of reading a large file: a line that rewrites itself ('\r') showing the
// read position against the file's size, scaled to K, M or G units.
#include <cstdint>
#include <cstdio>

class Logger;

/// Progress of one open file; prints through a Logger.
class FileProgressCounter {
public:
    uint64_t lastValue = 0;   ///< scaled position printed last
    uint64_t total = 0;       ///< (file length + 1) / divisor; 0 when the file cannot be measured
    uint64_t divisor = 1;     ///< 1, 1000, 1000000 or 1000000000
    int32_t step = 1;         ///< a line only for scaled positions that are multiples of it
    char unit = ' ';          ///< ' ', 'K', 'M' or 'G'

    /// Measures fp (open for reading); its position is restored. A step below 1 counts as 1.
    FileProgressCounter(FILE* fp, int step);
    virtual ~FileProgressCounter();

    /// Prints "\r  -> <pos><unit> of <total><unit>..." when the scaled position is new and
    /// a multiple of step.
    void msg(Logger* log, uint64_t pos);
    /// Blanks the progress line.
    void clearMsg(Logger* log);
    /// Prints the completed line "\r  -> <total><unit> of <total><unit>\n".
    void finalMsg(Logger* log);
};
