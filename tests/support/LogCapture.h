#pragma once
#include <cstdio>
#include <string>

#include "util/Logger.h"

/// A Logger writing to a temporary file whose text a test reads back.
struct LogCapture {
    FILE* file;
    Logger logger;

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Everything written so far.
    std::string text();
};
