/*
 * Reports a failed condition on stderr and aborts, flushing stdout first so that earlier output is
 * kept.
 */
#include "QVAssert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

void qvAssertFail(const char* expr, const char* file, unsigned line, const char* function) {
    fflush(stdout);
    fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name, file, line, function,
            expr);
    fflush(stderr);
    abort();
}
