#include "tape/tape_image.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/out_file.h"
#include "tape/tape_formats.h"
#include "tape/tape_internal.h"

tape_clock_settings tape_clocks;

void tape_set_cpu_clock(uint32_t cpu_clock) {
    if (cpu_clock == 0) return;
    tape_clocks.cas_clock = cpu_clock;
    tape_clocks.pcm_clock = cpu_clock;
    tape_clocks.tap_clock = cpu_clock;
    tape_clocks.wav_clock = cpu_clock;
}

tape_ptr tape_new() { return tape_ptr(new (std::nothrow) tape_image); }

void tape_free(tape_ptr& img) { img.reset(); }

// ---- pulse store -------------------------------------------------------------

// The record being built: the unit of the last symbol waits in `pending`
// (the next symbol's first pulse may lengthen its last one, by `ext`), and
// the words and units already in the record are found again by a hash.
struct tape_pulses::builder {
    record rec;
    std::vector<uint32_t> pending;
    uint32_t ext = 0;
    std::unordered_map<uint64_t, uint32_t> bodies;  // -> first word
    std::unordered_map<uint64_t, uint32_t> units;   // -> unit
    // Units used last, looked at before the tables (a block's bits are two).
    uint32_t recent[4] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    uint32_t next_recent = 0;
};

tape_pulses::tape_pulses() = default;
tape_pulses::~tape_pulses() = default;

size_t tape_pulses::record::memory() const {
    return sizeof(record) + words.capacity() * sizeof(uint32_t) + units.capacity() * sizeof(unit) +
           seq.capacity() * sizeof(uint16_t) + marks.capacity() * sizeof(mark);
}

size_t tape_pulses::memory() const {
    size_t n = chunks_.capacity() * sizeof(std::vector<run>);
    for (const auto& c : chunks_) n += c.capacity() * sizeof(run);
    for (const auto& d : records_) n += d.memory();
    if (build_) n += build_->rec.memory() + build_->pending.capacity() * sizeof(uint32_t);
    return n + index_.capacity() * sizeof(mark) + repeats_.capacity() * sizeof(stretch) +
           table_.capacity() * sizeof(uint32_t) + (records_.capacity() - records_.size()) * sizeof(record);
}

uint32_t tape_pulses::open_pulses() const {
    return build_ ? build_->rec.pulses + uint32_t(build_->pending.size()) : 0;
}

// ---- data records ----------------------------------------------------------

void tape_pulses::locate(const record& d, uint32_t k, uint32_t* u, uint32_t* pos, uint64_t* before) {
    const size_t x = size_t(std::upper_bound(d.marks.begin(), d.marks.end(), k,
                                             [](uint32_t v, const mark& m) { return v < m.pulse; }) -
                            d.marks.begin()) - 1;
    uint64_t t = d.marks[x].ticks;
    uint32_t e = uint32_t(x * DATA_EVERY), p = d.marks[x].pulse;
    while (p + d.units[d.seq[e]].count <= k) {
        const unit& un = d.units[d.seq[e++]];
        t += un.ticks;
        p += un.count;
    }
    *u = e;
    *pos = k - p;
    if (before) *before = t;
}

uint64_t tape_pulses::data_ticks(const record& d, uint32_t k) {
    if (k == 0) return 0;
    if (k >= d.pulses) return d.ticks;
    uint32_t e, pos;
    uint64_t t;
    locate(d, k, &e, &pos, &t);
    const unit& u = d.units[d.seq[e]];
    for (uint32_t j = 0; j < pos; ++j) t += unit_word(d, u, j) >> 2;
    return t;
}

uint32_t tape_pulses::data_index(const record& d, uint64_t t) {
    if (t >= d.ticks) return d.pulses;
    const size_t x = size_t(std::upper_bound(d.marks.begin(), d.marks.end(), t,
                                             [](uint64_t v, const mark& m) { return v < m.ticks; }) -
                            d.marks.begin()) - 1;
    uint64_t at = d.marks[x].ticks;
    uint32_t e = uint32_t(x * DATA_EVERY), p = d.marks[x].pulse;
    while (at + d.units[d.seq[e]].ticks <= t) {
        const unit& u = d.units[d.seq[e++]];
        at += u.ticks;
        p += u.count;
    }
    const unit& u = d.units[d.seq[e]];
    for (uint32_t j = 0;; ++j) {
        const uint64_t w = unit_word(d, u, j) >> 2;
        if (t < at + w) return p + j;
        at += w;
    }
}

uint64_t tape_pulses::entry_ticks(const run& r, uint32_t k) const {
    return r.kind == DATA ? data_ticks(records_[r.word], k) : uint64_t(k) * (r.word >> 2);
}

uint32_t tape_pulses::entry_index(const run& r, uint64_t t) const {
    return r.kind == DATA ? data_index(records_[r.word], t) : uint32_t(t / (r.word >> 2));
}

void tape_pulses::hold_unit(uint32_t e, uint32_t i, uint32_t k, uint32_t u, uint32_t pos, uint32_t rep,
                            uint32_t rep_end) const {
    const run& x = at(e);
    const record& d = records_[x.word];
    const unit& un = d.units[d.seq[u]];
    const uint32_t w = unit_word(d, un, pos);
    const uint32_t most = std::min(un.count - pos, x.reps - k);
    uint32_t n = 1, flip = 0;
    if (most > 1) {
        const uint32_t w1 = unit_word(d, un, pos + 1);
        if (w1 == w || ((w ^ w1) == 3 && ((w & 3) == 0 || (w & 3) == 3))) {
            flip = w ^ w1;
            n = 2;
            while (n < most && unit_word(d, un, pos + n) == (w ^ ((n & 1) ? flip : 0))) ++n;
        }
    }
    at_run_ = e;
    at_start_ = i;
    at_reps_ = n;
    at_word_ = w;
    at_flip_ = flip;
    at_rep_ = rep;
    at_rep_end_ = rep_end;
    at_data_ = true;
    at_dk_ = k;
    at_unit_ = u;
    at_upos_ = pos;
}

