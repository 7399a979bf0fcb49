/*
 * Tests the AY sound chip in layers: the bare register and tick model, the resampling layer that
 * turns ticks into 16-bit samples, the register recorder, and the mixer that joins AY output with
 * the speaker. The chip tests write registers, tick by hand and read the chip's fields. The sound
 * tests write registers through the embedded chip, run a number of T-states, then flush before
 * they look at the samples a callback has collected. The mixer tests put a collecting driver under
 * the mixer and compare exact sample values.
 */
#include "sound/ay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sound/ay_record.h"

namespace {

ay_psg chip() {
    ay_psg ay;
    ay_psg_reset(&ay, AY_KIND_8912);
    return ay;
}

TEST(Ay8912, RegistersKeepTheChipsBits) {
    ay_psg ay = chip();
    // The loop also sets R7 to 0xFF, so port A is already an output when R14 is read below. R14 is
    // left out of the mask comparison because what it returns depends on that direction bit.
    for (unsigned r = 0; r < 16; ++r) ay_psg_write(&ay, r, 0xFF);
    for (unsigned r = 0; r < 16; ++r)
        if (r != 14) {
            EXPECT_EQ(ay_psg_read(&ay, r), ay_reg_mask[r]) << "R" << r;
        }
    // R7 bit 6 set: port A is an output and reads back its register.
    EXPECT_EQ(ay_psg_read(&ay, 14), 0xFF);
    ay_psg_write(&ay, 14, 0x5A);
    EXPECT_EQ(ay_psg_read(&ay, 14), 0x5A);
    // 0x3F clears bit 6, so the next read must return port_a_in and not the 0x5A still written to
    // R14.
    ay_psg_write(&ay, 7, 0x3F);  // input: the pins
    ay.port_a_in = 0xA5;
    EXPECT_EQ(ay_psg_read(&ay, 14), 0xA5);
    ay.latch = 0x10;  // upper address bits set: not selected
    EXPECT_FALSE(ay_psg_selected(&ay));
}

TEST(Ay8912, ToneAndNoiseRates) {
    // A tone of period TP toggles every TP ticks (f = clock / (16 TP)).
    for (unsigned tp : {1u, 2u, 100u, 0xFFFu, 0u}) {
        ay_psg ay = chip();
        ay_psg_write(&ay, 0, uint8_t(tp));
        ay_psg_write(&ay, 1, uint8_t(tp >> 8));
        // Period 0 counts as 1, so it must also toggle on each tick.
        const unsigned eff = tp ? tp : 1;
        unsigned toggles = 0, last = ay.tone_out[0];
        for (unsigned t = 0; t < 40 * eff; ++t) {
            ay_psg_tick(&ay);
            if (ay.tone_out[0] != last) ++toggles;
            last = ay.tone_out[0];
        }
        EXPECT_EQ(toggles, 40u) << "period " << tp;
    }
    // The noise register shifts once every 2 x NP ticks and repeats after
    // 2^17 - 1 shifts.
    for (unsigned np : {1u, 5u, 31u}) {
        ay_psg ay = chip();
        ay_psg_write(&ay, 6, uint8_t(np));
        uint32_t prev = ay.noise;
        unsigned shifts = 0;
        for (unsigned t = 0; t < 2 * np * 100; ++t) {
            ay_psg_tick(&ay);
            if (ay.noise != prev) ++shifts;
            prev = ay.noise;
        }
        EXPECT_EQ(shifts, 100u) << "noise period " << np;
    }
    // Two ticks make one shift with the noise period left at its reset value. The count is a full
    // cycle only because the register starts from 1, the value that ends the loop; the limit on n
    // stops a sequence that never returns there.
    ay_psg ay = chip();
    unsigned n = 0;
    do {
        ay_psg_tick(&ay);
        ay_psg_tick(&ay);
        ++n;
        ASSERT_LT(ay.noise, 1u << 17);
    } while (ay.noise != 1 && n < 200000);
    EXPECT_EQ(n, 131071u);
}

// The level shapes from the shape bits: continue, attack, alternate, hold.
unsigned shape_level(unsigned shape, unsigned step) {
    const bool cont = shape & 8, att = shape & 4, alt = shape & 2, hold = shape & 1;
    // A segment is one 16-step ramp. Shape 10 (continue, alternate) falls 15 to 0 in segment 0,
    // rises 0 to 15 in segment 1 and falls again in segment 2.
    const unsigned seg = step / 16, pos = step % 16;
    bool up = att;
    if (seg > 0) {
        if (!cont) return 0;
        // The held level is where the last ramp ended, flipped by alternate: shape 13 rises and
        // stays at 15, shape 15 rises and drops to 0, shape 11 falls and jumps to 15.
        if (hold) return (att != alt) ? 15 : 0;
        if (alt && (seg & 1)) up = !up;
    }
    return up ? pos : 15 - pos;
}

TEST(Ay8912, EnvelopeShapesOver48Steps) {
    for (unsigned shape = 0; shape < 16; ++shape) {
        for (unsigned ep : {1u, 3u}) {
            ay_psg ay = chip();
            ay_psg_write(&ay, 11, uint8_t(ep));
            ay_psg_write(&ay, 13, uint8_t(shape));
            for (unsigned step = 0; step < 48; ++step) {
                // The level is compared before the ticks, so step 0 is the state right after the
                // shape write. The shift drops the lowest bit of env_level, leaving the 16 levels
                // that shape_level uses.
                ASSERT_EQ((ay.env_level >> 1) & 15u, shape_level(shape, step))
                    << "shape " << shape << " step " << step << " EP " << ep;
                for (unsigned t = 0; t < 2 * ep; ++t) ay_psg_tick(&ay);
            }
        }
    }
    // EP 0 steps twice as fast as EP 1.
    ay_psg ay = chip();
    ay_psg_write(&ay, 13, 12);
    for (int t = 0; t < 5; ++t) ay_psg_tick(&ay);
    // At EP 1 a step takes two ticks, so five ticks would only reach level 2; here each tick is a
    // step.
    EXPECT_EQ((ay.env_level >> 1) & 15u, 5u);
}

TEST(Ay8912, MeasuredLevels) {
    // Westcott's voltages above level 0, over the span to level 15.
    const double want[16] = {.000, .010, .015, .022, .031, .046, .064, .106,
                             .132, .216, .297, .391, .513, .637, .819, 1.0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(double(ay_level_table[i]) / AY_LEVEL_FULL, want[i], 0.0006) << i;
        if (i) {
            EXPECT_GT(ay_level_table[i], ay_level_table[i - 1]);
        }
    }
}

struct capture {
    std::vector<int16_t> got;
    uint32_t channels = 1;
};
// The count is in frames, so a stereo block holds twice as many samples, interleaved left then
// right.
void keep(void* ext, const int16_t* s, uint32_t frames) {
    auto* c = static_cast<capture*>(ext);
    c->got.insert(c->got.end(), s, s + frames * c->channels);
}

// The sound keeps a pointer to this object's own cap, so a fixture must stay where it was built: a
// copy would still deliver into the original.
struct sound_fixture {
    ay_sound s;
    capture cap;
    explicit sound_fixture(ay_stereo st, uint32_t srate = 44100) {
        ay_sound_init(&s, 3546900, srate, st);
        s.emit = keep;
        s.emit_ext = &cap;
        cap.channels = ay_sound_channels(&s);
    }
    void run_seconds(double sec) {
        ay_sound_run(&s, uint32_t(sec * 3546900));
        ay_sound_flush(&s);
    }
};

TEST(AySound, ToneFrequencyAndRate) {
    // Period 200: 3546900 / 2 / (16 x 200) = 554.2 Hz.
    sound_fixture f(AY_MONO);
    ay_psg_write(&f.s.psg, 0, 200);
    // 0x3E clears only bit 0, which lets the tone of channel A through.
    ay_psg_write(&f.s.psg, 7, 0x3E);
    ay_psg_write(&f.s.psg, 8, 15);
    f.run_seconds(1.0);
    const std::vector<int16_t>& v = f.cap.got;
    ASSERT_NEAR(double(v.size()), 44100, 1);
    unsigned rises = 0;
    // Counting only upward crossings of half level gives one per cycle.
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < AY_LEVEL_FULL / 2 && v[i] >= AY_LEVEL_FULL / 2) ++rises;
    EXPECT_NEAR(rises, 3546900.0 / 2 / (16 * 200), 1.5);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), AY_LEVEL_FULL);
}

