#include "spectrum/cassette.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/message.h"
#include "tape/tape_spectrum.h"

namespace {

tape_image* play_image(const cas_deck* d) {
    return d->read_img ? d->read_img.get() : d->write_img.get();
}

double seconds_of(const tape_image* img, uint64_t ticks) {
    return double(ticks / img->clock) + double(ticks % img->clock) / double(img->clock);
}

// Appends the cycles since the last MIC edge to the write image at the
// level the MIC had during them.
void flush_pending(cas_deck* d) {
    if (!d->write_img) return;
    uint32_t ticks = clock_convert(d->count, d->cas_clock, d->write_img->clock, &d->rem);
    if (tape_add_pulse(d->write_img.get(), ticks, d->out_level ? 1 : -1) == 0) d->modified = true;
}

void update_running(cas_deck* d) {
    bool want = d->motor && d->play;
    if (want == d->running) return;
    if (!want && d->record && d->count) {
        flush_pending(d);
        d->count = 0;
    }
    d->running = want;
    if (d->record) d->eof = false;
    cas_print_state(d);
    if (d->running) {
        d->count = 0;
        d->out_delay = 0;
        d->rem = 0;
        d->stop_skip = d->pos;
    }
}

void follow_motor(cas_deck* d) {
    if (d->motor_follows) d->motor = d->play || d->record;
}

// A position in seconds: C floating-point syntax, nothing after it, not
// negative and below 2^32 seconds. Split into whole seconds and ticks of
// `clock` (at most clock - 1).
bool parse_seconds(const char* value, uint32_t clock, uint32_t* s, uint32_t* t) {
    char* endp = nullptr;
    double v = std::strtod(value, &endp);
    if (endp == value || *endp != '\0') return false;
    if (!std::isfinite(v) || v < 0 || v >= 4294967296.0) return false;
    double whole = std::floor(v);
    *s = uint32_t(whole);
    double ticks = (v - whole) * double(clock);
    uint32_t ti = ticks >= double(clock) ? clock - 1 : uint32_t(ticks);
    if (ti >= clock) ti = clock - 1;
    *t = ti;
    return true;
}

bool empty(const char* v) { return !v || !*v; }

// Remembers the write file as it is now and locks it, saying so when
// another run holds it: of two runs recording into one file, only the
// first to write back may replace it.
void guard_write_file(cas_deck* d) {
    if (tape_guard_take(&d->write_guard, d->write_name.c_str()))
        log_error("*** tape file in use by another run (%s)\n", d->write_name.c_str());
}

int msg_play(cas_deck* d, const char*, const char*) {
    cas_set_record(d, false);
    cas_set_play(d, true);
    cas_print_state(d);
    return 0;
}

int msg_record(cas_deck* d, const char*, const char*) {
    cas_set_record(d, true);
    cas_set_play(d, true);
    cas_print_state(d);
    return 0;
}

int msg_stop(cas_deck* d, const char*, const char*) {
    cas_stop(d);
    cas_print_state(d);
    return 0;
}

int msg_state(cas_deck* d, const char*, const char*) {
    cas_print_state(d);
    return 0;
}

int stopped_ok(cas_deck* d) {
    cas_stop(d);
    cas_print_state(d);
    return 0;
}

int msg_read(cas_deck* d, const char*, const char* value) {
    std::string why;
    if (cas_read_open(d, empty(value) ? nullptr : value, &why)) {
        log_error("*** opening read file failed (%s): %s\n", value, why.c_str());
        return 1;
    }
    return stopped_ok(d);
}

int msg_write(cas_deck* d, const char*, const char* value) {
    std::string why;
    if (cas_write_open(d, empty(value) ? nullptr : value, true, &why)) {
        log_error("*** opening write file failed (%s): %s\n", value, why.c_str());
        return 1;
    }
    return stopped_ok(d);
}

// Starts an empty write image under the name. An existing file of that name
// is not deleted: it stays until a save of the new image replaces it.
int msg_create(cas_deck* d, const char*, const char* value) {
    if (empty(value)) return 1;
    if (cas_write_open(d, nullptr, false)) return 1;
    d->write_name = value;
    guard_write_file(d);
    d->write_img = tape_new();
    if (!d->write_img) return 1;
    d->write_img->clock = d->cas_clock ? d->cas_clock : 1;
    return stopped_ok(d);
}

int msg_open(cas_deck* d, const char*, const char* value) {
    cas_stop(d);
    d->read_img.reset();
    d->read_name.clear();
    d->pos = 0;
    d->rem = 0;
    std::string why;
    if (cas_write_open(d, empty(value) ? nullptr : value, false, &why)) {
        log_error("*** opening write file failed (%s): %s\n", value, why.c_str());
        return 1;
    }
    return stopped_ok(d);
}

// With a file name, the write image is saved under that name as well (a
// conversion by the name's type); the deck keeps its own file.
int msg_commit(cas_deck* d, const char*, const char* value) {
    if (empty(value)) return cas_write_back(d);
    if (!d->write_img) return 1;
    // Whatever the name holds now is replaced: the way out of a refused
    // write-back. Written over the deck's own file, it is the deck's again.
    console_print("CASSETTE writing %s\n", value);
    if (tape_save(value, d->write_img.get())) return 1;
    if (!d->write_name.empty() && tape_same_file(value, d->write_name.c_str())) {
        guard_write_file(d);
        d->modified = false;
    }
    return 0;
}

int msg_load(cas_deck* d, const char*, const char* value) {
    cas_stop(d);
    if (empty(value)) {
        cas_print_state(d);
        return 0;
    }
    tape_image* img = play_image(d);
    uint32_t s, t;
    if (!parse_seconds(value, img ? img->clock : 1, &s, &t)) return 1;
    if (img) {
        d->pos = tape_index_at(img, s, t);
        d->rem = 0;
        d->eof = false;
    }
    cas_print_state(d);
    return 0;
}

int msg_space(cas_deck* d, const char*, const char* value) {
    uint32_t clock = d->write_img ? d->write_img->clock : 1;
    uint32_t s = 1, t = 0;
    if (!empty(value) && !parse_seconds(value, clock, &s, &t)) return 1;
    if (!d->write_img) return 1;
    uint64_t ticks = uint64_t(s) * clock + t;
    if (tape_add_long(d->write_img.get(), ticks, 0)) return 1;
    d->modified = true;
    cas_print_state(d);
    return 0;
}

int msg_truncate(cas_deck* d, const char*, const char* value) {
    if (empty(value)) return 1;
    uint32_t s, t;
    if (!parse_seconds(value, d->write_img ? d->write_img->clock : 1, &s, &t)) return 1;
    if (!d->write_img) return 1;
    uint32_t i = tape_index_at(d->write_img.get(), s, t);
    if (i < d->write_img->count) {
        tape_truncate(d->write_img.get(), i);
        d->modified = true;
    }
    cas_print_state(d);
    return 0;
}

// "m:ss" of a tick count.
std::string clock_text(uint64_t ticks, uint32_t clock) {
    uint64_t s = ticks / (clock ? clock : 1);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu:%02u", (unsigned long long)(s / 60), unsigned(s % 60));
    return buf;
}

// The tape browser: the texts of the tape, then one line per block with
// its number, start and length, the block at the position marked.
int msg_blocks(cas_deck* d, const char*, const char*) {
    const cas_index* x = cas_blocks(d);
    if (!x) {
        console_print("CASSETTE no tape\n");
        return 1;
    }
    const tape_image* img = x->img;
    const std::string& name = d->read_img ? d->read_name : d->write_name;
    console_print("TAPE %s: %u block%s, %s\n", name.empty() ? "<none>" : name.c_str(), unsigned(x->blocks.size()),
                  x->blocks.size() == 1 ? "" : "s", clock_text(x->total_ticks, img->clock).c_str());
    const std::string& c = img->comment;
    for (size_t at = 0; at < c.size();) {
        size_t nl = c.find('\n', at);
        if (nl == std::string::npos) nl = c.size();
        console_print("  %.*s\n", int(nl - at), c.c_str() + at);
        at = nl + 1;
    }
    const uint32_t cur = cas_block_at(x, d->pos);
    for (size_t i = 0; i < x->blocks.size(); ++i) {
        uint64_t end = i + 1 < x->blocks.size() ? x->start_ticks[i + 1] : x->total_ticks;
        double len = double(end - x->start_ticks[i]) / img->clock;
        console_print("%c%3u %6s  %-32s %6.1f s\n", i == cur ? '>' : ' ', unsigned(i + 1),
                      clock_text(x->start_ticks[i], img->clock).c_str(), x->blocks[i].label.c_str(), len);
    }
    return 0;
}

int msg_block(cas_deck* d, const char*, const char* value) {
    char* end = nullptr;
    unsigned long n = std::strtoul(value, &end, 10);
    if (empty(value) || *end || n == 0 || n > UINT32_MAX) return 1;
    if (cas_goto_block(d, uint32_t(n))) {
        const cas_index* x = cas_blocks(d);
        console_print("CASSETTE no block %s (the tape has %u)\n", value, x ? unsigned(x->blocks.size()) : 0u);
        return 1;
    }
    const cas_index* x = cas_blocks(d);
    console_print("CASSETTE block %lu of %u: %s\n", n, unsigned(x->blocks.size()), x->blocks[n - 1].label.c_str());
    cas_print_state(d);
    return 0;
}

struct cas_entry {
    const char* name;
    int (*handler)(cas_deck* d, const char* name, const char* value);
};

const cas_entry cas_table[] = {
    {"emu.cas.block", msg_block},   {"emu.cas.blocks", msg_blocks},
    {"emu.cas.commit", msg_commit}, {"emu.cas.create", msg_create},
    {"emu.cas.c", msg_create},      {"emu.cas.open", msg_open},
    {"emu.cas.play", msg_play},     {"emu.cas.load", msg_load},
    {"emu.cas.read", msg_read},     {"emu.cas.record", msg_record},
    {"emu.cas.space", msg_space},   {"emu.cas.state", msg_state},
    {"emu.cas.stop", msg_stop},     {"emu.cas.truncate", msg_truncate},
    {"emu.cas.write", msg_write},
};

}  // namespace

