// Text form of a tape image: "WVL 0", then pulse tokens (+n high, -n low,
// =n silence, /n and \n full cycles), CLOCK, FLAG INVERT, INVERT,
// REP n { ... } and TEXT "..." items, an optional END, and possibly further
// sections. "#" and ";" start comments to the end of the line.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tape/tape_formats.h"
#include "tape/tape_internal.h"

namespace {

struct text_parser {
    const char* p;
    const char* end;
    tape_image* img;
    bool inverting = false;
    int depth = 0;  // REP blocks open around the current body

    // Deeper nesting than any real tape needs fails the load instead of
    // exhausting the stack.
    static constexpr int MAX_DEPTH = 1000;

    bool at_end() const { return p >= end; }

    void skip_space() {
        while (p < end) {
            char c = *p;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++p;
            } else if (c == '#' || c == ';') {
                while (p < end && *p != '\n') ++p;
            } else {
                break;
            }
        }
    }

    // Matches a keyword as a prefix of the input (after blanks).
    bool keyword(const char* kw) {
        skip_space();
        size_t n = std::strlen(kw);
        if (size_t(end - p) < n || std::memcmp(p, kw, n) != 0) return false;
        p += n;
        return true;
    }

    // Optional blanks, optional sign, decimal digits not followed by a
    // letter; the value taken modulo 2^32 after negation.
    bool number(uint32_t* out) {
        skip_space();
        bool neg = false;
        if (p < end && (*p == '+' || *p == '-')) {
            neg = *p == '-';
            ++p;
        }
        if (p >= end || !std::isdigit(uint8_t(*p))) return false;
        uint64_t v = 0;
        while (p < end && std::isdigit(uint8_t(*p))) {
            v = v * 10 + uint32_t(*p - '0');
            if (v > UINT32_MAX) return false;
            ++p;
        }
        if (p < end && std::isalpha(uint8_t(*p))) return false;
        *out = neg ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
        return true;
    }

    bool clock_value(uint32_t* out) {
        static const struct {
            const char* name;
            uint32_t clock;
        } names[] = {
            {"PET", 1022727},      {"VIC20-NTSC", 1022727}, {"VIC20-PAL", 1108405},
            {"C64-NTSC", 1022727}, {"C64-PAL", 985248},     {"C16-NTSC", 894886},
            {"C16-PAL", 886724},   {"PC-PIT", 1193182},     {"PC-CPU", 4772728},
            {"SPECTRUM", 3500000},
        };
        skip_space();
        for (const auto& n : names)
            if (keyword(n.name)) {
                *out = n.clock;
                return true;
            }
        return number(out);
    }

    bool pulse(uint32_t d, int level) {
        return tape_add_pulse(img, d, inverting ? -level : level) == 0;
    }

    // After TEXT: empty at the end of the line, else a quoted string.
    bool text() {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (p >= end || *p == '\n' || *p == '\r' || *p == '#' || *p == ';') {
            if (p < end && (*p == '#' || *p == ';'))
                while (p < end && *p != '\n') ++p;
            if (p < end) ++p;
            return tape_add_text(img, "", 0) == 0;
        }
        if (*p != '"') return false;
        ++p;
        std::string s;
        for (;;) {
            if (p >= end) return false;
            char c = *p++;
            if (uint8_t(c) == 0xFF) return false;
            if (c == '"') break;
            if (c == '\\') {
                if (p >= end) return false;
                c = *p++;
                if (uint8_t(c) == 0xFF) return false;
                if (c == 'n') c = '\n';
                else if (c == 'r') c = '\r';
                else if (c == 't') c = '\t';
            }
            if (s.size() == 255) return false;
            s.push_back(c);
        }
        return tape_add_text(img, s.data(), s.size()) == 0;
    }

