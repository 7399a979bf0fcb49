// The memory bus: maps the 16-bit address space onto memory blocks.
//
// Blocks are searched in the order they were added, so the first one added
// wins where blocks overlap. Each kind of access keeps its own last-hit
// entry, so a run of accesses to one block costs a single range check.
// Unmapped reads give the low byte of def_value (0xFF); unmapped writes
// vanish. The bus owns its blocks (and their data when owns_data is set).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct bus_block {
    uint8_t (*read8)(void* ext, uint32_t offset) = nullptr;
    void (*write8)(void* ext, uint32_t offset, uint8_t value) = nullptr;
    void* ext = nullptr;
    uint8_t readonly = 0;
    uint8_t owns_data = 0;
    uint32_t base = 0;
    uint32_t end = 0;  // last address: base + size - 1
    uint32_t size = 0;
    uint8_t* data = nullptr;
    std::unique_ptr<uint8_t[]> storage;  // data when owns_data is set
};

struct bus_entry {
    bus_block* block;
    std::unique_ptr<bus_block> owned;  // set when the bus frees the block
    // An earlier block overlaps this one: a cached hit here must be checked
    // against the list, so that the first block added keeps winning.
    bool shadowed;
};

struct bus_map {
    std::vector<bus_entry> entries;
    const bus_entry* cache_set = nullptr;
    const bus_entry* cache_read = nullptr;
    const bus_entry* cache_write = nullptr;
    void* def_ext = nullptr;
    uint8_t (*def_read8)(void* ext, uint32_t addr) = nullptr;
    void (*def_write8)(void* ext, uint32_t addr, uint8_t value) = nullptr;
    uint32_t def_value = 0xFFFFFFFF;

    uint32_t count() const { return uint32_t(entries.size()); }
};

// An empty bus; null when out of memory.
std::unique_ptr<bus_map> bus_new();
// A block with its own (uncleared) buffer of size + 16 bytes; null when out
// of memory.
std::unique_ptr<bus_block> block_new(uint32_t base, uint32_t size);
// Appends the block, owned by the bus from now on, and clears the cached
// hits. 0 on success; 1 when the entry could not be added (the block is
// then freed and the bus is unchanged).
int bus_add_block(bus_map* bus, std::unique_ptr<bus_block> block);

namespace bus_detail {
const bus_entry* lookup_slow(bus_map* bus, uint32_t addr, const bus_entry** slot);
}

inline const bus_entry* bus_lookup(bus_map* bus, uint32_t addr, const bus_entry** slot) {
    const bus_entry* e = *slot;
    if (e && addr >= e->block->base && addr <= e->block->end && !e->shadowed) [[likely]]
        return e;
    return bus_detail::lookup_slow(bus, addr, slot);
}

// The access functions have the shape of CPU and monitor callbacks.
inline uint8_t bus_read8(void* ext, uint32_t addr) {
    auto* bus = static_cast<bus_map*>(ext);
    const bus_entry* e = bus_lookup(bus, addr, &bus->cache_read);
    if (!e) return bus->def_read8 ? bus->def_read8(bus->def_ext, addr) : uint8_t(bus->def_value);
    bus_block* b = e->block;
    uint32_t off = addr - b->base;
    return b->read8 ? b->read8(b->ext, off) : b->data[off];
}

inline void bus_write8(void* ext, uint32_t addr, uint8_t value) {
    auto* bus = static_cast<bus_map*>(ext);
    const bus_entry* e = bus_lookup(bus, addr, &bus->cache_write);
    if (!e) {
        if (bus->def_write8) bus->def_write8(bus->def_ext, addr, value);
        return;
    }
    bus_block* b = e->block;
    if (b->readonly) return;
    uint32_t off = addr - b->base;
    if (b->write8) b->write8(b->ext, off, value);
    else b->data[off] = value;
}

// Like bus_write8 but ignores readonly (image loaders, monitor).
void bus_set8(void* ext, uint32_t addr, uint8_t value);
// Pointer to `length` bytes at addr inside one block's data, or nullptr.
uint8_t* bus_get_ptr(bus_map* bus, uint32_t addr, uint32_t length);
