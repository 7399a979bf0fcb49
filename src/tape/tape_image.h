// Tape image: a cassette signal as a list of pulses timed in ticks of the
// image's own clock.
//
// A pulse is one 32-bit word: bits 31..2 the duration in ticks (at most
// TAPE_MAX_DURATION), bits 1..0 the level code (0 = +1 high, 1 = silence,
// 2 = silence (read like 1, never produced), 3 = -1 low). Appending a pulse
// of the same level as the last one lengthens the last one, so a held level
// costs one word. Durations that do not fit one word are split into pulses of
// the same level.
//
// Images are owned through std::unique_ptr (tape_ptr); the cassette deck
// holds its read and write images that way. Loaders and savers pick the file
// format by extension; formats without a clock of their own use the
// process-wide conversion clocks in `tape_clocks`.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The pulse words of an image as runs of equal pulses: a run is `reps`
// pulses of one duration whose levels alternate (a tone, a pilot) or stay
// the same (a held level too long for one word). A stretch of runs that
// recurs right after itself (a loop in the file, a repeated pattern) is
// kept once and followed by a repeat: the stretch's pulses again, as many
// times as they recur. So memory follows the information in the signal,
// not its length. Runs are kept in chunks of fixed size, so that a long
// list grows without copying what it holds.
//
// A data block's signal can come as symbols instead (tape_add_symbol): the
// pulses of each symbol as a unit kept once, the block as a list of units,
// two bytes each, in a data entry. So a block's memory follows its bits
// whatever their order, and a block played again (a loop) is the same
// entry again.
//
// Read by index; reading in order costs no search (the run last read is
// kept, inside a repeat or a data entry too), which is what the deck does
// while it plays. Written only through the tape_* functions below.
class tape_pulses {
public:
    tape_pulses();
    ~tape_pulses();
    tape_pulses(const tape_pulses&) = delete;
    tape_pulses& operator=(const tape_pulses&) = delete;

    uint32_t operator[](uint32_t i) const {
        const uint32_t k = i - at_start_;
        if (k < at_reps_) [[likely]]
            return at_word_ ^ ((k & 1) ? at_flip_ : 0);
        return seek(i);
    }
    // Pulses held, those of symbols not yet settled into entries included.
    uint32_t size() const { return size_ + open_pulses(); }
    // The last pulse (there must be one).
    uint32_t back() const { return pulse_of(last(), last().reps - 1); }
    // Entries held: runs, repeats and data entries.
    size_t runs() const { return count_; }
    // Bytes held for the pulses.
    size_t memory() const;

    // Total duration of the first n pulses, and the index of the pulse
    // holding tick t (size() at or past the end): from the index, then an
    // entry at a time.
    uint64_t ticks_before(uint32_t n) const;
    uint32_t index_at(uint64_t t) const;

