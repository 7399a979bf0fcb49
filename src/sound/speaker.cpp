#include "sound/speaker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/log.h"

namespace {

// Waiting samples out, then a fresh start for the filter.
void flush_pending(spk_sampler* spk) {
    if (spk->count > 0) {
        spk_flush(spk, spk->buf, spk->count);
        snd_lowpass_clear(&spk->filter);
        spk->count = 0;
    }
}

void push_sample(spk_sampler* spk, int16_t v) {
    spk->buf[spk->count++] = v;
    if (spk->count == SPK_BUF_SAMPLES) [[unlikely]] {
        spk_flush(spk, spk->buf, spk->count);
        spk->count = 0;
    }
}

// Sound starts: 1/16 s of silence ahead of the first sample. The smoothed
// level takes up from the level the speaker rested at.
[[gnu::noinline]] void start(spk_sampler* spk) {
    spk->active = 1;
    spk->smooth = spk->last_level;
    spk->last_level = spk->level;
    spk->idle = 0;
    spk->acc = 0;
    if (spk->sink)
        for (uint32_t i = spk->srate / 16; i > 0; --i) push_sample(spk, 0);
}

// The smoothing step e = (e * 250 + level * 6) >> 8 moves the distance
// d = e - level to floor(d * 125 / 128) whatever the level, since
// 256 * level drops out of the floor. Near the level it is simple: a d in
// -42..0 stays, a d in 1..42 shrinks by one per step. Further off, runs of
// steps come from tables: k steps take d to about d * (125/128)^k, and a
// table holds, per d, the small correction to that product that gives the
// exact result of k single steps.
constexpr int32_t SETTLED = 42;
constexpr int32_t D_MAX = 0xFFFF;  // |e - level| for 16-bit values
constexpr uint32_t LIFT_MIN = 8;   // the tables for 8, 16, 32 and 64 steps
constexpr unsigned LIFTS = 4;

inline int32_t smooth_step(int32_t d) { return (d * 125) >> 7; }  // arithmetic shift: floor

}  // namespace

struct spk_jump {
    uint32_t steps = 0;  // 0: no table
    int64_t factor = 0;  // (125/128)^steps in 32.32 fixed point
    int8_t fix[2 * D_MAX + 1];
    int32_t apply(int32_t d) const {
        return int32_t((int64_t(d) * factor) >> 32) + fix[d + D_MAX];
    }
};

// Tables for 8 << i steps, and for q and q + 1 steps, the two lengths of a
// sample period (q = clock / srate); for the periods also the results
// themselves for small distances (the common case while a level is held
// and decays), in a table small enough to stay in the nearest cache.
constexpr int32_t NEAR = 2047;
struct spk_jumps {
    // The rates the tables were made for, their quotient and remainder, and
    // floor(2^32 / srate): divisions the sample loop would otherwise make
    // on every update.
    uint32_t clock = 0, srate = 0, q = 0, r = 0;
    uint64_t inv = 0;
    bool lifts = false;  // all four step tables are usable
    spk_jump lift[LIFTS];
    spk_jump period[2];
    int16_t near[2][2 * NEAR + 1];
};

void spk_jumps_deleter::operator()(spk_jumps* j) const { std::unique_ptr<spk_jumps> owned(j); }

