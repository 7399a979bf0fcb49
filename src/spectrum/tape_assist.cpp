#include "spectrum/tape_assist.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "common/log.h"
#include "spectrum/machine.h"
#include "spectrum/run.h"
#include "tape/tape_spectrum.h"

namespace {

// LD-BYTES from its entry to the first edge search, as the ROM has it: INC
// D, EX AF,AF', DEC D and DI (some ROMs put the DI first), then the rest.
constexpr uint16_t LD_BYTES = 0x0556;
constexpr uint8_t LD_BYTES_HEAD[2][4] = {{0x14, 0x08, 0x15, 0xF3}, {0xF3, 0x14, 0x08, 0x15}};
constexpr uint8_t LD_BYTES_CODE[] = {0x3E, 0x0F, 0xD3, 0xFE, 0x21, 0x3F, 0x05, 0xE5, 0xDB,
                                     0xFE, 0x1F, 0xE6, 0x20, 0xF6, 0x02, 0x4F, 0xBF, 0xC0};
// The common exit of the load and save routines, pushed by LD-BYTES.
constexpr uint16_t SA_LD_RET = 0x053F;
// Where the routine searches for the leader and the sync pulses, with its
// exit address on the top of the stack.
constexpr uint16_t SEARCH_FIRST = 0x0562, SEARCH_LAST = 0x05A7;
// LD-EDGE-2 and LD-EDGE-1, and the return addresses of their calls from
// the search.
constexpr uint16_t EDGE_FIRST = 0x05E3, EDGE_LAST = 0x0604, EDGE2_INNER = 0x05E6;
constexpr uint16_t SEARCH_CALLS[] = {0x056F, 0x057E, 0x0585, 0x0594, 0x059E};

uint16_t read16(const z80_cpu* c, uint16_t a) {
    return uint16_t(z80_read8(c, a) | z80_read8(c, uint16_t(a + 1)) << 8);
}

// Where in its search for a block the ROM's loader stands: waiting for the
// first edge (LD-START), in the delay after it (LD-WAIT, HL counting down
// from the value at WAIT_COUNT), timing the leader, or looking for the sync
// pulse.
enum search_phase { PH_START, PH_WAIT, PH_LEADER, PH_SYNC };
constexpr uint16_t WAIT_FIRST = 0x0574, LEADER_FIRST = 0x057B, SYNC_FIRST = 0x058F, SYNC_DONE = 0x059B;
constexpr uint16_t WAIT_COUNT = 0x0572;
struct search_at {
    int32_t slot = -1;  // stack slot holding SA_LD_RET; -1 when not searching
    search_phase phase = PH_START;
};

search_phase phase_of(uint16_t pc) {
    return pc < WAIT_FIRST ? PH_START : pc < LEADER_FIRST ? PH_WAIT : pc < SYNC_FIRST ? PH_LEADER : PH_SYNC;
}

// The stack slot holding SA_LD_RET and the phase when the CPU is searching
// for a block inside LD-BYTES (up to the first sync edge).
search_at search_state(const z80_cpu* c) {
    search_at none;
    const uint16_t pc = c->PC;
    uint16_t sp = c->SP;
    uint16_t at = pc;
    if (pc >= EDGE_FIRST && pc <= EDGE_LAST) {
        uint16_t r = read16(c, sp);
        sp = uint16_t(sp + 2);
        if (r == EDGE2_INNER) {
            r = read16(c, sp);
            sp = uint16_t(sp + 2);
        }
        bool from_search = false;
        for (uint16_t a : SEARCH_CALLS) from_search |= r == a;
        if (!from_search) return none;
        at = uint16_t(r - 3);  // the call itself
    } else if (pc < SEARCH_FIRST || pc > SEARCH_LAST) {
        return none;
    }
    if (at >= SYNC_DONE) return none;  // the sync is in: the data come next
    if (read16(c, sp) != SA_LD_RET) return none;
    bool head[2] = {true, true};
    for (int k = 0; k < 2; ++k)
        for (uint16_t i = 0; i < 4; ++i) head[k] &= z80_read8(c, uint16_t(LD_BYTES + i)) == LD_BYTES_HEAD[k][i];
    if (!head[0] && !head[1]) return none;
    for (uint16_t i = 0; i < sizeof LD_BYTES_CODE; ++i)
        if (z80_read8(c, uint16_t(LD_BYTES + 4 + i)) != LD_BYTES_CODE[i]) return none;
    return {sp, phase_of(at)};
}

tape_image* play_image(cas_deck* d) { return d->read_img ? d->read_img.get() : d->write_img.get(); }

// The ROM loader's view of the signal, in T-states at 3.5 MHz. It times a
// leader pulse pair against about 3400 T-states, takes an edge within about
// 1000 T-states of the last as the sync, and a bit as a pair of pulses
// against about 2540 T-states, timing out on a pair of about 5500. Pulses
// near those limits are read one way or the other by the phase of its
// sampling loop: a block with such a pulse is left to the loader itself.
constexpr uint64_t PILOT_MIN = 1750, PILOT_MAX = 2900;
constexpr uint64_t SYNC1_MIN = 250, SYNC1_MAX = 950, SYNC2_MIN = 250, SYNC2_MAX = 1500;
constexpr uint64_t HALF_MIN = 250, ZERO_MAX = 2300, ONE_MIN = 2800, ONE_MAX = 5000;
// A pulse at least this long after the last bit ends the block: the loader
// times out in it.
constexpr uint64_t GAP_MIN = 8000;
// A pair of pulses at least this long times the loader out.
constexpr uint64_t TIMEOUT_MIN = 7000;
// T-states of one round of LD-WAIT's outer loop (255 DJNZ of 13 and one of
// 8, then DEC HL, LD A,L, OR H and JR NZ) and of one DJNZ.
constexpr uint64_t WAIT_ROUND = 255 * 13 + 8 + 6 + 4 + 4 + 12, WAIT_STEP = 13;
// Leader pulses the loader counts before it looks for the sync, with a
// margin for a search that begins in the middle of a pair.
constexpr uint64_t LEADER_PULSES = 512 + 64;

uint64_t tstates_of(const tape_image* img, uint32_t i) {
    const uint32_t w = img->pulses[i];
    if (tape_pulse_level(w) == 0) return UINT64_MAX;
    const uint64_t d = tape_pulse_duration(w);
    return img->clock == ZX_TAPE_CLOCK ? d : d * ZX_TAPE_CLOCK / img->clock;
}
bool in(uint64_t t, uint64_t lo, uint64_t hi) { return t >= lo && t <= hi; }

// What LD-BYTES reads from the pulses at `from` on: the bytes it takes (as
// many as `want`, fewer when the signal ends), the pulse after the last edge
// it times, and the pilot it can lock on to.
struct rom_read {
    std::vector<uint8_t> bytes;
    uint32_t end = 0;
    uint32_t pilot = 0;         // pilot pulses from pilot_at
    uint32_t pilot_at = 0;
    uint64_t before_pilot = 0;  // T-states of the pulses before it
    uint64_t pilot_len = 0;     // of its first pulse
};

// False when no block the loader would read for certain starts within
// `skip` pulses: no pilot, a doubtful pulse, or a signal that ends in
// neither a gap nor the end of the tape.
bool read_as_rom(const tape_image* img, uint32_t from, uint32_t skip, size_t want, rom_read* out) {
    const uint32_t n = img->count;
    uint32_t i = from;
    out->before_pilot = 0;
    for (uint32_t s = 0; s < skip && i < n && !in(tstates_of(img, i), PILOT_MIN, PILOT_MAX); ++s)
        out->before_pilot = std::min<uint64_t>(out->before_pilot + tstates_of(img, i++), UINT64_MAX / 4);
    out->pilot_at = i;
    while (i < n && in(tstates_of(img, i), PILOT_MIN, PILOT_MAX)) ++i;
    out->pilot = i - out->pilot_at;
    if (out->pilot < 2 || i + 2 > n) return false;
    out->pilot_len = tstates_of(img, out->pilot_at);
    if (!in(tstates_of(img, i), SYNC1_MIN, SYNC1_MAX) || !in(tstates_of(img, i + 1), SYNC2_MIN, SYNC2_MAX))
        return false;
    i += 2;
    out->bytes.clear();
    try {
        while (out->bytes.size() < want) {
            uint8_t byte = 0;
            for (int b = 0; b < 8; ++b) {
                if (i >= n || tstates_of(img, i) >= GAP_MIN) {
                    // The signal ends: the loader times out (whole bytes only).
                    if (b) return false;
                    out->end = i;
                    return !out->bytes.empty();
                }
                if (i + 1 >= n) return false;
                const uint64_t h1 = tstates_of(img, i), h2 = tstates_of(img, i + 1);
                const uint64_t pair = h1 + h2;
                if (h1 < HALF_MIN || h2 < HALF_MIN) return false;
                if (pair >= TIMEOUT_MIN && b == 0) {
                    // The loader times out on the pair.
                    out->end = i + 1;
                    return !out->bytes.empty();
                }
                if (pair > ONE_MAX) return false;
                if (pair > ZERO_MAX && pair < ONE_MIN) return false;
                byte = uint8_t(byte << 1 | (pair >= ONE_MIN));
                i += 2;
            }
            out->bytes.push_back(byte);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    out->end = i;
    return true;
}

// Whether the loader, searching in `phase` now, still finds enough of the
// pilot to lock on to: its delay after the first edge must end with the
// leader pulses it counts still to come.
bool pilot_in_reach(const z80_cpu* c, const cas_deck* d, search_phase phase, const rom_read& r) {
    const uint64_t full_wait = uint64_t(read16(c, WAIT_COUNT)) * WAIT_ROUND;
    // The first edge the loader can see: the end of the pulse playing now.
    const uint64_t edge = d->running ? d->count : 0;
    const uint64_t to_pilot = edge + r.before_pilot;
    uint64_t wait_end = 0;
    switch (phase) {
    case PH_START: wait_end = edge + full_wait; break;
    case PH_WAIT:
        wait_end = (uint64_t(c->reg[REG_H] << 8 | c->reg[REG_L])) * WAIT_ROUND + uint64_t(c->reg[REG_B]) * WAIT_STEP;
        break;
    case PH_LEADER:
    case PH_SYNC:
        // Counting already: only a pilot playing on without a break serves.
        if (to_pilot > edge) return false;
        if (phase == PH_SYNC) return r.pilot >= 2;
        break;
    }
    // A delay that ends before the pilot starts runs again from its first edge.
    if (wait_end < to_pilot) wait_end = to_pilot + full_wait;
    return to_pilot + uint64_t(r.pilot) * r.pilot_len >= wait_end + LEADER_PULSES * r.pilot_len;
}

}  // namespace

bool tape_fastload(zx_machine* m) {
    z80_cpu* c = m->cpu.get();
    cas_deck* d = &m->cas;
    tape_image* img = play_image(d);
    if (!c || !img || d->record) return false;
    const search_at where = search_state(c);
    if (where.slot < 0) return false;
    const int32_t slot = where.slot;

    // What the routine was asked for: the flag byte in A', load (carry set
    // in F') or verify, DE bytes to IX. It reads the flag byte, the DE
    // bytes and the checksum after them, and stops at the first byte that
    // does not match.
    const uint8_t want_flag = c->reg_alt[REG_A];
    const bool load = c->f_alt & 0x01;
    uint16_t de = uint16_t(c->reg[REG_D] << 8 | c->reg[REG_E]);
    uint16_t ix = c->IX;
    rom_read blk;
    if (!read_as_rom(img, d->pos, 4, size_t(de) + 2, &blk)) return false;
    if (!pilot_in_reach(c, d, where.phase, blk)) return false;
    const std::vector<uint8_t>& b = blk.bytes;
    // The pulse after the last bit of byte k.
    const uint32_t data_at = blk.pilot_at + blk.pilot + 2;
    auto after_byte = [&](size_t k) { return uint32_t(data_at + 16 * (k + 1)); };
    uint32_t end = blk.end;
    uint8_t parity = b[0];
    uint8_t last = b[0];
    uint8_t f;  // the flags the routine returns with
    if (b[0] != want_flag) {
        f = 0x00;  // XOR of differing bytes: not zero, no carry
        end = after_byte(0);
    } else {
        size_t i = 1;
        bool bad = false;
        // Each byte read while DE is not 0 is stored (or compared); the one
        // after them is the checksum.
        while (i < b.size() && de != 0) {
            last = b[i];
            parity ^= b[i];
            if (load) {
                z80_write8(c, ix, b[i]);
            } else if (z80_read8(c, ix) != b[i]) {
                bad = true;
                end = after_byte(i);
                break;
            }
            ++ix;
            --de;
            ++i;
        }
        if (bad) {
            f = 0x00;
        } else if (i < b.size()) {
            last = b[i];
            parity ^= b[i];
            // LD A,H / CP 01: carry only when the parity byte is 0.
            const uint8_t r = uint8_t(parity - 1);
            f = uint8_t((r & 0x80) | (r == 0 ? 0x40 : 0) | ((parity & 0x0F) == 0 ? 0x10 : 0) |
                        (parity == 0x80 ? 0x04 : 0) | 0x02 | (parity == 0 ? 0x01 : 0));
        } else {
            f = 0x40;  // the signal ended: the edge search timed out
        }
        c->reg[REG_A] = parity;
        c->reg[REG_H] = parity;
    }
    if (b[0] != want_flag) {
        c->reg[REG_A] = uint8_t(b[0] ^ want_flag);
        c->reg[REG_H] = 0;
    }
    c->F = f;
    c->reg[REG_L] = last;
    c->reg[REG_B] = 0xB0;
    c->reg[REG_D] = uint8_t(de >> 8);
    c->reg[REG_E] = uint8_t(de);
    c->IX = ix;
    // Back through the common exit: it restores the border, enables
    // interrupts and returns to the caller.
    c->SP = uint16_t(slot + 2);
    c->PC = SA_LD_RET;
    c->halted = 0;

    // The tape stands where the loader's last edge left it: the pulse after
    // it begins now.
    d->pos = end;
    d->count = 0;
    d->rem = 0;
    d->eof = false;
    return true;
}

namespace {

// The machine's keys as (row, mask) pairs, and the key strokes typed.
struct stroke {
    uint8_t row1, mask1, row2, mask2;
};
constexpr stroke K_J{6, 0x08, 0, 0}, K_L{6, 0x02, 0, 0}, K_O{5, 0x02, 0, 0}, K_A{1, 0x01, 0, 0},
    K_D{1, 0x04, 0, 0}, K_SPACE{7, 0x01, 0, 0}, K_QUOTE{7, 0x02, 5, 0x01}, K_ENTER{6, 0x01, 0, 0},
    K_DELETE{0, 0x01, 4, 0x01};
// Keyword entry: LOAD is one key. Letter entry: after the probing J is
// deleted, the word is spelt out.
constexpr stroke WORDS[] = {K_QUOTE, K_QUOTE, K_ENTER};
constexpr stroke LETTERS[] = {K_DELETE, K_L, K_O, K_A, K_D, K_SPACE, K_QUOTE, K_QUOTE, K_ENTER};

constexpr uint16_t KSTATE = 0x5C00, E_LINE = 0x5C59, FLAGS_BASE = 0x5C3A;
constexpr uint8_t LOAD_TOKEN = 0xEF;
constexpr uint32_t TICKS_PER_SECOND = 3500000 / 16384;
// A key that the ROM does not take within this time is released anyway.
constexpr uint32_t KEY_TIMEOUT = TICKS_PER_SECOND;
// Time the key stays released after the ROM has forgotten it.
constexpr uint32_t KEY_GAP = TICKS_PER_SECOND / 25;

void press(zx_machine* m, const stroke& s, bool down) {
    if (down) {
        m->keys_next[s.row1] |= s.mask1;
        m->keys_next[s.row2] |= s.mask2;
    } else {
        m->keys_next[s.row1] &= uint8_t(~s.mask1);
        m->keys_next[s.row2] &= uint8_t(~s.mask2);
    }
    machine_keys_changed(m);
}

// The ROM's keyboard scan holds a key it has taken in one of its two
// KSTATE sets until the key has been up for a few frames.
bool key_taken(const z80_cpu* c) { return z80_read8(c, KSTATE) != 0xFF || z80_read8(c, KSTATE + 4) != 0xFF; }

// Types LOAD "" and Enter once the ROM reads the keyboard, then plays.
// The first key is J: the edit line then shows whether it became the
// keyword LOAD or a letter.
void autoload_tick(zx_machine* m) {
    cas_assist& a = m->cas.assist;
    const z80_cpu* c = m->cpu.get();
    const bool words = a.auto_words;
    const stroke* seq = words ? WORDS : LETTERS;
    const size_t len = words ? std::size(WORDS) : std::size(LETTERS);
    const stroke& key = a.auto_step == 0 ? K_J : seq[a.auto_step - 1];
    ++a.auto_ticks;
    switch (a.auto_phase) {
    case 0:  // the ROM is up and scanning, no key held
        if (a.ticks < TICKS_PER_SECOND || c->IY != FLAGS_BASE || !c->iff1 || key_taken(c)) return;
        press(m, key, true);
        a.auto_phase = 1;
        a.auto_ticks = 0;
        return;
    case 1:
        if (!key_taken(c) && a.auto_ticks < KEY_TIMEOUT) return;
        press(m, key, false);
        a.auto_phase = 2;
        a.auto_ticks = 0;
        return;
    default:
        if (key_taken(c) && a.auto_ticks < KEY_TIMEOUT) return;
        if (a.auto_ticks < KEY_GAP) return;
        break;
    }
    if (a.auto_step == 0) a.auto_words = z80_read8(c, read16(c, E_LINE)) == LOAD_TOKEN;
    a.auto_phase = 0;
    a.auto_ticks = 0;
    if (++a.auto_step > len) {
        a.autoload = false;
        console_print("CASSETTE autoload: typed LOAD \"\"\n");
        cas_set_record(&m->cas, false);
        cas_set_play(&m->cas, true);
    }
}

// A loader polls the ULA port all the time, with interrupts off: the ROM's
// while it decodes bits reads it 150 to 250 times per tick, its search for
// a leader more. A program that only scans the keyboard reads it a few
// times per frame, with interrupts on. Reads with interrupts off weigh
// LOADER_READ_WEIGHT: 32 of them or 256 others in a tick are a loader.
constexpr uint32_t LOADER_READS = 256;
// Ticks without such polling (about two seconds) after which a tape left
// playing no longer holds the machine unpaced: a game loaded from a tape with
// further blocks runs at its own speed until it starts loading again.
constexpr uint32_t QUIET_TICKS = 427;

void turbo_tick(zx_machine* m) {
    cas_assist& a = m->cas.assist;
    const bool playing = m->cas.running && !m->cas.record;
    const bool reading = a.ear_reads >= LOADER_READS;
    a.ear_reads = 0;
    if (reading) a.quiet_ticks = 0;
    else if (a.quiet_ticks < QUIET_TICKS) ++a.quiet_ticks;
    if (playing && reading && !a.turbo_on) {
        a.turbo_on = true;
        a.saved_speed = m->speed;
        a.saved_sync_clock = m->sync_clock;
        a.saved_skip = m->video.skip_reload;
        m->speed = 0;
        m->sync_clock = 0;
        m->video.skip_reload = 16;
        console_print("CASSETTE turbo: full speed while the tape plays\n");
    } else if (a.turbo_on && (!playing || a.quiet_ticks >= QUIET_TICKS)) {
        a.turbo_on = false;
        m->speed = a.saved_speed;
        m->sync_clock = a.saved_sync_clock;
        m->video.skip_reload = a.saved_skip;
        pacing_restart(m);
        console_print("CASSETTE turbo: back to the configured speed\n");
    }
}

}  // namespace

void tape_caption_tick(zx_machine* m) {
    cas_deck* d = &m->cas;
    if (++d->caption_ticks < 64) return;
    d->caption_ticks = 0;
    term_device* t = m->term.get();
    if (!t) return;
    if (d->running && !d->record) {
        char text[sizeof d->caption];
        cas_counter_text(d, text, sizeof text);
        if (!d->caption_on || std::strcmp(text, d->caption) != 0) {
            std::memcpy(d->caption, text, sizeof text);
            term_set_msg(t, "term.title", text);
        }
        d->caption_on = true;
    } else if (d->caption_on) {
        d->caption_on = false;
        term_set_msg(t, "term.title", "orv");
    }
}

void tape_assist_tick(zx_machine* m) {
    cas_assist& a = m->cas.assist;
    if (a.ticks != UINT32_MAX) ++a.ticks;
    if (!m->cpu) return;
    if (a.autoload) autoload_tick(m);
    if (a.fastload) tape_fastload(m);
    if (a.turbo || a.turbo_on) turbo_tick(m);
}
