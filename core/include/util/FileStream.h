#pragma once
#include <cstdint>
#include <ios>
#include <string>

/// Common interface of the input and output file streams.
/// Positions are 64-bit so that files over 2 GiB work.
class FileStream {
public:
    virtual int64_t getPos() = 0;
    virtual bool setPos(int64_t offset, std::ios_base::seekdir origin) = 0;
    virtual int getState() const = 0;  ///< std::ios_base::iostate flags; 0 = good
    virtual explicit operator bool() const = 0;  ///< true when no state flag is set
    virtual ~FileStream();

protected:
    /// Throws std::ios_base::failure whose what() is exactly
    /// "Could not open " + path + ": " + strerror(errno).
    [[noreturn]] static void throwOpenFailure(const std::string& path);
};