namespace {

// Fills the tables whose step counts are in `want`, by stepping every d
// once per step up to the largest count; `near` gets the small distances
// of the last two (the periods). A table whose corrections do not
// fit stays unused (steps 0).
void build_jumps(spk_jump* const* want, unsigned n, int16_t (*near)[2 * NEAR + 1]) {
    uint32_t last = 0;
    for (unsigned i = 0; i < n; i++) last = std::max(last, want[i]->steps);
    std::vector<int32_t> d(2 * D_MAX + 1);
    for (int32_t x = -D_MAX; x <= D_MAX; x++) d[size_t(x + D_MAX)] = x;
    for (uint32_t k = 1; k <= last; k++) {
        for (int32_t& x : d) x = smooth_step(x);
        for (unsigned i = 0; i < n; i++) {
            spk_jump* t = want[i];
            if (t->steps != k) continue;
            if (near && i >= n - 2)
                for (int32_t x = -NEAR; x <= NEAR; x++)
                    near[i - (n - 2)][x + NEAR] = int16_t(d[size_t(x + D_MAX)]);
            t->factor = int64_t(std::llround(std::pow(125.0 / 128.0, double(k)) * 4294967296.0));
            for (int32_t x = -D_MAX; x <= D_MAX; x++) {
                const int64_t c = int64_t(d[size_t(x + D_MAX)]) - ((int64_t(x) * t->factor) >> 32);
                if (c < INT8_MIN || c > INT8_MAX) {
                    t->steps = 0;
                    break;
                }
                t->fix[x + D_MAX] = int8_t(c);
            }
        }
    }
}

// Period tables only for sample periods up to this many steps (sample rates
// from about 3.4 kHz at 3.5 MHz); longer periods use the others.
constexpr uint32_t PERIOD_MAX = 1024;

std::unique_ptr<spk_jumps, spk_jumps_deleter> make_jumps(uint32_t clock, uint32_t srate) {
    std::unique_ptr<spk_jumps, spk_jumps_deleter> j(std::make_unique<spk_jumps>().release());
    spk_jump* want[LIFTS + 2];
    for (unsigned i = 0; i < LIFTS; i++) {
        j->lift[i].steps = LIFT_MIN << i;
        want[i] = &j->lift[i];
    }
    uint32_t q = srate && srate < clock ? clock / srate : 0;
    if (q >= PERIOD_MAX) q = 0;
    j->period[0].steps = q;
    j->period[1].steps = q ? q + 1 : 0;
    want[LIFTS] = &j->period[0];
    want[LIFTS + 1] = &j->period[1];
    build_jumps(want, LIFTS + 2, j->near);
    j->clock = clock;
    j->srate = srate;
    if (srate) {
        j->q = clock / srate;
        j->r = clock % srate;
        j->inv = (uint64_t(1) << 32) / srate;
    }
    j->lifts = true;
    for (unsigned i = 0; i < LIFTS; i++) j->lifts = j->lifts && j->lift[i].steps == LIFT_MIN << i;
    return j;
}

// The distance after k steps from the settled range: it stays, or shrinks
// by one per step down to 0.
inline int32_t settled_steps(int32_t d, uint32_t k) {
    return d > 0 ? (uint32_t(d) > k ? d - int32_t(k) : 0) : d;
}
inline bool settled(int32_t d) { return uint32_t(d + SETTLED) <= uint32_t(2 * SETTLED); }

// The distance after k smoothing steps: a whole period from its table,
// otherwise the step tables by the bits of k (64 as often as it fits),
// then single steps.
int32_t smooth_steps(const spk_jumps* jt, int32_t d, uint32_t k) {
    if (settled(d)) return settled_steps(d, k);
    if (jt && jt->lifts) {
        if (k != 0 && k == jt->period[0].steps) return jt->period[0].apply(d);
        if (k != 0 && k == jt->period[1].steps) return jt->period[1].apply(d);
        for (; k >= 64; k -= 64) d = jt->lift[3].apply(d);
        if (k & 32) d = jt->lift[2].apply(d);
        if (k & 16) d = jt->lift[1].apply(d);
        if (k & 8) d = jt->lift[0].apply(d);
        k &= 7;
    }
    for (; k != 0; k--) {
        if (settled(d)) return settled_steps(d, k);
        d = smooth_step(d);
    }
    return d;
}

// The per-step arithmetic as written, for the rates the sample-at-a-time
// loop does not handle (a sample rate of 0 or at least the CPU clock).
uint32_t generate_stepwise(spk_sampler* spk, uint32_t dt, uint32_t step) {
    const uint32_t srate = spk->srate, clock = spk->clock;
    uint32_t e = spk->smooth, level = spk->level, acc = spk->acc;
    while (dt >= step) {
        e = (e * 250 + level * 6) >> 8;
        acc += srate;
        dt -= step;
        if (acc >= clock) {
            push_sample(spk, int16_t(int32_t(e) - 0x8000));
            acc -= clock;
            level = level >= 0x8000 ? (level * 255 + 0x8000) >> 8 : (level * 255 + 0x80FF) >> 8;
        }
    }
    spk->acc = acc;
    spk->level = uint16_t(level);
    spk->smooth = uint16_t(e);
    return dt;
}

// dt / step smoothing steps, a sample period at a time; returns the cycles
// left over.
uint32_t generate(spk_sampler* spk, uint32_t dt, uint32_t step) {
    const uint32_t srate = spk->srate, clock = spk->clock;
    if (srate == 0 || srate >= clock) [[unlikely]]
        return generate_stepwise(spk, dt, step);
    uint32_t steps = step == 1 ? dt : dt / step;
    const uint32_t left = dt - steps * step;
    const spk_jumps* jt = spk->jumps.get();
    const bool cached = jt && jt->clock == clock && jt->srate == srate;
    const uint32_t q = cached ? jt->q : clock / srate, r = cached ? jt->r : clock % srate;
    uint32_t level = spk->level, acc = spk->acc;
    int32_t d = int32_t(spk->smooth) - int32_t(level);
    // Steps to the next sample: the first acc + s * srate >= clock, that is
    // ceil((clock - acc) / srate). After a sample acc is below srate, and
    // then s is q or q + 1.
    uint32_t s;
    if (cached && acc < clock) {
        const uint64_t u = clock - acc;
        uint64_t f = (u * jt->inv) >> 32;  // floor(u / srate) or one less
        if ((f + 1) * srate <= u) f++;
        s = uint32_t(f + (f * srate < u));
    } else {
        s = (clock - acc + srate - 1) / srate;
    }
    const bool near = jt && q == jt->period[0].steps && q != 0;
    while (steps >= s) {
        // A whole period (s is q or q + 1) from a small distance: one look-up.
        if (near && s - q <= 1 && uint32_t(d + NEAR) <= uint32_t(2 * NEAR)) [[likely]]
            d = jt->near[s - q][d + NEAR];
        else
            d = smooth_steps(jt, d, s);
        steps -= s;
        acc = acc + s * srate - clock;
        const uint32_t e = uint32_t(int32_t(level) + d);
        push_sample(spk, int16_t(int32_t(e) - 0x8000));
        level = level >= 0x8000 ? (level * 255 + 0x8000) >> 8 : (level * 255 + 0x80FF) >> 8;
        d = int32_t(e) - int32_t(level);
        s = acc >= r ? q : q + 1;
    }
    d = smooth_steps(jt, d, steps);
    spk->acc = acc + steps * srate;
    spk->level = uint16_t(level);
    spk->smooth = uint16_t(int32_t(level) + d);
    return left;
}

}  // namespace

