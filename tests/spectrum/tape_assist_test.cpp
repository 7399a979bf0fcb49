// The instant load of standard blocks against the ROM's own loader reading
// the same tape signal: memory, registers and border must come out alike.
#include <gtest/gtest.h>

#include <vector>

#include "machine_fixture.h"
#include "spectrum/run.h"
#include "spectrum/tape_assist.h"
#include "tape/tape_spectrum.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes block_of(uint8_t flag, const bytes& data, bool good_sum = true) {
    bytes b(data.size() + 2);
    b[0] = flag;
    uint8_t x = flag;
    for (size_t i = 0; i < data.size(); ++i) x ^= b[i + 1] = data[i];
    b.back() = good_sum ? x : uint8_t(x ^ 0x40);
    return b;
}

constexpr uint16_t CALLER = 0x8000, DONE = 0x800E, DEST = 0x9000;

struct outcome {
    uint16_t ix = 0, de = 0;
    uint8_t a = 0, f = 0, h = 0, l = 0, border = 0;
    bytes mem;
    uint32_t cycles = 0;
};

// Boots the ROM, then calls LD-BYTES from a caller in RAM (flag in A, carry
// for load, DE bytes to DEST) with the tape playing; runs until it returns.
outcome load(const bytes& block, uint8_t flag, bool do_load, uint16_t len, bool fastload, const bytes& before) {
    outcome o;
    auto m = make_machine({.rom_file = true});
    if (!m) return o;
    set_speed(m.get(), 0);
    machine_advance(m.get(), 3 * 3500000);
    // LD IX,DEST; LD DE,len; LD A,flag; SCF or AND A; CALL LD-BYTES; JR $
    poke(m.get(), CALLER, {0xDD, 0x21, uint8_t(DEST), uint8_t(DEST >> 8), 0x11, uint8_t(len), uint8_t(len >> 8),
                           0x3E, flag, uint8_t(do_load ? 0x37 : 0xA7), 0xCD, 0x56, 0x05, 0x00, 0x18, 0xFE});
    for (size_t i = 0; i < before.size(); ++i) bus_set8(m->bus.get(), uint16_t(DEST + i), before[i]);
    m->cpu->PC = CALLER;
    cas_configure(&m->cas, m->clock, machine_tape_level, m.get());
    bytes tap(block.size() + 2);
    tap[0] = uint8_t(block.size());
    tap[1] = uint8_t(block.size() >> 8);
    std::copy(block.begin(), block.end(), tap.begin() + 2);
    m->cas.read_img = zxtap_read_buffer(tap.data(), tap.size());
    m->cas.assist.fastload = fastload;
    cas_set_play(&m->cas, true);
    const uint32_t start = m->cycles;
    for (int k = 0; k < 4000 && m->cpu->PC != DONE; ++k) machine_advance(m.get(), 10000);
    o.cycles = m->cycles - start;
    const z80_cpu* c = m->cpu.get();
    o.ix = c->IX;
    o.de = uint16_t(c->reg[REG_D] << 8 | c->reg[REG_E]);
    o.a = c->reg[REG_A];
    o.f = c->F;
    o.h = c->reg[REG_H];
    o.l = c->reg[REG_L];
    o.border = m->ula_last & 7;
    for (uint16_t i = 0; i < len + 2; ++i) o.mem.push_back(peek(m.get(), uint16_t(DEST + i)));
    return o;
}

}  // namespace

TEST(TapeAssist, FastloadLeavesWhatTheRomLoaderLeaves) {
    if (!make_machine({.rom_file = true})) GTEST_SKIP() << "no ROM at " ZX_OPENSE_ROM;
    const bytes data = {0x3E, 0x02, 0xC9, 0x00, 0xFF, 0x55};
    struct load_case {
        const char* name;
        bytes block;
        uint8_t flag;
        bool do_load;
        uint16_t len;
        bytes before;
        bool whole_flags;  // F alike in full, not only carry and zero
    } cases[] = {
        {"load", block_of(0xFF, data), 0xFF, true, 6, {}, true},
        {"other flag", block_of(0x00, data), 0xFF, true, 6, {}, false},
        {"bad checksum", block_of(0xFF, data, false), 0xFF, true, 6, {}, true},
        {"verify alike", block_of(0xFF, data), 0xFF, false, 6, data, true},
        {"verify differs", block_of(0xFF, data), 0xFF, false, 6, {0x3E, 0x03}, false},
        {"block too short", block_of(0xFF, data), 0xFF, true, 9, {}, false},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.name);
        outcome rom = load(c.block, c.flag, c.do_load, c.len, false, c.before);
        outcome fast = load(c.block, c.flag, c.do_load, c.len, true, c.before);
        ASSERT_LT(rom.cycles, 4000u * 10000u) << "the ROM's loader never returned";
        EXPECT_LT(fast.cycles, 3500000u / 10) << "the instant load took its time";
        EXPECT_EQ(fast.mem, rom.mem);
        EXPECT_EQ(fast.f & 0x41, rom.f & 0x41);  // carry (success) and zero
        if (c.whole_flags) {
            EXPECT_EQ(fast.f, rom.f);
            EXPECT_EQ(fast.a, rom.a);
            EXPECT_EQ(fast.ix, rom.ix);
            EXPECT_EQ(fast.de, rom.de);
            EXPECT_EQ(fast.h, rom.h);
            EXPECT_EQ(fast.l, rom.l);
        }
        EXPECT_EQ(fast.border, rom.border);
    }
}

