// The in-window menu: pages of choices drawn into the terminal's frame
// buffer with the machine's own character set, over a dimmed copy of the
// picture, and driven by the keyboard.
//
// The frame creates one term_menu, fills `host` and `font` and points the
// terminal's `menu` at it. The key filter opens it (F1, ESC h) and, while it
// is open, hands every key to menu_key instead of the machine. The frame
// keeps the machine paused while `open` is set, calling the driver's check
// and menu_draw in turn; closing restores the picture as it was. A window
// with a mouse points and clicks through menu_pointer. What the
// menu asks for (a tape, play, a snapshot, the speed, the model) goes to the frame as
// messages through host.send; what it shows of the machine comes from
// host.list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct term_device;

// What host.list is asked for.
enum menu_list : int {
    MENU_LIST_STATUS,  // lines: tape name (or ""), speed factor, keypad mode (0..3)
    MENU_LIST_BLOCKS,  // the tape's blocks, one line each; *current the block at the position
    MENU_LIST_PATHS,   // the search path's directories
    MENU_LIST_MODELS,  // the models the machine can be switched to; *current the running one
};

struct menu_host {
    void* ext = nullptr;
    int (*send)(void* ext, const char* name, const char* value) = nullptr;
    void (*list)(void* ext, int what, std::vector<std::string>* out, int* current) = nullptr;
};

enum menu_page : int {
    MENU_MAIN,
    MENU_KEYS,
    MENU_TAPE,
    MENU_TAPE_FILES,
    MENU_BLOCKS,
    MENU_SNAPSHOTS,
    MENU_SNAP_FILES,
    MENU_SNAP_NAME,
    MENU_MODEL,
};

struct menu_item {
    std::string text;
    int action = 0;    // what choosing it does (menu.cpp)
    std::string arg;   // a message name, a file
    std::string value; // a message value
};

struct term_menu {
    menu_host host;
    const uint8_t* font = nullptr;  // 96 characters of 8 rows from the space, as the ROM holds them
    bool open = false;
    bool dirty = false;      // to be drawn again
    int page = MENU_MAIN;
    int sel = 0;             // the chosen item
    int top = 0;             // first item shown
    std::string title;
    std::vector<menu_item> items;
    std::string entry;       // the text typed on the name page
    std::string note;        // the last outcome, on the bottom line
    std::vector<uint8_t> saved;  // the picture under the menu
    uint32_t saved_w = 0, saved_h = 0;
    uint32_t snap_count = 0; // next suggested snapshot name
};

// Opens the menu on its first page, keeping the picture; closes it and
// gives the picture back.
void menu_open(term_menu* mu, term_device* t);
void menu_close(term_menu* mu, term_device* t);

// A key event (as the key filter gets it) while the menu is open.
void menu_key(term_menu* mu, term_device* t, unsigned event, unsigned key);

// The mouse over the frame's character cell (col, row): the item there is
// chosen, and taken with a click; a click of the right button goes back.
void menu_pointer(term_menu* mu, term_device* t, uint32_t col, uint32_t row, unsigned click);

// Draws the menu over the dimmed picture when it changed, with the update
// rectangle over the whole frame.
void menu_draw(term_menu* mu, term_device* t);

// Tape and snapshot files of a directory by extension, sorted; "" is the
// current directory.
std::vector<std::string> menu_files(const std::string& dir, const char* const* extensions);
