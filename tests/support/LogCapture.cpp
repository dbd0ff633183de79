/*
 * Collects log output in a temporary file and reads it back on demand.
 */
#include "LogCapture.h"

LogCapture::LogCapture() : file(tmpfile()), log(file) {}

LogCapture::~LogCapture() {
    if (file) fclose(file);
}

std::string LogCapture::text() {
    std::string out;
    if (!file) return out;
    fflush(file);
    rewind(file);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
    // Returns to the end so later output appends.
    fseek(file, 0, SEEK_END);
    return out;
}
