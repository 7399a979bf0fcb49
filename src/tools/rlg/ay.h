// The register-log player's AY: the shared chip model (sound/ay.h, kind
// AY_KIND_LOG) clocked at 2 MHz, with the player's sampling, silence
// countdown and output stage.
//
// One tick is 4 us (250000 ticks per second) and time below a tick is kept
// in eighths of a microsecond. Per tick the noise generator, the three tone
// counters and the envelope step; a sample is taken whenever the sample
// accumulator (32 x rate per tick) reaches 8000000. Samples are offset
// binary (0x8000 = zero), collected 512 at a time and handed to the sink
// through the optional low-pass. A tone of period 4 or less is held high
// and sounds one level lower.
//
// A silence countdown stops synthesis after two seconds of unchanged
// output; writes that can make sound again (R7 enabling a channel, R8-R10
// changing, any R13 write) re-arm it.
#pragma once
#include <array>
#include <cstdint>

#include "common/sound.h"
#include "sound/ay.h"

constexpr uint32_t AY_BUF_SAMPLES = 512;

struct ay_chip : ay_psg {
    uint32_t sub = 0;         // eighths of a microsecond below one tick (0..31)

    uint32_t srate = 48000;
    uint32_t sample_acc = 0;
    uint32_t silence = 0;         // samples left before synthesis stops
    uint32_t silence_limit = 2 * 48000;
    uint16_t last_sample = 0x8000;

    int highpass = 0;
    int32_t hp_x = 0, hp_y = 0;   // previous input and output
    uint32_t lowpass = 0;
    lowpass_filter filter;

    uint16_t buf[AY_BUF_SAMPLES] = {};
    uint32_t count = 0;
    sound_sink* sink = nullptr;   // not owned
    // Called before each block goes to the sink (optional): lets a player
    // wait for room in an audio device's queue.
    void (*before_write)(void* ext) = nullptr;
    void* before_write_ext = nullptr;
};

// Mix table: output for (A x 16 + B) x 16 + C, levels 0..15 each.
extern const std::array<uint16_t, 4096> ay_mix_table;

// Puts the chip to its initial state for the given sample rate (the sink,
// high-pass and low-pass settings are left as they are).
void ay_init(ay_chip* ay, uint32_t srate);
// Writes v to the register in the latch.
void ay_set_reg(ay_chip* ay, uint8_t v);
inline void ay_write(ay_chip* ay, unsigned reg, uint8_t v) {
    ay->latch = reg & 0x0F;
    ay_set_reg(ay, v);
}
// Runs the chip for `us` microseconds while the silence countdown lasts.
void ay_advance(ay_chip* ay, uint64_t us);
// Runs the chip for n eighths of a microsecond.
void ay_run(ay_chip* ay, uint32_t n);
// Hands the waiting samples to the sink (through the low-pass).
void ay_flush(ay_chip* ay);
// The sample the mixer would produce now (before the high-pass).
uint16_t ay_output(const ay_chip* ay);
