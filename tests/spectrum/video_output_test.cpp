// The frame handed to the terminal is the palette colour of every pixel of
// the window, frame after frame, whichever rows changed in between.
#include <gtest/gtest.h>

#include <vector>

#include "spectrum/video.h"
#include "terminal/term.h"

namespace {

TEST(video_output, every_frame_shows_the_palette_of_its_pixels) {
    struct { uint32_t w, h; } sizes[] = {{256, 192}, {257, 193}, {320, 240}, {448, 304}};
    for (auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        std::vector<uint8_t> screen(0x1B00);
        for (size_t i = 0; i < screen.size(); i++) screen[i] = uint8_t(i * 29 + (i >> 7));
        term_device term;
        zx_video v;
        ASSERT_EQ(video_setup(&v, size.w, size.h, screen.data()), 0);
        video_reset(&v);
        v.frame_term = &term;
        uint32_t seed = 99;
        for (int frame = 0; frame < 6; frame++) {
            // A few bytes, a whole row or nothing change from frame to frame.
            seed = seed * 1103515245u + 12345u;
            if (frame % 3 == 1) screen[(seed >> 8) % 0x1800] ^= 0x5A;
            if (frame % 3 == 2) screen[0x1800 + (seed >> 8) % 0x300] ^= 0x47;
            if (frame == 4) v.border = 2;
            for (uint32_t i = 0; i < v.frame_cycles - 1; i++) video_clock(&v);
            // The frame's last cycle outputs it: the window as it is now.
            std::vector<uint8_t> want;
            const int32_t start = int32_t(64 * VIDEO_BUF_W) - int32_t(((v.vis_h - 192) >> 1) * VIDEO_BUF_W) -
                                  int32_t((v.vis_w - 256) >> 1);
            for (uint32_t r = 0; r < v.vis_h; r++)
                for (uint32_t x = 0; x < v.vis_w; x++) {
                    const zx_rgb& c = zx_palette[v.pixels[start + int32_t(r * VIDEO_BUF_W + x)] & 15];
                    want.insert(want.end(), {c.r, c.g, c.b});
                }
            video_clock(&v);
            ASSERT_EQ(term.buf_w, v.vis_w);
            ASSERT_EQ(term.buf_h, v.vis_h);
            ASSERT_EQ(std::vector<uint8_t>(term.buf.get(), term.buf.get() + want.size()), want) << frame;
        }
        video_free(&v);
    }
}

} // namespace