// The output run in stretches is the output of the chip run tick by tick.
TEST(AySound, StretchesMatchTickByTick) {
    struct step {
        uint8_t reg, value;
        uint32_t t;  // T-states run after the write
    };
    const step song[] = {
        {0, 200, 30000}, {7, 0x30, 5000},  {8, 15, 20000},  {2, 3, 7000},   {9, 0x10, 1000},
        {11, 2, 0},      {13, 14, 40000},  {6, 7, 333},     {7, 0x00, 9000}, {10, 9, 12345},
        {0, 1, 777},     {1, 0x0F, 31000}, {12, 1, 5},       {13, 9, 60000}, {6, 0, 4321},
        {0, 0, 100},     {11, 0, 1},       {12, 0, 20000},   {13, 10, 50000},
    };
    for (ay_stereo st : {AY_MONO, AY_ABC}) {
        sound_fixture bulk(st), ref(st);
        for (const step& k : song) {
            ay_psg_write(&bulk.s.psg, k.reg, k.value);
            ay_psg_write(&ref.s.psg, k.reg, k.value);
            ay_sound_run(&bulk.s, k.t);
            // The reference: one tick at a time.
            ay_sound* r = &ref.s;
            // T-states short of a whole tick are carried in sub to the next stretch, which is why
            // the song has runs as short as 0, 1 and 5 T-states.
            uint32_t t = k.t + r->sub;
            r->sub = t % AY_T_PER_TICK;
            for (uint32_t n = t / AY_T_PER_TICK; n > 0; --n) {
                ay_psg_tick(&r->psg);
                uint32_t lv[3];
                ay_psg_levels(&r->psg, lv);
                for (int c = 0; c < 3; ++c) r->sum[c] += ay_level_table[lv[c]];
                ++r->nsum;
                // phase gains srate for each T-state, so a frame falls due about every 3546900 /
                // 44100 = 80.4 T-states. The loop leaves phase, sum and nsum to ay_sound_frame, so
                // a change to that bookkeeping must be matched here.
                if ((r->phase += r->srate * AY_T_PER_TICK) >= r->clock) ay_sound_frame(r);
            }
        }
        ay_sound_flush(&bulk.s);
        ay_sound_flush(&ref.s);
        // Two empty captures would also compare equal.
        ASSERT_GT(ref.cap.got.size(), 1000u);
        EXPECT_EQ(bulk.cap.got, ref.cap.got) << int(st);
    }
}

