// Every memory image reader on arbitrary bytes; what a reader stored is
// written back in every format and read again, which must give the same
// bytes.
#include <cstring>

#include "fuzz_util.h"
#include "images/mem_image.h"

namespace {

// The address space a reader stores into; `first` is the lowest address
// stored.
struct memory {
    uint8_t bytes[0x10000];
    uint8_t used[0x10000];
    uint32_t first = 0x10000;
    memory() {
        std::memset(bytes, 0, sizeof bytes);
        std::memset(used, 0, sizeof used);
    }
};

void store(void* ext, uint32_t addr, uint8_t v) {
    auto* m = static_cast<memory*>(ext);
    m->bytes[addr & 0xFFFF] = v;
    m->used[addr & 0xFFFF] = 1;
    if ((addr & 0xFFFF) < m->first) m->first = addr & 0xFFFF;
}

uint8_t fetch(void* ext, uint32_t addr) { return static_cast<memory*>(ext)->bytes[addr & 0xFFFF]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int fmt = MEM_FMT_BIN; fmt <= MEM_FMT_THEX; ++fmt) {
        FILE* f = fuzz_stream(data, size);
        if (!f) return 0;
        static memory m;
        m = memory();
        int rc = mem_image_load(f, fmt, &m, store, 0, 0x10000);
        std::fclose(f);
        if (rc != 0) continue;
        // The first run of stored bytes, written and read in every format.
        uint32_t a = m.first;
        if (a >= 0x10000) continue;
        const void* gap = std::memchr(m.used + a, 0, 0x10000 - a);
        uint32_t n = gap ? uint32_t(static_cast<const uint8_t*>(gap) - m.used) - a : 0x10000 - a;
        if (n == 0) continue;
        for (int out = MEM_FMT_BIN; out <= MEM_FMT_THEX; ++out) {
            fuzz_out o;
            FILE* t = o.f;
            if (!t) return 0;
            if (mem_image_begin(t, out) || (out == MEM_FMT_IHEX ? ihex_write(t, &m, fetch, a, n)
                                            : out == MEM_FMT_MHEX ? mhex_write(t, &m, fetch, a, n)
                                            : out == MEM_FMT_SREC ? srec_write(t, &m, fetch, a, n)
                                            : out == MEM_FMT_THEX ? thex_write(t, &m, fetch, a, n)
                                                                  : bin_write(t, &m, fetch, a, n)) ||
                mem_image_end(t, out)) {
                continue;
            }
            o.close();
            t = fuzz_stream(o.data(), o.size());
            if (!t) return 0;
            static memory back;
            back = memory();
            int rc2 = mem_image_load(t, out, &back, store, a, n);
            std::fclose(t);
            FUZZ_CHECK(rc2 == 0);
            FUZZ_CHECK(std::memcmp(&back.bytes[a], &m.bytes[a], n) == 0);
        }
    }
    return 0;
}
