// zx_paging: the memory paging of the 128K and +2.
//
// The record owns the eight 16 KiB RAM banks and the two ROM pages. Port 7FFDh (any port with A15 = 0 and A1 = 0) selects the
// bank at C000h (bits 0-2), the screen the ULA shows (bit 3: bank 5, or
// bank 7 as the shadow screen), the ROM at 0000h (bit 4) and the lock
// (bit 5: further writes are ignored until reset). 4000h-7FFFh is always
// bank 5 and 8000h-BFFFh bank 2; bank 2 or 5 paged in at C000h is the
// same memory seen twice. The odd banks are contended wherever they are
// mapped.
//
// pg_map puts the current mapping into the CPU's page tables (ROM read
// only, RAM outside the screen banks read and written directly; bank 5 and
// a bank 7 shown or at C000h write through the CPU's callback, so that the
// beam is brought up first) and its contended-page mask, and into the bus
// blocks pg_add_blocks made (ROM at 0000h, banks 5 and 2, and C000h, which
// reaches the bank paged in through callbacks so that nothing keeps a
// pointer to it), which the monitor and the image loaders use. `gen`
// counts the mappings, for whoever keeps page pointers of its own.
#pragma once
#include <cstdint>
#include <memory>

struct z80_cpu;
struct bus_block;
struct bus_map;

constexpr uint32_t PG_BANK = 0x4000;
constexpr unsigned PG_BANKS = 8;
constexpr uint16_t PG_PORT = 0x7FFD;

struct zx_paging {
    std::unique_ptr<uint8_t[]> ram;       // PG_BANKS x PG_BANK bytes
    std::unique_ptr<uint8_t[]> rom_data;  // the two ROM pages
    const uint8_t* rom[2] = {};           // into rom_data (tests may point elsewhere)
    uint8_t last = 0;                     // last value written to 7FFDh
    bool locked = false;
    uint32_t gen = 0;                     // mappings made so far
    bus_block* rom_block = nullptr;       // bus view of 0000h-3FFFh (owned by the bus)
    bus_block* top_block = nullptr;       // bus view of C000h-FFFFh (owned by the bus)
};

// The port decoding of 7FFDh: A15 = 0 and A1 = 0.
constexpr bool pg_port_decoded(uint16_t port) { return (port & 0x8002) == 0; }
constexpr bool pg_bank_contended(unsigned bank) { return bank & 1; }

inline unsigned pg_top_bank(const zx_paging* p) { return p->last & 7; }
inline unsigned pg_screen_bank(const zx_paging* p) { return (p->last & 8) ? 7 : 5; }
inline unsigned pg_rom_page(const zx_paging* p) { return (p->last >> 4) & 1; }
inline uint8_t* pg_bank_ptr(const zx_paging* p, unsigned bank) { return p->ram.get() + (bank & 7) * PG_BANK; }
// The RAM bank behind a CPU address at or above 4000h.
inline unsigned pg_bank_at(const zx_paging* p, uint16_t addr) {
    static constexpr uint8_t fixed[4] = {0, 5, 2, 0};
    return addr >= 0xC000 ? pg_top_bank(p) : fixed[addr >> 14];
}

// Allocates and clears the RAM and the ROM pages (0xFF); 0, or 1 when out
// of memory.
int pg_init(zx_paging* p);
// Adds the bus blocks of the whole map; 0, or 1 when the bus refused one.
int pg_add_blocks(zx_paging* p, bus_map* bus);
// The state at reset: ROM 0, bank 0 at C000h, screen bank 5, unlocked.
void pg_reset(zx_paging* p);
// A write to 7FFDh; false when the lock held it off.
bool pg_write(zx_paging* p, uint8_t value);
// Takes a whole state (snapshots): value and lock as given, no lock test.
void pg_set(zx_paging* p, uint8_t value);
// The mapping into the CPU (when given) and the bus blocks.
void pg_map(zx_paging* p, z80_cpu* cpu);
