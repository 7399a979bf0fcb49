// Key-name table, name lookups, the default SDL translation and keymap
// entries.
#include "terminal/keys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

// In lookup order: names that share a code follow each other, the first one
// is the code's printable name. n (66) comes before m (65), Meta before
// Super.
const key_name_entry key_names[] = {
    {1, "ESC"},
    {2, "F1"}, {3, "F2"}, {4, "F3"}, {5, "F4"}, {6, "F5"}, {7, "F6"},
    {8, "F7"}, {9, "F8"}, {10, "F9"}, {11, "F10"}, {12, "F11"}, {13, "F12"},
    {14, "PrintScreen"}, {14, "PrtScn"},
    {15, "ScrollLock"}, {15, "ScrLk"},
    {16, "Pause"},
    {17, "Backquote"}, {17, "`"},
    {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "5"},
    {23, "6"}, {24, "7"}, {25, "8"}, {26, "9"}, {27, "0"},
    {28, "Minus"}, {28, "-"},
    {29, "Equal"}, {29, "="},
    {30, "Backspace"},
    {31, "Tab"},
    {32, "q"}, {33, "w"}, {34, "e"}, {35, "r"}, {36, "t"},
    {37, "y"}, {38, "u"}, {39, "I"}, {40, "o"}, {41, "p"},
    {42, "LeftBracket"}, {42, "["},
    {43, "RightBracket"}, {43, "]"},
    {44, "Return"},
    {45, "CapsLock"},
    {46, "a"}, {47, "s"}, {48, "d"}, {49, "f"}, {50, "g"},
    {51, "h"}, {52, "j"}, {53, "k"}, {54, "l"},
    {55, "Semicolon"}, {55, ";"},
    {56, "Quote"}, {56, "Apostrophe"}, {56, "'"},
    {57, "Backslash"}, {57, "\\"},
    {58, "ShiftLeft"}, {58, "Shift"},
    {59, "Less"}, {59, "<"},
    {60, "z"}, {61, "x"}, {62, "c"}, {63, "v"}, {64, "b"},
    {66, "n"},
    {65, "m"},
    {67, "Comma"}, {67, ","},
    {68, "Period"}, {68, "."},
    {69, "Slash"}, {69, "/"},
    {71, "CtrlLeft"}, {71, "Ctrl"},
    {73, "MetaLeft"}, {73, "Meta"},
    {72, "SuperLeft"}, {72, "StartLeft"}, {72, "WindowsLeft"},
    {74, "Mode"},
    {75, "AltLeft"}, {75, "Alt"},
    {76, "Space"},
    {77, "AltRight"},
    {78, "MetaRight"},
    {79, "SuperRight"}, {79, "StartRight"}, {79, "WindowsRight"},
    {80, "Menu"},
    {81, "CtrlRight"},
    {82, "NumLock"},
    {83, "KP_Slash"},
    {84, "KP_Star"},
    {85, "KP_Minus"},
    {86, "KP_7"}, {87, "KP_8"}, {88, "KP_9"},
    {89, "KP_Plus"},
    {90, "KP_4"}, {91, "KP_5"}, {92, "KP_6"},
    {93, "KP_1"}, {94, "KP_2"}, {95, "KP_3"},
    {96, "KP_Enter"},
    {97, "KP_0"},
    {98, "KP_Period"},
    {99, "Insert"},
    {100, "Home"},
    {101, "PageUp"},
    {102, "Delete"},
    {103, "End"},
    {104, "PageDown"},
    {105, "Up"},
    {106, "Left"},
    {107, "Down"},
    {108, "Right"},
    {109, "Extra1"}, {110, "Extra2"}, {111, "Extra3"}, {112, "Extra4"},
    {113, "Extra5"}, {114, "Extra6"}, {115, "Extra7"}, {116, "Extra8"},
    {117, "Extra9"}, {118, "Extra10"}, {119, "Extra11"}, {120, "Extra12"},
    {121, "Extra13"}, {122, "Extra14"}, {123, "Extra15"}, {124, "Extra16"},
    {0, nullptr},
};

unsigned key_lookup_name(const char* name) {
    if (name == nullptr) return 0;
    for (const key_name_entry* e = key_names; e->name != nullptr; ++e)
        if (strcasecmp(e->name, name) == 0) return e->code;
    return 0;
}