    // Appends one word as the next pulse; false when out of memory.
    bool push(uint32_t word);
    // Appends the n words of one symbol of a data block as the next pulses,
    // each as push would after the last pulse of the same level (a duration
    // that no longer fits a word goes on in another pulse of that level);
    // false when out of memory. The symbols so far become entries at
    // settle() or at any other call that writes; reading waits for that.
    bool symbol(const uint32_t* words, uint32_t n);
    bool settle() { return !build_ || close_build(); }
    // Replaces the last pulse's word (there must be one).
    bool set_last(uint32_t word);
    // Keeps the first n pulses; false when out of memory (a cut inside a
    // repeat stores part of its stretch again), with fewer pulses kept.
    bool truncate(uint32_t n);
    void shrink();

private:
    // A run: `reps` pulses from `word` on; when they alternate, every
    // second one has the other of the levels +1 and -1 (level code 0 or
    // 3). A repeat: `reps` pulses that go over the stretch before it again
    // and again; `word` is its entry in repeats_.
    // A data entry: the first `reps` pulses of the units of records_[word].
    enum : uint32_t { SAME = 0, ALTERNATE = 1, REPEAT = 2, DATA = 3 };
    struct run {
        uint32_t word;
        uint32_t reps : 30;
        uint32_t kind : 2;
        bool operator==(const run&) const = default;
    };
    // The stretch a repeat goes over: the `runs` runs before it, of
    // `pulses` pulses and `ticks` ticks in all.
    struct stretch {
        uint32_t runs, pulses;
        uint64_t ticks;
    };
    // Where an entry starts: its first pulse and the ticks before it.
    struct mark {
        uint64_t ticks;
        uint32_t pulse;
    };
    // A unit of a data record: `count` words from `first` on in its words,
    // the last one `ext` ticks longer; `ticks` in all.
    struct unit {
        uint32_t first, count, ext;
        uint64_t ticks;
        bool operator==(const unit&) const = default;
    };
    struct record {
        std::vector<uint32_t> words;
        std::vector<unit> units;
        std::vector<uint16_t> seq;  // units in playing order
        std::vector<mark> marks;    // before seq 0, DATA_EVERY, 2 * DATA_EVERY, ...
        uint32_t pulses = 0;
        uint64_t ticks = 0;
        size_t memory() const;
    };
    struct builder;  // the record being built
    static constexpr uint32_t DATA_EVERY = 64;     // units per entry of a record's marks
    // Units played in one record (its seq), so that a record grows by small
    // copies and its distinct units have 16-bit numbers.
    static constexpr uint32_t DATA_UNITS = 65536;
    static constexpr uint32_t INDEX_EVERY = 16;  // entries per entry of index_
    static constexpr uint32_t CHUNK_BITS = 13;   // entries per chunk of chunks_: 8192
    static constexpr uint32_t CHUNK = 1u << CHUNK_BITS;
    static constexpr uint32_t NONE = UINT32_MAX;
    // Finding stretches that recur: a hash of each group of GRAM runs in a
    // row; the last place of each group in a near table, and of some
    // groups (picked by their hash, 1 in FAR_EVERY) in a far one, so that
    // stretches longer than the near table still meet their copies.
    static constexpr uint32_t GRAM = 16;
    static constexpr uint32_t NEAR_BITS = 12, FAR_BITS = 14, FAR_EVERY = 32;
    // A period in entries that the last `matched` runs follow.
    struct period {
        uint32_t entries = 0, matched = 0;
    };
    run& at(uint32_t e) { return chunks_[e >> CHUNK_BITS][e & (CHUNK - 1)]; }
    const run& at(uint32_t e) const { return chunks_[e >> CHUNK_BITS][e & (CHUNK - 1)]; }
    run& last() { return at(count_ - 1); }
    const run& last() const { return at(count_ - 1); }
    static uint32_t pulse_of(const run& r, uint32_t k) { return r.word ^ ((k & 1) && r.kind == ALTERNATE ? 3u : 0u); }

    uint32_t open_pulses() const;
    static uint32_t unit_word(const record& d, const unit& u, uint32_t j) {
        const uint32_t w = d.words[u.first + j];
        return j + 1 == u.count ? w + (u.ext << 2) : w;
    }
    // The unit of record d holding its pulse k (< d.pulses), k's place in
    // it and, when asked, the ticks before the unit.
    static void locate(const record& d, uint32_t k, uint32_t* u, uint32_t* pos, uint64_t* before = nullptr);
    // Ticks of d's first k pulses; the pulse holding tick t (d.pulses at or past the end).
    static uint64_t data_ticks(const record& d, uint32_t k);
    static uint32_t data_index(const record& d, uint64_t t);
    // Ticks of the first k pulses of entry r (not a repeat), and the pulse
    // of r holding tick t (t before r's end).
    uint64_t entry_ticks(const run& r, uint32_t k) const;
    uint32_t entry_index(const run& r, uint64_t t) const;

    uint32_t seek(uint32_t i) const;
    // The entry holding pulse i (< size_) and its first pulse.
    uint32_t find(uint32_t i, uint32_t* start) const;
    // Makes the run at entry e, which starts at pulse i0 of the signal
    // (a copy of it inside a repeat when `rep` is not NONE), the run last read.
    void hold(uint32_t e, uint32_t i0, uint32_t rep, uint32_t rep_end) const;
    // Makes pulse k of data entry e, pulse i of the signal, and those after it
    // in its unit that go on alike (equal or alternating), the run last read.
    void hold_data(uint32_t e, uint32_t i, uint32_t k, uint32_t rep, uint32_t rep_end) const;
    void hold_unit(uint32_t e, uint32_t i, uint32_t k, uint32_t u, uint32_t pos, uint32_t rep,
                   uint32_t rep_end) const;
    // Holds the first pulse of entry e (a run or a data entry), pulse i.
    uint32_t begin(uint32_t e, uint32_t i, uint32_t rep, uint32_t rep_end) const;
    uint32_t enter(uint32_t e, uint32_t start, uint32_t i) const;
    uint64_t stretch_ticks(uint32_t first, uint32_t n) const;
    uint64_t ticks_of(const run& r) const;
    void forget() const { at_reps_ = 0; }

    bool push_word(uint32_t word);
    bool set_last_word(uint32_t word);
    bool append(const run& r, uint32_t start);
    // A data entry left last becomes a shorter one and a run of its last pulse.
    bool end_with_run();
    // The builder's pending unit into its record, and the record into entries.
    bool commit();
    uint32_t add_unit();
    bool close_record();
    bool close_build();
    void drop_to(uint32_t n);
    // Looks whether the runs up to the last one, just ended, go on a
    // stretch that recurs.
    void closed();
    void follow(period* p, uint32_t slot, uint32_t n, const run& x) const;
    void make_repeat(uint32_t n, uint32_t entries);
    void reset_search();

