// The Spectrum keyboard: host key codes to bits of the 8 x 5 key matrix, the
// keypad modes (cursor keys, Sinclair joysticks 1 and 2 as matrix keys, and
// the Kempston joystick on its own port). The keyboard owns the matrix
// (zx_keys); the machine reads it through the inline functions below and
// acts on the magic keys the keyboard hands back.
//
// The matrix is one byte per half-row, bit set = key down; half-row i is
// read when address line A(8 + i) is low.
//
// Two mappings. "spectrum": host keys map by position (the tables below);
// releasing a key clears its bits even when another held key set them too.
// "pc": a key that types a character on the host presses the Spectrum keys
// that type that character (symbols through SYMBOL SHIFT, capitals with
// CAPS SHIFT), the arrow keys are the cursor keys; every host key remembers
// what its press set, the matrix is the union over the keys held, and a
// held character typed without CAPS SHIFT masks the host's Shift out.
#pragma once
#include <cstdint>
#include <cstring>

#include "terminal/keys.h"

// One key table row: the host key code and up to two matrix bits.
struct key_map_entry {
    uint32_t key;
    uint8_t row1, mask1;
    uint8_t row2, mask2;  // mask2 0: no second key
};

constexpr unsigned KEYPAD_CURSOR = 0;
constexpr unsigned KEYPAD_SINCLAIR1 = 1;
constexpr unsigned KEYPAD_SINCLAIR2 = 2;
constexpr unsigned KEYPAD_KEMPSTON = 3;

constexpr unsigned KBD_SPECTRUM = 0;
constexpr unsigned KBD_PC = 1;

// Per host key code: what its press set, for the "pc" mapping.
struct kbd_held {
    uint8_t down[KEY_CODE_COUNT];
    uint8_t no_caps[KEY_CODE_COUNT];  // a typed character that is not a capital
    uint8_t kempston[KEY_CODE_COUNT];
    uint8_t keys[KEY_CODE_COUNT][8];
};

// The ROM's keyboard scan keeps a key it has taken in one of its two slots
// until the key has been up for five frame interrupts: a key pressed again
// sooner counts as still held and types nothing. A "pc" press that would
// press a key again sooner (9 then ')', both the Spectrum's 9) waits until
// the key has been up this many frames.
constexpr unsigned KBD_REPRESS_FRAMES = 5;

// Host key events waiting for a later frame interrupt, in order.
constexpr unsigned KBD_QUEUE_SIZE = 32;
struct kbd_queued {
    uint32_t ch;
    unsigned code;
    bool pressed;
};

// The key matrix and the host keyboard's state.
struct zx_keys {
    uint8_t rows[8] = {};  // half-rows the ULA reads, bit set = key down
    // The keys as the host holds them. With frame_sync they reach `rows` at
    // the next frame interrupt, before the ROM's scan, so that a combination
    // pressed with one host key (CAPS SHIFT + 5 for an arrow, SYMBOL SHIFT +
    // 9 for ')') is never seen half made by a scan that the change would cut
    // in two; without it (a machine with no frame interrupt) at once.
    uint8_t next[8] = {};
    bool pending = false;     // `next` changed since the last frame interrupt
    bool frame_sync = false;  // set by the machine while its frame interrupt is connected
    uint8_t kempston = 0;     // the Kempston port's bits
    uint8_t keypad_mode = 0;  // KEYPAD_CURSOR .. KEYPAD_KEMPSTON
    uint8_t keyboard_mode = 0;  // KBD_SPECTRUM or KBD_PC
    uint8_t alt_held = 0;
    kbd_held held{};  // host keys held, "pc" mapping

    // With frame_sync, every host key press reaches the ROM's scan with the
    // keys held with it: a release waits while a press made since the last
    // frame interrupt is not yet shown, a "pc" press waits while its key was
    // down at one of the last KBD_REPRESS_FRAMES frame interrupts (while
    // rom_reads), and the
    // events behind a waiting one wait with it. A full queue is applied at
    // once.
    bool press_unshown = false;  // a key pressed since the last frame interrupt
    // The CPU ran the ROM at the last frame interrupt: the ROM's scan and
    // editor take the keys. Only then does a re-press wait; a program of
    // its own (in RAM) reads the keys as they are pressed.
    bool rom_reads = true;
    uint64_t shown[KBD_REPRESS_FRAMES] = {};  // `rows` at the last frame interrupts, packed
    uint8_t shown_at = 0;                     // the newest entry of `shown`
    uint8_t queue_head = 0, queue_len = 0;
    kbd_queued queue[KBD_QUEUE_SIZE] = {};
};

