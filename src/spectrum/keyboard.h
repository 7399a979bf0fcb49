// The Spectrum keyboard: host key codes to bits of the 8 x 5 key matrix, the
// keypad modes (cursor keys, Sinclair joysticks 1 and 2 as matrix keys, and
// the Kempston joystick on its own port), and the machine's magic keys.
//
// The matrix is zx_machine::keys, one byte per half-row, bit set = key down;
// half-row i is read when address line A(8 + i) is low.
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

#include "terminal/keys.h"

struct zx_machine;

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

// The terminal's on_key target; ext is the machine. Event 1 press, 2
// release, 3 magic key, 4 press typing a character (KEY_EV_CHAR). F1..F5 and F8..F12 presses are magic-key actions and
// never reach the matrix.
void kbd_on_key(void* ext, unsigned event, unsigned key);

// Sets or clears the key's matrix (or Kempston) bits; AltLeft only tracks
// alt_held. Keys nothing maps are logged at debug level.
void kbd_handle_key(zx_machine* m, bool pressed, unsigned key);

// A "pc" mapping press of host key `code` that types `ch` on the host (0
// none), and its release.
void kbd_pc_key(zx_machine* m, bool pressed, unsigned code, uint32_t ch);

// Spectrum keys (up to two, as one table row with key 1) that type a host
// character; false when the Spectrum has no such key combination.
bool kbd_char_keys(uint32_t ch, key_map_entry* out);

// Selects KBD_SPECTRUM or KBD_PC and forgets every held key.
void set_keyboard_mode(zx_machine* m, unsigned mode);
// KBD_PC for "pc", KBD_SPECTRUM for "spectrum", -1 otherwise.
int keyboard_mode_from_name(const char* name);

// Stores the keypad mode and logs it at debug level.
void set_keypad_mode(zx_machine* m, unsigned mode);

// Applies every entry of a table (ended by key 0) matching `key` to the
// matrix. True when any entry matched.
bool kbd_apply_table(const key_map_entry* table, uint8_t* keys, bool pressed, unsigned key);

// Kempston bits of a keypad key, 0 for keys without a joystick meaning.
uint8_t kbd_kempston_bits(unsigned key);
