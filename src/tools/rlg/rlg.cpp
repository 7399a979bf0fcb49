#include "tools/rlg/rlg.h"

#include <cstring>
#include <string>

#include "common/sound.h"
#include "tools/rlg/ay.h"

namespace {

constexpr uint8_t MAGIC[4] = {'R', 'L', 'G', 0x1A};
constexpr uint64_t MAX_DELAY_RECORD = 0xFFF000000ull;  // 0x3F 0xFF

// ------------------------------------------------------------ text reader

struct text_reader {
    FILE* in;
    const char* prog;

    static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Skips blanks, line ends and comments.
    void skip() {
        for (;;) {
            int c = std::getc(in);
            if (c == EOF) return;
            if (is_space(c)) continue;
            if (c == '#') {
                while ((c = std::getc(in)) != EOF && c != '\n') {
                }
                continue;
            }
            std::ungetc(c, in);
            return;
        }
    }

    // The next word; empty at the end of the input.
    std::string word() {
        skip();
        std::string w;
        int c;
        while ((c = std::getc(in)) != EOF) {
            if (is_space(c) || c == '#') {
                std::ungetc(c, in);
                break;
            }
            w.push_back(char(c));
        }
        return w;
    }

    // A number that does not fit is refused, never wrapped.
    bool out_of_range(const std::string& w) {
        std::fprintf(stderr, "%s: number out of range (%.40s%s)\n", prog, w.c_str(), w.size() > 40 ? "..." : "");
        return false;
    }

    bool decimal(uint64_t* out) {
        std::string w = word();
        if (w.empty() || w.find_first_not_of("0123456789") != std::string::npos) return false;
        uint64_t n = 0;
        for (char c : w) {
            const uint64_t d = uint64_t(c - '0');
            if (n > (UINT64_MAX - d) / 10) return out_of_range(w);
            n = n * 10 + d;
        }
        *out = n;
        return true;
    }

