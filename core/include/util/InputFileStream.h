#pragma once
#include <fstream>

#include "util/FileStream.h"

/// An input file stream that throws a named error when its file cannot be opened.
/// Read with the ordinary stream operations on stream(); the file must be seekable.
class InputFileStream : public FileStream {
public:
    InputFileStream() = default;
    ~InputFileStream() override;
    InputFileStream(const InputFileStream&) = delete;
    InputFileStream& operator=(const InputFileStream&) = delete;

    /// Opens path with mode | in; throws std::ios_base::failure naming path and the reason.
    void open(const std::string& path, std::ios_base::openmode mode);
    int64_t getPos() override;  ///< get position
    /// true unless the fail or bad flag is set after the move (end of file still seeks)
    bool setPos(int64_t offset, std::ios_base::seekdir origin) override;
    int getState() const override;
    explicit operator bool() const override;

    std::ifstream& stream() { return stream_; }

private:
    std::ifstream stream_;
};
