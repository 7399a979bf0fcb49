// Memory image files: raw binary, Intel HEX, MOS Technology hex, Motorola
// S-records and thex.
//
// Readers and writers never touch memory themselves: readers hand each byte
// to a store8 callback, writers get each byte from a fetch8 callback, both
// with an ext pointer (bus_set8 / bus_read8 with the bus fit directly).
// Readers stop at the format's end record or at the end of the stream; a
// checksum mismatch, a malformed record or a record cut short fails the
// load, and the bytes stored before the bad record stay stored. Writers
// split a block into records of at most 16 bytes, upper-case hex, one LF
// per line. The file-level records around the blocks come from
// mem_image_begin / mem_image_end.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

using mem_store8_fn = void (*)(void* ext, uint32_t addr, uint8_t value);
using mem_fetch8_fn = uint8_t (*)(void* ext, uint32_t addr);

// Format codes, in the order of the monitor's format keywords.
enum : int {
    MEM_FMT_NONE = 0,
    MEM_FMT_BIN = 1,
    MEM_FMT_IHEX = 2,
    MEM_FMT_MHEX = 3,
    MEM_FMT_SREC = 4,
    MEM_FMT_THEX = 5,
};

// Readers: 0 on success, nonzero on failure.
int ihex_load(FILE* stream, void* ext, mem_store8_fn store8);
int mhex_load(FILE* stream, void* ext, mem_store8_fn store8);
int srec_load(FILE* stream, void* ext, mem_store8_fn store8);
int thex_load(FILE* stream, void* ext, mem_store8_fn store8);
// Raw bytes to addr, addr + 1, ... until the end of the stream or, when
// limit is nonzero, after limit bytes. Returns the number of bytes stored.
uint32_t bin_load(FILE* stream, void* ext, mem_store8_fn store8, uint32_t addr, uint32_t limit);

// Writers: one block of `count` bytes at `addr`. 0 on success, 1 when the
// stream reported a write error or `stop` (asked with `ext` every 4 KiB,
// when given) ended the block early.
// `upper` carries the upper 16 address bits last announced in the file by a
// type 04 record: start it at 0 for a new file and pass the same variable
// for every block of that file (null means "at the file start").
using mem_stop_fn = bool (*)(void* ext);
int ihex_write(FILE* stream, void* ext, mem_fetch8_fn fetch8, uint32_t addr, uint32_t count,
               uint32_t* upper = nullptr, mem_stop_fn stop = nullptr);
int mhex_write(FILE* stream, void* ext, mem_fetch8_fn fetch8, uint32_t addr, uint32_t count,
               mem_stop_fn stop = nullptr);
int srec_write(FILE* stream, void* ext, mem_fetch8_fn fetch8, uint32_t addr, uint32_t count,
               mem_stop_fn stop = nullptr);
int thex_write(FILE* stream, void* ext, mem_fetch8_fn fetch8, uint32_t addr, uint32_t count,
               mem_stop_fn stop = nullptr);
int bin_write(FILE* stream, void* ext, mem_fetch8_fn fetch8, uint32_t addr, uint32_t count,
              mem_stop_fn stop = nullptr);

// File-level records: the thex header before the first block; the end
// record of ihex (":00000001FF"), srec ("S9030000FC") or thex after the
// last. Nothing for binary and mhex. 0 on success, 1 on a write error.
int mem_image_begin(FILE* stream, int format);
int mem_image_end(FILE* stream, int format);

// Reads one image in the given format (for binary: at addr, limit as in
// bin_load). 0 on success.
int mem_image_load(FILE* stream, int format, void* ext, mem_store8_fn store8, uint32_t addr,
                   uint32_t limit);

// Format of a `load` section: "ihex", "mhex", "srec", "thex", "binary"
// (exact), or "auto": by the extension after the last '.' behind the last
// '/' of the path, ignoring case ("ihex"/"ihx", "mhex", "srec", "thex",
// "bin"/"rom"). MEM_FMT_NONE for anything else.
int mem_format_for_load(const char* format, const char* path);

struct mem_block_spec {
    uint32_t addr;
    uint32_t count;
};

// Writes a whole image file safely: begin record, every block, end record.
// 0 on success; on failure the target file is left as it was.
int mem_image_save(const char* path, int format, void* ext, mem_fetch8_fn fetch8,
                   const mem_block_spec* blocks, uint32_t nblocks);
