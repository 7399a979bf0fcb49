// Host key codes to the Spectrum key matrix and the joysticks.
#include "spectrum/keyboard.h"

#include <cstring>
#include <strings.h>

#include "common/log.h"
#include "terminal/keys.h"

namespace {

// A Spectrum key: its half-row and bit.
struct zkey {
    uint8_t row, mask;
};

constexpr zkey CAPS{0, 0x01}, Z{0, 0x02}, X{0, 0x04}, C{0, 0x08}, V{0, 0x10};
constexpr zkey A{1, 0x01}, S{1, 0x02}, D{1, 0x04}, F{1, 0x08}, G{1, 0x10};
constexpr zkey Q{2, 0x01}, W{2, 0x02}, E{2, 0x04}, R{2, 0x08}, T{2, 0x10};
constexpr zkey N1{3, 0x01}, N2{3, 0x02}, N3{3, 0x04}, N4{3, 0x08}, N5{3, 0x10};
constexpr zkey N0{4, 0x01}, N9{4, 0x02}, N8{4, 0x04}, N7{4, 0x08}, N6{4, 0x10};
constexpr zkey P{5, 0x01}, O{5, 0x02}, I{5, 0x04}, U{5, 0x08}, Y{5, 0x10};
constexpr zkey ENTER{6, 0x01}, L{6, 0x02}, K{6, 0x04}, J{6, 0x08}, H{6, 0x10};
constexpr zkey SPACE{7, 0x01}, SYM{7, 0x02}, M{7, 0x04}, N{7, 0x08}, B{7, 0x10};

constexpr key_map_entry k(unsigned key, zkey a) { return {key, a.row, a.mask, 0, 0}; }
constexpr key_map_entry k(unsigned key, zkey a, zkey b) { return {key, a.row, a.mask, b.row, b.mask}; }
constexpr key_map_entry END{0, 0, 0, 0, 0};

constexpr key_map_entry main_table[] = {
    k(KEY_SHIFTLEFT, CAPS), k(KEY_SHIFTRIGHT, CAPS),
    k(KEY_Z, Z), k(KEY_X, X), k(KEY_C, C), k(KEY_V, V),
    k(KEY_A, A), k(KEY_S, S), k(KEY_D, D), k(KEY_F, F), k(KEY_G, G),
    k(KEY_Q, Q), k(KEY_W, W), k(KEY_E, E), k(KEY_R, R), k(KEY_T, T),
    k(KEY_1, N1), k(KEY_2, N2), k(KEY_3, N3), k(KEY_4, N4), k(KEY_5, N5),
    k(KEY_0, N0), k(KEY_9, N9), k(KEY_8, N8), k(KEY_7, N7), k(KEY_6, N6),
    k(KEY_P, P), k(KEY_O, O), k(KEY_I, I), k(KEY_U, U), k(KEY_Y, Y),
    k(KEY_RETURN, ENTER), k(KEY_KP_ENTER, ENTER),
    k(KEY_L, L), k(KEY_K, K), k(KEY_J, J), k(KEY_H, H),
    k(KEY_SPACE, SPACE), k(KEY_CTRLLEFT, SYM),
    k(KEY_M, M), k(KEY_N, N), k(KEY_B, B),
    END,
};

// Host keys with no Spectrum key of their own: two keys at once.
constexpr key_map_entry symbol_table[] = {
    k(KEY_BACKQUOTE, SYM, X), k(KEY_MINUS, SYM, J), k(KEY_EQUAL, SYM, L),
    k(KEY_BACKSPACE, CAPS, N0), k(KEY_SEMICOLON, SYM, O), k(KEY_QUOTE, SYM, N7),
    k(KEY_COMMA, SYM, N), k(KEY_PERIOD, SYM, M), k(KEY_SLASH, SYM, V),
    k(KEY_KP_PLUS, SYM, K), k(KEY_KP_MINUS, SYM, J), k(KEY_KP_STAR, SYM, B),
    END,
};

// While AltLeft is held: the symbols of a host keyboard's shifted digits.
constexpr key_map_entry alt_table[] = {
    k(KEY_1, SYM, N1), k(KEY_2, SYM, N2), k(KEY_3, SYM, N3), k(KEY_4, SYM, N4),
    k(KEY_5, SYM, N5), k(KEY_6, SYM, H), k(KEY_7, SYM, N6), k(KEY_8, SYM, B),
    k(KEY_9, SYM, N8), k(KEY_0, SYM, N9), k(KEY_MINUS, SYM, N0), k(KEY_EQUAL, SYM, K),
    k(KEY_SEMICOLON, SYM, Z), k(KEY_QUOTE, SYM, P), k(KEY_COMMA, SYM, R),
    k(KEY_PERIOD, SYM, T), k(KEY_SLASH, SYM, C),
    END,
};

// Keypad and arrows as a joystick: left, right, down, up, the four
// diagonals, the arrows again, then fire.
#define KEYPAD_TABLE(l, r, d, u, fire)                                                        \
    {                                                                                         \
        k(KEY_KP_4, l), k(KEY_KP_6, r), k(KEY_KP_2, d), k(KEY_KP_8, u),                       \
        k(KEY_KP_1, d, l), k(KEY_KP_3, d, r), k(KEY_KP_7, l, u), k(KEY_KP_9, r, u),           \
        k(KEY_LEFT, l), k(KEY_RIGHT, r), k(KEY_DOWN, d), k(KEY_UP, u),                        \
        k(KEY_KP_0, fire), k(KEY_TAB, fire), END,                                             \
    }

constexpr key_map_entry keypad_tables[3][15] = {
    KEYPAD_TABLE(N5, N8, N6, N7, N0),  // cursor keys
    KEYPAD_TABLE(N6, N7, N8, N9, N0),  // Sinclair joystick 1
    KEYPAD_TABLE(N1, N2, N3, N4, N5),  // Sinclair joystick 2
};
#undef KEYPAD_TABLE

struct kempston_entry {
    unsigned key;
    uint8_t bits;
};

// Bits: 0x10 fire, 0x08 up, 0x04 down, 0x02 left, 0x01 right.
constexpr kempston_entry kempston_table[] = {
    {KEY_TAB, 0x10}, {KEY_KP_0, 0x10}, {KEY_KP_8, 0x08}, {KEY_KP_2, 0x04},
    {KEY_KP_4, 0x02}, {KEY_KP_6, 0x01}, {KEY_KP_7, 0x0A}, {KEY_KP_9, 0x09},
    {KEY_KP_1, 0x06}, {KEY_KP_3, 0x05},
};

// "pc" mapping: the arrow keys are the cursor keys whatever the keypad mode.
constexpr key_map_entry pc_arrow_table[] = {
    k(KEY_LEFT, CAPS, N5), k(KEY_DOWN, CAPS, N6), k(KEY_UP, CAPS, N7), k(KEY_RIGHT, CAPS, N8), END,
};

constexpr zkey letters[26] = {A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z};
constexpr zkey digits[10] = {N0, N1, N2, N3, N4, N5, N6, N7, N8, N9};

struct symbol_key {
    uint32_t ch;
    zkey key;  // with SYMBOL SHIFT
};

constexpr symbol_key symbols[] = {
    {'"', P}, {'(', N8}, {')', N9}, {'+', K}, {'*', B}, {':', Z}, {';', O}, {'<', R},
    {'>', T}, {'=', L}, {'?', C}, {'/', V}, {'-', J}, {'_', N0}, {'$', N4}, {'%', N5},
    {'&', N6}, {'\'', N7}, {'@', N2}, {'#', N3}, {'!', N1}, {',', N}, {'.', M}, {'^', H},
    {0xA3, X},  // pound sign
};

bool is_keypad(unsigned code) { return code >= KEY_KP_SLASH && code <= KEY_KP_PERIOD; }

void apply_keypad(const zx_keys* k, const key_map_entry* arrows, uint8_t* keys, uint8_t& kempston, bool pressed,
                  unsigned key, bool& matched) {
    if (arrows != nullptr && kbd_apply_table(arrows, keys, pressed, key)) {
        matched = true;
        return;
    }
    if (k->keypad_mode < 3) {
        matched |= kbd_apply_table(keypad_tables[k->keypad_mode], keys, pressed, key);
    } else if (k->keypad_mode == KEYPAD_KEMPSTON) {
        uint8_t bits = kbd_kempston_bits(key);
        if (bits != 0) {
            matched = true;
            if (pressed) kempston |= bits;
            else kempston &= static_cast<uint8_t>(~bits);
        }
    }
}

void log_unhandled(unsigned key) {
    const char* name = key_get_name(key);
    log_debug("unhandled key (%u, %s)\n", key, name != nullptr ? name : "<unknown>");
}

// `next` changed: taken at the next frame interrupt, or at once.
void keys_changed(zx_keys* k) {
    if (k->frame_sync) {
        k->pending = true;
        return;
    }
    std::memcpy(k->rows, k->next, sizeof k->rows);
}

// The matrix and the Kempston bits from every key held.
void pc_recompute(zx_keys* k) {
    const kbd_held& h = k->held;
    uint8_t keys[8] = {};
    uint8_t kempston = 0;
    bool no_caps = false;
    for (unsigned c = 0; c < KEY_CODE_COUNT; ++c) {
        if (!h.down[c]) continue;
        for (unsigned r = 0; r < 8; ++r) keys[r] |= h.keys[c][r];
        kempston |= h.kempston[c];
        no_caps |= h.no_caps[c] != 0;
    }
    if (no_caps) keys[0] &= static_cast<uint8_t>(~CAPS.mask);
    std::memcpy(k->next, keys, sizeof keys);
    keys_changed(k);
    k->kempston = kempston;
}

}  // namespace