void cas_configure(cas_deck* d, uint32_t cpu_clock, void (*cb)(void* ext, unsigned level), void* ext) {
    d->motor_follows = true;
    d->rem = 0;
    d->cas_clock = cpu_clock;
    d->level_ext = ext;
    d->level_cb = cb;
    // The machine starts its EAR input at 1.
    d->in_level = 1;
    tape_set_cpu_clock(cpu_clock);
}

void cas_set_record(cas_deck* d, bool flag) {
    if (d->record == flag) return;
    if (d->running && d->record && d->count) {
        flush_pending(d);
        d->count = 0;
    }
    d->record = flag;
    d->out_delay = 0;
    follow_motor(d);
    update_running(d);
}

void cas_set_play(cas_deck* d, bool flag) {
    if (d->play == flag) return;
    d->play = flag;
    follow_motor(d);
    update_running(d);
}

void cas_stop(cas_deck* d) {
    cas_set_record(d, false);
    cas_set_play(d, false);
}

int cas_read_open(cas_deck* d, const char* name, std::string* why) {
    cas_stop(d);
    d->index = cas_index{};
    d->read_img.reset();
    d->read_name.clear();
    d->pos = 0;
    d->rem = 0;
    if (empty(name)) return 0;
    d->read_name = name;
    std::string note;
    d->read_img = tape_load(name, why, &note);
    if (!d->read_img) return 1;
    if (!note.empty()) log_tagged("TAPE:", "%s: %s\n", name, note.c_str());
    d->eof = false;
    // The texts of a block tape (titles, messages) go to the log.
    if (!d->read_img->comment.empty()) {
        const std::string& c = d->read_img->comment;
        for (size_t at = 0; at <= c.size();) {
            size_t nl = c.find('\n', at);
            if (nl == std::string::npos) nl = c.size();
            log_tagged("TAPE:", "%.*s\n", int(nl - at), c.c_str() + at);
            at = nl + 1;
        }
    }
    return 0;
}

