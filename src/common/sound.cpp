#include "common/sound.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "common/drvopt.h"
#include "common/out_file.h"

// ---------------------------------------------------------------- filters

void snd_lowpass_clear(lowpass_filter* f) {
    for (int i = 0; i < 3; ++i) f->x[i] = f->y[i] = 0;
}

void snd_lowpass_identity(lowpass_filter* f) {
    f->b0 = 8192;
    f->b1 = f->b2 = 0;
    f->a0 = 8192;
    f->a1 = f->a2 = 0;
    snd_lowpass_clear(f);
}

void snd_lowpass_init(lowpass_filter* f, uint32_t fc, uint32_t rate) {
    snd_lowpass_identity(f);
    if (fc == 0 || rate == 0) return;
    // Rates below 4 Hz leave nothing to pass (and rate / 2 - 1 would wrap
    // at 1 Hz).
    if (uint64_t(fc) * 2 >= rate) fc = rate >= 4 ? rate / 2 - 1 : 0;
    if (fc == 0) return;
    const long double sqrt2 = std::sqrt(2.0L);
    long double c = 1.0L / std::tan(M_PI * double(fc) / double(rate));
    long double d = c * (c + sqrt2) + 1.0L;
    f->b0 = int32_t(8192.0L / d);
    f->b1 = int32_t(16384.0L / d);
    f->b2 = f->b0;
    f->a0 = 8192;
    f->a1 = int32_t(16384.0L * (1.0L - c * c) / d);
    f->a2 = int32_t(8192.0L * (c * (c - sqrt2) + 1.0L) / d);
}

void snd_lowpass_run(lowpass_filter* f, int16_t* s, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) s[i] = int16_t(snd_lowpass_step(f, s[i]));
}

void snd_lowpass_run_offset(lowpass_filter* f, uint16_t* s, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        s[i] = uint16_t(snd_lowpass_step(f, int32_t(s[i]) - 0x8000) + 0x8000);
}

// ---------------------------------------------------------------- WAV copy

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The most the WAV copy holds back: the file is written in stretches of
// up to this much.
constexpr size_t WAV_STAGE = size_t(1) << 16;

// The largest data size whose RIFF size (data + 36) still fits 32 bits.
constexpr uint32_t WAV_MAX_BYTES = 0xFFFFFFFFu - 36;

// The first failure is reported at once, later ones not (a full disk
// would refuse every stretch).
void wav_failed(sound_sink* s, int err) {
    if (s->wav_error) return;
    s->wav_error = err ? err : EIO;
    if (s->wav_report)
        std::fprintf(stderr, "snd: error writing WAV file (%s): %s\n", s->wav_label.c_str(), std::strerror(s->wav_error));
}

// The staged samples out to the file. A failed write takes them off the
// count again and puts the file position back where they began.
int wav_flush(sound_sink* s) {
    const uint32_t n = s->wav_staged;
    if (n == 0) return 0;
    s->wav_staged = 0;
    FILE* f = s->wav_file.get();
    errno = 0;
    if (std::fwrite(s->wav_buf.data(), 1, n, f) == n) return 0;
    wav_failed(s, errno);
    s->wav_bytes -= n;
    std::clearerr(f);
    if (s->wav_start >= 0) fseeko(f, off_t(s->wav_start) + 44 + off_t(s->wav_bytes), SEEK_SET);
    return 1;
}

// The header goes to the copy's first offset (a descriptor such as
// standard output may already hold other output before it), after the
// staged samples. A stream that cannot seek gets it once, before any
// sample, with the largest sizes.
int wav_write_header(sound_sink* s) {
    const int lost = wav_flush(s);  // the header then counts what reached the file
    uint8_t h[44];
    snd_wav_header(s, h);
    FILE* f = s->wav_file.get();
    if (s->wav_start < 0) {
        if (s->wav_synced != 0 || s->wav_bytes != 0) return lost;
        put32(h + 4, WAV_MAX_BYTES + 36);
        put32(h + 40, WAV_MAX_BYTES);
        s->wav_synced = 1;
        errno = 0;
        if (std::fwrite(h, 1, 44, f) == 44) return lost;
        wav_failed(s, errno);
        return 1;
    }
    errno = 0;
    if (fseeko(f, off_t(s->wav_start), SEEK_SET) != 0 || std::fwrite(h, 1, 44, f) != 44 ||
        fseeko(f, off_t(s->wav_start) + 44 + off_t(s->wav_bytes), SEEK_SET) != 0) {
        wav_failed(s, errno);
        return 1;
    }
    s->wav_synced = s->wav_bytes;
    return lost;
}

