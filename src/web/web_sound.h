// Sound for the web page: a sink whose samples wait in a ring until the
// page's audio callback takes them (web_audio_read).
#pragma once
#include <cstdint>

#include "common/sound.h"

// A mono, signed 16-bit sink at `rate` Hz; null when out of memory.
sound_ptr web_sound_create(uint32_t rate);
