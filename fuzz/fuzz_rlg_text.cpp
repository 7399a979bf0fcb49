// The RLG text reader on arbitrary bytes; a log it encodes must decode
// again, and the text of that must encode to the same binary log.
#include <cstring>

#include "fuzz_util.h"
#include "tools/rlg/rlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    FUZZ_CHECK(again.size() == bin.size() && std::memcmp(again.data(), bin.data(), bin.size()) == 0);
    return 0;
}