// Turbo holds the machine unpaced only while a program polls the playing
// tape: a loader loop turns it on, a program that stops reading (a game left
// running with the tape still playing) gets its own speed back.
TEST(TapeAssist, TurboFollowsAProgramReadingTheTape) {
    auto m = make_machine();
    ASSERT_TRUE(m);
    m->speed = 1;  // the configured speed, without pacing the test
    m->sync_clock = 0;
    cas_configure(&m->cas, m->clock, machine_tape_level, m.get());
    m->cas.read_img = tape_new();
    m->cas.read_img->clock = m->clock;
    for (int i = 0; i < 20000; ++i) tape_add_pulse(m->cas.read_img.get(), 2168, i & 1 ? 1 : -1);
    m->cas.assist.turbo = true;
    cas_set_play(&m->cas, true);

    // 0x8000: IN A,(0xFE); JR 0x8000      0x8010: JR 0x8010
    // 0x8020: DI; IN A,(0xFE); LD B,20; DJNZ $; JR 0x8021: a read every 290 T-states, as a loader decoding bits
    // 0x8030: EI; HALT; IN A,(0xFE) x 8; JR 0x8030: a game scanning its keys once a frame
    poke(m.get(), 0x8000, {0xDB, 0xFE, 0x18, 0xFC});
    poke(m.get(), 0x8010, {0x18, 0xFE});
    poke(m.get(), 0x8020, {0xF3, 0xDB, 0xFE, 0x06, 0x14, 0x10, 0xFE, 0x18, 0xF8});
    poke(m.get(), 0x8030, {0xFB, 0x76});
    for (uint16_t i = 0; i < 8; ++i) poke(m.get(), uint16_t(0x8032 + 2 * i), {0xDB, 0xFE});
    poke(m.get(), 0x8042, {0x18, 0xEC});
    m->cpu->SP = 0xFF00;
    m->cpu->im = 1;
    poke(m.get(), 0x0038, {0xFB, 0xC9});  // EI; RET
    m->cpu->PC = 0x8010;
    machine_advance(m.get(), 20 * 16384);
    EXPECT_FALSE(m->cas.assist.turbo_on) << "nothing reads the tape";
    EXPECT_EQ(m->speed, 1u);

    m->cpu->PC = 0x8000;
    machine_advance(m.get(), 3 * 16384);
    EXPECT_TRUE(m->cas.assist.turbo_on) << "a loader polls the tape";
    EXPECT_EQ(m->speed, 0u);

    m->cpu->PC = 0x8010;
    machine_advance(m.get(), 400 * 16384);
    EXPECT_TRUE(m->cas.assist.turbo_on) << "a short pause between blocks keeps turbo";
    machine_advance(m.get(), 40 * 16384);
    EXPECT_FALSE(m->cas.assist.turbo_on) << "seconds without reading end it";
    EXPECT_EQ(m->speed, 1u);
    EXPECT_TRUE(m->cas.running) << "the tape itself plays on";

    m->cpu->PC = 0x8020;
    machine_advance(m.get(), 3 * 16384);
    EXPECT_TRUE(m->cas.assist.turbo_on) << "a loader reading as it decodes bits";
    machine_advance(m.get(), 1000 * 16384);
    EXPECT_TRUE(m->cas.assist.turbo_on) << "turbo holds while it reads";

    m->cpu->PC = 0x8030;
    machine_advance(m.get(), 600 * 16384);
    EXPECT_FALSE(m->cas.assist.turbo_on) << "a game reading its keys runs at its own speed";
    EXPECT_EQ(m->speed, 1u);
}