// A terminal key event (event and key as the terminal's on_key gets them):
// 1 press, 2 release, 3 magic key, 4 press typing a character
// (KEY_EV_CHAR). Presses and releases go to the matrix at once or, with
// frame_sync, queued as zx_keys describes. Returns the key code of a magic
// key for the machine to act on (an event 3, or a press of F1..F5 or
// F8..F12, which never reach the matrix), else 0.
unsigned kbd_event(zx_keys* k, unsigned event, unsigned key);

// Sets or clears the key's matrix (or Kempston) bits at once, "spectrum"
// mapping; AltLeft only tracks alt_held. Keys nothing maps are logged at
// debug level.
void kbd_handle_key(zx_keys* k, bool pressed, unsigned key);

// A "pc" mapping press of host key `code` that types `ch` on the host (0
// none), and its release, at once.
void kbd_pc_key(zx_keys* k, bool pressed, unsigned code, uint32_t ch);

// Presses (down) or releases the keys `mask` of half-row `row`, as a host
// key of the "spectrum" mapping does.
void kbd_press(zx_keys* k, unsigned row, uint8_t mask, bool down);

// Whether key changes wait for the frame interrupt (kbd_frame).
inline void kbd_set_frame_sync(zx_keys* k, bool on) { k->frame_sync = on; }

// The matrix as one number, half-row i in bits 8i .. 8i + 7.
inline uint64_t kbd_pack(const uint8_t* rows) {
    uint64_t v = 0;
    for (unsigned i = 0; i < 8; i++) v |= uint64_t{rows[i]} << (8 * i);
    return v;
}

// Applies the queued key events that may go now.
void kbd_drain(zx_keys* k);

// At the frame interrupt: the pending key changes reach the matrix whole;
// then the queued key events that may go now are taken, for the next one.
inline void kbd_frame(zx_keys* k) {
    if (k->pending) {
        std::memcpy(k->rows, k->next, sizeof k->rows);
        k->pending = false;
    }
    k->press_unshown = false;
    k->shown_at = static_cast<uint8_t>((k->shown_at + 1) % KBD_REPRESS_FRAMES);
    k->shown[k->shown_at] = kbd_pack(k->rows);
    if (k->queue_len != 0) [[unlikely]]
        kbd_drain(k);
}

// Every key up, nothing pending or queued; the host keyboard's state stays.
void kbd_reset(zx_keys* k);

// The keys down in the half-rows a port read with high byte `high`
// selects (address line low), ORed: bit set = key down.
inline uint8_t kbd_read(const zx_keys* k, uint8_t high) {
    uint8_t v = 0;
    for (unsigned i = 0; i < 8; i++)
        if ((high & (1u << i)) == 0) v |= k->rows[i];
    return v;
}

// Half-row i as the ULA reads it.
inline uint8_t kbd_row(const zx_keys* k, unsigned i) { return k->rows[i]; }

// The Kempston joystick's port byte: 0x10 fire, 0x08 up, 0x04 down, 0x02
// left, 0x01 right.
inline uint8_t kbd_kempston(const zx_keys* k) { return k->kempston; }

inline unsigned kbd_keypad_mode(const zx_keys* k) { return k->keypad_mode; }

// Spectrum keys (up to two, as one table row with key 1) that type a host
// character; false when the Spectrum has no such key combination.
bool kbd_char_keys(uint32_t ch, key_map_entry* out);

// Selects KBD_SPECTRUM or KBD_PC and forgets every held and queued key.
void set_keyboard_mode(zx_keys* k, unsigned mode);
// KBD_PC for "pc", KBD_SPECTRUM for "spectrum", -1 otherwise.
int keyboard_mode_from_name(const char* name);

// Stores the keypad mode and logs it at debug level.
void set_keypad_mode(zx_keys* k, unsigned mode);
// The Kempston joystick on the keypad, logged.
void kbd_select_kempston(zx_keys* k);

// Applies every entry of a table (ended by key 0) matching `key` to the
// matrix. True when any entry matched.
bool kbd_apply_table(const key_map_entry* table, uint8_t* keys, bool pressed, unsigned key);

// Kempston bits of a keypad key, 0 for keys without a joystick meaning.
uint8_t kbd_kempston_bits(unsigned key);
