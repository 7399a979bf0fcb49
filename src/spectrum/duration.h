// Emulated time written as frames or seconds: "50f", "2s", "0.5s".
#pragma once
#include <cstddef>
#include <cstdint>

struct zx_machine;

// A decimal number (with an optional fraction) followed by `f` (frames of
// the machine's video) or `s` (seconds of its CPU clock), at the start of
// `text` and ending there (no letter, digit or '_' after it). True with the
// cycles (rounded down) and the characters taken.
bool zx_parse_duration(const char* text, size_t* len, const zx_machine* m, uint64_t* cycles);
