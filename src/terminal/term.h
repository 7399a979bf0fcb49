// The terminal: the emulator's window on the host.
//
// A term_device holds the driver's operation slots, three callbacks into the
// emulator (messages, keys, mouse), the RGB frame buffer and the display
// settings. A driver's record starts with a term_device (it derives from it)
// and adds its own fields behind; `ext` points at the record itself and is
// the first argument of every driver operation.
//
// How the emulator drives it: create the driver (null_term_create,
// sdl_term_create); store the callbacks and settings; term_set_size with the
// first frame size, then `open` (is_open when it returns 0 or is absent);
// per frame write pixels into `buf`, grow the update rectangle over the
// changed rows and call term_present; call `check` periodically to poll host
// input; at shutdown the owning term_ptr closes, frees the buffers and calls
// `del`.
//
// Frame buffer: buf_w x buf_h pixels, rows top to bottom with no padding,
// three bytes per pixel in the order red, green, blue.
#pragma once
#include <cstdint>
#include <memory>

struct term_device;
struct term_menu;

using term_msg_fn = int (*)(void* ext, const char* name, const char* value);
using term_key_fn = void (*)(void* ext, unsigned event, unsigned key);
using term_mouse_fn = void (*)(void* ext, int32_t dx, int32_t dy, uint32_t buttons);

// magic_state bits
constexpr uint32_t TERM_MAGIC_MODE = 0x01;
constexpr uint32_t TERM_MAGIC_ALT = 0x04;
constexpr uint32_t TERM_MAGIC_CTRL = 0x08;

struct term_device {
    void* ext = this;  // handle passed to every driver operation

    void* msg_ext = nullptr;
    term_msg_fn on_message = nullptr;  // sends a message to the emulator
    void* key_ext = nullptr;
    term_key_fn on_key = nullptr;  // key event: 1 press, 2 release, 3 magic, 4 typed
    void* mouse_ext = nullptr;
    term_mouse_fn on_mouse = nullptr;  // relative motion and button mask

    // Driver operations; any may be null.
    void (*del)(void* ext) = nullptr;  // frees the driver record
    int (*open)(void* ext, uint32_t w, uint32_t h) = nullptr;  // 0 = success
    int (*close)(void* ext) = nullptr;                         // 0 = success
    int (*set_msg)(void* ext, const char* name, const char* value) = nullptr;
    void (*update)(void* ext) = nullptr;  // draws the update rectangle
    void (*check)(void* ext) = nullptr;   // polls host input

    bool is_open = false;
    uint32_t escape_key = 1;  // ESC
    uint32_t magic_state = 0;

    uint32_t buf_w = 0, buf_h = 0;
    uint32_t buf_size = 0;  // bytes allocated for buf
    std::unique_ptr<uint8_t[]> buf;

    uint32_t scale = 1;  // added to the minimum factor, less one
    uint32_t aspect_x = 4, aspect_y = 3;  // 0 in either: no aspect correction
    uint32_t min_w = 320, min_h = 240;

    int32_t mouse_mul_x = 1, mouse_div_x = 1, mouse_rem_x = 0;
    int32_t mouse_mul_y = 1, mouse_div_y = 1, mouse_rem_y = 0;

    uint32_t scale_buf_size = 0;  // scratch for a scaled copy of the frame
    std::unique_ptr<uint8_t[]> scale_buf;

    uint32_t upd_x = 0, upd_y = 0, upd_w = 0, upd_h = 0;  // frame pixels
    uint32_t shot_count = 0;  // next automatic screenshot number
    bool shot_png = false;    // automatic screenshot names end in .png, not .ppm
    term_menu* menu = nullptr;  // the in-window menu (F1, ESC h), owned by the emulator; none: F1 is a key

    term_device() = default;
    term_device(const term_device&) = delete;
    term_device& operator=(const term_device&) = delete;
};

// Owning pointer: closes the terminal when open, frees the frame and scratch
// buffers, then calls the driver's `del`.
void term_destroy(term_device* term);
struct term_deleter {
    void operator()(term_device* term) const { term_destroy(term); }
};
using term_ptr = std::unique_ptr<term_device, term_deleter>;

struct term_factors {
    uint32_t fx, fy;
};

// Makes the frame buffer w x h (a zero side frees it). Returns 0, or 1 when
// the buffer could not be grown (the old buffer and size stay).
int term_set_size(term_device* term, uint32_t w, uint32_t h);

// Message entry: "term.escape", "term.screenshot", else the driver's set_msg.
// 0 handled, negative unknown. A null value counts as "".
int term_set_msg(term_device* term, const char* name, const char* value);

// Key event from a driver (1 press, 2 release, 4 press typing a character):
// runs the key filter (escape key, magic mode, Ctrl+Alt, Pause) on the key
// code and passes the rest to on_key.
void term_key_event(term_device* term, unsigned event, unsigned key);

// Acts on a key released in magic mode; 0 when it did, 1 otherwise.
int term_magic_key(term_device* term, unsigned key);

// Relative mouse motion from a driver, scaled by the mouse factors with the
// remainders carried between events.
void term_mouse_event(term_device* term, int32_t dx, int32_t dy, uint32_t buttons);

// Whole-number pixel multipliers for showing a w x h frame.
term_factors term_scale_factors(const term_device* term, uint32_t w, uint32_t h);

// Writes the frame buffer as a binary PPM to `name`, or to the next
// automatic name "orvNNNN.ppm" when name is null or empty. The file is
// written through out_file (common/out_file.h): an existing file is
// replaced only once the picture is complete. 0 written, 1 failed.
int term_screenshot(term_device* term, const char* name);

// Frame hand-over after the pixels are in `buf` and the update rectangle
// covers them: calls `update` when the rectangle is not empty, then clears it.
void term_present(term_device* term);

// The update rectangle becomes the whole frame.
inline void term_invalidate(term_device* term) {
    term->upd_x = 0;
    term->upd_y = 0;
    term->upd_w = term->buf_w;
    term->upd_h = term->buf_h;
}
