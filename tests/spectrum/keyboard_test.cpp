#include "../support/log_capture.h"
#include "spectrum/keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "common/log.h"
#include "spectrum/machine.h"
#include "terminal/keys.h"

namespace {

using matrix = std::array<uint8_t, 8>;

matrix keys_of(const zx_machine& m) {
    matrix k;
    std::copy(std::begin(m.kbd.rows), std::end(m.kbd.rows), k.begin());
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
        m->kbd.keypad_mode = static_cast<uint8_t>(r.mode);
        m->kbd.alt_held = r.alt;
        machine_on_key(m.get(), KEY_EV_PRESS, r.key);
        EXPECT_EQ(keys_of(*m), r.keys) << "mode " << r.mode << " key " << r.key;
        EXPECT_EQ(m->kbd.kempston, r.kempston) << "mode " << r.mode << " key " << r.key;
        machine_on_key(m.get(), KEY_EV_RELEASE, r.key);
        EXPECT_EQ(keys_of(*m), matrix{}) << "mode " << r.mode << " key " << r.key;
        EXPECT_EQ(m->kbd.kempston, 0) << "mode " << r.mode << " key " << r.key;
    }
}

TEST(Keyboard, ReleaseClearsSharedBitsAndAltTracking) {
    auto m = machine_new();
    machine_on_key(m.get(), KEY_EV_PRESS, KEY_SHIFTLEFT);
    machine_on_key(m.get(), KEY_EV_PRESS, KEY_BACKSPACE);
    machine_on_key(m.get(), KEY_EV_RELEASE, KEY_BACKSPACE);
    EXPECT_EQ(m->kbd.rows[0], 0);  // no reference counts: CAPS SHIFT is up

    log_capture log;
    machine_on_key(m.get(), KEY_EV_PRESS, KEY_ALTLEFT);
    EXPECT_EQ(m->kbd.alt_held, 1);
    machine_on_key(m.get(), KEY_EV_PRESS, KEY_1);
    EXPECT_EQ(m->kbd.rows[7], 0x02);
    EXPECT_EQ(m->kbd.rows[3], 0x01);
    machine_on_key(m.get(), KEY_EV_RELEASE, KEY_ALTLEFT);
    EXPECT_EQ(m->kbd.alt_held, 0);
    EXPECT_EQ(log.text(), "");

    m->kbd.keypad_mode = KEYPAD_KEMPSTON;
    machine_on_key(m.get(), KEY_EV_PRESS, KEY_KP_9);
    machine_on_key(m.get(), KEY_EV_RELEASE, KEY_KP_6);
    EXPECT_EQ(m->kbd.kempston, 0x08);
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
        {0, 5, KEY_A, ""},  // unknown event
        {0, KEY_EV_MAGIC, KEY_9, "unknown magic key (26)\n"},
    };
    for (const row& r : rows) {
        auto m = machine_new();
        m->kbd.keypad_mode = static_cast<uint8_t>(r.mode);
        log_capture log;
        machine_on_key(m.get(), r.event, r.key);
        std::string text = log.text();
        if (r.logged[0] == '\0') {
            EXPECT_EQ(text, "") << r.key;
        } else {
            EXPECT_NE(text.find(r.logged), std::string::npos) << text;
        }
        EXPECT_EQ(keys_of(*m), matrix{}) << r.key;
    }
}

unsigned typed(unsigned code, uint32_t ch) { return code | ch << KEY_CHAR_SHIFT; }

