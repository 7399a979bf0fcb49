// The .txt tape reader on arbitrary bytes, then every writer and reader on
// what it read.
#include "fuzz_tape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_tape(wvl_text_read, data, size);
}
