// mkwave: turns packed cassette bit files into 8-bit signed PCM at
// 44100 Hz, one period per bit (0.5 ms for 0, 1 ms for 1), as a square
// wave, a sine wave or a stored recording of a real cassette period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum class mkwave_shape { square, sine, wave };

struct mkwave_options {
  mkwave_shape shape = mkwave_shape::square;
  long volume = 96;          // amplitude of square and sine (meant 0..127)
};

// Longest period in samples (a 1 bit).
constexpr size_t mkwave_max_period = 44;

// Writes the samples of one period for `bit` into buf (room for
// mkwave_max_period) and returns their number.
size_t mkwave_period(const mkwave_options& opt, unsigned bit, uint8_t* buf);

// Converts one input, most significant bit of each byte first. Returns 0,
// or 1 when reading or writing failed.
int mkwave_convert(std::FILE* in, std::FILE* out, const mkwave_options& opt);

// The whole program; standard input is `in`. Returns the exit status.
int mkwave_main(int argc, char** argv, std::FILE* in, std::FILE* out,
                std::FILE* err);
