#pragma once
#include <api/BamAlignment.h>
#include <api/BamAux.h>

#include <string>

#include "output/BgzfWriter.h"

/// A BAM file: the header, the reference list and each record laid out as BamTools' writer
/// lays them out, compressed by a BgzfWriter (so on several threads when asked). Records are
/// packed on the calling thread.
class BamFileWriter {
public:
    explicit BamFileWriter(int threads = 1) : bgzf(threads) {}

    /// Creates the file and writes the header and references; false with errno set.
    bool open(const std::string& path, const std::string& headerText, const BamTools::RefVector& refs);
    /// Packs one record; false when it cannot be encoded (a base or CIGAR letter BAM has no
    /// code for) or an earlier write failed.
    bool save(const BamTools::BamAlignment& al);
    /// Finishes the file; false when a write or the close failed (errorNumber tells why).
    bool close() { return bgzf.close(); }
    bool failed() const { return bgzf.failed(); }
    int errorNumber() const { return bgzf.errorNumber(); }
    const std::string& path() const { return bgzf.path(); }

    /// The record's bytes (block size first) appended to out; false as for save.
    static bool pack(const BamTools::BamAlignment& al, std::string& out);

private:
    BgzfWriter bgzf;
    std::string record;
};
