#include "spectrum/video.h"

#include <algorithm>
#include <array>
#include <new>

#include "spectrum/model.h"
#include "terminal/term.h"

constexpr zx_rgb zx_palette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA},
    {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF},
    {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF},
};

namespace {

constexpr uint32_t BUF_BYTES = VIDEO_BUF_PAD + VIDEO_BUF_W * VIDEO_BUF_H;
// No model's frame has more than 312 lines; drawing never goes past them.
constexpr uint32_t FRAME_PIXELS = 312 * VIDEO_BUF_W;

// Two pixels' colours side by side, red first, in the low six bytes, for
// each pair of palette indexes as two bytes read little-endian and masked
// with 0x0F0F (first pixel in the low byte). Only 256 entries are used, in
// 16 runs of 16, so little of the table is ever touched.
constexpr uint32_t PAIR_MASK = 0x0F0F;
using pair_table = std::array<uint64_t, PAIR_MASK + 1>;
constexpr pair_table make_pairs() {
    pair_table t{};
    for (unsigned i = 0; i < 256; i++) {
        const zx_rgb &a = zx_palette[i & 15], &b = zx_palette[i >> 4];
        t[(i & 15) | (i >> 4) << 8] = uint64_t(a.r) | uint64_t(a.g) << 8 | uint64_t(a.b) << 16 |
                                      uint64_t(b.r) << 24 | uint64_t(b.g) << 32 | uint64_t(b.b) << 40;
    }
    return t;
}
constexpr pair_table palette_pairs = make_pairs();

// One row of palette indexes as RGB. Past the groups of eight, each pair is
// stored as eight bytes, the last two overwritten by the next pair; the last
// pixels are stored one by one, so that nothing beyond the row is touched.
void row_to_rgb(const uint8_t* src, uint32_t w, uint8_t* out) {
    uint32_t x = 0;
    // Eight pixels (24 bytes) at a time from one load, stored as three
    // words that do not overlap.
    for (; x + 8 <= w; x += 8, out += 24) {
        uint64_t p;
        std::memcpy(&p, src + x, 8);
        const uint64_t a = palette_pairs[p & PAIR_MASK], b = palette_pairs[(p >> 16) & PAIR_MASK];
        const uint64_t c = palette_pairs[(p >> 32) & PAIR_MASK], d = palette_pairs[(p >> 48) & PAIR_MASK];
        const uint64_t w0 = a | b << 48, w1 = b >> 16 | c << 32, w2 = c >> 32 | d << 16;
        std::memcpy(out, &w0, 8);
        std::memcpy(out + 8, &w1, 8);
        std::memcpy(out + 16, &w2, 8);
    }
    for (; x + 3 < w; x += 2, out += 6) {
        uint16_t pair;
        std::memcpy(&pair, src + x, 2);
        const uint64_t px = palette_pairs[pair & PAIR_MASK];
        std::memcpy(out, &px, 8);
    }
    for (; x < w; x++, out += 3) {
        const zx_rgb& c = zx_palette[src[x] & 15];
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
    }
}

} // namespace

int video_setup(zx_video* v, uint32_t video_w, uint32_t video_h, uint8_t* screen) {
    v->vis_w = std::clamp<uint32_t>(video_w, 256, VIDEO_BUF_W);
    v->vis_h = std::clamp<uint32_t>(video_h, 192, VIDEO_BUF_H);
    video_set_model(v, model_find(MODEL_48K));
    v->frame_clock = 0;
    v->line_clock = 0;
    v->line = 0;
    v->column = 0;
    v->frame_count = 0;
    v->flash_count = 0;
    v->skip_left = 0;
    v->skip_reload = 0;
    v->border = 0;
    v->border_wait = 0;
    v->write_wait = 0;
    v->in_screen = 0;
    v->bitmap_ofs = 0;
    v->attr_ofs = 0;
    v->last_bitmap = v->last_attr = 0;
    v->pixel_pos = 0;
    v->rgb_size = 0;
    v->rgb.reset();
    v->rgb_from.reset();
    v->screen = screen;
    // Cleared so that the lines the beam never reaches read as black.
    v->pixel_store.reset(new (std::nothrow) uint8_t[BUF_BYTES]());
    v->pixels = v->pixel_store ? v->pixel_store.get() + VIDEO_BUF_PAD : nullptr;
    return v->pixels ? 0 : 1;
}

