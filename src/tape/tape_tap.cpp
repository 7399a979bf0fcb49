// Spectrum TAP: the bytes of standard-speed blocks, each after a 16-bit
// little-endian length. Read as the signal the ROM saves (pilot, sync,
// data, a pause of one second after each block); written from the blocks
// decoded out of a recording.
#include <cstring>

#include "tape/tape_formats.h"
#include "tape/tape_internal.h"
#include "tape/tape_spectrum.h"

tape_ptr zxtap_read_buffer(const uint8_t* p, size_t size) {
    tape_ptr img = tape_new();
    if (!img) return nullptr;
    img->clock = ZX_TAPE_CLOCK;
    zx_pulse_builder b(img.get());
    size_t at = 0;
    while (at < size) {
        if (size - at < 2) return nullptr;
        uint32_t len = get_le16(p + at);
        at += 2;
        if (len > size - at) return nullptr;
        if (len) {
            try {
                img->blocks.push_back({img->count, zx_block_label(p + at, len)});
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            b.standard_block(p + at, len, 1000);
        }
        if (!b.ok) return nullptr;
        at += len;
    }
    tape_finish(img.get());
    return img;
}

tape_ptr zxtap_read(FILE* f) {
    std::vector<uint8_t> data;
    if (!tape_read_all(f, &data)) return nullptr;
    return zxtap_read_buffer(data.data(), data.size());
}

int zxtap_write(FILE* f, const tape_image* img) {
    std::vector<zx_tape_part> parts;
    if (!zx_split_standard(img, &parts)) return 1;
    for (const zx_tape_part& p : parts) {
        if ((!p.is_block && !zx_gap_only(img, p.first, p.end)) || (p.is_block && p.block.bytes.size() > 0xFFFF)) {
            double at = double(zx_tstates(img, 0, p.first)) / ZX_TAPE_CLOCK;
            std::fprintf(stderr,
                         "tap: the recording holds a signal other than standard-speed blocks (at %.1f s); "
                         "a .tzx file keeps it\n",
                         at);
            return 1;
        }
    }
    tape_writer w(f);
    for (const zx_tape_part& p : parts) {
        if (!p.is_block) continue;
        const std::vector<uint8_t>& b = p.block.bytes;
        w.put(uint8_t(b.size()));
        w.put(uint8_t(b.size() >> 8));
        for (uint8_t x : b) w.put(x);
    }
    return w.finish();
}
