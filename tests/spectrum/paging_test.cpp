/*
 * Checks the paging port's decoding, the fields of the byte written to it, the lock, and the
 * memory map that results. The tests change the state with pg_write and then call pg_map before
 * they look at memory through the CPU or at the bus views.
 */
#include "spectrum/paging.h"

#include <gtest/gtest.h>

#include "cpu/z80.h"
#include "common/bus.h"

namespace {

TEST(Paging, PortDecodedOnA15AndA1) {
    struct row {
        uint16_t port;
        bool decoded;
    };
    // A port counts when A15 and A1 are both 0: 7FF9h passes, while 7FFEh fails on A1 and FFFDh on
    // A15.
    const row rows[] = {
        {0x7FFD, true}, {0x3FFD, true}, {0x1FFD, true}, {0x00FD, true}, {0x7FF9, true}, {0x5DFD, true},
        {0x7FFF, false}, {0xFFFD, false}, {0xBFFD, false}, {0xFFF9, false}, {0x7FFE, false},
    };
    for (const row& r : rows) EXPECT_EQ(pg_port_decoded(r.port), r.decoded) << std::hex << r.port;
}

TEST(Paging, FieldsLockAndReset) {
    zx_paging p;
    ASSERT_EQ(pg_init(&p), 0);
    EXPECT_EQ(pg_top_bank(&p), 0u);
    EXPECT_EQ(pg_screen_bank(&p), 5u);
    EXPECT_EQ(pg_rom_page(&p), 0u);
    EXPECT_TRUE(pg_write(&p, 0x1B));  // bank 3, shadow screen, ROM 1
    EXPECT_EQ(pg_top_bank(&p), 3u);
    EXPECT_EQ(pg_screen_bank(&p), 7u);
    EXPECT_EQ(pg_rom_page(&p), 1u);
    // Bit 5 locks, yet the byte carrying it is still accepted; the next write is refused and
    // leaves the last value at 0x34 until a reset.
    EXPECT_TRUE(pg_write(&p, 0x34));  // bank 4, ROM 1, locked
    EXPECT_FALSE(pg_write(&p, 0x01));
    EXPECT_EQ(p.last, 0x34);
    pg_reset(&p);
    EXPECT_TRUE(pg_write(&p, 0x01));
    EXPECT_EQ(pg_top_bank(&p), 1u);
}

TEST(Paging, MappingAliasingAndContention) {
    zx_paging p;
    ASSERT_EQ(pg_init(&p), 0);
    uint8_t rom0[PG_BANK] = {0xA0}, rom1[PG_BANK] = {0xA1};
    p.rom[0] = rom0;
    p.rom[1] = rom1;
    auto cpu = z80_new();
    ASSERT_TRUE(cpu);
    // Each bank's first byte names it, so a read at a slot's start tells which bank is there.
    for (unsigned b = 0; b < PG_BANKS; ++b) pg_bank_ptr(&p, b)[0] = uint8_t(0x10 + b);
    for (unsigned b = 0; b < PG_BANKS; ++b) {
        // Odd banks also select ROM 1 through bit 4: bank 3 writes 0x13, bank 2 writes 0x02.
        pg_write(&p, uint8_t(b | (b & 1) << 4));
        pg_map(&p, cpu.get());
        EXPECT_EQ(z80_read8(cpu.get(), 0xC000), 0x10 + b) << "bank " << b;
        EXPECT_EQ(z80_read8(cpu.get(), 0x0000), (b & 1) ? 0xA1 : 0xA0);
        EXPECT_EQ(z80_read8(cpu.get(), 0x4000), 0x15);
        EXPECT_EQ(z80_read8(cpu.get(), 0x8000), 0x12);
        const bool top = (cpu->contend_pages >> (0xC000 >> Z80_PAGE_SHIFT)) & 1;
        EXPECT_EQ(top, (b & 1) != 0) << "bank " << b;
        EXPECT_TRUE((cpu->contend_pages >> (0x4000 >> Z80_PAGE_SHIFT)) & 1);
        EXPECT_FALSE((cpu->contend_pages >> (0x8000 >> Z80_PAGE_SHIFT)) & 1);
        EXPECT_EQ(pg_bank_at(&p, 0xC000), b);
    }
    // Bank 2 at C000h is the memory at 8000h.
    pg_write(&p, 2);
    // The same bank now sits in two slots, so a write through one must be read back through the
    // other.
    pg_map(&p, cpu.get());
    z80_write8(cpu.get(), 0xC123, 0x77);
    EXPECT_EQ(z80_read8(cpu.get(), 0x8123), 0x77);
    // The bus views follow.
    bus_block rom_view, top_view;
    p.rom_block = &rom_view;
    p.top_block = &top_view;
    pg_write(&p, 0x17);
    // With no CPU given, the bus views must still move: 0x17 selects bank 7 and ROM 1.
    pg_map(&p, nullptr);
    EXPECT_EQ(rom_view.data, rom1);
    EXPECT_EQ(top_view.data, pg_bank_ptr(&p, 7));
}

}  // namespace
