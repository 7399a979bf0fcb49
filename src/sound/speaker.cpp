#include "sound/speaker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/log.h"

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
constexpr uint32_t D_SPAN = 2 * D_MAX + 1;
// Partial periods: k = 8m + j steps, one table for the 8m and one for the j,
// each applied whether or not it is needed (an empty one takes no steps):
// where a change falls in a sample period follows no pattern a branch
// could learn. Runs longer than EIGHTS_MAX * 8 steps (sample rates below
// about 27 kHz at 3.5 MHz) repeat the longest table.
constexpr uint32_t EIGHTS_MAX = 16;

inline int32_t smooth_step(int32_t d) { return (d * 125) >> 7; }  // arithmetic shift: floor

const int8_t NO_FIX = 0;

}  // namespace

struct spk_jump {
    uint32_t steps = 0;                  // 0: takes no steps
    int64_t factor = int64_t(1) << 32;   // (125/128)^steps in 32.32 fixed point
    const int8_t* fix = &NO_FIX;         // corrections, at d + D_MAX
    uint32_t mask = 0;                   // index mask: 0 reads the one NO_FIX
    int32_t apply(int32_t d) const {
        return int32_t((int64_t(d) * factor) >> 32) + fix[uint32_t(d + D_MAX) & mask];
    }
};

// The step tables for the sample periods (q and q + 1 steps, q =
// clock / srate) and for partial periods; for the periods also the results
// themselves for small distances (the common case while a level is held
// and decays), in a table small enough to stay in the nearest cache.
constexpr int32_t NEAR = 2047;
constexpr int32_t NEAR_ROW = 2 * NEAR + 2;  // a power of two: the row is picked by a shift
struct spk_jumps {
    // The rates the tables were made for, their quotient and remainder, and
    // floor(2^32 / srate): divisions the sample loop would otherwise make
    // on every update.
    uint32_t clock = 0, srate = 0, q = 0, r = 0;
    uint64_t inv = 0;
    bool partials = false;  // every partial-period table is usable
    uint32_t m = 0;         // eights[1..m] hold 8 .. 8m steps
    spk_jump eights[EIGHTS_MAX + 1];
    spk_jump ones[8];       // 0 .. 7 steps
    spk_jump period[2];
    int16_t near[2][NEAR_ROW];
    // Where both periods end exactly at the settled fixed points: from
    // every d in 0..flat_hi at 0, from every d in flat_lo..-SETTLED at
    // -SETTLED (flat_hi < 0: no such range).
    int32_t flat_hi = -1, flat_lo = -SETTLED;
    // The distance after 0..q steps from part_lo..part_hi (the flat range
    // as far as a held level reaches it), at part[(d - part_lo) * (q + 1) + k].
    int32_t part_lo = 0, part_hi = -1;
    std::vector<int16_t> part;
    std::vector<int8_t> fixes;  // the corrections of every table
};

void spk_jumps_deleter::operator()(spk_jumps* j) const { std::unique_ptr<spk_jumps> owned(j); }

