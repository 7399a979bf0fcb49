// The AY-3-8910 family sound chip: one register file and its tone, noise
// and envelope generators, clocked in ticks of one eighth of the chip clock
// (one tone half-period of period 1).
//
// Two kinds share the record. AY_KIND_LOG is the model the register-log
// player runs at 2 MHz: registers keep whole bytes, counters count down and
// reload, the noise is a 32-bit shift register stepped every noise period.
// AY_KIND_8912 is the chip of the 128K: registers keep only the bits the
// chip has, counters count up and compare (a shorter period takes effect at
// once), the noise is the 17-bit shift register (input bit 0 XOR bit 3)
// stepped at half the tone rate, and the envelope takes 16 steps per
// segment, one every 2 x EP ticks (EP 0: every tick).
//
// The envelope level is kept in eighths of the shift: the channel level is
// bits 1-4 of `env_level` for both kinds (the log kind takes 32 half steps
// per segment, the chip 16 steps of two).
//
// ay_sound wraps an AY_KIND_8912 chip for a machine: it is run by CPU
// T-states (16 per tick on the 128K's clock of twice the chip's), averages
// the channel levels over each output sample and hands blocks of mono or
// stereo (ABC / ACB) signed samples to its `emit` callback. Nothing
// allocates after set-up.
#pragma once
#include <array>
#include <cstdint>

enum ay_kind : uint8_t { AY_KIND_LOG = 0, AY_KIND_8912 = 1 };

struct ay_psg {
    uint8_t kind = AY_KIND_LOG;
    uint32_t latch = 0;           // register selected for the next write
    uint8_t regs[16] = {};

    uint32_t tone_period[3] = {1, 1, 1};  // 12 bits, 0 acts as 1
    uint32_t tone_count[3] = {1, 1, 1};
    uint32_t tone_out[3] = {0, 0, 0};     // square-wave bit

    uint32_t noise_period = 1;    // 5 bits, 0 acts as 1
    uint32_t noise_count = 1;
    uint32_t noise = 1;           // shift register; bit 0 is the noise bit
    uint32_t noise_half = 0;      // chip: the noise counter steps every second tick

    uint32_t env_period = 1;      // log: R12:R11, 0 as 1; chip: ticks per step
    uint32_t env_count = 1;
    uint32_t env_steps = 32;      // steps per segment
    uint32_t env_step_count = 32;
    uint8_t env_level = 0;        // the channel level uses bits 1-4
    uint8_t env_inc = 0;          // added per step; 255 (log) or 254 (chip) step down
    uint32_t env_segment = 0;

    uint8_t port_a_in = 0xFF;     // level on the port A pins, read while R7 bit 6 is 0

    // Observer of writes that change R14 or R15 (optional).
    void (*port_write)(void* ext, unsigned reg, uint8_t value) = nullptr;
    void* port_ext = nullptr;
};

// The bits of each register the AY-3-8912 keeps.
inline constexpr uint8_t ay_reg_mask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                            0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

// Registers to 0 and the generators to their start for the given kind.
void ay_psg_reset(ay_psg* ay, ay_kind kind);

// Writes v to register `reg` (0..15) with the kind's effect on the
// generators. The chip keeps v & ay_reg_mask[reg].
void ay_psg_write(ay_psg* ay, unsigned reg, uint8_t v);

// The chip answers on the bus only while its latch holds 0..15 (the upper
// address bits must be 0 to select it).
inline bool ay_psg_selected(const ay_psg* ay) { return ay->latch < 16; }
// Register read: R14 gives the port A pins while port A is an input.
inline uint8_t ay_psg_read(const ay_psg* ay, unsigned reg) {
    reg &= 15;
    if (reg == 14 && !(ay->regs[7] & 0x40)) return ay->port_a_in;
    return ay->regs[reg];
}

// The channel levels (0..15, 0 for a channel whose output bit is low) from
// the mixer and the volume registers.
inline void ay_psg_levels(const ay_psg* ay, uint32_t lv[3]) {
    const uint8_t mixer = ay->regs[7];
    const uint32_t noise_bit = ay->noise & 1;
    const uint32_t env = (ay->env_level >> 1) & 15;
    for (int k = 0; k < 3; ++k) {
        const uint32_t tone_ok = ay->tone_out[k] | ((mixer >> k) & 1);
        const uint32_t noise_ok = noise_bit | ((mixer >> (k + 3)) & 1);
        const uint8_t vol = ay->regs[8 + k];
        lv[k] = (tone_ok & noise_ok) ? ((vol & 0x10) ? env : (vol & 15u)) : 0;
    }
}