void spk_init(spk_sampler* spk, uint32_t clock, spk_clock_fn get_clock, void* ext) {
    spk->sink.reset();
    spk->srate = SPK_DEFAULT_SRATE;
    spk->clock = clock;
    spk->step = 1;
    spk->active = 0;
    spk->bit = 0;
    spk->level = 0x8000;
    spk->smooth = 0x8000;
    spk->low_level = 0x4000;
    spk->high_level = 0xC000;
    spk->last_level = 0x8000;
    spk->idle = 0;
    spk->timeout = 5 * clock;
    spk->last_clk = 0;
    spk->acc = 0;
    spk->lowpass = 0;
    snd_lowpass_identity(&spk->filter);
    spk->count = 0;
    spk->get_clock = get_clock;
    spk->get_clock_ext = ext;
    spk->jumps.reset();
    spk->queued = 0;
}

void spk_set_volume(spk_sampler* spk, uint32_t volume) {
    if (spk->queued) spk_drain(spk);  // the changes so far at the old levels
    uint32_t v = volume & 0xFFFF;
    if (v >= 1000) {
        spk->low_level = 0x0001;
        spk->high_level = 0xFFFF;
        return;
    }
    uint32_t d = v * 32768 / 1000;
    spk->low_level = uint16_t(0x8000 - d);
    spk->high_level = uint16_t(0x8000 + d);
}

