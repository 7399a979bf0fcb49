// TZX: Spectrum tape blocks that describe the signal (standard and turbo
// data, tones, pulse sequences, direct and CSW recordings, generalized
// data), with flow control (jumps, loops, calls) and text. Read into pulses
// at 3.5 MHz by playing the blocks in their flow order; text and
// information blocks become comment lines. Written as standard-speed
// blocks where the pulses decode as such and direct recording elsewhere.
#include <cstring>

#include "tape/tape_formats.h"
#include "tape/tape_internal.h"
#include "tape/tape_spectrum.h"

namespace {

constexpr char TZX_MAGIC[] = "ZXTape!\x1A";
// Blocks played at most: a flow that loops for ever ends here as a fault.
constexpr uint32_t TZX_MAX_STEPS = 1u << 20;
// Symbols of generalized data blocks played at most in one file.
constexpr uint64_t TZX_MAX_SYMBOLS = 1u << 26;

uint32_t le24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

// Size of the block at o, its ID byte included; 0 when it does not fit in
// the file.
uint64_t block_size(const uint8_t* p, size_t size, size_t o) {
    const uint64_t avail = size - o - 1;
    const uint8_t* q = p + o + 1;
    auto need = [&](uint64_t n) { return avail >= n; };
    uint64_t body;
    switch (p[o]) {
    case 0x10: if (!need(4)) return 0; body = 4 + get_le16(q + 2); break;
    case 0x11: if (!need(0x12)) return 0; body = 0x12 + uint64_t(le24(q + 0x0F)); break;
    case 0x12: body = 4; break;
    case 0x13: if (!need(1)) return 0; body = 1 + 2 * uint64_t(q[0]); break;
    case 0x14: if (!need(0x0A)) return 0; body = 0x0A + uint64_t(le24(q + 7)); break;
    case 0x15: if (!need(8)) return 0; body = 8 + uint64_t(le24(q + 5)); break;
    case 0x20: case 0x23: case 0x24: body = 2; break;
    case 0x21: case 0x30: if (!need(1)) return 0; body = 1 + uint64_t(q[0]); break;
    case 0x22: case 0x25: case 0x27: body = 0; break;
    case 0x26: if (!need(2)) return 0; body = 2 + 2 * uint64_t(get_le16(q)); break;
    case 0x28: case 0x32: if (!need(2)) return 0; body = 2 + uint64_t(get_le16(q)); break;
    case 0x31: if (!need(2)) return 0; body = 2 + uint64_t(q[1]); break;
    case 0x33: if (!need(1)) return 0; body = 1 + 3 * uint64_t(q[0]); break;
    case 0x34: body = 8; break;
    case 0x35: if (!need(0x14)) return 0; body = 0x14 + uint64_t(get_le32(q + 0x10)); break;
    case 0x40: if (!need(4)) return 0; body = 4 + uint64_t(le24(q + 1)); break;
    case 0x5A: body = 9; break;
    default:  // every other block, known or not, starts with its length
        if (!need(4)) return 0;
        body = 4 + uint64_t(get_le32(q));
        break;
    }
    return need(body) ? body + 1 : 0;
}

// Printable text of a block as one comment line per line of the text.
void add_text(tape_image* img, const char* label, const uint8_t* p, size_t n) {
    std::string line = label;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c == 0x0D || c == 0x0A) {
            tape_add_text(img, line.c_str());
            line.assign(std::strlen(label), ' ');
        } else {
            line.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
        }
    }
    tape_add_text(img, line.c_str());
}

const char* info_label(uint8_t id) {
    static const char* const names[] = {"title: ",    "publisher: ", "author: ",     "year: ",    "language: ",
                                        "type: ",     "price: ",     "protection: ", "origin: "};
    return id < 9 ? names[id] : "comment: ";
}

