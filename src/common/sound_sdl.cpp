// SDL audio driver: the producer queues converted blocks, SDL's audio
// thread drains them in its callback.
//
// The queue, the free list, the buffer count, the buffers' positions and the
// paused flag are touched only under SDL_LockAudio or inside the callback
// (which SDL runs under the same lock). Buffers are allocated and converted
// outside the lock, so the audio thread never waits for the allocator. At
// most 33 buffers exist; when all are queued, a new block is dropped.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "common/sound.h"

namespace {

struct sdl_buffer {
    uint32_t pos = 0;  // read position
    uint32_t end = 0;  // bytes to play
    uint32_t cap = 0;  // bytes allocated
    std::unique_ptr<uint8_t[]> bytes;
    sdl_buffer* next = nullptr;
};

struct sdl_sound : sound_sink {
    bool open = false;
    bool paused = true;
    bool dev_signed = true;      // the device format is always signed
    bool dev_big_endian = false; // and little-endian
    bool inited_audio = false;   // this driver initialised the subsystem
    uint32_t allocated = 0;
    sdl_buffer* head = nullptr;
    sdl_buffer* tail = nullptr;
    sdl_buffer* free_list = nullptr;
};

void free_chain(sdl_buffer* b) {
    while (b) {
        std::unique_ptr<sdl_buffer> own(b);
        b = b->next;
    }
}

void sdl_callback(void* user, Uint8* dst, int len) {
    sdl_sound* s = static_cast<sdl_sound*>(user);
    if (!s->head) {
        SDL_PauseAudio(1);
        s->paused = true;
        return;  // SDL filled the destination with silence
    }
    while (len > 0 && s->head) {
        sdl_buffer* b = s->head;
        uint32_t n = b->end - b->pos;
        if (n > uint32_t(len)) n = uint32_t(len);
        std::memcpy(dst, b->bytes.get() + b->pos, n);
        dst += n;
        len -= int(n);
        b->pos += n;
        if (b->pos >= b->end) {
            s->head = b->next;
            b->next = s->free_list;
            s->free_list = b;
        }
    }
    if (!s->head) s->tail = nullptr;
    if (len > 0) std::memset(dst, 0, size_t(len));
}

void sdl_del(void* ext) {
    std::unique_ptr<sdl_sound> s(static_cast<sdl_sound*>(static_cast<sound_sink*>(ext)));
    if (s->open) {
        SDL_CloseAudio();  // waits for the audio thread
        s->open = false;
    }
    free_chain(s->head);
    free_chain(s->free_list);
    s->head = s->tail = s->free_list = nullptr;
    if (s->inited_audio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int sdl_set_params(void* ext, uint32_t channels, uint32_t rate, int) {
    sdl_sound* s = static_cast<sdl_sound*>(static_cast<sound_sink*>(ext));
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "snd-sdl: error initializing audio subsystem (%s)\n", SDL_GetError());
            return 1;
        }
        s->inited_audio = true;
    }
    if (s->open) {
        SDL_CloseAudio();
        s->open = false;
        // The callback is gone: whatever was queued will not be played.
        sdl_buffer* q = s->head;
        while (q) {
            sdl_buffer* next = q->next;
            q->next = s->free_list;
            s->free_list = q;
            q = next;
        }
        s->head = s->tail = nullptr;
    }
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = int(rate);
    want.format = AUDIO_S16LSB;
    want.channels = Uint8(channels);
    want.samples = 1024;
    want.callback = sdl_callback;
    want.userdata = s;
    if (SDL_OpenAudio(&want, nullptr) != 0) {
        std::fprintf(stderr, "snd-sdl: error opening output (%s)\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudio(1);
    s->open = true;
    s->paused = true;
    s->dev_signed = true;
    s->dev_big_endian = false;
    return 0;
}

int sdl_write(void* ext, const uint16_t* samples, uint32_t frames) {
    sdl_sound* s = static_cast<sdl_sound*>(static_cast<sound_sink*>(ext));
    if (!s->open) return 1;
    const size_t count = size_t(frames) * s->channels;
    if (count == 0) return 0;
    if (count * 2 > 0xFFFFFFFFu) return 1;
    const uint32_t size = uint32_t(count * 2);

    // 1. A buffer from the free list, or the right to make a new one.
    SDL_LockAudio();
    sdl_buffer* b = s->free_list;
    if (b) {
        s->free_list = b->next;
        b->next = nullptr;
    } else if (s->allocated >= SND_SDL_MAX_BUFFERS) {
        SDL_UnlockAudio();
        return 1;  // queue full: the block is dropped
    } else {
        ++s->allocated;
    }
    SDL_UnlockAudio();

    // 2. Allocate or grow outside the lock; the buffer is ours alone now.
    bool fresh = b == nullptr;
    if (fresh) b = new (std::nothrow) sdl_buffer;
    if (b && b->cap < size) {
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
        if (bytes) {
            b->bytes = std::move(bytes);
            b->cap = size;
        } else {
            std::unique_ptr<sdl_buffer> drop(b);
            b = nullptr;
            fresh = true;  // counted above, uncounted below
        }
    }
    if (!b) {
        SDL_LockAudio();
        if (fresh) --s->allocated;
        SDL_UnlockAudio();
        return 1;
    }

    // 3. Convert to the device format.
    const uint16_t flip = (s->sign != 0) == s->dev_signed ? 0 : 0x8000;
    uint8_t* p = b->bytes.get();
    for (size_t i = 0; i < count; ++i) {
        uint16_t v = samples[i] ^ flip;
        if (s->dev_big_endian) {
            p[2 * i] = uint8_t(v >> 8);
            p[2 * i + 1] = uint8_t(v);
        } else {
            p[2 * i] = uint8_t(v);
            p[2 * i + 1] = uint8_t(v >> 8);
        }
    }

    // 4. Queue it; 5. wake the device.
    SDL_LockAudio();
    b->pos = 0;
    b->end = size;
    b->next = nullptr;
    if (s->tail)
        s->tail->next = b;
    else
        s->head = b;
    s->tail = b;
    bool wake = s->paused;
    s->paused = false;
    SDL_UnlockAudio();
    if (wake) SDL_PauseAudio(0);
    return 0;
}

}  // namespace

sound_ptr snd_sdl_create(const char*) {
    std::unique_ptr<sdl_sound> s(new (std::nothrow) sdl_sound);
    if (!s) return nullptr;
    s->del = sdl_del;
    s->write = sdl_write;
    s->set_params = sdl_set_params;
    return sound_ptr(s.release());
}

bool snd_sdl_queue_info(sound_sink* sink, sdl_queue_info* info) {
    if (!sink || sink->write != sdl_write) return false;
    sdl_sound* s = static_cast<sdl_sound*>(sink);
    if (s->open) SDL_LockAudio();
    uint32_t queued = 0, free = 0;
    for (sdl_buffer* b = s->head; b; b = b->next) ++queued;
    for (sdl_buffer* b = s->free_list; b; b = b->next) ++free;
    info->allocated = s->allocated;
    info->queued = queued;
    info->free = free;
    info->open = s->open;
    info->paused = s->paused;
    if (s->open) SDL_UnlockAudio();
    return true;
}

void snd_sdl_wait(sound_sink* sink, uint32_t max_queued, uint32_t timeout_ms) {
    if (!sink || sink->write != sdl_write) return;
    sdl_sound* s = static_cast<sdl_sound*>(sink);
    if (!s->open) return;
    const Uint32 start = SDL_GetTicks();
    for (;;) {
        SDL_LockAudio();
        uint32_t queued = 0;
        for (sdl_buffer* b = s->head; b; b = b->next) ++queued;
        bool stopped = s->paused;
        SDL_UnlockAudio();
        if (queued <= max_queued || stopped) break;
        if (SDL_GetTicks() - start >= timeout_ms) return;
        SDL_Delay(2);
    }
    if (max_queued == 0 && s->srate != 0) {
        // SDL holds up to two callback blocks of 1024 frames in flight.
        SDL_Delay(2 * 1024 * 1000 / s->srate + 10);
    }
}
