// Spectrum tape signals: the pulse builder that the TAP, TZX and CSW readers
// share, and the decoder that finds standard-speed blocks in any image.
//
// The Spectrum's timings are T-states of its 3.5 MHz clock; images built
// here use that clock. Every pulse starts with an edge: the builder keeps
// the level of the last pulse and gives the next one the other level.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tape/tape_image.h"

constexpr uint32_t ZX_TAPE_CLOCK = 3500000;
constexpr uint32_t ZX_PILOT = 2168;
constexpr uint32_t ZX_SYNC1 = 667;
constexpr uint32_t ZX_SYNC2 = 735;
constexpr uint32_t ZX_BIT0 = 855;
constexpr uint32_t ZX_BIT1 = 1710;
constexpr uint32_t ZX_PILOT_HEADER = 8063;  // pilot pulses before a header block
constexpr uint32_t ZX_PILOT_DATA = 3223;    // before any other block
constexpr uint32_t ZX_MS = ZX_TAPE_CLOCK / 1000;

struct zx_pulse_builder {
    tape_image* img;
    int level = 1;     // level of the last pulse; the tape starts high
    bool ok = true;    // latches a failure to grow

    explicit zx_pulse_builder(tape_image* i) : img(i) {}
    // One pulse of t ticks with an edge at its start. A pulse of 0 ticks
    // only turns the level over, so the next pulse carries on this level.
    void pulse(uint32_t t) {
        level = -level;
        if (t && tape_add_pulse(img, t, level)) ok = false;
    }
    void pulses(uint32_t t, uint32_t n) {
        for (uint32_t i = 0; i < n && ok; ++i) pulse(t);
    }
    // A held level of t ticks with no edge at its start.
    void hold(uint64_t t) {
        if (t && tape_add_long(img, t, level)) ok = false;
    }
    // Bits MSB first, two pulses each; `last_bits` of the final byte (1-8).
    void data(const uint8_t* p, uint32_t len, uint32_t zero, uint32_t one, uint32_t last_bits = 8);
    // A pause of ms milliseconds ends at a low level. It begins with the
    // edge that completes the last pulse: after a high pulse the low level
    // starts at once, after a low one 1 ms of high comes first.
    void pause(uint32_t ms);
    // A standard-speed block (flag byte first, checksum last) and its pause.
    void standard_block(const uint8_t* p, uint32_t len, uint32_t pause_ms);
};

// A standard-speed block found in an image.
struct zx_std_block {
    std::vector<uint8_t> bytes;  // flag, data and checksum, as received
    uint32_t start = 0;          // index of its first pilot pulse
    uint32_t end = 0;            // index of the first pulse after its last bit
    uint32_t pilot = 0;          // pilot pulses seen
    uint32_t bits = 0;           // data bits of the whole bytes
};

// Decodes the standard-speed block that starts at pulse `from`, after at
// most `skip` long pulses (pauses, held levels). At least `min_pilot` pilot
// pulses must come first. Timings are judged in T-states at 3.5 MHz with a
// margin of about a fifth. False when no such block starts there or it
// carries no whole byte. Bits after the last whole byte are left to the
// pulses that follow (`end` is after that byte).
bool zx_decode_block(const tape_image* img, uint32_t from, uint32_t skip, uint32_t min_pilot, zx_std_block* out);

// A whole image as standard-speed blocks and the stretches between them.
struct zx_tape_part {
    bool is_block = false;
    zx_std_block block;      // when is_block
    uint32_t first = 0;      // pulse range [first, end)
    uint32_t end = 0;
};
// Splits the image in order: blocks of at least 256 pilot pulses and whole
// bytes, and the runs of other pulses between them. False when out of memory.
bool zx_split_standard(const tape_image* img, std::vector<zx_tape_part>* parts);
// Whether pulses [first, end) are only a gap: held levels of at least 1 ms,
// with at most four shorter stray pulses.
bool zx_gap_only(const tape_image* img, uint32_t first, uint32_t end);
// The browser's label of a standard block's bytes (flag first, checksum
// last): "Program: GAME", "Number array: A", "Character array: B",
// "Bytes: SCREEN" for a header, "Data, 6912 bytes" for a data block, "Block,
// 7 bytes (flag 55)" for others.
std::string zx_block_label(const uint8_t* p, uint32_t len);
// The blocks of an image: those its reader recorded, else the standard
// blocks found in its signal and the stretches of other signal between
// them ("Signal"). False when out of memory.
bool zx_list_blocks(const tape_image* img, std::vector<tape_block>* out);

// Duration of pulses [first, end) in T-states at 3.5 MHz.
uint64_t zx_tstates(const tape_image* img, uint32_t first, uint32_t end);

// CSW run-length pulses into an image: each length in samples at `rate`
// becomes a pulse of the image clock, the levels alternating from `level`.
struct csw_rle {
    tape_image* img;
    tape_symbol_feed feed;  // the pulses, as symbols; ended by the reader
    uint32_t rate;
    int level;           // level of the next pulse
    uint32_t carry = 0;  // of the clock conversion
    uint32_t want = 0;   // bytes still to come of a 32-bit length
    uint32_t long_len = 0;
    uint64_t pulses = 0;

    csw_rle(tape_image* i, uint32_t r, int l) : img(i), feed(i), rate(r), level(l) {}
    bool emit(uint32_t samples);
};
// False when the image cannot grow or the pulses pass ZX_MAX_PULSES.
bool csw_rle_feed(csw_rle* r, const uint8_t* p, size_t n);
// The same for zlib-compressed RLE bytes; damaged data ends the pulses.
bool csw_inflate(csw_rle* r, const uint8_t* p, size_t n);

// Readers of whole files in memory (the fuzz targets use them directly).
tape_ptr zxtap_read_buffer(const uint8_t* p, size_t size);
tape_ptr tzx_read_buffer(const uint8_t* p, size_t size);
tape_ptr csw_read_buffer(const uint8_t* p, size_t size);
