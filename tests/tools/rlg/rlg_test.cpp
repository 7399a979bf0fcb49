#include "tools/rlg/rlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/rlg/ay.h"

namespace {

using bytes = std::vector<uint8_t>;

struct run_result {
    int rc;
    std::string out;  // output stream
    std::string err;  // stderr
};

std::string slurp(FILE* f) {
    std::string s;
    std::rewind(f);
    int c;
    while ((c = std::getc(f)) != EOF) s.push_back(char(c));
    return s;
}

FILE* from(const std::string& s) {
    FILE* f = std::tmpfile();
    std::fwrite(s.data(), 1, s.size(), f);
    std::rewind(f);
    return f;
}

// Runs encode or decode on the input, capturing the output and stderr.
template <class Fn>
run_result run(const std::string& input, Fn fn) {
    FILE* in = from(input);
    FILE* out = std::tmpfile();
    testing::internal::CaptureStderr();
    int rc = fn(in, out);
    run_result r{rc, slurp(out), testing::internal::GetCapturedStderr()};
    std::fclose(in);
    std::fclose(out);
    return r;
}

run_result encode(const std::string& text, uint64_t threshold = 0) {
    return run(text, [&](FILE* i, FILE* o) { return rlg_encode("rlg", i, o, threshold); });
}

run_result decode(const std::string& bin, uint64_t threshold = 0, uint64_t mark = 0) {
    return run(bin, [&](FILE* i, FILE* o) { return rlg_decode("rlg", i, o, threshold, mark); });
}

const std::string HEADER("RLG\x1A\0\0\0\0", 8);

std::string bin(const bytes& records) { return HEADER + std::string(records.begin(), records.end()); }

TEST(RlgEncode, Records) {
    struct row {
        const char* text;
        uint64_t threshold;
        bytes records;
    };
    const row rows[] = {
        {"RLG 0 REG 7 38 DEL 20000 REG 8 0F END", 0,
         {0x07, 0x38, 0x20, 0x04, 0x1E, 0x20, 0x08, 0x0F, 0xFF, 0xFF}},
        {"RLG 0\nDEL 4096 REG 0 1 END", 0, {0x20, 0x01, 0x00, 0x01, 0xFF, 0xFF}},
        {"RLG 0\nDEL 4294967296 REG 0 1 END", 0, {0x31, 0x00, 0x00, 0x01, 0xFF, 0xFF}},
        {"RLG 0\nDEL 68702699520 REG 0 1 END", 0, {0x3F, 0xFF, 0x00, 0x01, 0xFF, 0xFF}},
        {"RLG 0\nDEL 68702699521 REG 0 1 END", 0, {0x3F, 0xFF, 0x10, 0x01, 0x00, 0x01, 0xFF, 0xFF}},
        {"RLG 0\nDEL 137405399040 REG 0 1 END", 0, {0x3F, 0xFF, 0x3F, 0xFF, 0x00, 0x01, 0xFF, 0xFF}},
        {"RLG 0\nDEL 300 REG 0 1 DEL 800 REG 0 2 END", 1000, {0x00, 0x01, 0x10 + 0x04, 0x4C, 0x00, 0x02, 0xFF, 0xFF}},
        {"RLG 0\nDEL 2 DEL 3 REG 1 2 END", 0, {0x10, 0x05, 0x01, 0x02, 0xFF, 0xFF}},
        {"RLG 0\nDEL 5\nEND", 0, {0xFF, 0xFF}},
        {"RLG 0\nDEL 0 REG 0 0 END", 0, {0x00, 0x00, 0xFF, 0xFF}},
        {"RLG 0 REG 1F 1FF REG fffffffa ab END", 0, {0x0F, 0xFF, 0x0A, 0xAB, 0xFF, 0xFF}},
        {"RLG 0\nTXT 3 \thello world  \nEND", 0,
         {0x83, 11, 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0xFF, 0xFF}},
        {"RLG 0\nTXT 17 a # not a comment\r\nEND", 0,
         {0x81, 17, 'a', ' ', '#', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't', 0xFF, 0xFF}},
        {"RLG 0\nTXT 2\nEND", 0, {0x82, 0, 0xFF, 0xFF}},
        {"# comment\nRLG 0 # more\n  REG 0 1#x\nEND junk follows", 0, {0x00, 0x01, 0xFF, 0xFF}},
        {"RLG\t0\r\nREG\t7\t38\r\nEND\r\n", 0, {0x07, 0x38, 0xFF, 0xFF}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        run_result res = encode(r.text, r.threshold);
        EXPECT_EQ(res.rc, 0);
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(res.out, bin(r.records));
    }
}

TEST(RlgEncode, Failures) {
    struct row {
        const char* text;
        const char* err;
    };
    const row rows[] = {
        {"RLH 0 END", "rlg: bad magic (RLH)\n"},
        {"", "rlg: bad magic ()\n"},
        {"RLG 1 END", "rlg: unknown version (1)\n"},
        {"RLG 18446744073709551617 END", "rlg: number out of range (18446744073709551617)\n"},
        {"RLG 0 DEL 18446744073709551617 END", "rlg: number out of range (18446744073709551617)\n"},
        {"RLG 0 DEL 18446744073709551615 DEL 1 END", "rlg: delay out of range\n"},
        {"RLG 0 REG 100000000 1 END", "rlg: number out of range (100000000)\n"},
        {"RLG 0 TXT 99999999999999999999 x\nEND", "rlg: number out of range (99999999999999999999)\n"},
        {"RLG 0 REG 0 1 FOO 1 END", "rlg: bad keyword (FOO)\n"},
        {"RLG 0 reg 0 1 END", "rlg: bad keyword (reg)\n"},
        {"RLG 0 REG1 END", "rlg: bad keyword (REG1)\n"},
        {"RLG x", ""},
        {"RLG 0 REG 0 END", ""},
        {"RLG 0 REG 0 1", ""},
        {"RLG 0 DEL 12a END", ""},
        {"RLG 0 DEL END", ""},
        {"RLG 0 REG 0x10 1 END", ""},
        {"RLG 0 TXT a END", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        run_result res = encode(r.text);
        EXPECT_EQ(res.rc, 1);
        EXPECT_EQ(res.err, r.err);
    }
    // A 1000-digit number is shortened in the message; the largest
    // numbers that fit still pass, leading zeros included.
    run_result res = encode("RLG 0 DEL " + std::string(1000, '9') + " END");
    EXPECT_EQ(res.rc, 1);
    EXPECT_EQ(res.err, "rlg: number out of range (" + std::string(40, '9') + "...)\n");
    res = encode("RLG 0 DEL 18446744073709551615 REG " + std::string(1000, '0') + "ffffffff 0 END");
    EXPECT_EQ(res.rc, 0);
    EXPECT_EQ(res.err, "");
    std::string long_text = "RLG 0\nTXT 0 " + std::string(256, 'x') + "\nEND\n";
    res = encode(long_text);
    EXPECT_EQ(res.rc, 1);
    res = encode("RLG 0\nTXT 0 " + std::string(255, 'x') + "  \nEND\n");
    EXPECT_EQ(res.rc, 0);
    EXPECT_EQ(res.out.size(), 8u + 2 + 255 + 2);
}

TEST(RlgDecode, Text) {
    run_result r = decode(bin({0x07, 0x38, 0x20, 0x04, 0x1E, 0x20, 0x08, 0x0F, 0x85, 2, 'h', 'i', 0xFF, 0xFF}));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "RLG 0\n\n"
              "REG 07 38\n"
              "\n# 0.000000 + 0.020000 = 0.020000\n"
              "DEL 20000\n\n"
              "REG 08 0F\n"
              "TXT 5 hi\n\n"
              "END\n");
}

TEST(RlgDecode, RoundTripReproducesTheEvents) {
    const std::string text =
        "RLG 0\n"
        "REG 0 FE REG 1 0 REG 7 3E\n"
        "DEL 1 REG 8 F\n"
        "DEL 4095 REG 8 E\n"
        "DEL 4096 REG 8 D\n"
        "DEL 123456789012 REG D 9\n"
        "TXT 15 a note\n"
        "DEL 68702699521 REG F FF\n"
        "END\n";
    run_result a = encode(text);
    ASSERT_EQ(a.rc, 0);
    run_result d = decode(a.out);
    ASSERT_EQ(d.rc, 0);
    run_result b = encode(d.out);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(d.out.find("# 123456.797204 + 68702.699521 = 192159.496725\n"), std::string::npos) << d.out;
}

TEST(RlgDecode, ThresholdKeepsShortDelaysPending) {
    run_result r = decode(bin({0x10, 0x05, 0x00, 0x01, 0x10, 0x05, 0x00, 0x02, 0x10, 0x0A, 0x00, 0x03, 0xFF, 0xFF}), 10);
    EXPECT_EQ(r.out,
              "RLG 0\n\nREG 00 01\n"
              "\n# 0.000000 + 0.000010 = 0.000010\nDEL 10\n\nREG 00 02\n"
              "\n# 0.000010 + 0.000010 = 0.000020\nDEL 10\n\nREG 00 03\nEND\n");
}

TEST(RlgDecode, Mark) {
    // Writes at 1.0 s and 2.0 s; the mark at 1.5 s dumps the registers as
    // they stood after the first, just before the second.
    run_result a = encode("RLG 0 REG 1 5 DEL 1000000 REG 2 7 DEL 1000000 REG 3 9 DEL 10 REG 4 4 END");
    ASSERT_EQ(a.rc, 0);
    run_result r = decode(a.out, 0, 1500000);
    const std::string dump =
        "\n# MARK 1.500000\n"
        "# REG 00 00\n# REG 01 05\n# REG 02 07\n# REG 03 00\n# REG 04 00\n# REG 05 00\n# REG 06 00\n"
        "# REG 07 00\n# REG 08 00\n# REG 09 00\n# REG 0A 00\n# REG 0B 00\n# REG 0C 00\n# REG 0D 00\n\n"
        "\n# 1.000000 + 1.000000 = 2.000000\n";
    size_t at = r.out.find(dump);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at + dump.size(), 22), "DEL 1000000\n\nREG 03 09");
    EXPECT_EQ(r.out.find("MARK", at + 10), std::string::npos);

