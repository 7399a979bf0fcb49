// The Teledisk decompressor on arbitrary bytes: whole images and the
// compressed stream alone.
#include "fuzz_util.h"
#include "tools/diskthaw/diskthaw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int whole = 0; whole < 2; ++whole) {
        FILE* in = fuzz_stream(data, size);
        if (!in) return 0;
        fuzz_out out;
        if (whole) td_thaw(in, out.f);
        else td_lzh_decode(in, out.f);
        std::fclose(in);
    }
    return 0;
}
