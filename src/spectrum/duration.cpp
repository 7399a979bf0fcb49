/*
 * Parses in integers only, scaling by the machine's frame length or clock, and writes the outputs
 * only on success.
 */
#include "spectrum/duration.h"

#include "spectrum/machine.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

} // namespace

bool zx_parse_duration(const char* text, size_t* len, const zx_machine* m, uint64_t* cycles) {
    size_t p = 0;
    uint64_t whole = 0, frac = 0, scale = 1;
    while (is_digit(text[p])) {
        // Checked before each digit, so the multiplication by ten cannot wrap.
        if (whole > UINT32_MAX) return false;
        whole = whole * 10 + uint64_t(text[p++] - '0');
    }
    if (p == 0) return false;
    if (text[p] == '.') {
        p++;
        // Digits past the ninth are skipped but still consumed; "0.5s" leaves frac 5 and scale 10,
        // half the clock.
        while (is_digit(text[p])) {
            if (scale < 1000000000) {  // nine places are plenty
                frac = frac * 10 + uint64_t(text[p] - '0');
                scale *= 10;
            }
            p++;
        }
    }
    uint64_t unit;
    if (text[p] == 'f') unit = m->video.frame_cycles;
    else if (text[p] == 's') unit = m->clock;
    else return false;
    // "2sec" fails here, while "2s," passes with a length of 2.
    if (is_word(text[p + 1])) return false;
    *cycles = whole * unit + frac * unit / scale;
    *len = p + 1;
    return true;
}
