#include "sound/speaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "common/log.h"
#include "wav_reader.h"

namespace {

constexpr uint32_t CPU = 3500000;

// A machine as far as the speaker sees it: a cycle counter and a bit.
struct fake_machine {
    uint32_t cycles = 0;
    std::unique_ptr<spk_sampler> spk = std::make_unique<spk_sampler>();

    static uint32_t clock(void* ext) { return static_cast<fake_machine*>(ext)->cycles; }

    explicit fake_machine(const std::string& driver, uint32_t volume = 500, uint32_t lowpass = 0,
                          uint32_t srate = 44100) {
        log_init();
        log_get_sink(0)->level = LOG_ERROR;  // no start-up summary lines
        spk_init(spk.get(), CPU, clock, this);
        spk_configure(spk.get(), driver.empty() ? nullptr : driver.c_str(), volume, srate, lowpass);
    }
    // Runs n cycles with the run loop's periodic update.
    void run(uint32_t n) {
        while (n > 0) {
            uint32_t to_tick = 16384 - cycles % 16384;
            uint32_t k = std::min(n, to_tick);
            cycles += k;
            n -= k;
            if (cycles % 16384 == 0) spk_update(spk.get());
        }
    }
    // A square wave: the bit toggles every half period for `seconds`.
    void square(double freq, double seconds) {
        const double half = CPU / freq / 2;
        const uint32_t toggles = uint32_t(seconds * freq * 2);
        double t = 0;
        uint32_t start = cycles;
        for (uint32_t i = 0; i < toggles; ++i) {
            spk_set_bit(spk.get(), int(i & 1) ^ 1);
            t += half;
            run(uint32_t(std::lround(t)) - (cycles - start));
        }
        spk_set_bit(spk.get(), 0);
    }
};

TEST(Speaker, SquareWavePitchAndDuration) {
    temp_dir dir;
    const std::string name = dir.file("beep.wav");
    struct row {
        double freq, seconds;
    };
    const row rows[] = {{440, 1.0}, {1000, 0.5}, {125, 2.0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.freq);
        {
            fake_machine m("wav:wav=" + name);
            ASSERT_TRUE(m.spk->sink);
            m.square(r.freq, r.seconds);
            spk_close(m.spk.get());
        }
        wav_data w = read_wav(name);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.srate, 44100u);
        EXPECT_EQ(w.channels, 1u);
        EXPECT_EQ(w.data_size, 2 * w.samples.size());
        // 1/16 s of silence first, then the tone.
        const size_t lead = 44100 / 16;
        ASSERT_GT(w.samples.size(), lead);
        for (size_t i = 0; i < lead; ++i) ASSERT_EQ(w.samples[i], 0) << i;
        EXPECT_NE(w.samples[lead], 0);
        std::vector<size_t> x = rising_crossings(w.samples, lead, w.samples.size());
        EXPECT_NEAR(crossing_frequency(x, 44100), r.freq, r.freq * 0.005);
        double heard = double(x.back() - x.front()) / 44100 + 1 / r.freq;
        EXPECT_NEAR(heard, r.seconds, 0.01);
        EXPECT_NEAR(double(w.samples.size() - lead) / 44100, r.seconds, 0.02);
    }
}

TEST(Speaker, NoActivityNoSamples) {
    temp_dir dir;
    const std::string name = dir.file("quiet.wav");
    {
        fake_machine m("wav:wav=" + name);
        m.run(CPU * 2);
        spk_set_bit(m.spk.get(), 0);  // the bit does not change: no level
        m.run(CPU);
        EXPECT_EQ(m.spk->active, 0);
        EXPECT_EQ(m.spk->count, 0u);
        spk_close(m.spk.get());
    }
    wav_data w = read_wav(name);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.data_size, 0u);
}

TEST(Speaker, IdleTimeoutEndsSamplingAndRestartsWithLeadIn) {
    temp_dir dir;
    const std::string name = dir.file("idle.wav");
    size_t first = 0;
    {
        fake_machine m("wav:wav=" + name);
        spk_set_bit(m.spk.get(), 1);
        m.run(CPU / 10);
        spk_set_bit(m.spk.get(), 0);
        EXPECT_EQ(m.spk->active, 1);
        // Held for more than five seconds: flushed, inactive, no growth.
        m.run(CPU * 6);
        EXPECT_EQ(m.spk->active, 0);
        EXPECT_EQ(m.spk->count, 0u);
        first = m.spk->sink->wav_bytes / 2;
        m.run(CPU * 3);
        EXPECT_EQ(m.spk->sink->wav_bytes / 2, first);
        // The next change starts over with a lead-in.
        spk_set_bit(m.spk.get(), 1);
        m.run(CPU / 10);
        spk_close(m.spk.get());
    }
    wav_data w = read_wav(name);
    ASSERT_TRUE(w.ok);
    // About 5.1 s of samples, then the new start.
    EXPECT_NEAR(double(first) / 44100, 44100.0 / 16 / 44100 + 5.1, 0.05);
    for (size_t i = first; i < first + 2756; ++i) ASSERT_EQ(w.samples[i], 0) << i;
    EXPECT_NE(w.samples[first + 2756], 0);
}

