// Terminal key codes, their names, and the SDL key translation table.
//
// Key codes are the terminal's own numbering of host keys, the same for every
// driver (1 ESC ... 124 Extra16, 0 no key). Several names may share a code;
// a name lookup ignores case and takes the first match, and a code's
// printable name is its first entry. Code 70 (right Shift) has no name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Key event types delivered to on_key.
constexpr unsigned KEY_EV_PRESS = 1;
constexpr unsigned KEY_EV_RELEASE = 2;
constexpr unsigned KEY_EV_MAGIC = 3;  // released in magic mode, not taken
// A press of a key that types a character on the host: key is the key code
// plus the character (Unicode) shifted left by KEY_CHAR_SHIFT. Its release
// is an ordinary KEY_EV_RELEASE of the code.
constexpr unsigned KEY_EV_CHAR = 4;
constexpr unsigned KEY_CHAR_SHIFT = 8;
constexpr unsigned KEY_CODE_MASK = 0xFF;
constexpr unsigned KEY_CODE_COUNT = 125;  // codes 0 .. 124

enum key_code : unsigned {
    KEY_NONE = 0,
    KEY_ESC = 1,
    KEY_F1 = 2, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8,
    KEY_F9, KEY_F10, KEY_F11, KEY_F12,
    KEY_PRINTSCREEN = 14,
    KEY_SCROLLLOCK = 15,
    KEY_PAUSE = 16,
    KEY_BACKQUOTE = 17,
    KEY_1 = 18, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
    KEY_0 = 27,
    KEY_MINUS = 28,
    KEY_EQUAL = 29,
    KEY_BACKSPACE = 30,
    KEY_TAB = 31,
    KEY_Q = 32, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O, KEY_P,
    KEY_LEFTBRACKET = 42,
    KEY_RIGHTBRACKET = 43,
    KEY_RETURN = 44,
    KEY_CAPSLOCK = 45,
    KEY_A = 46, KEY_S, KEY_D, KEY_F, KEY_G, KEY_H, KEY_J, KEY_K, KEY_L,
    KEY_SEMICOLON = 55,
    KEY_QUOTE = 56,
    KEY_BACKSLASH = 57,
    KEY_SHIFTLEFT = 58,
    KEY_LESS = 59,
    KEY_Z = 60, KEY_X, KEY_C, KEY_V, KEY_B,
    KEY_M = 65,
    KEY_N = 66,
    KEY_COMMA = 67,
    KEY_PERIOD = 68,
    KEY_SLASH = 69,
    KEY_SHIFTRIGHT = 70,
    KEY_CTRLLEFT = 71,
    KEY_SUPERLEFT = 72,
    KEY_METALEFT = 73,
    KEY_MODE = 74,
    KEY_ALTLEFT = 75,
    KEY_SPACE = 76,
    KEY_ALTRIGHT = 77,
    KEY_METARIGHT = 78,
    KEY_SUPERRIGHT = 79,
    KEY_MENU = 80,
    KEY_CTRLRIGHT = 81,
    KEY_NUMLOCK = 82,
    KEY_KP_SLASH = 83,
    KEY_KP_STAR = 84,
    KEY_KP_MINUS = 85,
    KEY_KP_7 = 86, KEY_KP_8, KEY_KP_9,
    KEY_KP_PLUS = 89,
    KEY_KP_4 = 90, KEY_KP_5, KEY_KP_6,
    KEY_KP_1 = 93, KEY_KP_2, KEY_KP_3,
    KEY_KP_ENTER = 96,
    KEY_KP_0 = 97,
    KEY_KP_PERIOD = 98,
    KEY_INSERT = 99,
    KEY_HOME = 100,
    KEY_PAGEUP = 101,
    KEY_DELETE = 102,
    KEY_END = 103,
    KEY_PAGEDOWN = 104,
    KEY_UP = 105,
    KEY_LEFT = 106,
    KEY_DOWN = 107,
    KEY_RIGHT = 108,
    KEY_EXTRA1 = 109,
    KEY_EXTRA16 = 124,
};

struct key_name_entry {
    unsigned code;
    const char* name;  // null ends the table
};

// The ordered key-name table, ended by an entry with a null name.
extern const key_name_entry key_names[];

// Code for a key name (case ignored, first match), 0 when unknown or null.
unsigned key_lookup_name(const char* name);
// First name of a key code, or null when the code has none.
const char* key_get_name(unsigned code);

// One host key translation: SDL key number -> key code (0 drops the key).
struct keymap_entry {
    uint32_t host;
    unsigned code;
};

// The SDL driver's default translation table (108 pairs).
extern const keymap_entry sdl_default_keymap[];
extern const unsigned sdl_default_keymap_size;

// Applies one `keymap` setting "NUMBER = NAME" to the list: the number in C
// notation, the name looked up among the key names (unknown names give 0).
// An existing entry for the number has its code replaced, else the pair is
// appended. Returns 0 when applied, 1 when the entry was ignored.
int keymap_parse(std::vector<keymap_entry>& list, const char* text);

// First entry for a host key number, or null.
const keymap_entry* keymap_find(const std::vector<keymap_entry>& list, uint32_t host);
