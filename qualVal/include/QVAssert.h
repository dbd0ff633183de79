#pragma once

/// Reports a broken precondition in the standard assertion form
/// ("prog: file:line: function: Assertion `expr' failed.") and aborts. Never returns.
[[noreturn]] void qvAssertFail(const char* expr, const char* file, unsigned line, const char* function);

// Active in every build type: the library's preconditions guard its table and flow indexing.
#define QV_ASSERT(expr) ((expr) ? (void)0 : qvAssertFail(#expr, __FILE__, __LINE__, __PRETTY_FUNCTION__))
