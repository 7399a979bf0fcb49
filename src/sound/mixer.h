// snd_mixer: the sink the speaker sampler writes to on a machine with an
// AY. It adds the AY's frames to the speaker's mono samples and plays the
// sum through the output driver it owns (one channel, or two for stereo
// AY output, the speaker in both).
//
// The AY hands its frames over as it makes them (snd_mix_ay) and they wait
// in a ring; every block the speaker writes takes as many. While the
// speaker is not sampling (`speaker_active`, its level has rested) the
// AY's frames go out alone at once; and whenever more than MIX_HOLD of them
// wait, the oldest go out alone, so that the ring never holds more than a
// short stretch. Nothing allocates after set-up.
#pragma once
#include <cstdint>

#include "common/sound.h"

constexpr uint32_t MIX_RING = 8192;   // frames
constexpr uint32_t MIX_HOLD = 4096;   // frames waiting before the AY plays alone
constexpr uint32_t MIX_BLOCK = 1024;  // frames per write to the driver

struct snd_mixer : sound_sink {
    sound_ptr out;                   // the output driver
    uint32_t out_channels = 1;
    int16_t ring[MIX_RING * 2] = {};  // AY frames, out_channels samples each
    uint32_t head = 0, count = 0;    // oldest frame, frames waiting
    int16_t block[MIX_BLOCK * 2] = {};
    const int* speaker_active = nullptr;  // the speaker is sampling (optional)
};

// Puts a mixer in front of `*sink` (an open driver with the speaker's mono
// signed format), which it takes over; the driver is set to `channels` (1
// or 2) at the same rate. Returns 0, or 1 when the driver refuses the
// format (the sink is then left as it was).
int snd_mixer_install(sound_ptr* sink, uint32_t channels);

// The AY's frames (out_channels samples each), in order.
void snd_mix_ay(snd_mixer* mix, const int16_t* frames, uint32_t n);
