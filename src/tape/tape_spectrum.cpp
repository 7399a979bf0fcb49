#include "tape/tape_spectrum.h"

#include <new>

void zx_pulse_builder::data(const uint8_t* p, uint32_t len, uint32_t zero, uint32_t one, uint32_t last_bits) {
    // Each bit a symbol of two pulses: the image keeps the two kinds once.
    for (uint32_t i = 0; i < len && ok; ++i) {
        uint32_t bits = i + 1 == len ? last_bits : 8;
        for (uint32_t b = 0; b < bits && ok; ++b) {
            uint32_t t = (p[i] << b) & 0x80 ? one : zero;
            if (t == 0) continue;  // two turns of the level: none
            const uint32_t w[2] = {t << 2 | tape_level_code(-level), t << 2 | tape_level_code(level)};
            if (tape_add_symbol(img, w, 2)) ok = false;
        }
    }
    if (tape_end_symbols(img)) ok = false;
}

void zx_pulse_builder::pause(uint32_t ms) {
    if (ms == 0) return;
    uint64_t rest = uint64_t(ms) * ZX_MS;
    if (level < 0) {
        pulse(ZX_MS);
        rest -= ZX_MS;
    }
    if (rest) {
        level = -level;
        hold(rest);
    }
}

std::string zx_block_label(const uint8_t* p, uint32_t len) {
    char buf[64];
    if (len == 19 && p[0] == 0x00) {
        static const char* const kinds[] = {"Program", "Number array", "Character array", "Bytes"};
        std::string name(reinterpret_cast<const char*>(p + 2), 10);
        for (char& c : name)
            if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) c = '?';
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (p[1] < 4) return std::string(kinds[p[1]]) + ": " + name;
        std::snprintf(buf, sizeof buf, "Header (type %u): ", unsigned(p[1]));
        return buf + name;
    }
    uint32_t data = len >= 2 ? len - 2 : 0;
    const char* plural = data == 1 ? "" : "s";
    if (len >= 1 && p[0] == 0xFF) std::snprintf(buf, sizeof buf, "Data, %u byte%s", unsigned(data), plural);
    else if (len >= 1)
        std::snprintf(buf, sizeof buf, "Block, %u byte%s (flag %02X)", unsigned(data), plural, unsigned(p[0]));
    else std::snprintf(buf, sizeof buf, "Empty block");
    return buf;
}

bool zx_list_blocks(const tape_image* img, std::vector<tape_block>* out) {
    try {
        out->clear();
        if (!img->blocks.empty()) {
            *out = img->blocks;
            return true;
        }
        std::vector<zx_tape_part> parts;
        if (!zx_split_standard(img, &parts)) return false;
        for (const zx_tape_part& p : parts) {
            if (p.is_block) {
                const std::vector<uint8_t>& b = p.block.bytes;
                out->push_back({p.block.start, zx_block_label(b.data(), uint32_t(b.size()))});
            } else if (!zx_gap_only(img, p.first, p.end)) {
                out->push_back({p.first, "Signal"});
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void zx_pulse_builder::standard_block(const uint8_t* p, uint32_t len, uint32_t pause_ms) {
    pulses(ZX_PILOT, len && p[0] < 0x80 ? ZX_PILOT_HEADER : ZX_PILOT_DATA);
    pulse(ZX_SYNC1);
    pulse(ZX_SYNC2);
    data(p, len, ZX_BIT0, ZX_BIT1);
    pause(pause_ms);
}

namespace {

// Duration of pulse i in T-states; silence counts as an endless held level.
uint64_t tstates(const tape_image* img, uint32_t i) {
    uint32_t w = img->pulses[i];
    if (tape_pulse_level(w) == 0) return UINT64_MAX;
    uint64_t d = tape_pulse_duration(w);
    return img->clock == ZX_TAPE_CLOCK ? d : d * ZX_TAPE_CLOCK / img->clock;
}

bool is_pilot(uint64_t t) { return t >= 1730 && t <= 2610; }
bool is_sync(uint64_t t) { return t >= 300 && t <= 1100; }
// 0 or 1 for a half of a bit, -1 for neither.
int bit_class(uint64_t t) {
    if (t < 400 || t > 2400) return -1;
    return t < 1283 ? 0 : 1;
}

}  // namespace

bool zx_decode_block(const tape_image* img, uint32_t from, uint32_t skip, uint32_t min_pilot, zx_std_block* out) {
    const uint32_t n = img->count;
    uint32_t i = from;
    for (uint32_t s = 0; s < skip && i < n && !is_pilot(tstates(img, i)); ++s) ++i;
    out->start = i;
    out->bytes.clear();
    out->bits = 0;
    while (i < n && is_pilot(tstates(img, i))) ++i;
    out->pilot = i - out->start;
    out->end = i;
    if (out->pilot < min_pilot || i + 2 > n) return false;
    if (!is_sync(tstates(img, i)) || !is_sync(tstates(img, i + 1))) return false;
    i += 2;
    uint8_t byte = 0;
    uint32_t bits = 0;
    uint32_t byte_end = i;
    try {
        while (i < n) {
            int a = bit_class(tstates(img, i));
            if (a < 0) break;
            // The second half of a byte's last bit may run on into the held
            // level that follows when nothing ended it: the bit still
            // counts, and the long pulse belongs to the gap.
            bool last = i + 1 >= n;
            uint64_t tb = last ? 0 : tstates(img, i + 1);
            int b = last ? -1 : bit_class(tb);
            bool runs_on = !last && b < 0 && tb > 2400 && bits % 8 == 7;
            if (b != a && !runs_on) break;
            byte = uint8_t(byte << 1 | a);
            i += runs_on ? 1 : 2;
            if (++bits % 8 == 0) {
                out->bytes.push_back(byte);
                byte_end = i;
            }
            if (runs_on) break;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Pulses after the last whole byte (the saving routine's own edges on
    // its way out) belong to the gap.
    out->bits = bits / 8 * 8;
    out->end = byte_end;
    return bits >= 8;
}

uint64_t zx_tstates(const tape_image* img, uint32_t first, uint32_t end) {
    uint64_t sum = 0;
    for (uint32_t i = first; i < end && i < img->count; ++i) {
        uint64_t d = tape_pulse_duration(img->pulses[i]);
        sum += img->clock == ZX_TAPE_CLOCK ? d : d * ZX_TAPE_CLOCK / img->clock;
    }
    return sum;
}

bool zx_gap_only(const tape_image* img, uint32_t first, uint32_t end) {
    uint32_t stray = 0;
    for (uint32_t i = first; i < end; ++i)
        if (tstates(img, i) < ZX_MS && ++stray > 4) return false;
    return true;
}

bool zx_split_standard(const tape_image* img, std::vector<zx_tape_part>* parts) {
    try {
        parts->clear();
        uint32_t i = 0, raw = 0;
        auto flush_raw = [&](uint32_t to) {
            if (to > raw) {
                zx_tape_part p;
                p.first = raw;
                p.end = to;
                parts->push_back(std::move(p));
            }
        };
        while (i < img->count) {
            zx_tape_part p;
            bool ok = zx_decode_block(img, i, 0, 256, &p.block);
            if (ok && p.block.bits % 8 == 0) {
                flush_raw(i);
                p.is_block = true;
                p.first = i;
                p.end = p.block.end;
                i = raw = p.block.end;
                parts->push_back(std::move(p));
            } else {
                // Nothing decodes from inside a pilot that failed either.
                i = p.block.pilot ? p.block.start + p.block.pilot : i + 1;
            }
        }
        flush_raw(img->count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
