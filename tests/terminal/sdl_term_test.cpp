// The SDL driver on SDL's dummy video driver: modes, messages and the event
// poll, with events pushed into SDL's queue.
#include "terminal/sdl_term.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct events {
    std::string log;
};

int on_message(void* ext, const char* name, const char* value) {
    static_cast<events*>(ext)->log += std::string("M:") + name + "=" + value + " ";
    return 0;
}
void on_key(void* ext, unsigned event, unsigned key) {
    static_cast<events*>(ext)->log += "K" + std::to_string(event) + ":" + std::to_string(key) + " ";
}
void on_mouse(void* ext, int32_t dx, int32_t dy, uint32_t buttons) {
    static_cast<events*>(ext)->log +=
        "B" + std::to_string(dx) + "," + std::to_string(dy) + "," + std::to_string(buttons) + " ";
}

class SdlTerm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void SetUp() override {
        ASSERT_EQ(SDL_Init(0), 0);
        sdl_term_config cfg;
        cfg.border = border_;
        cfg.keymap = {"8 = NoSuchKey"};
        term = sdl_term_create(cfg);
        ASSERT_NE(term, nullptr);
        t = static_cast<sdl_term*>(term.get());
        t->min_w = 512;
        t->min_h = 384;
        t->msg_ext = t->key_ext = t->mouse_ext = &ev;
        t->on_message = on_message;
        t->on_key = on_key;
        t->on_mouse = on_mouse;
        t->ticks = [](void* ext) { return *static_cast<uint32_t*>(ext); };
        t->ticks_ext = &now_ms;
    }
    void TearDown() override {
        term.reset();
        SDL_Quit();
    }
    void open(uint32_t w, uint32_t h) {
        term_set_size(t, w, h);
        ASSERT_EQ(t->open(t->ext, w, h), 0);
        t->is_open = true;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    static void push_key(Uint8 type, SDLKey sym, SDLMod mod = KMOD_NONE, Uint16 unicode = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        e.key.keysym.unicode = unicode;
        SDL_PushEvent(&e);
    }
    static void push_button(Uint8 type, Uint8 button) {
        SDL_Event e{};
        e.type = type;
        e.button.type = type;
        e.button.button = button;
        SDL_PushEvent(&e);
    }
    // The polls from this one on, each "poll:events" with events.
    std::string polls(uint32_t n) {
        std::string seen;
        for (uint32_t i = 0; i < n; ++i) {
            ev.log.clear();
            t->check(t->ext);
            if (!ev.log.empty()) seen += std::to_string(i) + ":" + ev.log;
        }
        return seen;
    }
    uint32_t border_ = 0;
    uint32_t now_ms = 0;  // the driver's host clock
    events ev;
    term_ptr term;
    sdl_term* t = nullptr;
};

TEST_F(SdlTerm, WindowSizes) {
    open(0, 0);  // a 640 x 480 frame at the factors for that size
    EXPECT_EQ(t->scr_w, 640u);
    EXPECT_EQ(t->scr_h, 480u);

    struct row {
        uint32_t w, h, scale, border, win_w, win_h;
    };
    const row rows[] = {
        {320, 240, 1, 0, 640, 480},
        {320, 240, 1, 16, 672, 512},
        {256, 192, 2, 0, 768, 576},
        {640, 200, 1, 4, 648, 408},
    };
    for (const row& r : rows) {
        t->scale = r.scale;
        t->border_left = t->border_right = t->border_top = t->border_bottom = r.border;
        term_set_size(t, r.w, r.h);
        term_invalidate(t);
        term_present(t);
        EXPECT_EQ(t->scr_w, r.win_w) << r.w << "x" << r.h;
        EXPECT_EQ(t->scr_h, r.win_h) << r.w << "x" << r.h;
    }
}

