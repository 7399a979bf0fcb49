// Helpers shared by the tape format readers and writers.
#pragma once
#include <cstdint>
#include <cstdio>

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
