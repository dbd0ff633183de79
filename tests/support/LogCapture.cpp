#include "LogCapture.h"

LogCapture::LogCapture() : file(tmpfile()), logger(file) {}

LogCapture::~LogCapture() {
    if (file != nullptr) fclose(file);
}

std::string LogCapture::text() {
    std::string s;
    if (file == nullptr) return s;
    fflush(file);
    rewind(file);
    for (int c; (c = fgetc(file)) != EOF;) s += char(c);
    return s;
}
