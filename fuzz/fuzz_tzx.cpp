// Fuzz target: the TZX tape reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "tape/tape_spectrum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tape_ptr img = tzx_read_buffer(data, size);
    return 0;
}
