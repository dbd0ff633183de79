#pragma once
#include <cstdint>

/// A read-only shared mapping of a whole file, for random reads without a system call each.
///
/// A page of the mapping that no longer lies inside the file (the file was truncated after it
/// was mapped) would raise SIGBUS on access. A process-wide handler, installed with the first
/// mapping, puts a page of zeros in its place and marks the mapping damaged; readers check
/// `damaged()` after taking bytes from it and treat a damaged mapping as a failed read. Faults
/// outside the mappings go to the handler that was there before.
///
/// Mappings are refused (map() returns false, callers read with pread instead) when the file is
/// empty, when the kernel refuses, or when the address-space limit (RLIMIT_AS) is finite and
/// the mappings of the process would take more than an eighth of it.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() { unmap(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    /// Maps the first size bytes of the open file fd; false when not mapped.
    bool map(int fd, uint64_t size);
    void unmap();

    bool mapped() const { return base_ != nullptr; }
    const unsigned char* data() const { return base_; }
    uint64_t size() const { return size_; }
    /// Whether bytes [offset, offset + n) lie inside the mapping.
    bool covers(uint64_t offset, uint64_t n) const { return base_ && offset <= size_ && n <= size_ - offset; }
    /// A page was found missing from the file since map().
    bool damaged() const;

    /// Bytes mapped by all MappedFile objects of the process.
    static uint64_t mappedBytes();

private:
    const unsigned char* base_ = nullptr;
    uint64_t size_ = 0;
    int slot_ = -1;  // entry in the fault handler's table
};
