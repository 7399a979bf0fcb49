// The RLG binary reader on arbitrary bytes, with and without a register
// dump mark.
#include "fuzz_util.h"
#include "tools/rlg/rlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (uint64_t mark : {uint64_t(0), uint64_t(1000)}) {
        FILE* in = fuzz_stream(data, size);
        if (!in) return 0;
        fuzz_out text;
        rlg_decode("rlg", in, text.f, 0, mark);
        std::fclose(in);
    }
    return 0;
}
