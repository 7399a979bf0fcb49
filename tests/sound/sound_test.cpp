#include "common/sound.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "wav_reader.h"

namespace {

// Peak output of the filter for a sine of frequency f (after settling).
double sine_gain(lowpass_filter* f, double freq, uint32_t rate) {
    double peak = 0;
    for (uint32_t i = 0; i < rate / 2; ++i) {
        int32_t x = int32_t(std::lround(16000 * std::sin(2 * M_PI * freq * i / rate)));
        int32_t y = snd_lowpass_step(f, x);
        if (i > rate / 4 && std::abs(y) > peak) peak = std::abs(y);
    }
    return peak / 16000;
}

TEST(Lowpass, Design) {
    struct row {
        uint32_t fc, rate;
        double dc_gain;  // (b0+b1+b2) / (a0+a1+a2)
        double at_fc, max_at_4fc;  // Butterworth: -3 dB at fc, -24 dB or more at 4 fc
    };
    const row rows[] = {
        {1000, 44100, 1.0, 0.707, 0.07},
        {3000, 48000, 1.0, 0.707, 0.07},
        {8000, 44100, 1.0, 0.707, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.fc << " Hz at " << r.rate);
        lowpass_filter f;
        snd_lowpass_init(&f, r.fc, r.rate);
        EXPECT_EQ(f.a0, 8192);
        EXPECT_EQ(f.b0, f.b2);
        double dc = double(f.b0 + f.b1 + f.b2) / double(8192 + f.a1 + f.a2);
        EXPECT_NEAR(dc, r.dc_gain, 0.02);  // truncated coefficients
        snd_lowpass_clear(&f);
        EXPECT_NEAR(sine_gain(&f, r.fc / 10.0, r.rate), 1.0, 0.02);
        snd_lowpass_clear(&f);
        EXPECT_NEAR(sine_gain(&f, r.fc, r.rate), r.at_fc, 0.03);
        if (r.max_at_4fc > 0) {
            snd_lowpass_clear(&f);
            EXPECT_LT(sine_gain(&f, 4.0 * r.fc, r.rate), r.max_at_4fc);
        }
    }
}

TEST(Lowpass, IdentityAndClamp) {
    lowpass_filter f, g;
    f.x[0] = 5;
    snd_lowpass_init(&f, 0, 44100);
    EXPECT_EQ(f.b0, 8192);
    EXPECT_EQ(f.b1 | f.b2 | f.a1 | f.a2 | f.x[0], 0);
    snd_lowpass_init(&f, 1000, 0);
    EXPECT_EQ(f.b0, 8192);
    for (uint32_t rate : {1u, 2u, 3u}) {  // nothing below half the rate to pass
        snd_lowpass_init(&f, 1000, rate);
        EXPECT_EQ(f.b0, 8192) << rate;
        EXPECT_EQ(f.b1 | f.b2 | f.a1 | f.a2, 0) << rate;
    }
    for (int32_t x : {0, 1, -1, 32767, -32768, 12345}) EXPECT_EQ(snd_lowpass_step(&f, x), x);

    // A cut-off at or above half the rate acts as rate / 2 - 1.
    snd_lowpass_init(&f, 22050, 44100);
    snd_lowpass_init(&g, 22049, 44100);
    EXPECT_EQ(f.b0, g.b0);
    EXPECT_EQ(f.a1, g.a1);
    EXPECT_EQ(f.a2, g.a2);
    snd_lowpass_init(&f, 1000000, 44100);
    EXPECT_EQ(f.a1, g.a1);
}

TEST(Lowpass, OutputIsLimitedHistoryIsNot) {
    lowpass_filter f;
    snd_lowpass_init(&f, 5000, 44100);
    // A full-scale step overshoots; the output stays within 16 bits.
    int32_t lo = 0, hi = 0, raw_hi = 0;
    for (int i = 0; i < 200; ++i) {
        int32_t y = snd_lowpass_step(&f, (i / 20) % 2 ? 32767 : -32768);
        lo = std::min(lo, y);
        hi = std::max(hi, y);
        raw_hi = std::max(raw_hi, f.y[0]);
    }
    EXPECT_EQ(lo, -32768);
    EXPECT_EQ(hi, 32767);
    EXPECT_GT(raw_hi, 32767);  // the history keeps the overshoot
}

TEST(SoundOpen, DriverStrings) {
    struct row {
        const char* driver;
        bool opens;
        uint32_t lowpass;
        int wav_filter;
    };
    const row rows[] = {
        {"null", true, 0, 1},
        {"wav", true, 0, 1},
        {"sdl", true, 0, 1},
        {"oss", true, 0, 1},
        {"sd", false, 0, 0},
        {"sdl2", false, 0, 0},
        {"nullx", false, 0, 0},
        {"null :lowpass=100", false, 0, 0},
        {"", false, 0, 0},
        {"null:lowpass=3000x", true, 0, 1},
        {"null:lowpass=0x1000", true, 4096, 1},
        {"null: lowpass = 8000 ", true, 8000, 1},
        {"null:lowpass=010", true, 8, 1},
        {"null:lowpass=-5", true, 0, 1},
        {"null:wavfilter=maybe", true, 0, 1},
        {"null:wavfilter=no", true, 0, 0},
        {"null:wavfilter=0:lowpass=100", true, 100, 0},
        {"null:wav=", true, 0, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.driver);
        sound_ptr s = snd_open(r.driver);
        ASSERT_EQ(s != nullptr, r.opens);
        if (!s) continue;
        EXPECT_EQ(s->lowpass, r.lowpass);
        EXPECT_EQ(s->wav_filter, r.wav_filter);
        EXPECT_FALSE(s->wav_file);
    }
    EXPECT_EQ(snd_open(nullptr), nullptr);
    EXPECT_EQ(snd_open("wav:wav=/nonexistent-dir/x.wav"), nullptr);
}

TEST(SoundWav, HeaderAndSamplesAfterClose) {
    temp_dir dir;
    const std::string name = dir.file("out.wav");
    {
        sound_ptr s = snd_open(("wav:wav=" + name).c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(snd_set_params(s.get(), 2, 22050, 1), 0);
        const int16_t a[] = {0, -1, 32767, -32768, 100, -100};
        EXPECT_EQ(snd_write(s.get(), a, 3), 0);
        EXPECT_EQ(s->wav_bytes, 12u);
    }
    wav_data w = read_wav(name);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.file_size, 56u);
    EXPECT_EQ(w.riff_size, 12u + 36);
    EXPECT_EQ(w.data_size, 12u);
    EXPECT_EQ(w.channels, 2u);
    EXPECT_EQ(w.srate, 22050u);
    EXPECT_EQ(w.byte_rate, 22050u * 4);
    EXPECT_EQ(w.align, 4u);
    EXPECT_EQ(w.bits, 16u);
    EXPECT_EQ(w.samples, (std::vector<int16_t>{0, -1, 32767, -32768, 100, -100}));
}

TEST(SoundWav, OffsetBinaryIsStoredSigned) {
    temp_dir dir;
    const std::string name = dir.file("ob.wav");
    {
        sound_ptr s = snd_open(("null:wav=" + name).c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(snd_set_params(s.get(), 1, 8000, 0), 0);
        const uint16_t a[] = {0x0000, 0xFFFF, 0x8000, 0x8001};
        snd_write(s.get(), a, 4);
    }
    std::vector<uint8_t> b = read_file(name);
    ASSERT_EQ(b.size(), 52u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()),
              (std::vector<uint8_t>{0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}));
}

TEST(SoundWav, EmptyCopyAndFormatChanges) {
    temp_dir dir;
    // Opened and closed without a format: still a well-formed empty file.
    {
        sound_ptr s = snd_open(("wav:wav=" + dir.file("empty.wav")).c_str());
        ASSERT_TRUE(s);
    }
    wav_data e = read_wav(dir.file("empty.wav"));
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.data_size, 0u);
    EXPECT_EQ(e.file_size, 44u);

