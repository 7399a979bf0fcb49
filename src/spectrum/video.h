// The ULA video: frame timing, screen fetch and frame output.
//
// zx_video is embedded in zx_machine and owned by it. The run loop calls
// video_clock once per CPU cycle. The model's row gives the frame's lines
// and their length (312 lines of 224 cycles on the 48K) and the line of
// screen row 0 (64 on the 48K); every fourth cycle eight pixels (screen or
// border) go into `pixels`, a palette index buffer of 448 x 320. The 192
// screen lines show the screen in their first 128 cycles, border after. At the end of every
// frame the visible window (centred on the screen area) is converted to RGB
// and the changed band of rows is handed to `frame_term`; then the interrupt
// line is pulsed through irq_set.
//
// The common cycle only counts; drawing happens on one cycle in four, and
// line end, frame end and the frame output are out of line.
//
// The run loop may also move the video through a stretch of cycles at once
// (video_run, up to the frame's end), and then lets the CPU run ahead:
// `deferred` is set and `deferred_clk` is the CPU clock count the video has
// reached; whatever can observe the beam (the border, the floating bus, a
// screen write to a byte the beam fetches before the write lands) first
// brings it up to date. video_run draws only frames that will be shown; the
// bytes it would have fetched are still kept, and whole lines of frames not
// shown cost a few counter updates.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

struct term_device;
struct zx_model;

constexpr uint32_t VIDEO_BUF_W = 448;
constexpr uint32_t VIDEO_BUF_H = 320;
// Bytes in front of `pixels` (kept black) so that the widest window of the
// tallest size, which starts before the first line, stays inside the buffer.
constexpr uint32_t VIDEO_BUF_PAD = (VIDEO_BUF_W - 256) / 2;

struct zx_rgb {
    uint8_t r, g, b;
};
extern const zx_rgb zx_palette[16];

struct zx_video {
    // The model's figures (video_set_model); the 48K's until then.
    uint32_t frame_cycles = 69888;  // lines x line_cycles
    uint32_t lines = 312;
    uint32_t first_screen_line = 64;  // the line that fetches screen row 0
    uint32_t first_contended = 14335;
    uint32_t frame_clock = 0;
    uint32_t line_cycles = 224;
    uint32_t line_clock = 0;
    uint32_t line = 0;    // 0..311
    uint32_t column = 0;  // next screen byte column, 0..31
    uint32_t frame_count = 0;  // never reset
    uint32_t flash_count = 0;  // frames since reset; bit 4 drives flashing
    uint32_t skip_left = 0;
    uint32_t skip_reload = 0;
    uint32_t vis_w = 256, vis_h = 192;
    uint8_t* screen = nullptr;  // 6912 bytes at 0x4000 (bitmap, attributes)
    uint8_t border = 0;
    // A border change still to come: border_next from frame_clock
    // border_due on (an OUT's I/O cycle lies a few T-states into it).
    uint8_t border_wait = 0;
    uint8_t border_next = 0;
    uint32_t border_due = 0;
    // Screen memory writes the beam must not see yet: the byte at
    // write_ofs[k] (from `screen`) still shows write_old[k] before
    // frame_clock write_due[k] (a write lies a few T-states into its
    // instruction). write_wait counts them.
    uint8_t write_wait = 0;
    uint8_t write_old[2] = {};
    uint16_t write_ofs[2] = {};
    uint32_t write_due[2] = {};
    uint8_t in_screen = 0;
    uint32_t bitmap_ofs = 0;
    uint32_t attr_ofs = 0;
    uint8_t last_bitmap = 0, last_attr = 0;  // read back by the floating bus
    uint8_t* pixels = nullptr;  // VIDEO_BUF_W x VIDEO_BUF_H palette indexes
    uint32_t pixel_pos = 0;
    uint32_t rgb_size = 0;
    std::unique_ptr<uint8_t[]> rgb;  // vis_w x vis_h x 3
    // The palette indexes `rgb` was converted from, one per pixel (valid
    // when rgb_size is nonzero): rows that did not change are not
    // converted again.
    std::unique_ptr<uint8_t[]> rgb_from;
    void* irq_ext = nullptr;
    void (*irq_set)(void* ext, int level) = nullptr;
    term_device* frame_term = nullptr;
    bool deferred = false;      // the CPU runs ahead of the video
    // Set by the run loop while a store to the screen memory's addresses
    // lands in `screen` itself (plain RAM, no bus callback on the way).
    bool screen_plain = false;
    uint32_t deferred_clk = 0;  // the CPU's clk_total the video has reached

