/*
 * Checks how FileWrite opens, creates and names files on a real file system, and how it ends the
 * process when it fails. The link cases form a table run by one test body in fresh directories, so
 * they differ only in the mode or flags and in whether the link dangles. The failure cases run as
 * death tests, because fail and failOpen exit instead of returning.
 */
#include "util/FileWrite.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "TempDir.h"

namespace {

// lstat judges the entry itself, so a dangling link would count as existing.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// False for a symbolic link even when its target is a regular file, which is how the test sees
// that a link was replaced.
bool isRegular(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct LinkCase {
    const char* what;
    const char* mode;   ///< fopen mode, or null: open(2) with flags
    // Read only when mode is null.
    int flags;
    bool dangling;      ///< the link points to nothing
    bool opens;         ///< else refused with ELOOP
    // Null in the refused rows, where it is not read.
    const char* after;  ///< the project file's text after writing "new"
};

// Appending over a link starts an empty file: the result is "new", not "outsidenew". The refused
// rows are those that neither create, truncate nor append, so they would need the content behind
// the link.
const LinkCase kLinks[] = {
    {"write over a link", "w", 0, false, true, "new"},
    {"write over a dangling link", "w", 0, true, true, "new"},
    {"append over a link", "a", 0, false, true, "new"},
    {"append over a dangling link", "ae", 0, true, true, "new"},
    {"rewrite in place", "r+", 0, false, false, nullptr},
    {"cut in place", nullptr, O_WRONLY, false, false, nullptr},
    {"create or truncate", nullptr, O_WRONLY | O_CREAT | O_TRUNC, false, true, "new"},
};

// A link in the file's place is never followed: it is replaced by a new regular file, or (where
// the old content is needed) refused; its target stays as it was, or absent.
TEST(FileWrite, ALinkInTheFilesPlaceIsReplacedOrRefused) {
    for (const LinkCase& c : kLinks) {
        SCOPED_TRACE(c.what);
        TempDir dir, outside;
        const std::string target = outside.file("target"), path = dir.file("file");
        if (!c.dangling) std::ofstream(target) << "outside";
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        FILE* f = nullptr;
        if (c.mode != nullptr) {
            f = FileWrite::open(path, c.mode);
        } else {
            const int fd = FileWrite::openFd(path, c.flags);
            f = fd >= 0 ? fdopen(fd, "w") : nullptr;
        }
        // Saved at once, since the assertions below may change errno. When openFd fails, fdopen is
        // not called, so the value still comes from openFd.
        const int err = errno;
        EXPECT_EQ(f != nullptr, c.opens);
        if (f != nullptr) {
            fputs("new", f);
            fclose(f);
            EXPECT_TRUE(isRegular(path));
            EXPECT_EQ(readFileBytes(path), c.after);
        } else {
            EXPECT_EQ(err, ELOOP);
        }
        // Checked after the write, so text that went through the link would show up here.
        if (c.dangling)
            EXPECT_FALSE(exists(target));
        else
            EXPECT_EQ(readFileBytes(target), "outside");
    }
}

TEST(FileWrite, PlainFilesOpenAsFopenOpensThem) {
    TempDir dir;
    const std::string path = dir.file("file");
    FILE* f = FileWrite::open(path, "w");
    ASSERT_NE(f, nullptr);
    fputs("one", f);
    fclose(f);
    f = FileWrite::open(path, "ab");
    ASSERT_NE(f, nullptr);
    fputs("two", f);
    fclose(f);
    EXPECT_EQ(readFileBytes(path), "onetwo");
    // On an existing file make succeeds and leaves the content alone.
    EXPECT_TRUE(FileWrite::make(path));
    EXPECT_EQ(readFileBytes(path), "onetwo");
    EXPECT_EQ(FileWrite::open(dir.file("no/such/file"), "w"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(FileWrite::open(path, "x"), nullptr);
}

// Only a full ending of two numbers and "tmp" is dropped; "/p/x.tmp" has no numbers and stays
// whole.
TEST(FileWrite, ATemporaryFileIsShownByTheFileItReplaces) {
    EXPECT_EQ(FileWrite::shownName("/p/mapping/.StatsMetadata.1234.5.tmp"), "/p/mapping/.StatsMetadata");
    EXPECT_EQ(FileWrite::shownName("/p/mapping/JovContigs.ace.77.0.tmp"), "/p/mapping/JovContigs.ace");
    EXPECT_EQ(FileWrite::shownName("/p/mapping/JovContigs.ace"), "/p/mapping/JovContigs.ace");
    EXPECT_EQ(FileWrite::shownName("/p/x.tmp"), "/p/x.tmp");
}

struct FailCase {
    const char* what;
    const char* message;
    bool open;
    const char* expect;
};

// The "open" row passes /p/state.99.3.tmp yet expects /p/state, so failOpen reports the file that
// the temporary one stands for. A given message replaces the first line and moves path and reason
// to an indented second line.
const FailCase kFails[] = {
    {"write", nullptr, false, "^Error:  Unable to write file /p/state:  No space left on device\n$"},
    {"open", nullptr, true, "^Error:  Unable to open file /p/state:  No space left on device\n$"},
    {"with a message", "Error:  Cannot write project state files.\n", false,
     "^Error:  Cannot write project state files.\n        /p/state:  No space left on device\n$"},
};

TEST(FileWriteDeathTest, AFailureNamesTheFileAndTheReason) {
    // This style runs the test program anew for the child process instead of only forking, which
    // matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const FailCase& c : kFails) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                if (c.open)
                    FileWrite::failOpen("/p/state.99.3.tmp", c.message, ENOSPC);
                else
                    FileWrite::fail("/p/state", c.message, ENOSPC);
            },
            ::testing::ExitedWithCode(255), c.expect);
    }
}

}  // namespace
