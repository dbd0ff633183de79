#pragma once
#include <fstream>

#include "util/FileStream.h"

/// An output file stream that throws a named error when its file cannot be opened.
/// Write with the ordinary stream operations on stream().
class OutputFileStream : public FileStream {
public:
    OutputFileStream() = default;
    ~OutputFileStream() override;
    OutputFileStream(const OutputFileStream&) = delete;
    OutputFileStream& operator=(const OutputFileStream&) = delete;

    /// Opens path with mode | out; throws std::ios_base::failure naming path and the reason.
    void open(const std::string& path, std::ios_base::openmode mode);
    int64_t getPos() override;  ///< put position
    /// true when no state flag is set after the move
    bool setPos(int64_t offset, std::ios_base::seekdir origin) override;
    int getState() const override;
    explicit operator bool() const override;

    std::ofstream& stream() { return stream_; }

private:
    std::ofstream stream_;
};