bool kbd_char_keys(uint32_t ch, key_map_entry* out) {
    *out = END;
    if (ch >= 'a' && ch <= 'z') {
        *out = k(1, letters[ch - 'a']);
    } else if (ch >= 'A' && ch <= 'Z') {
        *out = k(1, CAPS, letters[ch - 'A']);
    } else if (ch >= '0' && ch <= '9') {
        *out = k(1, digits[ch - '0']);
    } else {
        for (const symbol_key& s : symbols)
            if (s.ch == ch) *out = k(1, SYM, s.key);
        if (out->key == 0) return false;
    }
    return true;
}

namespace {

// The keys a "pc" press of `code` typing `ch` sets, its Kempston bits and
// whether it is a typed character that masks CAPS SHIFT out. False when
// nothing maps the key.
bool pc_press_keys(const zx_keys* k, unsigned code, uint32_t ch, uint8_t* keys, uint8_t& kempston, bool& no_caps) {
    const kbd_held& h = k->held;
    // The Spectrum's own shifts held (right Shift, left Ctrl, AltLeft) make
    // the keys positional again, for the ROM's shifted combinations.
    bool positional = ch < 0x20 || k->alt_held || h.down[KEY_SHIFTRIGHT] || h.down[KEY_CTRLLEFT] ||
                      is_keypad(code) || code == KEY_SPACE;
    key_map_entry typed;
    if (!positional && kbd_char_keys(ch, &typed)) {
        keys[typed.row1] |= typed.mask1;
        keys[typed.row2] |= typed.mask2;
        no_caps = (keys[CAPS.row] & CAPS.mask) == 0;
        return true;
    }
    if (code == KEY_ALTLEFT) return true;
    bool matched;
    if (!k->alt_held) {
        matched = kbd_apply_table(main_table, keys, true, code);
        matched |= kbd_apply_table(symbol_table, keys, true, code);
    } else {
        matched = kbd_apply_table(alt_table, keys, true, code);
    }
    apply_keypad(k, pc_arrow_table, keys, kempston, true, code, matched);
    return matched;
}

}  // namespace