    std::vector<std::vector<run>> chunks_;
    uint32_t count_ = 0;       // entries in chunks_; the last is always a run
    std::vector<mark> index_;  // of entries 0, 16, 32, ...
    std::vector<stretch> repeats_;
    std::vector<record> records_;
    std::unordered_map<uint64_t, uint32_t> record_index_;  // by a hash of their content
    std::unique_ptr<builder> build_;
    uint32_t size_ = 0;
    // The run last read, and the repeat it was read through (NONE: none).
    mutable uint32_t at_start_ = 0, at_reps_ = 0, at_word_ = 0, at_flip_ = 0, at_run_ = 0;
    mutable uint32_t at_rep_ = NONE, at_rep_end_ = 0;
    // When that run is in a data entry: its first pulse's place there, its
    // unit in the record's seq, and its place in the unit.
    mutable bool at_data_ = false;
    mutable uint32_t at_dk_ = 0, at_unit_ = 0, at_upos_ = 0;
    // The search: hashes of the last GRAM runs and of them together, the
    // periods found through each table, and the repeat being extended (its
    // entry; `extend_at_` runs of its stretch matched again so far).
    std::vector<uint32_t> table_;  // the near table, then the far one
    uint32_t ring_[GRAM] = {};
    uint32_t gram_ = 0, gram_n_ = 0;
    period near_, far_;
    uint32_t extend_ = NONE, extend_at_ = 0;
};

// One block of a block tape (TAP, TZX), as the tape browser lists it.
struct tape_block {
    uint32_t start = 0;  // index of its first pulse
    std::string label;   // "Program: GAME", "Bytes: SCREEN", "Pure tone", ...
};

struct tape_image {
    uint32_t clock = 1;     // ticks per second, never 0
    uint32_t count = 0;     // pulses in use (pulses.size())
    tape_pulses pulses;
    std::string comment;    // free text, lines separated by LF, no terminator
    bool inverted = false;  // the file formats store every level negated
    std::vector<uint32_t> stops;  // ascending pulse indices where the tape stops the deck
    std::vector<tape_block> blocks;  // a block tape's blocks in playing order; else empty

    uint32_t comment_size() const { return uint32_t(comment.size()); }
};

using tape_ptr = std::unique_ptr<tape_image>;

constexpr uint32_t TAPE_MAX_DURATION = (1u << 30) - 1;
// Limit of one image (hours of any real signal): a damaged or hostile
// file fails to load instead of taking the time of an endless signal.
constexpr uint32_t TAPE_MAX_PULSES = 1u << 26;

// Level codes and word helpers.
constexpr uint32_t TAPE_CODE_HIGH = 0;
constexpr uint32_t TAPE_CODE_SILENCE = 1;
constexpr uint32_t TAPE_CODE_LOW = 3;

constexpr uint32_t tape_pulse_duration(uint32_t word) { return word >> 2; }
constexpr uint32_t tape_pulse_code(uint32_t word) { return word & 3; }
// +1, 0 or -1.
constexpr int tape_pulse_level(uint32_t word) {
    return (word & 3) == 0 ? 1 : (word & 3) == 3 ? -1 : 0;
}
constexpr uint32_t tape_level_code(int level) {
    return level > 0 ? TAPE_CODE_HIGH : level < 0 ? TAPE_CODE_LOW : TAPE_CODE_SILENCE;
}

// A fresh image (clock 1, no pulses), or null when out of memory.
tape_ptr tape_new();
void tape_free(tape_ptr& img);

// Appends d ticks at level +1, 0 or -1, merging with an equal last pulse.
// 0 on success, 1 when storage cannot grow (the image is then unchanged).
int tape_add_pulse(tape_image* img, uint32_t d, int level);
// The same for a duration of any length (split into several pulses when it
// does not fit one word).
int tape_add_long(tape_image* img, uint64_t d, int level);
// Appends the pulses of one symbol of a data block: the n words (duration
// and level code) as tape_add_long would take them one after another. The
// image keeps each distinct symbol once and the block as a list of them;
// the symbols so far settle into the image at the next other change, at
// tape_end_symbols or at tape_finish, and are read after that. 0 on
// success, 1 when storage cannot grow or the image would pass
// TAPE_MAX_PULSES (the image then holds some or none of the symbol).
int tape_add_symbol(tape_image* img, const uint32_t* words, uint32_t n);
int tape_end_symbols(tape_image* img);
// Pulses given one at a time and kept as symbols of up to RUN pulses: for
// signals whose stretches a file can make recur anywhere (blocks called in
// any order, compressed recordings), so that their memory follows what the
// file holds. end() settles them; nothing else may add pulses before.
struct tape_symbol_feed {
    static constexpr uint32_t RUN = 16;
    tape_image* img;
    uint32_t words[RUN];
    uint32_t n = 0;