int cas_write_open(cas_deck* d, const char* name, bool create, std::string* why) {
    cas_stop(d);
    d->index = cas_index{};
    if (d->modified && cas_write_back(d)) {
        if (why) *why = "the recording before it could not be written back";
        return 1;
    }
    d->write_img.reset();
    d->write_name.clear();
    tape_guard_release(&d->write_guard);
    d->modified = false;
    d->pos = 0;
    d->rem = 0;
    if (empty(name)) return 0;
    d->write_name = name;
    if (create) {
        if (FILE* f = std::fopen(name, "rb")) {
            std::fclose(f);
        } else {
            tape_guard_take(&d->write_guard, name);  // remembers that there is none
            d->write_img = tape_new();
            if (!d->write_img) {
                if (why) *why = std::strerror(ENOMEM);
                return 1;
            }
            d->write_img->clock = d->cas_clock ? d->cas_clock : 1;
            return 0;
        }
    }
    guard_write_file(d);
    std::string note;
    d->write_img = tape_load(name, why, &note);
    if (d->write_img && !note.empty()) log_tagged("TAPE:", "%s: %s\n", name, note.c_str());
    return d->write_img ? 0 : 1;
}

int cas_write_back(cas_deck* d) {
    if (!d->modified) return 0;
    if (!d->write_img || d->write_name.empty()) return 1;
    console_print("CASSETTE writing back %s\n", d->write_name.c_str());
    std::string why;
    if (!tape_guard_unchanged(&d->write_guard, d->write_name.c_str())) {
        why = "the file changed since it was read; the recording is kept (m emu.cas.commit NAME saves it)";
    } else if (tape_save(d->write_name.c_str(), d->write_img.get(), &why) == 0) {
        d->modified = false;
        guard_write_file(d);
        return 0;
    }
    // The recording stays in memory (still modified) for another try.
    log_error("*** writing back failed (%s): %s\n", d->write_name.c_str(), why.c_str());
    return 1;
}

