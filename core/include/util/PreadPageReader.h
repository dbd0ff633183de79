#pragma once
#include "util/PageReader.h"

/// Performs each read of a batch synchronously, with a positional read, inside next().
class PreadPageReader : public PageReader {
public:
    PreadPageReader() = default;
    ~PreadPageReader() override = default;

    void start() override;
    /// Reads the next request; a failed read ends the batch (lastError keeps errno).
    std::pair<int, char*> next() override;
};
