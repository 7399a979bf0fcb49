// Foreign tape formats: WAV, raw signed 8-bit PCM, Commodore raw tape and
// IBM PC cassette bit files. None carries the image clock: readers use the
// conversion clocks in tape_clocks, writers the image's own clock.
#include <array>
#include <cstring>
#include <vector>

#include "tape/tape_formats.h"
#include "tape/tape_internal.h"

namespace {

// Reads exactly n bytes.
bool read_exact(FILE* f, void* buf, size_t n) { return std::fread(buf, 1, n, f) == n; }

// Skips n bytes by reading them (works on any stream).
bool skip_bytes(FILE* f, uint64_t n) {
    uint8_t buf[4096];
    while (n > 0) {
        size_t k = n < sizeof buf ? size_t(n) : sizeof buf;
        if (!read_exact(f, buf, k)) return false;
        n -= k;
    }
    return true;
}

// The writers' size check: true (after the message) when the output would
// exceed TAPE_MAX_OUTPUT.
bool oversize(const char* format, tape_type type, const tape_image* img) {
    uint64_t n = tape_output_size(type, img);
    if (n <= TAPE_MAX_OUTPUT) return false;
    if (n == UINT64_MAX)
        std::fprintf(stderr, "%s: the output would exceed the limit of 4 GiB; nothing written\n", format);
    else
        std::fprintf(stderr, "%s: the output would take %llu bytes, more than the limit of 4 GiB; nothing written\n",
                     format, (unsigned long long)n);
    return true;
}

// x * mul / div, or UINT64_MAX when that does not fit.
uint64_t scale(uint64_t x, uint64_t mul, uint64_t div) {
    unsigned __int128 v = (unsigned __int128)x * mul / (div ? div : 1);
    return v > UINT64_MAX ? UINT64_MAX : uint64_t(v);
}

tape_ptr new_image(uint32_t clock) {
    tape_ptr img = tape_new();
    if (img) img->clock = clock ? clock : 1;
    return img;
}

// ---- WAV import ----------------------------------------------------------

struct wav_format {
    bool seen = false;
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
};

// Zero-crossing detector: runs of one sign become pulses; a run whose peak
// stays below 256 becomes silence.
struct wav_runs {
    tape_image* img;
    uint64_t clock, rate;
    int sign = 0;  // 0 before the first run
    uint64_t len = 0, rem = 0;
    uint32_t peak = 0;
    int32_t prev = 0;

    // The run before the first sign change may be empty: a file that
    // starts with a nonzero sample begins with a silence of 0 ticks.
    bool emit() {
        int level = peak < 256 ? 0 : sign;
        return tape_add_long(img, len, level) == 0;
    }
    void add_ticks(uint64_t x) {
        len += (rem + x) / rate;
        rem = (rem + x) % rate;
    }
    bool sample(int32_t s) {
        int sg = s >= 0 ? 1 : -1;
        uint32_t mag = uint32_t(s < 0 ? -s : s);
        uint32_t pmag = uint32_t(prev < 0 ? -prev : prev);
        if (sg == sign || pmag + mag == 0) {
            if (sg == sign) {
                if (mag > peak) peak = mag;
            } else {
                peak = mag;
            }
            add_ticks(clock);
        } else {
            uint64_t x = uint64_t(pmag) * clock / (pmag + mag);
            add_ticks(x);
            if (!emit()) return false;
            len = 0;
            add_ticks(clock - x);
            sign = sg;
            peak = mag;
        }
        prev = s;
        return true;
    }
    bool finish() {
        if (len == 0) return true;
        int last = prev >= 0 ? 1 : -1;
        return tape_add_long(img, len + (rate / 2 + rem) / rate, last) == 0;
    }
};

bool wav_data(FILE* f, tape_image* img, const wav_format& fmt, uint32_t size) {
    uint32_t bps = (fmt.bits + 7) / 8;
    uint64_t frame = uint64_t(fmt.channels) * bps;
    if (frame > 256) return false;
    wav_runs runs{img, img->clock, fmt.rate};
    uint8_t buf[65536];
    const uint32_t per_block = uint32_t(sizeof buf / frame);
    uint32_t frames = uint32_t(size / frame);
    for (uint32_t done = 0; done < frames;) {
        uint32_t n = frames - done < per_block ? frames - done : per_block;
        if (!read_exact(f, buf, size_t(n * frame))) return false;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = buf + i * frame;
            int32_t s;
            if (fmt.bits <= 8)
                s = int16_t(uint16_t((p[0] ^ 0x80) * 257));
            else
                s = int16_t(uint16_t(get_le16(p)));
            if (!runs.sample(s)) return false;
        }
        done += n;
    }
    if (!runs.finish()) return false;
    return skip_bytes(f, size - uint64_t(frames) * frame);
}