void kbd_pc_key(zx_keys* k, bool pressed, unsigned code, uint32_t ch) {
    if (code >= KEY_CODE_COUNT) {
        if (pressed) log_unhandled(code);
        return;
    }
    kbd_held& h = k->held;
    if (code == KEY_ALTLEFT) k->alt_held = pressed ? 1 : 0;
    if (!pressed) {
        h.down[code] = 0;
        pc_recompute(k);
        return;
    }
    // A repeated press of a key held (the host's auto-repeat) changes
    // nothing: the key keeps what its first press set.
    if (h.down[code]) return;
    uint8_t keys[8] = {};
    uint8_t kempston = 0;
    bool no_caps = false;
    if (!pc_press_keys(k, code, ch, keys, kempston, no_caps)) log_unhandled(code);
    h.down[code] = 1;
    h.no_caps[code] = no_caps ? 1 : 0;
    h.kempston[code] = kempston;
    std::memcpy(h.keys[code], keys, sizeof keys);
    pc_recompute(k);
}

namespace {

// Every key but CAPS SHIFT and SYMBOL SHIFT, which the ROM reads as shifts
// and never holds in its key slots.
constexpr uint64_t NOT_SHIFTS = ~(uint64_t{CAPS.mask} << (8 * CAPS.row) | uint64_t{SYM.mask} << (8 * SYM.row));

// Whether a key event must wait for a later frame interrupt: a release
// while a press made since the last one has not been shown (the scan would
// never see the combination, Ctrl + P as P alone), or a "pc" press of a key
// the ROM may still hold in a slot while the ROM runs. The keypad and Tab
// are joystick keys, pressed again at once.
bool key_waits(const zx_keys* k, bool pressed, unsigned code, uint32_t ch) {
    if (!pressed) return k->press_unshown;
    if (k->keyboard_mode != KBD_PC || !k->rom_reads || code >= KEY_CODE_COUNT) return false;
    const kbd_held& h = k->held;
    if (h.down[code] || is_keypad(code) || code == KEY_TAB) return false;
    uint8_t keys[8] = {};
    uint8_t kempston = 0;
    bool no_caps = false;
    pc_press_keys(k, code, ch, keys, kempston, no_caps);
    uint64_t recent = 0;
    for (uint64_t rows : k->shown) recent |= rows;
    return (kbd_pack(keys) & ~kbd_pack(k->next) & NOT_SHIFTS & recent) != 0;
}

void apply_key(zx_keys* k, bool pressed, unsigned code, uint32_t ch) {
    if (pressed) k->press_unshown = true;
    if (k->keyboard_mode == KBD_PC) kbd_pc_key(k, pressed, code, ch);
    else kbd_handle_key(k, pressed, code);
}

void apply_queued(zx_keys* k) {
    const kbd_queued e = k->queue[k->queue_head];
    k->queue_head = static_cast<uint8_t>((k->queue_head + 1) % KBD_QUEUE_SIZE);
    --k->queue_len;
    apply_key(k, e.pressed, e.code, e.ch);
}

// A host key's press or release, now or, with frame_sync, when it may go.
void key_event(zx_keys* k, bool pressed, unsigned code, uint32_t ch) {
    if (k->frame_sync && k->queue_len < KBD_QUEUE_SIZE && (k->queue_len != 0 || key_waits(k, pressed, code, ch))) {
        k->queue[(k->queue_head + k->queue_len) % KBD_QUEUE_SIZE] = {ch, code, pressed};
        ++k->queue_len;
        return;
    }
    // A burst longer than the queue, or no frame interrupt any more: at once.
    while (k->queue_len != 0) apply_queued(k);
    apply_key(k, pressed, code, ch);
}

}  // namespace