    std::unique_ptr<uint8_t[]> pixel_store;  // pixels - VIDEO_BUF_PAD
};

// Clamps the configured size into vis_w/vis_h, allocates the pixel buffer
// and takes the screen pointer, with the 48K's frame. Returns 0, or 1 when
// out of memory.
int video_setup(zx_video* v, uint32_t video_w, uint32_t video_h, uint8_t* screen);
// Takes the frame figures of a model (before the frame starts: after
// video_setup, before video_reset).
void video_set_model(zx_video* v, const zx_model* md);
// The delay the ULA gives a contended memory access starting at each frame
// T-state (frame_cycles bytes into table): 6,5,4,3,2,1,0,0 over the 128
// T-states of each screen line, from the model's first contended T-state
// on (one T-state before the first fetch on the 48K).
void video_contention(const zx_video* v, uint8_t* table);
// What the ULA puts on the data bus at frame T-state t: on the 192 screen
// lines, from three T-states after the first contended one on (14338 on
// the 48K), groups of 8 T-states fetch a bitmap byte, its
// attribute, the next bitmap byte and its attribute, then idle 4 T-states;
// 0xFF while idle and outside the screen's fetches.
uint8_t video_floating_bus(const zx_video* v, uint32_t t);
// Restarts the frame at line 0 (frame_count and the skip state stay).
void video_reset(zx_video* v);
void video_free(zx_video* v);

// Bitmap byte offset of screen row y within the screen memory.
constexpr uint32_t video_row_ofs(uint32_t y) {
    return ((y & 7) << 8) | ((y & 0x38) << 2) | ((y & 0xC0) << 5);
}

// Converts the visible window and hands the changed rows to frame_term.
void video_output(zx_video* v);
// End of a line (and of a frame); out of line.
void video_line_end(zx_video* v);

namespace video_detail {
constexpr std::array<uint64_t, 256> make_expand() {
    std::array<uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; b++)
        for (unsigned i = 0; i < 8; i++)
            if (b & (0x80u >> i)) t[b] |= uint64_t(0xFF) << (8 * i);
    return t;
}
// For each byte, eight 0x00/0xFF bytes: 0xFF where the bit is set, bit 7 in
// the lowest byte (the leftmost pixel when stored on a little-endian host).
inline constexpr std::array<uint64_t, 256> expand = make_expand();
static_assert(std::endian::native == std::endian::little);


// Eight ink and eight paper pixels for each attribute byte, flashing off
// ([0]) and on ([1]). Ink is bits 0-2, paper bits 3-5, both +8 when bit 6
// (bright) is set; with bit 7 (flash) they swap while flashing is on.
struct video_colours {
    uint64_t ink, paper;
};
using colour_table = std::array<std::array<video_colours, 256>, 2>;
constexpr colour_table make_colours() {
    colour_table t{};
    for (unsigned on = 0; on < 2; on++)
        for (unsigned a = 0; a < 256; a++) {
            uint64_t ink = a & 7, paper = (a >> 3) & 7;
            if (a & 0x40) {
                ink += 8;
                paper += 8;
            }
            if ((a & 0x80) && on) std::swap(ink, paper);
            t[on][a] = {ink * 0x0101010101010101ull, paper * 0x0101010101010101ull};
        }
    return t;
}
inline constexpr colour_table video_attr_colours = make_colours();
} // namespace video_detail

inline void video_draw8(zx_video* v) {
    uint64_t out;
    if (v->in_screen) {
        uint8_t b = v->screen[v->bitmap_ofs + v->column];
        uint8_t a = v->screen[v->attr_ofs + v->column];
        v->last_bitmap = b;
        v->last_attr = a;
        v->column++;
        const video_detail::video_colours& c =
            video_detail::video_attr_colours[(v->flash_count >> 4) & 1][a];
        uint64_t m = video_detail::expand[b];
        out = (c.ink & m) | (c.paper & ~m);
    } else {
        out = uint64_t(v->border) * 0x0101010101010101ull;
    }
    std::memcpy(v->pixels + v->pixel_pos, &out, 8);
    v->pixel_pos += 8;
}

