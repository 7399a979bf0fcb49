// ay_recorder: the AY's register writes as a binary register log (the
// format the rlg tool plays), timed by frames: every write made during a
// frame is logged at the frame's start, and the delays between them are
// whole frames in microseconds (the rounding carried from one to the
// next, so that the log keeps the machine's pace).
//
// The machine calls ay_rec_write for each register write and ay_rec_frame
// at each frame's end; both do nothing while no log is open. The file goes
// through out_file: it replaces an existing one only when it is complete.
#pragma once
#include <cstdint>
#include <memory>

#include "common/out_file.h"

struct ay_recorder {
    std::unique_ptr<out_file> out;  // open while recording
    uint32_t clock = 3546900;       // CPU T-states per second
    uint64_t t_total = 0;           // T-states since the log started
    uint64_t us_logged = 0;         // microseconds the log's delays add up to
};

inline bool ay_rec_active(const ay_recorder* r) { return r->out != nullptr; }

// Starts a log into `name` (a running one is finished first). 0, or 1 with
// the reason in *why (out_reason).
int ay_rec_start(ay_recorder* r, const char* name, uint32_t clock, const char** why);
// Ends the log with its end record and puts the file in place. 0, or 1
// when the file could not be written (the reason in *why).
int ay_rec_stop(ay_recorder* r, const char** why);

[[gnu::noinline]] void ay_rec_put(ay_recorder* r, unsigned reg, uint8_t value);
inline void ay_rec_write(ay_recorder* r, unsigned reg, uint8_t value) {
    if (r->out) [[unlikely]] ay_rec_put(r, reg, value);
}
inline void ay_rec_frame(ay_recorder* r, uint32_t frame_t) {
    if (r->out) [[unlikely]] r->t_total += frame_t;
}
