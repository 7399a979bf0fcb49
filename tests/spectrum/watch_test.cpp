// The machine's side of watchpoints: a run stops after the instruction that
// made a watched access, the pages around stay fast, and clearing the list
// gives the CPU its callbacks and page pointers back.
#include <gtest/gtest.h>

#include "common/log.h"
#include "machine_fixture.h"
#include "spectrum/run.h"
#include "spectrum/watch.h"

namespace {

bool pending(void* ext) { return zx_watch_pending(static_cast<zx_machine*>(ext)); }

// Runs until a watchpoint is hit (or a frame has passed); the hit.
zx_watch_hit run_to_hit(zx_machine* m) {
    run_watch w;
    w.every = true;
    w.cpu_only = true;
    w.check = pending;
    w.ext = m;
    zx_watch_begin(m);
    machine_advance_watch(m, 69888, &w);
    zx_watch_hit h = m->watch.hit;
    m->watch.hit.pending = false;
    zx_watch_end(m);
    return h;
}

struct watch : ::testing::Test {
    std::unique_ptr<zx_machine> m;
    void SetUp() override {
        log_init();
        log_get_sink(0)->level = -1;
        m = make_machine();
        ASSERT_TRUE(m);
        set_speed(m.get(), 0);
        // 8000: LD HL,9000 / INC (HL) / LD A,(HL) / OUT (FE),A / IN A,(1F) / LD A,(0010) / JR 8003
        poke(m.get(), 0x8000, {0x21, 0x00, 0x90, 0x34, 0x7E, 0xD3, 0xFE, 0xDB, 0x1F, 0x3A, 0x10, 0x00, 0x18, 0xF5});
        m->cpu->PC = 0x8000;
        m->cpu->iff1 = m->cpu->iff2 = 0;
    }
    void TearDown() override { log_init(); }
    void set(std::initializer_list<zx_watchpoint> list) {
        m->watch.list = list;
        zx_watch_update(m.get());
    }
};

TEST_F(watch, each_kind_stops_after_its_instruction) {
    const struct {
        const char* what;
        zx_watchpoint p;
        uint16_t pc;  // after the instruction
        uint32_t addr;
        uint8_t value;
    } rows[] = {
        {"write", {WATCH_WRITE, 0x9000, 0x9000}, 0x8004, 0x9000, 0x01},
        {"write in a range", {WATCH_WRITE, 0x8FF0, 0x9010}, 0x8004, 0x9000, 0x01},
        {"read", {WATCH_READ, 0x9000, 0x9000}, 0x8004, 0x9000, 0x00},  // INC (HL) reads first
        {"read of the ROM", {WATCH_READ, 0x0010, 0x0011}, 0x800C, 0x0010, 0x00},
        {"port write", {WATCH_OUT, 0x00FE, 0x00FE, 0x00FF}, 0x8007, 0x01FE, 0x01},
        {"port read under a mask", {WATCH_IN, 0x001F, 0x001F, 0x00FF}, 0x8009, 0x011F, 0x00},
        {"no watched write", {WATCH_WRITE, 0x9001, 0x9001}, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        poke(m.get(), 0x9000, {0});
        m->cpu->PC = 0x8000;
        set({r.p});
        const zx_watch_hit h = run_to_hit(m.get());
        ASSERT_EQ(h.pending, r.pc != 0);
        if (!r.pc) continue;
        EXPECT_EQ(h.kind, r.p.kind);
        EXPECT_EQ(m->cpu->PC, r.pc);
        EXPECT_EQ(h.addr, r.addr);
        EXPECT_EQ(h.value, r.value);
    }
    set({});
    EXPECT_FALSE(run_to_hit(m.get()).pending);
}

TEST_F(watch, pages_and_callbacks_come_back) {
    z80_cpu* c = m->cpu.get();
    const auto read8 = c->mem_read8;
    const auto port_read8 = c->port_read8;
    uint8_t* rom_page = c->rd_page[0];
    ASSERT_NE(rom_page, nullptr);
    set({{WATCH_READ, 0x0000, 0x0000}, {WATCH_WRITE, 0x9000, 0x9000}});
    EXPECT_EQ(c->rd_page[0], nullptr);  // the watched ROM page goes to the callback
    EXPECT_NE(c->rd_page[1], nullptr);
    EXPECT_EQ(c->mem_read8, zx_watch_read);
    EXPECT_TRUE(m->watch.mem_write);
    set({});
    EXPECT_EQ(c->rd_page[0], rom_page);
    EXPECT_EQ(c->mem_read8, read8);
    EXPECT_EQ(c->port_read8, port_read8);
    EXPECT_FALSE(m->watch.mem_write);
}

TEST_F(watch, frame_times) {
    set({{WATCH_TSTATE, 0x1000}});
    zx_watch_hit h = run_to_hit(m.get());
    ASSERT_TRUE(h.pending);
    EXPECT_EQ(h.kind, WATCH_TSTATE);
    EXPECT_GE(h.addr, 0x1000u);
    EXPECT_LT(h.addr, 0x1000u + 23);  // within the instruction that passed it
    set({{WATCH_FRAME, m->video.frame_count + 2}});
    run_watch w;
    w.every = true;
    w.check = pending;
    w.ext = m.get();
    zx_watch_begin(m.get());
    const uint32_t frames = m->video.frame_count;
    machine_advance_watch(m.get(), 3 * 69888, &w);
    EXPECT_TRUE(m->watch.hit.pending);
    EXPECT_EQ(m->video.frame_count, frames + 2);
    zx_watch_end(m.get());
}

} // namespace
