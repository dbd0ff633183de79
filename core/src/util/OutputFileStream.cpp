/*
 * Wraps an output file stream whose open failures go to throwOpenFailure, while later errors show
 * in its state flags.
 */
#include "util/OutputFileStream.h"

#include "util/FileWrite.h"

OutputFileStream::~OutputFileStream() {
    stream_.close();  // a failed close only sets the fail flag
}

void OutputFileStream::open(const std::string& path, std::ios_base::openmode mode) {
    // Opening through the buffer leaves the stream's flags alone, so a failure is recorded by
    // hand.
    if (!FileWrite::make(path) || stream_.rdbuf()->open(path, mode | std::ios_base::out) == nullptr)
        stream_.setstate(std::ios_base::failbit);
    if (stream_.fail()) throwOpenFailure(path);
}

int64_t OutputFileStream::getPos() {
    return int64_t(stream_.tellp());
}

bool OutputFileStream::setPos(int64_t offset, std::ios_base::seekdir origin) {
    stream_.seekp(std::streamoff(offset), origin);
    return stream_.rdstate() == std::ios_base::goodbit;
}

int OutputFileStream::getState() const {
    return int(stream_.rdstate());
}

// Stricter than a standard stream's test: eofbit alone also gives false.
OutputFileStream::operator bool() const {
    return stream_.rdstate() == std::ios_base::goodbit;
}
