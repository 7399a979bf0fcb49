#include "common/bus.h"

#include <new>

std::unique_ptr<bus_map> bus_new() { return std::unique_ptr<bus_map>(new (std::nothrow) bus_map()); }

std::unique_ptr<bus_block> block_new(uint32_t base, uint32_t size) {
    std::unique_ptr<bus_block> b(new (std::nothrow) bus_block());
    if (!b) return nullptr;
    b->storage.reset(new (std::nothrow) uint8_t[size_t(size) + 16]);
    if (!b->storage) return nullptr;
    b->data = b->storage.get();
    b->owns_data = 1;
    b->ext = b.get();
    b->base = base;
    b->size = size;
    b->end = base + size - 1;
    return b;
}

int bus_add_block(bus_map* bus, std::unique_ptr<bus_block> block) {
    bool shadowed = false;
    for (const bus_entry& e : bus->entries)
        if (e.block->base <= block->end && block->base <= e.block->end) shadowed = true;
    try {
        bus_block* raw = block.get();
        bus->entries.push_back({raw, std::move(block), shadowed});
    } catch (const std::bad_alloc&) {
        return 1;
    }
    bus->cache_set = bus->cache_read = bus->cache_write = nullptr;
    return 0;
}

const bus_entry* bus_detail::lookup_slow(bus_map* bus, uint32_t addr, const bus_entry** slot) {
    for (const bus_entry& e : bus->entries) {
        if (addr >= e.block->base && addr <= e.block->end) {
            *slot = &e;
            return &e;
        }
    }
    return nullptr;
}

void bus_set8(void* ext, uint32_t addr, uint8_t value) {
    auto* bus = static_cast<bus_map*>(ext);
    const bus_entry* e = bus_lookup(bus, addr, &bus->cache_set);
    if (!e) {
        if (bus->def_write8) bus->def_write8(bus->def_ext, addr, value);
        return;
    }
    bus_block* b = e->block;
    uint32_t off = addr - b->base;
    if (b->write8) b->write8(b->ext, off, value);
    else b->data[off] = value;
}

uint8_t* bus_get_ptr(bus_map* bus, uint32_t addr, uint32_t length) {
    const bus_entry* e = bus_lookup(bus, addr, &bus->cache_set);
    if (!e || !e->block->data) return nullptr;
    bus_block* b = e->block;
    if (b->base + b->size - addr < length) return nullptr;
    return b->data + (addr - b->base);
}
