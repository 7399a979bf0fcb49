// Snapshot formats: every reader parses a whole file image into a
// snap_state without touching the machine, and every writer turns a
// snap_state into a file image. snap_load applies a state only once it is
// complete, so a bad file never leaves the machine half changed.
//
// Readers print their reason on standard error ("snap: ...") and return 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "spectrum/machine_state.h"

struct zx_machine;

enum snap_format { SNAP_NATIVE, SNAP_Z80, SNAP_SNA, SNAP_SZX };

// The format for a file name: .z80, .sna and .szx by extension (any case),
// anything else the native chunk format.
snap_format snap_format_for_name(const char* name);
// A file image whose first bytes name a format (the native "SNAP" chunk or
// "ZXST") is read as that format, whatever its extension said.
snap_format snap_format_for_data(snap_format by_name, const uint8_t* data, size_t size);

int snap_parse(snap_format fmt, const uint8_t* data, size_t size, snap_state* st);
int snap_parse_native(const uint8_t* data, size_t size, snap_state* st);
int snap_parse_z80(const uint8_t* data, size_t size, snap_state* st);
int snap_parse_sna(const uint8_t* data, size_t size, snap_state* st);
int snap_parse_szx(const uint8_t* data, size_t size, snap_state* st);

// The state of a machine as a snapshot holds it: registers, the last ULA
// value, the keypad mode, and each 16 KiB of RAM from 0x4000 that one
// memory block covers.
void snap_capture(zx_machine* m, snap_state* st);

// Writers return 0, or 1 when the state does not fit the format (with a
// "snap: ..." message) or the stream fails.
int snap_write_native(const snap_state& st, FILE* f);
int snap_write_image(snap_format fmt, const snap_state& st, std::vector<uint8_t>* out);
int snap_write_z80(const snap_state& st, std::vector<uint8_t>* out);
int snap_write_sna(const snap_state& st, std::vector<uint8_t>* out);
int snap_write_szx(const snap_state& st, std::vector<uint8_t>* out);

constexpr uint32_t SNAP_BANK = 0x4000;
// T-states in a 128K frame (the .z80 counter is kept in quarters of it).
constexpr uint32_t SNAP_128_FRAME = 70908;
// The 16 KiB the state holds from `addr` in one run, or null.
const uint8_t* snap_bank(const snap_state& st, uint32_t addr);
// The RAM of a 16K (0x4000-0x7FFF) or 48K (0x4000-0xFFFF) machine the state
// holds as whole banks: 1 or 3, and 0 when it holds neither.
int snap_ram_banks(const snap_state& st);
// Adds one bank at `addr` to the state.
void snap_add_bank(snap_state* st, uint32_t addr, const uint8_t* data);