void kbd_drain(zx_keys* k) {
    while (k->queue_len != 0) {
        const kbd_queued& e = k->queue[k->queue_head];
        if (key_waits(k, e.pressed, e.code, e.ch)) break;
        apply_queued(k);
    }
}

void kbd_press(zx_keys* k, unsigned row, uint8_t mask, bool down) {
    if (down) k->next[row] |= mask;
    else k->next[row] &= static_cast<uint8_t>(~mask);
    keys_changed(k);
}

void kbd_reset(zx_keys* k) {
    while (k->queue_len != 0) apply_queued(k);  // the host's keys as they are now
    std::memset(k->rows, 0, sizeof k->rows);
    std::memset(k->next, 0, sizeof k->next);
    k->pending = false;
    k->press_unshown = false;
    std::memset(k->shown, 0, sizeof k->shown);
}

void set_keyboard_mode(zx_keys* k, unsigned mode) {
    k->keyboard_mode = static_cast<uint8_t>(mode == KBD_PC ? KBD_PC : KBD_SPECTRUM);
    k->held = kbd_held{};
    k->queue_len = 0;
}

int keyboard_mode_from_name(const char* name) {
    if (name == nullptr) return -1;
    if (strcasecmp(name, "pc") == 0) return KBD_PC;
    if (strcasecmp(name, "spectrum") == 0) return KBD_SPECTRUM;
    return -1;
}

