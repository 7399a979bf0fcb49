#include <gtest/gtest.h>

#include <string>

#include "machine_fixture.h"
#include "spectrum/run.h"

namespace {

// Reads the screen back as text: every 8 x 8 cell compared with the ROM's
// character set (found through the CHARS system variable), ink on paper.
std::string screen_text(zx_machine* m) {
    uint16_t chars = uint16_t(peek(m, 0x5C36) | (peek(m, 0x5C37) << 8)) + 256;
    std::string out;
    for (unsigned row = 0; row < 24; row++) {
        std::string line;
        for (unsigned col = 0; col < 32; col++) {
            char c = '?';
            for (unsigned ch = 32; ch < 128; ch++) {
                bool same = true, inverse = true;
                for (unsigned y = 0; y < 8; y++) {
                    uint8_t b = peek(m, uint16_t(0x4000 + video_row_ofs(row * 8 + y) + col));
                    uint8_t g = peek(m, uint16_t(chars + (ch - 32) * 8 + y));
                    same = same && b == g;
                    inverse = inverse && b == uint8_t(~g);
                }
                if (same || inverse) {
                    c = char(ch);
                    break;
                }
            }
            line += c;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

TEST(boot, opense_rom_reaches_its_start_up_screen) {
    auto m = make_machine({.rom_file = true});
    if (!m) GTEST_SKIP() << "no ROM at " ZX_OPENSE_ROM;
    set_speed(m.get(), 0);
    for (uint32_t i = 0; i < 3 * 3500000; i++) machine_clock(m.get());
    EXPECT_GT(m->video.frame_count, 149u);
    EXPECT_GT(m->cpu->int_count, 100u);  // frame interrupts are being taken
    // The start-up screen: 23 empty lines, then the copyright line, every
    // cell of it a character of the ROM's own set; black ink on white paper.
    std::string screen = screen_text(m.get());
    std::string empty(23, '\n');
    EXPECT_EQ(screen.substr(0, 23), empty) << screen;
    std::string last = screen.substr(23);
    EXPECT_EQ(last.rfind(" \x7F 1981 ", 0), 0u) << last;
    EXPECT_EQ(last.find('?'), std::string::npos) << last;
    EXPECT_GT(last.size(), 20u) << last;
    for (uint32_t a = 0x5800; a < 0x5B00; a++) ASSERT_EQ(peek(m.get(), uint16_t(a)), 0x38) << a;
    // The terminal got the picture: white paper, black ink in the last row.
    ASSERT_TRUE(m->term && m->term->buf);
    ASSERT_EQ(m->term->buf_w, 256u);
    const uint8_t* top = m->term->buf.get();
    EXPECT_EQ(top[0], 0xAA);
    bool ink = false;
    for (uint32_t i = 184 * 256 * 3; i < 192 * 256 * 3; i += 3) ink = ink || m->term->buf[i] == 0;
    EXPECT_TRUE(ink);
}

} // namespace