TEST(AySound, StereoPlacement) {
    struct row {
        ay_stereo st;
        int ch;          // channel sounding alone
        int32_t l, r;    // expected left and right
    };
    const int32_t F = AY_LEVEL_FULL, H = AY_LEVEL_FULL / 2;
    const row rows[] = {
        {AY_ABC, 0, F, 0}, {AY_ABC, 1, H, H}, {AY_ABC, 2, 0, F},
        {AY_ACB, 0, F, 0}, {AY_ACB, 1, 0, F}, {AY_ACB, 2, H, H},
    };
    for (const row& r : rows) {
        sound_fixture f(r.st);
        ay_psg_write(&f.s.psg, 7, 0x3F);  // tone and noise off: the level alone
        ay_psg_write(&f.s.psg, uint8_t(8 + r.ch), 15);
        f.run_seconds(0.01);
        ASSERT_GE(f.cap.got.size(), 2u);
        EXPECT_EQ(f.cap.got[f.cap.got.size() - 2], r.l) << "mode " << int(r.st) << " channel " << r.ch;
        EXPECT_EQ(f.cap.got.back(), r.r) << "mode " << int(r.st) << " channel " << r.ch;
    }
    // Mono adds the three channels.
    sound_fixture m(AY_MONO);
    ay_psg_write(&m.s.psg, 7, 0x3F);
    for (unsigned r = 8; r < 11; ++r) ay_psg_write(&m.s.psg, r, 15);
    m.run_seconds(0.01);
    // This holds only while three full levels fit in int16_t.
    EXPECT_EQ(m.cap.got.back(), 3 * F);
}

}  // namespace

