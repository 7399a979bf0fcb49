// The SDL 1.2 terminal driver.
#include "terminal/sdl_term.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "terminal/menu.h"

static sdl_term* as_sdl(void* ext) { return static_cast<sdl_term*>(static_cast<term_device*>(ext)); }

static void sdl_grab(sdl_term* t, bool on) {
    t->grabbed = on;
    SDL_ShowCursor(on ? 0 : 1);
    SDL_WM_GrabInput(on ? SDL_GRAB_ON : SDL_GRAB_OFF);
}

static void sdl_del(void* ext) { std::unique_ptr<sdl_term> owned(as_sdl(ext)); }

// Largest mode SDL 1.2 can draw: rectangle and X11 window coordinates are
// signed 16-bit, and a surface's pitch is 16-bit, so a row of 4-byte pixels
// holds at most 16383 of them. Beyond that under X11 the first flip ends the
// program.
constexpr uint32_t SDL_MODE_MAX_W = 16383;
constexpr uint32_t SDL_MODE_MAX_H = 32767;

// Window side: two borders and the scaled frame, saturating instead of
// wrapping so that huge borders give a too-large mode, not a small one.
static uint32_t window_side(uint32_t border1, uint32_t border2, uint64_t frame) {
    uint64_t v = uint64_t{border1} + border2 + frame;
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

int sdl_set_video_mode(sdl_term* t, uint32_t w, uint32_t h, bool force) {
    if (w > SDL_MODE_MAX_W || h > SDL_MODE_MAX_H) return 1;  // the old mode stays
    if (t->screen != nullptr) {
        if (!force && w == t->scr_w && h == t->scr_h) return 0;
        SDL_FreeSurface(t->screen);
    }
    t->screen = nullptr;
    // Asynchronous updates: the X server copies a frame into the window
    // while the next one is emulated; locking the screen to draw the next
    // frame waits for the copy.
    Uint32 flags = SDL_HWSURFACE | SDL_ASYNCBLIT | (t->fullscreen ? SDL_FULLSCREEN : 0);
    int iw = static_cast<int>(w), ih = static_cast<int>(h);
    SDL_Surface* s = nullptr;
    if (t->display_bpp == 2) s = SDL_SetVideoMode(iw, ih, 16, flags);
    else if (t->display_bpp == 4) s = SDL_SetVideoMode(iw, ih, 32, flags);
    if (s == nullptr) s = SDL_SetVideoMode(iw, ih, 16, flags);
    if (s == nullptr) return 1;
    t->screen = s;
    t->scr_w = w;
    t->scr_h = h;
    t->redraw_all = true;
    return 0;
}

static int sdl_open(void* ext, uint32_t w, uint32_t h) {
    sdl_term* t = as_sdl(ext);
    if (w == 0 || h == 0) {
        w = 640;
        h = 480;
    }
    term_factors f = term_scale_factors(t, w, h);
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        // Without a display SDL would fall back to drawing the picture as
        // text in the terminal; only a user who names a driver gets another.
        setenv("SDL_VIDEODRIVER", "x11", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            const char* display = std::getenv("DISPLAY");
            const char* driver = std::getenv("SDL_VIDEODRIVER");
            if (std::strcmp(driver, "x11") == 0 && (display == nullptr || *display == '\0'))
                std::fputs("*** sdl: cannot open a window: no display (DISPLAY is not set)\n", stderr);
            else if (std::strcmp(driver, "x11") == 0)
                std::fprintf(stderr, "*** sdl: cannot open a window on display %s (%s)\n", display, SDL_GetError());
            else
                std::fprintf(stderr, "*** sdl: cannot open a window with video driver %s (%s)\n", driver,
                             SDL_GetError());
            return 1;
        }
    }
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    t->display_bpp = info != nullptr && info->vfmt != nullptr ? info->vfmt->BytesPerPixel : 0;
    SDL_WM_SetCaption("orv", "orv");
    SDL_EnableKeyRepeat(500, 30);
    SDL_EnableUNICODE(1);
    SDL_EventState(SDL_MOUSEMOTION, SDL_ENABLE);
    sdl_set_video_mode(t, window_side(t->border_left, t->border_right, uint64_t{w} * f.fx),
                       window_side(t->border_top, t->border_bottom, uint64_t{h} * f.fy), false);
    // The caption set before the window exists is not shown on every
    // system until it is set again.
    SDL_WM_SetCaption("orv", "orv");
    return 0;
}