// k cycles of video at once, none of them ending a frame (line ends
// included): equal to k calls of video_clock, except that frames which will
// not be shown (skip_left nonzero, or no frame_term) are not drawn into
// `pixels`.
void video_run(zx_video* v, uint32_t k);
// Cycles before the one that ends the frame: video_run may take this many.
uint32_t video_quiet(const zx_video* v);

// Sets the border colour from `delay` cycles after the current one (at
// once for 0); a change still pending takes effect first.
void video_set_border(zx_video* v, uint8_t colour, uint32_t delay);
// Applies a pending border change that is due; out of line.
void video_border_due(zx_video* v);

// The screen byte at offset ofs is about to change from `old`, `delay`
// cycles after the current one: until then the beam sees `old`.
void video_screen_write(zx_video* v, uint32_t ofs, uint8_t old, uint32_t delay);
// Cycles from an instruction's start to its last memory write, at most
// (an interrupt's acceptance aside).
constexpr uint32_t VIDEO_WRITE_AHEAD = 64;
// Whether the beam may fetch the screen byte at offset ofs within the next
// VIDEO_WRITE_AHEAD cycles (a write further ahead than that never shows
// late).
inline bool video_fetch_near(const zx_video* v, uint32_t ofs) {
    constexpr uint32_t columns = VIDEO_WRITE_AHEAD / 4;  // cycles of fetches
    if (v->in_screen && (ofs - (v->bitmap_ofs + v->column) < columns || ofs - (v->attr_ofs + v->column) < columns))
        return true;
    // The next line's first fetches.
    const uint32_t y = v->line - (v->first_screen_line - 1);
    if (v->line_clock + 4 * columns < v->line_cycles || y > 191) return false;
    return ofs - video_row_ofs(y) < columns || ofs - (0x1800 + (y >> 3) * 32) < columns;
}
// Whether the beam fetches the screen byte at offset ofs (below 0x1B00) at a
// frame T-state from frame_clock to frame_clock + ahead; true also for a
// line length that puts the fetches off the 4-cycle grid.
inline bool video_fetch_within(const zx_video* v, uint32_t ofs, uint32_t ahead) {
    const uint32_t lc = v->line_cycles;
    if (lc & 3) [[unlikely]]
        return true;
    const uint32_t a = v->frame_clock;
    const uint32_t col = 4 * (ofs & 31);
    if (ofs < 0x1800) {  // fetched once, on the line of its row
        const uint32_t y = ((ofs >> 8) & 7) | ((ofs >> 2) & 0x38) | ((ofs >> 5) & 0xC0);
        return (v->first_screen_line + y) * lc + col - a <= ahead;
    }
    // An attribute is fetched on each of the eight lines of its row.
    const uint32_t t0 = (v->first_screen_line + 8 * ((ofs - 0x1800) >> 5)) * lc + col;
    if (a <= t0) return t0 - a <= ahead;
    const uint32_t j = (a - t0 + lc - 1) / lc;
    return j < 8 && t0 + j * lc - a <= ahead;
}
// Cycles from now in which the beam fetches no screen byte, nor within
// VIDEO_WRITE_AHEAD cycles after them (the top and bottom border), up to the
// frame's end: screen writes there need not reach the video. 0 inside the
// screen's fetches, and always for a geometry other than the usual one or
// with a screen write still to come.
inline uint32_t video_fetch_free(const zx_video* v) {
    const uint32_t lc = v->line_cycles, fc = v->frame_clock;
    if (lc * 2 < VIDEO_BUF_W || v->frame_cycles != v->lines * lc || v->write_wait || fc >= v->frame_cycles) return 0;
    if (fc >= (v->first_screen_line + 192) * lc) return v->frame_cycles - fc;
    const uint32_t first = v->first_screen_line * lc;
    return fc + VIDEO_WRITE_AHEAD < first ? first - VIDEO_WRITE_AHEAD - fc : 0;
}
// video_draw8 with the writes still to come undone; out of line.
void video_draw8_before_writes(zx_video* v);

// One CPU cycle of video.
inline void video_clock(zx_video* v) {
    if ((v->frame_clock & 3) == 0) {
        if (v->border_wait) [[unlikely]]
            video_border_due(v);
        if (v->write_wait) [[unlikely]]
            video_draw8_before_writes(v);
        else
            video_draw8(v);
    }
    v->frame_clock++;
    if (++v->line_clock >= v->line_cycles) [[unlikely]]
        video_line_end(v);
    else if (v->line_clock >= 128)
        v->in_screen = 0;
}
