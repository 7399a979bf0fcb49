// CSW: a square wave as the lengths of its pulses in samples. Versions 1
// (RLE) and 2 (RLE or Z-RLE, the RLE bytes deflated with zlib). Each RLE
// byte is a pulse length; a 0 is followed by a 32-bit length. Pulses
// alternate from the initial polarity in the header. The image clock is the
// sample rate, so no time is lost in conversion.
#include <zlib.h>

#include <cstring>

#include "tape/tape_formats.h"
#include "tape/tape_internal.h"
#include "tape/tape_spectrum.h"

namespace {

constexpr char CSW_MAGIC[] = "Compressed Square Wave\x1A";
constexpr size_t CSW_MAGIC_LEN = 23;

}  // namespace

bool csw_rle_feed(csw_rle* r, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (r->want) {
            r->long_len |= uint32_t(p[i]) << (8 * (4 - r->want));
            if (--r->want) continue;
            if (!r->emit(r->long_len)) return false;
            continue;
        }
        if (p[i] == 0) {
            r->want = 4;
            r->long_len = 0;
            continue;
        }
        if (!r->emit(p[i])) return false;
    }
    return true;
}

bool csw_rle::emit(uint32_t samples) {
    if (++pulses > ZX_MAX_PULSES) return false;
    if (samples == 0) {  // no time: only the level turns
        level = -level;
        return true;
    }
    if (rate == img->clock) {
        if (feed.add(samples, level)) return false;
    } else {
        uint32_t t = clock_convert(samples, rate, img->clock, &carry);
        if (t && feed.add(t, level)) return false;
    }
    level = -level;
    return true;
}

bool csw_inflate(csw_rle* r, const uint8_t* p, size_t n) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return false;
    uint8_t out[65536];
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = uInt(n);
    bool ok = true;
    for (;;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        int rc = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof out - z.avail_out;
        if (!csw_rle_feed(r, out, got)) {
            ok = false;
            break;
        }
        if (rc == Z_STREAM_END) break;
        // Data that ends early or is damaged: the pulses so far stay.
        if (rc != Z_OK) break;
    }
    inflateEnd(&z);
    return ok;
}

tape_ptr csw_read_buffer(const uint8_t* p, size_t size) {
    if (size < 0x20 || std::memcmp(p, CSW_MAGIC, CSW_MAGIC_LEN) != 0) return nullptr;
    uint32_t major = p[0x17];
    uint32_t rate, compression, flags;
    size_t data;
    if (major == 1) {
        rate = get_le16(p + 0x19);
        compression = p[0x1B];
        flags = p[0x1C];
        data = 0x20;
    } else if (major == 2) {
        if (size < 0x34) return nullptr;
        rate = get_le32(p + 0x19);
        compression = p[0x21];
        flags = p[0x22];
        data = 0x34 + size_t(p[0x23]);
        if (data > size) return nullptr;
    } else {
        return nullptr;
    }
    if (rate == 0 || (compression != 1 && !(compression == 2 && major == 2))) return nullptr;
    tape_ptr img = tape_new();
    if (!img) return nullptr;
    img->clock = rate;
    csw_rle r(img.get(), rate, (flags & 1) ? 1 : -1);
    bool ok = compression == 1 ? csw_rle_feed(&r, p + data, size - data) : csw_inflate(&r, p + data, size - data);
    if (!ok || r.feed.end()) return nullptr;
    tape_finish(img.get());
    return img;
}

tape_ptr csw_read(FILE* f) {
    std::vector<uint8_t> data;
    if (!tape_read_all(f, &data)) return nullptr;
    return csw_read_buffer(data.data(), data.size());
}

// Version 2, Z-RLE, at the image clock. Neighbouring pulses that read the
// same (silence and high) are one pulse.
int csw_write(FILE* f, const tape_image* img) {
    std::vector<uint8_t> rle;
    uint32_t total = 0;
    int first_level = 0;
    try {
        auto put_len = [&](uint64_t d) {
            while (d) {
                uint32_t part = d > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(d);
                d -= part;
                if (part < 256) {
                    rle.push_back(uint8_t(part));
                } else {
                    rle.push_back(0);
                    for (int k = 0; k < 4; ++k) rle.push_back(uint8_t(part >> (8 * k)));
                }
                ++total;
                // A pulse longer than one length goes on after a pulse of
                // no time at the other level.
                if (d) {
                    rle.push_back(0);
                    for (int k = 0; k < 4; ++k) rle.push_back(0);
                    ++total;
                }
            }
        };
        uint64_t run = 0;
        int cur = 0;
        for (uint32_t i = 0; i < img->count; ++i) {
            int lv = tape_pulse_level(img->pulses[i]) < 0 ? -1 : 1;
            uint32_t d = tape_pulse_duration(img->pulses[i]);
            if (i == 0) {
                cur = first_level = lv;
            } else if (lv != cur) {
                put_len(run);
                run = 0;
                cur = lv;
            }
            run += d;
        }
        if (run) put_len(run);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    uLongf zsize = compressBound(uLong(rle.size()));
    std::vector<uint8_t> z;
    try {
        z.resize(zsize ? zsize : 1);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    if (compress2(z.data(), &zsize, rle.data(), uLong(rle.size()), Z_BEST_COMPRESSION) != Z_OK) return 1;
    uint8_t h[0x34] = {};
    std::memcpy(h, CSW_MAGIC, CSW_MAGIC_LEN);
    h[0x17] = 2;
    h[0x18] = 0;
    put_le32(h + 0x19, img->clock);
    put_le32(h + 0x1D, total);
    h[0x21] = 2;
    h[0x22] = first_level > 0 ? 1 : 0;
    h[0x23] = 0;
    std::memcpy(h + 0x24, "zxorv", 5);
    if (std::fwrite(h, 1, sizeof h, f) != sizeof h) return 1;
    if (zsize && std::fwrite(z.data(), 1, zsize, f) != zsize) return 1;
    return 0;
}
