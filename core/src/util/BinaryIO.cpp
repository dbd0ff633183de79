#include "util/BinaryIO.h"

#include <cerrno>
#include <cstring>

#include "util/Failure.h"
#include "util/FileWrite.h"

uint32_t getuint8(const unsigned char* p) {
    return p[0];
}

uint32_t getuint16(const unsigned char* p) {
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t getuint32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t getuint64(const unsigned char* p) {
    return uint64_t(getuint32(p)) << 32 | getuint32(p + 4);
}

uint32_t getuint4_255(const unsigned char* p) {
    // Largest value 255 * (255^3 + 255^2 + 255 + 1) = 4244897280 fits in 32 bits.
    return uint32_t(p[0]) * 16581375u + uint32_t(p[1]) * 65025u + uint32_t(p[2]) * 255u + p[3];
}

void setuint8(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
}

void setuint16(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

void setuint32(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

uint64_t takeBigEndian(const unsigned char*& p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | *p++;
    return v;
}

void putBigEndian(unsigned char*& p, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) *p++ = static_cast<unsigned char>(value >> (8 * i));
}

// Each writer hands the whole field to fwrite as one item, so n counts whole fields:
// a field stored only in part counts as not written, and ends the process naming the file.
void writeuint1(FILE* fp, unsigned char value) {
    size_t n = fwrite(&value, 1, 1, fp);
    if (n == 0) FileWrite::fail(fp, nullptr, errno);
}

void writeuint2(FILE* fp, uint16_t value) {
    unsigned char buf[2];
    setuint16(buf, value);
    size_t n = fwrite(buf, sizeof buf, 1, fp);
    if (n == 0) FileWrite::fail(fp, nullptr, errno);
}

void writeuint4(FILE* fp, uint32_t value) {
    unsigned char buf[4];
    setuint32(buf, value);
    size_t n = fwrite(buf, sizeof buf, 1, fp);
    if (n == 0) FileWrite::fail(fp, nullptr, errno);
}

void writeuint8(FILE* fp, uint64_t value) {
    unsigned char buf[8];
    setuint32(buf, static_cast<uint32_t>(value >> 32));
    setuint32(buf + 4, static_cast<uint32_t>(value));
    size_t n = fwrite(buf, sizeof buf, 1, fp);
    if (n == 0) FileWrite::fail(fp, nullptr, errno);
}

void getBytes(FILE* fp, size_t n, unsigned char* dst, const char* fileName) {
    if (fread(dst, 1, n, fp) != n)
        fatal("Error:  getBytes() unable to read SFF file:  %s\n", fileName ? fileName : "");
}

void getBytes(FILE* fp, size_t n, unsigned char* dst, const std::string& fileName) {
    getBytes(fp, n, dst, fileName.c_str());
}

namespace {

// Reads `width` bytes one at a time into b; false (after the fatal report) at a premature end.
bool readBytes(FILE* fp, unsigned char* b, int width) {
    for (int i = 0; i < width; ++i) {
        if (fread(b + i, 1, 1, fp) != 1) {
            fatal("Error:  Premature end-of-file reached.\n");
            return false;   // reached only while the process is already exiting
        }
    }
    return true;
}

uint64_t assemble(const unsigned char* b, int width, bool bigEndian) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | b[bigEndian ? i : width - 1 - i];
    return v;
}

}  // namespace

uint32_t readUnsignedInt32(FILE* fp, bool bigEndian) {
    unsigned char b[4] = {0, 0, 0, 0};
    readBytes(fp, b, 4);
    return static_cast<uint32_t>(assemble(b, 4, bigEndian));
}

uint64_t readUnsignedInt64(FILE* fp, bool bigEndian) {
    unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    readBytes(fp, b, 8);
    return assemble(b, 8, bigEndian);
}

int32_t readint(FILE* fp) {
    unsigned char b[4] = {0, 0, 0, 0};
    readBytes(fp, b, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(assemble(b, 4, false)));
}

int16_t readshort(FILE* fp) {
    unsigned char b[2] = {0, 0};
    readBytes(fp, b, 2);
    return static_cast<int16_t>(static_cast<uint16_t>(assemble(b, 2, false)));
}

float readfloat(FILE* fp) {
    unsigned char b[4] = {0, 0, 0, 0};
    readBytes(fp, b, 4);
    uint32_t bits = static_cast<uint32_t>(assemble(b, 4, false));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
