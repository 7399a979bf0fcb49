#include "sound/ay.h"

#include <algorithm>

namespace {

// Envelope shapes: (level, increment) for even segments, odd segments and
// the start when R13 is written. 255 as an increment steps down; the chip
// doubles the increment (16 steps of two half steps).
struct env_pair {
    uint8_t level, inc;
};
struct env_shape {
    env_pair even, odd, start;
};

constexpr env_pair DOWN = {255, 255}, UP = {0, 1}, LOW = {0, 0}, HIGH = {255, 0};
constexpr env_shape env_shapes[16] = {
    {LOW, LOW, DOWN},   {LOW, LOW, DOWN},   {LOW, LOW, DOWN},   {LOW, LOW, DOWN},    // 0-3  \___
    {LOW, LOW, UP},     {LOW, LOW, UP},     {LOW, LOW, UP},     {LOW, LOW, UP},      // 4-7  /___
    {DOWN, DOWN, DOWN}, {LOW, LOW, DOWN},   {UP, DOWN, DOWN},   {HIGH, HIGH, DOWN},  // 8-11 \\\\ \___ \/\/ \```
    {UP, UP, UP},       {HIGH, HIGH, UP},   {DOWN, UP, UP},     {LOW, LOW, UP},      // 12-15 //// /``` /\/\ /___
};

void env_take(ay_psg* ay, const env_pair& p) {
    ay->env_level = p.level;
    ay->env_inc = ay->kind == AY_KIND_8912 ? uint8_t(p.inc * 2) : p.inc;
}

uint32_t tone_period(const ay_psg* ay, unsigned ch) {
    const uint32_t p = (ay->regs[2 * ch + 1] & 0x0F) * 256u + ay->regs[2 * ch];
    return p ? p : 1;
}

// Millivolts for levels 0..15.
constexpr int32_t level_mv[16] = {1147, 1162, 1169, 1178, 1192, 1213, 1238, 1299,
                                  1336, 1457, 1573, 1707, 1882, 2060, 2320, 2580};

constexpr std::array<int32_t, 16> make_levels() {
    std::array<int32_t, 16> t{};
    const int32_t span = level_mv[15] - level_mv[0];
    for (int i = 0; i < 16; ++i) t[i] = ((level_mv[i] - level_mv[0]) * AY_LEVEL_FULL + span / 2) / span;
    return t;
}

}  // namespace

constinit const std::array<int32_t, 16> ay_level_table = make_levels();

void ay_psg_reset(ay_psg* ay, ay_kind kind) {
    const bool chip = kind == AY_KIND_8912;
    ay->kind = kind;
    ay->latch = 0;
    for (uint8_t& r : ay->regs) r = 0;
    for (int i = 0; i < 3; ++i) {
        ay->tone_period[i] = 1;
        ay->tone_count[i] = chip ? 0 : 1;
        ay->tone_out[i] = 0;
    }
    ay->noise_period = 1;
    ay->noise_count = chip ? 0 : 1;
    ay->noise = 1;
    ay->noise_half = 0;
    ay->env_period = 1;
    ay->env_count = chip ? 0 : 1;
    ay->env_steps = ay->env_step_count = chip ? 16 : 32;
    ay->env_level = ay->env_inc = 0;
    ay->env_segment = 0;
}

void ay_psg_next_segment(ay_psg* ay) {
    ay->env_step_count = ay->env_steps;
    ++ay->env_segment;
    const env_shape& s = env_shapes[ay->regs[13] & 0x0F];
    env_take(ay, (ay->env_segment & 1) ? s.odd : s.even);
}

void ay_psg_write(ay_psg* ay, unsigned reg, uint8_t v) {
    const unsigned r = reg & 0x0F;
    const bool chip = ay->kind == AY_KIND_8912;
    if (chip) v &= ay_reg_mask[r];
    uint8_t* R = ay->regs;
    switch (r) {
    case 0: case 1: case 2: case 3: case 4: case 5:  // tone fine / coarse
        R[r] = v;
        ay->tone_period[r / 2] = tone_period(ay, r / 2);
        break;
    case 6:  // noise period
        R[6] = v;
        ay->noise_period = (v & 0x1F) ? (v & 0x1F) : 1;
        break;
    case 11: case 12: {  // envelope period
        R[r] = v;
        const uint32_t p = R[12] * 256u + R[11];
        if (chip) {
            ay->env_period = p ? 2 * p : 1;
        } else {
            ay->env_period = p ? p : 1;
            ay->env_count = ay->env_period;
        }
        break;
    }
    case 13:  // envelope shape: restart
        R[13] = v;
        env_take(ay, env_shapes[v & 0x0F].start);
        ay->env_segment = 1;
        ay->env_count = chip ? 0 : ay->env_period;
        ay->env_step_count = ay->env_steps;
        break;
    case 14: case 15:  // I/O ports
        if (R[r] != v) {
            R[r] = v;
            if (ay->port_write) ay->port_write(ay->port_ext, r, v);
        }
        break;
    default:  // 7 mixer, 8-10 volumes
        R[r] = v;
        break;
    }
}

// ------------------------------------------------------------ machine output

