#include "terminal/term.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/keys.h"
#include "terminal/null_term.h"

namespace {

TEST(TermScaleFactors, MinimumSizeScaleAndAspect) {
    struct row {
        uint32_t w, h, scale, ax, ay, fx, fy;
    };
    const row rows[] = {
        {256, 192, 1, 4, 3, 2, 2},
        {320, 240, 1, 4, 3, 2, 2},
        {640, 200, 1, 4, 3, 1, 2},  // aspect stretches the height
        {256, 192, 2, 4, 3, 3, 3},
        {640, 200, 1, 0, 3, 1, 1},  // aspect correction off
        {640, 200, 1, 4, 0, 1, 1},
        {448, 320, 1, 4, 3, 2, 2},
        {512, 384, 1, 4, 3, 1, 1},  // already at the minimum
        {256, 192, 0, 4, 3, 2, 2},  // scale 0 counts as 1
        {160, 200, 1, 4, 3, 3, 2},  // width rounded up towards 4:3
    };
    for (const row& r : rows) {
        term_device t;
        t.min_w = 512;
        t.min_h = 384;
        t.scale = r.scale;
        t.aspect_x = r.ax;
        t.aspect_y = r.ay;
        term_factors f = term_scale_factors(&t, r.w, r.h);
        EXPECT_EQ(f.fx, r.fx) << r.w << "x" << r.h << " scale " << r.scale;
        EXPECT_EQ(f.fy, r.fy) << r.w << "x" << r.h << " scale " << r.scale;
    }
}

TEST(TermSetSize, AllocationAndUpdateRectangle) {
    term_device t;
    ASSERT_EQ(term_set_size(&t, 256, 192), 0);
    EXPECT_EQ(t.buf_size, 256u * 192 * 3);
    EXPECT_EQ(t.upd_w, 256u);
    EXPECT_EQ(t.upd_h, 192u);

    // The same size again leaves the rectangle alone.
    t.upd_x = t.upd_y = t.upd_w = t.upd_h = 0;
    term_set_size(&t, 256, 192);
    EXPECT_EQ(t.upd_w, 0u);

    // Equal byte size: same allocation, new shape.
    const uint8_t* before = t.buf.get();
    term_set_size(&t, 192, 256);
    EXPECT_EQ(t.buf.get(), before);
    EXPECT_EQ(t.buf_w, 192u);
    EXPECT_EQ(t.buf_h, 256u);
    EXPECT_EQ(t.upd_w, 192u);
    EXPECT_EQ(t.upd_h, 256u);

    term_set_size(&t, 0, 100);
    EXPECT_EQ(t.buf, nullptr);
    EXPECT_EQ(t.buf_w, 0u);
    EXPECT_EQ(t.buf_h, 0u);
    EXPECT_EQ(t.buf_size, 0u);

    // A size beyond 32-bit bytes fails and keeps the old buffer.
    term_set_size(&t, 8, 8);
    EXPECT_EQ(term_set_size(&t, 0x10000, 0x10000), 1);
    EXPECT_EQ(t.buf_w, 8u);
    EXPECT_EQ(t.buf_size, 8u * 8 * 3);
}

// Records what the terminal sends: driver messages, emulator messages and
// key events, as one line of text.
struct recorder {
    std::string log;
};

int rec_set_msg(void* ext, const char* name, const char* value) {
    auto* r = static_cast<recorder*>(static_cast<term_device*>(ext)->msg_ext);
    r->log += std::string("T:") + name + "=" + value + " ";
    return std::string(name) == "term.autosize" ? -1 : 0;
}
int rec_message(void* ext, const char* name, const char* value) {
    static_cast<recorder*>(ext)->log += std::string("M:") + name + "=" + value + " ";
    return 0;
}
void rec_key(void* ext, unsigned event, unsigned key) {
    static_cast<recorder*>(ext)->log += "K" + std::to_string(event) + ":" + std::to_string(key) + " ";
}

TEST(TermSetMsg, Routing) {
    recorder r;
    term_device t;
    t.msg_ext = &r;
    t.set_msg = rec_set_msg;

    EXPECT_EQ(term_set_msg(&t, "term.escape", "ctrlleft"), 0);
    EXPECT_EQ(t.escape_key, 71u);
    EXPECT_EQ(term_set_msg(&t, "term.escape", "NoSuchKey"), 0);
    EXPECT_EQ(t.escape_key, 71u);
    EXPECT_EQ(term_set_msg(&t, "term.title", nullptr), 0);
    EXPECT_EQ(term_set_msg(&t, "term.autosize", ""), -1);
    EXPECT_EQ(r.log, "T:term.title= T:term.autosize= ");

    term_device bare;
    EXPECT_EQ(term_set_msg(&bare, "term.grab", ""), -1);

    term_ptr null = null_term_create();
    ASSERT_NE(null, nullptr);
    struct row {
        const char* name;
        int result;
    };
    const row rows[] = {
        {"term.grab", 0}, {"term.release", 0}, {"term.title", 0},
        {"term.fullscreen", 0}, {"term.fullscreen.toggle", 0},
        {"term.set_border_x", -1}, {"term.set_border_y", -1},
        {"term.autosize", -1}, {"term.Title", -1},
    };
    for (const row& rw : rows) EXPECT_EQ(term_set_msg(null.get(), rw.name, "x"), rw.result) << rw.name;
}

TEST(TermKeyFilter, Sequences) {
    constexpr unsigned P = KEY_EV_PRESS, R = KEY_EV_RELEASE;
    struct ev {
        unsigned event, key;
    };
    struct row {
        const char* what;
        std::vector<ev> in;
        const char* out;
    };
    const row rows[] = {
        {"plain key", {{P, KEY_A}, {R, KEY_A}}, "K1:46 K2:46 "},
        {"typed character passes on whole", {{KEY_EV_CHAR, KEY_A | 'A' << KEY_CHAR_SHIFT}, {R, KEY_A}},
         "K4:16686 K2:46 "},
        {"typed character in magic mode is the magic key",
         {{P, KEY_ESC}, {R, KEY_ESC}, {KEY_EV_CHAR, KEY_R | 'r' << KEY_CHAR_SHIFT}, {R, KEY_R}}, "M:emu.reset=1 "},
        {"escape then r resets", {{P, KEY_ESC}, {R, KEY_ESC}, {P, KEY_R}, {R, KEY_R}}, "M:emu.reset=1 "},
        {"escape twice types escape once",
         {{P, KEY_ESC}, {R, KEY_ESC}, {P, KEY_ESC}, {R, KEY_ESC}}, "K1:1 K2:1 "},
        {"escape then 9 goes to the machine as magic", {{P, KEY_ESC}, {R, KEY_ESC}, {P, KEY_9}, {R, KEY_9}},
         "K3:26 "},
        {"magic mode ends after one key",
         {{P, KEY_ESC}, {R, KEY_ESC}, {P, KEY_9}, {R, KEY_9}, {P, KEY_9}, {R, KEY_9}}, "K3:26 K1:26 K2:26 "},
        {"pause alone exits", {{P, KEY_PAUSE}, {R, KEY_PAUSE}},
         "T:term.release= T:term.fullscreen=0 M:emu.exit=1 "},
        {"ctrl+pause delivers the press only",
         {{P, KEY_CTRLLEFT}, {P, KEY_PAUSE}, {R, KEY_PAUSE}, {R, KEY_CTRLLEFT}},
         "K1:71 K1:16 K2:71 "},
        {"ctrl+alt releases the grab",
         {{P, KEY_CTRLLEFT}, {P, KEY_ALTLEFT}, {R, KEY_ALTLEFT}, {R, KEY_CTRLLEFT}},
         "K1:71 T:term.release= K1:75 K2:75 K2:71 "},
        {"magic q", {{P, KEY_ESC}, {R, KEY_ESC}, {P, KEY_Q}, {R, KEY_Q}},
         "T:term.release= T:term.fullscreen=0 M:emu.exit=1 "},
        {"magic m", {{P, KEY_ESC}, {R, KEY_ESC}, {P, KEY_M}, {R, KEY_M}},
         "T:term.release= T:term.fullscreen=0 M:emu.stop=1 "},
        {"magic digits", {{P, KEY_ESC}, {R, KEY_ESC}, {R, KEY_3}, {P, KEY_ESC}, {R, KEY_ESC}, {R, KEY_0}},
         "M:emu.cpu.speed=3 M:emu.cpu.speed=0 "},
        {"magic speed steps", {{P, KEY_ESC}, {R, KEY_ESC}, {R, KEY_LEFT}, {P, KEY_ESC}, {R, KEY_ESC}, {R, KEY_KP_6}},
         "M:emu.cpu.speed.step=-1 M:emu.cpu.speed.step=+1 "},
        {"magic window keys",
         {{P, KEY_ESC}, {R, KEY_ESC}, {R, KEY_F}, {P, KEY_ESC}, {R, KEY_ESC}, {R, KEY_G},
          {P, KEY_ESC}, {R, KEY_ESC}, {R, KEY_A}, {P, KEY_ESC}, {R, KEY_ESC}, {R, KEY_P}},
         "T:term.fullscreen.toggle= T:term.grab= T:term.autosize= M:emu.pause.toggle= "},
    };
    for (const row& rw : rows) {
        recorder r;
        term_device t;
        t.msg_ext = &r;
        t.set_msg = rec_set_msg;
        t.on_message = rec_message;
        t.key_ext = &r;
        t.on_key = rec_key;
        for (const ev& e : rw.in) term_key_event(&t, e.event, e.key);
        EXPECT_EQ(r.log, rw.out) << rw.what;
        EXPECT_EQ(t.magic_state & TERM_MAGIC_MODE, 0u) << rw.what;
    }
}

TEST(TermKeyFilter, OtherEscapeKeyAndScaleKeys) {
    recorder r;
    term_device t;
    t.key_ext = &r;
    t.on_key = rec_key;
    t.escape_key = KEY_F12;
    term_set_size(&t, 4, 4);
    t.upd_w = t.upd_h = 0;

    term_key_event(&t, KEY_EV_PRESS, KEY_F12);
    term_key_event(&t, KEY_EV_RELEASE, KEY_F12);
    term_key_event(&t, KEY_EV_RELEASE, KEY_ESC);  // not taken: to the machine
    EXPECT_EQ(r.log, "K3:1 ");

    struct step {
        unsigned key, scale, upd_w;
    };
    const step steps[] = {{KEY_DOWN, 1, 0}, {KEY_UP, 2, 4}, {KEY_KP_8, 3, 4}, {KEY_KP_2, 2, 4}};
    for (const step& s : steps) {
        t.upd_w = 0;
        term_key_event(&t, KEY_EV_PRESS, KEY_F12);
        term_key_event(&t, KEY_EV_RELEASE, s.key);
        EXPECT_EQ(t.scale, s.scale) << s.key;
        EXPECT_EQ(t.upd_w, s.upd_w) << s.key;
    }
}

TEST(TermMouse, FactorsCarryRemainders) {
    struct motion {
        int32_t mx, rem_x;
    };
    std::vector<int32_t> got;
    term_device t;
    t.mouse_div_x = 3;
    t.mouse_mul_y = 2;
    t.mouse_ext = &got;
    t.on_mouse = [](void* ext, int32_t dx, int32_t dy, uint32_t buttons) {
        auto* g = static_cast<std::vector<int32_t>*>(ext);
        g->push_back(dx);
        g->push_back(dy);
        g->push_back(static_cast<int32_t>(buttons));
    };
    const motion expect[] = {{0, 1}, {0, 2}, {1, 0}, {0, 1}, {0, 2}};
    for (const motion& m : expect) {
        got.clear();
        term_mouse_event(&t, 1, 3, 5);
        EXPECT_EQ(got, (std::vector<int32_t>{m.mx, 6, 5}));
        EXPECT_EQ(t.mouse_rem_x, m.rem_x);
    }
    t.mouse_rem_x = 0;
    got.clear();
    term_mouse_event(&t, -1, 0, 0);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(t.mouse_rem_x, -1);

    t.mouse_div_x = 0;  // a zero divisor counts as 1
    got.clear();
    term_mouse_event(&t, 4, 0, 0);
    EXPECT_EQ(got[0], 3);
}

int g_closes, g_dels, g_updates;
TEST(TermLifecycle, PresentAndDestroy) {
    g_closes = g_dels = g_updates = 0;
    term_ptr t = null_term_create();
    ASSERT_NE(t, nullptr);
    t->close = [](void*) { ++g_closes; return 0; };
    t->update = [](void*) { ++g_updates; };
    t->del = [](void* ext) {
        ++g_dels;
        std::unique_ptr<term_device> owned(static_cast<term_device*>(ext));
    };
    term_set_size(t.get(), 4, 2);
    term_present(t.get());
    EXPECT_EQ(g_updates, 1);
    EXPECT_EQ(t->upd_w, 0u);
    t->upd_w = 4;  // height 0: nothing to draw
    term_present(t.get());
    EXPECT_EQ(g_updates, 1);
    EXPECT_EQ(t->upd_w, 0u);

    t->is_open = true;
    t.reset();
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(g_dels, 1);
}

}  // namespace
