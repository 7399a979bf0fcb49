#include "tools/rlg/ay.h"

#include <array>

namespace {

// The mixer: each channel level has a weight, the three weights add up, and
// a monotonic output curve turns the sum into the output value. The curve
// passes through the chip's measured points (one channel alone, all three
// equal, two at 15, two at 12, 15/14/13) and is linear between them, so the
// table is symmetric and grows with every level.
constexpr std::array<uint32_t, 16> mix_weight = {
    0, 921, 1743, 2568, 3468, 4134, 6626, 9315, 11481, 17049, 21621, 30088, 54551, 77385, 115842, 218656};

struct curve_point {
    uint32_t sum;
    uint32_t out;
};

constexpr curve_point mix_curve[] = {
    {0, 0},           {921, 120},       {1743, 251},      {2568, 385},      {2763, 453},
    {3468, 598},      {4134, 840},      {5229, 863},      {6626, 1258},     {7704, 1276},
    {9315, 1725},     {10404, 1916},    {11481, 2536},    {12402, 2640},    {17049, 3483},
    {19878, 3854},    {21621, 5151},    {27945, 5177},    {30088, 7054},    {34443, 7432},
    {51147, 9829},    {54551, 10367},   {64863, 14111},   {77385, 14634},   {90264, 18672},
    {109102, 19431},  {115842, 22931},  {163653, 26557},  {218656, 34469},  {232155, 35434},
    {347526, 49971},  {411883, 51542},  {437312, 55377},  {655968, 65119},
};

constexpr uint16_t mix_value(uint32_t sum) {
    for (size_t i = 1; i < std::size(mix_curve); ++i) {
        const curve_point& a = mix_curve[i - 1];
        const curve_point& b = mix_curve[i];
        if (sum <= b.sum)
            return uint16_t(a.out + uint64_t(b.out - a.out) * (sum - a.sum) / (b.sum - a.sum));
    }
    return uint16_t(mix_curve[std::size(mix_curve) - 1].out);
}

constexpr std::array<uint16_t, 4096> make_mix_table() {
    std::array<uint16_t, 4096> t{};
    for (uint32_t a = 0; a < 16; ++a)
        for (uint32_t b = 0; b < 16; ++b)
            for (uint32_t c = 0; c < 16; ++c)
                t[(a * 16 + b) * 16 + c] = mix_value(mix_weight[a] + mix_weight[b] + mix_weight[c]);
    return t;
}

// Envelope shapes: (level, increment) for even segments, odd segments and
// the start when R13 is written. 255 as an increment steps down.
struct env_pair {
    uint8_t level, inc;
};
struct env_shape {
    env_pair even, odd, start;
};

constexpr env_pair DOWN = {255, 255}, UP = {0, 1}, LOW = {0, 0}, HIGH = {255, 0};
constexpr env_shape env_shapes[16] = {
    {LOW, LOW, DOWN},   {LOW, LOW, DOWN},   {LOW, LOW, DOWN},   {LOW, LOW, DOWN},    // 0-3
    {LOW, LOW, UP},     {LOW, LOW, UP},     {LOW, LOW, UP},     {LOW, LOW, UP},      // 4-7
    {DOWN, DOWN, DOWN}, {LOW, LOW, DOWN},   {UP, DOWN, DOWN},   {HIGH, HIGH, DOWN},  // 8-11
    {UP, UP, UP},       {HIGH, HIGH, UP},   {DOWN, UP, UP},     {LOW, LOW, UP},      // 12-15
};

void rearm(ay_chip* ay) { ay->silence = ay->silence_limit; }

uint32_t tone_period(const ay_chip* ay, int ch) {
    uint32_t p = (ay->regs[2 * ch + 1] & 0x0F) * 256u + ay->regs[2 * ch];
    return p ? p : 1;
}

[[gnu::noinline]] void next_segment(ay_chip* ay) {
    ay->env_step_count = ay->env_steps;
    ++ay->env_segment;
    const env_shape& s = env_shapes[ay->regs[13] & 0x0F];
    const env_pair& p = (ay->env_segment & 1) ? s.odd : s.even;
    ay->env_level = p.level;
    ay->env_inc = p.inc;
}

// Produces one sample; false when the countdown ran out (synthesis stops).
bool take_sample(ay_chip* ay) {
    uint16_t sample = ay_output(ay);
    if (sample == ay->last_sample) {
        if (ay->silence > 0) --ay->silence;
        if (ay->silence == 0) {
            ay_flush(ay);
            return false;
        }
    } else {
        ay->last_sample = sample;
        rearm(ay);
    }
    if (ay->highpass) {
        int32_t x = int32_t(sample) - 0x8000;
        int32_t y = int32_t((int64_t(32733) * (x - ay->hp_x) + int64_t(32698) * ay->hp_y) / 32768);
        ay->hp_x = x;
        ay->hp_y = y;
        sample = uint16_t(uint32_t(y + 0x8000));
    }
    ay->buf[ay->count++] = sample;
    if (ay->count == AY_BUF_SAMPLES) ay_flush(ay);
    return true;
}

}  // namespace