TEST(Speaker, HeldLevelDecays) {
    temp_dir dir;
    const std::string name = dir.file("decay.wav");
    {
        fake_machine m("wav:wav=" + name);
        spk_set_bit(m.spk.get(), 1);
        m.run(CPU / 2);
        spk_set_bit(m.spk.get(), 1);
        spk_close(m.spk.get());
    }
    wav_data w = read_wav(name);
    ASSERT_TRUE(w.ok);
    const size_t s0 = 2756 + 10;  // past the smoothing's rise
    const double a = w.samples[s0], b = w.samples[s0 + 256];
    EXPECT_GT(a, 15000);
    EXPECT_NEAR(b / a, std::exp(-1.0), 0.02);
    EXPECT_LT(std::abs(w.samples.back()), 100);  // faded to the centre
}

// The sampler's arithmetic one cycle at a time, with no shortcuts: the
// speaker rests at the centre, sound starts at the first toggle.
std::vector<int16_t> reference_samples(const std::vector<uint32_t>& toggles, uint32_t end,
                                       uint32_t srate, uint16_t low, uint16_t high) {
    std::vector<int16_t> out(srate / 16, 0);
    uint32_t e = 0x8000, level = 0x8000, acc = 0, bit = 0;
    size_t next = 0;
    for (uint32_t c = toggles[0]; c < end; ++c) {
        if (next < toggles.size() && toggles[next] == c) {
            bit ^= 1;
            level = bit ? high : low;
            ++next;
        }
        e = (e * 250 + level * 6) >> 8;
        acc += srate;
        if (acc >= CPU) {
            out.push_back(int16_t(int32_t(e) - 0x8000));
            acc -= CPU;
            level = level >= 0x8000 ? (level * 255 + 0x8000) >> 8 : (level * 255 + 0x80FF) >> 8;
        }
    }
    return out;
}

// Toggles after gaps of `min` plus up to `spread` cycles, every 50th gap
// up to `hold` long (where the level settles and decays).
std::vector<uint32_t> random_toggles(uint32_t seed, int count, uint32_t min, uint32_t spread,
                                     uint32_t hold) {
    std::vector<uint32_t> toggles;
    uint32_t c = 1000;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        c += min + (seed >> 8) % (i % 50 == 0 ? hold : spread);
        toggles.push_back(c);
    }
    return toggles;
}

TEST(Speaker, SamplesMatchTheCycleByCycleArithmetic) {
    temp_dir dir;
    struct row {
        uint32_t volume, srate, seed, min, spread, hold;
    };
    const row rows[] = {
        {500, 44100, 7, 100, 9000, 300000},    // irregular, long holds
        {500, 44100, 3, 1, 400, 40000},        // dense: the filter never settles
        {1000, 48000, 11, 20, 3000, 100000},   // full swing
        {250, 22050, 5, 50, 2000, 200000},
        {37, 11025, 9, 1, 150, 1000},          // many toggles per sample
        {999, 31250, 13, 300, 60000, 900000},  // holds across many ticks
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "volume " << r.volume << " srate " << r.srate);
        const std::string name = dir.file("exact.wav");
        std::vector<uint32_t> toggles = random_toggles(r.seed, 300, r.min, r.spread, r.hold);
        const uint32_t end = toggles.back() + 200000;
        uint16_t low = 0, high = 0;
        {
            fake_machine m("wav:wav=" + name, r.volume, 0, r.srate);
            low = m.spk->low_level;
            high = m.spk->high_level;
            m.run(toggles[0]);
            for (uint32_t t : toggles) {
                m.run(t - m.cycles);
                spk_set_bit(m.spk.get(), m.spk->bit ^ 1);
            }
            m.run(end - m.cycles);
            spk_update(m.spk.get());
            spk_close(m.spk.get());
        }
        wav_data w = read_wav(name);
        ASSERT_TRUE(w.ok);
        std::vector<int16_t> want = reference_samples(toggles, end, r.srate, low, high);
        ASSERT_EQ(w.samples.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(w.samples[i], want[i]) << "sample " << i;
    }
}

// Silence before the first beep is the speaker at rest: sound takes up
// from the centre, and at volume 0 there is no sound at all.
TEST(Speaker, StartsFromRest) {
    temp_dir dir;
    for (uint32_t volume : {500u, 0u}) {
        SCOPED_TRACE(volume);
        const std::string name = dir.file("rest.wav");
        {
            fake_machine m("wav:wav=" + name, volume);
            EXPECT_EQ(m.spk->level, 0x8000);
            m.run(1000);
            spk_set_bit(m.spk.get(), 1);
            m.run(30);
            spk_set_bit(m.spk.get(), 0);
            m.run(CPU / 10);
            spk_close(m.spk.get());
        }
        wav_data w = read_wav(name);
        ASSERT_TRUE(w.ok);
        if (volume == 0) {
            EXPECT_EQ(w.data_size, 0u);
            continue;
        }
        ASSERT_GT(w.samples.size(), 2756u + 10);
        // 30 cycles up, then back down below the centre: the first sample
        // is near the centre, not a jump from the bottom.
        EXPECT_LT(std::abs(w.samples[2756]), 12000);
        EXPECT_LT(std::abs(w.samples.back()), 100);
    }
}