TEST(KeyboardPc, EveryCharacterTypesItsSpectrumKeys) {
    constexpr std::pair<int, uint8_t> CAPS{0, 0x01}, SYM{7, 0x02};
    struct row {
        uint32_t ch;
        matrix keys;
    };
    const row rows[] = {
        {'a', bits({{1, 0x01}})}, {'z', bits({{0, 0x02}})}, {'Q', bits({CAPS, {2, 0x01}})},
        {'0', bits({{4, 0x01}})}, {'5', bits({{3, 0x10}})}, {'9', bits({{4, 0x02}})},
        {'"', bits({SYM, {5, 0x01}})}, {'(', bits({SYM, {4, 0x04}})}, {')', bits({SYM, {4, 0x02}})},
        {'+', bits({SYM, {6, 0x04}})}, {'*', bits({SYM, {7, 0x10}})}, {':', bits({SYM, {0, 0x02}})},
        {';', bits({SYM, {5, 0x02}})}, {'<', bits({SYM, {2, 0x08}})}, {'>', bits({SYM, {2, 0x10}})},
        {'=', bits({SYM, {6, 0x02}})}, {'?', bits({SYM, {0, 0x08}})}, {'/', bits({SYM, {0, 0x10}})},
        {'-', bits({SYM, {6, 0x08}})}, {'_', bits({SYM, {4, 0x01}})}, {'$', bits({SYM, {3, 0x08}})},
        {'%', bits({SYM, {3, 0x10}})}, {'&', bits({SYM, {4, 0x10}})}, {'\'', bits({SYM, {4, 0x08}})},
        {'@', bits({SYM, {3, 0x02}})}, {'#', bits({SYM, {3, 0x04}})}, {'!', bits({SYM, {3, 0x01}})},
        {',', bits({SYM, {7, 0x08}})}, {'.', bits({SYM, {7, 0x04}})}, {'^', bits({SYM, {6, 0x10}})},
        {0xA3, bits({SYM, {0, 0x04}})},
    };
    for (const row& r : rows) {
        auto m = machine_new();
        set_keyboard_mode(&m->kbd, KBD_PC);
        // Typed with the host's Shift held: only a capital keeps CAPS SHIFT.
        machine_on_key(m.get(), KEY_EV_PRESS, KEY_SHIFTLEFT);
        machine_on_key(m.get(), KEY_EV_CHAR, typed(KEY_BACKQUOTE, r.ch));
        EXPECT_EQ(keys_of(*m), r.keys) << r.ch;
        machine_on_key(m.get(), KEY_EV_RELEASE, KEY_BACKQUOTE);
        EXPECT_EQ(keys_of(*m), bits({CAPS})) << r.ch;
    }
    // Characters with no Spectrum key type nothing.
    key_map_entry e;
    EXPECT_FALSE(kbd_char_keys('[', &e));
    EXPECT_FALSE(kbd_char_keys('~', &e));
}

