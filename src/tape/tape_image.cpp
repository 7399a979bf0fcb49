#include "tape/tape_image.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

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

// ---- pulse store -------------------------------------------------------------

uint32_t tape_pulses::seek(uint32_t i) const {
    if (i >= size_) return 0;
    uint32_t r, start;
    if (at_reps_ != 0 && i == at_start_ + at_reps_) {
        // The next run: the common case of reading in order.
        r = at_run_ + 1;
        start = i;
    } else if (at_reps_ != 0 && at_run_ > 0 && i < at_start_ && at_start_ - i <= runs_[at_run_ - 1].reps) {
        // The run before (a reader that looks one pulse ahead and back).
        r = at_run_ - 1;
        start = at_start_ - runs_[r].reps;
    } else {
        // The last index entry at or before i, then run by run.
        uint32_t e = uint32_t(std::upper_bound(index_.begin(), index_.end(), i) - index_.begin()) - 1;
        r = e * INDEX_EVERY;
        start = index_[e];
        while (start + runs_[r].reps <= i) start += runs_[r++].reps;
    }
    const run& x = runs_[r];
    at_run_ = r;
    at_start_ = start;
    at_reps_ = x.reps;
    at_word_ = x.word;
    at_flip_ = x.alternate ? 3 : 0;
    return pulse_of(x, i - start);
}

bool tape_pulses::push(uint32_t word) {
    forget();
    if (!runs_.empty() && (word >> 2) == (runs_.back().word >> 2)) {
        // Another pulse of the last run's duration: it joins the run when
        // it goes on with the run's levels; a second pulse decides whether
        // they alternate (+1 and -1) or stay.
        run& last = runs_.back();
        const bool swapped = (word ^ last.word) == 3 && ((word & 3) == 0 || (word & 3) == 3);
        bool joins;
        if (last.reps == 1) {
            joins = swapped || word == last.word;
            if (joins) last.alternate = swapped;
        } else {
            joins = word == pulse_of(last, last.reps);
        }
        if (joins) {
            ++last.reps;
            ++size_;
            return true;
        }
    }
    const bool indexed = runs_.size() % INDEX_EVERY == 0;
    try {
        if (indexed) index_.push_back(size_);
        runs_.push_back({word, 1, 0});
    } catch (const std::bad_alloc&) {
        if (indexed && index_.size() * INDEX_EVERY > runs_.size()) index_.pop_back();
        return false;
    }
    ++size_;
    return true;
}

bool tape_pulses::set_last(uint32_t word) {
    forget();
    run& last = runs_.back();
    if (last.reps == 1) {
        last.word = word;
        return true;
    }
    --last.reps;
    --size_;
    if (push(word)) return true;
    ++last.reps;  // runs_ may not have moved: push failed before growing
    ++size_;
    return false;
}

void tape_pulses::truncate(uint32_t n) {
    forget();
    if (n >= size_) return;
    uint32_t start = 0;
    size_t r = 0;
    while (start + runs_[r].reps < n) start += runs_[r++].reps;
    // Run r holds pulse n - 1 (or is the first when n is 0).
    if (n == 0) {
        runs_.clear();
    } else {
        runs_[r].reps = n - start;
        runs_.resize(r + 1);
    }
    index_.resize((runs_.size() + INDEX_EVERY - 1) / INDEX_EVERY);
    size_ = n;
}

uint64_t tape_pulses::ticks_before(uint32_t n) const {
    uint64_t sum = 0;
    for (const run& r : runs_) {
        if (n == 0) break;
        const uint32_t k = n < r.reps ? n : r.reps;
        sum += uint64_t(k) * (r.word >> 2);
        n -= k;
    }
    return sum;
}

uint32_t tape_pulses::index_at(uint64_t t) const {
    uint32_t i = 0;
    for (const run& r : runs_) {
        const uint64_t d = r.word >> 2;
        if (t < d * r.reps) return i + uint32_t(t / d);  // d > 0 here
        t -= d * r.reps;
        i += r.reps;
    }
    return size_;
}

void tape_pulses::shrink() {
    runs_.shrink_to_fit();
    index_.shrink_to_fit();
}

namespace {

// Codes 1 and 2 are both silence.
uint32_t norm_code(uint32_t code) { return code == 2 ? 1 : code; }

}  // namespace