void video_reset(zx_video* v) {
    v->frame_clock = 0;
    v->line_clock = 0;
    v->line = 0;
    v->column = 0;
    v->flash_count = 0;
    v->bitmap_ofs = 0;
    v->attr_ofs = 0x1800;
    v->pixel_pos = 0;
    v->border = 15;
    v->border_wait = 0;
    v->write_wait = 0;
    v->in_screen = 0;
}

void video_free(zx_video* v) {
    v->rgb.reset();
    v->rgb_from.reset();
    v->rgb_size = 0;
    v->pixel_store.reset();
    v->pixels = nullptr;
}

void video_line_end(zx_video* v) {
    v->column = 0;
    v->line_clock = 0;
    int32_t y = int32_t(v->line) - int32_t(v->first_screen_line - 1);
    v->line++;
    // Each line starts its own row: a line longer than a row (the 128K's
    // 228 T-states) loses its last pixels, in the horizontal blanking.
    v->pixel_pos = v->line * VIDEO_BUF_W;
    if (y >= 0 && y <= 191) {
        v->in_screen = 1;
        v->attr_ofs = 0x1800 + (uint32_t(y) >> 3) * 32;
        v->bitmap_ofs = video_row_ofs(uint32_t(y));
    } else {
        v->in_screen = 0;
    }
    // Without screen memory there is nothing to fetch.
    if (!v->screen) v->in_screen = 0;
    if (v->frame_clock >= v->frame_cycles) {
        if (v->skip_left) {
            v->skip_left--;
        } else {
            v->skip_left = v->skip_reload;
            video_output(v);
        }
        v->flash_count++;
        v->frame_count++;
        v->line = 0;
        if (v->border_wait) v->border_due -= std::min(v->border_due, v->frame_clock);
        for (uint32_t k = 0; k < v->write_wait; k++) v->write_due[k] -= std::min(v->write_due[k], v->frame_clock);
        v->frame_clock = 0;
        v->bitmap_ofs = 0;
        v->attr_ofs = 0x1800;
        v->pixel_pos = 0;
        if (v->irq_set) {
            v->irq_set(v->irq_ext, 1);
            v->irq_set(v->irq_ext, 0);
        }
    } else if (v->pixel_pos + VIDEO_BUF_W > FRAME_PIXELS) [[unlikely]] {
        // Only a changed frame geometry gets here: keep drawing in bounds.
        v->pixel_pos = 0;
    }
}

void video_set_border(zx_video* v, uint8_t colour, uint32_t delay) {
    if (v->border_wait) v->border = v->border_next;
    v->border_wait = delay != 0;
    v->border_next = colour;
    // The ULA takes the new colour into the 4-T-state group (8 pixels) in
    // which it arrives: that whole group already shows it.
    v->border_due = std::max(v->frame_clock, (v->frame_clock + delay) & ~3u);
    if (!delay) v->border = colour;
}

void video_border_due(zx_video* v) {
    if (v->frame_clock < v->border_due) return;
    v->border = v->border_next;
    v->border_wait = 0;
}

