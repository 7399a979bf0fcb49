// Cassette deck: plays tape images into the machine's EAR input and records
// its MIC output into a tape image.
//
// The deck is a record inside zx_machine and knows the machine only through
// `level_cb` (called with the new EAR level, 0 or 1, whenever it changes) and
// the fields the machine sets at start-up (cas_configure). The machine calls
// cas_step once per CPU cycle after the video step, and cas_set_out_level
// from its ULA write when bit 3 changes. The user drives the deck through the
// "emu.cas." messages (cas_message).
//
// It holds two images: the read image it plays from and the write image it
// records into; with no read image, playing uses the write image. The write
// image is saved back to its file by "emu.cas.commit", when another write
// image replaces it, and at shut-down (cas_write_back, then cas_free).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tape/tape_guard.h"
#include "tape/tape_image.h"

// Loading help for the ROM's loader and the user (the `cassette` keys
// fastload, turbo and autoload); driven from the machine's housekeeping tick.
// Weight of a read of the ULA port with interrupts off in `ear_reads`.
constexpr uint32_t LOADER_READ_WEIGHT = 8;

struct cas_assist {
    bool fastload = false;   // trap the ROM's LD-BYTES when a standard block is next
    bool turbo = false;      // run unpaced while a program reads the playing tape
    bool autoload = false;   // type LOAD "" after start-up and play
    bool turbo_on = false;   // the machine runs unpaced for the tape now
    uint32_t saved_speed = 0, saved_sync_clock = 0, saved_skip = 0;
    uint8_t auto_step = 0;   // position in the typing sequence
    uint8_t auto_phase = 0;  // 0 wait, 1 key held, 2 key released
    bool auto_words = false; // the ROM's editor takes keywords (one key for LOAD)
    uint32_t auto_ticks = 0; // ticks in the current phase
    uint32_t ticks = 0;      // ticks since start-up
    uint32_t ear_reads = 0;  // reads of the ULA port since the last tick, weighted
    uint32_t quiet_ticks = 0; // ticks in a row in which nothing read the tape
};

// The play image's blocks with their start times, built on demand for the
// tape browser and the counter in the caption (rebuilt when the image or
// its length changes).
struct cas_index {
    const tape_image* img = nullptr;
    uint32_t pulses = 0;                 // img->count when built
    std::vector<tape_block> blocks;
    std::vector<uint64_t> start_ticks;   // each block's start, in image ticks
    uint64_t total_ticks = 0;
};

struct cas_deck {
    void* level_ext = nullptr;
    void (*level_cb)(void* ext, unsigned level) = nullptr;
    tape_ptr read_img;        // the image played from, or none
    std::string read_name;    // its file name; empty for none
    tape_ptr write_img;       // the image recorded into, or none
    std::string write_name;   // its file name; empty for none
    bool modified = false;    // write_img changed since loaded or saved
    bool eof = false;         // playing ran past the last pulse
    bool running = false;     // the tape moves (motor and play)
    bool motor = false;
    bool play = false;        // play button down (also while recording)
    bool record = false;      // record button down
    bool motor_follows = false;  // motor = play or record; else never runs
    uint8_t out_level = 0;    // MIC output level, 0 or 1
    uint8_t in_level = 0;     // last level passed to level_cb
    uint32_t cas_clock = 0;   // CPU cycles per second
    uint32_t rem = 0;         // carry of the last clock conversion
    uint32_t pos = 0;         // index of the next pulse to play
    uint32_t count = 0;       // playing: cycles left of the current pulse;
                              // recording: cycles since the last MIC edge
    uint32_t stop_skip = UINT32_MAX;  // a stop point just resumed from
    // Recording: the last MIC edge happened this many cycles after the
    // cycle `count` started from (an OUT's I/O cycle lies inside it).
    uint32_t out_delay = 0;
    cas_assist assist;
    tape_guard write_guard;   // the write file as read, locked while held
    cas_index index;
    uint32_t caption_ticks = 0;  // housekeeping ticks since the caption was last looked at
    bool caption_on = false;     // the caption shows the tape counter
    char caption[64] = {};       // the counter last shown
};

// Start-up with a cassette section: the motor follows the buttons, the deck
// runs at the CPU clock and reports levels to (cb, ext). A nonzero CPU clock
// also becomes the tape formats' conversion clock (tape_set_cpu_clock).
void cas_configure(cas_deck* d, uint32_t cpu_clock, void (*cb)(void* ext, unsigned level), void* ext);

// Replaces the read image (empty/null name: none). 0, or 1 when the file
// cannot be loaded (the name is kept, the image is none; the reason in
// *why when given). A file read by its content rather than its extension
// is noted in the log.
int cas_read_open(cas_deck* d, const char* name, std::string* why = nullptr);
// Saves a modified write image back, then takes `name` as the write image;
// with `create` a file that cannot be opened starts an empty image.
int cas_write_open(cas_deck* d, const char* name, bool create, std::string* why = nullptr);

void cas_set_play(cas_deck* d, bool flag);
void cas_set_record(cas_deck* d, bool flag);
// Record off, then play off.
void cas_stop(cas_deck* d);

// The image playing uses: the read image, else the write image; or null.
tape_image* cas_play_image(const cas_deck* d);
// The play image's blocks (null without a play image or when out of memory).
const cas_index* cas_blocks(cas_deck* d);
// Index of the block the position lies in (0 before the first).
uint32_t cas_block_at(const cas_index* x, uint32_t pos);
// The counter of the tape as it plays: "Tape 1:23 / 4:56 block 3 of 7"
// (without the block part on a tape with none), into buf (n bytes, cut to
// fit). Empty without a tape.
void cas_counter_text(cas_deck* d, char* buf, size_t n);
// Moves to the start of block n (1 is the first), stopped; 0, or 1 when
// there is no such block.
int cas_goto_block(cas_deck* d, uint32_t n);

// "CASSETTE [PRM] [pos] [len] state" on the console.
void cas_print_state(const cas_deck* d);

// Saves a modified, named write image with "CASSETTE writing back %s".
// 0 when nothing needed saving or the save worked, 1 otherwise (modified
// stays set).
int cas_write_back(cas_deck* d);
// Frees both images and names (shut-down, after cas_write_back).
void cas_free(cas_deck* d);

// Offers a message to the cassette table: the handler's result (0 success,
// 1 failure), or -1 when no entry's name matches.
int cas_message(cas_deck* d, const char* name, const char* value);

// Rare work of the per-cycle step: the next pulse, or the end of the tape.
void cas_next_pulse(cas_deck* d);

// Rare work of recording: `count` is about to overflow, so the pending
// pulse goes into the image (it merges with the next one of its level).
void cas_flush_record(cas_deck* d);

// MIC output from the ULA write: 1 when bit 3 of the written value is 0;
// the edge lies `delay` cycles after the current one.
void cas_set_out_level(cas_deck* d, uint8_t level, uint32_t delay = 0);

// Whether the pulse playing ends within the next k cycles (k below any
// pulse's length), and the level the next pulse brings (out of line).
inline bool cas_edge_within(const cas_deck* d, uint32_t k) {
    return d->running && !d->record && d->count <= k;
}
uint8_t cas_next_level(const cas_deck* d);

// One CPU cycle of the deck.
inline void cas_step(cas_deck* d) {
    if (!d->running) return;
    if (d->record) {
        if (++d->count == UINT32_MAX) [[unlikely]]
            cas_flush_record(d);
        return;
    }
    if (d->count > 1) [[likely]] {
        --d->count;
        return;
    }
    cas_next_pulse(d);
}