[[gnu::noinline]] void ay_psg_next_segment(ay_psg* ay);

// One envelope step (both kinds): within a segment the level moves by the
// increment, at its end the shape's next segment starts.
inline void ay_psg_env_step(ay_psg* ay) {
    if (--ay->env_step_count != 0)
        ay->env_level = uint8_t(ay->env_level + ay->env_inc);
    else
        ay_psg_next_segment(ay);
}

// One tick of the AY-3-8912.
inline void ay_psg_tick(ay_psg* ay) {
    if ((ay->noise_half ^= 1) == 0 && ++ay->noise_count >= ay->noise_period) {
        ay->noise_count = 0;
        const uint32_t x = ay->noise;
        ay->noise = (x >> 1) | (((x ^ (x >> 3)) & 1) << 16);
    }
    for (int k = 0; k < 3; ++k)
        if (++ay->tone_count[k] >= ay->tone_period[k]) {
            ay->tone_count[k] = 0;
            ay->tone_out[k] ^= 1;
        }
    if (++ay->env_count >= ay->env_period) {
        ay->env_count = 0;
        ay_psg_env_step(ay);
    }
}

// One tick of the log player's model (see the player for its quirks).
inline void ay_psg_tick_log(ay_psg* ay) {
    if (--ay->noise_count == 0) {
        ay->noise_count = ay->noise_period;
        const uint32_t x = ay->noise;
        ay->noise = (x >> 1) ^ ((x & 1) ? 0x80000057u : 0u);
    }
    for (int k = 0; k < 3; ++k) {
        if (--ay->tone_count[k] == 0) {
            ay->tone_count[k] = ay->tone_period[k];
            ay->tone_out[k] ^= 1;
        }
        if (ay->tone_period[k] <= 4) ay->tone_out[k] = 1;
    }
    if (--ay->env_count == 0) {
        ay->env_count = ay->env_period;
        ay_psg_env_step(ay);
    }
}

// ------------------------------------------------------------ machine output

// Measured output of one channel for levels 0..15 (Westcott's voltages,
// 1.147 V .. 2.58 V, taken above level 0 and scaled so that level 15 is
// AY_LEVEL_FULL).
constexpr int32_t AY_LEVEL_FULL = 10922;
extern const std::array<int32_t, 16> ay_level_table;

enum ay_stereo : uint8_t { AY_MONO = 0, AY_ABC = 1, AY_ACB = 2 };

constexpr uint32_t AY_OUT_FRAMES = 512;
constexpr uint32_t AY_T_PER_TICK = 16;  // CPU T-states per chip tick on the 128K

// Receives `frames` frames of interleaved signed samples (1 or 2 channels).
using ay_emit_fn = void (*)(void* ext, const int16_t* samples, uint32_t frames);

struct ay_sound {
    ay_psg psg;                   // AY_KIND_8912
    uint32_t clock = 3546900;     // CPU T-states per second
    uint32_t srate = 44100;       // output frames per second
    uint8_t stereo = AY_MONO;
    uint32_t sub = 0;             // T-states below one tick
    uint32_t phase = 0;           // adds srate x 16 per tick; a frame is due at `clock`
    int32_t sum[3] = {0, 0, 0};   // channel outputs summed over the frame so far
    uint32_t nsum = 0;            // ticks in `sum`
    uint32_t frame_left = 1;      // ticks until the next frame is due
    uint32_t frame_q = 1;         // whole ticks per frame: clock / (srate x 16)
    uint32_t frames = 0;          // frames waiting in buf
    int16_t buf[AY_OUT_FRAMES * 2] = {};
    ay_emit_fn emit = nullptr;
    void* emit_ext = nullptr;
};

inline uint32_t ay_sound_channels(const ay_sound* s) { return s->stereo == AY_MONO ? 1 : 2; }

// Resets the chip and the output for a CPU of `clock` Hz and `srate` frames
// per second.
void ay_sound_init(ay_sound* s, uint32_t clock, uint32_t srate, ay_stereo stereo);

[[gnu::noinline]] void ay_sound_frame(ay_sound* s);
// n chip ticks: the generators from one change of any of them to the next
// at a time, the channel outputs summed over the stretches between.
void ay_sound_ticks(ay_sound* s, uint32_t n);

// Runs the chip for `t` CPU T-states, producing the frames that fall due.
inline void ay_sound_run(ay_sound* s, uint32_t t) {
    t += s->sub;
    s->sub = t % AY_T_PER_TICK;
    if (t >= AY_T_PER_TICK) ay_sound_ticks(s, t / AY_T_PER_TICK);
}

// Hands the waiting frames to `emit`.
void ay_sound_flush(ay_sound* s);
