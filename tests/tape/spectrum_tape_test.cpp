// Spectrum tape files: TAP, TZX and CSW read into pulses, written back, and
// malformed files refused without a crash or a hang.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/bytes.h"
#include "tape/tape_formats.h"
#include "tape/tape_spectrum.h"
#include "tape_test_util.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes block_of(uint8_t flag, const bytes& data) {
    bytes b(data.size() + 1, flag);
    std::copy(data.begin(), data.end(), b.begin() + 1);
    uint8_t x = 0;
    for (uint8_t v : b) x ^= v;
    b.push_back(x);
    return b;
}

bytes tap_of(const std::vector<bytes>& blocks) {
    bytes t;
    for (const bytes& b : blocks) {
        t.push_back(uint8_t(b.size()));
        t.push_back(uint8_t(b.size() >> 8));
        t.insert(t.end(), b.begin(), b.end());
    }
    return t;
}

const bytes HEADER = block_of(0x00, {3, 'c', 'o', 'd', 'e', ' ', ' ', ' ', ' ', ' ', ' ', 3, 0, 0, 0x80, 0, 0x80});
const bytes DATA = block_of(0xFF, {0x01, 0xE1, 0x10, 0xC9});
const bytes TAP = tap_of({HEADER, DATA});

std::vector<bytes> blocks_in(const tape_image* img) {
    std::vector<zx_tape_part> parts;
    EXPECT_TRUE(zx_split_standard(img, &parts));
    std::vector<bytes> out;
    for (const auto& p : parts) {
        if (p.is_block) out.push_back(p.block.bytes);
        else EXPECT_TRUE(zx_gap_only(img, p.first, p.end));
    }
    return out;
}

bytes tzx_head() { return {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}; }
void le(bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

TEST(SpectrumTap, ReadsTheRomSignalAndWritesTheSameFile) {
    tape_ptr img = zxtap_read_buffer(TAP.data(), TAP.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->clock, ZX_TAPE_CLOCK);
    // Pilot, sync and the first bits of the header at the standard timings.
    auto p = pulses_of(img.get());
    ASSERT_GT(p.size(), ZX_PILOT_HEADER + 4);
    EXPECT_EQ(p[0], std::make_pair(ZX_PILOT, -1));
    EXPECT_EQ(p[ZX_PILOT_HEADER - 1].first, ZX_PILOT);
    EXPECT_EQ(p[ZX_PILOT_HEADER].first, ZX_SYNC1);
    EXPECT_EQ(p[ZX_PILOT_HEADER + 1].first, ZX_SYNC2);
    EXPECT_EQ(p[ZX_PILOT_HEADER + 2].first, ZX_BIT0);  // flag 0x00
    EXPECT_EQ(blocks_in(img.get()), (std::vector<bytes>{HEADER, DATA}));

    temp_dir dir;
    for (const char* ext : {".tap", ".tzx", ".csw"}) {
        SCOPED_TRACE(ext);
        std::string name = dir.path + "/t" + ext;
        ASSERT_EQ(tape_save(name.c_str(), img.get()), 0);
        tape_ptr back = tape_load(name.c_str());
        ASSERT_TRUE(back);
        EXPECT_EQ(blocks_in(back.get()), (std::vector<bytes>{HEADER, DATA}));
        std::string again = dir.path + "/again.tap";
        ASSERT_EQ(tape_save(again.c_str(), back.get()), 0);
        EXPECT_EQ(file_bytes(again), TAP);
    }
}

TEST(SpectrumTap, EveryBlockEndsWithAnEdgeBeforeItsPause) {
    tape_ptr img = zxtap_read_buffer(TAP.data(), TAP.size());
    zx_std_block b;
    ASSERT_TRUE(zx_decode_block(img.get(), 0, 0, 256, &b));
    // The pulse after the last bit has the other level and the pause ends low.
    ASSERT_LT(b.end, img->count);
    EXPECT_NE(tape_pulse_level(img->pulses[b.end]), tape_pulse_level(img->pulses[b.end - 1]));
    EXPECT_EQ(tape_pulse_level(img->pulses[img->count - 1]), -1);
    EXPECT_EQ(tape_pulse_level(img->pulses[0]), -1);
}

TEST(SpectrumTap, RecordingWithOtherSignalsIsRefusedAndTheFileKept) {
    temp_dir dir;
    std::string name = dir.path + "/keep.tap";
    put_file(name, TAP);
    tape_ptr img = image_of(ZX_TAPE_CLOCK, {{5000, 1}});
    for (int i = 0; i < 200; ++i) tape_add_pulse(img.get(), 300 + i, i & 1 ? 1 : -1);
    EXPECT_EQ(tape_save(name.c_str(), img.get()), 1);
    EXPECT_EQ(file_bytes(name), TAP);
    // A .tzx keeps it as direct recording (and ends it with 1 ms for the closing edge).
    std::string tzx = dir.path + "/any.tzx";
    ASSERT_EQ(tape_save(tzx.c_str(), img.get()), 0);
    tape_ptr back = tape_load(tzx.c_str());
    ASSERT_TRUE(back);
    EXPECT_NEAR(double(tape_duration(back.get(), back->count)), double(tape_duration(img.get(), img->count)) + ZX_MS, 200);
}

TEST(SpectrumTap, CommodoreTapesKeepTheirFormat) {
    temp_dir dir;
    std::string name = dir.path + "/c64.tap";
    bytes c64 = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 1, 0, 0, 0, 3, 0, 0, 0, 0x30, 0x30, 0x30};
    put_file(name, c64);
    tape_ptr img = tape_load(name.c_str());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->count, 6u);  // three cycles, each low then high
    ASSERT_EQ(tape_save(name.c_str(), img.get()), 0);
    bytes back = file_bytes(name);
    ASSERT_GE(back.size(), 12u);
    EXPECT_EQ(std::memcmp(back.data(), "C64-TAPE-RAW", 12), 0);
}