namespace {

TEST(AyRecorder, FrameTimedRegisterLog) {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char dir[] = "/tmp/zxayrecXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string name = std::string(dir) + "/out.rlg";
    ay_recorder r;
    const char* why = nullptr;
    ay_rec_write(&r, 0, 0x55);  // not recording: nothing
    ASSERT_EQ(ay_rec_start(&r, name.c_str(), 3546900, &why), 0);
    ay_rec_write(&r, 0, 0x01);
    ay_rec_frame(&r, 70908);
    // Both frames must be summed before conversion: one is 19991.5 us, so rounding each would give
    // 39982 or 39984 instead of 39983.
    ay_rec_frame(&r, 70908);
    ay_rec_write(&r, 7, 0x3E);
    ay_rec_write(&r, 13, 0x0E);
    ASSERT_EQ(ay_rec_stop(&r, &why), 0);
    EXPECT_FALSE(ay_rec_active(&r));
    std::FILE* f = std::fopen(name.c_str(), "rb");
    ASSERT_TRUE(f);
    // The buffer is larger than the 20 bytes expected, so extra output shows up as a mismatch.
    std::vector<uint8_t> got(64);
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    // Two frames: 141816 T-states = 39983 us = 0x9C2F (records 20 09, 1C 2F).
    const std::vector<uint8_t> want = {'R', 'L', 'G', 0x1A, 0, 0, 0, 0, 0x00, 0x01, 0x20, 0x09,
                                       0x1C, 0x2F, 0x07, 0x3E, 0x0D, 0x0E, 0xFF, 0xFF};
    // The time is split as 9 x 4096 + 0xC2F: the first record carries the 9, the second has 0xC2F
    // below a leading 1. The write made before recording started must not appear.
    EXPECT_EQ(got, want);
    std::remove(name.c_str());
    rmdir(dir);
}

}  // namespace

#include "sound/mixer.h"

namespace {

// A driver that keeps what it is given.
struct keep_sink : sound_sink {
    std::vector<int16_t> got;
};
int keep_write(void* ext, const uint16_t* s, uint32_t frames) {
    // The void pointer stands for a sound_sink, so it is cast back to that before going down to
    // the derived type.
    auto* k = static_cast<keep_sink*>(static_cast<sound_sink*>(ext));
    k->got.insert(k->got.end(), reinterpret_cast<const int16_t*>(s),
                  reinterpret_cast<const int16_t*>(s) + frames * k->channels);
    return 0;
}
int keep_params(void*, uint32_t, uint32_t, int) { return 0; }

TEST(AyMixer, SpeakerAndAyAddUp) {
    for (uint32_t ch : {1u, 2u}) {
        auto* k = new keep_sink;
        k->write = keep_write;
        k->set_params = keep_params;
        k->del = [](void* ext) { delete static_cast<keep_sink*>(static_cast<sound_sink*>(ext)); };
        sound_ptr sink(k);
        ASSERT_EQ(snd_set_params(sink.get(), 1, 44100, 1), 0);
        // Installing replaces what sink holds with the mixer, while k still points at the driver
        // beneath it, now set to ch channels.
        ASSERT_EQ(snd_mixer_install(&sink, ch), 0);
        EXPECT_EQ(k->channels, ch);
        auto* mix = static_cast<snd_mixer*>(sink.get());
        int active = 1;
        // The mixer reads the flag through this pointer, so changing active later is enough to
        // switch its behaviour.
        mix->speaker_active = &active;
        // AY frames wait for the speaker's block, then add to it.
        const int16_t ay[4] = {100, 200, 300, 400};
        const uint32_t frames = ch == 1 ? 3 : 2;
        snd_mix_ay(mix, ay, frames);
        EXPECT_TRUE(k->got.empty());
        const int16_t spk[3] = {1000, -1000, 32767};
        snd_write(sink.get(), spk, 3);
        // In mono, 1000 + 100, -1000 + 200, and 32767 + 300 limited to 32767. In stereo each
        // speaker sample goes to both sides, and the third frame has no AY frame left to add.
        std::vector<int16_t> want = ch == 1 ? std::vector<int16_t>{1100, -800, 32767}
                                            : std::vector<int16_t>{1100, 1200, -700, -600, 32767, 32767};
        EXPECT_EQ(k->got, want) << ch;
        // A resting speaker: the AY plays alone at once.
        k->got.clear();
        active = 0;
        snd_mix_ay(mix, ay, frames);
        // Only the new frames may appear, which also shows that the earlier block used up all the
        // waiting ones.
        EXPECT_EQ(k->got, std::vector<int16_t>(ay, ay + frames * ch)) << ch;
    }
}

}  // namespace