int spk_configure(spk_sampler* spk, const char* driver, uint32_t volume, uint32_t sample_rate,
                  uint32_t lowpass) {
    bool named = driver != nullptr;  // an empty string names no driver and fails
    log_tagged("SPEAKER:", "volume=%u srate=%lu lowpass=%lu driver=%s\n", unsigned(volume),
               (unsigned long)sample_rate, (unsigned long)lowpass, named ? driver : "<none>");
    int rc = 0;
    if (spk->queued) spk_drain(spk);
    flush_pending(spk);
    spk->sink.reset();
    spk->srate = SPK_DEFAULT_SRATE;
    if (named) {
        sound_ptr sink = snd_open(driver);
        if (sink && sample_rate != 0 && snd_set_params(sink.get(), 1, sample_rate, 1) == 0) {
            spk->sink = std::move(sink);
            spk->srate = sample_rate;
        } else {
            snd_wav_discard(sink.get());
            sink.reset();
            log_error("*** setting sound driver failed (%s)\n", driver);
            rc = 1;
        }
    }
    // Without a sink nothing is sampled; with one, time counts from now.
    spk->jumps.reset();
    if (spk->sink) spk->jumps = make_jumps(spk->clock, spk->srate);
    if (spk->get_clock) spk->last_clk = spk->get_clock(spk->get_clock_ext);
    spk->lowpass = lowpass;
    snd_lowpass_init(&spk->filter, lowpass, spk->srate);
    spk_set_volume(spk, volume);
    return rc;
}

void spk_update(spk_sampler* spk) {
    if (!spk->sink) return;  // nothing to play: no work
    spk_update_to(spk, spk->get_clock ? spk->get_clock(spk->get_clock_ext) : spk->last_clk);
}

namespace {

void update_to(spk_sampler* spk, uint32_t now) {
    uint32_t dt = now - spk->last_clk;
    if (int32_t(dt) < 0) return;
    spk->last_clk = now;

    if (spk->active && spk->level != spk->last_level) {
        spk->last_level = spk->level;
        spk->idle = dt;
    } else {
        if (!spk->active) {
            if (spk->level == spk->last_level) return;  // nothing to play
            start(spk);
        }
        spk->idle += dt;
        if (spk->idle > spk->timeout) [[unlikely]] {
            spk->active = 0;
            flush_pending(spk);
            return;
        }
    }
    spk->last_clk -= generate(spk, dt, spk->step ? spk->step : 1);
}

}  // namespace

void spk_drain(spk_sampler* spk) {
    for (uint32_t i = 0; i < spk->queued; i++) {
        update_to(spk, spk->queue[i].at);
        spk->level = spk->queue[i].level;
    }
    spk->queued = 0;
}

void spk_update_to(spk_sampler* spk, uint32_t now) {
    if (!spk->sink) return;
    if (spk->queued) spk_drain(spk);
    update_to(spk, now);
}

void spk_flush(spk_sampler* spk, int16_t* samples, uint32_t n) {
    if (spk->lowpass != 0) snd_lowpass_run(&spk->filter, samples, n);
    if (spk->sink) snd_write(spk->sink.get(), samples, n);
}

void spk_close(spk_sampler* spk) {
    if (spk->queued) spk_drain(spk);
    flush_pending(spk);
    spk->sink.reset();
}