// The samples collect in wav_buf and go to the file in stretches that end
// on boundaries of the file, 64 KB apart for a rate of that much per
// second or more (the kernel caches such stretches in large pages, a good
// deal cheaper than page by page), 4 KB for slower ones. At the first
// boundary after a second of sound the header catches up, so whatever ends
// the program leaves a playable copy. The file holds signed little-endian
// samples.
void wav_copy(sound_sink* s, const uint16_t* samples, size_t count) {
    const size_t bytes = count * 2;
    if (bytes > WAV_MAX_BYTES - s->wav_bytes) return;  // the file is full
    try {
        if (s->wav_buf.size() < WAV_STAGE) s->wav_buf.resize(WAV_STAGE);
    } catch (const std::bad_alloc&) {
        return;
    }
    const uint32_t second = s->srate * s->channels * 2;
    const uint64_t grain = second >= WAV_STAGE ? WAV_STAGE : 4096;
    const uint16_t flip = s->sign ? 0 : 0x8000;
    const bool as_is = std::endian::native == std::endian::little && flip == 0;
    for (size_t done = 0; done < bytes;) {
        const uint64_t at = uint64_t(s->wav_start < 0 ? 0 : s->wav_start) + 44 + s->wav_bytes;
        // Both even: samples do not straddle a boundary.
        const size_t n = size_t(std::min<uint64_t>(bytes - done, grain - at % grain));
        uint8_t* to = s->wav_buf.data() + s->wav_staged;
        if (as_is) {
            std::memcpy(to, reinterpret_cast<const uint8_t*>(samples) + done, n);
        } else {
            const uint16_t* from = samples + done / 2;
            for (size_t i = 0; i < n / 2; ++i) put16(to + 2 * i, from[i] ^ flip);
        }
        done += n;
        s->wav_staged += uint32_t(n);
        s->wav_bytes += uint32_t(n);
        if ((at + n) % grain != 0) continue;
        if (s->wav_start >= 0 && s->wav_bytes - s->wav_synced >= second)
            wav_write_header(s);
        else
            wav_flush(s);
    }
}

// An existing file is taken over only when it is empty or a WAV file (a
// copy an earlier run left): a name mistyped in a configuration must not
// turn some other file into sound.
const char* not_a_wav(int fd) {
    uint8_t h[12];
    ssize_t n = pread(fd, h, sizeof h, 0);
    if (n == 0) return nullptr;
    if (n == ssize_t(sizeof h) && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0) return nullptr;
    return "an existing file that is not a WAV file is kept";
}

bool wav_create(sound_sink* s, const std::string& name) {
    out_file out;
    out.check = not_a_wav;
    if (out_open(&out, name.c_str(), OUT_DIRECT) != 0) {
        std::fprintf(stderr, "snd: can't open WAV file (%s): %s\n", name.c_str(), out_reason(&out));
        return false;
    }
    std::setvbuf(out.stream, nullptr, _IONBF, 0);  // wav_copy buffers
    s->wav_file.reset(out.stream);
    out.stream = nullptr;
    s->wav_target = out.target;
    s->wav_label = name;
    s->wav_error = 0;
    s->wav_start = out.start;
    s->wav_created = out.created;
    s->wav_regular = out.regular;
    s->wav_synced = 0;
    return true;
}

void reset_filters(sound_sink* s) {
    uint32_t n = s->channels < SND_MAX_CHANNELS ? s->channels : SND_MAX_CHANNELS;
    for (uint32_t i = 0; i < n; ++i) {
        if (s->lowpass != 0 && s->srate != 0)
            snd_lowpass_init(&s->filters[i], s->lowpass, s->srate);
        else
            snd_lowpass_identity(&s->filters[i]);
    }
}

// Unsigned number with C base prefixes; anything else (trailing characters,
// a sign, overflow) counts as 0.
uint32_t parse_uint(const std::string& v) {
    if (v.empty() || !(v[0] >= '0' && v[0] <= '9')) return 0;
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v.c_str(), &end, 0);
    if (*end != '\0' || errno == ERANGE || n > 0xFFFFFFFFull) return 0;
    return uint32_t(n);
}

// ---------------------------------------------------------------- null driver

void null_del(void* ext) { std::unique_ptr<sound_sink> own(static_cast<sound_sink*>(ext)); }
int null_write(void*, const uint16_t*, uint32_t) { return 0; }
int null_set_params(void*, uint32_t, uint32_t, int) { return 0; }

struct driver_entry {
    const char* name;
    sound_ptr (*create)(const char* driver);
};

// Looked up in this order; "oss" plays through the host's default output.
constexpr driver_entry drivers[] = {
    {"null", snd_null_create},
    {"wav", snd_null_create},
    {"sdl", snd_sdl_create},
    {"oss", snd_sdl_create},
};

}  // namespace

void snd_wav_header(const sound_sink* s, uint8_t h[44]) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, s->wav_bytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, s->channels);
    put32(h + 24, s->srate);
    put32(h + 28, s->srate * s->channels * 2);
    put16(h + 32, s->channels * 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, s->wav_bytes);
}