int tape_add_long(tape_image* img, uint64_t d, int level) {
    const uint32_t code = tape_level_code(level);
    uint64_t room = 0;
    bool merge = false;
    uint32_t last = 0;
    if (img->count) {
        last = img->pulses.back();
        if (norm_code(tape_pulse_code(last)) == code) {
            merge = true;
            room = TAPE_MAX_DURATION - tape_pulse_duration(last);
        }
    }
    uint64_t rest = merge ? (d > room ? d - room : 0) : d;
    uint64_t pieces = (rest + TAPE_MAX_DURATION - 1) / TAPE_MAX_DURATION;
    if (!merge && pieces == 0) pieces = 1;  // a pulse of 0 ticks is kept
    if (uint64_t(img->count) + pieces > TAPE_MAX_PULSES) return 1;
    const uint32_t before = img->count;
    if (merge) {
        uint64_t take = d < room ? d : room;
        if (take && !img->pulses.set_last(last + (uint32_t(take) << 2))) return 1;
    }
    for (uint64_t i = 0; i < pieces; ++i) {
        uint32_t part = rest > TAPE_MAX_DURATION ? TAPE_MAX_DURATION : uint32_t(rest);
        rest -= part;
        if (!img->pulses.push((part << 2) | code)) {
            // Out of memory: the image as it was.
            img->pulses.truncate(before);
            if (merge) img->pulses.set_last(last);
            img->count = before;
            return 1;
        }
    }
    img->count = img->pulses.size();
    return 0;
}

int tape_add_pulse(tape_image* img, uint32_t d, int level) { return tape_add_long(img, d, level); }

void tape_finish(tape_image* img) { img->pulses.shrink(); }

void tape_truncate(tape_image* img, uint32_t n) {
    img->pulses.truncate(n);
    img->count = img->pulses.size();
}

uint32_t tape_index_at(const tape_image* img, uint32_t seconds, uint32_t ticks) {
    return img->pulses.index_at(uint64_t(seconds) * img->clock + ticks);
}

uint64_t tape_duration(const tape_image* img, uint32_t n) { return img->pulses.ticks_before(n); }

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

tape_type tape_signature_type(const uint8_t* h, size_t n) {
    auto starts = [&](const char* sig, size_t len, size_t at = 0) {
        return n >= at + len && std::memcmp(h + at, sig, len) == 0;
    };
    if (starts("ZXTape!\x1A", 8)) return TAPE_TZX;
    if (starts("Compressed Square Wave\x1A", 23)) return TAPE_CSW;
    if (starts("RIFF", 4) && starts("WAVE", 4, 8)) return TAPE_WAV;
    if (starts("C64-TAPE-RAW", 12) || starts("C16-TAPE-RAW", 12)) return TAPE_TAP;
    // The binary image's first chunk is "WVL " with a small big-endian
    // length; the text form starts with the word WVL and a blank.
    if (starts("WVL ", 4) && n >= 6 && h[4] == 0 && h[5] == 0) return TAPE_WVL;
    if (starts("WVL ", 4) || starts("WVL\t", 4)) return TAPE_TXT;
    return TAPE_UNKNOWN;
}

bool zxtap_chain(const uint8_t* p, size_t n) {
    bool block = false;
    for (size_t at = 0; at < n;) {
        if (n - at < 2) return false;
        size_t len = size_t(p[at]) | size_t(p[at + 1]) << 8;
        at += 2;
        if (len > n - at) return false;
        if (len >= 2) block = true;
        at += len;
    }
    return block;
}

const char* tape_type_name(tape_type type) {
    switch (type) {
    case TAPE_CAS: return "cassette bits";
    case TAPE_PCM: return "raw PCM";
    case TAPE_WVL: return "WVL";
    case TAPE_TAP: return "TAP";
    case TAPE_TXT: return "tape text";
    case TAPE_WAV: return "WAV";
    case TAPE_TZX: return "TZX";
    case TAPE_CSW: return "CSW";
    case TAPE_UNKNOWN: break;
    }
    return "unknown";
}

