/*
 * Stands in front of a sound sink and adds AY frames to the mono speaker samples written through
 * it. The AY frames wait in a ring and each speaker sample takes one out, so the speaker's writes
 * set the pace. When the speaker rests or too many frames wait, snd_mix_ay plays them against
 * silence.
 */
#include "sound/mixer.h"

#include <algorithm>
#include <new>

namespace {

int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

snd_mixer* of(void* ext) { return static_cast<snd_mixer*>(static_cast<sound_sink*>(ext)); }

// Plays n frames: the speaker's samples (none: silence) plus as many AY
// frames as wait, in blocks.
void play(snd_mixer* m, const int16_t* speaker, uint32_t n) {
    const uint32_t ch = m->out_channels;
    while (n > 0) {
        const uint32_t k = std::min(n, MIX_BLOCK);
        for (uint32_t i = 0; i < k; ++i) {
            const int32_t s = speaker ? speaker[i] : 0;
            int16_t* o = m->block + i * ch;
            if (m->count > 0) {
                const int16_t* a = m->ring + m->head * ch;
                for (uint32_t c = 0; c < ch; ++c) o[c] = clamp16(s + a[c]);
                m->head = (m->head + 1) % MIX_RING;
                --m->count;
            } else {
                for (uint32_t c = 0; c < ch; ++c) o[c] = int16_t(s);
            }
        }
        snd_write(m->out.get(), m->block, k);
        if (speaker) speaker += k;
        n -= k;
    }
}

int mixer_write(void* ext, const uint16_t* samples, uint32_t frames) {
    play(of(ext), reinterpret_cast<const int16_t*>(samples), frames);
    return 0;
}

// The speaker's format: mono, signed, the driver's rate.
int mixer_set_params(void* ext, uint32_t channels, uint32_t rate, int sign) {
    snd_mixer* m = of(ext);
    if (channels != 1 || !sign) return 1;
    return snd_set_params(m->out.get(), m->out_channels, rate, 1);
}

int mixer_finish(void* ext) {
    snd_mixer* m = of(ext);
    // Frames still in the ring have to reach the output before it is finished.
    if (m->count) play(m, nullptr, m->count);
    return snd_finish(m->out.get());
}

void mixer_del(void* ext) {
    snd_mixer* m = of(ext);
    if (m->count) play(m, nullptr, m->count);
    delete m;
}

}  // namespace

int snd_mixer_install(sound_ptr* sink, uint32_t channels) {
    sound_sink* s = sink->get();
    if (!s) return 1;
    const uint32_t rate = s->srate;
    // If the output refuses this channel count it is set to mono and stays in *sink, with no mixer
    // in front.
    if (snd_set_params(s, channels, rate, 1) != 0) {
        snd_set_params(s, 1, rate, 1);
        return 1;
    }
    auto* m = new (std::nothrow) snd_mixer;
    if (!m) return 1;
    m->out_channels = channels;
    m->write = mixer_write;
    m->set_params = mixer_set_params;
    m->del = mixer_del;
    m->finish = mixer_finish;
    m->channels = 1;
    m->srate = rate;
    m->sign = 1;
    // Moved out first: the reset below would otherwise destroy the output that m is to write to.
    m->out = std::move(*sink);
    sink->reset(m);
    return 0;
}

// A null speaker_active counts as a busy speaker. Frames skip the ring only when it is empty, or
// they would overtake older ones.
void snd_mix_ay(snd_mixer* m, const int16_t* frames, uint32_t n) {
    // A resting speaker and nothing waiting: the frames go out as they are.
    if (m->speaker_active && !*m->speaker_active && m->count == 0) {
        snd_write(m->out.get(), frames, n);
        return;
    }
    const uint32_t ch = m->out_channels;
    for (uint32_t i = 0; i < n; ++i) {
        if (m->count == MIX_RING) {  // the oldest frame makes room
            m->head = (m->head + 1) % MIX_RING;
            --m->count;
        }
        int16_t* d = m->ring + ((m->head + m->count) % MIX_RING) * ch;
        for (uint32_t c = 0; c < ch; ++c) d[c] = frames[i * ch + c];
        ++m->count;
    }
    // At rest the ring is emptied. Otherwise a count above MIX_HOLD is cut to MIX_HOLD / 2, which
    // leaves frames for the speaker samples to come.
    if (m->speaker_active && !*m->speaker_active) play(m, nullptr, m->count);
    else if (m->count > MIX_HOLD) play(m, nullptr, m->count - MIX_HOLD / 2);
}
