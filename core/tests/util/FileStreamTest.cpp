/*
 * Exercises the output and input file streams, partly through their common FileStream base,
 * against real files in a temporary directory. Data moves through stream() while position and
 * state are checked through getPos, setPos, getState and the bool conversion, so both sides must
 * describe one underlying stream. A failed open throws std::ios_base::failure, which openError
 * turns into a string that can be compared.
 */
#include "util/FileStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fcntl.h>
#include <string>

#include "util/InputFileStream.h"
#include "util/OutputFileStream.h"
#include "TempDir.h"

namespace {

// The text of the failure that open threw; "" when it did not throw.
template <class Stream>
std::string openError(Stream& s, const std::string& path, std::ios_base::openmode mode) {
    try {
        s.open(path, mode);
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(FileStream, OpenFailureNamesPathAndReason) {
    TempDir dir;
    // The directory "missing" is never created, so opening fails with ENOENT for writing as well
    // as for reading.
    const std::string bad = dir.file("missing/file.txt");
    const std::string want = "Could not open " + bad + ": " + strerror(ENOENT);
    OutputFileStream out;
    InputFileStream in;
    EXPECT_EQ(openError(out, bad, std::ios_base::out), want);
    EXPECT_EQ(openError(in, bad, std::ios_base::in), want);
    for (const FileStream* s : {static_cast<FileStream*>(&out), static_cast<FileStream*>(&in)}) {
        EXPECT_FALSE(bool(*s));
        EXPECT_NE(s->getState(), 0);
    }
}

TEST(FileStream, OutputTruncatesAndTracksPosition) {
    TempDir dir;
    const std::string path = dir.write("out.txt", "old contents that must go");
    {
        OutputFileStream out;
        out.open(path, std::ios_base::out);
        FileStream& fs = out;
        EXPECT_EQ(fs.getPos(), 0);
        out.stream() << "abc" << 12 << '\n';
        EXPECT_EQ(fs.getPos(), 6);
        // Going back to offset 1 and writing one byte replaces only the b: "abc12" becomes "aXc12"
        // and the rest stays.
        EXPECT_TRUE(fs.setPos(1, std::ios_base::beg));
        out.stream() << "X";
        EXPECT_TRUE(bool(fs));
        EXPECT_EQ(fs.getState(), 0);
    }
    // Read only after the inner scope has destroyed out, which flushes its buffered text to the
    // file.
    EXPECT_EQ(readFileBytes(path), "aXc12\n");
}

TEST(FileStream, InputAtEndOfFileStillSeeks) {
    TempDir dir;
    const std::string path = dir.write("in.txt", "line one\nline two\n");
    InputFileStream in;
    in.open(path, std::ios_base::in);
    FileStream& fs = in;
    EXPECT_EQ(fs.getPos(), 0);
    std::string line;
    while (std::getline(in.stream(), line)) {
    }
    // getline at the end sets eof and fail; leave only eof.
    in.stream().clear(std::ios_base::eofbit);
    // The eof bit alone makes this conversion false, unlike that of a standard stream, which tests
    // only fail and bad.
    EXPECT_FALSE(bool(fs));
    EXPECT_NE(fs.getState(), 0);
    EXPECT_TRUE(fs.setPos(0, std::ios_base::beg));
    ASSERT_TRUE(std::getline(in.stream(), line));
    EXPECT_EQ(line, "line one");
    // Eight letters and the newline have been consumed, hence 9.
    EXPECT_EQ(fs.getPos(), 9);

    in.stream().setstate(std::ios_base::failbit);
    // Unlike eof, a set fail bit is not cleared by setPos, so the seek is refused.
    EXPECT_FALSE(fs.setPos(0, std::ios_base::beg));
}

TEST(FileStream, PositionsBeyondTwoGiB) {
    // Sparse file: 5 GiB long, a marker near its end.
    TempDir dir;
    const std::string path = dir.file("big.bin");
    // 5368709120 - 100 = 5368709020, which no 32-bit offset can hold.
    const int64_t at = (int64_t(5) << 30) - 100;
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (ftruncate(fd, int64_t(5) << 30) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse 5 GiB file here";
    }
    ASSERT_EQ(pwrite(fd, "MARK", 4, at), 4);
    ::close(fd);

    InputFileStream in;
    in.open(path, std::ios_base::in | std::ios_base::binary);
    EXPECT_TRUE(in.setPos(at, std::ios_base::beg));
    EXPECT_EQ(in.getPos(), at);
    char buf[5] = {};
    in.stream().read(buf, 4);
    EXPECT_STREQ(buf, "MARK");
    EXPECT_TRUE(in.setPos(-4, std::ios_base::cur));
    EXPECT_EQ(in.getPos(), at);

    OutputFileStream out;
    out.open(path, std::ios_base::in | std::ios_base::binary);  // in: keep the contents
    EXPECT_TRUE(out.setPos(at + 4, std::ios_base::beg));
    EXPECT_EQ(out.getPos(), at + 4);
}
