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

void rearm(ay_chip* ay) { ay->silence = ay->silence_limit; }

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
    ay_psg_reset(ay, AY_KIND_LOG);
    ay->sub = 0;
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
    const uint8_t* R = ay->regs;
    // Writes that can make sound again re-arm the silence countdown.
    if ((r == 7 && (R[7] & ~v & 0x3F) != 0) || (r >= 8 && r <= 10 && R[r] != v) || r == 13) rearm(ay);
    ay_psg_write(ay, r, v);
}

uint16_t ay_output(const ay_chip* ay) {
    uint32_t lv[3];
    ay_psg_levels(ay, lv);
    // A tone too fast to follow sits one step lower.
    for (int k = 0; k < 3; ++k)
        if (lv[k] != 0 && !((ay->regs[7] >> k) & 1) && ay->tone_period[k] <= 4) --lv[k];
    return uint16_t((ay_mix_table[(lv[0] * 16 + lv[1]) * 16 + lv[2]] >> 2) + 0x8000);
}

void ay_run(ay_chip* ay, uint32_t n) {
    uint64_t total = uint64_t(n) + ay->sub;
    ay->sub = uint32_t(total % 32);
    uint64_t ticks = total / 32;
    const uint32_t per_tick = 32 * ay->srate;
    while (ticks-- > 0) {
        ay_psg_tick_log(ay);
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
