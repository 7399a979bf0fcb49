#include "sound/ay.h"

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
}

void ay_sound_frame(ay_sound* s) {
    s->phase -= s->clock;
    const int32_t n = s->nsum ? int32_t(s->nsum) : 1;
    const int32_t a = s->sum[0] / n, b = s->sum[1] / n, c = s->sum[2] / n;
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

void ay_sound_flush(ay_sound* s) {
    if (s->frames == 0) return;
    if (s->emit) s->emit(s->emit_ext, s->buf, s->frames);
    s->frames = 0;
}
