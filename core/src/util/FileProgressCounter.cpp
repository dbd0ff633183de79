#include "util/FileProgressCounter.h"

#include <sys/types.h>

#include "util/Logger.h"
#include "util/Util.h"

FileProgressCounter::FileProgressCounter(FILE* fp, int stepSize) : step(stepSize < 1 ? 1 : stepSize) {
    // The raw total is the position one byte beyond the end: the length plus one.
    uint64_t t = 0;
    if (fp) {
        off_t here = ftello(fp);
        if (here >= 0 && fseeko(fp, 1, SEEK_END) == 0) {
            off_t end = ftello(fp);
            if (end > 0)
                t = static_cast<uint64_t>(end);
            fseeko(fp, here, SEEK_SET);
        }
    }
    if (t > 1000000000000ULL) {
        unit = 'G';
        divisor = 1000000000;
    } else if (t > 1000000000ULL) {
        unit = 'M';
        divisor = 1000000;
    } else if (t > 1000000ULL) {
        unit = 'K';
        divisor = 1000;
    }
    total = t / divisor;
}

FileProgressCounter::~FileProgressCounter() = default;

void FileProgressCounter::msg(Logger* log, uint64_t pos) {
    if (total == 0 || !log)
        return;
    uint64_t scaled = pos / divisor;
    if (scaled == lastValue || scaled % static_cast<uint64_t>(step) != 0)
        return;
    lastValue = scaled;
    log->print("\r  -> %s%c of %s%c...", uint64tos(scaled).c_str(), unit, uint64tos(total).c_str(), unit);
}

void FileProgressCounter::clearMsg(Logger* log) {
    if (log)
        log->print("\r                                   \r");
}

void FileProgressCounter::finalMsg(Logger* log) {
    if (log)
        log->print("\r  -> %s%c of %s%c\n", uint64tos(total).c_str(), unit, uint64tos(total).c_str(), unit);
}
