/*
 * Keeps the value last written to port 7FFDh and turns it into memory mappings. pg_write and
 * pg_set store only the value and its lock bit; the CPU's page tables and the ROM view follow when
 * pg_map is called afterwards. The view at C000h instead works out its bank from `last` on each
 * callback access. pg_init has to come first, since views and mappings point into the memory it
 * allocates.
 */
#include "spectrum/paging.h"

#include <cstring>
#include <new>

#include "cpu/z80.h"
#include "common/bus.h"

int pg_init(zx_paging* p) {
    p->ram.reset(new (std::nothrow) uint8_t[PG_BANKS * PG_BANK]);
    p->rom_data.reset(new (std::nothrow) uint8_t[2 * PG_BANK]);
    if (!p->ram || !p->rom_data) return 1;
    std::memset(p->ram.get(), 0, PG_BANKS * PG_BANK);
    std::memset(p->rom_data.get(), 0xFF, 2 * PG_BANK);
    p->rom[0] = p->rom_data.get();
    p->rom[1] = p->rom_data.get() + PG_BANK;
    pg_reset(p);
    return 0;
}

namespace {

uint8_t top_read8(void* ext, uint32_t ofs) {
    const auto* p = static_cast<const zx_paging*>(ext);
    return pg_bank_ptr(p, pg_top_bank(p))[ofs & (PG_BANK - 1)];
}

void top_write8(void* ext, uint32_t ofs, uint8_t value) {
    const auto* p = static_cast<const zx_paging*>(ext);
    pg_bank_ptr(p, pg_top_bank(p))[ofs & (PG_BANK - 1)] = value;
}

bus_block* add_view(bus_map* bus, uint32_t base, uint8_t* data) {
    auto b = std::unique_ptr<bus_block>(new (std::nothrow) bus_block);
    if (!b) return nullptr;
    b->base = base;
    b->size = PG_BANK;
    // `end` is inclusive: base 0xC000 gives 0xFFFF.
    b->end = base + PG_BANK - 1;
    b->data = data;
    // Taken before the move, which leaves `b` empty.
    bus_block* raw = b.get();
    return bus_add_block(bus, std::move(b)) == 0 ? raw : nullptr;
}

}  // namespace

int pg_add_blocks(zx_paging* p, bus_map* bus) {
    p->rom_block = add_view(bus, 0x0000, const_cast<uint8_t*>(p->rom[pg_rom_page(p)]));
    bus_block* b5 = add_view(bus, 0x4000, pg_bank_ptr(p, 5));
    bus_block* b2 = add_view(bus, 0x8000, pg_bank_ptr(p, 2));
    p->top_block = add_view(bus, 0xC000, pg_bank_ptr(p, pg_top_bank(p)));
    if (!p->rom_block || !b5 || !b2 || !p->top_block) return 1;
    p->rom_block->readonly = 1;
    p->top_block->read8 = top_read8;
    p->top_block->write8 = top_write8;
    // The callbacks find the record through this pointer, so it must not move while the bus holds
    // the block.
    p->top_block->ext = p;
    return 0;
}

void pg_reset(zx_paging* p) {
    p->last = 0;
    p->locked = false;
}

// Writing 0x31 selects bank 1 and ROM 1 and sets the lock; the next call then returns false and
// leaves `last` as it was.
bool pg_write(zx_paging* p, uint8_t value) {
    if (p->locked) return false;
    pg_set(p, value);
    return true;
}

void pg_set(zx_paging* p, uint8_t value) {
    p->last = value;
    p->locked = (value & 0x20) != 0;
}

void pg_map(zx_paging* p, z80_cpu* cpu) {
    // Counted even without a CPU, so that holders of page pointers can tell theirs are stale.
    ++p->gen;
    const uint8_t* rom = p->rom[pg_rom_page(p)];
    const unsigned top = pg_top_bank(p);
    if (p->rom_block) p->rom_block->data = const_cast<uint8_t*>(rom);
    if (p->top_block) p->top_block->data = pg_bank_ptr(p, top);
    if (!cpu) return;
    constexpr unsigned per_bank = PG_BANK >> Z80_PAGE_SHIFT;
    for (unsigned k = 0; k < per_bank; ++k) {
        const uint32_t ofs = k << Z80_PAGE_SHIFT;
        // The ROM is read directly and never written.
        z80_map_page(cpu, k, rom ? const_cast<uint8_t*>(rom) + ofs : nullptr, nullptr);
        // Bank 5 holds the normal screen: its writes go through the callback.
        z80_map_page(cpu, per_bank + k, pg_bank_ptr(p, 5) + ofs, nullptr);
        z80_map_page(cpu, 2 * per_bank + k, pg_bank_ptr(p, 2) + ofs, pg_bank_ptr(p, 2) + ofs);
        uint8_t* t = pg_bank_ptr(p, top) + ofs;
        // Bank 7 goes through the callback here even while bank 5 is shown.
        const bool screen = top == 5 || top == 7;
        z80_map_page(cpu, 3 * per_bank + k, t, screen ? nullptr : t);
    }
    uint64_t pages = 0xFFFFull << per_bank;  // 4000h-7FFFh, bank 5
    // With 16 pages to a bank this sets bits 48-63: bank 3 adds them, bank 2 leaves only bits
    // 16-31.
    if (pg_bank_contended(top)) pages |= 0xFFFFull << (3 * per_bank);
    cpu->contend_pages = pages;
}
