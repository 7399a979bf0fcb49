// The SDL 1.2 terminal: shows the frame buffer in a window (or full screen),
// enlarged by whole-number factors inside an optional border, and turns SDL
// keyboard, mouse and quit events into terminal events.
//
// Nothing is opened at creation; `open` initialises SDL video and sets the
// first mode, each `update` re-checks the mode size, `close` frees the
// screen. `check` handles at most 8 queued SDL events per call, and holds
// back a key's press or release that follows its last change too closely
// (and, after the emulator was held up, a press that follows another).
#pragma once
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "terminal/keys.h"
#include "terminal/term.h"

// Polls a key's press and release are apart at least: the emulator polls
// every 16384 cycles, so 5 polls hold a key through a 69888-cycle frame and
// its keyboard scan.
constexpr uint32_t SDL_KEY_GAP_CHECKS = 5;

// A gap between polls that the pacing (40 ms steps) never makes itself.
constexpr uint32_t SDL_LATE_MS = 100;

// Presses of queued keys this many polls apart (about 117 ms at speed 1):
// the ROM keeps a released key in one of its two key slots for five frames,
// and its editor takes one key at a time while it redraws the line.
constexpr uint32_t SDL_KEY_SPREAD_CHECKS = 25;

// A longer queue than this is a burst of typing: it is taken at once
// rather than delayed further.
constexpr int SDL_KEY_BACKLOG = 32;

struct sdl_term : term_device {
    SDL_Surface* screen = nullptr;  // owned; freed by close
    uint32_t scr_w = 0, scr_h = 0;  // size of the current video mode
    uint32_t buttons = 0;           // mouse button mask
    bool fullscreen = false;
    uint32_t display_bpp = 0;  // bytes per pixel of the display, from open
    uint32_t border_left = 0, border_top = 0, border_right = 0, border_bottom = 0;
    bool grabbed = false;
    bool report_keys = false;
    std::vector<keymap_entry> keymap;  // SDL key number -> key code
    std::vector<keymap_entry> user_keymap;  // the configured entries: keys typed by position
    bool redraw_all = false;  // a new mode was set: the next update draws all

    // Frame colours (0xRRGGBB) to the screen's own pixel values, filled as
    // colours are met; emptied (rgb 0xFFFFFFFF) with every new mode.
    struct colour_slot {
        uint32_t rgb;
        uint32_t pixel;
    };
    colour_slot colours[256] = {};
    std::unique_ptr<uint8_t[]> shown;  // the frame as last drawn, RGB
    uint32_t shown_w = 0, shown_h = 0;
    std::vector<SDL_Rect> rects;  // changed rows of one update

    // Each key's last press or release, in polls (`check` calls), so that
    // the machine sees every key down and up for a while.
    struct key_change {
        uint32_t check;
        bool down, seen;
    };
    key_change key_changes[SDLK_LAST] = {};
    uint32_t checks = 0;
    bool has_waiting = false;
    SDL_Event waiting{};  // a key event held back, taken before the queue

    // Events that queued up while the emulator was held up (a poll came
    // more than SDL_LATE_MS after the one before) were typed over a time
    // the machine never saw: until the queue has drained, key presses are
    // spread SDL_KEY_SPREAD_CHECKS polls apart, as a typist would have.
    uint32_t (*ticks)(void* ext) = nullptr;  // host milliseconds; SDL's by default
    void* ticks_ext = nullptr;
    uint32_t last_poll_ms = 0;
    bool polled = false;
    bool spreading = false;
    uint32_t last_press = 0u - SDL_KEY_SPREAD_CHECKS;  // poll of the last key press applied
};

// Settings the terminal section gives the SDL driver.
struct sdl_term_config {
    bool fullscreen = false;
    uint32_t border = 0;  // all four borders
    bool report_keys = false;
    std::vector<std::string> keymap;  // "NUMBER = NAME" entries, in order
};

// A new SDL terminal (no window yet), or null when it cannot be allocated.
term_ptr sdl_term_create(const sdl_term_config& cfg);

// Sets a video mode of w x h (16 or 32 bits as the display has, else 16).
// Unless forced, an existing mode of the same size is kept. 0 or 1.
int sdl_set_video_mode(sdl_term* t, uint32_t w, uint32_t h, bool force);
// Switches full screen on or off and redraws the whole frame.
void sdl_set_fullscreen(sdl_term* t, bool on);
