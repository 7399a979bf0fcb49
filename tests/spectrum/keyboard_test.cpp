#include "../support/log_capture.h"
#include "spectrum/keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "emulator/log.h"
#include "spectrum/machine.h"
#include "terminal/keys.h"

namespace {

using matrix = std::array<uint8_t, 8>;

matrix keys_of(const zx_machine& m) {
    matrix k;
    std::copy(std::begin(m.keys), std::end(m.keys), k.begin());
    return k;
}

// Matrix bits: half-row and mask of every key used below.
constexpr matrix bits(std::initializer_list<std::pair<int, uint8_t>> set) {
    matrix k{};
    for (auto [row, mask] : set) k[static_cast<size_t>(row)] |= mask;
    return k;
}

TEST(Keyboard, MatrixBitsInEveryKeypadMode) {
    constexpr std::pair<int, uint8_t> CAPS{0, 0x01}, SYM{7, 0x02};
    struct row {
        unsigned mode;
        bool alt;
        unsigned key;
        matrix keys;
        uint8_t kempston;
    };
    const row rows[] = {
        {0, false, KEY_A, bits({{1, 0x01}}), 0},
        {0, false, KEY_SHIFTRIGHT, bits({CAPS}), 0},  // no name, still CAPS SHIFT
        {0, false, KEY_BACKSPACE, bits({CAPS, {4, 0x01}}), 0},
        {0, false, KEY_KP_ENTER, bits({{6, 0x01}}), 0},
        {0, false, KEY_CTRLLEFT, bits({SYM}), 0},
        {0, false, KEY_QUOTE, bits({SYM, {4, 0x08}}), 0},
        {0, false, KEY_MINUS, bits({SYM, {6, 0x08}}), 0},
        {0, false, KEY_6, bits({{4, 0x10}}), 0},
        {0, true, KEY_6, bits({SYM, {6, 0x10}}), 0},       // Alt: SYMBOL SHIFT + H
        {0, true, KEY_0, bits({SYM, {4, 0x02}}), 0},
        {0, true, KEY_SLASH, bits({SYM, {0, 0x08}}), 0},
        {0, true, KEY_A, bits({}), 0},                      // Alt table only
        {0, false, KEY_LEFT, bits({{3, 0x10}}), 0},         // cursor 5
        {0, false, KEY_KP_3, bits({{4, 0x10 | 0x04}}), 0},  // 6 + 8
        {0, false, KEY_TAB, bits({{4, 0x01}}), 0},
        {1, false, KEY_KP_7, bits({{4, 0x10 | 0x02}}), 0},  // 6 + 9
        {1, false, KEY_UP, bits({{4, 0x02}}), 0},
        {1, false, KEY_KP_0, bits({{4, 0x01}}), 0},
        {2, false, KEY_KP_9, bits({{3, 0x02 | 0x08}}), 0},  // 2 + 4
        {2, false, KEY_TAB, bits({{3, 0x10}}), 0},
        {2, false, KEY_DOWN, bits({{3, 0x04}}), 0},
        {3, false, KEY_KP_1, bits({}), 0x06},
        {3, false, KEY_TAB, bits({}), 0x10},
        {3, false, KEY_KP_8, bits({}), 0x08},
        {3, false, KEY_UP, bits({}), 0},  // arrows have no Kempston meaning
        {3, false, KEY_S, bits({{1, 0x02}}), 0},
        {4, false, KEY_KP_4, bits({}), 0},  // unknown mode: no keypad
    };
    for (const row& r : rows) {
        auto m = machine_new();
        m->keypad_mode = static_cast<uint8_t>(r.mode);
        m->alt_held = r.alt;
        kbd_on_key(m.get(), KEY_EV_PRESS, r.key);
        EXPECT_EQ(keys_of(*m), r.keys) << "mode " << r.mode << " key " << r.key;
        EXPECT_EQ(m->kempston, r.kempston) << "mode " << r.mode << " key " << r.key;
        kbd_on_key(m.get(), KEY_EV_RELEASE, r.key);
        EXPECT_EQ(keys_of(*m), matrix{}) << "mode " << r.mode << " key " << r.key;
        EXPECT_EQ(m->kempston, 0) << "mode " << r.mode << " key " << r.key;
    }
}

TEST(Keyboard, ReleaseClearsSharedBitsAndAltTracking) {
    auto m = machine_new();
    kbd_on_key(m.get(), KEY_EV_PRESS, KEY_SHIFTLEFT);
    kbd_on_key(m.get(), KEY_EV_PRESS, KEY_BACKSPACE);
    kbd_on_key(m.get(), KEY_EV_RELEASE, KEY_BACKSPACE);
    EXPECT_EQ(m->keys[0], 0);  // no reference counts: CAPS SHIFT is up

    log_capture log;
    kbd_on_key(m.get(), KEY_EV_PRESS, KEY_ALTLEFT);
    EXPECT_EQ(m->alt_held, 1);
    kbd_on_key(m.get(), KEY_EV_PRESS, KEY_1);
    EXPECT_EQ(m->keys[7], 0x02);
    EXPECT_EQ(m->keys[3], 0x01);
    kbd_on_key(m.get(), KEY_EV_RELEASE, KEY_ALTLEFT);
    EXPECT_EQ(m->alt_held, 0);
    EXPECT_EQ(log.text(), "");

    m->keypad_mode = KEYPAD_KEMPSTON;
    kbd_on_key(m.get(), KEY_EV_PRESS, KEY_KP_9);
    kbd_on_key(m.get(), KEY_EV_RELEASE, KEY_KP_6);
    EXPECT_EQ(m->kempston, 0x08);
}

TEST(Keyboard, UnhandledKeysAndFunctionKeys) {
    struct row {
        unsigned mode, event, key;
        const char* logged;  // expected in the log, or "" for nothing
    };
    const row rows[] = {
        {3, KEY_EV_PRESS, KEY_LEFT, "unhandled key (106, Left)\n"},
        {0, KEY_EV_PRESS, 125, "unhandled key (125, <unknown>)\n"},
        {0, KEY_EV_PRESS, KEY_F6, "unhandled key (7, F6)\n"},
        {0, KEY_EV_RELEASE, KEY_F7, "unhandled key (8, F7)\n"},
        {0, KEY_EV_RELEASE, KEY_F1, ""},  // magic on press only
        {0, KEY_EV_MAGIC, KEY_F1, ""},
        {0, 4, KEY_A, ""},  // unknown event
        {0, KEY_EV_MAGIC, KEY_9, "unknown magic key (26)\n"},
    };
    for (const row& r : rows) {
        auto m = machine_new();
        m->keypad_mode = static_cast<uint8_t>(r.mode);
        log_capture log;
        kbd_on_key(m.get(), r.event, r.key);
        std::string text = log.text();
        if (r.logged[0] == '\0') {
            EXPECT_EQ(text, "") << r.key;
        } else {
            EXPECT_NE(text.find(r.logged), std::string::npos) << text;
        }
        EXPECT_EQ(keys_of(*m), matrix{}) << r.key;
    }
}

TEST(Keyboard, MagicKeysReachTheMachine) {
    auto m = machine_new();
    m->speed = 5;
    kbd_on_key(m.get(), KEY_EV_RELEASE, KEY_F1);
    EXPECT_EQ(m->speed, 5u);
    kbd_on_key(m.get(), KEY_EV_PRESS, KEY_F1);
    EXPECT_EQ(m->speed, 1u);

    kbd_on_key(m.get(), KEY_EV_MAGIC, KEY_K);
    EXPECT_EQ(m->keypad_mode, KEYPAD_KEMPSTON);
    kbd_on_key(m.get(), KEY_EV_MAGIC, KEY_ESC);
    EXPECT_EQ(m->keypad_mode, KEYPAD_SINCLAIR1);
    kbd_on_key(m.get(), KEY_EV_MAGIC, KEY_KP_5);
    EXPECT_EQ(m->keypad_mode, KEYPAD_SINCLAIR2);
}

TEST(Keyboard, SetKeypadModeLogs) {
    struct row {
        unsigned mode;
        const char* logged;
    };
    const row rows[] = {{0, "keypad cursor\n"}, {1, "keypad joystick 1\n"},
                        {2, "keypad joystick 2\n"}, {3, "unknown keypad mode (3)\n"}};
    for (const row& r : rows) {
        auto m = machine_new();
        log_capture log;
        set_keypad_mode(m.get(), r.mode);
        EXPECT_EQ(m->keypad_mode, r.mode);
        EXPECT_NE(log.text().find(r.logged), std::string::npos) << r.mode;
    }
}

}  // namespace
