/*
 * Exercises a buffered text writer from open to close, including its error modes and its disk
 * space guard. Output passes through two layers, the object's own buffer and then the stdio
 * stream, and the helpers here look at each separately. The last argument of open picks how
 * failures are handled: 1 ends the process, 2 warns and goes on, 3 stays silent on a failed open,
 * and 4 opens nothing and drops the output. An object must be closed, or have failed to open,
 * before it is opened again. The disk space tests share a static warning counter and therefore
 * reset it.
 */
#include "util/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "TempDir.h"

namespace {

// Bytes that reached the file, after the stream's own buffer is pushed out.
std::string onDisk(OutputFile& of, const std::string& path) {
    // Bytes still in the object's own buffer are not pushed out, so a test can see that they have
    // not left it. The null check matters because fflush on a null pointer would flush all open
    // output streams.
    if (of.fp != nullptr) fflush(of.fp);
    return readFileBytes(path);
}

// Bytes held in the object's own buffer, not counting those already passed to the stream.
size_t pending(const OutputFile& of) {
    return size_t(of.bufptr - of.buffer);
}

// The text repeats every 23 characters, so a lost or shifted block shows unless its length is a
// multiple of 23. Starting from 'A' or 'a' gives ranges A-W and a-w, which keeps two adjoining
// texts distinguishable.
std::string pattern(size_t n, char first) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i) s[i] = char(first + i % 23);
    return s;
}

}  // namespace

TEST(OutputFile, ShortLineReachesFileOnlyAtClose) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    auto of = std::make_unique<OutputFile>();
    of->open(path.c_str(), OutputFile::WRITE_MODE, 1);
    of->print("%s %d\n", "depth", 42);
    // The nine bytes are in the object's buffer, so flushing the stream moves nothing.
    EXPECT_EQ(onDisk(*of, path), "");
    of->close();
    EXPECT_EQ(readFileBytes(path), "depth 42\n");
    // Close has to reset both fields, since open asserts that the name is empty and the stream is
    // null.
    EXPECT_TRUE(of->filename.empty());
    EXPECT_EQ(of->fp, nullptr);

    // Closed objects can be opened again; "ab" appends.
    of->open(path.c_str(), OutputFile::APPEND_MODE, 1);
    of->write("more\n");
    of->close();
    EXPECT_EQ(readFileBytes(path), "depth 42\nmore\n");
}

TEST(OutputFile, FlushesOnceTwentyThousandOrFewerBytesAreFree) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    auto of = std::make_unique<OutputFile>();
    of->open(path.c_str(), OutputFile::WRITE_MODE, 1);
    const std::string line = pattern(999, 'a') + "\n";
    for (int i = 0; i < 79; ++i) of->print("%s", line.c_str());
    // The threshold is tested after each print: 79 lines of 1000 bytes stay put, and the 80th
    // brings the free space down to exactly 20000, which already counts as low.
    EXPECT_EQ(pending(*of), 79000u);  // 21000 free: nothing written yet
    EXPECT_EQ(onDisk(*of, path).size(), 0u);
    of->print("%s", line.c_str());  // 20000 free: everything pending goes out
    EXPECT_EQ(pending(*of), 0u);
    EXPECT_EQ(onDisk(*of, path).size(), 80000u);
    of->close();
}

TEST(OutputFile, WriteKeepsOrderAcrossBufferAndDirectWrites) {
    // Each text follows 50 pending bytes; the large ones cannot be buffered and go
    // straight to the file after the pending bytes.
    const size_t sizes[] = {0, 1, 20000, 79949, 79950, 99949, 99950, 99999, 100000, 150000};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        TempDir dir;
        const std::string path = dir.file("out.txt");
        auto of = std::make_unique<OutputFile>();
        of->open(path.c_str(), OutputFile::WRITE_MODE, 1);
        const std::string head = pattern(50, 'A');
        const std::string text = pattern(n, 'a');
        of->write(head.c_str());
        of->write(text.c_str());
        // Whatever the size, a write must leave more than FlushFree bytes free, because the next
        // print formats straight into the buffer and relies on that room.
        EXPECT_GT(size_t(of->bufend - of->bufptr), OutputFile::FlushFree);
        of->print("|%d\n", 7);
        of->close();
        EXPECT_EQ(readFileBytes(path), head + text + "|7\n");
    }
}

