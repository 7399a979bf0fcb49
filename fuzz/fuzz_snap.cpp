// The native chunked snapshot reader on arbitrary bytes, and its writer on what it read.
#include "fuzz_snapshot_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_snapshot(SNAP_NATIVE, data, size);
}