// The colour on screen at host pixel (x, y), to 4 bits per channel (the
// dummy display may be a 16-bit one).
uint32_t screen_rgb(SDL_Surface* s, int x, int y) {
    SDL_LockSurface(s);
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    Uint32 v = 0;
    std::memcpy(&v, p, s->format->BytesPerPixel);
    SDL_UnlockSurface(s);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return (uint32_t{r} << 16 | uint32_t{g} << 8 | b) & 0xF0F0F0;
}

TEST_F(SdlTerm, ModesBeyondSixteenBitsAreRefused) {
    open(320, 240);
    struct row {
        uint32_t w, h;
        int result;
        uint32_t scr_w, scr_h;  // mode afterwards
    };
    const row rows[] = {
        {16383, 16, 0, 16383, 16},
        {16384, 16, 1, 16383, 16},  // the old mode stays
        {16, 32767, 0, 16, 32767},
        {16, 32768, 1, 16, 32767},
        {0xFFFFFFFF, 0xFFFFFFFF, 1, 16, 32767},
        {640, 480, 0, 640, 480},
    };
    for (const row& r : rows) {
        EXPECT_EQ(sdl_set_video_mode(t, r.w, r.h, false), r.result) << r.w << "x" << r.h;
        EXPECT_NE(t->screen, nullptr) << r.w << "x" << r.h;
        EXPECT_EQ(t->scr_w, r.scr_w) << r.w << "x" << r.h;
        EXPECT_EQ(t->scr_h, r.scr_h) << r.w << "x" << r.h;
    }

    // Borders too large for a window (also when their sum wraps in 32 bits)
    // leave the window as it was; sane borders then resize it again.
    const char* const borders[] = {"40000", "0x7fffffff", "0xffffffff"};
    for (const char* b : borders) {
        EXPECT_EQ(term_set_msg(t, "term.set_border_y", b), 0) << b;
        EXPECT_EQ(t->scr_h, 480u) << b;
    }
    EXPECT_EQ(term_set_msg(t, "term.set_border_y", "8"), 0);
    EXPECT_EQ(t->scr_h, 496u);
}

TEST_F(SdlTerm, ScaledPictureAndPartialUpdate) {
    t->min_w = t->min_h = 0;
    t->aspect_x = 0;
    t->scale = 2;
    t->border_left = t->border_top = 3;
    open(2, 2);
    ASSERT_EQ(t->scr_w, 3u + 4u);
    const uint8_t first[] = {0xF8, 0, 0, 0, 0xF8, 0, 0, 0, 0xF8, 0xF8, 0xF8, 0xF8};
    std::memcpy(t->buf.get(), first, sizeof first);
    term_invalidate(t);
    term_present(t);
    struct px {
        int x, y;
        uint32_t rgb;
    };
    const px want[] = {{3, 3, 0xF00000}, {4, 4, 0xF00000}, {5, 3, 0x00F000}, {6, 4, 0x00F000},
                       {3, 5, 0x0000F0}, {6, 6, 0xF0F0F0}, {0, 0, 0}, {2, 5, 0}};
    for (const px& p : want) EXPECT_EQ(screen_rgb(t->screen, p.x, p.y), p.rgb) << p.x << "," << p.y;

    // Only row 1 is reported: row 0 keeps its old picture on screen.
    std::memset(t->buf.get(), 0x80, 12);
    t->upd_y = 1;
    t->upd_w = 2;
    t->upd_h = 1;
    term_present(t);
    EXPECT_EQ(screen_rgb(t->screen, 3, 3), 0xF00000u);
    EXPECT_EQ(screen_rgb(t->screen, 6, 6), 0x808080u);
    EXPECT_EQ(screen_rgb(t->screen, 3, 5), 0x808080u);
}

