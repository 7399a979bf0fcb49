// The RLG text reader on arbitrary bytes; a log it encodes must decode
// again, and the text of that must encode to the same binary log.
#include <cstring>

#include "fuzz_util.h"
#include "tools/rlg/rlg.h"

namespace {

// A delay of up to 2^64 us is valid and takes one two-byte record per
// 0xFFF000000 us: hundreds of MB for one long number. Inputs with numbers
// of more than 11 digits (over a day) are left out to keep runs short.
bool has_long_number(const uint8_t* data, size_t size) {
    size_t run = 0;
    for (size_t i = 0; i < size; ++i) {
        run = data[i] >= '0' && data[i] <= '9' ? run + 1 : 0;
        if (run > 11) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (has_long_number(data, size)) return 0;
    FILE* in = fuzz_stream(data, size);
    if (!in) return 0;
    fuzz_out bin;
    int rc = rlg_encode("rlg", in, bin.f, 0);
    std::fclose(in);
    bin.close();
    if (rc != 0) return 0;
    FILE* b = fuzz_stream(bin.data(), bin.size());
    fuzz_out text;
    FUZZ_CHECK(rlg_decode("rlg", b, text.f, 0, 0) == 0);
    std::fclose(b);
    text.close();
    FILE* t = fuzz_stream(text.data(), text.size());
    fuzz_out again;
    FUZZ_CHECK(rlg_encode("rlg", t, again.f, 0) == 0);
    std::fclose(t);
    again.close();
    // A note ending in CR loses it in the text form (read as a CR LF line
    // end); without CR the round trip is exact.
    if (!std::memchr(data, '\r', size))
        FUZZ_CHECK(again.size() == bin.size() && std::memcmp(again.data(), bin.data(), bin.size()) == 0);
    return 0;
}
