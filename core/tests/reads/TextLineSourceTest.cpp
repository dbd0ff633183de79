/*
 * Small files are written byte by byte, read back through TextLineSource from a stdio stream, and
 * compared line by line. The tests cover lines with NUL bytes, lines longer than a chunk, the end
 * position, and the length limit that ends the process.
 */
#include "reads/TextLineSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ExitCleanup.h"
#include "TempDir.h"

namespace {
/// Every line of the file as the stream form reads it, and the position it ends at.
std::vector<std::string> streamLines(const std::string& path, size_t maxLine, uint64_t& pos) {
    FILE* fp = fopen(path.c_str(), "r");
    char* buf = nullptr;
    size_t cap = 0;
    pos = 0;
    // The source works on the caller's position, buffer and capacity through pointers, so the
    // buffer is still ours to free after the last line.
    TextLineSource src{fp, &pos, &buf, &cap, nullptr, nullptr, maxLine, "Error:  Too long:  %s\n", "the file"};
    std::vector<std::string> lines;
    const char* line = nullptr;
    size_t len = 0;
    while (src.next(line, len)) lines.emplace_back(line, len);
    fclose(fp);
    free(buf);
    return lines;
}
}  // namespace

TEST(TextLineSource, StreamLinesKeepEveryByte) {
    TempDir dir("lines");
    // The explicit lengths keep the NUL bytes; a plain literal would end at the first one.
    const std::string nul("ab\0c\n", 5), tail("xy\0\0", 4), longLine(5000, 'A');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"NUL bytes and no final newline", nul + tail, {nul, tail}},
        {"lines across chunks", longLine + "\n" + longLine, {longLine + "\n", longLine}},
        {"a line of exactly one chunk", std::string(1023, 'C') + "\n\n", {std::string(1023, 'C') + "\n", "\n"}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t pos = 0;
        EXPECT_EQ(streamLines(dir.write("t.txt", c.text), 100000, pos), c.lines);
        EXPECT_EQ(pos, c.text.size());
    }
}

TEST(TextLineSourceDeathTest, ALineLongerThanTheLimitEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir("lines");
    // The child exits inside the death test without running TempDir's destructor.
    removeTreeAtExit(dir.path());
    uint64_t pos = 0;
    // The newline does not count: 3000 bases pass a limit of 3000, and 3001 do not.
    const std::string atLimit = std::string(3000, 'G') + "\n";
    EXPECT_EQ(streamLines(dir.write("ok.txt", atLimit + atLimit), 3000, pos).size(), 2u);
    EXPECT_EXIT(streamLines(dir.write("long.txt", "x\n" + std::string(3001, 'G')), 3000, pos),
                ::testing::ExitedWithCode(255), "^Error:  Too long:  the file\n$");
}