TEST_F(SdlTerm, OnlyChangedRowsReachTheWindowInEitherDepth) {
    t->min_w = t->min_h = 0;
    t->aspect_x = 0;
    t->scale = 3;
    t->border_left = 1;
    t->border_top = 2;
    for (uint32_t bytes : {2u, 4u}) {
        SCOPED_TRACE(bytes);
        open(4, 6);
        t->display_bpp = bytes;
        ASSERT_EQ(sdl_set_video_mode(t, t->scr_w, t->scr_h, true), 0);
        ASSERT_EQ(t->screen->format->BytesPerPixel, bytes);
        for (uint32_t i = 0; i < 4 * 6; ++i) {  // a colour per pixel, all 15 Spectrum ones and more
            uint8_t* p = t->buf.get() + i * 3;
            p[0] = static_cast<uint8_t>(i & 1 ? 0xFF : 0xA8);
            p[1] = static_cast<uint8_t>(i & 2 ? 0xF8 : 0);
            p[2] = static_cast<uint8_t>(i * 16);
        }
        term_invalidate(t);
        term_present(t);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint8_t* p = t->buf.get() + (y * 4 + x) * 3;
                uint32_t want = (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]) & 0xF0F0F0;
                for (int d : {0, 2})  // both corners of the enlarged pixel
                    EXPECT_EQ(screen_rgb(t->screen, int(1 + x * 3) + d, int(2 + y * 3) + d), want) << x << "," << y;
            }
        // Rows 1 and 4 change inside a rectangle of rows 0..5: two strips of
        // the window are updated, nothing when the frame is the same again.
        std::memset(t->buf.get() + 1 * 12, 0xF0, 12);
        std::memset(t->buf.get() + 4 * 12, 0x00, 12);
        term_invalidate(t);
        term_present(t);
        ASSERT_EQ(t->rects.size(), 2u);
        EXPECT_EQ(t->rects[0].y, 2 + 3);
        EXPECT_EQ(t->rects[0].h, 3);
        EXPECT_EQ(t->rects[0].x, 1);
        EXPECT_EQ(t->rects[0].w, 12);
        EXPECT_EQ(t->rects[1].y, 2 + 12);
        EXPECT_EQ(screen_rgb(t->screen, 1, 5), 0xF0F0F0u);
        EXPECT_EQ(screen_rgb(t->screen, 12, 16), 0u);
        term_invalidate(t);
        term_present(t);
        EXPECT_TRUE(t->rects.empty());
        t->close(t->ext);
        t->is_open = false;
    }
}

TEST_F(SdlTerm, Messages) {
    open(320, 240);
    EXPECT_EQ(term_set_msg(t, "term.set_border_y", "8"), 0);
    EXPECT_EQ(t->border_top, 8u);
    EXPECT_EQ(t->border_bottom, 8u);
    EXPECT_EQ(t->border_left, 0u);
    EXPECT_EQ(t->scr_h, 496u);
    EXPECT_EQ(term_set_msg(t, "term.set_border_x", "0x10"), 0);
    EXPECT_EQ(t->border_left, 16u);
    EXPECT_EQ(t->scr_w, 672u);

    EXPECT_EQ(term_set_msg(t, "term.fullscreen", "0"), 0);
    EXPECT_FALSE(t->fullscreen);
    EXPECT_EQ(term_set_msg(t, "term.fullscreen.toggle", ""), 0);
    EXPECT_TRUE(t->fullscreen);
    EXPECT_EQ(term_set_msg(t, "term.fullscreen.toggle", ""), 0);
    EXPECT_FALSE(t->fullscreen);
    EXPECT_EQ(t->upd_w, 0u);  // cleared after the redraw

    EXPECT_EQ(term_set_msg(t, "term.grab", ""), 0);
    EXPECT_TRUE(t->grabbed);
    EXPECT_EQ(term_set_msg(t, "term.release", nullptr), 0);
    EXPECT_FALSE(t->grabbed);
    EXPECT_EQ(term_set_msg(t, "term.title", "hello"), 0);
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    EXPECT_STREQ(title, "hello");
    EXPECT_EQ(term_set_msg(t, "term.autosize", ""), -1);
}