bool wav_fmt(FILE* f, wav_format* fmt, uint32_t size) {
    if (fmt->seen || size < 16) return false;
    uint8_t b[64];
    uint32_t n = size < 64 ? size : 64;
    if (!read_exact(f, b, n)) return false;
    uint32_t tag = get_le16(b);
    if (tag == 0xFFFE) {
        if (size < 40 || get_le16(b + 16) < 22) return false;
        tag = get_le16(b + 24);
    }
    if (tag != 1) {
        std::fprintf(stderr, "wav: unsupported sample format (%u)", unsigned(tag));
        return false;
    }
    fmt->channels = get_le16(b + 2);
    fmt->rate = get_le32(b + 4);
    fmt->bits = get_le16(b + 14);
    if (fmt->rate == 0 || fmt->channels == 0 || fmt->bits < 1 || fmt->bits > 16) return false;
    fmt->seen = true;
    return skip_bytes(f, size - n);
}

bool wav_body(FILE* f, tape_image* img) {
    uint8_t h[12];
    if (!read_exact(f, h, 12)) return false;
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) return false;
    uint32_t n = get_le32(h + 4);
    if (n < 4) return false;
    uint64_t remaining = n - 4;
    wav_format fmt;
    while (remaining > 7) {
        uint8_t c[8];
        if (!read_exact(f, c, 8)) return false;
        remaining -= 8;
        uint32_t size = get_le32(c + 4);
        if (size > remaining) return false;
        bool ok;
        if (std::memcmp(c, "fmt ", 4) == 0) {
            ok = wav_fmt(f, &fmt, size);
        } else if (std::memcmp(c, "data", 4) == 0) {
            ok = fmt.seen && wav_data(f, img, fmt, size);
        } else {
            ok = skip_bytes(f, size);
        }
        if (!ok) return false;
        remaining -= size;
        // Chunks of odd size are followed by a pad byte.
        if ((size & 1) && remaining > 7) {
            if (!skip_bytes(f, 1)) return false;
            remaining -= 1;
        }
    }
    return true;
}

}  // namespace

tape_ptr wav_tape_read(FILE* f) {
    tape_ptr img = new_image(tape_clocks.wav_clock);
    if (!img || !wav_body(f, img.get())) return nullptr;
    tape_finish(img.get());
    return img;
}

// ---- WAV export ----------------------------------------------------------

constexpr uint32_t WAV_RATE = 48000;