constinit const std::array<uint16_t, 4096> ay_mix_table = make_mix_table();

void ay_init(ay_chip* ay, uint32_t srate) {
    ay->latch = 0;
    for (uint8_t& r : ay->regs) r = 0;
    ay->sub = 0;
    for (int i = 0; i < 3; ++i) {
        ay->tone_period[i] = 1;
        ay->tone_count[i] = 1;
        ay->tone_out[i] = 0;
    }
    ay->noise_period = ay->noise_count = 1;
    ay->noise = 1;
    ay->env_period = ay->env_count = 1;
    ay->env_steps = ay->env_step_count = 32;
    ay->env_level = ay->env_inc = 0;
    ay->env_segment = 0;
    ay->srate = srate;
    ay->sample_acc = 0;
    ay->silence = 0;
    ay->silence_limit = 2 * srate;
    ay->last_sample = 0x8000;
    ay->hp_x = ay->hp_y = 0;
    snd_lowpass_clear(&ay->filter);
    ay->count = 0;
}

void ay_set_reg(ay_chip* ay, uint8_t v) {
    const unsigned r = ay->latch & 0x0F;
    uint8_t* R = ay->regs;
    switch (r) {
    case 0: case 1: case 2: case 3: case 4: case 5:  // tone fine / coarse
        if (R[r] != v) {
            R[r] = v;
            ay->tone_period[r / 2] = tone_period(ay, int(r / 2));
        }
        break;
    case 6:  // noise period
        R[6] = v;
        ay->noise_period = (v & 0x1F) ? (v & 0x1F) : 1;
        break;
    case 7:  // mixer: enabling a channel can make sound again
        if ((R[7] & ~v & 0x3F) != 0) rearm(ay);
        R[7] = v;
        break;
    case 8: case 9: case 10:  // volumes
        if (R[r] != v) rearm(ay);
        R[r] = v;
        break;
    case 11: case 12: {  // envelope period
        R[r] = v;
        uint32_t p = R[12] * 256u + R[11];
        ay->env_period = p ? p : 1;
        ay->env_count = ay->env_period;
        break;
    }
    case 13: {  // envelope shape: restart
        rearm(ay);
        const env_pair& s = env_shapes[v & 0x0F].start;
        ay->env_level = s.level;
        ay->env_inc = s.inc;
        ay->env_segment = 1;
        ay->env_count = ay->env_period;
        ay->env_step_count = ay->env_steps;
        R[13] = v;
        break;
    }
    default:  // 14, 15: I/O ports
        if (R[r] != v) {
            R[r] = v;
            if (ay->port_write) ay->port_write(ay->port_ext, r, v);
        }
        break;
    }
}

uint16_t ay_output(const ay_chip* ay) {
    const uint8_t mixer = ay->regs[7];
    const uint32_t noise_bit = ay->noise & 1;
    uint32_t lv[3];
    for (int k = 0; k < 3; ++k) {
        const bool tone_off = (mixer >> k) & 1;
        const bool noise_off = (mixer >> (k + 3)) & 1;
        uint32_t level = 0;
        if ((ay->tone_out[k] || tone_off) && (noise_bit || noise_off)) {
            uint8_t vol = ay->regs[8 + k];
            level = (vol & 0x10) ? ((ay->env_level >> 1) & 15) : (vol & 15);
        }
        // A tone too fast to follow sits one step lower.
        if (level != 0 && !tone_off && ay->tone_period[k] <= 4) --level;
        lv[k] = level;
    }
    return uint16_t((ay_mix_table[(lv[0] * 16 + lv[1]) * 16 + lv[2]] >> 2) + 0x8000);
}

void ay_run(ay_chip* ay, uint32_t n) {
    uint64_t total = uint64_t(n) + ay->sub;
    ay->sub = uint32_t(total % 32);
    uint64_t ticks = total / 32;
    const uint32_t per_tick = 32 * ay->srate;
    while (ticks-- > 0) {
        if (--ay->noise_count == 0) {
            ay->noise_count = ay->noise_period;
            uint32_t x = ay->noise;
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
            if (--ay->env_step_count != 0)
                ay->env_level = uint8_t(ay->env_level + ay->env_inc);
            else
                next_segment(ay);
        }
        ay->sample_acc += per_tick;
        while (ay->sample_acc >= 8000000) {
            ay->sample_acc -= 8000000;
            if (!take_sample(ay)) return;
        }
    }
}

void ay_advance(ay_chip* ay, uint64_t us) {
    for (; us >= 256 && ay->silence != 0; us -= 256) ay_run(ay, 256 * 8);
    for (; us > 0 && ay->silence != 0; --us) ay_run(ay, 8);
}

void ay_flush(ay_chip* ay) {
    if (ay->count == 0) return;
    if (ay->lowpass != 0) snd_lowpass_run_offset(&ay->filter, ay->buf, ay->count);
    if (ay->sink) {
        if (ay->before_write) ay->before_write(ay->before_write_ext);
        snd_write(ay->sink, ay->buf, ay->count);
    }
    ay->count = 0;
}