    const std::string name = dir.file("chg.wav");
    {
        sound_ptr s = snd_open(("wav:wav=" + name).c_str());
        ASSERT_EQ(snd_set_params(s.get(), 1, 44100, 1), 0);
        const int16_t a[] = {1, 2, 3};
        snd_write(s.get(), a, 3);
        // Same values: nothing happens, the data continues.
        ASSERT_EQ(snd_set_params(s.get(), 1, 44100, 1), 0);
        snd_write(s.get(), a, 3);
        // A new rate rewrites the header in place; the data still continues.
        ASSERT_EQ(snd_set_params(s.get(), 1, 11025, 1), 0);
        snd_write(s.get(), a, 3);
        EXPECT_NE(snd_set_params(s.get(), 17, 11025, 1), 0);
        EXPECT_NE(snd_set_params(s.get(), 0, 11025, 1), 0);
        EXPECT_NE(snd_set_params(s.get(), 2, 0x80000000u, 1), 0);
    }
    wav_data w = read_wav(name);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.srate, 11025u);
    EXPECT_EQ(w.data_size, 18u);
    EXPECT_EQ(w.samples, (std::vector<int16_t>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST(SoundWav, CopyBeforeOrAfterTheFilter) {
    temp_dir dir;
    std::vector<int16_t> square(2000);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 10) % 2 ? 20000 : -20000;
    for (int wavfilter : {0, 1}) {
        SCOPED_TRACE(wavfilter);
        const std::string name = dir.file("f.wav");
        {
            std::string drv = "null:lowpass=1000:wavfilter=" + std::to_string(wavfilter) + ":wav=" + name;
            sound_ptr s = snd_open(drv.c_str());
            ASSERT_TRUE(s);
            ASSERT_EQ(snd_set_params(s.get(), 1, 44100, 1), 0);
            snd_write(s.get(), square.data(), uint32_t(square.size()));
        }
        wav_data w = read_wav(name);
        ASSERT_TRUE(w.ok);
        ASSERT_EQ(w.samples.size(), square.size());
        if (wavfilter) {
            EXPECT_NE(w.samples, square);
            // A 2205 Hz square through a 1 kHz low-pass: much smaller swing.
            int16_t peak = 0;
            for (size_t i = 1000; i < w.samples.size(); ++i) peak = std::max<int16_t>(peak, w.samples[i]);
            EXPECT_LT(peak, 10000);
        } else {
            EXPECT_EQ(w.samples, square);
        }
    }
}

TEST(SoundWav, ColonInFileName) {
    temp_dir dir;
    {
        sound_ptr s = snd_open(("null:wav=" + dir.path + "/a::b.wav").c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(snd_set_params(s.get(), 1, 8000, 1), 0);
    }
    EXPECT_TRUE(read_wav(dir.file("a:b.wav")).ok);
}

std::vector<std::string> dir_entries(const std::string& path) {
    std::vector<std::string> v;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') v.push_back(e->d_name);
        closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
}

void put_file(const std::string& name, const char* text) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(text, f);
    std::fclose(f);
}

TEST(SoundWav, TheCopyIsPlayableWhileItIsWritten) {
    temp_dir dir;
    const std::string name = dir.file("keep.wav");
    const int16_t a[] = {5, 6, 7};
    // Written under its own name from the start; soon after a second of
    // sound (at the next 4 KB of the file at a low rate, 64 KB at a high
    // one) the header covers it, so a killed run leaves a playable file.
    struct {
        uint32_t rate, samples;
    } const rates[] = {{8000, 9000}, {44100, 44100 + 32768}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.rate);
        put_file(name, "");  // an empty file is taken over
        {
            sound_ptr s = snd_open(("wav:wav=" + name).c_str());
            ASSERT_TRUE(s);
            ASSERT_EQ(snd_set_params(s.get(), 1, r.rate, 1), 0);
            std::vector<int16_t> tone(r.samples, 9);
            snd_write(s.get(), tone.data(), r.samples);
            snd_write(s.get(), a, 3);
            wav_data live = read_wav(name);
            ASSERT_TRUE(live.ok);
            EXPECT_GE(live.data_size, r.rate * 2);
            EXPECT_EQ(live.samples.size(), live.data_size / 2);
            EXPECT_EQ(dir_entries(dir.path), std::vector<std::string>{"keep.wav"});
        }
        EXPECT_EQ(read_wav(name).samples.size(), r.samples + 3);
    }
    EXPECT_EQ(dir_entries(dir.path), std::vector<std::string>{"keep.wav"});

    // A discarded copy removes the file it created, and nothing else.
    {
        sound_ptr s = snd_open(("wav:wav=" + dir.file("new.wav")).c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(snd_set_params(s.get(), 1, 8000, 1), 0);
        snd_write(s.get(), a, 3);
        snd_wav_discard(s.get());
        snd_write(s.get(), a, 3);
    }
    EXPECT_EQ(dir_entries(dir.path), std::vector<std::string>{"keep.wav"});

    // Through a symbolic link: the link stays, its target gets the copy.
    ASSERT_EQ(symlink("keep.wav", dir.file("link.wav").c_str()), 0);
    {
        sound_ptr s = snd_open(("wav:wav=" + dir.file("link.wav")).c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(snd_set_params(s.get(), 1, 8000, 1), 0);
        snd_write(s.get(), a, 3);
    }
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_wav(name).samples.size(), 3u);
    EXPECT_EQ(dir_entries(dir.path), (std::vector<std::string>{"keep.wav", "link.wav"}));

    // A device is written directly.
    sound_ptr s = snd_open("wav:wav=/dev/null");
    ASSERT_TRUE(s);
    EXPECT_EQ(snd_set_params(s.get(), 1, 8000, 1), 0);
}

// A disk that fills up: the samples that did not reach it are off the
// count, so the header and the file agree, before and after the close.
TEST(SoundWav, AFullDiskKeepsHeaderAndFileInStep) {
    temp_dir dir;
    const std::string mnt = dir.file("mnt");
    mkdir(mnt.c_str(), 0700);
    if (geteuid() != 0 || mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=100k") != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs";
    const std::string name = mnt + "/full.wav";
    {
        sound_ptr s = snd_open(("wav:wav=" + name).c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(snd_set_params(s.get(), 1, 44100, 1), 0);
        std::vector<int16_t> block(1024, 7);
        for (int i = 0; i < 150; ++i) snd_write(s.get(), block.data(), 1024);  // 300 KB
    }
    wav_data w = read_wav(name);
    ASSERT_TRUE(w.ok);
    EXPECT_GT(w.data_size, 0u);
    EXPECT_EQ(w.file_size, 44 + size_t(w.data_size));
    EXPECT_EQ(w.samples, std::vector<int16_t>(w.data_size / 2, 7));
    umount2(mnt.c_str(), MNT_DETACH);
}

// Offset-binary samples through a sink filter come back offset binary.
struct capture_sink : sound_sink {
    std::vector<uint16_t> got;
};
int capture_write(void* ext, const uint16_t* s, uint32_t n) {
    auto* c = static_cast<capture_sink*>(static_cast<sound_sink*>(ext));
    c->got.insert(c->got.end(), s, s + n * c->channels);
    return 0;
}
int capture_params(void*, uint32_t, uint32_t, int) { return 0; }

TEST(SoundWrite, FiltersEachChannelOnItsOwn) {
    capture_sink c;
    c.write = capture_write;
    c.set_params = capture_params;
    c.lowpass = 2000;
    ASSERT_EQ(snd_set_params(&c, 2, 44100, 0), 0);
    // Left: constant 0x8000 (zero); right: constant 0xC000. Each settles
    // to its own value, so the channels do not leak into each other.
    std::vector<uint16_t> in(2 * 2000);
    for (size_t i = 0; i < in.size(); i += 2) {
        in[i] = 0x8000;
        in[i + 1] = 0xC000;
    }
    EXPECT_EQ(snd_write(&c, in.data(), 2000), 0);
    ASSERT_EQ(c.got.size(), in.size());
    EXPECT_EQ(c.got[0], 0x8000);
    EXPECT_LT(c.got[1], 0xC000);  // the step is smoothed
    EXPECT_EQ(c.got[in.size() - 2], 0x8000);
    EXPECT_NEAR(c.got[in.size() - 1], 0xC000, 100);  // DC gain just below 1
}

class SoundSdl : public testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 0); }
};