static int sdl_close(void* ext) {
    sdl_term* t = as_sdl(ext);
    sdl_grab(t, false);
    if (t->screen != nullptr) SDL_FreeSurface(t->screen);
    t->screen = nullptr;
    return 0;
}

// The screen's pixel value for a frame colour, through a cache of 256
// slots (the Spectrum's 15 colours each get a slot of their own): a hit,
// the usual case, costs no unpredictable branch.
static uint32_t slot_of(uint32_t rgb) { return (rgb * 0x9E3779B1u) >> 24; }

[[gnu::noinline]] static uint32_t map_colour(sdl_term* t, uint32_t rgb) {
    sdl_term::colour_slot& c = t->colours[slot_of(rgb)];
    c.rgb = rgb;
    c.pixel = SDL_MapRGB(t->screen->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                         static_cast<Uint8>(rgb));
    return c.pixel;
}

static inline uint32_t native_pixel(sdl_term* t, uint32_t rgb) {
    const sdl_term::colour_slot& c = t->colours[slot_of(rgb)];
    return c.rgb == rgb ? c.pixel : map_colour(t, rgb);
}

// One frame row, every pixel repeated fx times, into a screen row.
template <typename P>
static void draw_row(sdl_term* t, const uint8_t* src, uint32_t w, uint32_t fx, P* out) {
    for (uint32_t x = 0; x < w; ++x, src += 3) {
        P pixel = static_cast<P>(native_pixel(t, uint32_t{src[0]} << 16 | uint32_t{src[1]} << 8 | src[2]));
        if (fx == 2) {
            out[0] = out[1] = pixel;
            out += 2;
        } else {
            for (uint32_t i = 0; i < fx; ++i) *out++ = pixel;
        }
    }
}

