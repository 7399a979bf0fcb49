#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "spectrum/video.h"
#include "terminal/term.h"

namespace {

struct fake_term : term_device {
    int updates = 0;
    uint32_t last_y = 0, last_h = 0;
};

void count_update(void* ext) {
    auto* t = static_cast<fake_term*>(ext);
    t->updates++;
    t->last_y = t->upd_y;
    t->last_h = t->upd_h;
}

struct video_fixture : ::testing::Test {
    std::vector<uint8_t> screen = std::vector<uint8_t>(0x1B00, 0);
    zx_video v;
    fake_term term;
    int irqs = 0;

    static void irq(void* ext, int level) {
        if (level) (*static_cast<int*>(ext))++;
    }

    void SetUp() override { setup(256, 192); }

    void setup(uint32_t w, uint32_t h) {
        ASSERT_EQ(video_setup(&v, w, h, screen.data()), 0);
        video_reset(&v);
        v.irq_ext = &irqs;
        v.irq_set = irq;
        term.update = count_update;
        v.frame_term = &term;
    }

    void run(uint32_t cycles) {
        for (uint32_t i = 0; i < cycles; i++) video_clock(&v);
    }

    uint8_t pix(uint32_t line, uint32_t x) const { return v.pixels[line * VIDEO_BUF_W + x]; }
};

TEST(video, row_offsets) {
    struct { uint32_t y, ofs; } rows[] = {
        {0, 0x0000}, {1, 0x0100}, {7, 0x0700}, {8, 0x0020}, {63, 0x07E0},
        {64, 0x0800}, {65, 0x0900}, {191, 0x17E0},
    };
    for (auto& r : rows) EXPECT_EQ(video_row_ofs(r.y), r.ofs) << "row " << r.y;
}

TEST_F(video_fixture, border_until_line_64_then_screen) {
    screen[0] = 0x80;      // leftmost pixel of row 0 set
    screen[0x1800] = 0x07; // ink 7 on paper 0
    v.border = 2;
    run(64 * 224);
    EXPECT_EQ(v.pixel_pos, 64 * VIDEO_BUF_W);
    for (uint32_t x = 0; x < VIDEO_BUF_W; x += 37) EXPECT_EQ(pix(63, x), 2) << x;
    EXPECT_EQ(v.in_screen, 1);
    run(1);
    EXPECT_EQ(v.last_bitmap, 0x80);
    EXPECT_EQ(pix(64, 0), 7);
    for (uint32_t x = 1; x < 8; x++) EXPECT_EQ(pix(64, x), 0) << x;
    run(127);
    EXPECT_EQ(v.in_screen, 0);
    run(1);
    EXPECT_EQ(pix(64, 256), 2);  // right border
}

TEST_F(video_fixture, border_change_mid_line_starts_at_next_group) {
    run(10);  // groups at cycles 0, 4, 8 drawn
    v.border = 5;
    run(3);
    EXPECT_EQ(pix(0, 23), 15);
    EXPECT_EQ(pix(0, 24), 5);
}

TEST_F(video_fixture, flash_swaps_ink_and_paper_every_16_frames) {
    screen[0] = 0xF0;
    screen[0x1800] = 0xC7;  // flash, bright, ink 7, paper 0
    struct { uint32_t flash; uint8_t left, right; } cases[] = {
        {0x00, 15, 8}, {0x0F, 15, 8}, {0x10, 8, 15}, {0x1F, 8, 15}, {0x20, 15, 8},
    };
    for (auto& c : cases) {
        video_reset(&v);
        v.flash_count = c.flash;
        run(64 * 224 + 1);
        EXPECT_EQ(pix(64, 0), c.left) << "flash " << c.flash;
        EXPECT_EQ(pix(64, 7), c.right) << "flash " << c.flash;
    }
}

TEST_F(video_fixture, frame_end_interrupt_and_skip) {
    run(69888);
    EXPECT_EQ(irqs, 1);
    EXPECT_EQ(v.frame_count, 1u);
    EXPECT_EQ(v.frame_clock, 0u);
    EXPECT_EQ(v.line, 0u);
    EXPECT_EQ(term.updates, 1);  // the first frame fills the new buffer
    run(69888);
    EXPECT_EQ(term.updates, 1);  // identical frame: no redraw
    v.skip_reload = 1;
    for (int f = 0; f < 4; f++) {
        screen[0x1800] = uint8_t((f + 1) << 3);  // a new paper colour every frame
        run(69888);
    }
    EXPECT_EQ(irqs, 6);
    EXPECT_EQ(term.updates, 3);  // frames 3 and 5 shown, 4 and 6 skipped
}

TEST_F(video_fixture, changed_band_only) {
    run(69888);
    screen[0x1800 + 32 * 2] = 0x38;  // attribute row 2: screen rows 16..23
    run(69888);
    EXPECT_EQ(term.updates, 2);
    EXPECT_EQ(term.last_y, 16u);
    EXPECT_EQ(term.last_h, 8u);
    const zx_rgb& white = zx_palette[7];
    const uint8_t* p = term.buf.get() + (16 * 256) * 3;
    EXPECT_EQ(p[0], white.r);
    EXPECT_EQ(p[2], white.b);
}

TEST_F(video_fixture, larger_window_shows_border_around_screen) {
    setup(320, 240);
    v.frame_term = &term;
    screen[0] = 0xFF;
    screen[0x1800] = 0x01;  // blue ink
    run(69888);
    ASSERT_EQ(term.buf_w, 320u);
    ASSERT_EQ(term.buf_h, 240u);
    auto at = [&](uint32_t x, uint32_t y) { return term.buf.get() + (y * 320 + x) * 3; };
    EXPECT_EQ(at(31, 24)[0], 0xFF);  // border (15) left of the screen
    EXPECT_EQ(at(32, 23)[0], 0xFF);  // border above
    EXPECT_EQ(at(32, 24)[2], 0xAA);  // first screen pixel, blue
    EXPECT_EQ(at(32, 24)[0], 0x00);
}

TEST(video_setup, clamps_window) {
    struct { uint32_t w, h, vw, vh; } cases[] = {
        {100, 100, 256, 192}, {1000, 1000, 448, 320}, {300, 200, 300, 200},
    };
    for (auto& c : cases) {
        zx_video v;
        ASSERT_EQ(video_setup(&v, c.w, c.h, nullptr), 0);
        EXPECT_EQ(v.vis_w, c.vw);
        EXPECT_EQ(v.vis_h, c.vh);
    }
}

TEST(video_setup, tallest_widest_window_stays_in_buffer) {
    std::vector<uint8_t> screen(0x1B00, 0);
    zx_video v;
    fake_term term;
    ASSERT_EQ(video_setup(&v, 448, 320, screen.data()), 0);
    video_reset(&v);
    v.frame_term = &term;
    for (int i = 0; i < 69888; i++) video_clock(&v);
    EXPECT_EQ(term.buf_w, 448u);
    EXPECT_EQ(term.buf.get()[0], 0);  // before the first line: black
}

} // namespace
