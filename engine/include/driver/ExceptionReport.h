#pragma once
#include <exception>

/// How the engine reports an exception that reached its entry point.
class ExceptionReport {
public:
    /// Ends the process through die (status -1): an allocation failure, or a thrown text that
    /// mentions "bad_alloc", as the out-of-memory message; any other thrown text unchanged; a
    /// standard exception by its description and a newline. Other kinds are thrown on.
    static void dieOn(std::exception_ptr e);
};