bool kbd_apply_table(const key_map_entry* table, uint8_t* keys, bool pressed, unsigned key) {
    bool matched = false;
    for (const key_map_entry* e = table; e->key != 0; ++e) {
        if (e->key != key) continue;
        matched = true;
        if (pressed) {
            keys[e->row1] |= e->mask1;
            keys[e->row2] |= e->mask2;
        } else {
            keys[e->row1] &= static_cast<uint8_t>(~e->mask1);
            keys[e->row2] &= static_cast<uint8_t>(~e->mask2);
        }
    }
    return matched;
}

uint8_t kbd_kempston_bits(unsigned key) {
    for (const kempston_entry& e : kempston_table)
        if (e.key == key) return e.bits;
    return 0;
}

void kbd_handle_key(zx_keys* k, bool pressed, unsigned key) {
    if (key == KEY_ALTLEFT) {
        k->alt_held = pressed ? 1 : 0;
        return;
    }
    bool matched;
    if (!k->alt_held) {
        matched = kbd_apply_table(main_table, k->next, pressed, key);
        matched |= kbd_apply_table(symbol_table, k->next, pressed, key);
    } else {
        matched = kbd_apply_table(alt_table, k->next, pressed, key);
    }
    apply_keypad(k, nullptr, k->next, k->kempston, pressed, key, matched);
    keys_changed(k);
    if (!matched) log_unhandled(key);
}

unsigned kbd_event(zx_keys* k, unsigned event, unsigned key) {
    uint32_t ch = 0;
    if (event == KEY_EV_CHAR) {
        ch = key >> KEY_CHAR_SHIFT;
        key &= KEY_CODE_MASK;
        event = KEY_EV_PRESS;
    }
    bool magic_fkey = (key >= KEY_F1 && key <= KEY_F5) || (key >= KEY_F8 && key <= KEY_F12);
    if (magic_fkey) return event == KEY_EV_PRESS ? key : 0;
    switch (event) {
    case KEY_EV_PRESS: key_event(k, true, key, ch); break;
    case KEY_EV_RELEASE: key_event(k, false, key, 0); break;
    case KEY_EV_MAGIC: return key;
    default: break;
    }
    return 0;
}

void set_keypad_mode(zx_keys* k, unsigned mode) {
    k->keypad_mode = static_cast<uint8_t>(mode);
    switch (mode) {
    case KEYPAD_CURSOR: log_debug("keypad cursor\n"); break;
    case KEYPAD_SINCLAIR1: log_debug("keypad joystick 1\n"); break;
    case KEYPAD_SINCLAIR2: log_debug("keypad joystick 2\n"); break;
    default: log_debug("unknown keypad mode (%u)\n", mode); break;
    }
}

void kbd_select_kempston(zx_keys* k) {
    k->keypad_mode = KEYPAD_KEMPSTON;
    log_debug("keypad kempston joystick\n");
}