int wav_tape_write(FILE* f, const tape_image* img) {
    constexpr uint32_t RATE = WAV_RATE;
    if (oversize("wav", TAPE_WAV, img)) return 1;
    uint8_t header[44] = {};
    if (std::fwrite(header, 1, 44, f) != 44) return 1;
    tape_writer w(f);
    const int64_t clock = img->clock;
    int64_t phase = 0;
    int64_t prev = 0;
    uint64_t samples = 0;
    auto put_sample = [&](int64_t v) {
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        w.put(uint8_t(uint16_t(v)));
        w.put(uint8_t(uint16_t(v) >> 8));
        ++samples;
    };
    for (uint32_t i = 0; i < img->count; ++i) {
        int lv = tape_pulse_level(img->pulses[i]);
        int64_t v = lv > 0 ? 16384 : lv < 0 ? -16384 : 0;
        // The first sample of a pulse blends the previous value and this one
        // by where the pulse began within the sample period.
        int64_t blend = (phase * prev + (clock - phase) * v) / clock;
        bool first = true;
        uint32_t d = tape_pulse_duration(img->pulses[i]);
        while (d > 0) {
            uint32_t step = d < 256 ? d : 256;
            d -= step;
            phase += int64_t(RATE) * step;
            while (phase >= clock) {
                phase -= clock;
                put_sample(first ? blend : v);
                prev = first ? blend : v;
                first = false;
            }
        }
        if (first) prev = blend;
    }
    if (phase >= clock / 2) put_sample(0);
    if (w.finish()) return 1;

    uint64_t bytes64 = samples * 2;
    uint32_t bytes = bytes64 > UINT32_MAX - 36 ? UINT32_MAX - 36 : uint32_t(bytes64);
    std::memcpy(header, "RIFF", 4);
    put_le32(header + 4, bytes + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le32(header + 16, 16);
    put_le16(header + 20, 1);
    put_le16(header + 22, 1);
    put_le32(header + 24, RATE);
    put_le32(header + 28, RATE * 2);
    put_le16(header + 32, 2);
    put_le16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put_le32(header + 40, bytes);
    if (std::fseek(f, 0, SEEK_SET) != 0) return 1;
    if (std::fwrite(header, 1, 44, f) != 44) return 1;
    if (std::fseek(f, 0, SEEK_END) != 0) return 1;
    return 0;
}

// ---- raw PCM ---------------------------------------------------------------

tape_ptr pcm_tape_read(FILE* f) {
    tape_ptr img = new_image(tape_clocks.pcm_clock);
    if (!img) return nullptr;
    const uint64_t clock = img->clock;
    const uint64_t rate = tape_clocks.pcm_srate ? tape_clocks.pcm_srate : 1;
    const int hi = tape_clocks.pcm_polarity ? 1 : -1;
    auto level_of = [&](int u) { return u == 0 ? 0 : u < 128 ? hi : -hi; };
    uint8_t buf[65536];
    bool first = true;
    int cur = 0;
    uint64_t len = 0, rem = 0;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            int lv = level_of(buf[i]);
            if (first) {  // the first byte only sets the level
                first = false;
                cur = lv;
                continue;
            }
            len += (rem + clock) / rate;
            rem = (rem + clock) % rate;
            if (lv != cur) {
                if (tape_add_long(img.get(), len, cur)) return nullptr;
                len = 0;
                cur = lv;
            }
        }
    }
    if (len > 0 && tape_add_long(img.get(), len, cur)) return nullptr;
    if (std::ferror(f)) return nullptr;
    tape_finish(img.get());
    return img;
}

int pcm_tape_write(FILE* f, const tape_image* img) {
    if (oversize("pcm", TAPE_PCM, img)) return 1;
    tape_writer w(f);
    const uint32_t rate = tape_clocks.pcm_srate ? tape_clocks.pcm_srate : 1;
    const uint8_t shift = tape_clocks.pcm_polarity ? 0 : 128;
    uint32_t carry = 0;
    for (uint32_t i = 0; i < img->count && !w.failed; ++i) {
        uint32_t n = clock_convert(tape_pulse_duration(img->pulses[i]), img->clock, rate, &carry);
        uint8_t b = uint8_t((tape_pulse_level(img->pulses[i]) < 0 ? 0xC0 : 0x40) - shift);
        for (uint32_t k = 0; k < n; ++k) w.put(b);
    }
    return w.finish();
}

// ---- Commodore raw tape -------------------------------------------------

