/*
 * Ends the program with a message that fits the exception, rethrowing it to learn its type.
 */
#include "driver/ExceptionReport.h"

#include <cstring>
#include <new>
#include <string>

#include "util/Failure.h"

namespace {
const char* const kOutOfMemory = "Error:  The computation ran out of memory and is unable to continue.\n";

void dieOnText(const char* text) {
    // Thrown text that mentions bad_alloc gets the same message as the exception itself.
    if (strstr(text, "bad_alloc") != nullptr)
        die("%s", kOutOfMemory);
    else
        die("%s", text);
}
}  // namespace

void ExceptionReport::dieOn(std::exception_ptr e) {
    try {
        // std::bad_alloc derives from std::exception, so its handler has to come first.
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        die("%s", kOutOfMemory);
    } catch (const char* text) {
        dieOnText(text);
    } catch (const std::string& text) {
        dieOnText(text.c_str());
    } catch (const std::exception& ex) {
        die("%s\n", ex.what());
    }
}
