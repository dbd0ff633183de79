/*
 * Throws a sample of each kind in a child process, passes it to ExceptionReport::dieOn there, and
 * compares the exit status and complete error text the parent gets back.
 */
#include "driver/ExceptionReport.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "ProjectFixture.h"

namespace {

const std::string kOutOfMemory = "Error:  The computation ran out of memory and is unable to continue.\n";

template <typename E>
ChildResult reportOf(const E& thrown) {
    // dieOn has to end the process, so it runs in a child. It is called inside the handler because
    // std::current_exception returns null once no exception is being handled.
    return runInChild([&] {
        try {
            throw thrown;
        } catch (...) {
            ExceptionReport::dieOn(std::current_exception());
        }
    });
}

}  // namespace

TEST(ExceptionReport, EachKindEndsTheRunWithItsMessage) {
    struct Case {
        const char* what;
        ChildResult r;
        std::string err;
    };
    const char* plainText = "plain text, no newline";
    const char* oomText = "std::bad_alloc in a worker";
    // The children run while this table is initialised. Only the standard exception gains a
    // newline ("index 7" gives "index 7\n"); thrown text is printed as it stands.
    const Case cases[] = {
        {"allocation failure", reportOf(std::bad_alloc()), kOutOfMemory},
        {"text naming bad_alloc", reportOf(oomText), kOutOfMemory},
        {"string naming bad_alloc", reportOf(std::string("xbad_allocx")), kOutOfMemory},
        {"other text unchanged", reportOf(plainText), "plain text, no newline"},
        {"other string unchanged", reportOf(std::string("50% done\n")), "50% done\n"},
        {"standard exception", reportOf(std::out_of_range("index 7")), "index 7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.r.status, 255);
        EXPECT_EQ(c.r.err, c.err);
    }
}
