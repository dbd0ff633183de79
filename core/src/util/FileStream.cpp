#include "util/FileStream.h"

#include <cerrno>
#include <cstring>

namespace {

// The library's failure appends its error code's text to what(); keep the message as given.
class OpenFailure : public std::ios_base::failure {
public:
    explicit OpenFailure(const std::string& text) : std::ios_base::failure(text), text_(text) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace

FileStream::~FileStream() = default;

void FileStream::throwOpenFailure(const std::string& path) {
    const int err = errno;
    throw OpenFailure("Could not open " + path + ": " + strerror(err));
}
