/*
 * Checks the native snapshot file, a row of chunks with a CRC each, byte by byte and through
 * snap_save and snap_load. chunk and cat build files by hand, both as the expected output of a
 * save and as input with one fault each. Another test runs a saved and a loaded machine side by
 * side to show that the snapshot holds the CPU and RAM state they need. The last ones deal with
 * the file on disk: bad paths, permissions, and a save that fails halfway.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/chunk.h"
#include "common/log.h"
#include "snapshot/snapshot.h"
#include "snapshot_test_util.h"
#include "spectrum/run.h"

namespace {

// One chunk as the container writes it.
bytes chunk(const char (&id)[5], const bytes& data) {
    bytes out;
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    };
    be32(chunk_id(id));
    be32(uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the id and the length as well as the data, so it has to be taken when all
    // three are in out and before its own bytes are added.
    be32(chunk_crc(0, out.data(), out.size()));
    return out;
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A SNAP chunk with a 32-bit version number, here 0, must open the file, and an empty END chunk
// must close it.
const bytes snap_v0 = chunk("SNAP", {0, 0, 0, 0});
const bytes end_chunk = chunk("END ", {});

TEST(snapshot, layout_of_a_16k_snapshot) {
    quiet_log q;
    temp_dir d;
    auto m = make_machine({.ram_size = 0x4000});
    z80_cpu* c = m->cpu.get();
    c->PC = 0x1234;
    c->SP = 0xFFF0;
    c->reg[REG_B] = 0xBB;
    c->reg[REG_C] = 0xCC;
    c->reg[REG_A] = 0xAA;
    c->F = 0xFF;
    c->IX = 0x5678;
    c->iff1 = 1;
    c->im = 2;
    ula_write(m.get(), 0x05);
    poke(m.get(), 0x4000, {0x11, 0x22});
    std::string name = d.file("a.snap");
    ASSERT_EQ(snap_save(m.get(), name.c_str()), 0);
    bytes f = read_all(name);
    // 12 bytes of frame per chunk plus the data: SNAP 16, SPEC 16, Z80A 42, RAM 12 + 4 + 16384 =
    // 16400 and END 12, together 16486.
    ASSERT_EQ(f.size(), 16486u);
    // The register words are stored low byte first, so PC 0x1234 becomes 34 12. The container's
    // own numbers, like the RAM address 00 00 40 00 below, are high byte first.
    bytes regs(30, 0);
    regs[0] = 0x34, regs[1] = 0x12, regs[2] = 0xF0, regs[3] = 0xFF;
    regs[4] = 0xCC, regs[5] = 0xBB, regs[10] = 0xFF, regs[11] = 0xAA;
    regs[18] = 0x02;  // F after reset
    regs[20] = 0x78, regs[21] = 0x56, regs[26] = 1, regs[28] = 2;
    bytes ram = {0, 0, 0x40, 0};
    for (uint32_t a = 0x4000; a < 0x8000; a++) ram.push_back(peek(m.get(), uint16_t(a)));
    bytes expect = cat({snap_v0, chunk("SPEC", {0, 0, 0, 0x05}), chunk("Z80A", regs),
                        chunk("RAM ", ram), end_chunk});
    ASSERT_EQ(f.size(), expect.size());
    for (size_t i = 0; i < f.size(); i++) ASSERT_EQ(f[i], expect[i]) << "byte " << i;
}

TEST(snapshot, running_rom_continues_identically_after_a_load) {
    quiet_log q;
    temp_dir d;
    auto a = make_machine({.rom_file = true});
    // Without a ROM file there is no machine and nothing to run, so the test is skipped rather
    // than failed.
    if (!a) GTEST_SKIP() << "no ROM";
    set_speed(a.get(), 0);
    for (uint32_t i = 0; i < 2000000; i++) machine_clock(a.get());
    std::string name = d.file("run.snap");
    ASSERT_EQ(snap_save(a.get(), name.c_str()), 0);

    auto b = make_machine({.rom_file = true});
    set_speed(b.get(), 0);
    ASSERT_EQ(snap_load(b.get(), name.c_str()), 0);
    // The comparison comes before the two machines are put in step by hand, so it shows what the
    // load alone restored.
    expect_same_cpu(*a->cpu, *b->cpu);
    EXPECT_EQ(b->ula_last, a->ula_last);
    EXPECT_EQ(b->video.border, a->video.border);
    // What a snapshot does not hold: the beam position, the CPU's cycle
    // countdown, interrupt latch and frame, the tick phase. Put B in step
    // with A.
    b->video.frame_clock = a->video.frame_clock;
    b->video.line_clock = a->video.line_clock;
    b->video.line = a->video.line;
    b->video.column = a->video.column;
    b->video.in_screen = a->video.in_screen;
    b->video.bitmap_ofs = a->video.bitmap_ofs;
    b->video.attr_ofs = a->video.attr_ofs;
    b->video.pixel_pos = a->video.pixel_pos;
    b->video.flash_count = a->video.flash_count;
    b->cpu->delay = a->cpu->delay;
    b->cpu->int_pending = a->cpu->int_pending;
    b->cpu->int_held = a->cpu->int_held;
    // The frame and the interrupt window, counted on each CPU's own clock.
    b->cpu->contend_base = b->cpu->clk_total + (a->cpu->contend_base - a->cpu->clk_total);
    b->cpu->int_hold_start = b->cpu->clk_total + (a->cpu->int_hold_start - a->cpu->clk_total);
    b->cpu->int_hold_end = b->cpu->clk_total + (a->cpu->int_hold_end - a->cpu->clk_total);
    b->cycles_div = a->cycles_div;
    // One tick each in turn. A difference in anything that steers the program would spread into
    // registers or RAM over a million ticks.
    for (uint32_t i = 0; i < 1000000; i++) {
        machine_clock(a.get());
        machine_clock(b.get());
    }
    expect_same_cpu(*a->cpu, *b->cpu);
    EXPECT_TRUE(ram_of(a.get()) == ram_of(b.get()));
}

TEST(snapshot, malformed_files) {
    quiet_log q;
    temp_dir d;
    bytes regs(30, 0);
    regs[0] = 0x00, regs[1] = 0x80;  // PC 0x8000
    const bytes z80a = chunk("Z80A", regs);
    bytes bad_z80a = z80a;
    // The first 8 bytes are the id and the length, so this is the sixth data byte.
    bad_z80a[8 + 5] ^= 0x01;  // a data byte; the CRC no longer matches
    bytes ram48 = {0, 0, 0x40, 0};
    // The first four bytes are the address; the 0x4000 zeros added after them are the contents.
    ram48.resize(4 + 0x4000);
    bytes ram80 = {0, 0, 0x80, 0};
    ram80.resize(4 + 0x4000);
    // Not counting END this is 16 + 16 + 42 = 74 bytes, and END makes it 86. A cut at 74 leaves
    // only whole chunks with valid CRCs, so the missing END is the one sign that something was
    // lost.
    const bytes good = cat({snap_v0, chunk("SPEC", {1, 0, 0, 2}), z80a, end_chunk});
    struct {
        const char* what;
        bytes file;
        int result;
        const char* err;
    } cases[] = {
        {"good", good, 0, ""},
        {"not SNAP first", cat({chunk("SPEC", {1, 0, 0, 2}), snap_v0, end_chunk}), 1, "snap: not a snapshot file\n"},
        {"version 1", cat({chunk("SNAP", {0, 0, 0, 1}), end_chunk}), 1, "snap: bad version (1)\n"},
        {"SNAP too short", cat({chunk("SNAP", {0, 0}), end_chunk}), 1, "snap: not a snapshot file\n"},
        {"bad CRC", cat({snap_v0, bad_z80a, end_chunk}), 1, "snap: crc error\n"},
        {"bad hardware", cat({snap_v0, chunk("SPEC", {4, 0, 0, 0}), end_chunk}), 1,
         "snap: bad hardware (4)\n"},
        {"Z80A too short", cat({snap_v0, chunk("Z80A", {1, 2, 3}), end_chunk}), 1, "snap: truncated or damaged file\n"},
        {"unknown chunk skipped", cat({snap_v0, chunk("XTRA", {9, 9}), z80a, end_chunk}), 0, ""},
        {"no END", cat({snap_v0, z80a}), 1, "snap: truncated or damaged file\n"},
        {"empty", {}, 1, "snap: not a snapshot file\n"},
        {"RAM where there is none", cat({snap_v0, chunk("RAM ", ram48), chunk("RAM ", ram80), end_chunk}),
         1, "snap: no ram (8000 + 4000)\n"},
    };
    for (auto& c : cases) {
        // Only the 16 KiB at 0x4000 exist here, so in the last case the first RAM chunk fits and
        // the second, at 0x8000, does not.
        auto m = make_machine({.ram_size = 0x4000});
        std::string name = d.file("m.snap");
        write_all(name, c.file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(snap_load(m.get(), name.c_str()), c.result) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(m->cpu->PC, 0) << c.what << ": a failed load changes nothing";
        }
    }
    // Every truncation of a good file fails without harm.
    for (size_t n = 0; n < good.size(); n++) {
        auto m = make_machine({.ram_size = 0x4000});
        std::string name = d.file("t.snap");
        write_all(name, bytes(good.begin(), good.begin() + long(n)));
        testing::internal::CaptureStderr();
        EXPECT_EQ(snap_load(m.get(), name.c_str()), 1) << n;
        // The text is dropped, as only the result matters here, but the capture must be ended:
        // gtest allows one at a time.
        testing::internal::GetCapturedStderr();
    }
}

TEST(snapshot, rom_chunk_loads_into_read_only_memory) {
    quiet_log q;
    temp_dir d;
    auto m = make_machine();
    // Four bytes of address, 0x00000010, then two bytes of contents. The loader must reach ROM by
    // a way of its own, since a write by the CPU would not change it.
    bytes rom = {0, 0, 0, 0x10, 0xDE, 0xAD};
    std::string name = d.file("r.snap");
    write_all(name, cat({snap_v0, chunk("ROM ", rom), end_chunk}));
    ASSERT_EQ(snap_load(m.get(), name.c_str()), 0);
    EXPECT_EQ(peek(m.get(), 0x10), 0xDE);
    EXPECT_EQ(peek(m.get(), 0x11), 0xAD);
}

TEST(snapshot, missing_file_or_directory) {
    quiet_log q;
    auto m = make_machine();
    EXPECT_EQ(snap_load(m.get(), "/nonexistent/x.snap"), 1);
    EXPECT_EQ(snap_save(m.get(), "/nonexistent/x.snap"), 1);
}

TEST(snapshot, save_over_a_file_keeps_its_permissions) {
    quiet_log q;
    temp_dir d;
    auto m = make_machine({.ram_size = 0x4000});
    std::string name = d.file("private.snap");
    write_all(name, bytes(10, 0));
    // The mode is set outright, so the result does not depend on the umask. A save that puts a new
    // file in place of the old one has to carry the mode over.
    ASSERT_EQ(chmod(name.c_str(), 0600), 0);
    ASSERT_EQ(snap_save(m.get(), name.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_all(name).size(), 16486u);
}

TEST(snapshot, failed_save_keeps_the_old_file) {
    quiet_log q;
    temp_dir d;
    auto m = make_machine();
    std::string name = d.file("keep.snap");
    write_all(name, bytes(100, 0x55));
    // Files may grow to 20 000 bytes only: a 48K snapshot cannot be written.
    struct rlimit old, lim;
    getrlimit(RLIMIT_FSIZE, &old);
    lim = old;
    // Only the soft limit is lowered, so the process may raise it again without privileges.
    lim.rlim_cur = 20000;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that snap_save can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    int r = snap_save(m.get(), name.c_str());
    // The limit and the handler are put back before the checks, so that whatever the test program
    // writes from here on is not cut off.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(read_all(name) == bytes(100, 0x55));
    // The directory must hold one entry, the old file; the shell command returns 0 just in that
    // case.
    EXPECT_EQ(std::system(("test $(ls " + d.path + " | wc -l) -eq 1").c_str()), 0)
        << "no temporary file left behind";
}

} // namespace