    // With a threshold the pending delay spans several writes: one dump.
    a = encode("RLG 0 REG 0 1 DEL 300 REG 0 2 DEL 300 REG 0 3 DEL 300 REG 0 4 END");
    r = decode(a.out, 1000, 500);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), 'K'), 1) << r.out;
}

TEST(RlgDecode, BadInput) {
    struct row {
        std::string input;
        int rc;
        const char* err;
        const char* out_tail;  // end of the output
    };
    const row rows[] = {
        {std::string("RLG\x1A\0\0\0", 7), 1, "", ""},
        {"", 1, "", ""},
        {std::string("RLG\x1B\0\0\0\0", 8), 1, "rlg: not a rlg file\n", ""},
        {std::string("RLG\x1A\0\0\1\0", 8), 1, "rlg: unknown rlg version (256)\n", ""},
        {bin({0x00, 0x01, 0x08}), 0, "rlg: premature end of file\n", "REG 00 01\n"},
        {bin({0x00, 0x01}), 0, "rlg: premature end of file\n", "REG 00 01\n"},
        {bin({0x81, 5, 'a', 'b'}), 1, "rlg: premature end of file\n", "TXT 1 "},
        {bin({0x00, 0x01, 0xF0, 0x00, 0x00, 0x02}), 0, "", "REG 00 01\n"},
        {bin({0xFF, 0x00, 0x00, 0x02}), 0, "", "RLG 0\n\n"},
        {bin({0x40, 0x00, 0x9F, 0x12, 0xE0, 0x00, 0x00, 0x02, 0xFF, 0xFF}), 0, "", "REG 00 02\nEND\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.input));
        run_result res = decode(r.input);
        EXPECT_EQ(res.rc, r.rc);
        EXPECT_EQ(res.err, r.err);
        std::string tail = r.out_tail;
        ASSERT_GE(res.out.size(), tail.size());
        EXPECT_EQ(res.out.substr(res.out.size() - tail.size()), tail) << res.out;
    }
}

// ------------------------------------------------------------ the chip

uint16_t mix(unsigned a, unsigned b, unsigned c) { return ay_mix_table[(a * 16 + b) * 16 + c]; }

TEST(AyMix, ListedValuesSymmetryGrowth) {
    const uint16_t one[16] = {0, 120, 251, 385, 598, 840, 1258, 1725, 2536, 3483, 5151, 7054, 10367, 14634, 22931, 34469};
    const uint16_t diag[16] = {0, 453, 863, 1276, 1916, 2640, 3854, 5177, 7432, 9829, 14111, 18672, 26557, 35434, 49971, 65119};
    for (unsigned l = 0; l < 16; ++l) {
        EXPECT_EQ(mix(l, 0, 0), one[l]) << l;
        EXPECT_EQ(mix(l, l, l), diag[l]) << l;
    }
    EXPECT_EQ(mix(15, 15, 0), 55377);
    EXPECT_EQ(mix(12, 12, 0), 19431);
    EXPECT_EQ(mix(15, 14, 13), 51542);
    for (unsigned a = 0; a < 16; ++a)
        for (unsigned b = 0; b < 16; ++b)
            for (unsigned c = 0; c < 16; ++c) {
                const uint16_t v = mix(a, b, c);
                ASSERT_EQ(v, mix(a, c, b));
                ASSERT_EQ(v, mix(b, a, c));
                ASSERT_EQ(v, mix(c, b, a));
                if (c < 15) {
                    ASSERT_LT(v, mix(a, b, c + 1)) << a << b << c;
                }
            }
    EXPECT_LT(mix(15, 15, 0), 2 * mix(15, 0, 0));  // not the sum of the channels
}

// A sink that keeps every offset-binary sample.
struct capture_sink : sound_sink {
    std::vector<uint16_t> got;
};
int capture_write(void* ext, const uint16_t* s, uint32_t n) {
    auto* c = static_cast<capture_sink*>(static_cast<sound_sink*>(ext));
    c->got.insert(c->got.end(), s, s + n);
    return 0;
}

struct chip_fixture {
    capture_sink sink;
    ay_chip ay;
    explicit chip_fixture(uint32_t srate = 50000) {
        sink.write = capture_write;
        sink.channels = 1;
        sink.srate = srate;
        ay_init(&ay, srate);
        ay.sink = &sink;
        for (unsigned r = 0; r < 16; ++r) ay_write(&ay, r, 0);
        for (int k = 0; k < 3; ++k) ay.tone_count[k] = 1;
        ay.noise_count = ay.env_count = 1;
    }
    void tick(unsigned n = 1) { ay_run(&ay, 32 * n); }
};

TEST(AyChip, ToneSquareWave) {
    // 250000 / (2 x 254) = 492 Hz at level 15; at 50 kHz one sample per 5 ticks.
    chip_fixture f;
    ay_write(&f.ay, 0, 0xFE);
    ay_write(&f.ay, 1, 0);
    ay_write(&f.ay, 7, 0x3E);
    ay_write(&f.ay, 8, 15);
    ay_advance(&f.ay, 1000000);
    ay_flush(&f.ay);
    std::vector<uint16_t>& s = f.sink.got;
    ASSERT_NEAR(double(s.size()), 50000, 2);
    std::vector<uint16_t> levels = s;
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    EXPECT_EQ(levels, (std::vector<uint16_t>{0x8000, 0xA1A9}));
    size_t rises = 0, first = 0, last = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] == 0x8000 && s[i] == 0xA1A9) {
            if (!rises) first = i;
            last = i;
            ++rises;
        }
    EXPECT_NEAR(double(rises - 1) * 50000 / double(last - first), 250000.0 / 508, 0.5);
}