TEST_F(SoundSdl, BoundedQueueNeverBlocksAndDrains) {
    sound_ptr s = snd_open("sdl");
    ASSERT_TRUE(s);
    ASSERT_EQ(snd_set_params(s.get(), 1, 44100, 1), 0);
    sdl_queue_info q;
    ASSERT_TRUE(snd_sdl_queue_info(s.get(), &q));
    EXPECT_TRUE(q.open);
    EXPECT_TRUE(q.paused);

    // Far more than the device can take at once: some blocks are dropped,
    // the queue stays bounded and the writes return at once.
    std::vector<int16_t> block(1024, 1000);
    int dropped = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        if (snd_write(s.get(), block.data(), 1024) != 0) ++dropped;
        ASSERT_TRUE(snd_sdl_queue_info(s.get(), &q));
        ASSERT_LE(q.allocated, SND_SDL_MAX_BUFFERS);
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_LT(ms.count(), 500);
    EXPECT_GT(dropped, 100);
    EXPECT_LE(q.queued, SND_SDL_MAX_BUFFERS);

    // The callback drains the queue and pauses the device (underrun).
    snd_sdl_wait(s.get(), 0, 5000);
    SDL_Delay(200);
    ASSERT_TRUE(snd_sdl_queue_info(s.get(), &q));
    EXPECT_EQ(q.queued, 0u);
    EXPECT_TRUE(q.paused);
    EXPECT_EQ(q.free, q.allocated);

    // Steady playback recycles buffers: no new ones after the first.
    uint32_t before = q.allocated;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(snd_write(s.get(), block.data(), 1024), 0);
    ASSERT_TRUE(snd_sdl_queue_info(s.get(), &q));
    EXPECT_FALSE(q.paused);
    EXPECT_EQ(q.allocated, before);

    // A second format reopens the device; blocks of other sizes work.
    ASSERT_EQ(snd_set_params(s.get(), 2, 22050, 0), 0);
    std::vector<uint16_t> stereo(2 * 333, 0x8000);
    EXPECT_EQ(snd_write(s.get(), stereo.data(), 333), 0);
    snd_sdl_wait(s.get(), 0, 5000);
}

TEST_F(SoundSdl, WavCopyAlongsidePlayback) {
    temp_dir dir;
    {
        sound_ptr s = snd_open(("sdl:wav=" + dir.file("p.wav")).c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(snd_set_params(s.get(), 1, 44100, 1), 0);
        std::vector<int16_t> block(441, 7);
        for (int i = 0; i < 10; ++i) snd_write(s.get(), block.data(), 441);
    }
    wav_data w = read_wav(dir.file("p.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.samples.size(), 4410u);
}

TEST_F(SoundSdl, WriteWithoutFormatFails) {
    sound_ptr s = snd_open("sdl");
    ASSERT_TRUE(s);
    int16_t x[4] = {};
    EXPECT_NE(snd_write(s.get(), x, 4), 0);
    sdl_queue_info q;
    ASSERT_TRUE(snd_sdl_queue_info(s.get(), &q));
    EXPECT_EQ(q.allocated, 0u);
    sound_ptr n = snd_open("null");
    EXPECT_FALSE(snd_sdl_queue_info(n.get(), &q));
}

}  // namespace