TEST(SpectrumTzx, PlaysEveryKindOfSignalBlock) {
    bytes t = tzx_head();
    // Turbo: 2 pilot pulses of 1000, syncs 300/400, bits 500/900, one byte of 3 bits.
    t.push_back(0x11);
    for (uint32_t v : {1000u, 300u, 400u, 500u, 900u, 2u}) le(t, v, 2);
    t.push_back(3);
    le(t, 0, 2);
    le(t, 1, 3);
    t.push_back(0xA0);  // bits 1 0 1
    // Pure tone, pulse sequence.
    t.push_back(0x12); le(t, 700, 2); le(t, 2, 2);
    t.push_back(0x13); t.push_back(2); le(t, 111, 2); le(t, 222, 2);
    // Set the level high, then direct recording of 1 1 0 at 10 T a sample.
    t.push_back(0x2B); le(t, 1, 4); t.push_back(1);
    t.push_back(0x15); le(t, 10, 2); le(t, 0, 2); t.push_back(3); le(t, 1, 3); t.push_back(0xC0);
    // Text, an unknown block skipped by its length, a 2 ms pause.
    t.push_back(0x30); t.push_back(2); t.push_back('h'); t.push_back('i');
    t.push_back(0x4F); le(t, 3, 4); le(t, 0xFFFFFF, 3);
    t.push_back(0x20); le(t, 2, 2);
    tape_ptr img = tzx_read_buffer(t.data(), t.size());
    ASSERT_TRUE(img);
    pulse_list want = {{1000, -1}, {1000, 1}, {300, -1}, {400, 1}, {900, -1}, {900, 1}, {500, -1}, {500, 1},
                       {900, -1}, {900, 1}, {700, -1}, {700, 1}, {111, -1}, {222, 1}, {20, 1}, {10, -1},
                       {3500, 1}, {3500, -1}};
    // The direct recording's high samples go on from the pulse-sequence's high level.
    want[13] = {222 + 20, 1};
    want.erase(want.begin() + 14);
    EXPECT_EQ(pulses_of(img.get()), want);
    EXPECT_EQ(img->comment, "text: hi");
}