namespace {
void video_run_span(zx_video* v, uint32_t k);
void video_run_border(zx_video* v, uint32_t k);

// Forgets the writes the beam has reached.
void writes_due(zx_video* v) {
    uint32_t n = 0;
    for (uint32_t k = 0; k < v->write_wait; k++)
        if (v->frame_clock < v->write_due[k]) {
            v->write_old[n] = v->write_old[k];
            v->write_ofs[n] = v->write_ofs[k];
            v->write_due[n] = v->write_due[k];
            n++;
        }
    v->write_wait = uint8_t(n);
}

// Puts the old bytes of the writes still to come back into the screen
// memory and takes them out again; each swap exchanges them.
void swap_writes(zx_video* v) {
    for (uint32_t k = v->write_wait; k-- > 0;)
        std::swap(v->screen[v->write_ofs[k]], v->write_old[k]);
}
}  // namespace

void video_screen_write(zx_video* v, uint32_t ofs, uint8_t old, uint32_t delay) {
    if (v->write_wait) writes_due(v);
    if (!delay || !v->screen) return;
    for (uint32_t k = 0; k < v->write_wait; k++)
        if (v->write_ofs[k] == ofs) {  // the beam still sees the older byte
            v->write_due[k] = std::max(v->write_due[k], v->frame_clock + delay);
            return;
        }
    if (v->write_wait == 2) {  // not expected: the older one goes
        v->write_old[0] = v->write_old[1];
        v->write_ofs[0] = v->write_ofs[1];
        v->write_due[0] = v->write_due[1];
        v->write_wait = 1;
    }
    const uint32_t k = v->write_wait++;
    v->write_old[k] = old;
    v->write_ofs[k] = uint16_t(ofs);
    v->write_due[k] = v->frame_clock + delay;
}

void video_draw8_before_writes(zx_video* v) {
    writes_due(v);
    swap_writes(v);
    video_draw8(v);
    swap_writes(v);
}

uint32_t video_quiet(const zx_video* v) {
    const uint32_t lc = v->line_cycles;
    if (v->line_clock + 1 >= lc) return 0;
    // The line end at which frame_clock reaches frame_cycles ends the frame.
    const uint32_t to_end = lc - v->line_clock;  // up to this line's end
    const uint32_t at = v->frame_clock + to_end;
    if (at >= v->frame_cycles) return to_end - 1;
    return to_end + (v->frame_cycles - at + lc - 1) / lc * lc - 1;
}

namespace {
// k cycles within one line, up to its end at most (which video_line_end
// then completes).
void video_run_line(zx_video* v, uint32_t k) {
    while (v->write_wait) [[unlikely]] {
        writes_due(v);
        uint32_t d = k;
        for (uint32_t j = 0; j < v->write_wait; j++)
            d = std::min(d, v->write_due[j] - v->frame_clock);
        swap_writes(v);
        video_run_border(v, d);
        swap_writes(v);
        k -= d;
        if (!k) return;
    }
    video_run_border(v, k);
}
}  // namespace

namespace {
// n whole lines from the start of a line of a frame that is not drawn, the
// last line end included and the frame's end not reached: only the counters
// move, and the last bytes fetched are those at the end of the last screen
// line among them.
void video_skip_lines(zx_video* v, uint32_t n) {
    const uint32_t first = v->line, last = first + n - 1;
    const uint32_t end_line = v->first_screen_line + 191;
    uint32_t y = UINT32_MAX;  // screen row of that line
    const uint32_t cand = std::min(last, end_line);
    if (v->screen && cand > first && cand >= v->first_screen_line) y = cand - v->first_screen_line;
    else if (v->in_screen) y = first - v->first_screen_line;
    if (y != UINT32_MAX) {
        v->last_bitmap = v->screen[video_row_ofs(y) + 31];
        v->last_attr = v->screen[0x1800 + (y >> 3) * 32 + 31];
    }
    // The rows the line ends before the last one moved to: the last stays.
    if (last > first) {
        const uint32_t j = std::min(last - 1, end_line - 1);
        if (j >= first && j >= v->first_screen_line - 1) {
            const uint32_t row = j - (v->first_screen_line - 1);
            v->bitmap_ofs = video_row_ofs(row);
            v->attr_ofs = 0x1800 + (row >> 3) * 32;
        }
    }
    const uint32_t lc = v->line_cycles;
    v->line = last;
    v->frame_clock += n * lc;
    v->line_clock = lc;
    v->pixel_pos += n * 2 * lc;  // eight pixels per four cycles
    video_line_end(v);
}

// Whole lines may be skipped: a frame not drawn in the usual geometry, with
// no border change or screen write still to come.
bool video_can_skip(const zx_video* v) {
    const bool shown = v->skip_left == 0 && v->frame_term && v->pixels;
    return !shown && !v->write_wait && !v->border_wait && v->line_cycles * 2 >= VIDEO_BUF_W &&
           v->frame_cycles == v->lines * v->line_cycles && v->line_clock == 0;
}
}  // namespace