namespace {

// What a file of the type must start with, for the message when it does not.
const char* missing_signature(tape_type type) {
    switch (type) {
    case TAPE_TZX: return "not a TZX file (no ZXTape! signature)";
    case TAPE_CSW: return "not a CSW file (no Compressed Square Wave signature)";
    case TAPE_WAV: return "not a WAV file (no RIFF/WAVE header)";
    case TAPE_WVL: return "not a WVL file (no WVL chunk)";
    case TAPE_TAP: return "not a TAP file (its block lengths do not add up to the file's size)";
    default: return nullptr;
    }
}

tape_ptr read_by_type(tape_type type, FILE* f) {
    switch (type) {
    case TAPE_CAS: return pccas_read(f);
    case TAPE_PCM: return pcm_tape_read(f);
    case TAPE_WVL: return wvl_read(f);
    case TAPE_TAP: return commodore_tap(f) ? ctap_read(f) : zxtap_read(f);
    case TAPE_TXT: return wvl_text_read(f);
    case TAPE_WAV: return wav_tape_read(f);
    case TAPE_TZX: return tzx_read(f);
    case TAPE_CSW: return csw_read(f);
    case TAPE_UNKNOWN: break;
    }
    return nullptr;
}

// Files larger than this are not read whole to look for a chain of TAP
// blocks (no Spectrum tape comes near it).
constexpr size_t TAP_SNIFF_LIMIT = size_t(16) << 20;

// The type the content of a regular file shows, or TAPE_UNKNOWN; the file
// is back at its start afterwards.
tape_type content_type(FILE* f, tape_type by_name, uint64_t size) {
    uint8_t head[32];
    size_t n = std::fread(head, 1, sizeof head, f);
    std::rewind(f);
    tape_type sig = tape_signature_type(head, n);
    if (sig != TAPE_UNKNOWN) return sig;
    // Formats without a signature hold anything; only a name of a format
    // with one (or of none) is checked for a chain of TAP blocks.
    if (by_name != TAPE_UNKNOWN && !missing_signature(by_name)) return TAPE_UNKNOWN;
    if (size > TAP_SNIFF_LIMIT) return by_name == TAPE_TAP ? TAPE_TAP : TAPE_UNKNOWN;
    std::vector<uint8_t> all;
    bool chain = tape_read_all(f, &all, TAP_SNIFF_LIMIT) && zxtap_chain(all.data(), all.size());
    std::clearerr(f);
    std::rewind(f);
    return chain ? TAPE_TAP : TAPE_UNKNOWN;
}

}  // namespace

tape_ptr tape_load(const char* name, std::string* why, std::string* note) {
    std::string dummy_why, dummy_note;
    if (!why) why = &dummy_why;
    if (!note) note = &dummy_note;
    why->clear();
    note->clear();
    if (!name || !*name) {
        *why = "no file name";
        return nullptr;
    }
    if (std::strcmp(name, "-") == 0) {
        *why = "standard input cannot be played as a tape";
        return nullptr;
    }
    struct stat st;
    if (stat(name, &st) != 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = std::strerror(EISDIR);
        return nullptr;
    }
    const tape_type by_name = tape_file_type(name);
    // Only a regular file is looked into: reading a FIFO ahead would take
    // what its reader needs.
    if (!S_ISREG(st.st_mode) && by_name == TAPE_UNKNOWN) {
        *why = "unknown tape format (not a regular file, and its name has no known extension)";
        return nullptr;
    }
    FILE* f = std::fopen(name, "rb");
    if (!f) {
        *why = std::strerror(errno);
        return nullptr;
    }
    tape_type type = by_name;
    if (S_ISREG(st.st_mode)) {
        tape_type content = content_type(f, by_name, uint64_t(st.st_size));
        if (content != TAPE_UNKNOWN && content != by_name) {
            if (by_name != TAPE_UNKNOWN)
                *note = std::string("the file holds a ") + tape_type_name(content) + " tape, not " +
                        tape_type_name(by_name) + "; read as " + tape_type_name(content);
            type = content;
        } else if (content == TAPE_UNKNOWN && by_name != TAPE_TAP && missing_signature(by_name)) {
            *why = missing_signature(by_name);
            std::fclose(f);
            return nullptr;
        }
    }
    // A .tap file whose blocks do not fill it may still read (an empty one,
    // a tape of empty blocks): its reader decides.
    if (type == TAPE_UNKNOWN) {
        *why = "unknown tape format (known: .tap .tzx .csw .wav .wvl .txt .pcm .cas)";
        std::fclose(f);
        return nullptr;
    }
    errno = 0;
    tape_ptr img = read_by_type(type, f);
    if (!img) {
        if (std::ferror(f) && errno) *why = std::strerror(errno);
        else if (type == TAPE_TAP) *why = missing_signature(TAPE_TAP);
        else *why = std::string("not a valid ") + tape_type_name(type) + " file (damaged, cut short or too large)";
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

tape_type tape_content_type(const char* name, bool tap_chain) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return TAPE_UNKNOWN;
    uint8_t head[32] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    tape_type type = tape_signature_type(head, n);
    if (type == TAPE_UNKNOWN && tap_chain && n >= 2 && std::fseek(f, 0, SEEK_SET) == 0) {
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
