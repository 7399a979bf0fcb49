// Opens the SDL terminal on a test pattern and reports what reaches the
// emulator side, one line per event on standard output:
//   window W H            size of the video mode after the first frame
//   pixel X Y R G B       the screen colour shown for frame pixel (X, Y)
//   ready
//   key EVENT CODE        on_key calls
//   msg NAME VALUE        on_message calls
// Usage: sdl_term_probe [scale] [border] [width height]
// Ends on "emu.exit" or after 60 seconds.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/sdl_term.h"

namespace {

bool g_exit = false;

int on_message(void*, const char* name, const char* value) {
    std::printf("msg %s %s\n", name, value);
    std::fflush(stdout);
    if (std::strcmp(name, "emu.exit") == 0) g_exit = true;
    return 0;
}

void on_key(void*, unsigned event, unsigned key) {
    std::printf("key %u %u\n", event, key);
    std::fflush(stdout);
}

uint8_t pattern(uint32_t x, uint32_t y, int c) {
    switch (c) {
    case 0: return static_cast<uint8_t>(x * 3);
    case 1: return static_cast<uint8_t>(y * 5);
    default: return static_cast<uint8_t>(x + y);
    }
}

void report_pixel(const sdl_term* t, uint32_t x, uint32_t y) {
    term_factors f = term_scale_factors(t, t->buf_w, t->buf_h);
    SDL_Surface* s = t->screen;
    uint32_t sx = t->border_left + x * f.fx + f.fx - 1, sy = t->border_top + y * f.fy + f.fy - 1;
    SDL_LockSurface(s);
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + sy * s->pitch + sx * s->format->BytesPerPixel;
    Uint32 v = 0;
    std::memcpy(&v, p, s->format->BytesPerPixel);
    SDL_UnlockSurface(s);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    std::printf("pixel %u %u %u %u %u\n", x, y, r, g, b);
}

}  // namespace

int main(int argc, char** argv) {
    sdl_term_config cfg;
    uint32_t scale = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 1;
    cfg.border = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 0;
    uint32_t w = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[3])) : 320;
    uint32_t h = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 240;
    if (SDL_Init(0) != 0) return 1;
    term_ptr term = sdl_term_create(cfg);
    if (!term) return 1;
    auto* t = static_cast<sdl_term*>(term.get());
    t->on_message = on_message;
    t->on_key = on_key;
    t->scale = scale;
    t->min_w = 512;
    t->min_h = 384;
    if (term_set_size(t, w, h) != 0) return 1;
    // On a loaded test machine the X connection now and then fails at the
    // first attempt: a few tries before giving up.
    int opened = 1;
    for (int tries = 0; tries < 5 && opened != 0; ++tries) {
        if (tries != 0) SDL_Delay(200);
        opened = t->open(t->ext, w, h);
    }
    if (opened != 0) {
        std::fprintf(stderr, "cannot open the terminal: %s\n", SDL_GetError());
        return 1;
    }
    t->is_open = true;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) t->buf[(size_t{y} * w + x) * 3 + c] = pattern(x, y, c);
    term_invalidate(t);
    term_present(t);
    std::printf("window %u %u\n", t->scr_w, t->scr_h);
    report_pixel(t, 10, 5);
    report_pixel(t, w - 1, h - 1);
    std::printf("ready\n");
    std::fflush(stdout);

    for (int i = 0; i < 6000 && !g_exit; ++i) {
        t->check(t->ext);
        SDL_Delay(10);
    }
    term.reset();
    SDL_Quit();
    return 0;
}