// Draws the rows of the update rectangle that differ from what the screen
// shows, converted and enlarged straight into the screen surface, and
// updates only those rows of the window. After a new video mode the screen
// is cleared and the whole frame drawn, since it holds nothing of the old
// picture.
static void sdl_update(void* ext) {
    sdl_term* t = as_sdl(ext);
    if (t->buf_w == 0 || t->buf_h == 0 || !t->buf) return;
    term_factors f = term_scale_factors(t, t->buf_w, t->buf_h);
    if (sdl_set_video_mode(t, window_side(t->border_left, t->border_right, uint64_t{t->buf_w} * f.fx),
                           window_side(t->border_top, t->border_bottom, uint64_t{t->buf_h} * f.fy), false) != 0)
        return;
    SDL_Surface* scr = t->screen;
    const uint32_t W = t->buf_w * f.fx, H = t->buf_h * f.fy;  // within the mode, so no overflow
    const uint32_t bpp = scr->format->BytesPerPixel;
    // Modes are 16 or 32 bits (SDL converts for the display when it differs).
    if ((bpp != 2 && bpp != 4) || t->border_left + W > static_cast<uint32_t>(scr->w) ||
        t->border_top + H > static_cast<uint32_t>(scr->h))
        return;

    const size_t row_bytes = size_t{t->buf_w} * 3;
    bool all = t->redraw_all;
    if (t->shown_w != t->buf_w || t->shown_h != t->buf_h) {
        std::unique_ptr<uint8_t[]> nb(new (std::nothrow) uint8_t[t->buf_size]);
        if (!nb) return;
        try {
            t->rects.reserve(t->buf_h);  // one rectangle per row at most
        } catch (const std::bad_alloc&) {
            return;
        }
        t->shown = std::move(nb);
        t->shown_w = t->buf_w;
        t->shown_h = t->buf_h;
        all = true;
    }
    uint32_t uy = t->upd_y, uh = t->upd_h;
    if (all) {
        SDL_FillRect(scr, nullptr, 0);  // blank borders on the new screen
        for (sdl_term::colour_slot& c : t->colours) c.rgb = 0xFFFFFFFF;  // no frame colour
        uy = 0;
        uh = t->buf_h;
    }
    if (uy > t->buf_h) uy = t->buf_h;
    if (uh > t->buf_h - uy) uh = t->buf_h - uy;
    if (t->upd_w == 0 && !all) uh = 0;
    if (all) t->redraw_all = true;  // until the whole frame is drawn

    if (SDL_MUSTLOCK(scr) && SDL_LockSurface(scr) != 0) return;
    t->rects.clear();
    uint8_t* base = static_cast<uint8_t*>(scr->pixels) + size_t{t->border_top} * scr->pitch +
                    size_t{t->border_left} * bpp;
    for (uint32_t y = uy; y < uy + uh; ++y) {
        const uint8_t* src = t->buf.get() + y * row_bytes;
        uint8_t* seen = t->shown.get() + y * row_bytes;
        if (!all && std::memcmp(src, seen, row_bytes) == 0) continue;
        std::memcpy(seen, src, row_bytes);
        uint8_t* out = base + size_t{y} * f.fy * scr->pitch;
        if (bpp == 4) draw_row(t, src, t->buf_w, f.fx, reinterpret_cast<uint32_t*>(out));
        else draw_row(t, src, t->buf_w, f.fx, reinterpret_cast<uint16_t*>(out));
        for (uint32_t r = 1; r < f.fy; ++r) std::memcpy(out + size_t{r} * scr->pitch, out, size_t{W} * bpp);
        Sint16 top = static_cast<Sint16>(t->border_top + y * f.fy);
        if (!t->rects.empty() && t->rects.back().y + t->rects.back().h == top) {
            t->rects.back().h = static_cast<Uint16>(t->rects.back().h + f.fy);
        } else {
            SDL_Rect rc;
            rc.x = static_cast<Sint16>(t->border_left);
            rc.y = top;
            rc.w = static_cast<Uint16>(W);
            rc.h = static_cast<Uint16>(f.fy);
            t->rects.push_back(rc);
        }
    }
    if (SDL_MUSTLOCK(scr)) SDL_UnlockSurface(scr);
    t->redraw_all = false;
    if (all) {
        SDL_Flip(scr);
    } else if (!t->rects.empty()) {
        if (scr->flags & SDL_DOUBLEBUF) SDL_Flip(scr);
        else SDL_UpdateRects(scr, static_cast<int>(t->rects.size()), t->rects.data());
    }
}

void sdl_set_fullscreen(sdl_term* t, bool on) {
    if (on == t->fullscreen) return;
    if (t->screen != nullptr) SDL_WM_ToggleFullScreen(t->screen);
    t->fullscreen = on;
    sdl_set_video_mode(t, t->scr_w, t->scr_h, true);
    term_invalidate(t);
    if (t->buf_w != 0 && t->buf_h != 0) sdl_update(t->ext);
    t->upd_x = t->upd_y = t->upd_w = t->upd_h = 0;
}

static int sdl_set_msg(void* ext, const char* name, const char* value) {
    sdl_term* t = as_sdl(ext);
    if (value == nullptr) value = "";
    if (std::strcmp(name, "term.grab") == 0) {
        sdl_grab(t, true);
    } else if (std::strcmp(name, "term.release") == 0) {
        sdl_grab(t, false);
    } else if (std::strcmp(name, "term.title") == 0) {
        SDL_WM_SetCaption(value, value);
    } else if (std::strcmp(name, "term.set_border_x") == 0) {
        t->border_left = t->border_right = static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
        sdl_update(ext);
    } else if (std::strcmp(name, "term.set_border_y") == 0) {
        t->border_top = t->border_bottom = static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
        sdl_update(ext);
    } else if (std::strcmp(name, "term.fullscreen.toggle") == 0) {
        sdl_set_fullscreen(t, !t->fullscreen);
    } else if (std::strcmp(name, "term.fullscreen") == 0) {
        sdl_set_fullscreen(t, std::strtol(value, nullptr, 0) != 0);
    } else {
        return -1;
    }
    return 0;
}

