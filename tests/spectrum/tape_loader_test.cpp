// Tapes that bring their own loaders, loaded through the ROM from a typed
// LOAD "": the instant load must take only what the ROM's loader would have
// read from the signal, and leave the tape where the signal would be, so that
// turbo blocks read by a program's own loader, and turbo blocks the ROM reads
// itself, load alike with and without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "spectrum/run.h"
#include "tape/tape_spectrum.h"

#ifdef ZX_SPECTRUM_ASM_DIR
namespace {

using bytes = std::vector<uint8_t>;

void put16(bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}

// A ROM header block: type, a 10-character name, length, two parameters.
bytes header(uint8_t type, const char* name, uint16_t len, uint16_t p1, uint16_t p2) {
    bytes h = {type};
    for (int i = 0; i < 10; ++i) h.push_back(uint8_t(*name ? *name++ : ' '));
    put16(&h, len);
    put16(&h, p1);
    put16(&h, p2);
    return h;
}

// Flag byte, the data and the XOR of both.
bytes with_sum(uint8_t flag, const bytes& data) {
    bytes b = {flag};
    uint8_t x = flag;
    for (uint8_t v : data) b.push_back(v), x ^= v;
    b.push_back(x);
    return b;
}

// TZX standard-speed block (ID 10h).
void standard(bytes* tzx, const bytes& block, uint16_t pause = 1000) {
    tzx->push_back(0x10);
    put16(tzx, pause);
    put16(tzx, uint16_t(block.size()));
    tzx->insert(tzx->end(), block.begin(), block.end());
}

struct turbo_timing {
    uint16_t pilot, sync1, sync2, zero, one, pilot_count;
};

// TZX turbo-speed block (ID 11h).
void turbo(bytes* tzx, const turbo_timing& t, const bytes& block, uint16_t pause = 1000) {
    tzx->push_back(0x11);
    for (uint16_t v : {t.pilot, t.sync1, t.sync2, t.zero, t.one, t.pilot_count}) put16(tzx, v);
    tzx->push_back(8);
    put16(tzx, pause);
    tzx->push_back(uint8_t(block.size()));
    tzx->push_back(uint8_t(block.size() >> 8));
    tzx->push_back(uint8_t(block.size() >> 16));
    tzx->insert(tzx->end(), block.begin(), block.end());
}

bytes tzx_start() {
    const char sig[] = "ZXTape!\x1A";
    bytes t(sig, sig + 8);
    t.push_back(1);
    t.push_back(20);
    return t;
}

// A BASIC program of one line 10 holding `tokens`, as the ROM saves it.
bytes basic_line(const bytes& tokens) {
    bytes p = {0x00, 0x0A};
    put16(&p, uint16_t(tokens.size() + 1));
    for (uint8_t b : tokens) p.push_back(b);  // insert() trips a false -Wstringop-overread in GCC 12
    p.push_back(0x0D);
    return p;
}
// The number n as BASIC stores it after its digits: 0Eh and a small integer.
bytes number(const char* digits, uint16_t n) {
    bytes b(digits, digits + std::strlen(digits));
    for (uint8_t v : {uint8_t(0x0E), uint8_t(0), uint8_t(0), uint8_t(n), uint8_t(n >> 8), uint8_t(0)}) b.push_back(v);
    return b;
}
constexpr uint8_t T_LOAD = 0xEF, T_CODE = 0xAF, T_RANDOMIZE = 0xF9, T_USR = 0xC0, T_PRINT = 0xF5;

bytes pattern(size_t n, uint8_t seed) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7 + (i >> 3));
    return b;
}
bytes xor_sum(bytes b) {
    uint8_t x = 0;
    for (uint8_t v : b) x ^= v;
    b.push_back(x);
    return b;
}

struct loaded {
    bool done = false;
    double counter = 0;          // seconds of tape played when the program was in
    double seconds = 0;          // emulated time it took
    std::map<uint16_t, bytes> mem;
};

