/*
 * Wraps fread and fwrite so that a failed transfer throws DiskIOException with the errno text; a
 * size or count of zero moves nothing.
 */
#include "reads/DiskIOException.h"

#include <cerrno>
#include <cstring>

size_t DiskRead(unsigned char* buf, int size, int n, FILE* fp) {
    if (size <= 0 || n <= 0) return 0;
    const size_t got = fread(buf, size_t(size), size_t(n), fp);
    // A short count at end of file is returned, not thrown.
    if (got < size_t(n) && !feof(fp)) throw DiskIOException(std::string("Error: ") + strerror(errno));
    return got;
}

size_t DiskWrite(const unsigned char* data, int size, unsigned n, FILE* fp) {
    if (size <= 0 || n == 0) return 0;
    const size_t put = fwrite(data, size_t(size), size_t(n), fp);
    if (put < size_t(n)) throw DiskIOException(std::string("Error: ") + strerror(errno));
    return put;
}