TEST_F(SdlTerm, KeyEvents) {
    open(320, 240);
    struct row {
        const char* what;
        Uint8 type;
        SDLKey sym;
        SDLMod mod;
        const char* log;
        const char* err;
    };
    const row rows[] = {
        {"mapped press", SDL_KEYDOWN, SDLK_a, KMOD_NONE, "K1:46 ", ""},
        {"mapped release", SDL_KEYUP, SDLK_a, KMOD_NONE, "K2:46 ", ""},
        {"backquote alone", SDL_KEYDOWN, SDLK_BACKQUOTE, KMOD_NONE, "K1:17 ", ""},
        {"ctrl+backquote", SDL_KEYDOWN, SDLK_BACKQUOTE, KMOD_LCTRL, "M:emu.stop=1 ", ""},
        {"not translated", SDL_KEYDOWN, SDLK_KP_EQUALS, KMOD_NONE, "", "sdl: key = 0x0110\n"},
        {"not translated release", SDL_KEYUP, SDLK_KP_EQUALS, KMOD_NONE, "", ""},
        {"mapped to nothing", SDL_KEYDOWN, SDLK_BACKSPACE, KMOD_NONE, "", "sdl: key = 0x0008\n"},
        {"num lock press", SDL_KEYDOWN, SDLK_NUMLOCK, KMOD_NONE, "K1:82 K2:82 ", ""},
        {"num lock release", SDL_KEYUP, SDLK_NUMLOCK, KMOD_NONE, "K1:82 K2:82 ", ""},
    };
    for (const row& r : rows) {
        ev.log.clear();
        push_key(r.type, r.sym, r.mod);
        testing::internal::CaptureStderr();
        for (uint32_t i = 0; i < SDL_KEY_GAP_CHECKS; ++i) t->check(t->ext);  // as long as a key is held
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.err) << r.what;
        EXPECT_EQ(ev.log, r.log) << r.what;
    }
}

TEST_F(SdlTerm, PressesCarryTheCharacterTyped) {
    open(320, 240);
    push_key(SDL_KEYDOWN, SDLK_QUOTE, KMOD_LSHIFT, '"');
    push_key(SDL_KEYUP, SDLK_QUOTE, KMOD_LSHIFT);
    push_key(SDL_KEYDOWN, SDLK_RETURN, KMOD_NONE, '\r');  // a control character goes as a plain press
    push_key(SDL_KEYDOWN, SDLK_LEFT, KMOD_NONE, 0);
    for (uint32_t i = 0; i <= SDL_KEY_GAP_CHECKS; ++i) t->check(t->ext);
    EXPECT_EQ(ev.log, "K4:" + std::to_string(KEY_QUOTE | '"' << KEY_CHAR_SHIFT) + " K2:56 K1:44 K1:106 ");
    // A key the configuration maps itself goes by its code alone.
    ev.log.clear();
    keymap_parse(t->user_keymap, "97 = z");
    keymap_parse(t->keymap, "97 = z");
    push_key(SDL_KEYDOWN, SDLK_a, KMOD_NONE, 'a');
    t->check(t->ext);
    EXPECT_EQ(ev.log, "K1:60 ");
}

TEST_F(SdlTerm, PollTakesEightEventsAtATime) {
    open(320, 240);
    const SDLKey keys[] = {SDLK_q, SDLK_w, SDLK_e, SDLK_r, SDLK_t};
    for (SDLKey k : keys) push_key(SDL_KEYDOWN, k);
    for (SDLKey k : keys) push_key(SDL_KEYUP, k);
    t->check(t->ext);
    EXPECT_EQ(ev.log, "K1:32 K1:33 K1:34 K1:35 K1:36 ");  // the releases come too soon
    ev.log.clear();
    for (uint32_t i = 1; i < SDL_KEY_GAP_CHECKS; ++i) t->check(t->ext);
    EXPECT_EQ(ev.log, "");
    t->check(t->ext);
    EXPECT_EQ(ev.log, "K2:32 K2:33 K2:34 K2:35 K2:36 ");
}

