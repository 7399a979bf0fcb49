// The speaker sampler: turns the machine's one-bit speaker into 16-bit
// samples at the output rate.
//
// One spk_sampler lives inside the machine record and owns its sound sink.
// The machine calls spk_set_bit on every write to the speaker bit (which
// brings the sampler up to date first), and the run loop calls spk_update
// every 16384 CPU cycles so a held level keeps producing samples until the
// idle timeout. Time comes from get_clock (the machine's cycle counter,
// wrapping modulo 2^32).
//
// Per CPU cycle the level runs through a one-pole smoothing filter; every
// clock/srate cycles a sample is taken and the level decays 1/256 towards
// the centre. Samples collect in `buf` and go out 1024 at a time through
// the sampler's own low-pass to the sink. Sound starts with 1/16 s of
// silence and stops after `timeout` cycles without a level change. The
// speaker rests at the centre: the level and the smoothed level start
// there, and sound resumes from the level it rested at, so starting makes
// no click and volume 0 makes no sound at all.
//
// The filter is worked out a sample period at a time, not cycle by cycle,
// with results identical to the cycle-by-cycle arithmetic. Without a sink
// the sampler does no work beyond keeping the bit and its level.
#pragma once
#include <cstdint>
#include <memory>

#include "common/sound.h"

constexpr uint32_t SPK_BUF_SAMPLES = 1024;
constexpr uint32_t SPK_DEFAULT_SRATE = 44100;
constexpr uint32_t SPK_DEFAULT_VOLUME = 500;

using spk_clock_fn = uint32_t (*)(void* ext);

// Tables that take the smoothing filter many steps at a time.
struct spk_jumps;
struct spk_jumps_deleter {
    void operator()(spk_jumps* j) const;
};

// Speaker changes wait in the sampler until the next update, which plays
// them in one go: the filter's tables stay in the cache for the batch
// instead of being fetched back between the program's instructions.
constexpr uint32_t SPK_QUEUE = 64;
struct spk_change {
    uint32_t at;  // cycle count the change takes effect at
    uint16_t level;
};

struct spk_sampler {
    sound_ptr sink;                 // output; none means no sound
    uint32_t srate = SPK_DEFAULT_SRATE;  // output samples per second
    uint32_t clock = 3500000;       // CPU cycles per second
    uint32_t step = 1;              // CPU cycles per smoothing step
    int active = 0;                 // samples are being produced
    int bit = 0;                    // speaker bit, kept by the machine
    uint16_t level = 0x8000;        // offset binary, decayed here
    uint16_t smooth = 0x8000;       // smoothed level
    uint16_t low_level = 0x4000;    // level for bit 0
    uint16_t high_level = 0xC000;   // level for bit 1
    uint16_t last_level = 0x8000;   // level at the previous update
    uint32_t idle = 0;              // cycles since the level last changed
    uint32_t timeout = 5 * 3500000; // idle cycles that end sampling
    uint32_t last_clk = 0;          // cycle count of the previous update
    uint32_t acc = 0;               // sample phase, adds srate per cycle
    uint32_t lowpass = 0;           // cut-off of the own filter, 0 = off
    lowpass_filter filter;
    uint32_t count = 0;             // samples waiting in buf
    int16_t buf[SPK_BUF_SAMPLES] = {};
    spk_clock_fn get_clock = nullptr;
    void* get_clock_ext = nullptr;
    std::unique_ptr<spk_jumps, spk_jumps_deleter> jumps;  // filter steps in bulk; made with a sink
    uint32_t queued = 0;            // changes waiting in `queue`, with a sink
    spk_change queue[SPK_QUEUE];
};

// Puts every field to its set-up value for a CPU of `clock` Hz and installs
// the time source. Closes a sink that was open.
void spk_init(spk_sampler* spk, uint32_t clock, spk_clock_fn get_clock, void* ext);

// Levels from the volume (0..1000, larger acts as 1000; low 16 bits used).
void spk_set_volume(spk_sampler* spk, uint32_t volume);

// Start-up configuration: logs the "SPEAKER:" line, opens `driver` (null:
// no sound) at `sample_rate`, sets the own filter to `lowpass` at the
// resulting rate and the levels from `volume`. A driver that fails is
// logged ("*** setting sound driver failed (...)") and leaves no sink.
// Returns 0, or 1 when a driver was named and could not be set up.
int spk_configure(spk_sampler* spk, const char* driver, uint32_t volume, uint32_t sample_rate,
                  uint32_t lowpass);

// Brings the sampler up to the current cycle count.
void spk_update(spk_sampler* spk);
// Brings it up to cycle count `now`; a time it has already passed (after a
// change stamped a few cycles ahead) adds nothing.
void spk_update_to(spk_sampler* spk, uint32_t now);

// Plays the waiting speaker changes, each at its time.
void spk_drain(spk_sampler* spk);

// The machine's speaker write, taking effect `delay` cycles after the
// current one. With a sink the new level waits for the next update (every
// update plays the waiting changes first); `level` is the level sounding
// up to then.
inline void spk_set_bit(spk_sampler* spk, int bit, uint32_t delay = 0) {
    bit = bit ? 1 : 0;
    if (bit == spk->bit) return;
    spk->bit = bit;
    const uint16_t level = bit ? spk->high_level : spk->low_level;
    if (!spk->sink) {
        spk->level = level;
        return;
    }
    if (spk->queued == SPK_QUEUE) [[unlikely]] spk_drain(spk);
    const uint32_t now = spk->get_clock ? spk->get_clock(spk->get_clock_ext) : spk->last_clk;
    spk->queue[spk->queued++] = {now + delay, level};
}

// Runs the own low-pass over n samples in place, then hands them to the sink.
void spk_flush(spk_sampler* spk, int16_t* samples, uint32_t n);

// At exit: flushes waiting samples and closes the sink; 1 when its WAV copy
// could not be written whole (already reported), else 0.
int spk_close(spk_sampler* spk);
