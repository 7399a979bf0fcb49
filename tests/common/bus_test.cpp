/*
 * Checks the memory bus by mapping filled blocks on a fresh bus in each test and comparing what
 * reads, writes and pointer requests give. The cases cover unmapped addresses, read-only blocks,
 * overlapping blocks, the lookup cache and ranges that run past a block. Blocks are moved into the
 * bus, so a test sets their flags before adding them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/bus.h"

namespace {

std::unique_ptr<bus_block> filled(uint32_t base, uint32_t size, uint8_t fill) {
    std::unique_ptr<bus_block> b = block_new(base, size);
    std::memset(b->data, fill, size);
    return b;
}

TEST(Bus, UnmappedReadsFFAndDropsWrites) {
    std::unique_ptr<bus_map> owner = bus_new();
    bus_map* bus = owner.get();
    bus_write8(bus, 0x1234, 0x55);
    EXPECT_EQ(bus_read8(bus, 0x1234), 0xFF);
}

TEST(Bus, ReadOnlyAndSet) {
    std::unique_ptr<bus_map> owner = bus_new();
    bus_map* bus = owner.get();
    auto rom = filled(0, 0x4000, 0x11);
    rom->readonly = 1;
    ASSERT_EQ(bus_add_block(bus, std::move(rom)), 0);
    bus_write8(bus, 5, 0x99);
    EXPECT_EQ(bus_read8(bus, 5), 0x11);
    bus_set8(bus, 5, 0x99);
    EXPECT_EQ(bus_read8(bus, 5), 0x99);
}

// Address 0x1010 lies in both blocks. Reading 0x1800 first tempts a cached lookup to answer from
// the second block, though the first must win.
TEST(Bus, FirstAddedWinsWhateverTheCache) {
    std::unique_ptr<bus_map> owner = bus_new();
    bus_map* bus = owner.get();
    bus_add_block(bus, filled(0x1000, 0x100, 0xAA));
    bus_add_block(bus, filled(0x1000, 0x1000, 0xBB));
    EXPECT_EQ(bus_read8(bus, 0x1800), 0xBB);  // caches the second block
    EXPECT_EQ(bus_read8(bus, 0x1010), 0xAA);
    EXPECT_EQ(bus_read8(bus, 0x1800), 0xBB);
}

TEST(Bus, SeparateCacheSlots) {
    std::unique_ptr<bus_map> owner = bus_new();
    bus_map* bus = owner.get();
    bus_add_block(bus, filled(0x0000, 0x100, 1));
    bus_add_block(bus, filled(0x0100, 0x100, 2));
    bus_add_block(bus, filled(0x0200, 0x100, 3));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bus_read8(bus, 0x0010), 1);
        EXPECT_EQ(bus_read8(bus, 0x0110), 2);
        bus_write8(bus, 0x0210 + i, 9);
        EXPECT_EQ(bus_read8(bus, 0x0210 + i), 9);
    }
    // The last write went to 0x0213, in the third block.
    EXPECT_EQ(bus->cache_write->block->base, 0x200u);
}

// The block ends at 0xFFFF, so one byte fits there and two do not.
TEST(Bus, GetPtrRespectsBlockEnd) {
    std::unique_ptr<bus_map> owner = bus_new();
    bus_map* bus = owner.get();
    bus_add_block(bus, filled(0x4000, 0xC000, 0));
    EXPECT_NE(bus_get_ptr(bus, 0x4000, 0x1B00), nullptr);
    EXPECT_NE(bus_get_ptr(bus, 0xFFFF, 1), nullptr);
    EXPECT_EQ(bus_get_ptr(bus, 0xFFFF, 2), nullptr);
    EXPECT_EQ(bus_get_ptr(bus, 0x1000, 1), nullptr);
}

} // namespace
