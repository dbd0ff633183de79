#include "util/Util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

#include "TempDir.h"

// Records the advice the helpers give instead of passing it to the kernel. With large-file
// offsets the header maps posix_fadvise onto this symbol, so the library's calls land here.
namespace {
struct Advice { int fd; off_t offset, length; int advice; };
std::vector<Advice> gAdvice;
}  // namespace

extern "C" int posix_fadvise(int fd, off_t offset, off_t length, int advice) noexcept {
    gAdvice.push_back({fd, offset, length, advice});
    return 0;
}

TEST(Util, NumberTexts) {
    EXPECT_EQ(itos(-5), "-5");
    EXPECT_EQ(itos(INT_MIN), "-2147483648");
    EXPECT_EQ(uint64tos(0), "0");
    EXPECT_EQ(uint64tos(UINT64_MAX), "18446744073709551615");
}

TEST(Util, Str2Int) {
    struct Case { const char* text; bool ok; int want; };
    const Case cases[] = {
        {" 42x", true, 42}, {"-17", true, -17}, {"+8", true, 8}, {"\t\n 3 4", true, 3},
        {"x42", false, 0},  {"", false, 0},     {"-", false, 0}, {"- 5", false, 0},
        {"99999999999", true, INT_MAX},   // out of range is clamped, never wrapped
        {"-99999999999", true, INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int out = 12345;
        EXPECT_EQ(str2int(c.text, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.want : 12345);   // untouched on failure
    }
}

TEST(Util, Str2Uint64) {
    struct Case { const char* text; uint64_t want; };
    const Case cases[] = {
        {"abc", 0}, {"123 456", 123}, {"  77kb", 77}, {"", 0},
        {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", 0},   // does not fit
        {"-5", 0}, {" -1", 0},   // negative numbers do not wrap around
    };
    for (const auto& c : cases)
        EXPECT_EQ(str2uint64(c.text), c.want) << c.text;
}

TEST(Util, Split) {
    using V = std::vector<std::string>;
    struct Case { const char* what; const char* text; char sep; bool trim; V want; };
    const Case cases[] = {
        {"empty inner field", "a,,b", ',', false, {"a", "", "b"}},
        {"empty first field", ",a", ',', false, {"", "a"}},
        {"no empty last field", "a,", ',', false, {"a"}},
        {"empty text", "", ',', false, {}},
        {"untrimmed", " a , b ", ',', false, {" a ", " b "}},
        {"trimmed", " a , b ", ',', true, {"a", "b"}},
        {"tab separated", "a\tb\t", '\t', true, {"a", "b"}},
        {"blank field keeps its last char", "x,   ,y", ',', true, {"x", " ", "y"}},
        {"blank field with blank separator", "x\t \ty", '\t', true, {"x", "\t", "y"}},
        {"blank last field", "x, \t", ',', true, {"x", "\t"}},
        {"empty field stays empty under trim", "a,,b", ',', true, {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        V out{"kept"};
        split(c.text, c.sep, out, c.trim);
        V want{"kept"};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(out, want);
    }
}

TEST(Util, JoinAndCase) {
    std::string out = "old";
    join({}, ',', out);
    EXPECT_EQ(out, "");
    join({"a", "", "c"}, ';', out);
    EXPECT_EQ(out, "a;;c");
    std::string s = "MiXeD 1\xC3";
    toLowerCase(s);
    EXPECT_EQ(s, "mixed 1\xC3");
    toUpperCase(s);
    EXPECT_EQ(s, "MIXED 1\xC3");
}

TEST(Util, CaseStrStr) {
    const char* hello = "Hello World";
    EXPECT_EQ(caseStrStr(hello, "WORLD"), hello + 6);
    const char* abc = "abc";
    EXPECT_EQ(caseStrStr(abc, ""), abc);
    EXPECT_EQ(caseStrStr("ab", "abc"), nullptr);
    EXPECT_EQ(caseStrStr("", "a"), nullptr);
    const char* rep = "aaAB";   // the match starts after a false start
    EXPECT_EQ(caseStrStr(rep, "aab"), rep + 1);
    char buf[] = "xNM_001";
    char* hit = caseStrStr(buf, "nm_");
    EXPECT_EQ(hit, buf + 1);
}

namespace {
// Character classes of a text: 'A' upper-case, 'a' lower-case, '9' digit, others as they are.
std::string shape(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        c = isupper((unsigned char)c) ? 'A' : islower((unsigned char)c) ? 'a' : isdigit((unsigned char)c) ? '9' : c;
    return out;
}
bool oneOf(const std::string& s, std::initializer_list<const char*> shapes) {
    for (const char* w : shapes)
        if (s == w)
            return true;
    return false;
}
}  // namespace

TEST(Util, TimeTexts) {
    const std::string t = getTime(false);   // e.g. "Wed Jun 3 21:49:08 1993"
    EXPECT_TRUE(oneOf(shape(t), {"Aaa Aaa 9 99:99:99 9999", "Aaa Aaa 99 99:99:99 9999"})) << t;
    const std::string f = getTime(true);    // e.g. "Wed_Jun_3_21-49-08_1993"
    EXPECT_TRUE(oneOf(shape(f), {"Aaa_Aaa_9_99-99-99_9999", "Aaa_Aaa_99_99-99-99_9999"})) << f;
    EXPECT_EQ(shape(getTime()), "99/99/99 99:99:99") << getTime();
    EXPECT_EQ(shape(getTime("%b %d %X")), "Aaa 99 99:99:99");
    EXPECT_EQ(getTime(""), "");
    EXPECT_EQ(getTime(std::string(120, 'Y').c_str()), "");   // longer than 99 characters
}

TEST(Util, Millisleep) {
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    millisleep(1020);   // seconds and nanoseconds parts both used
    clock_gettime(CLOCK_MONOTONIC, &b);
    const double ms = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
    EXPECT_GE(ms, 1019.0);
    EXPECT_LT(ms, 1500.0);
}

TEST(Util, PauseCountsTheWorkDoneDuringIt) {
    auto msSince = [](const struct timespec& a) {
        struct timespec b;
        clock_gettime(CLOCK_MONOTONIC, &b);
        return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
    };
    struct timespec a;
    clock_gettime(CLOCK_MONOTONIC, &a);
    const Pause idle(1020);  // seconds and nanoseconds parts both used
    idle.end();
    EXPECT_GE(msSince(a), 1019.0);
    EXPECT_LT(msSince(a), 1500.0);

    // Work shorter than the pause: it ends at the pause's end; longer: at once after the work.
    clock_gettime(CLOCK_MONOTONIC, &a);
    const Pause busy(200);
    millisleep(100);
    busy.end();
    EXPECT_GE(msSince(a), 199.0);
    EXPECT_LT(msSince(a), 290.0);  // a pause not counting the work would last 300
    clock_gettime(CLOCK_MONOTONIC, &a);
    const Pause passed(50);
    millisleep(150);
    passed.end();
    EXPECT_LT(msSince(a), 190.0);
}

TEST(Util, FilesAndExecutablePath) {
    TempDir dir;
    EXPECT_TRUE(fileExist(dir.write("here", "x")));
    EXPECT_FALSE(fileExist(dir.file("missing")));
    // A FIFO without writer exists and is answered at once (a plain open would wait).
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    EXPECT_TRUE(fileExist(dir.file("fifo")));

    const std::string exe = getThisExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "UtilTest");
    EXPECT_EQ(getJustExecPath(), exe.substr(0, exe.rfind('/')));
    EXPECT_EQ(getJustExecPath(), VEL_TEST_BIN_DIR);
}

TEST(Util, ReadAdvice) {
    TempDir dir;
    const std::string small = dir.write("small", "0123456789");
    FILE* fp = fopen(small.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(fseek(fp, 3, SEEK_SET), 0);

    gAdvice.clear();
    doAdviseForFileRead(nullptr, 0, 10, true);
    setReadModeForFile(nullptr, true);
    EXPECT_TRUE(gAdvice.empty());

    doAdviseForFileRead(fp, 5000000000ull, 64, true);
    doAdviseForFileRead(fp, 2, 4, false);
    setReadModeForFile(fp, true);
    setReadModeForFile(fp, false);
    EXPECT_EQ(ftell(fp), 3);   // position restored
    ASSERT_EQ(gAdvice.size(), 4u);
    const int fd = fileno(fp);
    EXPECT_TRUE(gAdvice[0].fd == fd && gAdvice[0].offset == 5000000000LL && gAdvice[0].length == 64 &&
                gAdvice[0].advice == POSIX_FADV_WILLNEED);
    EXPECT_TRUE(gAdvice[1].offset == 2 && gAdvice[1].length == 4 && gAdvice[1].advice == POSIX_FADV_DONTNEED);
    EXPECT_TRUE(gAdvice[2].offset == 0 && gAdvice[2].length == 10 && gAdvice[2].advice == POSIX_FADV_RANDOM);
    EXPECT_EQ(gAdvice[3].advice, POSIX_FADV_SEQUENTIAL);
    fclose(fp);

    // Lengths from 4294967294 bytes on are advised as "to the end of the file" (0).
    struct Case { off_t size; off_t want; };
    const Case cases[] = {{4294967293LL, 4294967293LL}, {4294967294LL, 0}, {5LL << 30, 0}};
    for (const auto& c : cases) {
        const std::string big = dir.file("sparse");
        int fd2 = open(big.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd2, 0);
        ASSERT_EQ(ftruncate(fd2, c.size), 0);   // sparse: no disk space used
        close(fd2);
        fp = fopen(big.c_str(), "rb");
        gAdvice.clear();
        setReadModeForFile(fp, false);
        ASSERT_EQ(gAdvice.size(), 1u);
        EXPECT_EQ(gAdvice[0].length, c.want) << c.size;
        fclose(fp);
    }
}

// Equal keys keep their order; every order of a small list comes out sorted.
TEST(Util, InsertionSortIsStable) {
    std::vector<std::pair<int, int>> v = {{3, 0}, {1, 1}, {3, 2}, {2, 3}, {1, 4}, {3, 5}};
    insertionSort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::vector<std::pair<int, int>> want = {{1, 1}, {1, 4}, {2, 3}, {3, 0}, {3, 2}, {3, 5}};
    EXPECT_EQ(v, want);
    std::vector<int> empty;
    insertionSort(empty.begin(), empty.end(), std::less<int>());
    EXPECT_TRUE(empty.empty());
}
