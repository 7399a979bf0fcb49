// The .wav tape reader on arbitrary bytes, then every writer and reader on
// what it read.
#include "fuzz_tape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_tape(wav_tape_read, data, size);
}
