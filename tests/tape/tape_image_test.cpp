#include "tape/tape_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <algorithm>
#include <functional>
#include <vector>

#include "tape_test_util.h"

TEST(TapeImage, AddPulseMergesEqualLevels) {
    struct row {
        const char* what;
        pulse_list in, want;
    } rows[] = {
        {"high then high", {{100, 1}, {50, 1}}, {{150, 1}}},
        {"silence silence low", {{10, 0}, {20, 0}, {5, -1}}, {{30, 0}, {5, -1}}},
        {"zero after equal level vanishes", {{7, -1}, {0, -1}}, {{7, -1}}},
        {"zero after other level is kept", {{7, -1}, {0, 1}}, {{7, -1}, {0, 1}}},
        {"too long for one word is split",
         {{TAPE_MAX_DURATION, 1}, {10, 1}},
         {{TAPE_MAX_DURATION, 1}, {10, 1}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto img = image_of(1000, r.in);
        EXPECT_EQ(pulses_of(img.get()), r.want);
    }
}

// The pulse store against a plain list of words built by the same rules.
struct pulse_model {
    tape_ptr img = tape_new();
    std::vector<uint32_t> want;

    void add(uint64_t d, int level) {
        ASSERT_EQ(tape_add_long(img.get(), d, level), 0);
        expect(d, tape_level_code(level));
    }
    // One symbol of a data block: its words as add would take them.
    void symbol(const std::vector<uint32_t>& words) {
        ASSERT_EQ(tape_add_symbol(img.get(), words.data(), uint32_t(words.size())), 0);
        for (uint32_t w : words) expect(tape_pulse_duration(w), tape_pulse_code(w) == 2 ? 1 : tape_pulse_code(w));
    }
    void expect(uint64_t d, uint32_t code) {
        if (!want.empty() && tape_pulse_code(want.back()) == code) {
            uint64_t take = std::min<uint64_t>(d, TAPE_MAX_DURATION - tape_pulse_duration(want.back()));
            want.back() += uint32_t(take) << 2;
            d -= take;
            if (d == 0) return;
        }
        do {
            uint32_t part = uint32_t(std::min<uint64_t>(d, TAPE_MAX_DURATION));
            want.push_back(part << 2 | code);
            d -= part;
        } while (d);
    }
    void truncate(uint32_t n) {
        tape_truncate(img.get(), n);
        want.resize(std::min<size_t>(n, want.size()));
    }
    // Every pulse in order, backwards and at random; durations and
    // positions every `step` pulses.
    void check(uint32_t step = 997) {
        ASSERT_EQ(tape_end_symbols(img.get()), 0);
        ASSERT_EQ(img->count, want.size());
        for (uint32_t i = 0; i < img->count; ++i) ASSERT_EQ(img->pulses[i], want[i]) << i;
        for (uint32_t i = img->count; i-- > 0;) ASSERT_EQ(img->pulses[i], want[i]) << i;
        for (uint32_t k = 0, i = 0; k < 1000 && img->count; ++k, i = (i * 7919 + 13) % img->count)
            ASSERT_EQ(img->pulses[i], want[i]) << i;
        uint64_t sum = 0;
        for (uint32_t i = 0; i < img->count; i += step) {
            ASSERT_EQ(tape_duration(img.get(), i), sum) << i;
            // At clock 1 a position in seconds is one in ticks.
            if (tape_pulse_duration(want[i]) != 0 && sum <= UINT32_MAX) {
                ASSERT_EQ(tape_index_at(img.get(), uint32_t(sum), 0), i) << i;
            }
            for (uint32_t k = i; k < i + step && k < img->count; ++k) sum += tape_pulse_duration(want[k]);
        }
        ASSERT_EQ(tape_duration(img.get(), img->count), sum);
    }
};

// Runs of equal pulses (tones, pilots, held levels longer than one word)
// take one entry, whatever their length; a stretch of varied pulses that
// recurs takes its own entries once and a repeat.
TEST(TapeImage, RunsAndRepeats) {
    struct step {
        uint64_t d;
        int level;
        uint32_t times;  // pulses of alternating level, from `level` on
    };
    struct row {
        const char* what;
        std::vector<step> steps;
        uint32_t passes;
        uint32_t truncate_at;  // then the steps `passes` times more; UINT32_MAX: not
        size_t most_entries;
    };
    const uint32_t M = TAPE_MAX_DURATION;
    // A sequence of pulses of varied lengths, and one longer than the
    // search's near table.
    std::vector<step> varied, long_varied;
    for (uint32_t k = 0; k < 255; ++k) varied.push_back({300 + 7 * k, k & 1 ? -1 : 1, 1});
    for (uint32_t k = 0; k < 20000; ++k) long_varied.push_back({100 + k * 7919 % 5000, k & 1 ? -1 : 1, 1});
    // Bits of a data block: two pulses each, 855 or 1710 ticks.
    std::vector<step> bits;
    for (uint32_t k = 0; k < 400; ++k) bits.push_back({(k * 37 ^ k >> 3) & 1 ? 1710u : 855u, 1, 2});
    const row rows[] = {
        {"a pilot tone", {{2168, 1, 2}}, 3000, UINT32_MAX, 1},
        {"tones and sync pulses", {{2168, 1, 4000}, {667, 1, 1}, {735, -1, 1}}, 3000, UINT32_MAX, 60},
        {"bits 0 and 1 in turn", {{855, 1, 2}, {1710, 1, 2}}, 3000, UINT32_MAX, 40},
        {"a held level longer than a word", {{3ull * M + 5, 0, 1}, {7, 1, 1}}, 3000, UINT32_MAX, 80},
        {"a level that lengthens a tone's last pulse", {{100, 1, 10}, {30, -1, 1}}, 3000, UINT32_MAX, 40},
        {"cut inside a run, then on", {{100, 1, 2}}, 3000, 1001, 3},
        {"cut to nothing", {{5, 1, 1}, {6, -1, 1}}, 3000, 0, 40},
        {"varied pulses in a loop", varied, 3000, UINT32_MAX, 3 * 255 + 40},
        {"cut inside a repeat, then on", varied, 3000, 255 * 1000 + 77, 6 * 255 + 80},
        {"cut at the end of a copy, then on", varied, 3000, 255 * 1000, 6 * 255 + 80},
        {"cut inside the first copy, then on", varied, 3000, 100, 6 * 255 + 80},
        {"data bits in a loop", bits, 500, UINT32_MAX, 3 * 400 + 40},
        {"a stretch longer than the near table", long_varied, 6, UINT32_MAX, 3 * 20000 + 40},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        pulse_model m;
        auto play = [&] {
            for (uint32_t pass = 0; pass < r.passes; ++pass)
                for (const step& st : r.steps)
                    for (uint32_t t = 0; t < st.times; ++t) m.add(st.d, t & 1 ? -st.level : st.level);
        };
        play();
        if (r.truncate_at != UINT32_MAX) {
            m.truncate(r.truncate_at);
            m.check();
            play();
        }
        m.check();
        EXPECT_LE(m.img->pulses.runs(), r.most_entries);
        tape_finish(m.img.get());
        m.check();
        EXPECT_EQ(m.img->pulses[m.img->count ? m.img->count - 1 : 0], m.want.empty() ? 0u : m.want.back());
    }
}

// Stretches of random pulses repeated a random number of times, loops
// inside loops, cut anywhere and written on: the store reads as the list.
TEST(TapeImage, RandomRepeatsReadAsTheList) {
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        pulse_model m;
        std::vector<std::pair<uint32_t, int>> body, outer;
        for (int part = 0; part < 6; ++part) {
            outer.clear();
            for (int k = int(rnd(4)); k >= 0; --k) {
                body.clear();
                for (uint32_t n = 1 + rnd(40); n; --n) body.push_back({100 * (1 + rnd(3)), int(rnd(3)) - 1});
                for (uint32_t t = 1 + rnd(30); t; --t) outer.insert(outer.end(), body.begin(), body.end());
            }
            for (uint32_t t = 1 + rnd(20); t; --t)
                for (auto [d, l] : outer) m.add(d, l);
            if (rnd(3) == 0) m.truncate(rnd(uint32_t(m.want.size()) + 1));
            if (rnd(4) == 0) tape_finish(m.img.get());
        }
        m.check(61);
    }
}

// Data blocks given as symbols read as their pulses one after another, in
// memory that follows the symbols' count and not their pulses: bits, long
// varied symbols, symbols whose first pulse lengthens the last one (up to
// and past the longest word), blocks in loops, cuts inside them.
TEST(TapeImage, DataBlocksAsSymbols) {
    const uint32_t M = TAPE_MAX_DURATION;
    auto w = [](uint32_t d, int level) { return d << 2 | tape_level_code(level); };
    uint32_t seed = 2027;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // Symbols from the level before: a bit (two pulses, each level once),
    // 255 varied pulses, one pulse held at the level before.
    auto bit = [&](int level, bool one) {
        const uint32_t t = one ? 1710 : 855;
        return std::vector<uint32_t>{w(t, -level), w(t, level)};
    };
    std::vector<uint32_t> varied[2];
    for (uint32_t k = 0; k < 255; ++k) {
        varied[0].push_back(w(300 + 7 * k, k & 1 ? 1 : -1));
        varied[1].push_back(w(2000 - 5 * k, k & 1 ? 1 : -1));
    }
    struct row {
        const char* what;
        std::function<void(pulse_model&)> play;
        size_t most_bytes, most_entries;
    };
    const row rows[] = {
        {"20000 random bits",
         [&](pulse_model& m) {
             for (int k = 0; k < 20000; ++k) m.symbol(bit(1, rnd(2)));
         },
         48 << 10, 4},
        {"2000 random symbols of 255 varied pulses",
         [&](pulse_model& m) {
             m.add(100, 1);
             for (int k = 0; k < 2000; ++k) m.symbol(varied[rnd(2)]);
         },
         16 << 10, 4},
        {"first pulses that lengthen the last one",
         [&](pulse_model& m) {
             m.add(100, 1);
             for (int k = 0; k < 3000; ++k) {
                 switch (rnd(4)) {
                 case 0: m.symbol({w(500, 1), w(600, -1)}); break;
                 case 1: m.symbol({w(70, -1)}); break;  // one pulse
                 case 2: m.symbol({w(M - 5, -1), w(10, 1)}); break;
                 default: m.symbol({w(0, 1), w(M, 1), w(3, -1)}); break;
                 }
             }
         },
         size_t(-1), size_t(-1)},
        {"a data block in a loop",
         [&](pulse_model& m) {
             std::vector<bool> bits;
             for (int k = 0; k < 3000; ++k) bits.push_back(rnd(2));
             for (int pass = 0; pass < 300; ++pass) {
                 for (int k = 0; k < 100; ++k) m.add(2168, k & 1 ? -1 : 1);
                 for (bool b : bits) m.symbol(bit(-1, b));
                 m.add(3500, 1);
             }
         },
         16 << 10, 40},
        {"cut inside a data block, then on",
         [&](pulse_model& m) {
             for (int k = 0; k < 1000; ++k) m.symbol(varied[rnd(2)]);
             m.truncate(100 * 255 + 17);
             m.check(61);
             for (int k = 0; k < 1000; ++k) m.symbol(bit(1, rnd(2)));
         },
         size_t(-1), size_t(-1)},
        {"cut inside a loop over data, then on",
         [&](pulse_model& m) {
             std::vector<bool> bits;
             for (int k = 0; k < 500; ++k) bits.push_back(rnd(2));
             for (int pass = 0; pass < 50; ++pass) {
                 m.add(2168, 1);
                 for (bool b : bits) m.symbol(bit(1, b));
                 m.add(667, -1);
             }
             m.truncate(30 * 1002 + 321);
             m.check(61);
             for (bool b : bits) m.symbol(bit(-1, b));
         },
         size_t(-1), size_t(-1)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        pulse_model m;
        r.play(m);
        m.check(61);
        tape_finish(m.img.get());
        m.check(61);
        EXPECT_LE(m.img->pulses.memory(), r.most_bytes);
        EXPECT_LE(m.img->pulses.runs(), r.most_entries);
    }
}

// Random symbols of random pulses (any level, empty, the longest word),
// blocks repeated, ordinary pulses between them, cut anywhere and written
// on: the store reads as the list.
TEST(TapeImage, RandomSymbolsReadAsTheList) {
    uint32_t seed = 777;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const uint32_t durations[] = {0, 1, 100, 855, 1710, TAPE_MAX_DURATION - 1, TAPE_MAX_DURATION};
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        pulse_model m;
        for (int part = 0; part < 5; ++part) {
            std::vector<std::vector<uint32_t>> alphabet(1 + rnd(4));
            for (auto& sym : alphabet)
                for (uint32_t n = 1 + rnd(5); n; --n)
                    sym.push_back(durations[rnd(7)] << 2 | (rnd(4)));
            std::vector<uint32_t> seq;
            for (uint32_t n = 1 + rnd(2000); n; --n) seq.push_back(rnd(uint32_t(alphabet.size())));
            for (uint32_t t = 1 + rnd(4); t; --t) {
                for (uint32_t s : seq) m.symbol(alphabet[s]);
                if (rnd(2)) m.add(durations[rnd(7)], int(rnd(3)) - 1);
            }
            if (rnd(3) == 0) m.truncate(rnd(uint32_t(m.want.size()) + 1));
            if (rnd(4) == 0) tape_finish(m.img.get());
        }
        m.check(61);
    }
}

// A tone of the most pulses an image holds takes a few bytes; one more
// pulse is refused.
TEST(TapeImage, LongestToneIsSmall) {
    tape_ptr img = tape_new();
    ASSERT_EQ(tape_add_pulse(img.get(), 100, 1), 0);
    for (uint32_t i = 1; i < TAPE_MAX_PULSES; ++i) ASSERT_EQ(tape_add_pulse(img.get(), 100, i & 1 ? -1 : 1), 0);
    EXPECT_EQ(img->count, TAPE_MAX_PULSES);
    EXPECT_EQ(tape_add_pulse(img.get(), 100, 1), 1);
    EXPECT_EQ(img->count, TAPE_MAX_PULSES);
    EXPECT_LT(img->pulses.memory(), 4096u);
    EXPECT_EQ(tape_duration(img.get(), img->count), 100ull * TAPE_MAX_PULSES);
}

TEST(TapeImage, IndexAt) {
    auto img = image_of(1000, {{0, 1}, {1500, -1}, {600, 1}});
    struct row {
        uint32_t s, t, want;
    } rows[] = {
        {0, 0, 1},      // a pulse of 0 ticks never holds a position
        {1, 499, 1},  {1, 500, 2}, {2, 99, 2}, {2, 100, 3}, {50, 0, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.s << "s " << r.t);
        EXPECT_EQ(tape_index_at(img.get(), r.s, r.t), r.want);
    }
}

TEST(TapeImage, ClockConvertCarries) {
    uint32_t carry = 0;
    uint32_t want[] = {1, 1, 1, 2};
    uint32_t carries[] = {910000, 1820000, 2730000, 140000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(clock_convert(100, 3500000, 44100, &carry), want[i]);
        EXPECT_EQ(carry, carries[i]);
    }
    carry = 0;
    EXPECT_EQ(clock_convert(TAPE_MAX_DURATION, 1, 4000000, &carry), UINT32_MAX);  // saturates
}

TEST(TapeImage, AddText) {
    tape_ptr img = tape_new();
    tape_add_text(img.get(), "");
    EXPECT_EQ(img->comment, "");
    tape_add_text(img.get(), "one");
    tape_add_text(img.get(), "");
    tape_add_text(img.get(), "two");
    EXPECT_EQ(img->comment, "one\n\ntwo");
    EXPECT_EQ(img->comment_size(), 8u);
}

TEST(TapeImage, FileType) {
    struct row {
        const char* name;
        tape_type want;
    } rows[] = {
        {"a.wvl", TAPE_WVL},  {"A.WVL", TAPE_WVL}, {"x.Txt", TAPE_TXT},  {"y.cas", TAPE_CAS},
        {"y.pcm", TAPE_PCM},  {"y.tap", TAPE_TAP}, {"y.wav", TAPE_WAV},  {"tape", TAPE_UNKNOWN},
        {"old.tapes/tape", TAPE_UNKNOWN},          {"a.wvl.bak", TAPE_UNKNOWN},
    };
    for (const auto& r : rows) EXPECT_EQ(tape_file_type(r.name), r.want) << r.name;
}

TEST(TapeImage, CpuClockReplacesImportClocks) {
    tape_clock_settings saved = tape_clocks;
    tape_set_cpu_clock(0);
    EXPECT_EQ(tape_clocks.wav_clock, 1000000u);
    tape_set_cpu_clock(3500000);
    EXPECT_EQ(tape_clocks.cas_clock, 3500000u);
    EXPECT_EQ(tape_clocks.pcm_clock, 3500000u);
    EXPECT_EQ(tape_clocks.tap_clock, 3500000u);
    EXPECT_EQ(tape_clocks.wav_clock, 3500000u);
    EXPECT_EQ(tape_clocks.pcm_srate, 44100u);
    tape_clocks = saved;
}

TEST(TapeImage, LoadAndSaveRefuseBadNames) {
    temp_dir dir;
    auto img = image_of(1000, {{10, 1}});
    EXPECT_FALSE(tape_load("-"));
    EXPECT_NE(tape_save("-", img.get()), 0);
    EXPECT_NE(tape_save(dir.file("tape").c_str(), img.get()), 0);
    EXPECT_FALSE(tape_load(dir.file("missing.wvl").c_str()));
    EXPECT_NE(tape_save(dir.file("no/such/dir.wvl").c_str(), img.get()), 0);
}

TEST(TapeImage, FailedSaveKeepsTheOldFile) {
    temp_dir dir;
    std::string path = dir.file("keep.wvl");
    auto img = image_of(1000, {{10, 1}, {20, -1}});
    ASSERT_EQ(tape_save(path.c_str(), img.get()), 0);
    auto before = file_bytes(path);
    // A directory that no longer accepts new files: the temporary file
    // cannot be made, and the old tape stays as it was.
    ASSERT_EQ(chmod(dir.path.c_str(), 0500), 0);
    auto other = image_of(1000, {{99, 1}});
    int rc = tape_save(path.c_str(), other.get());
    chmod(dir.path.c_str(), 0700);
    if (geteuid() != 0) {
        EXPECT_NE(rc, 0);
    }
    if (rc != 0) {
        EXPECT_EQ(file_bytes(path), before);
    }
    // A write-protected tape is not replaced either (only root may write it).
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    rc = tape_save(path.c_str(), other.get());
    if (geteuid() != 0) {
        EXPECT_NE(rc, 0);
        EXPECT_EQ(file_bytes(path), before);
    }
}

TEST(TapeImage, SaveReplacesAtomicallyAndKeepsLinks) {
    temp_dir dir;
    std::string real = dir.file("real.txt"), link = dir.file("link.txt");
    put_file(real, std::string("old"));
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    auto img = image_of(1000, {{10, 1}});
    ASSERT_EQ(tape_save(link.c_str(), img.get()), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(as_text(file_bytes(real)).substr(0, 5), "WVL 0");
    // Nothing but the two names is left in the directory.
    std::string cmd = "test $(ls -A '" + dir.path + "' | wc -l) -eq 2";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

namespace {

void write_bytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A TAP file with one 19-byte header block ("GAME") and a data block.
std::string tap_bytes() {
    std::string hdr("\x00\x00GAME      \x05\x00\x0a\x00\x05\x00", 18);
    char x = 0;
    for (char c : hdr) x ^= c;
    std::string data("\xff\x01\x02\x03\x04\x05", 6);
    char y = 0;
    for (char c : data) y ^= c;
    return std::string("\x13\x00", 2) + hdr + x + std::string("\x07\x00", 2) + data + y;
}

}  // namespace

TEST(TapeImage, OpenFailuresSayWhy) {
    temp_dir dir;
    const std::string tap = tap_bytes();
    const std::string tzx = std::string("ZXTape!\x1A\x01\x14", 10) + '\x10' + std::string("\xe8\x03", 2) +
                            std::string("\x13\x00", 2) + tap.substr(2, 19);
    std::string noise(300, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    mkdir(dir.file("dir.tap").c_str(), 0700);
    struct row {
        const char* name;
        std::string content;  // none written when empty
        bool loads;
        const char* why_or_note;
    } rows[] = {
        {"missing.tap", "", false, "No such file or directory"},
        {"dir.tap", "", false, "Is a directory"},
        {"tap.tzx", tap, true, "the file holds a TAP tape, not TZX; read as TAP"},
        {"tzx.tap", tzx, true, "the file holds a TZX tape, not TAP; read as TZX"},
        {"tzx.wav", tzx, true, "the file holds a TZX tape, not WAV; read as TZX"},
        {"noise.tap", noise, false, "not a TAP file (its block lengths do not add up to the file's size)"},
        {"noise.tzx", noise, false, "not a TZX file (no ZXTape! signature)"},
        {"text.wav", "hello\n", false, "not a WAV file (no RIFF/WAVE header)"},
        {"text.csw", "hello\n", false, "not a CSW file (no Compressed Square Wave signature)"},
        {"cut.tzx", tzx.substr(0, 20), false, "not a valid TZX file (damaged, cut short or too large)"},
        {"noext", noise, false, "unknown tape format (known: .tap .tzx .csw .wav .wvl .txt .pcm .cas)"},
        {"tap-noext", tap, true, ""},
        {"good.tap", tap, true, ""},
        {"empty-block.tap", std::string("\x00\x00", 2), true, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = dir.file(r.name);
        if (!r.content.empty()) write_bytes(path, r.content);
        std::string why = "stale", note = "stale";
        tape_ptr img = tape_load(path.c_str(), &why, &note);
        EXPECT_EQ(bool(img), r.loads);
        EXPECT_EQ(r.loads ? note : why, r.why_or_note);
        if (img && r.content.size() > 2) {
            EXPECT_GT(img->count, 100u);
        }
    }
    std::string why;
    EXPECT_FALSE(tape_load("-", &why));
    EXPECT_EQ(why, "standard input cannot be played as a tape");
}

// What a file's content says it is, whatever its name.
TEST(TapeImage, ContentType) {
    const std::string header = std::string("\x13\x00\x00\x03", 4) + "name      " + std::string("\x02\x00\x00\x80\x00\x80", 6);
    uint8_t x = 0;
    for (char c : header.substr(2)) x = uint8_t(x ^ uint8_t(c));
    const std::string tap_block = header + char(x);
    const struct {
        const char* what;
        std::string bytes;
        tape_type want;
    } rows[] = {
        {"tzx", std::string("ZXTape!\x1A\x01\x14", 10), TAPE_TZX},
        {"csw", std::string("Compressed Square Wave\x1A\x02\x00", 25), TAPE_CSW},
        {"wav", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), TAPE_WAV},
        {"one tap block", tap_block, TAPE_TAP},
        {"two tap blocks", tap_block + tap_block, TAPE_TAP},
        {"a bad checksum", tap_block.substr(0, tap_block.size() - 1) + char(x ^ 1), TAPE_UNKNOWN},
        {"a block past the end", tap_block + std::string("\x05\x00\xff", 3), TAPE_UNKNOWN},
        {"half a length", tap_block + '\x05', TAPE_UNKNOWN},
        {"text", "hello, world\n", TAPE_UNKNOWN},
        {"empty", "", TAPE_UNKNOWN},
    };
    char dir[] = "/tmp/zx_tape_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/file.bin";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(r.bytes.data(), 1, r.bytes.size(), f);
        std::fclose(f);
        EXPECT_EQ(tape_content_type(path.c_str()), r.want);
    }
    // Loaded by content: a TAP named .bin.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(tap_block.data(), 1, tap_block.size(), f);
    std::fclose(f);
    EXPECT_NE(tape_load(path.c_str()), nullptr);
    std::remove(path.c_str());
    rmdir(dir);
    EXPECT_EQ(tape_content_type("/nonexistent/x.tap"), TAPE_UNKNOWN);
}
