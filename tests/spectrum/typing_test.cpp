// Typing into the OpenSE ROM's editor, with key events at the moments a fast
// typist or a host that delivers them late and bunched would give: every
// character typed reaches the edit line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_fixture.h"
#include "spectrum/run.h"
#include "terminal/keys.h"

namespace {

constexpr uint64_t FRAME = 69888;

// The edit line as the ROM holds it (E_LINE up to its ENTER).
std::string edit_line(zx_machine* m) {
    uint16_t a = uint16_t(peek(m, 0x5C59) | peek(m, 0x5C5A) << 8);
    std::string s;
    for (; peek(m, a) != 0x0D && s.size() < 64; ++a) s += char(peek(m, a));
    return s;
}

struct step {
    uint32_t frames;  // emulated before the event
    unsigned event, key;
};

constexpr unsigned typed(unsigned code, unsigned ch) { return code | ch << KEY_CHAR_SHIFT; }

constexpr step down(unsigned frames, unsigned code, unsigned ch) { return {frames, KEY_EV_CHAR, typed(code, ch)}; }
constexpr step up(unsigned frames, unsigned code) { return {frames, KEY_EV_RELEASE, code}; }
constexpr step shift_down(unsigned frames) { return {frames, KEY_EV_PRESS, KEY_SHIFTLEFT}; }
constexpr step shift_up(unsigned frames) { return {frames, KEY_EV_RELEASE, KEY_SHIFTLEFT}; }

TEST(Typing, EveryKeyTypedReachesTheEditLine) {
    struct row {
        const char* name;
        std::vector<step> steps;
        const char* line;
        unsigned mapping = KBD_PC;
    };
    const step ctrl_down{0, KEY_EV_PRESS, KEY_CTRLLEFT}, ctrl_up{0, KEY_EV_RELEASE, KEY_CTRLLEFT};
    // 9 and ')' (SYMBOL SHIFT + 9) are one Spectrum key, and so are z and
    // ':' (SYMBOL SHIFT + Z); ( and ) are two.
    const row rows[] = {
        {"9 then ), a frame apart, key up first",
         {down(0, KEY_9, '9'), up(4, KEY_9), shift_down(1), down(0, KEY_0, ')'), up(4, KEY_0), shift_up(0)}, "9)"},
        {"9 then ), a frame apart, Shift up first",
         {down(0, KEY_9, '9'), up(4, KEY_9), shift_down(1), down(0, KEY_0, ')'), shift_up(4), up(0, KEY_0)}, "9)"},
        {"9 up and ) down in one frame",
         {down(0, KEY_9, '9'), up(4, KEY_9), shift_down(0), down(0, KEY_0, ')'), up(4, KEY_0), shift_up(0)}, "9)"},
        {"a whole ) in one frame after 9",
         {down(0, KEY_9, '9'), up(4, KEY_9), shift_down(1), down(0, KEY_0, ')'), up(0, KEY_0), shift_up(0)}, "9)"},
        {"Shift up, then the key, in one frame",
         {down(0, KEY_9, '9'), up(4, KEY_9), shift_down(1), down(0, KEY_0, ')'), shift_up(0), up(0, KEY_0)}, "9)"},
        {"z then :", {down(0, KEY_Z, 'z'), up(3, KEY_Z), shift_down(1), down(0, KEY_SEMICOLON, ':'),
                      up(3, KEY_SEMICOLON), shift_up(0)}, "z:"},
        {"the same key twice", {down(0, KEY_L, 'l'), up(2, KEY_L), down(1, KEY_L, 'l'), up(2, KEY_L)}, "ll"},
        {"two ) with Shift held",
         {shift_down(0), down(0, KEY_0, ')'), up(3, KEY_0), down(1, KEY_0, ')'), up(3, KEY_0), shift_up(0)}, "))"},
        {"( and ) with Shift held",
         {shift_down(0), down(0, KEY_9, '('), up(3, KEY_9), down(1, KEY_0, ')'), up(3, KEY_0), shift_up(0)}, "()"},
        // Left Ctrl is SYMBOL SHIFT in both mappings: let go in the frame
        // that pressed P, it is still seen with P.
        {"Ctrl + P, Ctrl up in the same frame", {ctrl_down, {0, KEY_EV_PRESS, KEY_P}, ctrl_up, up(3, KEY_P)}, "\""},
        {"Ctrl + P by position, Ctrl up in the same frame", {ctrl_down, {0, KEY_EV_PRESS, KEY_P}, ctrl_up, up(3, KEY_P)},
         "\"", KBD_SPECTRUM},
    };
    for (const row& r : rows) {
        auto m = make_machine({.rom_file = true});
        if (!m) GTEST_SKIP() << "no ROM at " ZX_OPENSE_ROM;
        set_speed(m.get(), 0);
        set_keyboard_mode(&m->kbd, r.mapping);
        machine_advance(m.get(), 150 * FRAME);  // the ROM waits for keys
        ASSERT_EQ(edit_line(m.get()), "") << r.name;
        for (const step& s : r.steps) {
            machine_advance(m.get(), s.frames * FRAME);
            machine_on_key(m.get(), s.event, s.key);
        }
        machine_advance(m.get(), 20 * FRAME);
        EXPECT_EQ(edit_line(m.get()), r.line) << r.name;
    }
}

}  // namespace