namespace {

// Fills the tables in `want` (storage for their corrections in `fixes`),
// by stepping every d once per step up to the largest count; `near` gets
// the small distances of the last two (the periods). A table whose
// corrections do not fit a byte stays unused (steps 0).
void build_jumps(spk_jump* const* want, unsigned n, std::vector<int8_t>* fixes,
                 int16_t (*near)[NEAR_ROW]) {
    uint32_t last = 0;
    for (unsigned i = 0; i < n; i++) last = std::max(last, want[i]->steps);
    fixes->assign(size_t(n) * D_SPAN, 0);
    std::vector<int32_t> d(D_SPAN);
    for (int32_t x = -D_MAX; x <= D_MAX; x++) d[size_t(x + D_MAX)] = x;
    for (uint32_t k = 1; k <= last; k++) {
        for (int32_t& x : d) x = smooth_step(x);
        for (unsigned i = 0; i < n; i++) {
            spk_jump* t = want[i];
            if (t->steps != k) continue;
            if (near && i >= n - 2)
                for (int32_t x = -NEAR; x <= NEAR; x++)
                    near[i - (n - 2)][x + NEAR] = int16_t(d[size_t(x + D_MAX)]);
            const int64_t factor =
                int64_t(std::llround(std::pow(125.0 / 128.0, double(k)) * 4294967296.0));
            int8_t* fix = fixes->data() + size_t(i) * D_SPAN;
            bool fits = true;
            for (int32_t x = -D_MAX; x <= D_MAX && fits; x++) {
                const int64_t c = int64_t(d[size_t(x + D_MAX)]) - ((int64_t(x) * factor) >> 32);
                fits = c >= INT8_MIN && c <= INT8_MAX;
                fix[x + D_MAX] = int8_t(c);
            }
            if (!fits) {
                t->steps = 0;
                continue;
            }
            t->factor = factor;
            t->fix = fix;
            t->mask = ~0u;
        }
    }
}

// Period tables only for sample periods up to this many steps (sample rates
// from about 3.4 kHz at 3.5 MHz); longer periods use the others.
constexpr uint32_t PERIOD_MAX = 1024;
// Entries of the partial-period table for the flat range, at most.
constexpr size_t PART_MAX = 32768;

std::unique_ptr<spk_jumps, spk_jumps_deleter> make_jumps(uint32_t clock, uint32_t srate) {
    std::unique_ptr<spk_jumps, spk_jumps_deleter> j(std::make_unique<spk_jumps>().release());
    uint32_t q = srate && srate < clock ? clock / srate : 0;
    // A partial period is shorter than a period: q + 1 steps at most.
    j->m = std::max<uint32_t>(1, std::min(EIGHTS_MAX, (q + 1) / 8));
    if (q >= PERIOD_MAX) q = 0;
    spk_jump* want[EIGHTS_MAX + 7 + 2];
    unsigned n = 0;
    for (uint32_t i = 1; i <= j->m; i++) {
        j->eights[i].steps = 8 * i;
        want[n++] = &j->eights[i];
    }
    for (uint32_t i = 1; i < 8; i++) {
        j->ones[i].steps = i;
        want[n++] = &j->ones[i];
    }
    j->period[0].steps = q;
    j->period[1].steps = q ? q + 1 : 0;
    want[n++] = &j->period[0];
    want[n++] = &j->period[1];
    build_jumps(want, n, &j->fixes, j->near);
    if (q != 0 && j->period[0].steps == q && j->period[1].steps == q + 1) {
        // Where a period of either length ends from d (1: the two differ).
        auto ends = [&](int32_t d) {
            const int16_t a = j->near[0][d + NEAR], b = j->near[1][d + NEAR];
            return a == b ? a : 1;
        };
        while (j->flat_hi < NEAR && ends(j->flat_hi + 1) == 0) j->flat_hi++;
        while (j->flat_lo > -NEAR && ends(j->flat_lo - 1) == -SETTLED) j->flat_lo--;
        // A held level's decay moves it by 128 at most per sample.
        const int32_t lo = std::max(j->flat_lo, -SETTLED - 128), hi = std::min(j->flat_hi, 128);
        if (hi >= 0 && size_t(hi - lo + 1) * (q + 1) <= PART_MAX) {
            j->part_lo = lo;
            j->part_hi = hi;
            j->part.resize(size_t(hi - lo + 1) * (q + 1));
            for (int32_t d = lo; d <= hi; d++) {
                int32_t x = d;
                for (uint32_t k = 0; k <= q; k++, x = smooth_step(x))
                    j->part[size_t(d - lo) * (q + 1) + k] = int16_t(x);
            }
        }
    }
    j->clock = clock;
    j->srate = srate;
    if (srate) {
        j->q = clock / srate;
        j->r = clock % srate;
        j->inv = (uint64_t(1) << 32) / srate;
    }
    j->partials = true;
    for (uint32_t i = 1; i <= j->m; i++) j->partials = j->partials && j->eights[i].steps == 8 * i;
    for (uint32_t i = 1; i < 8; i++) j->partials = j->partials && j->ones[i].steps == i;
    return j;
}

// The distance after k steps from the settled range: it stays, or shrinks
// by one per step down to 0.
inline int32_t settled_steps(int32_t d, uint32_t k) {
    return d > 0 ? (uint32_t(d) > k ? d - int32_t(k) : 0) : d;
}
inline bool settled(int32_t d) { return uint32_t(d + SETTLED) <= uint32_t(2 * SETTLED); }

// The decay towards the centre at a sample, rounding away from it:
// (level * 255 + 0x8000) >> 8 from 0x8000 up, + 0x80FF below.
inline uint32_t decay(uint32_t level) { return (255 * (level - (level >> 15)) + 0x80FF) >> 8; }

// The distance after k smoothing steps: a whole period from its table,
// otherwise the eights' and the ones' tables.
int32_t smooth_steps(const spk_jumps* jt, int32_t d, uint32_t k) {
    if (settled(d)) return settled_steps(d, k);
    if (jt && jt->partials) {
        if (k != 0 && k == jt->period[0].steps) return jt->period[0].apply(d);
        if (k != 0 && k == jt->period[1].steps) return jt->period[1].apply(d);
        const uint32_t m = jt->m;
        for (; k >= 8 * (m + 1); k -= 8 * m) d = jt->eights[m].apply(d);
        d = jt->eights[k >> 3].apply(d);
        return jt->ones[k & 7].apply(d);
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

// A level held with the filter settled on it: every period ends at the same
// distance from the level, 0 above the centre and -SETTLED below, and the
// next starts that plus the level's decay away. The decay only shrinks, so
// once the first start is in the flat range every later one is, and the
// samples follow from the level alone.
inline bool flat_entry(const spk_jumps* jt, intptr_t d, uint32_t level) {
    const int32_t u = int32_t(level) - 0x8000;
    if (u >= 0) return d >= 0 && d <= jt->flat_hi && ((u + 255) >> 8) <= jt->flat_hi;
    return d >= jt->flat_lo && d <= -SETTLED && -SETTLED + (u >> 8) >= jt->flat_lo;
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
    // Whole periods from a small distance take one look-up in `near`, row 0
    // for q steps and row 1 for q + 1.
    const int16_t* const near0 =
        jt && q == jt->period[0].steps && q != 0 ? &jt->near[0][NEAR] : nullptr;
    const bool periods = near0 && jt->period[1].steps == q + 1;
    const bool partials = jt && jt->partials;
    int16_t* out = spk->buf + spk->count;
    int16_t* const full = spk->buf + SPK_BUF_SAMPLES;
    while (steps >= s) {
        if (out == full) [[unlikely]] {
            spk_flush(spk, spk->buf, SPK_BUF_SAMPLES);
            out = spk->buf;
        }
        if (periods && s - q <= 1) {
            d = uint32_t(d + NEAR) <= uint32_t(2 * NEAR) ? near0[int32_t(s - q) * NEAR_ROW + d]
                                                         : jt->period[s - q].apply(d);
        } else if (partials && s < 8 * (jt->m + 1)) {
            d = jt->ones[s & 7].apply(jt->eights[s >> 3].apply(d));
        } else {
            d = smooth_steps(jt, d, s);
        }
        steps -= s;
        acc = acc + s * srate - clock;
        uint32_t e = uint32_t(int32_t(level) + d);
        *out++ = int16_t(int32_t(e) - 0x8000);
        level = decay(level);
        d = int32_t(e) - int32_t(level);
        s = acc >= r ? q : q + 1;
        if (!near0) continue;
        // Now acc is below srate and s is q or q + 1: the common case, a
        // level held while the filter follows it. The distance is kept
        // pointer-wide and the row is picked off the distance's chain, so
        // that a sample costs one look-up and one add on it, until the
        // filter has settled into the flat state.
        intptr_t dw = d;
        while (steps >= s && uintptr_t(dw + NEAR) <= uintptr_t(2 * NEAR) && out != full) {
            if (flat_entry(jt, dw, level)) {
                // From here on the samples follow from the level alone, for
                // as long as the steps and the buffer last: the samples
                // due within `steps` steps of acc are counted up front.
                int32_t u = int32_t(level) - 0x8000;
                const int32_t c = u >= 0 ? 0 : -SETTLED, bias = u >= 0 ? 255 : 0;
                const uint64_t due = (uint64_t(acc) + uint64_t(steps) * srate) / clock;
                const uint32_t n = uint32_t(std::min<uint64_t>(due, uint64_t(full - out)));
                // The steps up to the n-th of them, and the phase there.
                const uint64_t reach = uint64_t(n) * clock - acc;
                const uint64_t used = (reach + srate - 1) / srate;
                steps -= uint32_t(used);
                acc = uint32_t(acc + used * srate - uint64_t(n) * clock);
                int32_t delta = int32_t(dw) - c;
                for (int16_t* const stop = out + n; out != stop;) {
                    *out++ = int16_t(u + c);
                    delta = (u + bias) >> 8;  // arithmetic shift: floor
                    u -= delta;
                }
                level = uint32_t(u + 0x8000);
                dw = c + delta;
                s = acc >= r ? q : q + 1;
                break;
            }
            const uint32_t longer = acc < r;  // s is q + longer
            const int16_t* row = near0 + (intptr_t(longer) * NEAR_ROW);
            const int32_t t = row[dw];
            steps -= s;
            acc = acc - r + (srate & (0 - longer));
            const uint32_t next = decay(level);
            *out++ = int16_t(int32_t(level) + t - 0x8000);
            dw = t + (intptr_t(level) - intptr_t(next));
            level = next;
            s = acc >= r ? q : q + 1;
        }
        d = int32_t(dw);
    }
    spk->count = uint32_t(out - spk->buf);
    // The rest of a period, up to the next change: from the flat range one
    // look-up.
    if (jt && d >= jt->part_lo && d <= jt->part_hi && steps <= jt->q)
        d = jt->part[size_t(d - jt->part_lo) * (jt->q + 1) + steps];
    else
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

int spk_close(spk_sampler* spk) {
    if (spk->queued) spk_drain(spk);
    flush_pending(spk);
    const int rc = snd_finish(spk->sink.get());
    spk->sink.reset();
    return rc;
}