static void report_key(uint32_t sym) { std::fprintf(stderr, "sdl: key = 0x%04x\n", sym); }

static void key_down(sdl_term* t, const SDL_keysym& ks) {
    if (ks.sym == SDLK_BACKQUOTE && (ks.mod & KMOD_LCTRL)) {
        sdl_grab(t, false);
        sdl_set_fullscreen(t, false);
        if (t->on_message != nullptr) t->on_message(t->msg_ext, "emu.stop", "1");
        return;
    }
    if (ks.sym == SDLK_PRINT) {
        term_screenshot(t, nullptr);
        return;
    }
    const keymap_entry* e = keymap_find(t->keymap, ks.sym);
    if (e == nullptr || e->code == 0) {
        report_key(ks.sym);
        return;
    }
    if (t->report_keys) report_key(ks.sym);
    // The character the key types on the host goes along, unless a keymap
    // entry of the configuration gives this key its own meaning.
    uint32_t ch = ks.unicode;
    if (ch >= 0x20 && ch != 0x7F && e->code <= KEY_CODE_MASK && keymap_find(t->user_keymap, ks.sym) == nullptr)
        term_key_event(t, KEY_EV_CHAR, e->code | ch << KEY_CHAR_SHIFT);
    else
        term_key_event(t, KEY_EV_PRESS, e->code);
    if (ks.sym == SDLK_NUMLOCK) term_key_event(t, KEY_EV_RELEASE, e->code);
}

static void key_up(sdl_term* t, const SDL_keysym& ks) {
    if (ks.sym == SDLK_PRINT) return;
    const keymap_entry* e = keymap_find(t->keymap, ks.sym);
    if (e == nullptr || e->code == 0) return;
    if (ks.sym == SDLK_NUMLOCK) term_key_event(t, KEY_EV_PRESS, e->code);
    term_key_event(t, KEY_EV_RELEASE, e->code);
}

static bool menu_is_open(const sdl_term* t) { return t->menu && t->menu->open; }

// A window position to the frame's character cell under it, for the menu.
static void menu_mouse(sdl_term* t, int x, int y, unsigned click) {
    term_factors f = term_scale_factors(t, t->buf_w, t->buf_h);
    if (x < int(t->border_left) || y < int(t->border_top) || f.fx == 0 || f.fy == 0) return;
    uint32_t px = uint32_t(x - int(t->border_left)) / f.fx, py = uint32_t(y - int(t->border_top)) / f.fy;
    if (px >= t->buf_w || py >= t->buf_h) return;
    menu_pointer(t->menu, t, px / 8, py / 8, click);
}

// Mouse button number to mask bit: left 1, right 2, middle 4, n >= 4 bit n-1.
static uint32_t button_bit(unsigned n) {
    switch (n) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    default: return n - 1 < 32 ? uint32_t{1} << (n - 1) : 0;
    }
}

// Shift, Ctrl, Alt and the lock keys go with the key they modify.
static bool is_modifier(unsigned sym) { return sym >= SDLK_NUMLOCK && sym <= SDLK_COMPOSE; }

