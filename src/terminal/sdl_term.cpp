// The SDL 1.2 terminal driver.
#include "terminal/sdl_term.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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
    Uint32 flags = SDL_HWSURFACE | (t->fullscreen ? SDL_FULLSCREEN : 0);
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
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    t->display_bpp = info != nullptr && info->vfmt != nullptr ? info->vfmt->BytesPerPixel : 0;
    SDL_WM_SetCaption("orv", "orv");
    SDL_EnableKeyRepeat(500, 30);
    SDL_EnableUNICODE(1);
    SDL_EventState(SDL_MOUSEMOTION, SDL_ENABLE);
    sdl_set_video_mode(t, window_side(t->border_left, t->border_right, uint64_t{w} * f.fx),
                       window_side(t->border_top, t->border_bottom, uint64_t{h} * f.fy), false);
    return 0;
}

static int sdl_close(void* ext) {
    sdl_term* t = as_sdl(ext);
    sdl_grab(t, false);
    if (t->screen != nullptr) SDL_FreeSurface(t->screen);
    t->screen = nullptr;
    return 0;
}

// Each source row with every pixel repeated fx times, then the scaled row
// repeated fy times. Only rows y0 .. y0 + rows - 1 are made: the blit reads
// nothing else. False when the scratch buffer cannot grow.
static bool scale_frame(sdl_term* t, uint32_t fx, uint32_t fy, uint32_t y0, uint32_t rows) {
    size_t W = size_t{t->buf_w} * fx, H = size_t{t->buf_h} * fy;
    size_t need = W * H * 3;
    if (need > UINT32_MAX) return false;
    if (need > t->scale_buf_size) {
        std::unique_ptr<uint8_t[]> nb(new (std::nothrow) uint8_t[need]);
        if (!nb) return false;
        t->scale_buf = std::move(nb);
        t->scale_buf_size = static_cast<uint32_t>(need);
    }
    size_t pitch = W * 3;
    const uint8_t* src = t->buf.get() + size_t{y0} * t->buf_w * 3;
    uint8_t* dst = t->scale_buf.get() + size_t{y0} * fy * pitch;
    for (uint32_t y = 0; y < rows; ++y, src += size_t{t->buf_w} * 3) {
        uint8_t* row = dst;
        if (fx == 1) {
            std::memcpy(row, src, pitch);
        } else {
            uint8_t* o = row;
            for (uint32_t x = 0; x < t->buf_w; ++x) {
                const uint8_t* p = src + size_t{x} * 3;
                for (uint32_t i = 0; i < fx; ++i, o += 3) {
                    o[0] = p[0];
                    o[1] = p[1];
                    o[2] = p[2];
                }
            }
        }
        dst += pitch;
        for (uint32_t r = 1; r < fy; ++r, dst += pitch) std::memcpy(dst, row, pitch);
    }
    return true;
}

// Draws the update rectangle. After a new video mode the screen is cleared
// and the whole frame drawn, since it holds nothing of the old picture.
static void sdl_update(void* ext) {
    sdl_term* t = as_sdl(ext);
    if (t->buf_w == 0 || t->buf_h == 0 || !t->buf) return;
    term_factors f = term_scale_factors(t, t->buf_w, t->buf_h);
    if (sdl_set_video_mode(t, window_side(t->border_left, t->border_right, uint64_t{t->buf_w} * f.fx),
                           window_side(t->border_top, t->border_bottom, uint64_t{t->buf_h} * f.fy), false) != 0)
        return;
    uint32_t W = t->buf_w * f.fx;  // within the mode, so no overflow

    uint32_t ux = t->upd_x, uy = t->upd_y, uw = t->upd_w, uh = t->upd_h;
    if (t->redraw_all) {
        SDL_FillRect(t->screen, nullptr, 0);  // blank borders on the new screen
        ux = uy = 0;
        uw = t->buf_w;
        uh = t->buf_h;
    }
    // Keep the rectangle inside the frame.
    if (ux > t->buf_w) ux = t->buf_w;
    if (uy > t->buf_h) uy = t->buf_h;
    if (uw > t->buf_w - ux) uw = t->buf_w - ux;
    if (uh > t->buf_h - uy) uh = t->buf_h - uy;

    if (uw != 0 && uh != 0) {
        uint8_t* image = t->buf.get();
        if (f.fx != 1 || f.fy != 1) {
            if (!scale_frame(t, f.fx, f.fy, uy, uh)) return;
            image = t->scale_buf.get();
        }
        size_t pitch = size_t{W} * 3;
        uint8_t* first = image + size_t{uy} * f.fy * pitch + size_t{ux} * f.fx * 3;
        SDL_Surface* s = SDL_CreateRGBSurfaceFrom(first, static_cast<int>(uw * f.fx), static_cast<int>(uh * f.fy),
                                                  24, static_cast<int>(pitch), 0x0000FF, 0x00FF00, 0xFF0000, 0);
        if (s != nullptr) {
            SDL_Rect dst;
            dst.x = static_cast<Sint16>(t->border_left + ux * f.fx);
            dst.y = static_cast<Sint16>(t->border_top + uy * f.fy);
            dst.w = 0;
            dst.h = 0;
            if (SDL_UpperBlit(s, nullptr, t->screen, &dst) != 0) std::fputs("sdl: blit error\n", stderr);
            SDL_FreeSurface(s);
        }
    }
    t->redraw_all = false;
    SDL_Flip(t->screen);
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

// Mouse button number to mask bit: left 1, right 2, middle 4, n >= 4 bit n-1.
static uint32_t button_bit(unsigned n) {
    switch (n) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    default: return n - 1 < 32 ? uint32_t{1} << (n - 1) : 0;
    }
}

static void sdl_check(void* ext) {
    sdl_term* t = as_sdl(ext);
    SDL_Event ev;
    for (int i = 0; i < 8 && SDL_PollEvent(&ev); ++i) {
        switch (ev.type) {
        case SDL_KEYDOWN:
            key_down(t, ev.key.keysym);
            break;
        case SDL_KEYUP:
            key_up(t, ev.key.keysym);
            break;
        case SDL_MOUSEMOTION:
            if (t->grabbed && t->on_mouse != nullptr) term_mouse_event(t, ev.motion.xrel, ev.motion.yrel, t->buttons);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button == 0) break;
            t->buttons |= button_bit(ev.button.button);
            if (t->grabbed && t->on_mouse != nullptr) term_mouse_event(t, 0, 0, t->buttons);
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev.button.button == 0) break;
            t->buttons &= ~button_bit(ev.button.button);
            if (t->grabbed) {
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
    return term_ptr(t.release());
}
