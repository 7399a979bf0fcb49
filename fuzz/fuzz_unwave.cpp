// The PCM decoder of unwave on arbitrary bytes, with the option sets that
// change its arithmetic (the first input byte picks one).
#include "fuzz_util.h"
#include "tools/unwave/unwave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unwave_options opt;
    uint8_t sel = data[0];
    opt.lowpass = sel & 1;
    opt.is_unsigned = sel & 2;
    opt.shift = (sel >> 2) & 7;
    opt.bias = (sel & 0x20) ? -40 : 0;
    opt.volume = (sel & 0x40) ? 100000 : (sel & 0x80) ? -3 : 1;
    FILE* in = fuzz_stream(data + 1, size - 1);
    if (!in) return 0;
    fuzz_out out;
    FILE* err = std::fopen("/dev/null", "w");
    unwave_convert(in, out.f, err ? err : out.f, opt);
    if (err) std::fclose(err);
    std::fclose(in);
    return 0;
}
