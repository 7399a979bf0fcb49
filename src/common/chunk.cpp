#include "common/chunk.h"

#include <array>

#include "common/bytes.h"

namespace {

constexpr uint32_t CRC_POLY = 0x1EDC6F41;

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ CRC_POLY : c << 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

// Reads exactly n bytes and adds them to the CRC.
int read_crc(chunk_stream* cs, void* buf, size_t n) {
    if (std::fread(buf, 1, n, cs->file) != n) return 1;
    cs->crc = chunk_crc(cs->crc, buf, n);
    return 0;
}

int write_crc(chunk_stream* cs, const void* buf, size_t n) {
    if (n && std::fwrite(buf, 1, n, cs->file) != n) return 1;
    cs->crc = chunk_crc(cs->crc, buf, n);
    return 0;
}

}  // namespace

void chunk_init(chunk_stream* cs, FILE* file) {
    *cs = chunk_stream{};
    cs->file = file;
}

uint32_t chunk_crc(uint32_t crc, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ crc_table[(crc >> 24) ^ p[i]];
    return crc;
}

int chunk_write_header(chunk_stream* cs, uint32_t id, uint32_t size) {
    if (cs->in_chunk) {
        if (cs->left != 0) return 1;
        if (chunk_finish_write(cs)) return 1;
    }
    uint8_t h[8];
    put_be32(h, id);
    put_be32(h + 4, size);
    cs->crc = 0;
    if (write_crc(cs, h, 8)) return 1;
    cs->id = id;
    cs->size = size;
    cs->left = size;
    cs->in_chunk = true;
    return 0;
}

int chunk_finish_write(chunk_stream* cs) {
    if (cs->in_chunk && cs->crc_on) {
        uint8_t c[4];
        put_be32(c, cs->crc);
        if (std::fwrite(c, 1, 4, cs->file) != 4) return 1;
    }
    cs->in_chunk = false;
    return 0;
}

int chunk_write(chunk_stream* cs, uint32_t id, const void* data, uint32_t n) {
    if (chunk_write_header(cs, id, n)) return 1;
    if (cs->left < n) return 1;
    if (write_crc(cs, data, n)) return 1;
    cs->left -= n;
    if (cs->left != 0) return 1;
    return chunk_finish_write(cs);
}

int chunk_next(chunk_stream* cs) {
    if (cs->in_chunk && chunk_end(cs)) return 1;
    cs->crc = 0;
    uint8_t h[8];
    if (read_crc(cs, h, 8)) return 1;
    cs->in_chunk = true;
    cs->id = get_be32(h);
    cs->size = get_be32(h + 4);
    cs->left = cs->size;
    return 0;
}

int chunk_read_data(chunk_stream* cs, void* buf, uint32_t n) {
    if (cs->left < n) return 1;
    if (read_crc(cs, buf, n)) return 1;
    cs->left -= n;
    return 0;
}

int chunk_end(chunk_stream* cs) {
    uint8_t buf[256];
    while (cs->left > 0) {
        uint32_t n = cs->left < sizeof buf ? cs->left : uint32_t(sizeof buf);
        if (read_crc(cs, buf, n)) return 1;
        cs->left -= n;
    }
    if (cs->crc_on) {
        uint32_t expect = cs->crc;
        uint8_t c[4];
        if (std::fread(c, 1, 4, cs->file) != 4) return 1;
        if (get_be32(c) != expect) {
            cs->crc_error = true;
            return 1;
        }
    }
    cs->in_chunk = false;
    return 0;
}