TEST(AyChip, FastToneSitsOneStepLower) {
    struct row {
        uint8_t period, mixer;
        unsigned level;
    };
    const row rows[] = {
        {3, 0x3E, 14},  // tone enabled, period 3: held high, one step lower
        {4, 0x3E, 14},
        {1, 0x3E, 14},
        {3, 0x3F, 15},  // tone disabled: full level
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.period));
        chip_fixture f;
        ay_write(&f.ay, 0, r.period);
        ay_write(&f.ay, 7, r.mixer);
        ay_write(&f.ay, 8, 15);
        ay_advance(&f.ay, 10000);
        ay_flush(&f.ay);
        ASSERT_FALSE(f.sink.got.empty());
        for (uint16_t v : f.sink.got) ASSERT_EQ(v, (mix(r.level, 0, 0) >> 2) + 0x8000);
    }
}

// Envelope level (as the channel sees it) over three segments per shape.
TEST(AyChip, EnvelopeShapes) {
    enum seg { DN, UP, LO, HI };
    const seg shapes[16][3] = {
        {DN, LO, LO}, {DN, LO, LO}, {DN, LO, LO}, {DN, LO, LO}, {UP, LO, LO}, {UP, LO, LO},
        {UP, LO, LO}, {UP, LO, LO}, {DN, DN, DN}, {DN, LO, LO}, {DN, UP, DN}, {DN, HI, HI},
        {UP, UP, UP}, {UP, HI, HI}, {UP, DN, UP}, {UP, LO, LO},
    };
    for (unsigned shape = 0; shape < 16; ++shape) {
        SCOPED_TRACE(shape);
        chip_fixture f;
        ay_write(&f.ay, 11, 1);
        ay_write(&f.ay, 13, uint8_t(shape));
        for (unsigned t = 0; t < 96; ++t) {
            unsigned j = t % 32, want = 0;
            switch (shapes[shape][t / 32]) {
            case DN: want = 15 - j / 2; break;
            case UP: want = j / 2; break;
            case LO: want = 0; break;
            case HI: want = 15; break;
            }
            ASSERT_EQ((f.ay.env_level >> 1) & 15, want) << "tick " << t;
            f.tick();
        }
    }
}

