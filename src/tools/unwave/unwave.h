// unwave: decodes 8-bit PCM recordings of IBM PC cassettes (44100 Hz) into
// packed cassette bit files. Each period between falling edges of the
// signal level is classified as a 0 bit (about 22 samples), a 1 bit (about
// 44 samples) or reported as unrecognised.
#pragma once

#include <cstdint>
#include <cstdio>

struct unwave_options {
  long bias = 0;             // added to every sample after volume scaling
  unsigned long shift = 0;   // 0 bits inserted at the start of each input
  bool lowpass = false;      // 5-tap filter for level detection
  bool is_unsigned = false;  // input is unsigned PCM (128 = zero)
  long volume = 1;           // every sample is multiplied by this
};

// Converts one input. Unrecognised periods are reported on err as
// "%08lX %08lX  %u\n" (sample index, bytes written, period length).
// Returns 0, or 1 when reading or writing failed.
int unwave_convert(std::FILE* in, std::FILE* out, std::FILE* err,
                   const unwave_options& opt);

// The whole program; standard input is `in`. Returns the exit status.
int unwave_main(int argc, char** argv, std::FILE* in, std::FILE* out,
                std::FILE* err);