// The browser's label of a block that carries signal; empty for the others.
std::string block_label(uint8_t id, const uint8_t* q, uint64_t body) {
    char buf[64];
    switch (id) {
    case 0x10: return zx_block_label(q + 4, get_le16(q + 2));
    case 0x11: return zx_block_label(q + 0x12, le24(q + 0x0F)) + " (turbo)";
    case 0x12: return "Pure tone";
    case 0x13: return "Pulse sequence";
    case 0x14: std::snprintf(buf, sizeof buf, "Pure data, %u bytes", unsigned(le24(q + 7))); return buf;
    case 0x15: return "Direct recording";
    case 0x18: return "CSW recording";
    case 0x19: return body > 4 ? "Generalized data" : "";
    default: return "";
    }
}

struct tzx_player {
    const uint8_t* p;
    size_t size;
    tape_image* img;
    zx_pulse_builder b;
    bool after_pause = false;
    uint64_t symbols = 0;

    tzx_player(const uint8_t* data, size_t n, tape_image* i) : p(data), size(n), img(i), b(i) {}

    bool room() const { return b.ok && img->count <= ZX_MAX_PULSES; }
    void pause(uint32_t ms) {
        b.pause(ms);
        after_pause = ms != 0 || after_pause;
    }
    void pulsed() { after_pause = false; }

    // Plays one symbol of a generalized data block: its first pulse's level
    // from the flags, the rest alternating, a length of 0 ending it early.
    // The image keeps each symbol's pulses once.
    bool symbol(const uint8_t* def, uint32_t npulses) {
        if (++symbols > TZX_MAX_SYMBOLS) return false;
        uint32_t flags = def[0] & 3;
        uint32_t words[255], n = 0;
        for (uint32_t k = 0; k < npulses; ++k) {
            uint32_t t = get_le16(def + 1 + 2 * k);
            if (t == 0) break;
            int lv = -b.level;
            if (k == 0) lv = flags == 0 ? -b.level : flags == 1 ? b.level : flags == 2 ? -1 : 1;
            b.level = lv;
            words[n++] = t << 2 | tape_level_code(lv);
        }
        if (n != 0) {
            if (tape_add_symbol(img, words, n)) b.ok = false;
            pulsed();
        }
        return room();
    }

    bool generalized(const uint8_t* q, uint64_t len) {
        if (len < 14) return false;
        const uint8_t* end = q + len;
        uint32_t pause_ms = get_le16(q);
        uint32_t totp = get_le32(q + 2), npp = q[6], asp = q[7] ? q[7] : 256;
        uint32_t totd = get_le32(q + 8), npd = q[12], asd = q[13] ? q[13] : 256;
        const uint8_t* at = q + 14;
        auto left = [&] { return uint64_t(end - at); };
        if (totp) {
            uint64_t defsize = 1 + 2 * uint64_t(npp);
            if (left() < defsize * asp) return false;
            const uint8_t* defs = at;
            at += defsize * asp;
            if (left() / 3 < totp) return false;
            for (uint32_t i = 0; i < totp; ++i, at += 3) {
                uint32_t sym = at[0], rep = get_le16(at + 1);
                if (sym >= asp) return false;
                for (uint32_t r = 0; r < rep; ++r)
                    if (!symbol(defs + defsize * sym, npp)) return false;
            }
        }
        if (totd) {
            uint64_t defsize = 1 + 2 * uint64_t(npd);
            if (left() < defsize * asd) return false;
            const uint8_t* defs = at;
            at += defsize * asd;
            uint32_t nb = 0;
            while ((1u << nb) < asd) ++nb;
            if ((uint64_t(nb) * totd + 7) / 8 > left()) return false;
            if (nb == 0 && totd > TZX_MAX_SYMBOLS) return false;
            uint64_t bit = 0;
            for (uint32_t i = 0; i < totd; ++i) {
                uint32_t sym = 0;
                for (uint32_t k = 0; k < nb; ++k, ++bit) sym = sym << 1 | ((at[bit >> 3] >> (7 - (bit & 7))) & 1);
                if (sym >= asd) return false;
                if (!symbol(defs + defsize * sym, npd)) return false;
            }
        }
        if (tape_end_symbols(img)) b.ok = false;
        pause(pause_ms);
        return room();
    }

