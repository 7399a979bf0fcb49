#include <gtest/gtest.h>

#include <cstring>

#include "tape/tape_formats.h"
#include "tape_test_util.h"

namespace {

// Every test here starts from the default conversion clocks.
class Foreign : public testing::Test {
protected:
    void SetUp() override { tape_clocks = tape_clock_settings{}; }
    void TearDown() override { tape_clocks = tape_clock_settings{}; }
};

using bytes = std::vector<uint8_t>;

template <class R>
tape_ptr read_with(R reader, const bytes& b, std::string* err = nullptr) {
    FILE* f = std::tmpfile();
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    tape_ptr img;
    std::string e = capture_stderr([&] { img = reader(f); });
    std::fclose(f);
    if (err) *err = e;
    return img;
}

template <class W>
bytes write_with(W writer, const tape_image* img) {
    FILE* f = std::tmpfile();
    EXPECT_EQ(writer(f, img), 0);
    bytes out;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

void le16(bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void le32(bytes& b, uint32_t v) {
    le16(b, v);
    le16(b, v >> 16);
}
void tag(bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

bytes fmt_chunk(uint32_t format, uint32_t channels, uint32_t rate, uint32_t bits) {
    bytes b;
    tag(b, "fmt ");
    le32(b, 16);
    le16(b, format);
    le16(b, channels);
    le32(b, rate);
    le32(b, rate * channels * ((bits + 7) / 8));
    le16(b, channels * ((bits + 7) / 8));
    le16(b, bits);
    return b;
}

bytes riff(const std::vector<bytes>& chunks) {
    bytes body;
    tag(body, "WAVE");
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    bytes b;
    tag(b, "RIFF");
    le32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

bytes data16(const std::vector<int16_t>& samples) {
    bytes b;
    tag(b, "data");
    le32(b, uint32_t(samples.size() * 2));
    for (int16_t s : samples) le16(b, uint16_t(s));
    return b;
}

bytes wav16(uint32_t rate, const std::vector<int16_t>& samples) {
    return riff({fmt_chunk(1, 1, rate, 16), data16(samples)});
}

bytes tap_file(uint8_t version, const bytes& data, const char* sig = "C64-TAPE-RAW") {
    bytes b(sig, sig + 12);
    b.push_back(version);
    b.insert(b.end(), 3, 0);
    le32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

}  // namespace

// ---- Commodore raw tape ----

TEST_F(Foreign, TapReads) {
    tape_clocks.tap_clock = 1000;
    struct row {
        const char* what;
        bytes file;
        pulse_list want;
    } rows[] = {
        {"v0 byte", tap_file(0, {0x30}), {{192, -1}, {192, 1}}},
        {"v1 byte", tap_file(1, {0x30}), {{192, -1}, {192, 1}}},
        {"v2 halves", tap_file(2, {0x30, 0x10, 0x20}), {{384, -1}, {128, 1}, {256, -1}}},
        {"v0 zero", tap_file(0, {0x00}), {{1024, -1}, {1024, 1}}},
        {"v1 long", tap_file(1, {0x00, 0x00, 0x10, 0x00}), {{2048, -1}, {2048, 1}}},
        {"v2 long", tap_file(2, {0x00, 0x01, 0x00, 0x00, 0x01}), {{1, -1}, {8, 1}}},
        {"C16 signature", tap_file(1, {0x01}, "C16-TAPE-RAW"), {{4, -1}, {4, 1}}},
        {"no data", tap_file(1, {}), {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto img = read_with(ctap_read, r.file);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->clock, 1000u);
        EXPECT_EQ(pulses_of(img.get()), r.want);
    }
}

TEST_F(Foreign, TapMalformed) {
    bytes cut = tap_file(1, {0x30, 0x30});
    cut.pop_back();
    struct row {
        const char* what;
        bytes file;
    } rows[] = {
        {"empty", {}},
        {"short header", [] { bytes b = tap_file(1, {}); b.pop_back(); return b; }()},
        {"bad signature", tap_file(1, {0x30}, "C65-TAPE-RAW")},
        {"version 3", tap_file(3, {0x30})},
        {"data cut short", cut},
        {"long value past the count", tap_file(1, {0x30, 0x00, 0x10})},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(read_with(ctap_read, r.file));
    }
}

TEST_F(Foreign, TapWrites) {
    struct row {
        const char* what;
        pulse_list pulses;
        bytes data;
    } rows[] = {
        {"one cycle", {{192, -1}, {192, 1}}, {0x30}},
        {"remainder carried", {{100, -1}, {5, 1}, {100, -1}, {3, 1}}, {13, 13}},
        {"high then silence in one cycle", {{8, -1}, {8, 1}, {8, 0}}, {3}},
        {"starts high", {{16, 1}, {16, -1}, {16, 1}}, {2, 4}},
        {"long cycle", {{2048, -1}, {2048, 1}}, {0x00, 0x00, 0x10, 0x00}},
        {"tiny cycle joins the next", {{3, -1}, {2, 1}, {20, -1}, {20, 1}}, {5}},
        {"cycle beyond three bytes", {{0x1000000, 0}}, {0x00, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto img = image_of(985248, r.pulses);
        bytes file = write_with(ctap_write, img.get());
        EXPECT_EQ(file, tap_file(1, r.data));
    }
}

TEST_F(Foreign, TapRoundTrip) {
    auto img = image_of(985248, {{192, -1}, {192, 1}, {264, -1}, {264, 1}, {3000, -1}, {3000, 1}});
    auto back = read_with(ctap_read, write_with(ctap_write, img.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(pulses_of(back.get()), pulses_of(img.get()));
}

// ---- IBM PC cassette bits ----

TEST_F(Foreign, CasReadsAndWritesBits) {
    auto img = read_with(pccas_read, {0x80});
    ASSERT_TRUE(img);
    EXPECT_EQ(img->clock, 1193182u);
    pulse_list want = {{596, -1}, {597, 1}};
    for (int i = 0; i < 7; ++i) {
        want.emplace_back(298, -1);
        want.emplace_back(298, 1);
    }
    EXPECT_EQ(pulses_of(img.get()), want);
    EXPECT_EQ(write_with(pccas_write, img.get()), (bytes{0x80}));

    bytes data = {0x00, 0xFF, 0x5A, 0xC3};
    auto more = read_with(pccas_read, data);
    ASSERT_TRUE(more);
    EXPECT_EQ(write_with(pccas_write, more.get()), data);
}

TEST_F(Foreign, CasWriterPadsAndTurnsSilenceIntoZeros) {
    // 1193182 ticks: P0 = 596. A silence of 3 x 596 gives three 0 bits, then
    // one 1 cycle: 0001 padded to a byte.
    auto img = image_of(1193182, {{3 * 596 + 10, 0}, {596, -1}, {597, 1}});
    EXPECT_EQ(write_with(pccas_write, img.get()), (bytes{0x10}));
    EXPECT_EQ(write_with(pccas_write, image_of(1, {{5, 1}}).get()), bytes{});  // no bit fits
}

// ---- raw PCM ----

TEST_F(Foreign, PcmReads) {
    struct row {
        const char* what;
        uint32_t polarity;
        bytes file;
        pulse_list want;
    } rows[] = {
        {"levels", 1, {0x10, 0x10, 0xF0, 0xF0}, {{54, 1}, {27, -1}}},
        {"swapped polarity", 0, {0x10, 0x10, 0xF0, 0xF0}, {{54, -1}, {27, 1}}},
        {"silence", 1, {0x00, 0x00, 0x7F}, {{54, 0}}},
        {"one byte", 1, {0x10}, {}},
        {"empty", 1, {}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        tape_clocks.pcm_polarity = r.polarity;
        auto img = read_with(pcm_tape_read, r.file);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->clock, 1193182u);
        EXPECT_EQ(pulses_of(img.get()), r.want);
    }
}

TEST_F(Foreign, PcmWrites) {
    auto img = image_of(88200, {{4, -1}, {3, 1}, {3, 0}});
    // 4, 3 and 3 ticks at 88200 Hz become 2, 1 and 2 samples at 44100 Hz.
    EXPECT_EQ(write_with(pcm_tape_write, img.get()), (bytes{0xC0, 0xC0, 0x40, 0x40, 0x40}));
    tape_clocks.pcm_polarity = 0;
    EXPECT_EQ(write_with(pcm_tape_write, img.get()), (bytes{0x40, 0x40, 0xC0, 0xC0, 0xC0}));
}

// ---- WAV ----

TEST_F(Foreign, WavZeroCrossings) {
    tape_clocks.wav_clock = 44100 * 100;  // 100 ticks per sample
    struct row {
        const char* what;
        bytes file;
        pulse_list want;
    } rows[] = {
        // Each sample ends its period: the crossing midway between the
        // second +1000 (at 200 ticks) and the first -1000 lies at 250. The
        // empty run before the first sample is a silence of 0 ticks.
        {"midway", wav16(44100, {1000, 1000, -1000, -1000}), {{0, 0}, {250, 1}, {150, -1}}},
        {"three quarters in", wav16(44100, {3000, 3000, -1000, -1000}), {{0, 0}, {275, 1}, {125, -1}}},
        // The last run is never silenced.
        {"small peak is silence", wav16(44100, {200, 200, -1000, -1000, 100, 100}),
         {{216, 0}, {274, -1}, {110, 1}}},
        {"leading zeros are silence", wav16(44100, {0, 0, -1000, -1000}), {{200, 0}, {200, -1}}},
        {"8-bit samples", riff({fmt_chunk(1, 1, 44100, 8), [] {
                                    bytes b;
                                    tag(b, "data");
                                    le32(b, 4);
                                    for (uint8_t s : {0xC0, 0xC0, 0x40, 0x40}) b.push_back(s);
                                    return b;
                                }()}),
         {{0, 0}, {250, 1}, {150, -1}}},
        {"first channel of two", riff({fmt_chunk(1, 2, 44100, 16), data16({1000, -5, 1000, -5, -1000, 5, -1000, 5})}),
         {{0, 0}, {250, 1}, {150, -1}}},
        {"other chunks skipped", riff({fmt_chunk(1, 1, 44100, 16), [] {
                                           bytes b;
                                           tag(b, "LIST");
                                           le32(b, 3);
                                           b.insert(b.end(), {1, 2, 3, 0});  // padded to even
                                           return b;
                                       }(),
                                       data16({1000, 1000, -1000, -1000})}),
         {{0, 0}, {250, 1}, {150, -1}}},
        {"no samples", riff({fmt_chunk(1, 1, 44100, 16), data16({})}), {}},
        {"nothing after the header", riff({}), {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto img = read_with(wav_tape_read, r.file);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->clock, 4410000u);
        EXPECT_EQ(pulses_of(img.get()), r.want);
    }
}

TEST_F(Foreign, WavExtensibleFormat) {
    bytes ext;
    tag(ext, "fmt ");
    le32(ext, 40);
    le16(ext, 0xFFFE);
    le16(ext, 1);
    le32(ext, 44100);
    le32(ext, 88200);
    le16(ext, 2);
    le16(ext, 16);
    le16(ext, 22);                // extension size
    le16(ext, 16);                // valid bits
    le32(ext, 4);                 // channel mask
    le16(ext, 1);                 // sub-format: PCM
    ext.insert(ext.end(), 14, 0);
    auto img = read_with(wav_tape_read, riff({ext, data16({1000, 1000, -1000, -1000})}));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->count, 3u);  // 0-tick silence, high, low
}

TEST_F(Foreign, WavMalformed) {
    bytes good = wav16(44100, {1000, -1000});
    bytes not_riff = good;
    not_riff[0] = 'X';
    bytes small_n = good;
    small_n[4] = 3;
    small_n[5] = small_n[6] = small_n[7] = 0;
    bytes cut = good;
    cut.pop_back();
    bytes big_chunk = good;
    big_chunk[40] = 0xFF;  // data length beyond the RIFF size
    struct row {
        const char* what;
        bytes file;
        const char* err;
    } rows[] = {
        {"empty", {}, ""},
        {"not RIFF", not_riff, ""},
        {"RIFF size below 4", small_n, ""},
        {"data cut short", cut, ""},
        {"chunk larger than the file says", big_chunk, ""},
        {"float samples", riff({fmt_chunk(3, 1, 44100, 32), data16({1})}), "wav: unsupported sample format (3)"},
        {"data before fmt", riff({data16({1}), fmt_chunk(1, 1, 44100, 16)}), ""},
        {"two fmt chunks", riff({fmt_chunk(1, 1, 44100, 16), fmt_chunk(1, 1, 44100, 16), data16({1})}), ""},
        {"rate 0", riff({fmt_chunk(1, 1, 0, 16), data16({1})}), ""},
        {"no channels", riff({fmt_chunk(1, 0, 44100, 16), data16({1})}), ""},
        {"24 bits", riff({fmt_chunk(1, 1, 44100, 24), data16({1})}), ""},
        {"frame over 256 bytes", riff({fmt_chunk(1, 200, 44100, 16), data16({1})}), ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string err;
        EXPECT_FALSE(read_with(wav_tape_read, r.file, &err));
        EXPECT_EQ(err, r.err);
    }
}

TEST_F(Foreign, WavWriterSamples) {
    struct row {
        const char* what;
        uint32_t clock;
        pulse_list pulses;
        std::vector<int16_t> samples;
    } rows[] = {
        {"one tick", 1193182, {{1, 1}}, {}},
        {"thirteen ticks", 1193182, {{13, 1}}, {0}},
        // At the sample rate itself every tick is a sample; the first of a
        // pulse blends nothing in because the phase starts at 0 each time.
        {"square", 48000, {{2, 1}, {2, -1}}, {16384, 16384, -16384, -16384}},
        // At twice the rate the low pulse starts halfway through a period:
        // its first sample is half the previous high and half low.
        {"blend", 96000, {{3, 1}, {3, -1}, {2, 0}}, {16384, 0, -16384, 0}},
        {"blend, then the closing 0", 96000, {{3, -1}, {2, 0}}, {-16384, -8192, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto img = image_of(r.clock, r.pulses);
        bytes file = write_with(wav_tape_write, img.get());
        ASSERT_EQ(file.size(), 44 + 2 * r.samples.size());
        bytes want = riff({fmt_chunk(1, 1, 48000, 16), data16(r.samples)});
        EXPECT_EQ(file, want);
    }
}

TEST_F(Foreign, WavRoundTrip) {
    tape_clocks.wav_clock = 3500000;
    pulse_list p;
    for (int i = 0; i < 20; ++i) {
        p.emplace_back(2168, -1);
        p.emplace_back(2168, 1);
    }
    auto img = image_of(3500000, p);
    auto back = read_with(wav_tape_read, write_with(wav_tape_write, img.get()));
    ASSERT_TRUE(back);
    // The first sample is nonzero, so a silence of 0 ticks comes first.
    ASSERT_EQ(back->count, img->count + 1);
    EXPECT_EQ(back->pulses[0], tape_level_code(0));
    // Pulse edges come back within one sample period (73 ticks at 48 kHz).
    for (uint32_t i = 1; i + 1 < img->count; ++i) {
        int diff = int(tape_pulse_duration(back->pulses[i + 1])) - 2168;
        EXPECT_LE(std::abs(diff), 73) << "pulse " << i;
        EXPECT_EQ(tape_pulse_level(back->pulses[i + 1]), tape_pulse_level(img->pulses[i]));
    }
}

TEST_F(Foreign, LoadAndSaveByExtension) {
    temp_dir dir;
    auto img = image_of(1193182, {{596, -1}, {597, 1}, {298, -1}, {298, 1}});
    // A .tap file that is a Commodore tape stays one when it is replaced.
    put_file(dir.file("a.tap"), std::string("C64-TAPE-RAW"));
    for (const char* name : {"a.cas", "a.PCM", "a.tap", "a.wav", "a.txt", "a.wvl"}) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        ASSERT_EQ(tape_save(path.c_str(), img.get()), 0);
        auto back = tape_load(path.c_str());
        ASSERT_TRUE(back);
        EXPECT_GT(back->count, 0u);
    }
}

// Every reader, given every truncation and many single-byte changes of a
// valid file, either loads or fails; none crashes or reads out of bounds.
TEST_F(Foreign, ReadersSurviveDamage) {
    auto img = image_of(3500000, {{855, -1}, {855, 1}, {3500000, 0}, {2168, -1}, {2168, 1}, {0x123456, -1}});
    img->comment = "note";
    temp_dir dir;
    put_file(dir.file("d.tap"), std::string("C64-TAPE-RAW"));  // stays a Commodore tape
    for (const char* name : {"d.wvl", "d.txt", "d.wav", "d.pcm", "d.tap", "d.cas"}) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        ASSERT_EQ(tape_save(path.c_str(), img.get()), 0);
        bytes good = file_bytes(path);
        if (good.size() > 4096) good.resize(4096);
        uint32_t seed = 12345;
        auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
        for (size_t cut = 0; cut <= good.size(); cut += 1 + good.size() / 200) {
            put_file(path, bytes(good.begin(), good.begin() + long(cut)));
            capture_stderr([&] { tape_load(path.c_str()); });
        }
        for (int i = 0; i < 300; ++i) {
            bytes b = good;
            if (b.empty()) break;
            b[rnd() % b.size()] = uint8_t(rnd());
            if (i % 3 == 0) b[rnd() % b.size()] = uint8_t(rnd());
            put_file(path, b);
            capture_stderr([&] { tape_load(path.c_str()); });
        }
    }
}

// Outputs over 4 GiB are refused with a message before a byte is written;
// the sizes counted for that match what the writers produce.
TEST_F(Foreign, OutputSizeIsCheckedBeforeWriting) {
    struct writer {
        tape_type type;
        int (*write)(FILE*, const tape_image*);
        const char* name;
    };
    const writer writers[] = {{TAPE_PCM, pcm_tape_write, "pcm"},
                              {TAPE_WAV, wav_tape_write, "wav"},
                              {TAPE_TAP, ctap_write, "tap"},
                              {TAPE_CAS, pccas_write, "cas"}};
    // Days of signal: "WVL 0 -6" (2^32 - 6 ticks at clock 1) for PCM and
    // WAV, a silence of 2^46 ticks at 3.5 MHz for CAS, 2^54 ticks for TAP
    // (written in ticks, 4 bytes per 2^24).
    auto long_image = [](uint32_t clock, uint64_t ticks, int level) {
        tape_ptr img = image_of(clock, {});
        tape_add_long(img.get(), ticks, level);
        tape_add_pulse(img.get(), 10, -level);
        return img;
    };
    tape_ptr small = image_of(1193182, {{298, -1}, {298, 1}, {596, -1}, {597, 1}, {100000, 0},
                                        {30000000, -1}, {300, 1}});
    for (const auto& w : writers) {
        tape_ptr huge = w.type == TAPE_TAP   ? long_image(1, uint64_t(1) << 54, -1)
                        : w.type == TAPE_CAS ? long_image(3500000, uint64_t(1) << 46, 0)
                                             : long_image(1, 4294967290u, -1);
        FILE* f = std::tmpfile();
        int rc = 0;
        std::string err = capture_stderr([&] { rc = w.write(f, huge.get()); });
        EXPECT_EQ(rc, 1) << w.name;
        EXPECT_EQ(std::ftell(f), 0) << w.name;
        EXPECT_NE(err.find(std::string(w.name) + ": the output would"), std::string::npos) << err;
        EXPECT_NE(err.find("limit of 4 GiB"), std::string::npos) << err;
        std::fclose(f);
        EXPECT_GT(tape_output_size(w.type, huge.get()), TAPE_MAX_OUTPUT) << w.name;

        uint64_t size = tape_output_size(w.type, small.get());
        uint64_t written = write_with(w.write, small.get()).size();
        if (w.type == TAPE_WAV)  // the final half sample is counted whether due or not
            EXPECT_TRUE(size == written || size == written + 2) << size << " " << written;
        else
            EXPECT_EQ(size, written) << w.name;
    }
}
