/*
 * Checks the routines that turn numbers into bytes and back: in memory, on streams and through a
 * cursor that moves as it goes. The names count differently: getuint8 and setuint8 handle 8 bits,
 * while writeuint8 writes 8 bytes. Input streams are laid over strings in memory, and the fatal
 * cases run in a child process, because a short read or a failed write ends the run.
 */
#include "util/BinaryIO.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A read-only stream over the given bytes (kept alive by the caller).
FILE* streamOver(const std::string& bytes) {
    // The cast is needed because fmemopen takes a non-const buffer; mode "rb" keeps it from being
    // written. A temporary string is enough when the stream is used up within the same expression.
    return fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
}

// Bytes written by fn to a fresh temporary stream.
template <typename Fn>
std::string written(Fn fn) {
    FILE* fp = tmpfile();
    fn(fp);
    std::string out(static_cast<size_t>(ftell(fp)), '\0');
    rewind(fp);
    EXPECT_EQ(fread(&out[0], 1, out.size(), fp), out.size());
    fclose(fp);
    return out;
}

}  // namespace

TEST(BinaryIO, DecodesBigEndianFieldsAtAnyAddress) {
    // Leading pad byte: every field starts at an odd address.
    const unsigned char b16[] = {0xAA, 0x12, 0x34};
    const unsigned char b32[] = {0xAA, 0x00, 0x00, 0x01, 0x00};
    const unsigned char b64[] = {0xAA, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    // The bytes after the pad all have the top bit set, so one that was sign-extended would spoil
    // the bytes above it.
    const unsigned char all[] = {0xAA, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8};
    EXPECT_EQ(getuint8(b16 + 1), 0x12u);
    EXPECT_EQ(getuint16(b16 + 1), 4660u);
    EXPECT_EQ(getuint32(b32 + 1), 256u);
    EXPECT_EQ(getuint64(b64 + 1), 4294967296ull);
    EXPECT_EQ(getuint32(all + 1), 0xFFFEFDFCu);
    EXPECT_EQ(getuint64(all + 1), 0xFFFEFDFCFBFAF9F8ull);
}

TEST(BinaryIO, DecodesBase255) {
    struct Case { unsigned char b[4]; uint32_t want; };
    // The bytes are digits of weight 255^3 = 16581375, 255^2 = 65025, 255 and 1. Four digits of
    // 255 give 4244897280, which still fits below 2^32 = 4294967296.
    const Case cases[] = {
        {{1, 0, 0, 0}, 16581375u},
        {{0, 0, 1, 0}, 255u},
        {{0, 1, 0, 0}, 65025u},
        {{0, 0, 0, 7}, 7u},
        {{255, 255, 255, 255}, 255u * (16581375u + 65025u + 255u + 1u)},   // no 32-bit overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(getuint4_255(c.b), c.want) << int(c.b[0]) << ' ' << int(c.b[1]) << ' ' << int(c.b[2]) << ' ' << int(c.b[3]);
}

TEST(BinaryIO, EncodesAndDropsHighBits) {
    unsigned char b[5] = {0, 0, 0, 0, 0};
    // 0x12345 needs 17 bits; the top one is dropped and 0x2345 is stored.
    setuint16(b + 1, 0x12345);
    EXPECT_EQ(b[1], 0x23);
    EXPECT_EQ(b[2], 0x45);
    setuint8(b, 0x1FF);
    EXPECT_EQ(b[0], 0xFF);
    setuint32(b + 1, 0xDEADBEEF);
    EXPECT_EQ(getuint32(b + 1), 0xDEADBEEFu);
    EXPECT_EQ(b[1], 0xDE);
    EXPECT_EQ(b[4], 0xEF);
}

TEST(BinaryIO, WritesFieldsBigEndian) {
    const std::string out = written([](FILE* fp) {
        writeuint1(fp, 0x7F);
        writeuint2(fp, 0xA1B2);
        writeuint4(fp, 1);
        writeuint8(fp, 0x0102030405060708ull);
    });
    // The length is given because the text holds zero bytes: 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(out, std::string("\x7F\xA1\xB2\x00\x00\x00\x01\x01\x02\x03\x04\x05\x06\x07\x08", 15));
}

TEST(BinaryIO, GetBytesReadsExactCount) {
    const std::string data = "abcdef";
    FILE* fp = streamOver(data);
    unsigned char buf[4] = {0, 0, 0, 0};
    getBytes(fp, 4, buf, std::string("x.sff"));
    EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);
    getBytes(fp, 0, buf, "x.sff");   // nothing to read is no error
    fclose(fp);
}

TEST(BinaryIO, SingleValueReaders) {
    const std::string data("\x01\x02\x03\x04\x01\x02\x03\x04", 8);
    FILE* fp = streamOver(data);
    EXPECT_EQ(readUnsignedInt32(fp, true), 0x01020304u);
    EXPECT_EQ(readUnsignedInt32(fp, false), 0x04030201u);
    rewind(fp);
    EXPECT_EQ(readUnsignedInt64(fp, true), 0x0102030401020304ull);
    rewind(fp);
    EXPECT_EQ(readUnsignedInt64(fp, false), 0x0403020104030201ull);
    fclose(fp);

    // Little-endian fields: FF FF is -1, 00 80 is 0x8000 = -32768, FE FF FF FF is -2, and 00 00 C0
    // 3F is 0x3FC00000, the float 1.5.
    const std::string le("\xFF\xFF\x00\x80\xFE\xFF\xFF\xFF\x00\x00\xC0\x3F", 12);
    fp = streamOver(le);
    EXPECT_EQ(readshort(fp), -1);
    int widened = readshort(fp);   // widened with its sign
    EXPECT_EQ(widened, -32768);
    EXPECT_EQ(readint(fp), -2);
    EXPECT_EQ(readfloat(fp), 1.5f);
    fclose(fp);
}

using BinaryIODeathTest = ::testing::Test;

TEST(BinaryIODeathTest, ShortReadsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string three("\x01\x02\x03", 3);
    const std::string seven("\x01\x02\x03\x04\x05\x06\x07", 7);
    // The single-value readers must show a call stack, while getBytes names the file; 7 bytes for
    // a request of 8 already end the run.
    const char* eof = "\nCall Stack:\n.*Error:  Premature end-of-file reached\\.\n"
                      "        Please report this error";
    EXPECT_EXIT(readint(streamOver(three)), ::testing::ExitedWithCode(255), eof);
    EXPECT_EXIT(readUnsignedInt32(streamOver(three), true), ::testing::ExitedWithCode(255), eof);
    EXPECT_EXIT(readUnsignedInt64(streamOver(seven), false), ::testing::ExitedWithCode(255), eof);
    EXPECT_EXIT(readfloat(streamOver(three)), ::testing::ExitedWithCode(255), eof);
    EXPECT_EXIT(readshort(streamOver(std::string("\x01", 1))), ::testing::ExitedWithCode(255), eof);
    unsigned char buf[8];
    EXPECT_EXIT(getBytes(streamOver(seven), 8, buf, "reads.sff"), ::testing::ExitedWithCode(255),
                "Error:  getBytes\\(\\) unable to read SFF file:  reads\\.sff\n");
}

// A failed write ends the run naming the file and the system's reason (a stream on no file:
// "(unknown)"), never as an internal error.
TEST(BinaryIODeathTest, FailedWriteNamesTheFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without buffering the error turns up at the write itself rather than at a later flush. The
    // leading ^ leaves no room for a call stack before the message.
    EXPECT_EXIT(
        {
            FILE* fp = fopen("/dev/full", "wb");
            setvbuf(fp, nullptr, _IONBF, 0);
            writeuint4(fp, 1);
        },
        ::testing::ExitedWithCode(255), "^Error:  Unable to write file /dev/full:  No space left on device\n$");
    // A field stored only in part is as bad as none: 3 bytes of room for a 4-byte field.
    EXPECT_EXIT(
        {
            static char room[3];
            FILE* fp = fmemopen(room, sizeof room, "wb");
            setvbuf(fp, nullptr, _IONBF, 0);
            writeuint4(fp, 1);
        },
        ::testing::ExitedWithCode(255), "^Error:  Unable to write file \\(unknown\\):  ");
}

// Cursor fields of every width: the bytes most significant first, the cursor moved past them.
TEST(BinaryIO, CursorFieldsRoundTripAtEveryWidth) {
    unsigned char buf[64];
    unsigned char* w = buf;
    const uint64_t v = 0x0102030405060708ull;
    for (int width = 1; width <= 8; width++) putBigEndian(w, v, width);
    // The widths add up to 1 + 2 + ... + 8 = 36 bytes, and the field of width 8 starts at 1 + 2 +
    // ... + 7 = 28.
    EXPECT_EQ(w - buf, 36);
    EXPECT_EQ(buf[0], 0x08);                 // width 1: the low byte
    EXPECT_EQ(buf[1], 0x07);                 // width 2
    EXPECT_EQ(buf[2], 0x08);
    EXPECT_EQ(getuint64(buf + 28), v);       // width 8
    const unsigned char* r = buf;
    // A narrow field keeps the low bytes: width 3 gives 0x060708. Width 8 is a case of its own, as
    // shifting a 64-bit value by 64 is undefined.
    for (int width = 1; width <= 8; width++)
        EXPECT_EQ(takeBigEndian(r, width), width == 8 ? v : v & ((uint64_t(1) << (8 * width)) - 1));
    EXPECT_EQ(r - buf, 36);
}