TEST_F(SdlTerm, EveryKeyIsDownAndUpForSomePolls) {
    open(320, 240);
    // Typed faster than the machine polls: a, a again, then b.
    push_key(SDL_KEYDOWN, SDLK_a);
    push_key(SDL_KEYUP, SDLK_a);
    push_key(SDL_KEYDOWN, SDLK_a);
    push_key(SDL_KEYUP, SDLK_a);
    push_key(SDL_KEYDOWN, SDLK_b);
    std::string seen;
    for (uint32_t i = 0; i < 4 * SDL_KEY_GAP_CHECKS; ++i) {
        ev.log.clear();
        t->check(t->ext);
        seen += std::to_string(i) + ":" + ev.log;
    }
    const std::string g1 = std::to_string(SDL_KEY_GAP_CHECKS), g2 = std::to_string(2 * SDL_KEY_GAP_CHECKS),
                      g3 = std::to_string(3 * SDL_KEY_GAP_CHECKS);
    EXPECT_NE(seen.find("0:K1:46 1:"), std::string::npos) << seen;
    EXPECT_NE(seen.find(g1 + ":K2:46 "), std::string::npos) << seen;
    EXPECT_NE(seen.find(g2 + ":K1:46 "), std::string::npos) << seen;
    // b waits behind the second release of a, keeping the order.
    EXPECT_NE(seen.find(g3 + ":K2:46 K1:64 "), std::string::npos) << seen;
}

TEST_F(SdlTerm, KeysQueuedWhileHeldUpArePressedApart) {
    open(320, 240);
    t->check(t->ext);
    // Typed while the emulator did not run: a, b, then Shift+c.
    for (SDLKey k : {SDLK_a, SDLK_b}) {
        push_key(SDL_KEYDOWN, k);
        push_key(SDL_KEYUP, k);
    }
    push_key(SDL_KEYDOWN, SDLK_LSHIFT);
    push_key(SDL_KEYDOWN, SDLK_c);
    push_key(SDL_KEYUP, SDLK_c);
    push_key(SDL_KEYUP, SDLK_LSHIFT);
    now_ms += SDL_LATE_MS + 1;
    const uint32_t gap = SDL_KEY_GAP_CHECKS, spread = SDL_KEY_SPREAD_CHECKS;
    auto at = [](uint32_t poll, const char* events) { return std::to_string(poll) + ":" + events; };
    // Shift goes with c; its press waits for nothing.
    EXPECT_EQ(polls(3 * spread), at(0, "K1:46 ") + at(gap, "K2:46 ") + at(spread, "K1:64 ") +
                                     at(spread + gap, "K2:64 K1:58 ") + at(2 * spread, "K1:62 ") +
                                     at(2 * spread + gap, "K2:62 K2:58 "));

    // Drained, and polled in time: two keys pressed together stay together.
    now_ms += 10;
    push_key(SDL_KEYDOWN, SDLK_a);
    push_key(SDL_KEYDOWN, SDLK_b);
    EXPECT_EQ(polls(1), at(0, "K1:46 K1:64 "));
}

TEST_F(SdlTerm, MouseGrabAndQuit) {
    open(320, 240);
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);  // not grabbed: no report
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);    // the click grabs
    t->check(t->ext);
    EXPECT_TRUE(t->grabbed);
    EXPECT_EQ(ev.log, "");

    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE);
    push_button(SDL_MOUSEBUTTONDOWN, 5);
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
    t->check(t->ext);
    EXPECT_EQ(ev.log, "B0,0,2 B0,0,6 B0,0,22 B0,0,20 ");

    ev.log.clear();
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
    t->check(t->ext);
    EXPECT_FALSE(t->grabbed);
    EXPECT_EQ(ev.log, "M:emu.exit=1 ");
}

}  // namespace
