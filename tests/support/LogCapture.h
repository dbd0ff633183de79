#pragma once
#include <cstdio>
#include <string>

#include "util/Logger.h"

/// A logger whose only target is a temporary file, read back whole by text().
struct LogCapture {
    FILE* file;
    Logger log;
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    /// Everything printed so far.
    std::string text();
};