void tape_pulses::hold_data(uint32_t e, uint32_t i, uint32_t k, uint32_t rep, uint32_t rep_end) const {
    uint32_t u, pos;
    locate(records_[at(e).word], k, &u, &pos);
    hold_unit(e, i, k, u, pos, rep, rep_end);
}

uint32_t tape_pulses::begin(uint32_t e, uint32_t i, uint32_t rep, uint32_t rep_end) const {
    if (at(e).kind == DATA) hold_unit(e, i, 0, 0, 0, rep, rep_end);
    else hold(e, i, rep, rep_end);
    return at_word_;
}

namespace {

uint64_t hash_words(const uint32_t* w, size_t n, uint64_t h = 0xCBF29CE484222325ull) {
    for (size_t i = 0; i < n; ++i) h = (h ^ w[i]) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

// Codes 1 and 2 are both silence.
uint32_t norm_code(uint32_t code) { return code == 2 ? 1 : code; }

}  // namespace

// The pending unit joins the record: its words and the unit found again or
// added, then its place in the record's seq.
bool tape_pulses::commit() {
    builder& b = *build_;
    if (b.rec.seq.size() == DATA_UNITS && !close_record()) return false;
    record& d = b.rec;
    const uint32_t count = uint32_t(b.pending.size());
    uint32_t id = NONE;
    for (uint32_t r : b.recent) {
        if (r == NONE) continue;
        const unit& u = d.units[r];
        if (u.count == count && u.ext == b.ext &&
            std::equal(b.pending.begin(), b.pending.end(), d.words.begin() + u.first)) {
            id = r;
            break;
        }
    }
    if (id == NONE) id = add_unit();
    const unit& u = d.units[id];
    if (d.seq.size() % DATA_EVERY == 0) d.marks.push_back({d.ticks, d.pulses});
    d.seq.push_back(uint16_t(id));
    d.pulses += count;
    d.ticks += u.ticks;
    b.pending.clear();
    b.ext = 0;
    return true;
}

// The pending unit found in the record's tables, or added to them.
uint32_t tape_pulses::add_unit() {
    builder& b = *build_;
    record& d = b.rec;
    const uint32_t count = uint32_t(b.pending.size());
    const uint64_t hb = hash_words(b.pending.data(), count);
    uint32_t first;
    auto it = b.bodies.find(hb);
    if (it != b.bodies.end() && it->second + count <= d.words.size() &&
        std::equal(b.pending.begin(), b.pending.end(), d.words.begin() + it->second)) {
        first = it->second;
    } else {
        first = uint32_t(d.words.size());
        d.words.insert(d.words.end(), b.pending.begin(), b.pending.end());
        if (it == b.bodies.end()) b.bodies.emplace(hb, first);
    }
    unit u{first, count, b.ext, b.ext};
    for (uint32_t w : b.pending) u.ticks += w >> 2;
    const uint32_t key[3] = {first, count, b.ext};
    const uint64_t hu = hash_words(key, 3);
    uint32_t id;
    auto jt = b.units.find(hu);
    if (jt != b.units.end() && d.units[jt->second] == u) {
        id = jt->second;
    } else {
        id = uint32_t(d.units.size());
        d.units.push_back(u);
        if (jt == b.units.end()) b.units.emplace(hu, id);
    }
    b.recent[b.next_recent++ % 4] = id;
    return id;
}

// The record built so far becomes a data entry of all its pulses but the
// last and a run of that one, so that the last entry is a run. A record
// with the content of one already held is that one again.
bool tape_pulses::close_record() {
    builder& b = *build_;
    record d = std::move(b.rec);
    b.rec = record{};
    b.bodies.clear();
    b.units.clear();
    std::fill(std::begin(b.recent), std::end(b.recent), NONE);
    if (d.pulses == 0) return true;
    const unit& lu = d.units[d.seq.back()];
    const uint32_t last = unit_word(d, lu, lu.count - 1);
    if (d.pulses > 1) {
        d.words.shrink_to_fit();
        d.units.shrink_to_fit();
        d.seq.shrink_to_fit();
        d.marks.shrink_to_fit();
        uint64_t h = hash_words(d.words.data(), d.words.size());
        h = hash_words(reinterpret_cast<const uint32_t*>(d.units.data()), d.units.size() * sizeof(unit) / 4, h);
        for (uint16_t v : d.seq) h = (h ^ v) * 0x100000001B3ull;
        uint32_t id;
        auto it = record_index_.find(h);
        if (it != record_index_.end() && records_[it->second].seq == d.seq &&
            records_[it->second].units == d.units && records_[it->second].words == d.words) {
            id = it->second;
        } else {
            id = uint32_t(records_.size());
            records_.push_back(std::move(d));
            if (it == record_index_.end()) record_index_.emplace(h, id);
        }
        const uint32_t n = records_[id].pulses - 1;
        if (!append({id, n, DATA}, size_)) return false;
        size_ += n;
        if (count_ >= 2) closed();
    }
    return push_word(last);
}

bool tape_pulses::symbol(const uint32_t* w, uint32_t n) {
    if (n == 0) return true;
    forget();
    try {
        if (!build_) build_ = std::make_unique<builder>();
        builder& b = *build_;
        // Another word into the pending unit, joining its last one when of
        // the same level.
        auto put = [&](uint32_t x) {
            const uint32_t code = norm_code(x & 3);
            uint32_t d = x >> 2;
            if (!b.pending.empty() && norm_code(b.pending.back() & 3) == code) {
                const uint32_t take = std::min(d, TAPE_MAX_DURATION - (b.pending.back() >> 2));
                b.pending.back() += take << 2;
                if (take == d) return;
                d -= take;
            }
            b.pending.push_back(d << 2 | code);
        };
        // The words that go on the last pulse so far: the pending unit's
        // (lengthened by ext), or before the record's first unit the last
        // run's. One that no longer fits goes on in a pulse of its own.
        uint32_t k = 0;
        const bool pending = !b.pending.empty();
        if (pending || size_ != 0) {
            uint32_t last = pending ? b.pending.back() + (b.ext << 2) : back();
            uint32_t added = 0, rest = 0;
            for (; k < n && norm_code(w[k] & 3) == norm_code(last & 3); ++k) {
                const uint32_t d = w[k] >> 2, take = std::min(d, TAPE_MAX_DURATION - (last >> 2));
                last += take << 2;
                added += take;
                if (take != d) {
                    rest = d - take;
                    break;
                }
            }
            if (pending) {
                b.ext += added;
                if (k == n) return true;
                if (!commit()) return false;
            } else if (added && !set_last_word(last)) {
                return false;
            }
            if (rest) b.pending.push_back(rest << 2 | norm_code(w[k++] & 3));
        }
        for (; k < n; ++k) put(w[k]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool tape_pulses::close_build() {
    forget();
    bool ok;
    try {
        ok = (build_->pending.empty() || commit()) && close_record();
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    build_.reset();
    return ok;
}

bool tape_pulses::end_with_run() {
    run& r = last();
    if (r.kind != DATA) return true;
    uint32_t u, pos;
    const record& d = records_[r.word];
    locate(d, r.reps - 1, &u, &pos);
    const uint32_t w = unit_word(d, d.units[d.seq[u]], pos);
    if (--r.reps == 0) drop_to(count_ - 1);
    return append({w, 1, SAME}, size_ - 1);
}

uint32_t tape_pulses::find(uint32_t i, uint32_t* start) const {
    const uint32_t x = uint32_t(std::upper_bound(index_.begin(), index_.end(), i,
                                                 [](uint32_t v, const mark& m) { return v < m.pulse; }) -
                                index_.begin()) - 1;
    uint32_t e = x * INDEX_EVERY, s = index_[x].pulse;
    while (s + at(e).reps <= i) s += at(e++).reps;
    *start = s;
    return e;
}

void tape_pulses::hold(uint32_t e, uint32_t i0, uint32_t rep, uint32_t rep_end) const {
    const run& x = at(e);
    at_run_ = e;
    at_start_ = i0;
    at_reps_ = x.reps;
    at_word_ = x.word;
    at_flip_ = x.kind == ALTERNATE ? 3 : 0;
    at_rep_ = rep;
    at_rep_end_ = rep_end;
    at_data_ = false;
}

// Pulse i of entry e, which starts at pulse `start`. A repeat's stretch
// holds only runs, so one step leads from a repeat to the run that is read.
uint32_t tape_pulses::enter(uint32_t e, uint32_t start, uint32_t i) const {
    const run& x = at(e);
    if (x.kind == DATA) {
        hold_data(e, i, i - start, NONE, 0);
        return at_word_;
    }
    if (x.kind != REPEAT) {
        hold(e, start, NONE, 0);
        return pulse_of(x, i - start);
    }
    const stretch& st = repeats_[x.word];
    const uint32_t from = start - st.pulses + (i - start) % st.pulses;
    uint32_t s;
    const uint32_t r = find(from, &s);
    if (at(r).kind == DATA) {
        hold_data(r, i, from - s, e, start + x.reps);
        return at_word_;
    }
    hold(r, i - (from - s), e, start + x.reps);
    return pulse_of(at(r), from - s);
}

uint32_t tape_pulses::seek(uint32_t i) const {
    if (i >= size_) return 0;
    if (at_reps_ != 0 && i == at_start_ + at_reps_) {
        // The next run: the common case of reading in order.
        if (at_data_ && at_dk_ + at_reps_ < at(at_run_).reps) {
            // On in the data entry: the rest of the unit, or the next one.
            const record& d = records_[at(at_run_).word];
            uint32_t u = at_unit_, pos = at_upos_ + at_reps_;
            if (pos == d.units[d.seq[u]].count) {
                ++u;
                pos = 0;
            }
            hold_unit(at_run_, i, at_dk_ + at_reps_, u, pos, at_rep_, at_rep_end_);
            return at_word_;
        }
        if (at_rep_ == NONE) {
            const uint32_t e = at_run_ + 1;
            if (at(e).kind == REPEAT) return enter(e, i, i);
            return begin(e, i, NONE, 0);
        }
        if (i == at_rep_end_) return enter(at_rep_ + 1, i, i);
        // On through the stretch, from its start again after its end.
        uint32_t e = at_run_ + 1;
        if (e == at_rep_) e -= repeats_[at(e).word].runs;
        return begin(e, i, at_rep_, at_rep_end_);
    }
    if (at_reps_ != 0 && at_rep_ == NONE && (!at_data_ || at_dk_ == 0) && at_run_ > 0 && i < at_start_ &&
        at_start_ - i <= at(at_run_ - 1).reps) {
        // The entry before (a reader that looks one pulse ahead and back).
        const uint32_t e = at_run_ - 1;
        return enter(e, at_start_ - at(e).reps, i);
    }
    uint32_t start;
    const uint32_t e = find(i, &start);
    return enter(e, start, i);
}

bool tape_pulses::append(const run& r, uint32_t start) {
    try {
        if (count_ % INDEX_EVERY == 0) {
            uint64_t t = 0;
            if (count_ != 0) {
                t = index_.back().ticks;
                for (uint32_t e = count_ - INDEX_EVERY; e < count_; ++e) t += ticks_of(at(e));
            }
            index_.push_back({t, start});
        }
        if ((count_ >> CHUNK_BITS) == chunks_.size()) chunks_.emplace_back();
        chunks_[count_ >> CHUNK_BITS].push_back(r);
    } catch (const std::bad_alloc&) {
        index_.resize((count_ + INDEX_EVERY - 1) / INDEX_EVERY);
        return false;
    }
    ++count_;
    return true;
}

// Keeps the first n entries. Storage stays, so entries appended up to the
// old count never allocate.
void tape_pulses::drop_to(uint32_t n) {
    for (uint32_t c = n >> CHUNK_BITS; c < chunks_.size(); ++c)
        chunks_[c].resize(c == n >> CHUNK_BITS ? n & (CHUNK - 1) : 0);
    index_.resize((n + INDEX_EVERY - 1) / INDEX_EVERY);
    count_ = n;
}

namespace {

uint32_t hash_run(uint32_t word, uint32_t reps, uint32_t kind) {
    uint32_t h = word * 0x9E3779B1u ^ (reps + kind * 0x40000000u) * 0x85EBCA77u;
    return h ^ (h >> 15);
}

uint32_t mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return h ^ (h >> 16);
}

// The rolling hash of GRAM runs: gram * GRAM_MUL + new - old * GRAM_MUL^GRAM.
constexpr uint32_t GRAM_MUL = 0x01000193u;
constexpr uint32_t gram_out(uint32_t n) { return n == 0 ? 1u : GRAM_MUL * gram_out(n - 1); }

}  // namespace

void tape_pulses::reset_search() {
    std::fill(std::begin(ring_), std::end(ring_), 0u);
    gram_ = gram_n_ = 0;
    near_ = far_ = {};
    extend_ = NONE;
}

// A period from the group's last place (slot - 1) when p has none and run n
// is the run that far back again.
void tape_pulses::follow(period* p, uint32_t slot, uint32_t n, const run& x) const {
    if (p->entries == 0 && slot != 0 && slot - 1 < n && at(slot - 1) == x) *p = {n - (slot - 1), 1};
}

void tape_pulses::closed() {
    const uint32_t n = count_ - 2;
    const run x = at(n);
    if (extend_ != NONE) {
        const stretch& st = repeats_[at(extend_).word];
        if (x == at(extend_ - st.runs + extend_at_)) {
            if (++extend_at_ == st.runs) {
                // Another whole copy: the repeat takes it over.
                at(extend_).reps += st.pulses;
                const run open = at(n + 1);
                drop_to(extend_ + 1);
                append(open, size_ - open.reps);  // into storage just freed
                extend_at_ = 0;
            }
            return;
        }
        reset_search();
    }
    if (table_.empty()) {
        try {
            table_.assign((size_t(1) << NEAR_BITS) + (size_t(1) << FAR_BITS), 0);
        } catch (const std::bad_alloc&) {
            return;  // no search: the runs stay as they are
        }
    }
    const uint32_t h = hash_run(x.word, x.reps, x.kind);
    uint32_t& out = ring_[gram_n_++ % GRAM];
    constexpr uint32_t out_mul = gram_out(GRAM);
    gram_ = gram_ * GRAM_MUL + h - out * out_mul;
    out = h;
    for (period* p : {&near_, &far_}) {
        if (p->entries != 0 && n >= p->entries && at(n - p->entries) == x) {
            ++p->matched;
        } else {
            *p = {};
        }
    }
    if (gram_n_ >= GRAM) {
        const uint32_t g = mix(gram_);
        uint32_t& near = table_[g >> (32 - NEAR_BITS)];
        follow(&near_, near, n, x);
        near = n + 1;
        if (g % FAR_EVERY == 0) {
            uint32_t& far = table_[(size_t(1) << NEAR_BITS) + (g / FAR_EVERY) % (1u << FAR_BITS)];
            follow(&far_, far, n, x);
            far = n + 1;
        }
    }
    for (const period* p : {&near_, &far_}) {
        if (p->entries != 0 && p->matched == p->entries) {
            make_repeat(n, p->entries);
            return;
        }
    }
}

// The last m runs up to run n are the m runs before them again: they become
// a repeat of those.
void tape_pulses::make_repeat(uint32_t n, uint32_t m) {
    const uint32_t first = n + 1 - 2 * m, copy = n + 1 - m;
    stretch st{m, 0, 0};
    for (uint32_t e = first; e < copy; ++e) {
        st.pulses += at(e).reps;
        st.ticks += ticks_of(at(e));
    }
    reset_search();
    try {
        repeats_.push_back(st);
    } catch (const std::bad_alloc&) {
        return;
    }
    const run open = at(n + 1);
    const uint32_t copy_start = size_ - open.reps - st.pulses;
    drop_to(copy);
    append({uint32_t(repeats_.size() - 1), st.pulses, REPEAT}, copy_start);  // into storage just freed
    append(open, copy_start + st.pulses);
    extend_ = copy;
    extend_at_ = 0;
}

bool tape_pulses::push(uint32_t word) { return settle() && push_word(word); }

bool tape_pulses::push_word(uint32_t word) {
    forget();
    if (count_ != 0 && last().kind != DATA && (word >> 2) == (last().word >> 2)) {
        // Another pulse of the last run's duration: it joins the run when
        // it goes on with the run's levels; a second pulse decides whether
        // they alternate (+1 and -1) or stay.
        run& r = last();
        const bool swapped = (word ^ r.word) == 3 && ((word & 3) == 0 || (word & 3) == 3);
        bool joins;
        if (r.reps == 1) {
            joins = swapped || word == r.word;
            if (joins) r.kind = swapped ? ALTERNATE : SAME;
        } else {
            joins = word == pulse_of(r, r.reps);
        }
        if (joins) {
            ++r.reps;
            ++size_;
            return true;
        }
    }
    if (!append({word, 1, SAME}, size_)) return false;
    ++size_;
    // The run before is complete now.
    if (count_ >= 2) closed();
    return true;
}

bool tape_pulses::set_last(uint32_t word) { return settle() && set_last_word(word); }

bool tape_pulses::set_last_word(uint32_t word) {
    forget();
    run& r = last();
    if (r.reps == 1) {
        r.word = word;
        return true;
    }
    --r.reps;
    --size_;
    if (push_word(word)) return true;
    ++last().reps;  // push failed before changing anything
    ++size_;
    return false;
}

bool tape_pulses::truncate(uint32_t n) {
    const bool settled = settle();
    forget();
    reset_search();
    if (n >= size_) return settled;
    if (n == 0) {
        drop_to(0);
        repeats_.clear();
        records_.clear();
        record_index_.clear();
        size_ = 0;
        return true;
    }
    uint32_t start;
    const uint32_t e = find(n - 1, &start);
    const run x = at(e);
    if (x.kind != REPEAT) {
        at(e).reps = n - start;
        drop_to(e + 1);
        size_ = n;
        return end_with_run();
    }
    // Inside a repeat: whole copies stay, the rest is stored as runs again,
    // so that the last entry is a run.
    const stretch st = repeats_[x.word];
    uint32_t copies = (n - start) / st.pulses, rest = (n - start) % st.pulses;
    if (rest == 0) {
        --copies;
        rest = st.pulses;
    }
    if (copies != 0) {
        at(e).reps = copies * st.pulses;
        drop_to(e + 1);
        repeats_.resize(x.word + 1);
    } else {
        drop_to(e);
        repeats_.resize(x.word);
    }
    size_ = start + copies * st.pulses;
    for (uint32_t k = e - st.runs; rest != 0; ++k) {
        run r = at(k);
        if (r.reps > rest) r.reps = rest;
        if (!append(r, size_)) return false;
        size_ += r.reps;
        rest -= r.reps;
    }
    return end_with_run();
}

uint64_t tape_pulses::stretch_ticks(uint32_t first, uint32_t n) const {
    uint64_t sum = 0;
    for (uint32_t e = first; n != 0; ++e) {
        const uint32_t k = n < at(e).reps ? n : at(e).reps;
        sum += entry_ticks(at(e), k);
        n -= k;
    }
    return sum;
}

uint64_t tape_pulses::ticks_of(const run& r) const {
    if (r.kind != REPEAT) return entry_ticks(r, r.reps);
    const stretch& st = repeats_[r.word];
    return uint64_t(r.reps / st.pulses) * st.ticks;
}

uint64_t tape_pulses::ticks_before(uint32_t n) const {
    if (n == 0) return 0;
    if (n > size_) n = size_;
    // The last index entry before pulse n, then entry by entry.
    const uint32_t x = uint32_t(std::upper_bound(index_.begin(), index_.end(), n - 1,
                                                 [](uint32_t v, const mark& m) { return v < m.pulse; }) -
                                index_.begin()) - 1;
    uint64_t sum = index_[x].ticks;
    n -= index_[x].pulse;
    for (uint32_t e = x * INDEX_EVERY; n != 0; ++e) {
        const run& r = at(e);
        if (n >= r.reps) {
            sum += ticks_of(r);
            n -= r.reps;
        } else if (r.kind == REPEAT) {
            const stretch& st = repeats_[r.word];
            return sum + uint64_t(n / st.pulses) * st.ticks + stretch_ticks(e - st.runs, n % st.pulses);
        } else {
            return sum + entry_ticks(r, n);
        }
    }
    return sum;
}

uint32_t tape_pulses::index_at(uint64_t t) const {
    if (count_ == 0) return 0;
    const uint32_t x = uint32_t(std::upper_bound(index_.begin(), index_.end(), t,
                                                 [](uint64_t v, const mark& m) { return v < m.ticks; }) -
                                index_.begin()) - 1;
    t -= index_[x].ticks;
    uint32_t i = index_[x].pulse;
    for (uint32_t e = x * INDEX_EVERY; e < count_; ++e) {
        const run& r = at(e);
        const uint64_t all = ticks_of(r);
        if (t < all) {
            if (r.kind != REPEAT) return i + entry_index(r, t);
            // In one of the copies: the stretch a run at a time.
            const stretch& st = repeats_[r.word];
            const uint64_t c = t / st.ticks;
            t -= c * st.ticks;
            i += uint32_t(c) * st.pulses;
            for (uint32_t k = e - st.runs;; ++k) {
                const uint64_t d = ticks_of(at(k));
                if (t < d) return i + entry_index(at(k), t);
                t -= d;
                i += at(k).reps;
            }
        }
        t -= all;
        i += r.reps;
    }
    return size_;
}

void tape_pulses::shrink() {
    settle();
    chunks_.resize((count_ + CHUNK - 1) >> CHUNK_BITS);
    for (auto& c : chunks_) c.shrink_to_fit();
    chunks_.shrink_to_fit();
    index_.shrink_to_fit();
    repeats_.shrink_to_fit();
    records_.shrink_to_fit();
    record_index_ = {};
    // The search starts afresh if more pulses come.
    table_.clear();
    table_.shrink_to_fit();
    reset_search();
}

int tape_add_long(tape_image* img, uint64_t d, int level) {
    if (!img->pulses.settle()) {
        img->count = img->pulses.size();
        return 1;
    }
    img->count = img->pulses.size();
    const uint32_t code = tape_level_code(level);
    uint64_t room = 0;
    bool merge = false;
    uint32_t last = 0;
    if (img->count) {
        last = img->pulses.back();
        if (norm_code(tape_pulse_code(last)) == code) {
            merge = true;
            room = TAPE_MAX_DURATION - tape_pulse_duration(last);
        }
    }
    uint64_t rest = merge ? (d > room ? d - room : 0) : d;
    uint64_t pieces = (rest + TAPE_MAX_DURATION - 1) / TAPE_MAX_DURATION;
    if (!merge && pieces == 0) pieces = 1;  // a pulse of 0 ticks is kept
    if (uint64_t(img->count) + pieces > TAPE_MAX_PULSES) return 1;
    const uint32_t before = img->count;
    if (merge) {
        uint64_t take = d < room ? d : room;
        if (take && !img->pulses.set_last(last + (uint32_t(take) << 2))) return 1;
    }
    for (uint64_t i = 0; i < pieces; ++i) {
        uint32_t part = rest > TAPE_MAX_DURATION ? TAPE_MAX_DURATION : uint32_t(rest);
        rest -= part;
        if (!img->pulses.push((part << 2) | code)) {
            // Out of memory: the image as it was.
            img->pulses.truncate(before);
            if (merge) img->pulses.set_last(last);
            img->count = before;
            return 1;
        }
    }
    img->count = img->pulses.size();
    return 0;
}

int tape_add_pulse(tape_image* img, uint32_t d, int level) { return tape_add_long(img, d, level); }

int tape_add_symbol(tape_image* img, const uint32_t* words, uint32_t n) {
    int rc = 0;
    // One pulse more than the words when a lengthened one overflows.
    if (uint64_t(img->pulses.size()) + n + 1 > TAPE_MAX_PULSES || !img->pulses.symbol(words, n)) rc = 1;
    img->count = img->pulses.size();
    return rc;
}

int tape_end_symbols(tape_image* img) {
    const bool ok = img->pulses.settle();
    img->count = img->pulses.size();
    return ok ? 0 : 1;
}

int tape_symbol_feed::add(uint64_t d, int level) {
    if (d > TAPE_MAX_DURATION) {
        // Longer than a word: on its own, split as a held level is.
        if (n != 0 && tape_add_symbol(img, words, std::exchange(n, 0))) return 1;
        return tape_add_long(img, d, level);
    }
    words[n++] = uint32_t(d) << 2 | tape_level_code(level);
    return n == RUN ? tape_add_symbol(img, words, std::exchange(n, 0)) : 0;
}

int tape_symbol_feed::end() {
    if (n != 0 && tape_add_symbol(img, words, std::exchange(n, 0))) return 1;
    return tape_end_symbols(img);
}

void tape_finish(tape_image* img) {
    img->pulses.shrink();
    img->count = img->pulses.size();
}

void tape_truncate(tape_image* img, uint32_t n) {
    // Out of memory, the pulses end at a repeat's end before n.
    img->pulses.truncate(n);
    img->count = img->pulses.size();
}

uint32_t tape_index_at(const tape_image* img, uint32_t seconds, uint32_t ticks) {
    return img->pulses.index_at(uint64_t(seconds) * img->clock + ticks);
}

uint64_t tape_duration(const tape_image* img, uint32_t n) { return img->pulses.ticks_before(n); }

int tape_add_text(tape_image* img, const char* text, size_t len) {
    try {
        if (!img->comment.empty()) img->comment.push_back('\n');
        img->comment.append(text, len);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

bool tape_add_stop(tape_image* img) {
    try {
        if (img->stops.empty() || img->stops.back() != img->count) img->stops.push_back(img->count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int tape_add_text(tape_image* img, const char* text) {
    return tape_add_text(img, text ? text : "", text ? std::strlen(text) : 0);
}

uint32_t clock_convert(uint32_t n, uint32_t from_clock, uint32_t to_clock, uint32_t* carry) {
    if (from_clock == 0) from_clock = 1;
    uint64_t x = uint64_t(n) * to_clock + *carry;
    *carry = uint32_t(x % from_clock);
    uint64_t q = x / from_clock;
    return q > UINT32_MAX ? UINT32_MAX : uint32_t(q);
}

tape_type tape_file_type(const char* name) {
    if (!name) return TAPE_UNKNOWN;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return TAPE_UNKNOWN;
    static const struct {
        const char* ext;
        tape_type type;
    } table[] = {
        {".cas", TAPE_CAS}, {".pcm", TAPE_PCM}, {".wvl", TAPE_WVL},
        {".tap", TAPE_TAP}, {".txt", TAPE_TXT}, {".wav", TAPE_WAV},
        {".tzx", TAPE_TZX}, {".csw", TAPE_CSW},
    };
    for (const auto& e : table)
        if (strcasecmp(dot, e.ext) == 0) return e.type;
    return TAPE_UNKNOWN;
}

namespace {

// Whether the file starts with the Commodore raw tape signature; the file
// is back at its start afterwards.
bool commodore_tap(FILE* f) {
    char h[12];
    bool yes = std::fread(h, 1, 12, f) == 12 &&
               (std::memcmp(h, "C64-TAPE-RAW", 12) == 0 || std::memcmp(h, "C16-TAPE-RAW", 12) == 0);
    std::rewind(f);
    return yes;
}

bool commodore_tap(const char* name) {
    // Only a regular file is looked into: opening a FIFO would wait for a writer.
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    bool yes = commodore_tap(f);
    std::fclose(f);
    return yes;
}

}  // namespace

tape_type tape_signature_type(const uint8_t* h, size_t n) {
    auto starts = [&](const char* sig, size_t len, size_t at = 0) {
        return n >= at + len && std::memcmp(h + at, sig, len) == 0;
    };
    if (starts("ZXTape!\x1A", 8)) return TAPE_TZX;
    if (starts("Compressed Square Wave\x1A", 23)) return TAPE_CSW;
    if (starts("RIFF", 4) && starts("WAVE", 4, 8)) return TAPE_WAV;
    if (starts("C64-TAPE-RAW", 12) || starts("C16-TAPE-RAW", 12)) return TAPE_TAP;
    // The binary image's first chunk is "WVL " with a small big-endian
    // length; the text form starts with the word WVL and a blank.
    if (starts("WVL ", 4) && n >= 6 && h[4] == 0 && h[5] == 0) return TAPE_WVL;
    if (starts("WVL ", 4) || starts("WVL\t", 4)) return TAPE_TXT;
    return TAPE_UNKNOWN;
}

bool zxtap_chain(const uint8_t* p, size_t n) {
    bool block = false;
    for (size_t at = 0; at < n;) {
        if (n - at < 2) return false;
        size_t len = size_t(p[at]) | size_t(p[at + 1]) << 8;
        at += 2;
        if (len > n - at) return false;
        if (len >= 2) block = true;
        at += len;
    }
    return block;
}

const char* tape_type_name(tape_type type) {
    switch (type) {
    case TAPE_CAS: return "cassette bits";
    case TAPE_PCM: return "raw PCM";
    case TAPE_WVL: return "WVL";
    case TAPE_TAP: return "TAP";
    case TAPE_TXT: return "tape text";
    case TAPE_WAV: return "WAV";
    case TAPE_TZX: return "TZX";
    case TAPE_CSW: return "CSW";
    case TAPE_UNKNOWN: break;
    }
    return "unknown";
}

namespace {

// What a file of the type must start with, for the message when it does not.
const char* missing_signature(tape_type type) {
    switch (type) {
    case TAPE_TZX: return "not a TZX file (no ZXTape! signature)";
    case TAPE_CSW: return "not a CSW file (no Compressed Square Wave signature)";
    case TAPE_WAV: return "not a WAV file (no RIFF/WAVE header)";
    case TAPE_WVL: return "not a WVL file (no WVL chunk)";
    case TAPE_TAP: return "not a TAP file (its block lengths do not add up to the file's size)";
    default: return nullptr;
    }
}

tape_ptr read_by_type(tape_type type, FILE* f) {
    switch (type) {
    case TAPE_CAS: return pccas_read(f);
    case TAPE_PCM: return pcm_tape_read(f);
    case TAPE_WVL: return wvl_read(f);
    case TAPE_TAP: return commodore_tap(f) ? ctap_read(f) : zxtap_read(f);
    case TAPE_TXT: return wvl_text_read(f);
    case TAPE_WAV: return wav_tape_read(f);
    case TAPE_TZX: return tzx_read(f);
    case TAPE_CSW: return csw_read(f);
    case TAPE_UNKNOWN: break;
    }
    return nullptr;
}

// Files larger than this are not read whole to look for a chain of TAP
// blocks (no Spectrum tape comes near it).
constexpr size_t TAP_SNIFF_LIMIT = size_t(16) << 20;

// The type the content of a regular file shows, or TAPE_UNKNOWN; the file
// is back at its start afterwards.
tape_type content_type(FILE* f, tape_type by_name, uint64_t size) {
    uint8_t head[32];
    size_t n = std::fread(head, 1, sizeof head, f);
    std::rewind(f);
    tape_type sig = tape_signature_type(head, n);
    if (sig != TAPE_UNKNOWN) return sig;
    // Formats without a signature hold anything; only a name of a format
    // with one (or of none) is checked for a chain of TAP blocks.
    if (by_name != TAPE_UNKNOWN && !missing_signature(by_name)) return TAPE_UNKNOWN;
    if (size > TAP_SNIFF_LIMIT) return by_name == TAPE_TAP ? TAPE_TAP : TAPE_UNKNOWN;
    std::vector<uint8_t> all;
    bool chain = tape_read_all(f, &all, TAP_SNIFF_LIMIT) && zxtap_chain(all.data(), all.size());
    std::clearerr(f);
    std::rewind(f);
    return chain ? TAPE_TAP : TAPE_UNKNOWN;
}

}  // namespace

tape_ptr tape_load(const char* name, std::string* why, std::string* note) {
    std::string dummy_why, dummy_note;
    if (!why) why = &dummy_why;
    if (!note) note = &dummy_note;
    why->clear();
    note->clear();
    if (!name || !*name) {
        *why = "no file name";
        return nullptr;
    }
    if (std::strcmp(name, "-") == 0) {
        *why = "standard input cannot be played as a tape";
        return nullptr;
    }
    struct stat st;
    if (stat(name, &st) != 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = std::strerror(EISDIR);
        return nullptr;
    }
    const tape_type by_name = tape_file_type(name);
    // Only a regular file is looked into: reading a FIFO ahead would take
    // what its reader needs.
    if (!S_ISREG(st.st_mode) && by_name == TAPE_UNKNOWN) {
        *why = "unknown tape format (not a regular file, and its name has no known extension)";
        return nullptr;
    }
    FILE* f = std::fopen(name, "rb");
    if (!f) {
        *why = std::strerror(errno);
        return nullptr;
    }
    tape_type type = by_name;
    if (S_ISREG(st.st_mode)) {
        tape_type content = content_type(f, by_name, uint64_t(st.st_size));
        if (content != TAPE_UNKNOWN && content != by_name) {
            if (by_name != TAPE_UNKNOWN)
                *note = std::string("the file holds a ") + tape_type_name(content) + " tape, not " +
                        tape_type_name(by_name) + "; read as " + tape_type_name(content);
            type = content;
        } else if (content == TAPE_UNKNOWN && by_name != TAPE_TAP && missing_signature(by_name)) {
            *why = missing_signature(by_name);
            std::fclose(f);
            return nullptr;
        }
    }
    // A .tap file whose blocks do not fill it may still read (an empty one,
    // a tape of empty blocks): its reader decides.
    if (type == TAPE_UNKNOWN) {
        *why = "unknown tape format (known: .tap .tzx .csw .wav .wvl .txt .pcm .cas)";
        std::fclose(f);
        return nullptr;
    }
    errno = 0;
    tape_ptr img = read_by_type(type, f);
    if (!img) {
        if (std::ferror(f) && errno) *why = std::strerror(errno);
        else if (type == TAPE_TAP) *why = missing_signature(TAPE_TAP);
        else *why = std::string("not a valid ") + tape_type_name(type) + " file (damaged, cut short or too large)";
    }
    std::fclose(f);
    return img;
}

namespace {

int write_by_type(tape_type type, FILE* f, const tape_image* img) {
    switch (type) {
    case TAPE_CAS: return pccas_write(f, img);
    case TAPE_PCM: return pcm_tape_write(f, img);
    case TAPE_WVL: return wvl_write(f, img);
    case TAPE_TAP: return zxtap_write(f, img);
    case TAPE_TXT: return wvl_text_write(f, img);
    case TAPE_WAV: return wav_tape_write(f, img);
    case TAPE_TZX: return tzx_write(f, img);
    case TAPE_CSW: return csw_write(f, img);
    case TAPE_UNKNOWN: break;
    }
    return 1;
}

}  // namespace

int tape_save(const char* name, const tape_image* img, std::string* why) {
    if (why) why->clear();
    if (!name || !img || std::strcmp(name, "-") == 0) return 1;
    tape_type type = tape_file_type(name);
    if (type == TAPE_UNKNOWN) {
        if (why) *why = "unknown tape format";
        return 1;
    }
    // A .tap file that holds a Commodore tape stays one.
    const bool commodore = type == TAPE_TAP && commodore_tap(name);
    out_file out;
    int rc = out_open(&out, name);
    if (rc == 0 && (commodore ? ctap_write(out.stream, img) : write_by_type(type, out.stream, img)) != 0) {
        rc = 1;
        out.err = std::ferror(out.stream) ? errno : 0;
    }
    if (rc == 0) rc = out_commit(&out);
    if (rc) {
        out_abort(&out);
        if (why) *why = out_reason(&out);
    }
    return rc;
}

tape_type tape_content_type(const char* name, bool tap_chain) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return TAPE_UNKNOWN;
    uint8_t head[32] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    tape_type type = tape_signature_type(head, n);
    if (type == TAPE_UNKNOWN && tap_chain && n >= 2 && std::fseek(f, 0, SEEK_SET) == 0) {
        // TAP: blocks of a 16-bit little-endian length and that many bytes,
        // each with a flag byte and a checksum that XORs the block to 0.
        bool blocks = true;
        unsigned count = 0;
        uint8_t len[2];
        size_t got = 0;
        while (blocks && (got = std::fread(len, 1, 2, f)) == 2) {
            const unsigned size = len[0] | len[1] << 8;
            uint8_t x = 0;
            int c = 0;
            for (unsigned i = 0; i < size && (c = std::fgetc(f)) != EOF; i++) x = uint8_t(x ^ c);
            blocks = size >= 2 && c != EOF && x == 0;
            count++;
        }
        if (blocks && got == 0 && count && std::feof(f)) type = TAPE_TAP;
    }
    std::fclose(f);
    return type;
}