TEST(KeyboardPc, ReleaseUndoesThePressWhateverIsHeld) {
    constexpr std::pair<int, uint8_t> CAPS{0, 0x01}, SYM{7, 0x02}, A{1, 0x01}, N1{3, 0x01}, P{5, 0x01};
    struct ev {
        unsigned event, key;
        matrix after;
    };
    struct row {
        const char* name;
        unsigned keypad;
        std::vector<ev> events;
        uint8_t kempston;
    };
    const row rows[] = {
        {"Shift up before the key", 0,
         {{KEY_EV_PRESS, KEY_SHIFTLEFT, bits({CAPS})}, {KEY_EV_CHAR, typed(KEY_A, 'A'), bits({CAPS, A})},
          {KEY_EV_RELEASE, KEY_SHIFTLEFT, bits({CAPS, A})}, {KEY_EV_RELEASE, KEY_A, matrix{}}}, 0},
        {"symbol, Shift up first", 0,
         {{KEY_EV_PRESS, KEY_SHIFTLEFT, bits({CAPS})}, {KEY_EV_CHAR, typed(KEY_QUOTE, '"'), bits({SYM, P})},
          {KEY_EV_RELEASE, KEY_SHIFTLEFT, bits({SYM, P})}, {KEY_EV_RELEASE, KEY_QUOTE, matrix{}}}, 0},
        {"symbol, key up first", 0,
         {{KEY_EV_PRESS, KEY_SHIFTLEFT, bits({CAPS})}, {KEY_EV_CHAR, typed(KEY_QUOTE, '"'), bits({SYM, P})},
          {KEY_EV_RELEASE, KEY_QUOTE, bits({CAPS})}, {KEY_EV_RELEASE, KEY_SHIFTLEFT, matrix{}}}, 0},
        {"auto-repeat keeps the first press", 0,
         {{KEY_EV_PRESS, KEY_SHIFTLEFT, bits({CAPS})}, {KEY_EV_CHAR, typed(KEY_A, 'A'), bits({CAPS, A})},
          {KEY_EV_RELEASE, KEY_SHIFTLEFT, bits({CAPS, A})}, {KEY_EV_CHAR, typed(KEY_A, 'a'), bits({CAPS, A})},
          {KEY_EV_RELEASE, KEY_A, matrix{}}}, 0},
        {"right Shift makes keys positional", 0,
         {{KEY_EV_PRESS, KEY_SHIFTRIGHT, bits({CAPS})}, {KEY_EV_CHAR, typed(KEY_1, '!'), bits({CAPS, N1})},
          {KEY_EV_RELEASE, KEY_SHIFTRIGHT, bits({N1})}, {KEY_EV_RELEASE, KEY_1, matrix{}}}, 0},
        {"left Ctrl is SYMBOL SHIFT", 0,
         {{KEY_EV_PRESS, KEY_CTRLLEFT, bits({SYM})}, {KEY_EV_PRESS, KEY_P, bits({SYM, P})},
          {KEY_EV_RELEASE, KEY_CTRLLEFT, bits({P})}, {KEY_EV_RELEASE, KEY_P, matrix{}}}, 0},
        {"shared CAPS SHIFT stays while Shift is held", 0,
         {{KEY_EV_PRESS, KEY_SHIFTLEFT, bits({CAPS})}, {KEY_EV_PRESS, KEY_BACKSPACE, bits({CAPS, {4, 0x01}})},
          {KEY_EV_RELEASE, KEY_BACKSPACE, bits({CAPS})}}, 0},
        {"arrows are cursor keys in a joystick mode", KEYPAD_SINCLAIR1,
         {{KEY_EV_PRESS, KEY_LEFT, bits({CAPS, {3, 0x10}})}, {KEY_EV_PRESS, KEY_UP, bits({CAPS, {3, 0x10}, {4, 0x08}})},
          {KEY_EV_RELEASE, KEY_LEFT, bits({CAPS, {4, 0x08}})}, {KEY_EV_RELEASE, KEY_UP, matrix{}},
          {KEY_EV_CHAR, typed(KEY_KP_4, '4'), bits({{4, 0x10}})}}, 0},
        {"keypad digits stay the Kempston joystick", KEYPAD_KEMPSTON,
         {{KEY_EV_CHAR, typed(KEY_KP_9, '9'), matrix{}}, {KEY_EV_CHAR, typed(KEY_KP_0, '0'), matrix{}},
          {KEY_EV_RELEASE, KEY_KP_0, matrix{}}}, 0x09},
        {"Alt keeps its table", 0,
         {{KEY_EV_PRESS, KEY_ALTLEFT, matrix{}}, {KEY_EV_CHAR, typed(KEY_9, '9'), bits({SYM, {4, 0x04}})},
          {KEY_EV_RELEASE, KEY_ALTLEFT, bits({SYM, {4, 0x04}})}, {KEY_EV_RELEASE, KEY_9, matrix{}}}, 0},
    };
    for (const row& r : rows) {
        auto m = machine_new();
        set_keyboard_mode(&m->kbd, KBD_PC);
        m->kbd.keypad_mode = static_cast<uint8_t>(r.keypad);
        size_t i = 0;
        for (const ev& e : r.events) {
            machine_on_key(m.get(), e.event, e.key);
            EXPECT_EQ(keys_of(*m), e.after) << r.name << ", event " << i++;
        }
        EXPECT_EQ(m->kbd.kempston, r.kempston) << r.name;
    }
}