TEST(Speaker, VolumeLevels) {
    struct row {
        uint32_t volume;
        uint16_t low, high;
    };
    const row rows[] = {
        {500, 0x4000, 0xC000}, {1000, 0x0001, 0xFFFF}, {2000, 0x0001, 0xFFFF},
        {0, 0x8000, 0x8000},   {250, 0x6000, 0xA000},  {999, 0x0021, 0xFFDF},
        {65536 + 500, 0x4000, 0xC000},
    };
    spk_sampler spk;
    for (const row& r : rows) {
        SCOPED_TRACE(r.volume);
        spk_set_volume(&spk, r.volume);
        EXPECT_EQ(spk.low_level, r.low);
        EXPECT_EQ(spk.high_level, r.high);
    }
}

TEST(Speaker, ConfigureLogsAndSurvivesABadDriver) {
    FILE* log = std::tmpfile();
    ASSERT_TRUE(log);
    log_init();
    log_get_sink(0)->level = -1;  // keep stderr quiet
    log_add_sink(log, false, LOG_INFO);
    auto spk = std::make_unique<spk_sampler>();
    spk_init(spk.get(), CPU, nullptr, nullptr);
    EXPECT_EQ(spk_configure(spk.get(), "nosuch:wav=x.wav", 2000, 22050, 3000), 1);
    EXPECT_FALSE(spk->sink);
    EXPECT_EQ(spk->srate, 44100u);  // the rate stays when the driver fails
    EXPECT_EQ(spk->high_level, 0xFFFF);
    EXPECT_NE(spk->filter.b0, 8192);  // own filter set at 44100
    EXPECT_EQ(spk_configure(spk.get(), nullptr, 500, 22050, 0), 0);
    EXPECT_EQ(spk_configure(spk.get(), "", 500, 22050, 0), 1);  // configured, names nothing
    EXPECT_EQ(spk_configure(spk.get(), "null", 500, 22050, 0), 0);
    EXPECT_TRUE(spk->sink);
    EXPECT_EQ(spk->srate, 22050u);
    spk_close(spk.get());
    log_init();

    std::rewind(log);
    std::string text;
    int c;
    while ((c = std::getc(log)) != EOF) text.push_back(char(c));
    std::fclose(log);
    EXPECT_NE(text.find("SPEAKER:  volume=2000 srate=22050 lowpass=3000 driver=nosuch:wav=x.wav\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("*** setting sound driver failed (nosuch:wav=x.wav)\n"), std::string::npos);
    EXPECT_NE(text.find("driver=<none>\n"), std::string::npos);
    EXPECT_NE(text.find("lowpass=0 driver=\n"), std::string::npos);
    EXPECT_NE(text.find("*** setting sound driver failed ()\n"), std::string::npos);
}

TEST(Speaker, OwnLowpassSmoothsTheOutput) {
    temp_dir dir;
    double step[2];
    for (int lp : {0, 1}) {
        const std::string name = dir.file("lp.wav");
        {
            fake_machine m("wav:wav=" + name, 500, lp ? 2000 : 0);
            m.square(5000, 0.2);
            spk_close(m.spk.get());
        }
        wav_data w = read_wav(name);
        ASSERT_TRUE(w.ok);
        double peak = 0;
        for (size_t i = 3000; i < w.samples.size(); ++i) peak = std::max(peak, std::abs(double(w.samples[i])));
        step[lp] = peak;
    }
    EXPECT_LT(step[1], step[0] * 0.5);
}

}  // namespace

// A change stamped `delay` cycles ahead produces the samples of the same
// change made that many cycles later, and the updates in between (the
// run loop's tick, the next change) neither repeat nor lose cycles.
TEST(Speaker, ChangeStampedAheadEqualsALaterChange) {
    temp_dir dir;
    std::vector<int16_t> out[2];
    for (int ahead = 0; ahead < 2; ahead++) {
        const std::string name = dir.file(ahead ? "stamp1.wav" : "stamp0.wav");
        {
            fake_machine m("wav:wav=" + name);
            for (uint32_t i = 0; i < 4000; i++) {
                const uint32_t d = 3 + i % 17;  // an OUT's I/O cycle lies a few cycles in
                if (ahead) {
                    spk_set_bit(m.spk.get(), int(i & 1) ^ 1, d);
                    if (i % 50 == 0) spk_update(m.spk.get());  // before the stamp: no effect
                    m.run(d);
                } else {
                    if (i % 50 == 0) spk_update(m.spk.get());
                    m.run(d);
                    spk_set_bit(m.spk.get(), int(i & 1) ^ 1);
                }
                m.run(397 - d);
            }
            spk_close(m.spk.get());
        }
        wav_data w = read_wav(name);
        ASSERT_TRUE(w.ok);
        out[ahead] = w.samples;
    }
    ASSERT_GT(out[0].size(), 2756u + 1000u);
    EXPECT_EQ(out[0], out[1]);
}