tape_ptr ctap_read(FILE* f) {
    tape_ptr img = new_image(tape_clocks.tap_clock);
    if (!img) return nullptr;
    uint8_t h[20];
    if (!read_exact(f, h, 20)) return nullptr;
    if (std::memcmp(h, "C64-TAPE-RAW", 12) != 0 && std::memcmp(h, "C16-TAPE-RAW", 12) != 0)
        return nullptr;
    uint32_t version = h[12];
    if (version > 2) return nullptr;
    uint32_t left = get_le32(h + 16);
    int half_level = -1;  // version 2: halves alternate, starting low
    while (left > 0) {
        int b = std::fgetc(f);
        if (b == EOF) return nullptr;
        --left;
        uint32_t n;
        if (b != 0) {
            n = uint32_t(b) * 8;
        } else if (version == 0) {
            n = 2048;
        } else {
            uint8_t x[3];
            if (left < 3 || !read_exact(f, x, 3)) return nullptr;
            left -= 3;
            n = uint32_t(x[0]) | (uint32_t(x[1]) << 8) | (uint32_t(x[2]) << 16);
        }
        if (version == 2) {
            if (tape_add_pulse(img.get(), n, half_level)) return nullptr;
            half_level = -half_level;
        } else if (tape_add_pulse(img.get(), n >> 1, -1) || tape_add_pulse(img.get(), n - (n >> 1), 1)) {
            return nullptr;
        }
    }
    tape_finish(img.get());
    return img;
}

namespace {

// The data bytes of a version-1 TAP file for the image, each handed to put.
template <typename Put>
void ctap_data(const tape_image* img, Put put) {
    auto put_long = [&](uint32_t c) {
        put(0);
        put(uint8_t(c));
        put(uint8_t(c >> 8));
        put(uint8_t(c >> 16));
    };
    uint64_t carry = 0;
    uint32_t i = 0;
    while (i < img->count) {
        uint64_t c = carry;
        while (i < img->count && tape_pulse_level(img->pulses[i]) < 0) c += tape_pulse_duration(img->pulses[i++]);
        while (i < img->count && tape_pulse_level(img->pulses[i]) >= 0) c += tape_pulse_duration(img->pulses[i++]);
        if (c == 0) continue;
        carry = 0;
        // A cycle too long for three bytes is written as several.
        while (c > 0xFFFFFF) {
            put_long(0xFFFFFF);
            c -= 0xFFFFFF;
        }
        if (c > 2047) {
            put_long(uint32_t(c));
        } else if (c < 8) {
            carry = c;  // its byte would be 0: the ticks go to the next cycle
        } else {
            put(uint8_t(c >> 3));
            carry = c & 7;
        }
    }
}

// Data bytes of the TAP file without writing them: cycles too long for
// three bytes are counted, not walked.
uint64_t ctap_data_size(const tape_image* img) {
    uint64_t n = 0, carry = 0;
    uint32_t i = 0;
    while (i < img->count) {
        uint64_t c = carry;
        while (i < img->count && tape_pulse_level(img->pulses[i]) < 0) c += tape_pulse_duration(img->pulses[i++]);
        while (i < img->count && tape_pulse_level(img->pulses[i]) >= 0) c += tape_pulse_duration(img->pulses[i++]);
        if (c == 0) continue;
        carry = 0;
        uint64_t full = (c - 1) / 0xFFFFFF;  // pieces of 0xFFFFFF before the rest
        n += 4 * full;
        c -= full * 0xFFFFFF;
        if (c > 2047) {
            n += 4;
        } else if (c < 8) {
            carry = c;
        } else {
            n += 1;
            carry = c & 7;
        }
    }
    return n;
}

}  // namespace

int ctap_write(FILE* f, const tape_image* img) {
    if (oversize("tap", TAPE_TAP, img)) return 1;
    uint8_t h[20] = {};
    if (std::fwrite(h, 1, 20, f) != 20) return 1;
    tape_writer w(f);
    uint64_t written = 0;
    ctap_data(img, [&](uint8_t b) {
        w.put(b);
        ++written;
    });
    if (w.finish()) return 1;
    std::memcpy(h, "C64-TAPE-RAW", 12);
    h[12] = 1;
    put_le32(h + 16, written > UINT32_MAX ? UINT32_MAX : uint32_t(written));
    if (std::fseek(f, 0, SEEK_SET) != 0) return 1;
    if (std::fwrite(h, 1, 20, f) != 20) return 1;
    if (std::fseek(f, 0, SEEK_END) != 0) return 1;
    return 0;
}