// Key events with the frame interrupt connected, frame by frame: the events
// of each frame, then the interrupt and the matrix the ROM then reads. A
// "pc" key pressed again waits until it has been up for five frames (the
// ROM would take it for one still held), a release waits until a frame has
// shown the presses before it, and the events behind a waiting one keep
// their order.
TEST(KeyboardPc, PressesReachTheRomAsNewKeys) {
    constexpr std::pair<int, uint8_t> CAPS{0, 0x01}, SYM{7, 0x02}, N9{4, 0x02}, N0{4, 0x01}, A{1, 0x01}, P{5, 0x01};
    struct ev {
        unsigned event, key;
    };
    struct frame {
        std::vector<ev> events;
        matrix rows;
    };
    struct row {
        const char* name;
        unsigned keypad;
        std::vector<frame> frames;
        unsigned mapping = KBD_PC;
        bool rom_reads = true;
    };
    const ev ctrl_down{KEY_EV_PRESS, KEY_CTRLLEFT}, ctrl_up{KEY_EV_RELEASE, KEY_CTRLLEFT};
    const ev p_down{KEY_EV_PRESS, KEY_P}, p_up{KEY_EV_RELEASE, KEY_P};
    const ev shift_down{KEY_EV_PRESS, KEY_SHIFTLEFT}, shift_up{KEY_EV_RELEASE, KEY_SHIFTLEFT};
    const ev paren{KEY_EV_CHAR, typed(KEY_0, ')')}, paren_up{KEY_EV_RELEASE, KEY_0};
    const ev nine{KEY_EV_CHAR, typed(KEY_9, '9')}, nine_up{KEY_EV_RELEASE, KEY_9};
    const row rows[] = {
        {"9, then ) a frame after", 0,
         {{{nine}, bits({N9})}, {{nine_up}, matrix{}}, {{shift_down, paren}, bits({CAPS})},
          {{}, bits({CAPS})}, {{}, bits({CAPS})}, {{}, bits({CAPS})}, {{}, bits({SYM, N9})},
          {{paren_up, shift_up}, matrix{}}}},
        {"a whole ) in one frame", 0,
         {{{shift_down, paren, paren_up, shift_up}, bits({SYM, N9})}, {{}, matrix{}}}},
        {"a whole ), Shift up first", 0,
         {{{shift_down, paren, shift_up, paren_up}, bits({SYM, N9})}, {{}, matrix{}}}},
        {"the same key again, and a key behind it", 0,
         {{{nine}, bits({N9})}, {{nine_up, nine, nine_up, {KEY_EV_CHAR, typed(KEY_A, 'a')}}, matrix{}},
          {{}, matrix{}}, {{}, matrix{}}, {{}, matrix{}}, {{}, matrix{}}, {{}, bits({N9})}, {{}, bits({A})}}},
        {"joystick fire on the keypad goes again at once", KEYPAD_SINCLAIR1,
         {{{{KEY_EV_CHAR, typed(KEY_KP_0, '0')}}, bits({N0})}, {{{KEY_EV_RELEASE, KEY_KP_0}}, matrix{}},
          {{{KEY_EV_CHAR, typed(KEY_KP_0, '0')}}, bits({N0})}}},
        // The press a frame has not shown yet holds back every release.
        {"Ctrl up in the frame of the P", 0,
         {{{ctrl_down, p_down, ctrl_up}, bits({SYM, P})}, {{}, bits({P})}, {{p_up}, matrix{}}}},
        {"Ctrl up in the frame of the P, by position", 0,
         {{{ctrl_down, p_down, ctrl_up}, bits({SYM, P})}, {{}, bits({P})}, {{p_up}, matrix{}}}, KBD_SPECTRUM},
        {"no press waits by position", 0,
         {{{p_down}, bits({P})}, {{p_up}, matrix{}}, {{p_down}, bits({P})}}, KBD_SPECTRUM},
        // A program of its own reads the keys: a key tapped fast goes again at once.
        {"no press waits while a program in RAM runs", 0,
         {{{nine}, bits({N9})}, {{nine_up}, matrix{}}, {{nine}, bits({N9})}, {{nine_up, paren}, bits({SYM, N9})},
          {{paren_up}, matrix{}}},
         KBD_PC, false},
    };
    for (const row& r : rows) {
        zx_keys k;
        set_keyboard_mode(&k, r.mapping);
        kbd_set_frame_sync(&k, true);
        k.keypad_mode = static_cast<uint8_t>(r.keypad);
        k.rom_reads = r.rom_reads;
        size_t i = 0;
        for (const frame& f : r.frames) {
            for (const ev& e : f.events) kbd_event(&k, e.event, e.key);
            kbd_frame(&k);
            EXPECT_EQ(matrix(std::to_array(k.rows)), f.rows) << r.name << ", frame " << i;
            ++i;
        }
    }
}