    // Samples of `tps` T-states, one bit each (1 high), MSB first.
    // The pulses go in as symbols: a block called again and again in any
    // order is kept once.
    bool direct(const uint8_t* d, uint32_t len, uint32_t tps, uint32_t used) {
        tape_symbol_feed f(img);
        int run_level = 0;
        uint64_t run = 0;
        for (uint32_t i = 0; i < len; ++i) {
            uint32_t bits = i + 1 == len ? used : 8;
            for (uint32_t k = 0; k < bits; ++k) {
                int lv = (d[i] << k) & 0x80 ? 1 : -1;
                if (lv != run_level && run) {
                    b.level = run_level;
                    if (f.add(run * tps, run_level)) b.ok = false;
                    pulsed();
                    run = 0;
                }
                run_level = lv;
                ++run;
            }
            if (!room()) return false;
        }
        if (run) {
            b.level = run_level;
            if (f.add(run * tps, run_level)) b.ok = false;
            pulsed();
        }
        if (f.end()) b.ok = false;
        return room();
    }

    // A pulse sequence, as symbols like a direct recording.
    void sequence(const uint8_t* q) {
        tape_symbol_feed f(img);
        for (uint32_t k = 0; k < q[0]; ++k) {
            const uint32_t t = get_le16(q + 1 + 2 * k);
            b.level = -b.level;  // a pulse of 0 ticks only turns the level
            if (t && f.add(t, b.level)) b.ok = false;
        }
        if (f.end()) b.ok = false;
        if (q[0]) pulsed();
    }

    bool csw(const uint8_t* q, uint64_t len) {
        if (len < 10) return false;
        uint32_t pause_ms = get_le16(q);
        uint32_t rate = le24(q + 2);
        uint32_t comp = q[5];
        if (rate == 0 || (comp != 1 && comp != 2)) return false;
        csw_rle r(img, rate, -b.level);
        bool ok = comp == 1 ? csw_rle_feed(&r, q + 10, len - 10) : csw_inflate(&r, q + 10, len - 10);
        if (!ok || r.feed.end()) return false;
        if (r.pulses) pulsed();
        b.level = -r.level;
        pause(pause_ms);
        return room();
    }

    bool run();
};

