// Shared body of the snapshot fuzz targets: a file image parsed as one
// format; what parses is written back in that format (when the format can
// hold it) and must parse again into the same state.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "snapshot/snapshot_formats.h"

// The same registers, ULA value (a writer stores 0 for none), keypad mode,
// memory (in any order of the runs) and 128K banks and paging.
inline bool same_state(const snap_state& a, const snap_state& b) {
    if (a.regs.has_value() != b.regs.has_value() || a.ula.value_or(0) != b.ula.value_or(0) ||
        a.keypad != b.keypad)
        return false;
    if (a.regs && std::memcmp(&*a.regs, &*b.regs, sizeof(snap_regs)) != 0) return false;
    if (a.m128.has_value() != b.m128.has_value()) return false;
    if (a.m128) {
        // .sna keeps no AY; .z80 alone keeps the T-state.
        const snap_128 &x = *a.m128, &y = *b.m128;
        if (x.port_7ffd != y.port_7ffd || x.banks != y.banks) return false;
    }
    if (a.mem.size() != b.mem.size()) return false;
    auto by_addr = [](const snap_mem& x, const snap_mem& y) { return x.addr < y.addr; };
    std::vector<snap_mem> ma = a.mem, mb = b.mem;
    std::sort(ma.begin(), ma.end(), by_addr);
    std::sort(mb.begin(), mb.end(), by_addr);
    for (size_t i = 0; i < ma.size(); i++)
        if (ma[i].addr != mb[i].addr || ma[i].data != mb[i].data) return false;
    return true;
}

inline int fuzz_snapshot(snap_format fmt, const uint8_t* data, size_t size) {
    // Readers report on standard error; the fuzzer needs none of it.
    static bool quiet = std::freopen("/dev/null", "w", stderr) != nullptr;
    (void)quiet;
    snap_state st;
    if (snap_parse(fmt, data, size, &st) != 0) return 0;
    std::vector<uint8_t> image;
    if (fmt == SNAP_NATIVE) {
        char* buf = nullptr;
        size_t len = 0;
        FILE* f = open_memstream(&buf, &len);
        if (!f) return 0;
        int rc = snap_write_native(st, f);
        std::fclose(f);
        if (rc == 0) image.assign(buf, buf + len);
        std::free(buf);
        if (rc != 0) std::abort();
    } else if (snap_write_image(fmt, st, &image) != 0) {
        return 0;  // the state does not fit the format (a .sna stack in ROM)
    }
    snap_state back;
    if (snap_parse(fmt, image.data(), image.size(), &back) != 0) std::abort();
    if (fmt != SNAP_NATIVE && !same_state(st, back)) std::abort();
    return 0;
}
