// Sound output: driver records behind one interface, per-channel low-pass
// filters and an optional WAV copy of everything played.
//
// A sound_sink is the common head of every driver record; a driver's record
// derives from it and `ext` points at the record itself, passed as the first
// argument of every driver operation. snd_open picks the driver from a
// driver string ("name:key=value:..."), snd_set_params gives it the sample
// format, snd_write plays interleaved 16-bit samples, snd_close (or the
// owning sound_ptr) rewrites the WAV header, closes the copy and frees the
// driver.
//
// Driver names: "null" (discards), "wav" (discards; used with the wav
// option), "sdl" and "oss" (SDL audio; "oss" is the host's default output).
// Options read for every driver: wav=<file>, wavfilter=<bool>, lowpass=<Hz>.
//
// Threads: the SDL driver's queue is shared with SDL's audio thread and is
// touched only under SDL_LockAudio or inside the audio callback.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Second-order low-pass in fixed point, 8192 = 1.0. Identity: b0 = 8192,
// the other coefficients 0 (a0 stays 8192, it is never multiplied).
struct lowpass_filter {
    int32_t b0 = 8192, b1 = 0, b2 = 0;
    int32_t a0 = 8192, a1 = 0, a2 = 0;
    int32_t x[3] = {0, 0, 0};  // x[n-1], x[n-2], x[n-3] (only two used)
    int32_t y[3] = {0, 0, 0};  // y[n-1], y[n-2], y[n-3] (only two used)
};

// Butterworth low-pass for cut-off fc at the sample rate (bilinear
// transform). fc or rate 0 gives the identity; fc >= rate/2 is moved to
// rate/2 - 1. Clears the history.
void snd_lowpass_init(lowpass_filter* f, uint32_t fc, uint32_t rate);
// Makes the filter the identity and clears its history.
void snd_lowpass_identity(lowpass_filter* f);
// Clears the history, keeps the coefficients.
void snd_lowpass_clear(lowpass_filter* f);

// One signed sample through the filter; the result is limited to
// -32768..32767, the history keeps the unlimited value.
inline int32_t snd_lowpass_step(lowpass_filter* f, int32_t x) {
    // 64-bit sum: overshoot in the history cannot overflow the products.
    int64_t acc = int64_t(f->b0) * x + int64_t(f->b1) * f->x[0] + int64_t(f->b2) * f->x[1] -
                  int64_t(f->a1) * f->y[0] - int64_t(f->a2) * f->y[1];
    int32_t y = int32_t(acc / 8192);
    f->x[1] = f->x[0];
    f->x[0] = x;
    f->y[1] = f->y[0];
    f->y[0] = y;
    return y < -32768 ? -32768 : (y > 32767 ? 32767 : y);
}

// Filters n signed samples in place.
void snd_lowpass_run(lowpass_filter* f, int16_t* samples, uint32_t n);
// Filters n offset-binary samples (0x8000 = zero) in place.
void snd_lowpass_run_offset(lowpass_filter* f, uint16_t* samples, uint32_t n);

struct snd_file_closer {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

constexpr uint32_t SND_MAX_CHANNELS = 16;

struct sound_sink {
    void* ext = this;        // handle passed to the driver operations
    uint32_t channels = 0;   // interleaved channels per frame, 1..16
    uint32_t srate = 0;      // Hz
    int sign = 0;            // 1 signed samples, 0 offset binary
    uint32_t lowpass = 0;    // cut-off of the per-channel filters, 0 = off
    lowpass_filter filters[SND_MAX_CHANNELS];

    std::vector<uint8_t> wav_buf;       // the WAV copy's samples on their way to the file
    uint32_t wav_staged = 0;            // bytes in wav_buf, counted in wav_bytes
    std::vector<uint16_t> filter_buf;   // scratch for filtered samples