tape_image* cas_play_image(const cas_deck* d) { return play_image(d); }

const cas_index* cas_blocks(cas_deck* d) {
    const tape_image* img = play_image(d);
    cas_index& x = d->index;
    if (!img) {
        x = cas_index{};
        return nullptr;
    }
    if (x.img == img && x.pulses == img->count) return &x;
    x = cas_index{};
    try {
        if (!zx_list_blocks(img, &x.blocks)) return nullptr;
        x.start_ticks.reserve(x.blocks.size());
        for (const tape_block& b : x.blocks) x.start_ticks.push_back(tape_duration(img, b.start));
        x.total_ticks = tape_duration(img, img->count);
    } catch (const std::bad_alloc&) {
        x = cas_index{};
        return nullptr;
    }
    x.img = img;
    x.pulses = img->count;
    return &x;
}

uint32_t cas_block_at(const cas_index* x, uint32_t pos) {
    auto after = std::upper_bound(x->blocks.begin(), x->blocks.end(), pos,
                                  [](uint32_t p, const tape_block& b) { return p < b.start; });
    return after == x->blocks.begin() ? 0 : uint32_t(after - x->blocks.begin() - 1);
}

void cas_counter_text(cas_deck* d, char* buf, size_t n) {
    if (n) buf[0] = 0;
    const cas_index* x = cas_blocks(d);
    if (!x || !n) return;
    const tape_image* img = x->img;
    const uint32_t b = cas_block_at(x, d->pos);
    const uint64_t t = tape_duration(img, d->pos);
    const uint32_t clock = img->clock, s = uint32_t(t / clock), total = uint32_t(x->total_ticks / clock);
    int k = std::snprintf(buf, n, "Tape %u:%02u / %u:%02u", s / 60, s % 60, total / 60, total % 60);
    if (!x->blocks.empty() && k > 0 && size_t(k) < n)
        std::snprintf(buf + k, n - size_t(k), " block %u of %u", b + 1, unsigned(x->blocks.size()));
}