const char* key_get_name(unsigned code) {
    for (const key_name_entry* e = key_names; e->name != nullptr; ++e)
        if (e->code == code) return e->name;
    return nullptr;
}

// SDL 1.2 key symbols by number.
const keymap_entry sdl_default_keymap[] = {
    {27, 1},  // ESCAPE
    {282, 2}, {283, 3}, {284, 4}, {285, 5}, {286, 6}, {287, 7},
    {288, 8}, {289, 9}, {290, 10}, {291, 11}, {292, 12}, {293, 13},  // F1..F12
    {316, 14},  // PRINT
    {302, 15},  // SCROLLOCK
    {19, 16},   // PAUSE
    {96, 17},   // BACKQUOTE
    {49, 18}, {50, 19}, {51, 20}, {52, 21}, {53, 22},
    {54, 23}, {55, 24}, {56, 25}, {57, 26}, {48, 27},  // 1..9, 0
    {45, 28}, {61, 29}, {8, 30}, {9, 31},  // MINUS EQUALS BACKSPACE TAB
    {113, 32}, {119, 33}, {101, 34}, {114, 35}, {116, 36},
    {121, 37}, {117, 38}, {105, 39}, {111, 40}, {112, 41},  // q..p
    {91, 42}, {93, 43}, {13, 44}, {301, 45},  // [ ] RETURN CAPSLOCK
    {97, 46}, {115, 47}, {100, 48}, {102, 49}, {103, 50},
    {104, 51}, {106, 52}, {107, 53}, {108, 54},  // a..l
    {59, 55}, {39, 56}, {92, 57},                // ; ' backslash
    {304, 58}, {60, 59},                         // LSHIFT LESS
    {122, 60}, {120, 61}, {99, 62}, {118, 63}, {98, 64},  // z..b
    {110, 66}, {109, 65},                        // n m
    {44, 67}, {46, 68}, {47, 69},                // , . /
    {303, 70},                                   // RSHIFT
    {306, 71}, {310, 73}, {311, 72}, {308, 75}, {313, 74},  // LCTRL LMETA LSUPER LALT MODE
    {32, 76},                                    // SPACE
    {307, 77}, {309, 78}, {312, 79}, {319, 80}, {305, 81},  // RALT RMETA RSUPER MENU RCTRL
    {300, 82}, {267, 83}, {268, 84}, {269, 85},  // NUMLOCK KP / * -
    {263, 86}, {264, 87}, {265, 88}, {270, 89},  // KP7 KP8 KP9 KP+
    {260, 90}, {261, 91}, {262, 92},             // KP4 KP5 KP6
    {257, 93}, {258, 94}, {259, 95}, {271, 96},  // KP1 KP2 KP3 KP_ENTER
    {256, 97}, {266, 98},                        // KP0 KP.
    {277, 99}, {278, 100}, {280, 101}, {127, 102}, {279, 103}, {281, 104},
    {273, 105}, {276, 106}, {274, 107}, {275, 108},  // UP LEFT DOWN RIGHT
};
const unsigned sdl_default_keymap_size = sizeof sdl_default_keymap / sizeof sdl_default_keymap[0];

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

int keymap_parse(std::vector<keymap_entry>& list, const char* text) {
    if (text == nullptr) return 1;
    const char* p = text;
    while (is_blank(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && *p != '=' && !is_blank(*p)) ++p;
    size_t len = static_cast<size_t>(p - start);
    if (len > 31) return 1;
    char number[32];
    std::memcpy(number, start, len);
    number[len] = '\0';
    while (is_blank(*p)) ++p;
    if (*p == '=') ++p;
    while (is_blank(*p)) ++p;

    uint32_t host = static_cast<uint32_t>(std::strtoul(number, nullptr, 0));
    unsigned code = key_lookup_name(p);
    for (keymap_entry& e : list) {
        if (e.host == host) {
            e.code = code;
            return 0;
        }
    }
    try {
        list.push_back({host, code});
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

const keymap_entry* keymap_find(const std::vector<keymap_entry>& list, uint32_t host) {
    for (const keymap_entry& e : list)
        if (e.host == host) return &e;
    return nullptr;
}