    std::unique_ptr<FILE, snd_file_closer> wav_file;  // WAV copy or none
    // The copy is written under its own name from the start (through
    // out_file, so links are followed and devices written in place); its
    // header catches up soon after every second of sound, so a killed run
    // leaves a playable file. The file is written unbuffered, from wav_buf
    // in stretches that end on boundaries of the file.
    std::string wav_target;       // the file written
    std::string wav_label;        // its name in messages
    int wav_error = 0;            // errno of the first failed write, 0: none
    bool wav_report = true;       // the first failure is printed here
    long long wav_start = 0;      // offset of the header, -1: not seekable
    bool wav_created = false;     // the copy made a new file
    bool wav_regular = false;     // a regular file that may be truncated
    uint32_t wav_synced = 0;      // wav_bytes when the header was written
    uint32_t wav_bytes = 0;  // sample bytes written to wav_file
    int wav_filter = 1;      // the copy takes the filtered samples

    // Driver operations (null: not supported).
    void (*del)(void* ext) = nullptr;  // frees the driver record
    int (*write)(void* ext, const uint16_t* samples, uint32_t frames) = nullptr;
    int (*set_params)(void* ext, uint32_t channels, uint32_t rate, int sign) = nullptr;
    // Plays what the driver holds back and closes the WAV copies of the
    // drivers it plays through; 1 when one of them failed.
    int (*finish)(void* ext) = nullptr;

    sound_sink() = default;
    sound_sink(const sound_sink&) = delete;
    sound_sink& operator=(const sound_sink&) = delete;
};

// Rewrites the WAV header and closes the copy, then calls the driver's del.
void snd_close(sound_sink* sink);
// Rewrites the WAV header and closes the copy (if any) alone. 1 when any
// write of the copy failed (reported once, when it happened), else 0.
int snd_wav_close(sound_sink* sink);
// At the end of the sound: the driver's finish, then snd_wav_close. 1 when
// a WAV copy, this sink's or one behind it, could not be written whole.
int snd_finish(sound_sink* sink);
// Drops the WAV copy of a run that failed: closes it and removes the file
// if the copy created it.
void snd_wav_discard(sound_sink* sink);
struct sound_closer {
    void operator()(sound_sink* sink) const { snd_close(sink); }
};
using sound_ptr = std::unique_ptr<sound_sink, sound_closer>;

// Opens the driver named by the driver string; null on an unknown name, a
// failed creation or a WAV copy that cannot be created.
sound_ptr snd_open(const char* driver);

// Sets the sample format; 0 success, 1 failure. Unchanged values do nothing.
int snd_set_params(sound_sink* sink, uint32_t channels, uint32_t rate, int sign);

// Plays n frames of interleaved 16-bit samples (signed or offset binary as
// set by snd_set_params). Returns the driver's result, 0 = accepted.
int snd_write(sound_sink* sink, const uint16_t* samples, uint32_t frames);
inline int snd_write(sound_sink* sink, const int16_t* samples, uint32_t frames) {
    return snd_write(sink, reinterpret_cast<const uint16_t*>(samples), frames);
}

// The 44-byte WAV header for the sink's format and data size.
void snd_wav_header(const sound_sink* sink, uint8_t out[44]);

// Driver creators (each receives the whole driver string); null on failure.
sound_ptr snd_null_create(const char* driver);
sound_ptr snd_sdl_create(const char* driver);

// Introspection of the SDL driver's queue, for tests and diagnostics.
struct sdl_queue_info {
    uint32_t allocated;  // buffers in existence (at most SND_SDL_MAX_BUFFERS)
    uint32_t queued;     // buffers waiting to be played
    uint32_t free;       // buffers on the free list
    bool open, paused;
};
constexpr uint32_t SND_SDL_MAX_BUFFERS = 33;
// Returns false when the sink is not an SDL driver.
bool snd_sdl_queue_info(sound_sink* sink, sdl_queue_info* info);
// For players that may wait (never the emulator): blocks until at most
// `max_queued` buffers wait in an SDL driver's queue, or `timeout_ms` have
// passed, or the device stopped. With max_queued 0 it also lets the device
// play out its last block. Returns at once for other drivers.
void snd_sdl_wait(sound_sink* sink, uint32_t max_queued, uint32_t timeout_ms);