// ---- IBM PC cassette bits -------------------------------------------------

tape_ptr pccas_read(FILE* f) {
    tape_ptr img = new_image(tape_clocks.cas_clock);
    if (!img) return nullptr;
    const uint32_t g1 = img->clock / 1000, g0 = img->clock / 2000;
    // Each bit a symbol of its two halves: the image keeps the two kinds once.
    auto cycle = [](uint32_t g) {
        return std::array<uint32_t, 2>{(g >> 1) << 2 | TAPE_CODE_LOW, (g - (g >> 1)) << 2 | TAPE_CODE_HIGH};
    };
    const std::array<uint32_t, 2> bits[2] = {cycle(g0), cycle(g1)};
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        for (int bit = 7; bit >= 0; --bit)
            if (tape_add_symbol(img.get(), bits[(c >> bit) & 1].data(), 2)) return nullptr;
    }
    if (std::ferror(f) || tape_end_symbols(img.get())) return nullptr;
    tape_finish(img.get());
    return img;
}

namespace {

// The bits of a cassette bit file for the image: put(b) for single bits,
// zeros(n) for a run of n 0 bits (a silence).
template <typename Bit, typename Zeros>
void pccas_bits(const tape_image* img, Bit put_bit, Zeros zeros) {
    const uint64_t k = img->clock;
    const uint64_t p0 = k / 2000;
    const uint64_t limit = 2 * (k / 1000);
    const uint64_t threshold = (k / 1000 + k / 2000) / 2;
    uint64_t s = 0;
    for (uint32_t i = 0; i < img->count; ++i) {
        s += tape_pulse_duration(img->pulses[i]);
        int lv = tape_pulse_level(img->pulses[i]);
        if (lv > 0 && s <= limit) {
            if (!put_bit(s >= threshold ? 1 : 0)) return;
            s = 0;
        } else if (lv < 0 && s <= limit) {
            continue;
        } else {
            // A clock too slow for a 0 bit has no bits to give.
            if (p0 && !zeros(s / p0)) return;
            s = 0;
        }
    }
}

}  // namespace

int pccas_write(FILE* f, const tape_image* img) {
    if (oversize("cas", TAPE_CAS, img)) return 1;
    tape_writer w(f);
    uint8_t byte = 0;
    int nbits = 0;
    auto put_bit = [&](int b) {
        byte = uint8_t((byte << 1) | b);
        if (++nbits == 8) {
            w.put(byte);
            byte = 0;
            nbits = 0;
        }
        return !w.failed;
    };
    pccas_bits(img, put_bit, [&](uint64_t n) {
        for (; n > 0 && !w.failed; --n) put_bit(0);
        return !w.failed;
    });
    if (nbits) w.put(uint8_t(byte << (8 - nbits)));
    return w.finish();
}

uint64_t tape_output_size(tape_type type, const tape_image* img) {
    uint64_t ticks = tape_duration(img, img->count);
    switch (type) {
    case TAPE_PCM: return scale(ticks, tape_clocks.pcm_srate ? tape_clocks.pcm_srate : 1, img->clock);
    case TAPE_WAV: {
        // The samples due, the final 0 sample, and the header.
        uint64_t samples = scale(ticks, WAV_RATE, img->clock);
        return samples >= UINT64_MAX / 2 - 24 ? UINT64_MAX : 44 + 2 * (samples + 1);
    }
    case TAPE_TAP: return 20 + ctap_data_size(img);
    case TAPE_CAS: {
        uint64_t bits = 0;
        pccas_bits(
            img, [&](int) { return ++bits, true; },
            [&](uint64_t n) {
                bits = n > UINT64_MAX - bits ? UINT64_MAX : bits + n;
                return bits != UINT64_MAX;
            });
        return bits == UINT64_MAX ? UINT64_MAX : bits / 8 + (bits % 8 != 0);
    }
    default: return 0;
    }
}