    bool hex(uint32_t* out) {
        std::string w = word();
        if (w.empty() || w.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        uint32_t n = 0;
        for (char c : w) {
            const uint32_t d = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
            if (n > 0x0FFFFFFFu) return out_of_range(w);
            n = n * 16 + d;
        }
        *out = n;
        return true;
    }

    // The rest of the line without leading and trailing blanks and tabs
    // (and the CR of a CR LF line end).
    std::string rest_of_line() {
        std::string s;
        int c;
        while ((c = std::getc(in)) != EOF && c != '\n') s.push_back(char(c));
        if (!s.empty() && s.back() == '\r') s.pop_back();
        size_t a = s.find_first_not_of(" \t");
        if (a == std::string::npos) return {};
        size_t b = s.find_last_not_of(" \t");
        return s.substr(a, b - a + 1);
    }
};

bool is_keyword(const std::string& w) {
    if (w.empty() || w.size() > 255) return false;
    for (char c : w)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

void put2(FILE* out, unsigned a, unsigned b) {
    std::putc(int(a & 0xFF), out);
    std::putc(int(b & 0xFF), out);
}

void write_delay(FILE* out, uint64_t d) {
    for (; d >= MAX_DELAY_RECORD; d -= MAX_DELAY_RECORD) put2(out, 0x3F, 0xFF);
    if ((d >> 24) & 0xFFF) put2(out, 0x30 + ((d >> 32) & 0x0F), (d >> 24) & 0xFF);
    if ((d >> 12) & 0xFFF) put2(out, 0x20 + ((d >> 20) & 0x0F), (d >> 12) & 0xFF);
    if (d & 0xFFF) put2(out, 0x10 + ((d >> 8) & 0x0F), d & 0xFF);
}

// ------------------------------------------------------------ binary reader

// Reads exactly n bytes; false on a short read.
bool read_bytes(FILE* in, uint8_t* p, size_t n) { return std::fread(p, 1, n, in) == n; }

uint32_t get32be(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t delay_value(uint8_t a, uint8_t b) {
    uint64_t h = a & 0x0F;
    switch (a >> 4) {
    case 1: return h * 256 + b;
    case 2: return (h * 256 + b) * 4096;
    default: return uint64_t(b) << 24 | h << 32;
    }
}

void print_time(FILE* out, uint64_t us) {
    std::fprintf(out, "%llu.%06llu", (unsigned long long)(us / 1000000), (unsigned long long)(us % 1000000));
}

// ------------------------------------------------------------ player

void wait_for_room(void* ext) {
    // At most 32 buffers queued: the next block has a place.
    snd_sdl_wait(static_cast<sound_sink*>(ext), SND_SDL_MAX_BUFFERS - 1, 2000);
}

}  // namespace

int rlg_encode(const char* prog, FILE* in, FILE* out, uint64_t threshold) {
    text_reader r{in, prog};
    std::string w = r.word();
    if (w != "RLG") {
        std::fprintf(stderr, "%s: bad magic (%s)\n", prog, w.c_str());
        return 1;
    }
    uint64_t version;
    if (!r.decimal(&version)) return 1;
    if (version != 0) {
        std::fprintf(stderr, "%s: unknown version (%llu)\n", prog, (unsigned long long)version);
        return 1;
    }
    std::fwrite(MAGIC, 1, 4, out);
    put2(out, 0, 0);
    put2(out, 0, 0);

    uint64_t pending = 0;
    for (;;) {
        w = r.word();
        if (w.empty()) return 1;  // the input ended before END
        if (!is_keyword(w)) {
            std::fprintf(stderr, "%s: bad keyword (%s)\n", prog, w.c_str());
            return 1;
        }
        if (w == "DEL") {
            uint64_t n;
            if (!r.decimal(&n)) return 1;
            if (n > UINT64_MAX - pending) {
                std::fprintf(stderr, "%s: delay out of range\n", prog);
                return 1;
            }
            pending += n;
        } else if (w == "REG") {
            uint32_t reg, val;
            if (!r.hex(&reg) || !r.hex(&val)) return 1;
            if (pending != 0 && pending >= threshold) {
                write_delay(out, pending);
                pending = 0;
            }
            put2(out, reg & 0x0F, val & 0xFF);
        } else if (w == "TXT") {
            uint64_t n;
            if (!r.decimal(&n)) return 1;
            std::string text = r.rest_of_line();
            if (text.size() > 255) {
                std::fprintf(stderr, "%s: text note too long\n", prog);
                return 1;
            }
            put2(out, 0x80 + (n & 0x0F), unsigned(text.size()));
            std::fwrite(text.data(), 1, text.size(), out);
        } else if (w == "END") {
            put2(out, 0xFF, 0xFF);
            return std::ferror(out) ? 1 : 0;
        } else {
            std::fprintf(stderr, "%s: bad keyword (%s)\n", prog, w.c_str());
            return 1;
        }
    }
}

int rlg_decode(const char* prog, FILE* in, FILE* out, uint64_t threshold, uint64_t mark) {
    uint8_t h[8];
    if (!read_bytes(in, h, 8)) return 1;
    if (std::memcmp(h, MAGIC, 4) != 0) {
        std::fprintf(stderr, "%s: not a rlg file\n", prog);
        return 1;
    }
    uint32_t version = get32be(h + 4);
    if (version != 0) {
        std::fprintf(stderr, "%s: unknown rlg version (%lu)\n", prog, (unsigned long)version);
        return 1;
    }
    std::fprintf(out, "RLG %lu\n\n", 0ul);

    uint8_t regs[16] = {};
    uint64_t t = 0, d = 0;
    bool marked = false;  // the register dump is printed once
    int status = 0;
    for (;;) {
        uint8_t rec[2];
        if (!read_bytes(in, rec, 2)) {
            std::fprintf(stderr, "%s: premature end of file\n", prog);
            break;
        }
        const unsigned type = rec[0] >> 4;
        if (type == 0) {
            if (mark != 0 && !marked && t <= mark && mark - t < d) {
                marked = true;
                std::fprintf(out, "\n# MARK %lu.%06lu\n", (unsigned long)(mark / 1000000),
                             (unsigned long)(mark % 1000000));
                for (unsigned i = 0; i < 14; ++i) std::fprintf(out, "# REG %02X %02X\n", i, regs[i]);
                std::fputc('\n', out);
            }
            if (d > 0 && d >= threshold) {
                std::fputs("\n# ", out);
                print_time(out, t);
                std::fputs(" + ", out);
                print_time(out, d);
                std::fputs(" = ", out);
                print_time(out, t + d);
                std::fprintf(out, "\nDEL %llu\n\n", (unsigned long long)d);
                t += d;
                d = 0;
            }
            regs[rec[0] & 0x0F] = rec[1];
            std::fprintf(out, "REG %02X %02X\n", rec[0] & 0x0F, rec[1]);
        } else if (type >= 1 && type <= 3) {
            d += delay_value(rec[0], rec[1]);
        } else if (type == 8) {
            uint8_t text[256];
            std::fprintf(out, "TXT %u ", rec[0] & 0x0Fu);
            if (!read_bytes(in, text, rec[1])) {
                std::fprintf(stderr, "%s: premature end of file\n", prog);
                status = 1;
                break;
            }
            std::fwrite(text, 1, rec[1], out);
            std::fputs("\n\n", out);
        } else if (type == 0x0F) {
            if (rec[0] == 0xFF && rec[1] == 0xFF) std::fputs("END\n", out);
            break;
        }
    }
    return status;
}

int rlg_play(const char* prog, FILE* in, const rlg_play_options& opt) {
    ay_chip ay;
    ay_init(&ay, opt.srate);
    ay.highpass = opt.highpass;
    sound_ptr sink;
    const char* driver = opt.driver ? opt.driver : "";
    if (*driver) {
        sink = snd_open(driver);
        if (sink) sink->wav_report = !opt.wav_label;
        if (!sink || snd_set_params(sink.get(), 1, opt.srate, 0) != 0) {
            if (sink && sink->wav_error && opt.wav_label)
                std::fprintf(stderr, "%s: error writing output file (%s): %s\n", prog, opt.wav_label,
                             std::strerror(sink->wav_error));
            else
                std::fprintf(stderr, "%s: bad sound driver (%s)\n", prog, opt.driver_label ? opt.driver_label : driver);
            snd_wav_discard(sink.get());
            return 1;
        }
        ay.sink = sink.get();
        sdl_queue_info info;
        if (opt.realtime && snd_sdl_queue_info(sink.get(), &info)) {
            ay.before_write = wait_for_room;
            ay.before_write_ext = sink.get();
        }
    }
    ay.lowpass = opt.lowpass;
    snd_lowpass_init(&ay.filter, opt.lowpass, opt.srate);
    for (unsigned r = 0; r < 16; ++r) ay_write(&ay, r, 0);
    for (int k = 0; k < 3; ++k) ay.tone_count[k] = 1;
    ay.noise_count = 1;
    ay.env_count = 1;

    int status = 0;
    uint8_t h[8];
    if (!read_bytes(in, h, 8)) {
        status = 1;
    } else if (std::memcmp(h, MAGIC, 4) != 0) {
        std::fprintf(stderr, "%s: not an rlg file\n", prog);
        status = 1;
    } else if (get32be(h + 4) != 0) {
        std::fprintf(stderr, "%s: unknown rlg version (%lu)\n", prog, (unsigned long)get32be(h + 4));
        status = 1;
    } else {
        for (;;) {
            uint8_t rec[2];
            if (!read_bytes(in, rec, 2)) {
                std::fprintf(stderr, "%s: premature end of file\n", prog);
                break;
            }
            const unsigned type = rec[0] >> 4;
            if (type == 0) {
                ay_write(&ay, rec[0] & 0x0F, rec[1]);
            } else if (type >= 1 && type <= 3) {
                ay_advance(&ay, delay_value(rec[0], rec[1]));
            } else if (type == 8) {
                uint8_t text[256];
                if (!read_bytes(in, text, rec[1])) {
                    std::fprintf(stderr, "%s: premature end of file\n", prog);
                    status = 1;
                    break;
                }
                std::printf("TXT %u: ", rec[0] & 0x0Fu);
                std::fwrite(text, 1, rec[1], stdout);
                std::putchar('\n');
            } else if (rec[0] == 0xFF && rec[1] == 0xFF) {
                ay_advance(&ay, 250000);
                break;
            }
        }
        // The tail of the tune belongs in the output too.
        ay_flush(&ay);
    }
    std::fflush(stdout);
    if (sink && ay.before_write) snd_sdl_wait(sink.get(), 0, 10000);
    // A failed run, or a copy that lost samples, keeps whatever file the
    // WAV copy would have replaced.
    if (status == 0 && snd_wav_close(sink.get()) != 0) {
        if (opt.wav_label)
            std::fprintf(stderr, "%s: error writing output file (%s): %s\n", prog, opt.wav_label,
                         std::strerror(sink->wav_error));
        status = 1;
    }
    if (status != 0) snd_wav_discard(sink.get());
    return status;
}