// Boots the ROM with the tape, types LOAD "" and runs unpaced until `done`
// holds `want` (or 60 emulated seconds pass); reads the blocks `at`.
loaded run_tape(const bytes& file, bool fastload, uint16_t done, uint8_t want,
                const std::vector<std::pair<uint16_t, uint16_t>>& at, bool tap = false) {
    loaded r;
    auto m = make_machine({.rom_file = true});
    if (!m) return r;
    set_speed(m.get(), 0);
    cas_configure(&m->cas, ZX_BASE_CLOCK, machine_tape_level, m.get());
    m->cas.read_img = tap ? zxtap_read_buffer(file.data(), file.size()) : tzx_read_buffer(file.data(), file.size());
    if (!m->cas.read_img) return r;
    m->cas.assist.fastload = fastload;
    m->cas.assist.autoload = true;
    uint64_t started = 0;
    for (uint64_t t = 0; t < 60ull * ZX_BASE_CLOCK; t += 1000) {
        machine_advance(m.get(), 1000);
        // From the first call of the ROM's loader.
        if (!started && m->cpu->PC >= 0x0556 && m->cpu->PC < 0x0605) started = t;
        if (peek(m.get(), done) == want) {
            r.done = true;
            r.seconds = double(t - started) / ZX_BASE_CLOCK;
            break;
        }
    }
    // The pulses before `pos`, less what is left of the one playing.
    const tape_image* img = m->cas.read_img.get();
    const uint64_t ticks = tape_duration(img, m->cas.pos);
    const uint64_t left = m->cas.running ? uint64_t(m->cas.count) * img->clock / m->cas.cas_clock : 0;
    r.counter = double(ticks - std::min(ticks, left)) / img->clock;
    for (auto [a, n] : at)
        for (uint16_t i = 0; i < n; ++i) r.mem[a].push_back(peek(m.get(), uint16_t(a + i)));
    return r;
}

bytes loader_code(uint16_t* done) {
    const std::string dir = ZX_SPECTRUM_ASM_DIR;
    std::ifstream bin(dir + "/turbo_loader.bin", std::ios::binary);
    bytes code((std::istreambuf_iterator<char>(bin)), {});
    std::ifstream sym(dir + "/turbo_loader.sym");
    std::string name, equ, value;
    while (sym >> name >> equ >> value)
        if (name == "done") *done = uint16_t(std::stoul(value.substr(0, value.size() - 1), nullptr, 16));
    return code;
}

}  // namespace

// 10 LOAD "" CODE: RANDOMIZE USR 32768, then the program's own loader as a
// standard CODE block, then two turbo blocks only that loader can read.
TEST(TapeLoaders, CustomLoaderReadsItsTurboBlocksWithAndWithoutFastload) {
    if (!make_machine({.rom_file = true})) GTEST_SKIP() << "no ROM at " ZX_OPENSE_ROM;
    uint16_t done = 0;
    const bytes code = loader_code(&done);
    ASSERT_FALSE(code.empty());
    ASSERT_NE(done, 0);
    bytes line = {T_LOAD, '"', '"', T_CODE, ':', T_RANDOMIZE, T_USR};
    for (uint8_t v : number("32768", 32768)) line.push_back(v);
    const bytes prog = basic_line(line);
    const turbo_timing own = {1400, 400, 400, 500, 1000, 1500};
    const bytes first = pattern(200, 3), second = pattern(300, 0x81);

    bytes tzx = tzx_start();
    standard(&tzx, with_sum(0x00, header(0, "loader", uint16_t(prog.size()), 10, uint16_t(prog.size()))));
    standard(&tzx, with_sum(0xFF, prog));
    standard(&tzx, with_sum(0x00, header(3, "turbo", uint16_t(code.size()), 32768, 32768)));
    standard(&tzx, with_sum(0xFF, code), 0);
    turbo(&tzx, own, xor_sum(first), 500);
    turbo(&tzx, own, xor_sum(second), 2000);

    const std::vector<std::pair<uint16_t, uint16_t>> at = {{40000, 200}, {50000, 300}};
    loaded slow = run_tape(tzx, false, done, 1, at);
    loaded fast = run_tape(tzx, true, done, 1, at);
    for (const loaded* r : {&slow, &fast}) {
        SCOPED_TRACE(r == &slow ? "fastload off" : "fastload on");
        EXPECT_TRUE(r->done) << "the program's loader did not finish";
        EXPECT_EQ(r->mem.at(40000), first);
        EXPECT_EQ(r->mem.at(50000), second);
    }
    EXPECT_NEAR(fast.counter, slow.counter, 0.1) << "the tape stands elsewhere after the instant load";
    EXPECT_LT(fast.seconds, slow.seconds - 10) << "the standard blocks did not load at once";
}

