#include "tape/tape_image.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/out_file.h"
#include "tape/tape_formats.h"
#include "tape/tape_internal.h"

tape_clock_settings tape_clocks;

void tape_set_cpu_clock(uint32_t cpu_clock) {
    if (cpu_clock == 0) return;
    tape_clocks.cas_clock = cpu_clock;
    tape_clocks.pcm_clock = cpu_clock;
    tape_clocks.tap_clock = cpu_clock;
    tape_clocks.wav_clock = cpu_clock;
}

tape_ptr tape_new() { return tape_ptr(new (std::nothrow) tape_image); }

void tape_free(tape_ptr& img) { img.reset(); }

namespace {

// Codes 1 and 2 are both silence.
uint32_t norm_code(uint32_t code) { return code == 2 ? 1 : code; }

// Reallocates the pulse array to exactly n slots (n >= count).
bool resize_pulses(tape_image* img, uint32_t n) {
    if (n == 0) {
        img->pulses.reset();
        img->capacity = 0;
        return true;
    }
    std::unique_ptr<uint32_t[]> p(new (std::nothrow) uint32_t[n]);
    if (!p) return false;
    if (img->count) std::memcpy(p.get(), img->pulses.get(), size_t(img->count) * sizeof(uint32_t));
    img->pulses = std::move(p);
    img->capacity = n;
    return true;
}

// Makes room for `need` pulses: from the capacity (at least 256) double
// until it is enough, rounding a doubled value that is not a power of two
// down by its lowest set bit.
bool reserve(tape_image* img, uint64_t need) {
    if (need <= img->capacity) return true;
    if (need > TAPE_MAX_PULSES) return false;
    uint64_t n = img->capacity < 256 ? 256 : img->capacity;
    while (n < need) {
        n *= 2;
        if (n & (n - 1)) n &= n - 1;
    }
    if (n > TAPE_MAX_PULSES) n = TAPE_MAX_PULSES;
    return resize_pulses(img, uint32_t(n));
}

}  // namespace

int tape_add_long(tape_image* img, uint64_t d, int level) {
    const uint32_t code = tape_level_code(level);
    uint64_t room = 0;
    bool merge = false;
    if (img->count) {
        uint32_t last = img->pulses[img->count - 1];
        if (norm_code(tape_pulse_code(last)) == code) {
            merge = true;
            room = TAPE_MAX_DURATION - tape_pulse_duration(last);
        }
    }
    uint64_t rest = merge ? (d > room ? d - room : 0) : d;
    uint64_t pieces = (rest + TAPE_MAX_DURATION - 1) / TAPE_MAX_DURATION;
    if (!merge && pieces == 0) pieces = 1;  // a pulse of 0 ticks is kept
    if (pieces && !reserve(img, uint64_t(img->count) + pieces)) return 1;
    if (merge) {
        uint64_t take = d < room ? d : room;
        img->pulses[img->count - 1] += uint32_t(take) << 2;
    }
    for (uint64_t i = 0; i < pieces; ++i) {
        uint32_t part = rest > TAPE_MAX_DURATION ? TAPE_MAX_DURATION : uint32_t(rest);
        rest -= part;
        img->pulses[img->count++] = (part << 2) | code;
    }
    return 0;
}

int tape_add_pulse(tape_image* img, uint32_t d, int level) { return tape_add_long(img, d, level); }

void tape_finish(tape_image* img) {
    if (img->count > 1) {
        uint32_t* p = img->pulses.get();
        uint32_t w = 0;
        for (uint32_t i = 1; i < img->count; ++i) {
            uint32_t code = norm_code(tape_pulse_code(p[i]));
            if (code != norm_code(tape_pulse_code(p[w]))) {
                p[++w] = p[i];
                continue;
            }
            uint64_t sum = uint64_t(tape_pulse_duration(p[w])) + tape_pulse_duration(p[i]);
            if (sum <= TAPE_MAX_DURATION) {
                p[w] = (uint32_t(sum) << 2) | code;
            } else {  // too long for one word: a full pulse, then the rest
                p[w] = (TAPE_MAX_DURATION << 2) | code;
                p[++w] = (uint32_t(sum - TAPE_MAX_DURATION) << 2) | code;
            }
        }
        img->count = w + 1;
    }
    if (img->capacity > img->count) resize_pulses(img, img->count);
}

uint32_t tape_index_at(const tape_image* img, uint32_t seconds, uint32_t ticks) {
    uint64_t t = uint64_t(seconds) * img->clock + ticks;
    for (uint32_t i = 0; i < img->count; ++i) {
        uint32_t d = tape_pulse_duration(img->pulses[i]);
        if (t < d) return i;
        t -= d;
    }
    return img->count;
}

uint64_t tape_duration(const tape_image* img, uint32_t n) {
    if (n > img->count) n = img->count;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += tape_pulse_duration(img->pulses[i]);
    return sum;
}