    bool too_long(uint32_t n) {
        std::fprintf(stderr, "wvl: REP %lu makes the tape longer than the limit of %lu pulses\n",
                     (unsigned long)n, (unsigned long)TAPE_MAX_PULSES);
        return false;
    }

    // Appends the pulses produced by a repeated body (`first` is the pulse
    // that was last before the body, `first_word` its value then) so that
    // they occur n times in all. A body pulse that merged into the pulse
    // before the body is repeated too.
    bool repeat(uint32_t n, uint32_t before, uint32_t first_word) {
        uint32_t after = img->count;
        uint32_t merged = 0;
        int merged_level = 0;
        if (before > 0) {
            uint32_t now = img->pulses[before - 1];
            merged = tape_pulse_duration(now) - tape_pulse_duration(first_word);
            merged_level = tape_pulse_level(now);
        }
        if (n < 2) return true;
        // Read in place: appending may merge only into the body's last
        // pulse, so that one is kept as it is now.
        const uint32_t size = after - before;
        const uint32_t body_last = size ? img->pulses[after - 1] : 0;
        auto body = [&](uint32_t k) { return k + 1 == size ? body_last : img->pulses[before + k]; };
        // When everything repeated has one level it all merges into one
        // pulse: add the whole length at once.
        bool one_level = true;
        uint64_t total = merged;
        int level = merged ? merged_level : size == 0 ? 0 : tape_pulse_level(body(0));
        for (uint32_t k = 0; k < size; ++k) {
            one_level = one_level && tape_pulse_level(body(k)) == level;
            total += tape_pulse_duration(body(k));
        }
        // The expansion is checked before anything is stored: a few bytes of
        // text must not take the memory and time of the largest image.
        uint64_t grow;
        if (one_level) {
            if (total == 0) return true;
            if (total > UINT64_MAX / (n - 1)) return too_long(n);
            grow = total * (n - 1) / TAPE_MAX_DURATION + 1;
        } else {
            // Each copy adds every pulse but the first when that merges into
            // the body's last pulse.
            uint64_t each = size + (merged ? 1 : 0);
            int first_level = merged ? merged_level : tape_pulse_level(body(0));
            if (first_level == tape_pulse_level(body_last)) --each;
            grow = each * (n - 1);
        }
        if (img->count + grow > TAPE_MAX_PULSES) return too_long(n);
        if (one_level) return tape_add_long(img, total * (n - 1), level) == 0;
        for (uint32_t r = 1; r < n; ++r) {
            if (merged && tape_add_pulse(img, merged, merged_level)) return false;
            for (uint32_t k = 0; k < size; ++k)
                if (tape_add_pulse(img, tape_pulse_duration(body(k)), tape_pulse_level(body(k)))) return false;
        }
        return true;
    }

    // Items until the first token that is not one. False on a malformed
    // item.
    bool body() {
        for (;;) {
            skip_space();
            if (at_end()) return true;
            char c = *p;
            uint32_t v;
            if (c == '+' || c == '-' || c == '=' || c == '/' || c == '\\') {
                ++p;
                if (!number(&v)) return false;
                bool ok;
                if (c == '+') ok = pulse(v, 1);
                else if (c == '-') ok = pulse(v, -1);
                else if (c == '=') ok = tape_add_pulse(img, v, 0) == 0;
                else if (c == '/') ok = pulse(v >> 1, -1) && pulse(v - (v >> 1), 1);
                else ok = pulse(v >> 1, 1) && pulse(v - (v >> 1), -1);
                if (!ok) return false;
            } else if (keyword("CLOCK")) {
                if (!clock_value(&v)) return false;
                img->clock = v ? v : 1;
            } else if (keyword("FLAG")) {
                skip_space();
                bool set = true;
                if (p < end && (*p == '+' || *p == '-')) set = *p++ == '+';
                if (!keyword("INVERT")) return false;
                img->inverted = set;
                inverting = set;
            } else if (keyword("INVERT")) {
                inverting = !inverting;
            } else if (keyword("REP")) {
                if (!number(&v)) return false;
                if (!keyword("{")) return false;
                uint32_t before = img->count;
                uint32_t first_word = before ? img->pulses[before - 1] : 0;
                if (depth == MAX_DEPTH) return false;
                ++depth;
                bool ok = body();
                --depth;
                if (!ok) return false;
                if (!keyword("}")) return false;
                if (!repeat(v, before, first_word)) return false;
            } else if (keyword("TEXT")) {
                if (!text()) return false;
            } else {
                return true;
            }
        }
    }

