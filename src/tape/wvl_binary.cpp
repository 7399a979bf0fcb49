// Binary tape image: chunks "WVL " (header), "TEXT" (comment), "DATA"
// (pulse records) and "END " in the CRC-protected chunk container.
//
// A pulse record is 2 to 5 bytes: type in bits 7-6 of the first byte, size
// class k (k + 2 bytes) in bits 5-4, then a big-endian value made of the
// low four bits and the next k + 1 bytes. Types: 0 high, 1 silence, 3 low,
// 2 a full cycle (v >> 1 low, then the rest high).
#include <cstring>
#include <string>
#include <vector>

#include "common/chunk.h"
#include "tape/tape_formats.h"
#include "tape/tape_internal.h"

namespace {

constexpr uint32_t ID_WVL = chunk_id("WVL ");
constexpr uint32_t ID_TEXT = chunk_id("TEXT");
constexpr uint32_t ID_DATA = chunk_id("DATA");
constexpr uint32_t ID_END = chunk_id("END ");

bool is_crlfnul(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// CR LF and lone CR become LF.
std::string normalise_line_ends(const char* p, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < n && p[i + 1] == '\n') ++i;
        } else {
            out.push_back(p[i]);
        }
    }
    return out;
}

void put_record(std::vector<uint8_t>& out, uint32_t type, uint32_t v) {
    uint8_t t = uint8_t(type << 6);
    if (v <= 0xFFF) {
        out.insert(out.end(), {uint8_t(t | (v >> 8)), uint8_t(v)});
    } else if (v <= 0xFFFFF) {
        out.insert(out.end(), {uint8_t(t | 0x10 | (v >> 16)), uint8_t(v >> 8), uint8_t(v)});
    } else if (v <= 0xFFFFFFF) {
        out.insert(out.end(),
                   {uint8_t(t | 0x20 | (v >> 24)), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    } else {
        out.insert(out.end(), {uint8_t(t | 0x30), uint8_t(v >> 24), uint8_t(v >> 16),
                               uint8_t(v >> 8), uint8_t(v)});
    }
}

int level_of(uint32_t word, bool inverted) {
    int l = tape_pulse_level(word);
    return inverted ? -l : l;
}

// Reads the rest of the current chunk, growing the buffer only as data
// actually arrives (a damaged length cannot make it allocate at once).
bool read_chunk_data(chunk_stream* cs, std::vector<uint8_t>& out) {
    out.clear();
    while (cs->left > 0) {
        uint32_t n = cs->left < 65536 ? cs->left : 65536;
        size_t at = out.size();
        out.resize(at + n);
        if (chunk_read_data(cs, out.data() + at, n)) return false;
    }
    return true;
}

bool decode_data(tape_image* img, const std::vector<uint8_t>& d, bool inverted) {
    const int sign = inverted ? -1 : 1;
    size_t i = 0;
    while (i < d.size()) {
        uint8_t b = d[i];
        size_t k = (b >> 4) & 3;
        if (i + k + 2 > d.size()) return false;
        uint64_t v = b & 0x0F;
        for (size_t j = 1; j <= k + 1; ++j) v = (v << 8) | d[i + j];
        i += k + 2;
        int rc = 0;
        switch (b >> 6) {
        case 0: rc = tape_add_long(img, v, sign); break;
        case 1: rc = tape_add_long(img, v, 0); break;
        case 2:
            rc = tape_add_long(img, v >> 1, -sign) || tape_add_long(img, v - (v >> 1), sign);
            break;
        default: rc = tape_add_long(img, v, -sign); break;
        }
        if (rc) return false;
    }
    return true;
}

tape_ptr read_body(chunk_stream* cs) {
    tape_ptr img = tape_new();
    if (!img) return nullptr;
    if (chunk_next(cs) || cs->id != ID_WVL || cs->size < 8) return nullptr;
    uint8_t h[12];
    uint32_t hn = cs->size >= 12 ? 12 : 8;
    if (chunk_read_data(cs, h, hn)) return nullptr;
    uint32_t version = get_be32(h);
    if (version != 0) {
        std::fprintf(stderr, "wvl: unknown version number (%lu)\n", (unsigned long)version);
        return nullptr;
    }
    uint32_t clock = get_be32(h + 4);
    img->clock = clock ? clock : 1;
    if (hn == 12) {
        uint32_t flags = get_be32(h + 8);
        img->inverted = flags & 1;
        if (flags & ~1u) std::fprintf(stderr, "wvl: unknown flags (0x%08lx)\n", (unsigned long)flags);
    }

    std::vector<uint8_t> data;
    for (;;) {
        if (chunk_next(cs)) return nullptr;
        if (cs->id == ID_END) {
            if (chunk_end(cs)) return nullptr;
            tape_finish(img.get());
            return img;
        }
        if (cs->id == ID_TEXT && cs->size > 0) {
            if (!read_chunk_data(cs, data)) return nullptr;
            const char* p = reinterpret_cast<const char*>(data.data());
            size_t b = 0, e = data.size();
            while (b < e && is_crlfnul(p[b])) ++b;
            while (e > b && is_crlfnul(p[e - 1])) --e;
            if (e > b) {
                std::string text = normalise_line_ends(p + b, e - b);
                if (tape_add_text(img.get(), text.data(), text.size())) return nullptr;
            }
        } else if (cs->id == ID_DATA) {
            if (!read_chunk_data(cs, data)) return nullptr;
            if (!decode_data(img.get(), data, img->inverted)) return nullptr;
        }
    }
}

}  // namespace

tape_ptr wvl_read(FILE* f) {
    chunk_stream cs;
    chunk_init(&cs, f);
    tape_ptr img;
    try {
        img = read_body(&cs);
    } catch (const std::bad_alloc&) {
        img.reset();
    }
    if (!img && cs.crc_error) std::fprintf(stderr, "wvl: crc error\n");
    return img;
}

int wvl_write(FILE* f, const tape_image* img) {
    try {
        chunk_stream cs;
        chunk_init(&cs, f);
        uint8_t h[12];
        put_be32(h, 0);
        put_be32(h + 4, img->clock);
        put_be32(h + 8, img->inverted ? 1 : 0);
        if (chunk_write(&cs, ID_WVL, h, 12)) return 1;

        const std::string& c = img->comment;
        bool has_text = false;
        for (char ch : c)
            if (!is_crlfnul(ch)) has_text = true;
        if (has_text) {
            size_t b = 0;
            while (b < c.size() && is_crlfnul(c[b])) ++b;
            std::string text = "\n" + normalise_line_ends(c.data() + b, c.size() - b);
            while (text.size() > 1 && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
            text.push_back('\n');
            if (chunk_write(&cs, ID_TEXT, text.data(), uint32_t(text.size()))) return 1;
        }

        if (img->count) {
            std::vector<uint8_t> out;
            out.reserve(4096);
            const tape_pulses& p = img->pulses;
            for (uint32_t i = 0; i < img->count; ++i) {
                uint32_t d = tape_pulse_duration(p[i]);
                if (d == 0) continue;
                int lv = level_of(p[i], img->inverted);
                if (lv < 0 && i + 1 < img->count && level_of(p[i + 1], img->inverted) > 0) {
                    uint32_t v = d + tape_pulse_duration(p[i + 1]);
                    if (d == v >> 1) {
                        put_record(out, 2, v);
                        ++i;
                        continue;
                    }
                }
                put_record(out, lv > 0 ? 0 : lv == 0 ? 1 : 3, d);
            }
            if (out.size() > UINT32_MAX) return 1;
            if (chunk_write(&cs, ID_DATA, out.data(), uint32_t(out.size()))) return 1;
        }
        if (chunk_write(&cs, ID_END, nullptr, 0)) return 1;
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}
