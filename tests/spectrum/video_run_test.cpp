// video_run against video_clock: the same frames in stretches of every
// length and phase, with screen and border changing between stretches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "spectrum/video.h"
#include "terminal/term.h"

namespace {

struct beam {
    std::vector<uint8_t> screen = std::vector<uint8_t>(0x1B00);
    zx_video v;
};

TEST(video_run, equals_cycle_by_cycle_in_any_stretch) {
    term_device term;
    beam a, b;  // a per cycle, b in stretches
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (beam* x : {&a, &b}) {
        for (size_t i = 0; i < x->screen.size(); i++) x->screen[i] = uint8_t(i * 7 + (i >> 5));
        ASSERT_EQ(video_setup(&x->v, 256, 192, x->screen.data()), 0);
        video_reset(&x->v);
        x->v.frame_term = &term;
        x->v.skip_reload = 1;  // every other frame shown
        x->v.flash_count = 15;  // flashing turns on after the first frame
    }
    for (int frame = 0; frame < 4; frame++) {
        const uint32_t shown_frame = a.v.skip_left == 0;
        uint32_t left = a.v.frame_cycles;
        while (left) {
            const uint32_t quiet = video_quiet(&b.v);
            // Short stretches and stretches to anywhere up to the frame's
            // end, so that every phase of the 4-cycle group and of line
            // cycle 128 gets its turn, and runs of whole lines.
            uint32_t k = next(2) ? next(std::min(quiet, 9u) + 1) : next(quiet + 1);
            k = std::min(k, left);
            for (uint32_t i = 0; i < k; i++) video_clock(&a.v);
            video_run(&b.v, k);
            left -= k;
            if (left && video_quiet(&b.v) == 0) {
                video_clock(&a.v);
                video_clock(&b.v);
                left--;
            }
            const zx_video &x = a.v, &y = b.v;
            ASSERT_EQ(x.frame_clock, y.frame_clock);
            ASSERT_EQ(x.line_clock, y.line_clock);
            ASSERT_EQ(x.line, y.line);
            ASSERT_EQ(x.column, y.column) << x.line << ":" << x.line_clock;
            ASSERT_EQ(x.in_screen, y.in_screen) << x.line << ":" << x.line_clock;
            ASSERT_EQ(x.pixel_pos, y.pixel_pos);
            ASSERT_EQ(x.bitmap_ofs, y.bitmap_ofs) << x.line << ":" << x.line_clock;
            ASSERT_EQ(x.attr_ofs, y.attr_ofs) << x.line << ":" << x.line_clock;
            ASSERT_EQ(x.last_bitmap, y.last_bitmap) << x.line << ":" << x.line_clock;
            ASSERT_EQ(x.last_attr, y.last_attr) << x.line << ":" << x.line_clock;
            if (shown_frame && x.frame_count == y.frame_count) {
                ASSERT_EQ(0, std::memcmp(x.pixels, y.pixels, x.pixel_pos)) << x.line << ":" << x.line_clock;
            }
            // What the CPU may change between two stretches.
            if (next(8) == 0) a.v.border = b.v.border = uint8_t(next(8));
            if (next(8) == 0) {
                const uint32_t at = next(0x1B00);
                a.screen[at] = b.screen[at] = uint8_t(next(256));
            }
        }
        EXPECT_EQ(a.v.frame_count, b.v.frame_count);
    }
    video_free(&a.v);
    video_free(&b.v);
}

// Without screen memory (no RAM at 0x4000) every line is border, whether
// drawn cycle by cycle or in stretches, and nothing reads through the
// missing pointer.
TEST(video_run, no_screen_memory_draws_border_only) {
    term_device term;
    zx_video a, b;
    for (zx_video* v : {&a, &b}) {
        ASSERT_EQ(video_setup(v, 256, 192, nullptr), 0);
        video_reset(v);
        v->frame_term = &term;
        v->border = 3;
    }
    for (uint32_t i = 0; i < 2 * a.frame_cycles; i++) video_clock(&a);
    for (uint32_t left = 2 * b.frame_cycles; left;) {
        const uint32_t k = std::min(video_quiet(&b), left);
        video_run(&b, k);
        left -= k;
        if (left) {
            video_clock(&b);
            left--;
        }
    }
    EXPECT_EQ(b.frame_count, 2u);
    EXPECT_EQ(b.last_bitmap, 0);
    bool border = true;
    for (uint32_t i = 0; i < 312 * VIDEO_BUF_W; i++) border = border && a.pixels[i] == 3 && b.pixels[i] == 3;
    EXPECT_TRUE(border);
    video_free(&a);
    video_free(&b);
}

} // namespace
