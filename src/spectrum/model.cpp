#include "spectrum/model.h"

#include <cstring>
#include <iterator>

#include "cpu/z80.h"

// The 16K and 48K share their ULA: 312 lines of 224 T-states, the screen
// from line 64, contention on bank 5 (0x4000-0x7FFF) only, INT held 32
// T-states, the floating bus read 3 T-states into the I/O cycle, no paging
// port.
//
// The 128K and +2: 311 lines of 228 T-states at 3.5469 MHz, contention
// from T-state 14361 on the odd banks wherever they are mapped, INT held 36
// T-states, two ROM pages, eight RAM banks, port 7FFDh decoded on A15 = 0
// and A1 = 0, and the AY. The screen's fetches start at 14364, the start of
// line 63; the picture is drawn from there as well, two T-states after the
// machine's first pixel time of 14362 (its beam groups keep the frame's
// 4-T-state grid).
const zx_model zx_models[] = {
    {MODEL_16K, "16K", 69888, 224, 312, 64, 14335, 32, 3, 1u << 5, 1, 0x4000, 0, 0},
    {MODEL_48K, "48K", 69888, 224, 312, 64, 14335, 32, 3, 1u << 5, 1, 0xC000, 0, 0},
    {MODEL_128K, "128K", 70908, 228, 311, 63, 14361, 36, 3, 0xAA, 2, 0x20000, 0x8002, 0, 3546900, true},
    {MODEL_PLUS2, "+2", 70908, 228, 311, 63, 14361, 36, 3, 0xAA, 2, 0x20000, 0x8002, 0, 3546900, true},
};
const size_t zx_model_count = std::size(zx_models);

const zx_model* model_find(uint32_t id) {
    for (const zx_model& md : zx_models)
        if (md.id == id) return &md;
    return nullptr;
}

const zx_model* model_by_name(const char* name) {
    if (!name) return nullptr;
    for (const zx_model& md : zx_models)
        if (std::strcmp(md.name, name) == 0) return &md;
    return nullptr;
}

uint64_t model_contended_pages(const zx_model* md, const int8_t bank_at[4]) {
    constexpr unsigned per_slot = 0x4000 >> Z80_PAGE_SHIFT;
    uint64_t pages = 0;
    for (unsigned slot = 0; slot < 4; slot++)
        if (bank_at[slot] >= 0 && (md->contended_banks >> bank_at[slot] & 1))
            pages |= ((1ull << per_slot) - 1) << (slot * per_slot);
    return pages;
}
