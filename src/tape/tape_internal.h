// Helpers shared by the tape format readers and writers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "common/bytes.h"
#include "tape/tape_image.h"

// Small output buffer in front of fwrite; `failed` latches a short write.
struct tape_writer {
    FILE* f;
    bool failed = false;
    uint32_t fill = 0;
    uint8_t buf[4096];

    explicit tape_writer(FILE* file) : f(file) {}
    void put(uint8_t b) {
        if (fill == sizeof buf) flush();
        buf[fill++] = b;
    }
    void flush() {
        if (fill && std::fwrite(buf, 1, fill, f) != fill) failed = true;
        fill = 0;
    }
    // Flushes and reports: 0 when every byte was written.
    int finish() {
        flush();
        return failed ? 1 : 0;
    }
};

// Reads the rest of the file into *out. False on a read error, when out of
// memory or past `limit` bytes (no tape file comes near it).
inline bool tape_read_all(FILE* f, std::vector<uint8_t>* out, size_t limit = size_t(1) << 28) {
    try {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            if (out->size() + n > limit) return false;
            out->insert(out->end(), buf, buf + n);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return !std::ferror(f);
}

// Pulses a Spectrum tape file may expand to (hours of any real signal): a
// file whose loops or compression would make more fails to load.
constexpr uint32_t ZX_MAX_PULSES = 1u << 25;
