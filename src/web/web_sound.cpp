#include "web/web_sound.h"

#include <emscripten.h>

#include <new>

namespace {

// A quarter of a second at 48 kHz and more: the page takes samples every
// few milliseconds; when it falls behind, the oldest go.
constexpr uint32_t RING = 16384;

struct web_ring {
    int16_t data[RING];
    uint32_t head = 0, tail = 0;  // free-running; head - tail samples wait
};

web_ring ring;
int16_t staging[RING];

struct web_sink : sound_sink {};

void web_del(void* ext) { delete static_cast<web_sink*>(ext); }

int web_params(void*, uint32_t channels, uint32_t, int sign) { return channels == 1 && sign ? 0 : 1; }

int web_write(void*, const uint16_t* samples, uint32_t frames) {
    for (uint32_t i = 0; i < frames; i++) {
        if (ring.head - ring.tail == RING) ring.tail++;
        ring.data[ring.head++ % RING] = int16_t(samples[i]);
    }
    return 0;
}

} // namespace

sound_ptr web_sound_create(uint32_t rate) {
    sound_ptr sink(new (std::nothrow) web_sink);
    if (!sink) return sink;
    sink->del = web_del;
    sink->write = web_write;
    sink->set_params = web_params;
    if (snd_set_params(sink.get(), 1, rate, 1) != 0) return nullptr;
    return sink;
}

extern "C" {

// Moves up to `max` waiting samples into the staging buffer
// (web_audio_samples); returns how many.
EMSCRIPTEN_KEEPALIVE uint32_t web_audio_read(uint32_t max) {
    uint32_t n = ring.head - ring.tail;
    if (n > max) n = max;
    if (n > RING) n = RING;
    for (uint32_t i = 0; i < n; i++) staging[i] = ring.data[ring.tail++ % RING];
    return n;
}

EMSCRIPTEN_KEEPALIVE const int16_t* web_audio_samples() { return staging; }

} // extern "C"
