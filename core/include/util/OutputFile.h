#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

/// A buffered text output file whose I/O errors stop the process, warn or pass silently.
class OutputFile {
public:
    static const char* const WRITE_MODE;   ///< "wb": create or truncate
    static const char* const APPEND_MODE;  ///< "ab"
    static constexpr size_t BufferSize = 100000;
    static constexpr size_t FlushFree = 20000;  ///< flush once this many bytes or fewer are free

    static constexpr uint64_t OneGig = 1073741824ULL;         ///< unit of the reported figure
    static constexpr uint64_t StopDiskSpace = 1073741824ULL;  ///< below this: stop
    static constexpr uint64_t WarnDiskSpace = 3221225472ULL;  ///< below this: warn
    static constexpr int MaxWarnCnt = 10;
    static std::atomic<int> warnCnt;  ///< low-space warnings given by this process

    int errorMode = 0;     ///< 1 = die, 2 = warn, other = silent; 4 also opens nothing
    std::string filename;  ///< empty while no file is open
    FILE* fp = nullptr;    ///< null while no file is open
    char buffer[BufferSize];
    char* bufptr;  ///< first free byte of buffer
    char* bufend;  ///< one past the last byte of buffer

    OutputFile();
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void open(const char* path, const char* omode, int errorMode);
    /// One call may produce up to FlushFree bytes; a longer text fails an internal check.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Appends text unformatted; a text too large for the buffer goes straight to the file.
    void write(const char* text);
    /// write() of n bytes of text.
    void append(const char* text, size_t n);
    void flush(bool force);
    void _write(const char* data, size_t length);
    void close();
    void _error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    /// Bytes available to unprivileged users on the file system holding path; 0 when unknown.
    static uint64_t getAvailDiskSpace(const char* path);
    /// Stops the process below 1 GiB free, warns (10 times per process) below 3 GiB.
    static void checkDiskSpace(const char* path);
    /// The decision of checkDiskSpace for a known free-byte figure.
    static void checkFreeSpace(uint64_t freeBytes);
};
