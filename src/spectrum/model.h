// zx_model: what tells one Spectrum model from another, as data.
//
// One row of zx_models per model. The machine takes its row at set-up and
// reads the figures from there: the video its frame and line lengths and
// where the screen starts, the contention table its first contended
// T-state and contended banks, the frame interrupt its length, the port
// decoding its paging port. Nothing reads a row per instruction or memory
// access. RAM banks are numbered as on the paged models (16 KiB each); a
// model without paging has bank 5 at 0x4000, 2 at 0x8000 and 0 at 0xC000,
// and a paged model's paging module keeps its own map of banks to slots.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t MODEL_16K = 1;
constexpr uint32_t MODEL_48K = 2;
constexpr uint32_t MODEL_128K = 3;
constexpr uint32_t MODEL_PLUS2 = 4;  // the 128K for emulation, its own name in snapshots

struct zx_model {
    uint32_t id;                 // MODEL_16K ... MODEL_PLUS2
    const char* name;            // as configured: "16K", "48K", "128K", "+2"
    uint32_t frame_cycles;       // T-states per frame
    uint32_t line_cycles;        // T-states per line
    uint32_t lines;              // lines per frame
    uint32_t first_screen_line;  // the line that fetches screen row 0
    // Frame T-state of the first contended access: screen line 0's first
    // fetch comes one T-state later on the 48K.
    uint32_t first_contended;
    uint32_t int_length;     // T-states the ULA holds INT active, from frame T-state 0
    // T-states from the first of an I/O cycle to its last, in which the CPU
    // samples the data bus (what a read of the floating bus sees).
    uint32_t bus_sample;
    uint8_t contended_banks; // bit n: RAM bank n is contended
    uint8_t rom_pages;       // 16 KiB ROM pages
    uint32_t ram_size;       // bytes of RAM
    // The memory paging port, decoded where (port & paging_mask) equals
    // paging_value; paging_mask 0 for a model without one.
    uint16_t paging_mask;
    uint16_t paging_value;
    uint32_t clock = 3500000;  // CPU T-states per second at speed 1
    bool ay = false;           // an AY-3-8912 at FFFDh / BFFDh
};

// Whether the model pages its memory (the 128K and +2).
inline bool model_paged(const zx_model* md) { return md && md->paging_mask != 0; }

extern const zx_model zx_models[];
extern const size_t zx_model_count;

// The row of a model id, or null.
const zx_model* model_find(uint32_t id);
// The row of a configured name ("16K", "48K"), or null.
const zx_model* model_by_name(const char* name);

// The RAM bank in each 16 KiB slot of a model without paging; -1 for ROM.
constexpr int8_t MODEL_FIXED_BANKS[4] = {-1, 5, 2, 0};
// The CPU's contended pages (bit n: the 1 KiB page at n x 1024) for banks
// `bank_at` in the four slots, with the model's contended banks.
uint64_t model_contended_pages(const zx_model* md, const int8_t bank_at[4]);