void video_run(zx_video* v, uint32_t k) {
    if (!k) return;
    for (;;) {
        const uint32_t to_end = v->line_cycles - v->line_clock;
        if (k < to_end) break;
        video_run_line(v, to_end);
        video_line_end(v);
        k -= to_end;
        const uint32_t lc = v->line_cycles;
        if (k >= lc && video_can_skip(v)) {
            // Lines up to the frame's last, whose end stays for the run loop.
            const uint32_t n = std::min(k / lc, (v->frame_cycles - v->frame_clock) / lc - 1);
            if (n) {
                video_skip_lines(v, n);
                k -= n * lc;
            }
        }
    }
    video_run_line(v, k);
}

namespace {
void video_run_border(zx_video* v, uint32_t k) {
    if (v->border_wait) [[unlikely]] {
        const uint32_t d = v->border_due > v->frame_clock ? v->border_due - v->frame_clock : 0;
        if (d < k) {
            video_run_span(v, d);
            v->border = v->border_next;
            v->border_wait = 0;
            video_run_span(v, k - d);
            return;
        }
    }
    video_run_span(v, k);
}

void video_run_span(zx_video* v, uint32_t k) {
    if (!k) return;
    const uint32_t fc = v->frame_clock, lc = v->line_clock;
    // Groups start where frame_clock is a multiple of 4: at offsets first,
    // first + 4, ... below k.
    const uint32_t first = (4 - (fc & 3)) & 3;
    const uint32_t groups = first < k ? (k - first + 3) / 4 : 0;
    // The screen part of the line ends at line cycle 128.
    uint32_t screen = 0;
    if (v->in_screen && lc + first < 128) screen = std::min(groups, (127 - lc - first) / 4 + 1);
    const bool shown = v->skip_left == 0 && v->frame_term && v->pixels;
    if (shown && groups) {
        uint8_t* out = v->pixels + v->pixel_pos;
        if (screen) {  // never without screen memory: `screen` is then null
            const uint8_t* bitmap = v->screen + v->bitmap_ofs + v->column;
            const uint8_t* attr = v->screen + v->attr_ofs + v->column;
            const auto& colours = video_detail::video_attr_colours[(v->flash_count >> 4) & 1];
            for (uint32_t i = 0; i < screen; i++) {
                const video_detail::video_colours& c = colours[attr[i]];
                const uint64_t m = video_detail::expand[bitmap[i]];
                const uint64_t px = (c.ink & m) | (c.paper & ~m);
                std::memcpy(out + 8 * i, &px, 8);
            }
        }
        std::memset(out + 8 * screen, v->border, 8 * (groups - screen));
    }
    if (screen) {
        v->column += screen;
        v->last_bitmap = v->screen[v->bitmap_ofs + v->column - 1];
        v->last_attr = v->screen[v->attr_ofs + v->column - 1];
    }
    v->pixel_pos += 8 * groups;
    v->frame_clock = fc + k;
    v->line_clock = lc + k;
    if (v->line_clock >= 128) v->in_screen = 0;
}
}  // namespace

