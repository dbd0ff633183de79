#include "util/InputFileStream.h"

InputFileStream::~InputFileStream() {
    stream_.close();  // a failed close only sets the fail flag
}

void InputFileStream::open(const std::string& path, std::ios_base::openmode mode) {
    if (stream_.rdbuf()->open(path, mode | std::ios_base::in) == nullptr)
        stream_.setstate(std::ios_base::failbit);
    if (stream_.fail()) throwOpenFailure(path);
    stream_.seekg(0, std::ios_base::end);
    stream_.seekg(0, std::ios_base::beg);
}

int64_t InputFileStream::getPos() {
    return int64_t(stream_.tellg());
}

bool InputFileStream::setPos(int64_t offset, std::ios_base::seekdir origin) {
    stream_.seekg(std::streamoff(offset), origin);
    return !stream_.fail();  // fail() covers the bad flag too
}

int InputFileStream::getState() const {
    return int(stream_.rdstate());
}

InputFileStream::operator bool() const {
    return stream_.rdstate() == std::ios_base::goodbit;
}