// Events queued behind the first, up to SDL_KEY_BACKLOG + 1.
static int queued_events() {
    SDL_Event peek[SDL_KEY_BACKLOG + 1];
    return SDL_PeepEvents(peek, SDL_KEY_BACKLOG + 1, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

// True when a key event must wait: the same key changed fewer than
// SDL_KEY_GAP_CHECKS polls ago, or, while queued events are spread, it is
// a press too soon after the last one. A host that falls behind hands over
// a press and its release together; applied at once, the machine would
// never see the key down (nor a second press of a key released in between).
static bool key_event_waits(sdl_term* t, const SDL_Event& ev) {
    if (ev.type != SDL_KEYDOWN && ev.type != SDL_KEYUP) return false;
    unsigned sym = ev.key.keysym.sym;
    if (sym >= SDLK_LAST) return false;
    sdl_term::key_change& k = t->key_changes[sym];
    bool down = ev.type == SDL_KEYDOWN;
    if (k.seen && k.down != down && t->checks - k.check < SDL_KEY_GAP_CHECKS) return true;
    const bool spread = down && !is_modifier(sym);
    if (spread && t->spreading && t->checks - t->last_press < SDL_KEY_SPREAD_CHECKS &&
        queued_events() <= SDL_KEY_BACKLOG)
        return true;
    k.seen = true;
    k.down = down;
    k.check = t->checks;
    if (spread) t->last_press = t->checks;
    return false;
}

static uint32_t sdl_ticks(void*) { return SDL_GetTicks(); }

static void sdl_check(void* ext) {
    sdl_term* t = as_sdl(ext);
    ++t->checks;
    const uint32_t now = t->ticks(t->ticks_ext);
    if (t->polled && now - t->last_poll_ms > SDL_LATE_MS) t->spreading = true;
    t->last_poll_ms = now;
    t->polled = true;
    SDL_Event ev;
    for (int i = 0; i < 8; ++i) {
        if (t->has_waiting) {
            ev = t->waiting;
        } else if (!SDL_PollEvent(&ev)) {
            if (i == 0) t->spreading = false;  // the queue has drained
            break;
        }
        t->has_waiting = key_event_waits(t, ev);
        if (t->has_waiting) {
            t->waiting = ev;  // later events stay queued behind it, in order
            break;
        }
        switch (ev.type) {
        case SDL_KEYDOWN:
            key_down(t, ev.key.keysym);
            break;
        case SDL_KEYUP:
            key_up(t, ev.key.keysym);
            break;
        case SDL_MOUSEMOTION:
            if (menu_is_open(t)) menu_mouse(t, ev.motion.x, ev.motion.y, 0);
            else if (t->grabbed && t->on_mouse != nullptr) term_mouse_event(t, ev.motion.xrel, ev.motion.yrel, t->buttons);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button == 0) break;
            t->buttons |= button_bit(ev.button.button);
            if (t->grabbed && t->on_mouse != nullptr) term_mouse_event(t, 0, 0, t->buttons);
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev.button.button == 0) break;
            t->buttons &= ~button_bit(ev.button.button);
            if (menu_is_open(t)) {
                // Left takes the item under the pointer, right goes back, the wheel moves.
                const unsigned b = ev.button.button;
                if (b == SDL_BUTTON_LEFT || b == SDL_BUTTON_RIGHT)
                    menu_mouse(t, ev.button.x, ev.button.y, b == SDL_BUTTON_LEFT ? 1 : 2);
                else if (b == SDL_BUTTON_WHEELUP || b == SDL_BUTTON_WHEELDOWN)
                    menu_key(t->menu, t, KEY_EV_PRESS, b == SDL_BUTTON_WHEELUP ? KEY_UP : KEY_DOWN);
            } else if (t->grabbed) {
                if (t->on_mouse != nullptr) term_mouse_event(t, 0, 0, t->buttons);
            } else {
                sdl_grab(t, true);
            }
            break;
        case SDL_QUIT:
            sdl_grab(t, false);
            if (t->on_message != nullptr) t->on_message(t->msg_ext, "emu.exit", "1");
            break;
        default:
            break;
        }
    }
}

term_ptr sdl_term_create(const sdl_term_config& cfg) {
    std::unique_ptr<sdl_term> t(new (std::nothrow) sdl_term);
    if (!t) return nullptr;
    try {
        t->keymap.assign(sdl_default_keymap, sdl_default_keymap + sdl_default_keymap_size);
        for (const std::string& entry : cfg.keymap) {
            keymap_parse(t->keymap, entry.c_str());
            keymap_parse(t->user_keymap, entry.c_str());
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    t->fullscreen = cfg.fullscreen;
    t->border_left = t->border_top = t->border_right = t->border_bottom = cfg.border;
    t->report_keys = cfg.report_keys;
    t->del = sdl_del;
    t->open = sdl_open;
    t->close = sdl_close;
    t->set_msg = sdl_set_msg;
    t->update = sdl_update;
    t->check = sdl_check;
    t->ticks = sdl_ticks;
    return term_ptr(t.release());
}
