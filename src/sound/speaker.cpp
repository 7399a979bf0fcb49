#include "sound/speaker.h"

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

// Sound starts: 1/16 s of silence ahead of the first sample.
[[gnu::noinline]] void start(spk_sampler* spk) {
    spk->active = 1;
    spk->smooth = 0;
    spk->last_level = spk->level;
    spk->idle = 0;
    spk->acc = 0;
    if (spk->sink)
        for (uint32_t i = spk->srate / 16; i > 0; --i) push_sample(spk, 0);
}

}  // namespace

void spk_init(spk_sampler* spk, uint32_t clock, spk_clock_fn get_clock, void* ext) {
    spk->sink.reset();
    spk->srate = SPK_DEFAULT_SRATE;
    spk->clock = clock;
    spk->step = 1;
    spk->active = 0;
    spk->bit = 0;
    spk->level = 0;
    spk->smooth = 0;
    spk->low_level = 0x4000;
    spk->high_level = 0xC000;
    spk->last_level = 0;
    spk->idle = 0;
    spk->timeout = 5 * clock;
    spk->last_clk = 0;
    spk->acc = 0;
    spk->lowpass = 0;
    snd_lowpass_identity(&spk->filter);
    spk->count = 0;
    spk->get_clock = get_clock;
    spk->get_clock_ext = ext;
}

void spk_set_volume(spk_sampler* spk, uint32_t volume) {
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
    spk->lowpass = lowpass;
    snd_lowpass_init(&spk->filter, lowpass, spk->srate);
    spk_set_volume(spk, volume);
    return rc;
}

void spk_update(spk_sampler* spk) {
    uint32_t now = spk->get_clock ? spk->get_clock(spk->get_clock_ext) : spk->last_clk;
    uint32_t dt = now - spk->last_clk;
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

    const uint32_t step = spk->step ? spk->step : 1;
    const uint32_t srate = spk->srate;
    const uint32_t clock = spk->clock;
    const bool out = spk->sink != nullptr;
    // Locals for the per-cycle loop; push_sample touches only buf and count.
    uint32_t e = spk->smooth;
    uint32_t level = spk->level;
    uint32_t acc = spk->acc;
    const bool skip_ok = srate != 0 && srate < clock;
    while (dt >= step) {
        const uint32_t next = (e * 250 + level * 6) >> 8;
        uint32_t n = 1;
        if (next == e && skip_ok) {
            // Settled: e cannot move before the level does, which happens
            // only at the next sample. Jump to it (or to the end of dt).
            const uint32_t to_sample = (clock - acc + srate - 1) / srate;
            n = dt / step < to_sample ? dt / step : to_sample;
        }
        e = next;
        acc += n * srate;
        dt -= n * step;
        if (acc >= clock) {
            if (out) push_sample(spk, int16_t(int32_t(e) - 0x8000));
            acc -= clock;
            level = level >= 0x8000 ? (level * 255 + 0x8000) >> 8 : (level * 255 + 0x80FF) >> 8;
        }
    }
    spk->acc = acc;
    spk->level = uint16_t(level);
    spk->last_clk -= dt;
    spk->smooth = uint16_t(e);
}

void spk_flush(spk_sampler* spk, int16_t* samples, uint32_t n) {
    if (spk->lowpass != 0) snd_lowpass_run(&spk->filter, samples, n);
    if (spk->sink) snd_write(spk->sink.get(), samples, n);
}

void spk_close(spk_sampler* spk) {
    flush_pending(spk);
    spk->sink.reset();
}