void video_output(zx_video* v) {
    term_device* t = v->frame_term;
    if (!t || !v->pixels) return;
    const uint32_t w = v->vis_w, h = v->vis_h;
    const uint32_t size = w * h * 3;
    bool fresh = false;
    if (size != v->rgb_size) {
        std::unique_ptr<uint8_t[]> nb(new (std::nothrow) uint8_t[size]);
        std::unique_ptr<uint8_t[]> from(new (std::nothrow) uint8_t[w * h]);
        if (!nb || !from) return;
        v->rgb = std::move(nb);
        v->rgb_from = std::move(from);
        v->rgb_size = size;
        fresh = true;
    }
    const int32_t start = int32_t(v->first_screen_line * VIDEO_BUF_W) - int32_t(((h - 192) >> 1) * VIDEO_BUF_W) -
                          int32_t((w - 256) >> 1);
    uint8_t* out = v->rgb.get();
    uint8_t* from = v->rgb_from.get();
    for (uint32_t r = 0; r < h; r++, out += w * 3, from += w) {
        const uint8_t* src = v->pixels + start + int32_t(r * VIDEO_BUF_W);
        if (!fresh && std::memcmp(src, from, w) == 0) continue;
        row_to_rgb(src, w, out);
        std::memcpy(from, src, w);
    }
    term_set_size(t, w, h);
    if (t->buf && t->buf_w == w && t->buf_h == h) {
        const uint32_t row = w * 3;
        const uint8_t* a = v->rgb.get();
        uint8_t* b = t->buf.get();
        uint32_t first = 0;
        while (first < h && std::memcmp(a + first * row, b + first * row, row) == 0) first++;
        if (first < h) {
            uint32_t last = h - 1;
            while (last > first && std::memcmp(a + last * row, b + last * row, row) == 0) last--;
            std::memcpy(b + first * row, a + first * row, size_t(last - first + 1) * row);
            if (t->upd_w == 0 || t->upd_h == 0) {
                t->upd_y = first;
                t->upd_h = last - first + 1;
            } else {
                uint32_t top = std::min(t->upd_y, first);
                uint32_t bottom = std::max(t->upd_y + t->upd_h - 1, last);
                t->upd_y = top;
                t->upd_h = bottom - top + 1;
            }
            t->upd_x = 0;
            t->upd_w = w;
        }
    }
    if (t->upd_w && t->upd_h) {
        if (t->update) t->update(t->ext);
        t->upd_x = t->upd_y = t->upd_w = t->upd_h = 0;
    }
}

void video_set_model(zx_video* v, const zx_model* md) {
    v->frame_cycles = md->frame_cycles;
    v->line_cycles = md->line_cycles;
    v->lines = md->lines;
    v->first_screen_line = md->first_screen_line;
    v->first_contended = md->first_contended;
}

void video_contention(const zx_video* v, uint8_t* table) {
    static constexpr uint8_t pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    std::memset(table, 0, v->frame_cycles);
    for (uint32_t row = 0; row < 192; row++) {
        const uint64_t first = v->first_contended + uint64_t(row) * v->line_cycles;
        for (uint32_t k = 0; k < 128 && first + k < v->frame_cycles; k++) table[first + k] = pattern[k & 7];
    }
}

uint8_t video_floating_bus(const zx_video* v, uint32_t t) {
    const uint32_t first_fetch = v->first_contended + 3;
    if (!v->screen || t < first_fetch) return 0xFF;
    const uint32_t y = (t - first_fetch) / v->line_cycles, k = (t - first_fetch) % v->line_cycles;
    if (y >= 192 || k >= 128) return 0xFF;
    const uint32_t j = k & 7, col = (k >> 3) * 2 + (j >> 1);
    if (j > 3) return 0xFF;
    return (j & 1) ? v->screen[0x1800 + (y >> 3) * 32 + col] : v->screen[video_row_ofs(y) + col];
}
