// libFuzzer entry: every memory image reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "images/mem_image.h"

namespace {
void sink(void*, uint32_t, uint8_t) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int fmt = MEM_FMT_BIN; fmt <= MEM_FMT_THEX; ++fmt) {
        FILE* f = std::tmpfile();
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::rewind(f);
        mem_image_load(f, fmt, nullptr, sink, 0, 0);
        std::fclose(f);
    }
    return 0;
}