    bool file() {
        if (!keyword("WVL")) return false;
        for (;;) {
            uint32_t version;
            if (!number(&version)) return false;
            if (version != 0) {
                std::fprintf(stderr, "wvl: bad version (%lu)\n", (unsigned long)version);
                return false;
            }
            if (!body()) return false;
            keyword("END");
            if (keyword("WVL")) continue;
            skip_space();
            return at_end();
        }
    }
};

}  // namespace

tape_ptr wvl_text_read(FILE* f) {
    try {
        std::vector<char> buf;
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) buf.insert(buf.end(), chunk, chunk + n);
        if (std::ferror(f)) return nullptr;
        tape_ptr img = tape_new();
        if (!img) return nullptr;
        text_parser tp{buf.data(), buf.data() + buf.size(), img.get()};
        if (!tp.file()) return nullptr;
        tape_finish(img.get());
        return img;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int wvl_text_write(FILE* f, const tape_image* img) {
    tape_writer w(f);
    auto puts = [&](const char* s) {
        while (*s) w.put(uint8_t(*s++));
    };
    char line[64];
    std::snprintf(line, sizeof line, "WVL 0\n\nCLOCK %lu\n", (unsigned long)img->clock);
    puts(line);
    if (img->inverted) puts("FLAG  INVERT\n");

    const std::string& c = img->comment;
    size_t b = 0, e = c.size();
    while (b < e && (c[b] == '\r' || c[b] == '\n')) ++b;
    while (e > b && (c[e - 1] == '\r' || c[e - 1] == '\n')) --e;
    if (c.empty()) {
        puts("\n");
    } else if (b == e) {
        puts("\n\n");
    } else {
        puts("\n");
        // The reader takes at most 255 characters per quoted text and no
        // byte 0xFF: longer lines continue on further TEXT lines and 0xFF
        // bytes are left out, so that the file always loads again.
        size_t i = b;
        for (;;) {
            puts("TEXT \"");
            for (size_t n = 0; i < e && c[i] != '\n'; ++i) {
                if (uint8_t(c[i]) == 0xFF) continue;
                if (n == 255) break;
                if (c[i] == '"' || c[i] == '\\') w.put('\\');
                w.put(uint8_t(c[i]));
                ++n;
            }
            puts("\"\n");
            if (i >= e) break;
            if (c[i] == '\n') ++i;
        }
        puts("\n");
    }

    int col = 0;
    for (uint32_t i = 0; i < img->count; ++i) {
        int lv = tape_pulse_level(img->pulses[i]);
        if (img->inverted) lv = -lv;
        char sign = lv > 0 ? '+' : lv < 0 ? '-' : '=';
        char tok[16];
        std::snprintf(tok, sizeof tok, "%c%lu", sign, (unsigned long)tape_pulse_duration(img->pulses[i]));
        char padded[20];
        std::snprintf(padded, sizeof padded, "%4s", tok);
        if (col == 0) {
            puts(padded);
            col = 1;
        } else if ((col == 7 && sign == '-') || sign == '=') {
            puts("\n");
            puts(padded);
            col = 1;
        } else {
            puts(" ");
            puts(padded);
            ++col;
        }
        if (sign == '=' || col == 8) {
            puts("\n");
            col = 0;
        }
    }
    if (col > 0) puts("\n");
    return w.finish();
}