sound_ptr snd_null_create(const char*) {
    sound_ptr s(new (std::nothrow) sound_sink);
    if (!s) return nullptr;
    s->del = null_del;
    s->write = null_write;
    s->set_params = null_set_params;
    return s;
}

sound_ptr snd_open(const char* driver) {
    if (!driver) return nullptr;
    size_t len = std::strcspn(driver, ":");
    const driver_entry* entry = nullptr;
    for (const driver_entry& d : drivers)
        if (std::strlen(d.name) == len && std::strncmp(d.name, driver, len) == 0) {
            entry = &d;
            break;
        }
    if (!entry) return nullptr;
    sound_ptr sink = entry->create(driver);
    if (!sink) return nullptr;
    sink->wav_file.reset();
    sink->wav_bytes = 0;
    sink->wav_staged = 0;
    std::optional<std::string> wav = opt_get_string(driver, "wav");
    if (wav && !wav->empty() && !wav_create(sink.get(), *wav))
        return nullptr;  // sound_ptr closes the sink
    sink->wav_filter = opt_get_bool(driver, "wavfilter", 1);
    std::optional<std::string> lp = opt_get_string(driver, "lowpass");
    sink->lowpass = lp ? parse_uint(*lp) : 0;
    reset_filters(sink.get());
    return sink;
}

int snd_set_params(sound_sink* s, uint32_t channels, uint32_t rate, int sign) {
    if (!s || !s->set_params) return 1;
    sign = sign ? 1 : 0;
    if (channels == s->channels && rate == s->srate && sign == s->sign) return 0;
    if (channels < 1 || channels > SND_MAX_CHANNELS) return 1;
    if (uint64_t(rate) * channels * 2 > 0xFFFFFFFFu) return 1;  // byte rate must fit the header
    if (s->set_params(s->ext, channels, rate, sign) != 0) return 1;
    s->channels = channels;
    s->srate = rate;
    s->sign = sign;
    if (s->wav_file && wav_write_header(s) != 0) return 1;
    reset_filters(s);
    return 0;
}

int snd_write(sound_sink* s, const uint16_t* samples, uint32_t frames) {
    if (!s || !s->write) return 0;
    if (s->channels == 0) return 1;  // no format yet
    const size_t count = size_t(frames) * s->channels;
    const uint16_t* play = samples;
    if (s->lowpass != 0) {
        bool ok = true;
        try {
            if (s->filter_buf.size() < count) s->filter_buf.resize(count);
        } catch (const std::bad_alloc&) {
            ok = false;  // play unfiltered
        }
        if (ok) {
            uint16_t* out = s->filter_buf.data();
            const uint32_t ch = s->channels;
            for (uint32_t c = 0; c < ch; ++c) {
                lowpass_filter* f = &s->filters[c];
                if (s->sign) {
                    for (size_t i = c; i < count; i += ch)
                        out[i] = uint16_t(snd_lowpass_step(f, int16_t(samples[i])));
                } else {
                    for (size_t i = c; i < count; i += ch)
                        out[i] = uint16_t(snd_lowpass_step(f, int32_t(samples[i]) - 0x8000) + 0x8000);
                }
            }
            play = out;
        }
    }
    int r = s->write(s->ext, play, frames);
    if (s->wav_file) wav_copy(s, s->wav_filter ? play : samples, count);
    return r;
}

void snd_wav_discard(sound_sink* s) {
    if (!s || !s->wav_file) return;
    s->wav_file.reset();
    s->wav_staged = 0;
    if (s->wav_created) std::remove(s->wav_target.c_str());
    s->wav_created = false;
    s->wav_target.clear();
}

int snd_wav_close(sound_sink* s) {
    if (!s) return 0;
    if (s->wav_file) {
        FILE* f = s->wav_file.get();
        // The last samples out first: if they do not fit, the header still
        // gets written and the file cut to what it counts.
        wav_flush(s);
        if (wav_write_header(s) == 0) {
            errno = 0;
            if (std::fflush(f) != 0) wav_failed(s, errno);
            // Drop whatever a failed block may have left beyond the data.
            if (s->wav_regular) {
                int rc = ftruncate(fileno(f), off_t(s->wav_start) + 44 + off_t(s->wav_bytes));
                (void)rc;
            }
        }
        errno = 0;
        if (std::fclose(s->wav_file.release()) != 0) wav_failed(s, errno);
    }
    return s->wav_error ? 1 : 0;
}

int snd_finish(sound_sink* s) {
    if (!s) return 0;
    int rc = s->finish ? s->finish(s->ext) : 0;
    if (snd_wav_close(s) != 0) rc = 1;
    return rc;
}

void snd_close(sound_sink* s) {
    if (!s) return;
    snd_wav_close(s);
    if (s->del) s->del(s->ext);
}