// Queued events beyond the queue's room are a burst: everything is taken at
// once, in order.
TEST(KeyboardPc, ABurstBeyondTheQueueIsTakenAtOnce) {
    zx_keys k;
    set_keyboard_mode(&k, KBD_PC);
    kbd_set_frame_sync(&k, true);
    kbd_event(&k, KEY_EV_CHAR, typed(KEY_9, '9'));
    kbd_frame(&k);
    kbd_event(&k, KEY_EV_RELEASE, KEY_9);
    kbd_event(&k, KEY_EV_CHAR, typed(KEY_9, '9'));  // waits
    for (unsigned i = 1; i < KBD_QUEUE_SIZE; ++i)  // a, a up, ..., a
        kbd_event(&k, i % 2 ? KEY_EV_CHAR : KEY_EV_RELEASE, i % 2 ? typed(KEY_A, 'a') : KEY_A);
    EXPECT_EQ(k.queue_len, KBD_QUEUE_SIZE);
    kbd_event(&k, KEY_EV_CHAR, typed(KEY_B, 'b'));
    EXPECT_EQ(k.queue_len, 0u);
    kbd_frame(&k);
    EXPECT_EQ(matrix(std::to_array(k.rows)), bits({{4, 0x02}, {1, 0x01}, {7, 0x10}}));
}

TEST(KeyboardPc, ModeNames) {
    EXPECT_EQ(keyboard_mode_from_name("pc"), int(KBD_PC));
    EXPECT_EQ(keyboard_mode_from_name("Spectrum"), int(KBD_SPECTRUM));
    EXPECT_EQ(keyboard_mode_from_name("qwerty"), -1);
    EXPECT_EQ(keyboard_mode_from_name(nullptr), -1);
    // A character press in the positional mapping is the key's press.
    auto m = machine_new();
    machine_on_key(m.get(), KEY_EV_CHAR, typed(KEY_QUOTE, '"'));
    EXPECT_EQ(keys_of(*m), bits({{7, 0x02}, {4, 0x08}}));
}

TEST(Keyboard, MagicKeysReachTheMachine) {
    auto m = machine_new();
    m->speed = 5;
    machine_on_key(m.get(), KEY_EV_RELEASE, KEY_F1);
    EXPECT_EQ(m->speed, 5u);
    machine_on_key(m.get(), KEY_EV_PRESS, KEY_F1);
    EXPECT_EQ(m->speed, 1u);

    machine_on_key(m.get(), KEY_EV_MAGIC, KEY_K);
    EXPECT_EQ(m->kbd.keypad_mode, KEYPAD_KEMPSTON);
    machine_on_key(m.get(), KEY_EV_MAGIC, KEY_ESC);
    EXPECT_EQ(m->kbd.keypad_mode, KEYPAD_SINCLAIR1);
    machine_on_key(m.get(), KEY_EV_MAGIC, KEY_KP_5);
    EXPECT_EQ(m->kbd.keypad_mode, KEYPAD_SINCLAIR2);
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
        set_keypad_mode(&m->kbd, r.mode);
        EXPECT_EQ(m->kbd.keypad_mode, r.mode);
        EXPECT_NE(log.text().find(r.logged), std::string::npos) << r.mode;
    }
}

// The matrix on its own: presses wait for the frame interrupt only while
// the machine has one connected; a port read ORs the half-rows it selects.
TEST(Keyboard, MatrixTakesChangesAtTheFrameAndReadsByAddress) {
    zx_keys k;
    kbd_press(&k, 0, 0x01, true);  // CAPS SHIFT at once
    EXPECT_EQ(kbd_row(&k, 0), 0x01);
    kbd_set_frame_sync(&k, true);
    kbd_press(&k, 3, 0x10, true);  // 5 waits
    EXPECT_EQ(kbd_row(&k, 3), 0);
    EXPECT_EQ(kbd_read(&k, 0x00), 0x01);
    kbd_frame(&k);
    EXPECT_EQ(kbd_row(&k, 3), 0x10);
    EXPECT_EQ(kbd_read(&k, 0xFE), 0x01);  // A8 low: half-row 0
    EXPECT_EQ(kbd_read(&k, 0xF7), 0x10);  // A11 low: half-row 3
    EXPECT_EQ(kbd_read(&k, 0xF6), 0x11);
    EXPECT_EQ(kbd_read(&k, 0xFF), 0);
    kbd_press(&k, 0, 0x01, false);
    kbd_reset(&k);  // the pending release is dropped with every key
    kbd_frame(&k);
    EXPECT_EQ(kbd_read(&k, 0x00), 0);
}

}  // namespace
