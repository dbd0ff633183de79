/*
 * Checks the contents, length and capacity of stringbuffer through construction, growth,
 * appending, line reading and editing. Capacities are compared exactly, so a change to the growth
 * rule shows up here even when the text stays right. The array forms of new and delete are
 * replaced for the whole test program, which lets the last test count released buffers. Failed
 * conditions and the behaviour during exit end the process and are therefore tested in child
 * processes.
 */
#include "util/stringbuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>

#include "util/Failure.h"
#include "TempDir.h"

// Counts array deletions so that a test can see whether a buffer released its memory.
static int gArrayDeletes = 0;
// Takes memory from malloc, so it must stay paired with the two deletes below, which call free. A
// request for 0 bytes is raised to 1 because malloc(0) may return null, which would look like a
// lack of memory.
void* operator new[](size_t n) {
    if (void* p = malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Deleting null releases nothing and is not counted.
void operator delete[](void* p) noexcept {
    if (p) ++gArrayDeletes;
    free(p);
}
// The compiler may choose the form with a size for the same delete expression, so both forms have
// to count.
void operator delete[](void* p, size_t) noexcept {
    if (p) ++gArrayDeletes;
    free(p);
}

namespace {

// Stops at the first NUL, so it shows what a user of c_str() sees; the length is checked
// separately with getLen.
std::string text(const stringbuffer& b) { return std::string(b.c_str()); }

TEST(stringbuffer, ConstructionCapacities) {
    struct Case {
        const char* what;
        stringbuffer b;
        int capacity;
        const char* text;
    };
    const std::string s200(200, 'q');
    stringbuffer src(1000);
    src.append("copied");
    // A request below 32 is raised to 32, while a larger one is taken as it is. A copy gets the
    // capacity of its source, 1000 here, and not one fitted to its six characters.
    Case cases[] = {
        {"default", stringbuffer(), 128, ""},
        {"small request", stringbuffer(10), 32, ""},
        {"large request", stringbuffer(5000), 5000, ""},
        {"short string", stringbuffer("abc"), 128, "abc"},
        // 201 bytes leave no spare byte beyond the NUL, so the append doubles them
        {"long string", stringbuffer(s200.c_str()), 402, s200.c_str()},
        {"copy", stringbuffer(src), 1000, "copied"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.b.getCapacity(), c.capacity);
        EXPECT_EQ(text(c.b), c.text);
        EXPECT_EQ(c.b.getLen(), (int)strlen(c.text));
        EXPECT_EQ(c.b[c.b.getLen()], '\0');
    }
}

TEST(stringbuffer, GrowthKeepsOneSpareByte) {
    stringbuffer b(32);
    for (int i = 0; i < 30; ++i) b.append('a');
    EXPECT_EQ(b.getCapacity(), 32);  // 30 + 1 < 32
    b.append('a');
    EXPECT_EQ(b.getCapacity(), 64);  // 30 + 2 >= 32
    EXPECT_EQ(text(b), std::string(31, 'a'));

    stringbuffer d;
    // 200 characters and the NUL need 201 bytes, so doubling 128 once to 256 is enough.
    d.append(std::string(200, 'x').c_str());
    EXPECT_EQ(d.getCapacity(), 256);

    stringbuffer n(32);
    // Appending zero characters is allowed and changes nothing; the next 30 still fit in 32 bytes,
    // and one more doubles the capacity.
    n.append(0, 'z').append(30, 'z');
    EXPECT_EQ(n.getCapacity(), 32);
    n.append(1, 'z');
    EXPECT_EQ(n.getCapacity(), 64);
    EXPECT_EQ(text(n), std::string(31, 'z'));
}

TEST(stringbuffer, AppendOwnText) {
    stringbuffer b(32);
    b.append(std::string(20, 'k').c_str());
    b.append(b.c_str());  // growth replaces the array the argument points into
    EXPECT_EQ(text(b), std::string(40, 'k'));
    // Besides growing, an insert moves the old text to make room, so the argument, which points
    // into that same text, must still be read as it was before.
    b.insert(1, b.c_str(), 40);
    EXPECT_EQ(text(b), std::string(80, 'k'));
}

TEST(stringbuffer, AppendWholeTextsAsTheirCStrings) {
    // Lengths about the capacity steps, appended to empty and to partly filled buffers.
    for (int len : {0, 1, 30, 31, 32, 127, 128, 129, 300}) {
        for (int already : {0, 5, 126}) {
            const std::string src(size_t(len), 'q');
            stringbuffer other(16);
            other.append(src.c_str());
            stringbuffer a(32), b(32), c(32);
            // All three buffers start with the same text. The one that then takes a C string is
            // the yardstick for the overloads taking a stringbuffer and a std::string.
            for (stringbuffer* x : {&a, &b, &c}) x->append(std::string(size_t(already), 'p').c_str());
            a.append(other.c_str());
            b.append(other);
            c.append(src);
            EXPECT_EQ(text(b), text(a)) << len << " " << already;
            EXPECT_EQ(text(c), text(a)) << len << " " << already;
            EXPECT_EQ(b.getLen(), already + len);
        }
    }
    stringbuffer self(32);
    self.append(std::string(20, 'k'));
    self.append(self);  // growth replaces the array being read
    EXPECT_EQ(text(self), std::string(40, 'k'));
}

TEST(stringbuffer, AppendInt) {
    // INT_MIN has no positive counterpart in int, so turning the number positive before taking its
    // digits would overflow.
    const std::pair<int, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {-45, "-45"}, {2147483647, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        stringbuffer b;
        b.append("n=").appendInt(c.first);
        EXPECT_EQ(text(b), std::string("n=") + c.second);
    }
}

TEST(stringbuffer, GetlineFromText) {
    struct Case {
        const char* in;
        const char* out;
        bool ok;
    };
    // The separator stays in the result, and a last piece without one still counts as a line. Only
    // an empty input gives false, and it empties the buffer as well.
    const Case cases[] = {{"ab\ncd", "ab\n", true}, {"abc", "abc", true}, {"", "", false}, {"\nx", "\n", true}};
    stringbuffer b("old text");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(b.getline(c.in, '\n'), c.ok);
        EXPECT_EQ(text(b), c.out);
    }
}

TEST(stringbuffer, GetlineFromFile) {
    TempDir dir;
    // With their newlines the lines are 999, 1000, 5001 and 1000001 characters long, so the reader
    // has to grow the buffer and join pieces without losing any. The last line ends with the file
    // and not with a newline.
    const std::string l998(998, 'a'), l999(999, 'b'), l5000(5000, 'c'), huge(1000000, 'd');
    std::string path = dir.write("lines", l998 + "\n" + l999 + "\n" + l5000 + "\n" + huge + "\n" + "last");
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    stringbuffer b;
    for (const std::string& want : {l998 + "\n", l999 + "\n", l5000 + "\n", huge + "\n", std::string("last")}) {
        ASSERT_TRUE(b.getline(f));
        EXPECT_EQ(b.getLen(), (int)want.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing a line of a million
        // characters.
        EXPECT_TRUE(text(b) == want);
    }
    EXPECT_FALSE(b.getline(f));
    EXPECT_EQ(b.getLen(), 0);
    fclose(f);

    FILE* empty = fopen(dir.write("empty", "").c_str(), "r");
    EXPECT_FALSE(b.getline(empty));
    EXPECT_EQ(text(b), "");
    fclose(empty);
}

TEST(stringbuffer, Editing) {
    stringbuffer b("abcdef");
    // The second argument of substr is a count, cut off at the end of the text, whereas erase
    // takes an end position that is not included: erase(1, 3) removes positions 1 and 2. The last
    // argument of insert is again a count, so 2 takes "xy" from "xyz".
    EXPECT_EQ(b.substr(2, 100), "cdef");
    EXPECT_EQ(b.substr(1, 2), "bc");
    EXPECT_EQ(text(stringbuffer("abcdef").erase(1, 3)), "adef");
    EXPECT_EQ(text(stringbuffer("abcdef").erase(2)), "abdef");
    EXPECT_EQ(text(stringbuffer("ab").insert(0, 'x')), "xab");
    EXPECT_EQ(text(stringbuffer("ab").insert(2, "xyz", 2)), "abxy");
    EXPECT_EQ(text(stringbuffer("ab").insert(1, "xyz", 3)), "axyzb");
    const char* s = "hello world";
    EXPECT_EQ(text(stringbuffer("old").assign(s, s + 5)), "hello");
    stringbuffer c("abc");
    c.clear();
    EXPECT_EQ(c.getLen(), 0);
    EXPECT_EQ(text(c), "");

    stringbuffer r(4096);
    r.append("some text");
    // reset drops the text and also sets the capacity, here downwards from 4096 to 1000.
    r.reset(1000);
    EXPECT_EQ(r.getCapacity(), 1000);
    EXPECT_EQ(r.getLen(), 0);
    EXPECT_EQ(text(r), "");
}

TEST(stringbufferDeathTest, FailedConditionsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The patterns contain the location as well as the condition, so the numbers after
    // "stringbuffer:" must match what the failure message reports. "(.|\n)*" bridges the line
    // breaks between the two. The cases sit just outside the limits: an erase range must not be
    // empty, and 3 is the last insert position in "abc".
    EXPECT_EXIT(stringbuffer().substr(0, 1), ::testing::ExitedWithCode(255),
                "i >= 0 && i < getLen\\(\\)(.|\n)*stringbuffer:294");
    EXPECT_EXIT(stringbuffer("abc").erase(2, 2), ::testing::ExitedWithCode(255), "i < j(.|\n)*stringbuffer:353");
    EXPECT_EXIT(stringbuffer("abc").insert(4, 'x'), ::testing::ExitedWithCode(255),
                "i >= 0 && i <= len(.|\n)*stringbuffer:305");
    const char* s = "abc";
    EXPECT_EXIT(stringbuffer().assign(s + 2, s), ::testing::ExitedWithCode(255), "send >= s(.|\n)*stringbuffer:253");
}

TEST(stringbufferDeathTest, NothingIsReleasedWhileExiting) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // First shows that a buffer normally causes one array delete, then that it causes none once
    // atexitFlag is set. The flag is set only in the child process, so other tests don't see it.
    // _exit runs no exit handlers or static destructors, and its code carries the result to the
    // parent.
    EXPECT_EXIT(
        {
            { stringbuffer warmup("x"); }
            int before = gArrayDeletes;
            { stringbuffer kept("x"); }
            bool freedNormally = gArrayDeletes == before + 1;
            atexitFlag = true;
            before = gArrayDeletes;
            { stringbuffer kept("x"); }
            _exit(freedNormally && gArrayDeletes == before ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