TEST(AyChip, EnvelopeDrivesTheChannelAndItsPeriod) {
    // Shape 12 (rising saw) with period 10: one cycle every 32 x 10 ticks.
    chip_fixture f(250000);
    ay_write(&f.ay, 7, 0x3F);
    ay_write(&f.ay, 8, 0x10);
    ay_write(&f.ay, 11, 10);
    ay_write(&f.ay, 13, 12);
    ay_advance(&f.ay, 4 * 320 * 10);
    ay_flush(&f.ay);
    std::vector<uint16_t>& s = f.sink.got;
    ASSERT_GE(s.size(), 3200u);
    std::vector<size_t> drops;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] < s[i - 1]) drops.push_back(i);
    ASSERT_GE(drops.size(), 9u);
    for (size_t i = 1; i < drops.size(); ++i) EXPECT_EQ(drops[i] - drops[i - 1], 320u);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), (mix(15, 0, 0) >> 2) + 0x8000);
}

TEST(AyChip, NoiseIsIrregular) {
    chip_fixture f;
    ay_write(&f.ay, 6, 1);
    ay_write(&f.ay, 7, 0x37);  // noise only on A
    ay_write(&f.ay, 8, 15);
    ay_advance(&f.ay, 200000);
    ay_flush(&f.ay);
    std::vector<uint16_t>& s = f.sink.got;
    size_t high = std::count(s.begin(), s.end(), uint16_t((mix(15, 0, 0) >> 2) + 0x8000));
    EXPECT_GT(high, s.size() / 4);
    EXPECT_LT(high, s.size() * 3 / 4);
    std::vector<size_t> runs;
    for (size_t i = 1, n = 1; i < s.size(); ++i, ++n)
        if (s[i] != s[i - 1]) {
            runs.push_back(n);
            n = 0;
        }
    std::sort(runs.begin(), runs.end());
    EXPECT_GT(runs.back(), 4 * runs.front());
}