// A standard header, then the program as a headerless turbo block of
// timings the ROM's loader still reads (a short pilot, quick bits), then a
// standard CODE header and a turbo CODE block; the program prints USR
// 32768 into a marker. A block the ROM's loader would not read as the
// signal goes must play as the signal.
TEST(TapeLoaders, RomReadsTurboBlocksWithAndWithoutFastload) {
    if (!make_machine({.rom_file = true})) GTEST_SKIP() << "no ROM at " ZX_OPENSE_ROM;
    // LD A,77h; LD (7FF0h),A; LD BC,0; RET
    const bytes code = {0x3E, 0x77, 0x32, 0xF0, 0x7F, 0x01, 0x00, 0x00, 0xC9};
    bytes line = {T_LOAD, '"', '"', T_CODE, ':', T_PRINT, T_USR};
    for (uint8_t v : number("32768", 32768)) line.push_back(v);
    const bytes prog = basic_line(line);
    const turbo_timing quick = {2168, 600, 650, 560, 1500, 3000};
    const turbo_timing quicker = {2000, 500, 500, 500, 1450, 2600};

    bytes tzx = tzx_start();
    standard(&tzx, with_sum(0x00, header(0, "loader", uint16_t(prog.size()), 10, uint16_t(prog.size()))));
    turbo(&tzx, quick, with_sum(0xFF, prog), 300);
    standard(&tzx, with_sum(0x00, header(3, "code", uint16_t(code.size()), 32768, 32768)), 100);
    turbo(&tzx, quicker, with_sum(0xFF, code), 3000);

    const std::vector<std::pair<uint16_t, uint16_t>> at = {{32768, uint16_t(code.size())}};
    loaded slow = run_tape(tzx, false, 0x7FF0, 0x77, at);
    loaded fast = run_tape(tzx, true, 0x7FF0, 0x77, at);
    for (const loaded* r : {&slow, &fast}) {
        SCOPED_TRACE(r == &slow ? "fastload off" : "fastload on");
        ASSERT_TRUE(r->done) << "the program did not load and run";
        EXPECT_EQ(r->mem.at(32768), code);
    }
    EXPECT_NEAR(fast.counter, slow.counter, 0.1) << "the tape stands elsewhere after the instant load";
}

// A CODE block whose pilot is too short for the ROM's loader to lock on to
// after its delay: the loader misses it on the signal, so the instant load
// must not take it either.
TEST(TapeLoaders, BlockTheRomWouldMissIsNotTaken) {
    if (!make_machine({.rom_file = true})) GTEST_SKIP() << "no ROM at " ZX_OPENSE_ROM;
    const bytes code = {0x3E, 0x66, 0x32, 0xF0, 0x7F, 0x01, 0x00, 0x00, 0xC9};
    bytes line = {T_LOAD, '"', '"', T_CODE, ':', T_PRINT, T_USR};
    for (uint8_t v : number("32768", 32768)) line.push_back(v);
    const bytes prog = basic_line(line);
    const turbo_timing short_pilot = {2168, 667, 735, 855, 1710, 400};
    bytes tzx = tzx_start();
    standard(&tzx, with_sum(0x00, header(0, "loader", uint16_t(prog.size()), 10, uint16_t(prog.size()))));
    standard(&tzx, with_sum(0xFF, prog));
    standard(&tzx, with_sum(0x00, header(3, "code", uint16_t(code.size()), 32768, 32768)), 2000);
    turbo(&tzx, short_pilot, with_sum(0xFF, code), 2000);
    for (bool fastload : {false, true}) {
        SCOPED_TRACE(fastload ? "fastload on" : "fastload off");
        loaded r = run_tape(tzx, fastload, 0x7FF0, 0x66, {{32768, uint16_t(code.size())}});
        EXPECT_FALSE(r.done) << "the code loaded from a pilot the loader cannot lock on to";
        EXPECT_NE(r.mem.at(32768), code);
    }
}

// Plain standard tapes still load at once: a .tap and the same as .tzx.
TEST(TapeLoaders, StandardTapesLoadInAboutASecond) {
    if (!make_machine({.rom_file = true})) GTEST_SKIP() << "no ROM at " ZX_OPENSE_ROM;
    const bytes code = {0x3E, 0x55, 0x32, 0xF0, 0x7F, 0x01, 0x00, 0x00, 0xC9};
    bytes line = {T_LOAD, '"', '"', T_CODE, ':', T_PRINT, T_USR};
    for (uint8_t v : number("32768", 32768)) line.push_back(v);
    const bytes prog = basic_line(line);
    const bytes blocks[] = {with_sum(0x00, header(0, "loader", uint16_t(prog.size()), 10, uint16_t(prog.size()))),
                            with_sum(0xFF, prog),
                            with_sum(0x00, header(3, "code", uint16_t(code.size()), 32768, 32768)),
                            with_sum(0xFF, code)};
    bytes tzx = tzx_start(), tap;
    for (const bytes& b : blocks) {
        standard(&tzx, b);
        put16(&tap, uint16_t(b.size()));
        tap.insert(tap.end(), b.begin(), b.end());
    }
    for (bool is_tap : {false, true}) {
        SCOPED_TRACE(is_tap ? ".tap" : ".tzx");
        loaded r = run_tape(is_tap ? tap : tzx, true, 0x7FF0, 0x55, {}, is_tap);
        ASSERT_TRUE(r.done);
        EXPECT_LT(r.seconds, 1.5);
    }
}
#endif