int tape_add_text(tape_image* img, const char* text, size_t len) {
    try {
        if (!img->comment.empty()) img->comment.push_back('\n');
        img->comment.append(text, len);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

bool tape_add_stop(tape_image* img) {
    try {
        if (img->stops.empty() || img->stops.back() != img->count) img->stops.push_back(img->count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int tape_add_text(tape_image* img, const char* text) {
    return tape_add_text(img, text ? text : "", text ? std::strlen(text) : 0);
}

uint32_t clock_convert(uint32_t n, uint32_t from_clock, uint32_t to_clock, uint32_t* carry) {
    if (from_clock == 0) from_clock = 1;
    uint64_t x = uint64_t(n) * to_clock + *carry;
    *carry = uint32_t(x % from_clock);
    uint64_t q = x / from_clock;
    return q > UINT32_MAX ? UINT32_MAX : uint32_t(q);
}

tape_type tape_file_type(const char* name) {
    if (!name) return TAPE_UNKNOWN;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return TAPE_UNKNOWN;
    static const struct {
        const char* ext;
        tape_type type;
    } table[] = {
        {".cas", TAPE_CAS}, {".pcm", TAPE_PCM}, {".wvl", TAPE_WVL},
        {".tap", TAPE_TAP}, {".txt", TAPE_TXT}, {".wav", TAPE_WAV},
        {".tzx", TAPE_TZX}, {".csw", TAPE_CSW},
    };
    for (const auto& e : table)
        if (strcasecmp(dot, e.ext) == 0) return e.type;
    return TAPE_UNKNOWN;
}

namespace {

// Whether the file starts with the Commodore raw tape signature; the file
// is back at its start afterwards.
bool commodore_tap(FILE* f) {
    char h[12];
    bool yes = std::fread(h, 1, 12, f) == 12 &&
               (std::memcmp(h, "C64-TAPE-RAW", 12) == 0 || std::memcmp(h, "C16-TAPE-RAW", 12) == 0);
    std::rewind(f);
    return yes;
}

bool commodore_tap(const char* name) {
    // Only a regular file is looked into: opening a FIFO would wait for a writer.
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    bool yes = commodore_tap(f);
    std::fclose(f);
    return yes;
}

}  // namespace

tape_type tape_content_type(const char* name, bool tap_chain) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return TAPE_UNKNOWN;
    uint8_t head[24] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    auto starts = [&](const char* magic, size_t len) { return n >= len && std::memcmp(head, magic, len) == 0; };
    tape_type type = TAPE_UNKNOWN;
    if (starts("ZXTape!\x1A", 8)) type = TAPE_TZX;
    else if (starts("Compressed Square Wave\x1A", 23)) type = TAPE_CSW;
    else if (starts("RIFF", 4) && n >= 12 && std::memcmp(head + 8, "WAVE", 4) == 0) type = TAPE_WAV;
    else if (tap_chain && n >= 2 && std::fseek(f, 0, SEEK_SET) == 0) {
        // TAP: blocks of a 16-bit little-endian length and that many bytes,
        // each with a flag byte and a checksum that XORs the block to 0.
        bool blocks = true;
        unsigned count = 0;
        uint8_t len[2];
        size_t got = 0;
        while (blocks && (got = std::fread(len, 1, 2, f)) == 2) {
            const unsigned size = len[0] | len[1] << 8;
            uint8_t x = 0;
            int c = 0;
            for (unsigned i = 0; i < size && (c = std::fgetc(f)) != EOF; i++) x = uint8_t(x ^ c);
            blocks = size >= 2 && c != EOF && x == 0;
            count++;
        }
        if (blocks && got == 0 && count && std::feof(f)) type = TAPE_TAP;
    }
    std::fclose(f);
    return type;
}

tape_ptr tape_load(const char* name) {
    if (!name || std::strcmp(name, "-") == 0) return nullptr;
    // The signatures override the name; the chain of TAP blocks (read to
    // the end) is looked for only when the name tells nothing.
    const tape_type by_name = tape_file_type(name);
    tape_type type = tape_content_type(name, by_name == TAPE_UNKNOWN);
    if (type == TAPE_UNKNOWN) type = by_name;
    if (type == TAPE_UNKNOWN) return nullptr;
    FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    tape_ptr img;
    switch (type) {
    case TAPE_CAS: img = pccas_read(f); break;
    case TAPE_PCM: img = pcm_tape_read(f); break;
    case TAPE_WVL: img = wvl_read(f); break;
    case TAPE_TAP: img = commodore_tap(f) ? ctap_read(f) : zxtap_read(f); break;
    case TAPE_TXT: img = wvl_text_read(f); break;
    case TAPE_WAV: img = wav_tape_read(f); break;
    case TAPE_TZX: img = tzx_read(f); break;
    case TAPE_CSW: img = csw_read(f); break;
    case TAPE_UNKNOWN: break;
    }
    std::fclose(f);
    return img;
}

namespace {

int write_by_type(tape_type type, FILE* f, const tape_image* img) {
    switch (type) {
    case TAPE_CAS: return pccas_write(f, img);
    case TAPE_PCM: return pcm_tape_write(f, img);
    case TAPE_WVL: return wvl_write(f, img);
    case TAPE_TAP: return zxtap_write(f, img);
    case TAPE_TXT: return wvl_text_write(f, img);
    case TAPE_WAV: return wav_tape_write(f, img);
    case TAPE_TZX: return tzx_write(f, img);
    case TAPE_CSW: return csw_write(f, img);
    case TAPE_UNKNOWN: break;
    }
    return 1;
}

}  // namespace

int tape_save(const char* name, const tape_image* img, std::string* why) {
    if (why) why->clear();
    if (!name || !img || std::strcmp(name, "-") == 0) return 1;
    tape_type type = tape_file_type(name);
    if (type == TAPE_UNKNOWN) {
        if (why) *why = "unknown tape format";
        return 1;
    }
    // A .tap file that holds a Commodore tape stays one.
    const bool commodore = type == TAPE_TAP && commodore_tap(name);
    out_file out;
    int rc = out_open(&out, name);
    if (rc == 0 && (commodore ? ctap_write(out.stream, img) : write_by_type(type, out.stream, img)) != 0) {
        rc = 1;
        out.err = std::ferror(out.stream) ? errno : 0;
    }
    if (rc == 0) rc = out_commit(&out);
    if (rc) {
        out_abort(&out);
        if (why) *why = out_reason(&out);
    }
    return rc;
}