bool tzx_player::run() {
    if (size < 10 || std::memcmp(p, TZX_MAGIC, 8) != 0) return false;
    std::vector<size_t> offs;
    try {
        for (size_t o = 10; o < size;) {
            uint64_t n = block_size(p, size, o);
            if (n == 0) return false;  // cut short
            offs.push_back(o);
            o += size_t(n);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int64_t count = int64_t(offs.size());
    std::vector<bool> listed;
    try {
        listed.assign(offs.size(), false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    int64_t cur = 0;
    int64_t loop_start = -1;
    uint32_t loop_left = 0;
    int64_t call_base = -1;
    uint32_t call_k = 0;
    uint32_t steps = 0;
    while (cur < count) {
        if (++steps > TZX_MAX_STEPS) return false;
        const size_t o = offs[size_t(cur)];
        const uint8_t* q = p + o + 1;
        const uint64_t body = block_size(p, size, o) - 1;
        int64_t next = cur + 1;
        // A block that carries signal goes into the browser's list the first
        // time it plays.
        if (!listed[size_t(cur)]) {
            std::string label = block_label(p[o], q, body);
            if (!label.empty()) {
                listed[size_t(cur)] = true;
                try {
                    img->blocks.push_back({img->count, std::move(label)});
                } catch (const std::bad_alloc&) {
                    return false;
                }
            }
        }
        switch (p[o]) {
        case 0x10:
            b.standard_block(q + 4, get_le16(q + 2), 0);
            if (get_le16(q + 2)) pulsed();
            pause(get_le16(q));
            break;
        case 0x11: {
            uint32_t len = le24(q + 0x0F);
            b.pulses(get_le16(q), get_le16(q + 0x0A));
            b.pulse(get_le16(q + 2));
            b.pulse(get_le16(q + 4));
            uint32_t used = q[0x0C] ? (q[0x0C] > 8 ? 8 : q[0x0C]) : 8;
            b.data(q + 0x12, len, get_le16(q + 6), get_le16(q + 8), used);
            pulsed();
            pause(get_le16(q + 0x0D));
            break;
        }
        case 0x12:
            b.pulses(get_le16(q), get_le16(q + 2));
            if (get_le16(q + 2)) pulsed();
            break;
        case 0x13:
            sequence(q);
            break;
        case 0x14: {
            uint32_t len = le24(q + 7);
            uint32_t used = q[4] ? (q[4] > 8 ? 8 : q[4]) : 8;
            b.data(q + 0x0A, len, get_le16(q), get_le16(q + 2), used);
            if (len) pulsed();
            pause(get_le16(q + 5));
            break;
        }
        case 0x15: {
            uint32_t used = q[4] ? (q[4] > 8 ? 8 : q[4]) : 8;
            if (!direct(q + 8, le24(q + 5), get_le16(q), used)) return false;
            pause(get_le16(q + 2));
            break;
        }
        case 0x18:
            if (!csw(q + 4, body - 4)) return false;
            break;
        case 0x19:
            if (!generalized(q + 4, body - 4)) return false;
            break;
        case 0x20:
            if (get_le16(q)) {
                pause(get_le16(q));
            } else {
                if (!after_pause) pause(1);
                if (!tape_add_stop(img)) return false;
            }
            break;
        case 0x21: add_text(img, "group: ", q + 1, q[0]); break;
        case 0x23: {
            int64_t t = cur + int16_t(get_le16(q));
            if (t < 0 || t > count) return false;
            next = t;
            break;
        }
        case 0x24:
            loop_start = cur + 1;
            loop_left = get_le16(q);
            break;
        case 0x25:
            if (loop_start >= 0 && loop_left > 1) {
                --loop_left;
                next = loop_start;
            } else {
                loop_start = -1;
            }
            break;
        case 0x26: {
            uint32_t n = get_le16(q);
            if (n == 0 || call_base >= 0) break;
            int64_t t = cur + int16_t(get_le16(q + 2));
            if (t < 0 || t > count) return false;
            call_base = cur;
            call_k = 0;
            next = t;
            break;
        }
        case 0x27:
            if (call_base >= 0) {
                const uint8_t* cq = p + offs[size_t(call_base)] + 1;
                if (++call_k < get_le16(cq)) {
                    int64_t t = call_base + int16_t(get_le16(cq + 2 + 2 * call_k));
                    if (t < 0 || t > count) return false;
                    next = t;
                } else {
                    next = call_base + 1;
                    call_base = -1;
                }
            }
            break;
        case 0x2A:
            if (!after_pause) pause(1);
            if (!tape_add_stop(img)) return false;
            break;
        case 0x2B:
            if (body >= 5) b.level = q[4] ? 1 : -1;
            break;
        case 0x30: add_text(img, "text: ", q + 1, q[0]); break;
        case 0x31: add_text(img, "message: ", q + 2, q[1]); break;
        case 0x32: {
            // The entry count is the byte after the length, when the block
            // has room for it.
            const uint32_t entries = body >= 3 ? q[2] : 0;
            const uint8_t* e = q + 3;
            const uint8_t* end = q + body;
            for (uint32_t k = 0; k < entries && end - e >= 2 && end - e - 2 >= e[1]; ++k) {
                add_text(img, info_label(e[0]), e + 2, e[1]);
                e += 2 + e[1];
            }
            break;
        }
        case 0x33: {
            char line[64];
            std::snprintf(line, sizeof line, "hardware: %u entries", unsigned(q[0]));
            tape_add_text(img, line);
            break;
        }
        case 0x35: add_text(img, "custom info: ", q, 16); break;
        case 0x5A: tape_add_text(img, "(another tape file follows)"); break;
        default: break;  // groups' ends, selections and unknown blocks: nothing to play
        }
        if (!room()) return false;
        cur = next;
    }
    // The last pulse ends with an edge, like every block before a pause.
    if (!after_pause && img->count) pause(1);
    return b.ok;
}

}  // namespace

tape_ptr tzx_read_buffer(const uint8_t* p, size_t size) {
    tape_ptr img = tape_new();
    if (!img) return nullptr;
    img->clock = ZX_TAPE_CLOCK;
    tzx_player player(p, size, img.get());
    if (!player.run()) return nullptr;
    tape_finish(img.get());
    return img;
}

tape_ptr tzx_read(FILE* f) {
    std::vector<uint8_t> data;
    if (!tape_read_all(f, &data)) return nullptr;
    return tzx_read_buffer(data.data(), data.size());
}

namespace {

// Direct recording of pulses [first, end) at 79 T-states a sample (about
// 44.3 kHz), in blocks of at most 8 MiB.
constexpr uint32_t TZX_TPS = 79;

void write_direct(tape_writer& w, const tape_image* img, uint32_t first, uint32_t end, uint32_t pause_ms) {
    std::vector<uint8_t> bits;
    uint32_t carry = 0;
    uint8_t acc = 0;
    uint32_t nacc = 0;
    auto flush_block = [&](bool last) {
        uint32_t used = nacc ? nacc : 8;
        if (nacc) bits.push_back(uint8_t(acc << (8 - nacc)));
        if (bits.empty()) return;
        w.put(0x15);
        w.put(uint8_t(TZX_TPS));
        w.put(uint8_t(TZX_TPS >> 8));
        uint32_t pm = last ? pause_ms : 0;
        w.put(uint8_t(pm));
        w.put(uint8_t(pm >> 8));
        w.put(uint8_t(used));
        w.put(uint8_t(bits.size()));
        w.put(uint8_t(bits.size() >> 8));
        w.put(uint8_t(bits.size() >> 16));
        for (uint8_t x : bits) w.put(x);
        bits.clear();
        acc = 0;
        nacc = 0;
    };
    for (uint32_t i = first; i < end && !w.failed; ++i) {
        uint64_t t = zx_tstates(img, i, i + 1);
        uint32_t bit = tape_pulse_level(img->pulses[i]) < 0 ? 0 : 1;
        uint64_t x = t + carry;
        uint64_t n = x / TZX_TPS;
        carry = uint32_t(x % TZX_TPS);
        for (uint64_t k = 0; k < n; ++k) {
            acc = uint8_t(acc << 1 | bit);
            if (++nacc == 8) {
                bits.push_back(acc);
                acc = 0;
                nacc = 0;
                if (bits.size() == (8u << 20)) flush_block(false);
            }
        }
    }
    flush_block(true);
}

}  // namespace

int tzx_write(FILE* f, const tape_image* img) {
    std::vector<zx_tape_part> parts;
    if (!zx_split_standard(img, &parts)) return 1;
    tape_writer w(f);
    for (const char* c = TZX_MAGIC; *c; ++c) w.put(uint8_t(*c));
    w.put(1);
    w.put(20);
    try {
        for (size_t k = 0; k < parts.size() && !w.failed; ++k) {
            const zx_tape_part& p = parts[k];
            if (p.is_block && p.block.bytes.size() <= 0xFFFF) {
                // A gap after the block becomes its pause.
                uint32_t pause_ms = 0;
                if (k + 1 < parts.size() && !parts[k + 1].is_block &&
                    zx_gap_only(img, parts[k + 1].first, parts[k + 1].end)) {
                    uint64_t ms = (zx_tstates(img, parts[k + 1].first, parts[k + 1].end) + ZX_MS / 2) / ZX_MS;
                    pause_ms = ms > 0xFFFF ? 0xFFFF : ms ? uint32_t(ms) : 1;
                    ++k;
                }
                const std::vector<uint8_t>& b = p.block.bytes;
                w.put(0x10);
                w.put(uint8_t(pause_ms));
                w.put(uint8_t(pause_ms >> 8));
                w.put(uint8_t(b.size()));
                w.put(uint8_t(b.size() >> 8));
                for (uint8_t x : b) w.put(x);
            } else if (zx_gap_only(img, p.first, p.end)) {
                // A gap of its own (before the first block) is a pause.
                uint64_t ms = (zx_tstates(img, p.first, p.end) + ZX_MS / 2) / ZX_MS;
                while (ms > 0) {
                    uint32_t part = ms > 0xFFFF ? 0xFFFF : uint32_t(ms);
                    ms -= part;
                    w.put(0x20);
                    w.put(uint8_t(part));
                    w.put(uint8_t(part >> 8));
                }
            } else {
                write_direct(w, img, p.first, p.end, 0);
            }
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return w.finish();
}
