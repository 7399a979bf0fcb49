/*
 * Turns register writes into two-byte records, with a delay ahead of a write only when time has
 * passed since the last one logged. Starting writes the header, and stopping adds the end record
 * and commits the file.
 */
#include "sound/ay_record.h"

#include <cstdio>
#include <new>

namespace {

constexpr uint64_t MAX_DELAY_RECORD = 0xFFF000000ull;  // 0x3F 0xFF

void put2(FILE* f, unsigned a, unsigned b) {
    std::fputc(int(a & 0xFF), f);
    std::fputc(int(b & 0xFF), f);
}

// A delay as one to three records, most significant first.
void put_delay(FILE* f, uint64_t d) {
    // Leaves at most 12 bits from bit 24 up, the room of one record. Zero parts get none: 20000
    // (0x4E20) becomes 20 04, 1E 20.
    for (; d >= MAX_DELAY_RECORD; d -= MAX_DELAY_RECORD) put2(f, 0x3F, 0xFF);
    if (d >> 24) put2(f, 0x30 | ((d >> 32) & 0x0F), (d >> 24) & 0xFF);
    if ((d >> 12) & 0xFFF) put2(f, 0x20 | ((d >> 20) & 0x0F), (d >> 12) & 0xFF);
    if (d & 0xFFF) put2(f, 0x10 | ((d >> 8) & 0x0F), d & 0xFF);
}

}  // namespace

int ay_rec_start(ay_recorder* r, const char* name, uint32_t clock, const char** why) {
    if (r->out && ay_rec_stop(r, why)) return 1;
    auto out = std::unique_ptr<out_file>(new (std::nothrow) out_file);
    if (!out) {
        *why = "out of memory";
        return 1;
    }
    if (out_open(out.get(), name)) {
        *why = out_reason(out.get());
        return 1;
    }
    static const uint8_t header[8] = {'R', 'L', 'G', 0x1A, 0, 0, 0, 0};
    std::fwrite(header, 1, sizeof header, out->stream);
    r->out = std::move(out);
    r->clock = clock ? clock : 1;
    r->t_total = 0;
    r->us_logged = 0;
    return 0;
}

void ay_rec_put(ay_recorder* r, unsigned reg, uint8_t value) {
    FILE* f = r->out->stream;
    // Taken from the running total so that rounding does not pile up: at 3546900 Hz, frames of
    // 70908 T-states give delays of 19991, then 19992.
    const uint64_t us = r->t_total * 1000000 / r->clock;
    if (us > r->us_logged) {
        put_delay(f, us - r->us_logged);
        r->us_logged = us;
    }
    put2(f, reg & 0x0F, value);
}

int ay_rec_stop(ay_recorder* r, const char** why) {
    if (!r->out) return 0;
    put2(r->out->stream, 0xFF, 0xFF);
    // Leaves r before the commit, so recording has ended even if that fails.
    std::unique_ptr<out_file> out = std::move(r->out);
    if (out_commit(out.get())) {
        *why = out_reason(out.get());
        return 1;
    }
    return 0;
}