TEST(AyChip, SilenceStopsSynthesisUntilRearmed) {
    chip_fixture f(48000);
    // Nothing playing: two seconds of samples, then none, however long.
    ay_advance(&f.ay, 60ull * 1000000);
    EXPECT_NEAR(double(f.sink.got.size()), 2.0 * 48000, 1);
    EXPECT_EQ(f.ay.silence, 0u);
    size_t n = f.sink.got.size();
    ay_write(&f.ay, 0, 0x40);  // a tone period alone does not re-arm
    ay_advance(&f.ay, 1000000);
    EXPECT_EQ(f.sink.got.size(), n);

    struct row {
        unsigned reg;
        uint8_t value;
        bool rearms;
    };
    const row rows[] = {
        {8, 0, false},     // unchanged volume
        {8, 9, true},      // changed volume
        {7, 0x3F, false},  // channels only switched off
        {7, 0x08, true},   // channel bits 1 -> 0
        {7, 0x08, false},  // unchanged
        {7, 0xC8, false},  // port direction bits do not count
        {13, 0, true},     // any envelope shape write
        {11, 5, false},
        {14, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "R" << r.reg << " = " << int(r.value));
        f.ay.silence = 0;
        ay_write(&f.ay, r.reg, r.value);
        EXPECT_EQ(f.ay.silence != 0, r.rearms);
    }
}

TEST(AyChip, HighpassRemovesDc) {
    chip_fixture f;
    f.ay.highpass = 1;
    ay_write(&f.ay, 7, 0x3F);
    ay_write(&f.ay, 8, 15);  // a constant level: pure DC
    ay_advance(&f.ay, 1000000);
    ay_flush(&f.ay);
    std::vector<uint16_t>& s = f.sink.got;
    ASSERT_GT(s.size(), 40000u);
    EXPECT_GT(s[1], 0x8000 + 8000);
    EXPECT_NEAR(double(s[40000]), 0x8000, 2);
}

TEST(AyChip, LowpassSmoothsTheTone) {
    chip_fixture f;
    f.ay.lowpass = 500;
    snd_lowpass_init(&f.ay.filter, 500, 50000);
    ay_write(&f.ay, 0, 10);  // 12.5 kHz
    ay_write(&f.ay, 7, 0x3E);
    ay_write(&f.ay, 8, 15);
    ay_advance(&f.ay, 200000);
    ay_flush(&f.ay);
    std::vector<uint16_t>& s = f.sink.got;
    ASSERT_GT(s.size(), 9000u);
    auto [lo, hi] = std::minmax_element(s.begin() + 5000, s.end());
    EXPECT_LT(*hi - *lo, 200);
}

}  // namespace