TEST(OutputFile, LargeWriteIntoEmptyBufferGoesStraightToFile) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    auto of = std::make_unique<OutputFile>();
    of->open(path.c_str(), OutputFile::WRITE_MODE, 1);
    const std::string big = pattern(150000, 'a');
    of->write(big.c_str());
    // Nothing was pending, so the text bypasses the buffer and leaves it empty.
    EXPECT_EQ(pending(*of), 0u);
    EXPECT_EQ(onDisk(*of, path), big);
    of->close();
}

TEST(OutputFile, PrintOfTwentyThousandBytesFitsAtAnyFill) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    auto of = std::make_unique<OutputFile>();
    of->open(path.c_str(), OutputFile::WRITE_MODE, 1);
    // One byte less than the flush threshold, the fullest state the buffer can rest in. The 20000
    // characters and the terminating zero of the formatted text then fill the 20001 bytes exactly.
    const std::string fill = pattern(79999, 'a');  // leaves 20001 free
    const std::string text = pattern(20000, 'A');
    of->write(fill.c_str());
    ASSERT_EQ(pending(*of), 79999u);
    of->print("%s", text.c_str());
    of->close();
    EXPECT_EQ(readFileBytes(path), fill + text);
}

TEST(OutputFile, ModeFourCreatesNothingAndDropsOutput) {
    TempDir dir;
    const std::string path = dir.file("never.txt");
    auto of = std::make_unique<OutputFile>();
    of->open(path.c_str(), OutputFile::WRITE_MODE, 4);
    EXPECT_EQ(of->fp, nullptr);
    EXPECT_TRUE(of->filename.empty());
    // These lines total 90010 bytes, past the point where an open file would be flushed, and the
    // write after them exceeds the buffer; neither may touch a null stream.
    for (int i = 0; i < 10; ++i) of->print("%s\n", pattern(9000, 'a').c_str());
    of->write(pattern(150000, 'a').c_str());
    of->close();
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST(OutputFile, FailedOpenWarnsInModeTwoAndIsSilentOtherwise) {
    TempDir dir;
    // The parent directory does not exist, and opening for writing does not create it.
    const std::string bad = dir.file("missing/out.txt");
    auto of = std::make_unique<OutputFile>();
    testing::internal::CaptureStderr();
    of->open(bad.c_str(), OutputFile::WRITE_MODE, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error:  Could not open file:  " + bad + "\n        " + bad + ":  No such file or directory\n");
    EXPECT_EQ(of->fp, nullptr);
    EXPECT_TRUE(of->filename.empty());
    // After a failed open the object acts as closed, and printing to it does nothing instead of
    // crashing.
    of->print("dropped\n");

    testing::internal::CaptureStderr();
    of->open(bad.c_str(), OutputFile::WRITE_MODE, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Still closed, so it opens again.
    const std::string good = dir.file("out.txt");
    of->open(good.c_str(), OutputFile::WRITE_MODE, 2);
    of->print("kept\n");
    of->close();
    EXPECT_EQ(readFileBytes(good), "kept\n");
}

TEST(OutputFile, WriteAndCloseErrorsWarnInModeTwo) {
    // /dev/full accepts the open and fails every write with ENOSPC.
    auto of = std::make_unique<OutputFile>();
    of->open("/dev/full", OutputFile::WRITE_MODE, 2);
    ASSERT_NE(of->fp, nullptr);
    testing::internal::CaptureStderr();
    // Too large to be buffered, so the failure surfaces in this call and not at close.
    of->write(pattern(150000, 'a').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error:  Write error for file /dev/full:  No space left on device\n");

    of->print("short\n");  // sits in the stream's buffer until fclose
    testing::internal::CaptureStderr();
    of->close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error:  Could not close file:  /dev/full\n        /dev/full:  No space left on device\n");
    // The stream is given up even when closing fails, since fclose invalidates it whatever it
    // returns.
    EXPECT_EQ(of->fp, nullptr);
}

TEST(OutputFileDeathTest, ErrorsAndMisuseStopTheProcess) {
    // The threadsafe style starts the test binary again for each death check and runs this test up
    // to it. The child thus makes its own TempDir, whose path may differ, and the expected
    // messages leave the directory open.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::string path = dir.file("out.txt");
    const std::string bad = dir.file("missing/out.txt");
    EXPECT_EXIT(
        {
            OutputFile of;
            of.open(bad.c_str(), OutputFile::WRITE_MODE, 1);
        },
        testing::ExitedWithCode(255), "Error:  Could not open file:  .*missing/out.txt\n");
    EXPECT_EXIT(
        {
            OutputFile of;
            of.open("/dev/full", OutputFile::WRITE_MODE, 1);
            of.write(pattern(150000, 'a').c_str());
        },
        testing::ExitedWithCode(255), "Error:  Write error for file /dev/full:  No space left");
    // The mode is compared by content with the two constants, so "w" is refused although fopen
    // would accept it.
    EXPECT_EXIT(
        {
            OutputFile of;
            of.open(path.c_str(), "w", 1);
        },
        testing::ExitedWithCode(255),
        "Assertion:  strcmp\\(omode, WRITE_MODE\\) == 0 \\|\\| strcmp\\(omode, APPEND_MODE\\) == 0");
    // Opening twice without a close would lose the first stream. The expected text holds __null
    // because that is what NULL expands to in GCC and Clang headers before the condition is turned
    // into a string.
    EXPECT_EXIT(
        {
            OutputFile of;
            of.open(path.c_str(), OutputFile::WRITE_MODE, 1);
            of.open(path.c_str(), OutputFile::WRITE_MODE, 1);
        },
        testing::ExitedWithCode(255), "Assertion:  filename.length\\(\\) == 0 && fp == __null");
    // A print longer than the free space is refused before anything is written past the buffer.
    EXPECT_EXIT(
        {
            OutputFile of;
            of.open(path.c_str(), OutputFile::WRITE_MODE, 1);
            of.print("%s", pattern(100000, 'a').c_str());
        },
        testing::ExitedWithCode(255), "Assertion:  bufptr <= bufend");
}

TEST(OutputFile, DiskSpaceGuardWarnsTenTimesAtMost) {
    const uint64_t gib = OutputFile::OneGig;
    struct Case {
        const char* what;
        uint64_t freeBytes;
        const char* want;
    };
    // Both limits are exclusive: exactly WarnDiskSpace gives no warning, and exactly StopDiskSpace
    // warns but does not stop. The size is cut to whole gigabytes, so 2.5 prints as 2.
    const Case cases[] = {
        {"plenty", 5 * gib, ""},
        {"at the warning line", OutputFile::WarnDiskSpace, ""},
        {"low", 5 * gib / 2, "Warning:  Low available disk space (2 GB).\n"},
        {"at the stop line", OutputFile::StopDiskSpace, "Warning:  Low available disk space (1 GB).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter is static and outlives each call, so without the reset earlier warnings
        // would use up the allowance of later cases.
        OutputFile::warnCnt = 0;
        testing::internal::CaptureStderr();
        OutputFile::checkFreeSpace(c.freeBytes);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
    }

    OutputFile::warnCnt = 0;
    testing::internal::CaptureStderr();
    // Eleven calls against a limit of ten: the last one must print nothing.
    for (int i = 0; i < 11; ++i) OutputFile::checkFreeSpace(5 * gib / 2);
    std::string warned = testing::internal::GetCapturedStderr();
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "Warning:  Low available disk space (2 GB).\n";
    EXPECT_EQ(warned, ten);
    // Leaves the full allowance to tests that run later in the same process.
    OutputFile::warnCnt = 0;
}

TEST(OutputFileDeathTest, DiskSpaceGuardStopsBelowOneGig) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Half a gigabyte lies under the stop limit and is cut to 0 in the message.
    EXPECT_EXIT(OutputFile::checkFreeSpace(OutputFile::OneGig / 2), testing::ExitedWithCode(255),
                "\nError:  Not enough disk space left \\(0 GB\\), computation is terminating.\n\n");
}

TEST(OutputFile, AvailDiskSpaceOfRealAndMissingPaths) {
    TempDir dir;
    // Zero stands for a failed query as well as for a full disk. For such a path checkDiskSpace
    // has to return quietly, not end the process for lack of space.
    EXPECT_EQ(OutputFile::getAvailDiskSpace(dir.file("no/such/dir").c_str()), 0u);
    EXPECT_GT(OutputFile::getAvailDiskSpace(dir.path().c_str()), 0u);
    testing::internal::CaptureStderr();
    OutputFile::checkDiskSpace(dir.file("no/such/dir").c_str());  // cannot query: silent
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
