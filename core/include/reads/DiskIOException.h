#pragma once
#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>

/// An I/O error on the record files of the sequential read file build; its text is the
/// message the run ends with.
class DiskIOException : public std::exception {
public:
    explicit DiskIOException(std::string message) : message_(std::move(message)) {}
    ~DiskIOException() override = default;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

/// Reads n items of size bytes; the short count at the end of the stream, or throws
/// DiskIOException ("Error: " and the system's text) on a read error.
size_t DiskRead(unsigned char* buf, int size, int n, FILE* fp);
/// Writes n items of size bytes; throws DiskIOException when fewer are written.
size_t DiskWrite(const unsigned char* data, int size, unsigned n, FILE* fp);