    explicit tape_symbol_feed(tape_image* i) : img(i) {}
    // Like tape_add_long; 0 on success, 1 when the image cannot grow.
    int add(uint64_t d, int level);
    int end();
};
// Trims storage to what the pulses need.
void tape_finish(tape_image* img);
// Keeps the first n pulses (all of them when n >= count).
void tape_truncate(tape_image* img, uint32_t n);
// Index of the pulse containing seconds * clock + ticks (ticks < clock), or
// `count` at or past the end.
uint32_t tape_index_at(const tape_image* img, uint32_t seconds, uint32_t ticks);
// Total duration of the first n pulses (all of them when n >= count).
uint64_t tape_duration(const tape_image* img, uint32_t n);
// Appends one comment line (LF first when the comment is not empty).
// 0 on success, 1 when out of memory.
int tape_add_text(tape_image* img, const char* text, size_t len);
int tape_add_text(tape_image* img, const char* text);
// Marks the end of the pulses so far as a place where the deck stops
// (a tape that asks to be stopped there). False when out of memory.
bool tape_add_stop(tape_image* img);

// n * to_clock / from_clock with the remainder carried in *carry, so that a
// sequence of conversions adds up to the conversion of the total.
uint32_t clock_convert(uint32_t n, uint32_t from_clock, uint32_t to_clock, uint32_t* carry);

enum tape_type {
    TAPE_UNKNOWN,
    TAPE_CAS,  // IBM PC cassette bits
    TAPE_PCM,  // raw signed 8-bit PCM
    TAPE_WVL,  // binary tape image
    TAPE_TAP,  // Spectrum TAP, or Commodore raw tape by its signature
    TAPE_TXT,  // tape image text form
    TAPE_WAV,
    TAPE_TZX,  // Spectrum tape blocks
    TAPE_CSW,  // compressed square wave
};

// By the text from the last '.' in the name (directories included), without
// regard to case.
tape_type tape_file_type(const char* name);

// Loads a tape file; null on any failure, with the reason in *why when
// given: the system's error, or what the content is not ("not a TZX file
// (no ZXTape! signature)"). The type comes from the extension unless the
// content shows another format (a signature, or a chain of TAP blocks that
// fills the file exactly): then the content wins and *note says so. The
// name "-" is refused.
tape_ptr tape_load(const char* name, std::string* why = nullptr, std::string* note = nullptr);
// The format a file's first bytes show by their signature (TZX, CSW, WAV,
// WVL binary or text, Commodore raw tape as TAPE_TAP), or TAPE_UNKNOWN.
tape_type tape_signature_type(const uint8_t* head, size_t n);
// Whether the bytes are a chain of Spectrum TAP blocks (16-bit length, then
// that many bytes, at least one block of two or more bytes) that ends
// exactly at the end.
bool zxtap_chain(const uint8_t* p, size_t n);
// The format's name for messages ("TZX", "TAP", "WAV", ...).
const char* tape_type_name(tape_type type);
// The type a file's content shows: TZX, CSW, WAV and the other formats
// with a signature, and with `tap_chain` a Spectrum TAP by a chain of
// checksummed blocks that ends with the file (read to its end);
// TAPE_UNKNOWN when the content does not tell (or the file cannot be read).
tape_type tape_content_type(const char* name, bool tap_chain = true);
// Saves by file type through out_file (common/out_file.h), so a failed
// save leaves an existing file as it was; 0 on success, 1 on failure with
// the reason in *why when given. The name "-" and unknown types are
// refused before any file is touched.
int tape_save(const char* name, const tape_image* img, std::string* why = nullptr);

// Conversion clocks of the formats that carry no clock of their own.
struct tape_clock_settings {
    uint32_t cas_clock = 1193182;  // IBM PC cassette bits
    uint32_t pcm_clock = 1193182;  // raw PCM import
    uint32_t pcm_srate = 44100;    // raw PCM sample rate (import and export)
    uint32_t pcm_polarity = 1;     // 1: bytes 1..127 are high; 0: swapped
    uint32_t tap_clock = 985248;   // Commodore TAP import
    uint32_t wav_clock = 1000000;  // WAV import
};
extern tape_clock_settings tape_clocks;

// The emulator's cassette set-up: a nonzero CPU clock replaces the four
// import clocks (cas, pcm, tap, wav); 0 leaves them alone.
void tape_set_cpu_clock(uint32_t cpu_clock);
