/*
 * Makes synthetic SCF traces: simple derives peaks and base probabilities from a base string,
 * bytes lays a trace out as a file image, and write stores that image. quality reads back the
 * probability of the called base, matching what simple set.
 */
#include "ScfWriter.h"

#include <cctype>
#include <cstdio>

namespace {

void put32(std::string& s, uint32_t v) {
    s += char(v >> 24);
    s += char(v >> 16);
    s += char(v >> 8);
    s += char(v);
}

}  // namespace

ScfTrace ScfWriter::simple(const std::string& bases, int version) {
    ScfTrace t;
    t.version = version;
    t.bases = bases;
    const size_t n = bases.size();
    t.peaks.resize(n);
    t.probA.assign(n, 2);
    t.probC.assign(n, 2);
    t.probG.assign(n, 2);
    t.probT.assign(n, 2);
    for (size_t i = 0; i < n; i++) {
        // Peaks are 12 samples apart, so three bases sit at 10, 22 and 34 and numSamples becomes
        // 44, past the last peak. The called base's quality cycles through 30 to 39; a letter
        // other than A, C, G or T leaves all four at 2.
        t.peaks[i] = uint32_t(10 + 12 * i);
        const uint8_t q = uint8_t(30 + i % 10);
        switch (toupper(static_cast<unsigned char>(bases[i]))) {
        case 'A': t.probA[i] = q; break;
        case 'C': t.probC[i] = q; break;
        case 'G': t.probG[i] = q; break;
        case 'T': t.probT[i] = q; break;
        default: break;
        }
    }
    t.numSamples = n == 0 ? 10 : t.peaks.back() + 10;
    return t;
}

int ScfWriter::quality(const ScfTrace& t, size_t i) {
    switch (toupper(static_cast<unsigned char>(t.bases[i]))) {
    case 'A': return t.probA[i];
    case 'C': return t.probC[i];
    case 'G': return t.probG[i];
    case 'T': return t.probT[i];
    default: return 0;
    }
}

std::string ScfWriter::bytes(const ScfTrace& t) {
    const uint32_t n = uint32_t(t.bases.size());
    const uint32_t sampleSize = t.version < 3 ? 1 : 2;
    const uint32_t samplesOffset = 128;
    // Four channels per sample: 44 samples in version 3 take 44 * 4 * 2 = 352 bytes, which puts
    // the bases at 480.
    const uint32_t samplesBytes = t.numSamples * 4 * sampleSize;
    const uint32_t basesOffset = samplesOffset + samplesBytes;
    // A base takes 4 bytes of peak, 4 of probabilities, 1 letter and 3 zero bytes in both layouts,
    // so the size does not depend on the version.
    const uint32_t basesBytes = n * 12;
    std::string s;
    s.reserve(basesOffset + basesBytes);
    s += ".scf";
    put32(s, t.numSamples);
    put32(s, samplesOffset);
    put32(s, n);
    put32(s, 0);  // left clip
    put32(s, 0);  // right clip
    put32(s, basesOffset);
    put32(s, 0);  // comments size
    put32(s, basesOffset + basesBytes);
    s += char('0' + t.version);
    s += ".00";
    put32(s, sampleSize);
    put32(s, 0);  // code set
    put32(s, 0);  // private size
    put32(s, basesOffset + basesBytes);
    while (s.size() < 128) s += '\0';
    s.append(samplesBytes, '\0');
    // Gives 0 past the end, so probability vectors shorter than the bases still fill their place.
    auto at = [](const std::vector<uint8_t>& v, size_t i) { return char(i < v.size() ? v[i] : 0); };
    if (t.version < 3) {
        for (uint32_t i = 0; i < n; i++) {
            put32(s, i < t.peaks.size() ? t.peaks[i] : 0);
            s += at(t.probA, i);
            s += at(t.probC, i);
            s += at(t.probG, i);
            s += at(t.probT, i);
            s += t.bases[i];
            s.append(3, '\0');
        }
    } else {
        for (uint32_t i = 0; i < n; i++) put32(s, i < t.peaks.size() ? t.peaks[i] : 0);
        for (const std::vector<uint8_t>* p : {&t.probA, &t.probC, &t.probG, &t.probT})
            for (uint32_t i = 0; i < n; i++) s += at(*p, i);
        s += t.bases;
        s.append(size_t(n) * 3, '\0');
    }
    return s;
}

bool ScfWriter::write(const std::string& path, const ScfTrace& t) {
    const std::string b = bytes(t);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose runs before ok is looked at, so the file is closed even after a short write.
    return fclose(f) == 0 && ok;
}