TEST(SpectrumTzx, GeneralizedDataAndCswRecordingBlocks) {
    bytes t = tzx_head();
    // Generalized: a pilot of three 1000 T pulses (one symbol repeated), then
    // the data bits 1 0 1 1 with 0 = two 300 T pulses and 1 = two 600 T.
    bytes g;
    le(g, 0, 2);                                  // pause
    le(g, 1, 4); g.push_back(1); g.push_back(1);  // TOTP, NPP, ASP
    le(g, 4, 4); g.push_back(2); g.push_back(2);  // TOTD, NPD, ASD
    g.push_back(0); le(g, 1000, 2);               // pilot symbol: an edge, 1000 T
    g.push_back(0); le(g, 3, 2);                  // symbol 0, 3 times
    g.push_back(0); le(g, 300, 2); le(g, 300, 2);
    g.push_back(0); le(g, 600, 2); le(g, 600, 2);
    g.push_back(0xB0);
    t.push_back(0x19); le(t, uint32_t(g.size()), 4);
    t.insert(t.end(), g.begin(), g.end());
    // CSW recording at 350 kHz (10 T a sample), RLE: 5 and 7 samples.
    bytes c;
    le(c, 0, 2); le(c, 350000, 3); c.push_back(1); le(c, 2, 4); c.push_back(5); c.push_back(7);
    t.push_back(0x18); le(t, uint32_t(c.size()), 4);
    t.insert(t.end(), c.begin(), c.end());
    tape_ptr img = tzx_read_buffer(t.data(), t.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(pulses_of(img.get()), (pulse_list{{1000, -1}, {1000, 1}, {1000, -1}, {600, 1}, {600, -1},
                                                {300, 1}, {300, -1}, {600, 1}, {600, -1}, {600, 1},
                                                {600, -1}, {50, 1}, {70, -1}, {3500, 1}}));
}

TEST(SpectrumTzx, FlowControlAndItsFaults) {
    auto tone = [](bytes& t, uint32_t len) { t.push_back(0x12); le(t, len, 2); le(t, 1, 2); };
    struct flow_case {
        const char* name;
        bytes body;
        pulse_list want;  // empty: the file is refused
    } cases[3] = {};
    bytes loop = tzx_head();
    loop.push_back(0x24); le(loop, 3, 2); tone(loop, 100); tone(loop, 200); loop.push_back(0x25);
    cases[0] = {"loop", loop, {}};
    for (int i = 0; i < 3; ++i) {
        cases[0].want.push_back({100, -1});
        cases[0].want.push_back({200, 1});
    }
    cases[0].want.push_back({3500, -1});  // the closing edge
    bytes self = tzx_head();
    self.push_back(0x23); le(self, 0, 2);  // jumps to itself for ever
    cases[1] = {"endless", self, {}};
    bytes out = tzx_head();
    out.push_back(0x23); le(out, 5, 2);
    cases[2] = {"jump out of range", out, {}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        tape_ptr img = tzx_read_buffer(c.body.data(), c.body.size());
        if (c.want.empty()) {
            EXPECT_FALSE(img);
        } else {
            ASSERT_TRUE(img);
            EXPECT_EQ(pulses_of(img.get()), c.want);
        }
    }
    // A call sequence plays the called block twice and comes back to the
    // stop, after which the blocks follow in order.
    bytes call = tzx_head();
    call.push_back(0x26); le(call, 2, 2); le(call, 2, 2); le(call, 2, 2);  // block 2 twice
    call.push_back(0x20); le(call, 0, 2);                                   // block 1: stop
    tone(call, 300); call.push_back(0x27);                                  // blocks 2, 3
    tape_ptr img = tzx_read_buffer(call.data(), call.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(pulses_of(img.get()), (pulse_list{{300, -1}, {300, 1}, {3500, -1}, {300, 1}, {3500, -1}}));
    EXPECT_EQ(img->stops, (std::vector<uint32_t>{3}));
}

TEST(SpectrumCsw, ReadsBothVersionsAndCompressions) {
    bytes rle = {10, 20, 0, 0x10, 0x27, 0, 0, 5};  // 10, 20, 10000, 5 samples
    bytes v1(32, 0);
    std::memcpy(v1.data(), "Compressed Square Wave\x1A", 23);
    v1[0x17] = 1; v1[0x19] = 0x44; v1[0x1A] = 0xAC; v1[0x1B] = 1; v1[0x1C] = 1;
    v1.insert(v1.end(), rle.begin(), rle.end());
    bytes v2(0x34, 0);
    std::memcpy(v2.data(), "Compressed Square Wave\x1A", 23);
    v2[0x17] = 2; put_le32(v2.data() + 0x19, 44100); v2[0x21] = 2; v2[0x22] = 0;
    uLongf zn = compressBound(uLong(rle.size()));
    bytes z(zn);
    compress(z.data(), &zn, rle.data(), uLong(rle.size()));
    v2.insert(v2.end(), z.begin(), z.begin() + zn);
    for (auto [file, first] : {std::pair{v1, 1}, std::pair{v2, -1}}) {
        tape_ptr img = csw_read_buffer(file.data(), file.size());
        ASSERT_TRUE(img);
        EXPECT_EQ(img->clock, 44100u);
        EXPECT_EQ(pulses_of(img.get()), (pulse_list{{10, first}, {20, -first}, {10000, first}, {5, -first}}));
    }
}

TEST(SpectrumTapeFiles, MalformedFilesFailOrLoadWithoutHanging) {
    tape_ptr img = zxtap_read_buffer(TAP.data(), TAP.size());
    temp_dir dir;
    std::string tzx = dir.path + "/t.tzx", csw = dir.path + "/t.csw";
    ASSERT_EQ(tape_save(tzx.c_str(), img.get()), 0);
    ASSERT_EQ(tape_save(csw.c_str(), img.get()), 0);
    bytes tzx_file = file_bytes(tzx), csw_file = file_bytes(csw);
    // Every cut of each file: no crash; a TAP or TZX cut inside a block is
    // refused, one cut between blocks is the shorter tape.
    const size_t tap_ends[] = {0, 2 + HEADER.size()}, tzx_ends[] = {10, 10 + 5 + HEADER.size()};
    for (size_t n = 0; n < TAP.size(); ++n)
        EXPECT_EQ(bool(zxtap_read_buffer(TAP.data(), n)), n == tap_ends[0] || n == tap_ends[1]) << n;
    for (size_t n = 0; n < tzx_file.size(); ++n)
        EXPECT_EQ(bool(tzx_read_buffer(tzx_file.data(), n)), n == tzx_ends[0] || n == tzx_ends[1]) << n;
    for (size_t n = 0; n < csw_file.size(); ++n) csw_read_buffer(csw_file.data(), n);
    // Lengths far past the end of the file.
    bytes huge_tap = {0xFF, 0xFF, 0x00};
    EXPECT_FALSE(zxtap_read_buffer(huge_tap.data(), huge_tap.size()));
    for (uint8_t id : {0x10, 0x11, 0x14, 0x15, 0x18, 0x19, 0x35, 0x77}) {
        bytes t = tzx_head();
        t.push_back(id);
        for (int i = 0; i < 0x20; ++i) t.push_back(0xFF);
        EXPECT_FALSE(tzx_read_buffer(t.data(), t.size())) << int(id);
    }
    // An archive-info block too short for its entry count, at the file's
    // end: read as it stands, nothing past it.
    bytes info = tzx_head();
    info.push_back(0x32); le(info, 0, 2);
    auto exact = std::make_unique<uint8_t[]>(info.size());  // no spare capacity to read into
    std::memcpy(exact.get(), info.data(), info.size());
    EXPECT_TRUE(tzx_read_buffer(exact.get(), info.size()));
    // A loop of a long tone, repeated without end, stops at the pulse limit.
    bytes big = tzx_head();
    big.push_back(0x24); le(big, 0xFFFF, 2);
    big.push_back(0x12); le(big, 100, 2); le(big, 0xFFFF, 2);
    big.push_back(0x25);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(tzx_read_buffer(big.data(), big.size()));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST(SpectrumTapeBlocks, ListedWithHeaderNamesAndStarts) {
    const bytes prog_header = {0, 'G', 'A', 'M', 'E', ' ', ' ', ' ', ' ', ' ', ' ', 4, 0, 10, 0, 4, 0};
    const bytes odd_data = {1, 2, 3};
    const bytes prog = block_of(0x00, prog_header);
    const bytes odd = block_of(0x55, odd_data);
    const std::vector<bytes> all = {prog, DATA, HEADER, DATA, odd};
    const bytes tap = tap_of(all);
    tape_ptr img = zxtap_read_buffer(tap.data(), tap.size());
    ASSERT_TRUE(img);
    const std::vector<std::string> want = {"Program: GAME", "Data, 4 bytes", "Bytes: code", "Data, 4 bytes",
                                           "Block, 3 bytes (flag 55)"};
    auto labels = [](const std::vector<tape_block>& bl) {
        std::vector<std::string> l;
        for (const tape_block& b : bl) l.push_back(b.label);
        return l;
    };
    EXPECT_EQ(labels(img->blocks), want);
    // Each block starts where its pilot does: decoding from there finds it.
    for (size_t i = 0; i < img->blocks.size(); ++i) {
        zx_std_block b;
        ASSERT_TRUE(zx_decode_block(img.get(), img->blocks[i].start, 0, 256, &b)) << i;
        EXPECT_EQ(b.bytes, all[i]) << i;
    }
    // A recording without a reader's list is split into the blocks it holds.
    std::vector<tape_block> found;
    tape_ptr copy = zxtap_read_buffer(tap.data(), tap.size());
    copy->blocks.clear();
    ASSERT_TRUE(zx_list_blocks(copy.get(), &found));
    EXPECT_EQ(labels(found), want);

    // TZX: a block in a loop is listed once; texts and pauses are no blocks.
    bytes t = tzx_head();
    t.push_back(0x30); t.push_back(2); t.push_back('h'); t.push_back('i');
    t.push_back(0x10); le(t, 100, 2); le(t, uint32_t(prog.size()), 2); t.insert(t.end(), prog.begin(), prog.end());
    t.push_back(0x24); le(t, 3, 2);
    t.push_back(0x12); le(t, 700, 2); le(t, 20, 2);
    t.push_back(0x25);
    t.push_back(0x20); le(t, 5, 2);
    t.push_back(0x11);
    for (uint32_t v : {2168u, 667u, 735u, 855u, 1710u, 300u}) le(t, v, 2);
    t.push_back(8); le(t, 0, 2); le(t, uint32_t(DATA.size()), 3); t.insert(t.end(), DATA.begin(), DATA.end());
    tape_ptr z = tzx_read_buffer(t.data(), t.size());
    ASSERT_TRUE(z);
    EXPECT_EQ(labels(z->blocks), (std::vector<std::string>{"Program: GAME", "Pure tone", "Data, 4 bytes (turbo)"}));
}

// The fuzzers' seeds are whole files: a seed the reader refuses would keep
// every block in it from the fuzzer.
TEST(SpectrumTapeSeeds, EverySeedParses) {
    struct row {
        const char* dir;
        tape_ptr (*read)(const uint8_t* p, size_t size);
    };
    const row rows[] = {{"tap", zxtap_read_buffer}, {"tzx", tzx_read_buffer}, {"csw", csw_read_buffer}};
    for (const row& r : rows) {
        const std::filesystem::path dir = std::filesystem::path(ZX_FUZZ_CORPUS) / r.dir;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            SCOPED_TRACE(e.path().string());
            std::ifstream f(e.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
            tape_ptr img = r.read(bytes.data(), bytes.size());
            ASSERT_TRUE(img);
            EXPECT_GT(img->count, 0u);
        }
    }
}