int cas_goto_block(cas_deck* d, uint32_t n) {
    const cas_index* x = cas_blocks(d);
    if (!x || n == 0 || n > x->blocks.size()) return 1;
    cas_stop(d);
    d->pos = x->blocks[n - 1].start;
    d->rem = 0;
    d->count = 0;
    d->eof = false;
    return 0;
}

void cas_free(cas_deck* d) {
    d->index = cas_index{};
    d->read_img.reset();
    d->read_name.clear();
    d->write_img.reset();
    d->write_name.clear();
    tape_guard_release(&d->write_guard);
}

void cas_print_state(const cas_deck* d) {
    double pos = 0, len = 0;
    if (const tape_image* img = play_image(d)) pos = seconds_of(img, tape_duration(img, d->pos));
    if (d->write_img) len = seconds_of(d->write_img.get(), tape_duration(d->write_img.get(), d->write_img->count));
    const char* state = d->eof ? "EOF" : !d->running ? "" : d->record ? "SAVE" : "LOAD";
    console_print("CASSETTE [%c%c%c] [%05.1f] [%05.1f] %s\n", d->play ? 'P' : '-', d->record ? 'R' : '-',
                  d->motor ? 'M' : '-', pos, len, state);
}

int cas_message(cas_deck* d, const char* name, const char* value) {
    if (!value) value = "";
    for (const auto& e : cas_table)
        if (msg_name_matches(e.name, name)) return e.handler(d, name, value);
    return -1;
}

void cas_next_pulse(cas_deck* d) {
    tape_image* img = play_image(d);
    if (!img || d->pos >= img->count) {
        d->eof = true;
        cas_stop(d);
        return;
    }
    // A tape that asks to be stopped here stops the deck; play goes on.
    if (!img->stops.empty() && d->pos != d->stop_skip && std::binary_search(img->stops.begin(), img->stops.end(), d->pos)) {
        d->stop_skip = d->pos;
        cas_stop(d);
        return;
    }
    uint32_t w = img->pulses[d->pos++];
    d->count = clock_convert(tape_pulse_duration(w), img->clock, d->cas_clock, &d->rem);
    uint8_t level = tape_pulse_level(w) < 0 ? 0 : 1;
    if (level != d->in_level) {
        d->in_level = level;
        if (d->level_cb) d->level_cb(d->level_ext, level);
    }
}

void cas_flush_record(cas_deck* d) {
    flush_pending(d);
    d->count = 0;
}

uint8_t cas_next_level(const cas_deck* d) {
    const tape_image* img = play_image(d);
    if (!img || d->pos >= img->count) return d->in_level;
    if (!img->stops.empty() && d->pos != d->stop_skip && std::binary_search(img->stops.begin(), img->stops.end(), d->pos))
        return d->in_level;
    return tape_pulse_level(img->pulses[d->pos]) < 0 ? 0 : 1;
}

void cas_set_out_level(cas_deck* d, uint8_t level, uint32_t delay) {
    if (level == d->out_level) return;
    if (d->running && d->record) {
        // The pulse ends `delay` cycles from now; it began out_delay cycles
        // after the cycle its count started from.
        d->count = d->count + delay > d->out_delay ? d->count + delay - d->out_delay : 0;
        flush_pending(d);
        d->count = 0;
        d->out_delay = delay;
        d->out_level = level;
    } else {
        d->out_level = level;
        d->in_level = level;
    }
}
