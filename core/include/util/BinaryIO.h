#pragma once
// Big-endian binary fields: every multi-byte integer of the binary state files and of SFF
// files is stored most significant byte first, unaligned, with no padding. Fields are
// encoded and decoded byte by byte, so a buffer pointer may point anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Decoding from a buffer; the caller guarantees that the bytes are there.
uint32_t getuint8(const unsigned char* p);
uint32_t getuint16(const unsigned char* p);
uint32_t getuint32(const unsigned char* p);
uint64_t getuint64(const unsigned char* p);
/// Base 255: d0*255^3 + d1*255^2 + d2*255 + d3.
uint32_t getuint4_255(const unsigned char* p);
/// Reads a `width`-byte field (1 to 8) at p, most significant first, and moves p past it.
uint64_t takeBigEndian(const unsigned char*& p, int width);

// Encoding into a buffer; bits above the field's width are dropped.
void setuint8(unsigned char* p, uint32_t value);
void setuint16(unsigned char* p, uint32_t value);
void setuint32(unsigned char* p, uint32_t value);
/// Stores the low `width` bytes of value (1 to 8) at p, most significant first, and moves p past them.
void putBigEndian(unsigned char*& p, uint64_t value, int width);

// Writing to a stream, big-endian; a field that cannot be written whole is an internal error.
void writeuint1(FILE* fp, unsigned char value);
void writeuint2(FILE* fp, uint16_t value);
void writeuint4(FILE* fp, uint32_t value);
void writeuint8(FILE* fp, uint64_t value);

/// Reads exactly n bytes into dst; a short read is fatal, naming fileName.
void getBytes(FILE* fp, size_t n, unsigned char* dst, const char* fileName);
void getBytes(FILE* fp, size_t n, unsigned char* dst, const std::string& fileName);

// Single values; a premature end of the stream is fatal.
uint32_t readUnsignedInt32(FILE* fp, bool bigEndian);
uint64_t readUnsignedInt64(FILE* fp, bool bigEndian);
int32_t readint(FILE* fp);     ///< little-endian
int16_t readshort(FILE* fp);   ///< little-endian
float readfloat(FILE* fp);     ///< little-endian IEEE 754 single
