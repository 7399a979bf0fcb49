/*
 * Checks the model table and what is derived from a row of it. Lookups by name and by id must lead
 * to the same row, and the contention mask must follow the bank mapped in each 16 KiB slot. The
 * video test edits a copy of the 48K row, so the shared row stays as it is for the other tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "spectrum/model.h"
#include "spectrum/video.h"

namespace {

TEST(model, rows_by_id_and_name) {
    for (const char* name : {"16K", "48K", "128K", "+2"}) {
        const zx_model* md = model_by_name(name);
        ASSERT_NE(md, nullptr) << name;
        EXPECT_EQ(model_find(md->id), md) << name;
        EXPECT_EQ(md->frame_cycles, md->lines * md->line_cycles) << name;
    }
    EXPECT_EQ(model_by_name("+3"), nullptr);
    EXPECT_EQ(model_by_name("128K")->ram_size, 0x20000u);
    EXPECT_TRUE(model_paged(model_by_name("+2")));
    EXPECT_FALSE(model_paged(model_by_name("48K")));
    EXPECT_EQ(model_by_name(nullptr), nullptr);
    EXPECT_EQ(model_find(0), nullptr);
    EXPECT_EQ(model_by_name("16K")->ram_size, 0x4000u);
    EXPECT_EQ(model_by_name("48K")->ram_size, 0xC000u);
}

TEST(model, contended_pages_follow_the_banks_in_each_slot) {
    const zx_model* md = model_find(MODEL_48K);
    // The mask has 16 bits for each 16 KiB slot, so bits 16 to 31 stand for 4000h-7FFFh.
    EXPECT_EQ(model_contended_pages(md, MODEL_FIXED_BANKS), 0xFFFFull << 16);
    // Banks 1, 3, 5 and 7 contended wherever they are mapped.
    zx_model odd = *md;
    odd.contended_banks = 0xAA;
    // Slot 0 holds no RAM bank (-1) and bank 2 has a clear bit in 0xAA, so only slots 1 and 3 set
    // their 16 bits.
    const int8_t banks[4] = {-1, 5, 2, 7};
    EXPECT_EQ(model_contended_pages(&odd, banks), (0xFFFFull << 16) | (0xFFFFull << 48));
}

// The video's frame, contention table and floating bus come from the row:
// a row with other figures moves them.
TEST(model, video_reads_its_figures_from_the_row) {
    zx_model other = *model_find(MODEL_48K);
    other.frame_cycles = 70908;
    other.line_cycles = 228;
    other.lines = 311;
    other.first_screen_line = 63;
    // Three T-states before the first bitmap fetch, which falls at 63 * 228 = 14364.
    other.first_contended = 14361;
    std::vector<uint8_t> screen(0x1B00, 0);
    screen[0] = 0x5A;
    screen[0x1800] = 0x38;
    zx_video v;
    ASSERT_EQ(video_setup(&v, 256, 192, screen.data()), 0);
    video_set_model(&v, &other);
    EXPECT_EQ(v.frame_cycles, 70908u);
    EXPECT_EQ(v.line_cycles, 228u);
    std::vector<uint8_t> table(v.frame_cycles);
    video_contention(&v, table.data());
    EXPECT_EQ(table[14360], 0);
    EXPECT_EQ(table[14361], 6);
    EXPECT_EQ(table[14361 + 228], 6) << "the next line";
    // The last T-state of the 128 contended ones on the last screen line, where the delay has
    // already run down to 0.
    EXPECT_EQ(table[14361 + 191 * 228 + 127], 0);
    EXPECT_EQ(table[14361 + 192 * 228], 0) << "below the screen";
    EXPECT_EQ(video_floating_bus(&v, 14363), 0xFF);
    EXPECT_EQ(video_floating_bus(&v, 14364), 0x5A);
    EXPECT_EQ(video_floating_bus(&v, 14365), 0x38);
    video_free(&v);
}

} // namespace