void ay_sound_init(ay_sound* s, uint32_t clock, uint32_t srate, ay_stereo stereo) {
    ay_psg_reset(&s->psg, AY_KIND_8912);
    s->clock = clock ? clock : 1;
    // At most one frame per tick.
    s->srate = srate < s->clock / AY_T_PER_TICK ? srate : s->clock / AY_T_PER_TICK;
    s->stereo = stereo;
    s->sub = 0;
    s->phase = 0;
    s->sum[0] = s->sum[1] = s->sum[2] = 0;
    s->nsum = 0;
    s->frames = 0;
    const uint32_t step = s->srate * AY_T_PER_TICK;
    s->frame_q = step ? s->clock / step : 1;
    s->frame_left = step ? (s->clock + step - 1) / step : 1;
}

namespace {

// Reciprocals for the average over the few ticks of a frame: floor(x / n)
// as (x * recip[n]) >> 32 for the sums a frame can reach.
constexpr uint64_t recip(uint32_t n) { return n ? ((uint64_t(1) << 32) + n - 1) / n : 0; }
constexpr uint64_t frame_recip[16] = {recip(1), recip(1), recip(2),  recip(3),  recip(4),  recip(5),
                                      recip(6), recip(7), recip(8),  recip(9),  recip(10), recip(11),
                                      recip(12), recip(13), recip(14), recip(15)};

}  // namespace

void ay_sound_frame(ay_sound* s) {
    s->phase -= s->clock;
    const uint32_t step = s->srate * AY_T_PER_TICK;
    s->frame_left = s->phase + s->frame_q * step >= s->clock ? s->frame_q : s->frame_q + 1;
    const uint32_t n = s->nsum ? s->nsum : 1;
    int32_t a, b, c;
    if (n < 16) {
        const uint64_t r = frame_recip[n];
        a = int32_t((uint64_t(s->sum[0]) * r) >> 32);
        b = int32_t((uint64_t(s->sum[1]) * r) >> 32);
        c = int32_t((uint64_t(s->sum[2]) * r) >> 32);
    } else {
        a = s->sum[0] / int32_t(n), b = s->sum[1] / int32_t(n), c = s->sum[2] / int32_t(n);
    }
    s->sum[0] = s->sum[1] = s->sum[2] = 0;
    s->nsum = 0;
    int16_t* out = s->buf + s->frames * ay_sound_channels(s);
    switch (s->stereo) {
    case AY_ABC:  // A left, B centre, C right
        out[0] = int16_t(a + b / 2);
        out[1] = int16_t(c + b / 2);
        break;
    case AY_ACB:  // A left, C centre, B right
        out[0] = int16_t(a + c / 2);
        out[1] = int16_t(b + c / 2);
        break;
    default:
        out[0] = int16_t(a + b + c);
        break;
    }
    if (++s->frames == AY_OUT_FRAMES) ay_sound_flush(s);
}

namespace {

// Ticks up to and including the next toggle, shift or step.
inline uint32_t to_event(uint32_t count, uint32_t period) { return period > count ? period - count : 1; }

void channel_outputs(const ay_psg* a, int32_t out[3]) {
    uint32_t lv[3];
    ay_psg_levels(a, lv);
    for (int k = 0; k < 3; ++k) out[k] = ay_level_table[lv[k]];
}

// `count` ticks of the same channel outputs, the frames that fall due
// among them included.
inline void add_run(ay_sound* s, const int32_t out[3], uint32_t count) {
    while (count > 0) {
        const uint32_t m = std::min(count, s->frame_left);
        s->sum[0] += out[0] * int32_t(m);
        s->sum[1] += out[1] * int32_t(m);
        s->sum[2] += out[2] * int32_t(m);
        s->nsum += m;
        s->phase += s->srate * AY_T_PER_TICK * m;
        count -= m;
        if ((s->frame_left -= m) == 0) ay_sound_frame(s);
    }
}

}  // namespace

// The same as n calls of ay_psg_tick, each followed by adding the channel
// outputs and a frame when due, but in stretches: nothing the outputs depend
// on changes inside one.
void ay_sound_ticks(ay_sound* s, uint32_t n) {
    ay_psg* a = &s->psg;
    int32_t out[3];
    channel_outputs(a, out);
    while (n > 0) {
        uint32_t k = n;
        for (int c = 0; c < 3; ++c) k = std::min(k, to_event(a->tone_count[c], a->tone_period[c]));
        const uint32_t noise_k = 2 * to_event(a->noise_count, a->noise_period) - a->noise_half;
        k = std::min(k, noise_k);
        k = std::min(k, to_event(a->env_count, a->env_period));

        bool changed = false;
        for (int c = 0; c < 3; ++c)
            if ((a->tone_count[c] += k) >= a->tone_period[c]) {
                a->tone_count[c] = 0;
                a->tone_out[c] ^= 1;
                changed = true;
            }
        // The noise counter counts on every second tick.
        a->noise_count += (k + a->noise_half) / 2;
        a->noise_half ^= k & 1;
        if (a->noise_count >= a->noise_period && k == noise_k) {
            a->noise_count = 0;
            const uint32_t x = a->noise;
            a->noise = (x >> 1) | (((x ^ (x >> 3)) & 1) << 16);
            changed = true;
        }
        if ((a->env_count += k) >= a->env_period) {
            a->env_count = 0;
            ay_psg_env_step(a);
            changed = true;
        }
        // The last tick of the stretch sounds with what it changed.
        add_run(s, out, k - 1);
        if (changed) channel_outputs(a, out);
        add_run(s, out, 1);
        n -= k;
    }
}

void ay_sound_flush(ay_sound* s) {
    if (s->frames == 0) return;
    if (s->emit) s->emit(s->emit_ext, s->buf, s->frames);
    s->frames = 0;
}
