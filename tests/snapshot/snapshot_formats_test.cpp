/*
 * Takes a machine in a known state through the .z80, .sna, .szx and native snapshot formats and
 * checks what arrives in a second machine. set_known_state fills the first machine, snap_save
 * writes it by the extension of the name, and snap_load reads it into a fresh one whose CPU,
 * border and RAM are compared. For .z80 the files are also put together by hand from z80_header,
 * pack and page_block, whose constants must match set_known_state. The other tests alter or cut
 * valid files and expect an exact message, or at least a message, and a machine left as it was
 * where one is loaded.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "snapshot/snapshot.h"
#include "snapshot/snapshot_formats.h"
#include "snapshot_test_util.h"

namespace {

// Memory with runs the .z80 packer codes (zeros, ED pairs, a single ED
// before a run) between bytes that do not repeat.
uint8_t pattern(uint32_t a) {
    // The layout repeats every 1 KiB: 40 zeros, two EDs, and at offset 50 a single ED followed by
    // nine zeros. In between, neighbouring bytes differ by 7 before the XOR, or by 20 where a >> 8
    // steps, so no other runs arise.
    uint32_t k = a & 0x3FF;
    if (k < 40) return 0;
    if (k < 42) return 0xED;
    if (k == 50) return 0xED;
    if (k > 50 && k < 60) return 0x00;
    return uint8_t((a * 7 + (a >> 8) * 13) ^ 0x5A);
}

// A machine in a state no reset gives: every register distinct, R with
// bit 7 set, interrupts on in mode 2, border 5.
void set_known_state(zx_machine* m, uint32_t ram_end, bool halted) {
    z80_cpu* c = m->cpu.get();
    c->PC = 0x8123;
    c->SP = 0xFF00;
    c->IX = 0x1357;
    c->IY = 0x2468;
    // The slots follow the register numbers of Z80 opcodes: B C D E H L, an unused slot 6, then A.
    // F is not among them and is set apart.
    const uint8_t r[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0x77};
    const uint8_t r2[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0xEE};
    std::memcpy(c->reg, r, 8);
    std::memcpy(c->reg_alt, r2, 8);
    c->F = 0xC5;
    c->f_alt = 0x3A;
    c->I = 0x3F;
    c->R = 0xA5;
    c->iff1 = c->iff2 = 1;
    c->im = 2;
    c->halted = halted;
    // On a smaller machine SP moves to 256 bytes below the end of RAM, so 0x7F00 for 16K.
    if (ram_end < 0x10000) c->SP = uint16_t(ram_end - 0x100);
    ula_write(m, 0x05);
    // The counter is 32 bits wide because ram_end can be 0x10000, a value a 16-bit counter would
    // never reach.
    for (uint32_t a = 0x4000; a < ram_end; a++) bus_set8(m->bus.get(), uint16_t(a), pattern(a));
}

TEST(snapshot_formats, written_snapshots_load_back_into_the_same_state) {
    quiet_log q;
    temp_dir d;
    struct {
        const char* name;
        uint32_t ram_end;
        bool keeps_halt;  // the format stores the HALT state
    } cases[] = {
        {"s.z80", 0x10000, false}, {"s.sna", 0x10000, false}, {"s.szx", 0x10000, true},
        {"s.snap", 0x10000, true}, {"s16.Z80", 0x8000, false}, {"s16.szx", 0x8000, true},
    };
    // ram_end is the first address past RAM, and RAM starts at 0x4000, so the sizes come to 0xC000
    // and 0x4000. There is no 16K .sna case because that format is refused for such a machine.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = make_machine({.ram_size = c.ram_end - 0x4000});
        // The CPU is halted only where the format can store this; elsewhere the loaded CPU could
        // not match the saved one.
        set_known_state(a.get(), c.ram_end, c.keeps_halt);
        std::string name = d.file(c.name);
        ASSERT_EQ(snap_save(a.get(), name.c_str()), 0);
        auto b = make_machine({.ram_size = c.ram_end - 0x4000});
        ASSERT_EQ(snap_load(b.get(), name.c_str()), 0);
        expect_same_cpu(*a->cpu, *b->cpu, c.name);
        EXPECT_EQ(b->ula_last & 7, 5);
        EXPECT_EQ(b->video.border, a->video.border);
        bytes want = ram_of(a.get(), c.ram_end);
        if (std::string(c.name).ends_with(".sna")) {
            // PC went onto the stack below SP to get into the file.
            uint16_t sp = a->cpu->SP;
            // A 48K .sna has no field for PC. With SP = 0xFF00 and PC = 0x8123 the low byte 0x23
            // lies at 0xFEFE and 0x81 at 0xFEFF. The loader takes PC from there and restores SP,
            // but the two bytes stay in RAM.
            want[sp - 2 - 0x4000] = uint8_t(a->cpu->PC);
            want[sp - 1 - 0x4000] = uint8_t(a->cpu->PC >> 8);
        }
        bytes got = ram_of(b.get(), c.ram_end);
        for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], want[i]) << "at " << std::hex << i + 0x4000;
    }
    // The runs in RAM are packed.
    EXPECT_LT(read_all(d.file("s.z80")).size(), 3u * 16384u);
}

// The header of a .z80 file for the state set_known_state gives.
bytes z80_header(uint16_t pc, uint8_t flags12) {
    // PC is passed in because a zero there tells the loader that a second header follows. flags12
    // holds the bits that vary: bit 0 is bit 7 of R, bits 1 to 3 the border and bit 5 the packing
    // of a version 1 file. R = 0xA5 is thus split into 0x25 and that bit 0.
    bytes h(30, 0);
    h[0] = 0x77, h[1] = 0xC5;                // A F
    h[2] = 0x22, h[3] = 0x11;                // BC
    h[4] = 0x66, h[5] = 0x55;                // HL
    h[6] = uint8_t(pc), h[7] = uint8_t(pc >> 8);
    h[8] = 0x00, h[9] = 0xFF;                // SP
    h[10] = 0x3F, h[11] = 0x25;              // I, R low 7 bits
    h[12] = flags12;                         // R bit 7, border
    h[13] = 0x44, h[14] = 0x33;              // DE
    h[15] = 0x99, h[16] = 0x88;              // BC'
    h[17] = 0xBB, h[18] = 0xAA;              // DE'
    h[19] = 0xDD, h[20] = 0xCC;              // HL'
    h[21] = 0xEE, h[22] = 0x3A;              // A' F'
    h[23] = 0x68, h[24] = 0x24;              // IY
    h[25] = 0x57, h[26] = 0x13;              // IX
    h[27] = 1, h[28] = 1, h[29] = 2;         // IFF1 IFF2 IM
    return h;
}

// ED ED n b for every run of at least five (two for ED), split at 200, and
// a byte after a single ED always plain.
bytes pack(const uint8_t* p, size_t n) {
    bytes out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 200 && p[i + run] == p[i]) run++;
        // A coded run right after a lone ED would put three EDs in a row, and the reader would
        // take the first two as the start of the code. So for ED and nine zeros the first zero
        // goes out plain and the other eight as ED ED 08 00.
        bool after_single_ed = !out.empty() && out.back() == 0xED && (out.size() < 2 || out[out.size() - 2] != 0xED);
        if (!after_single_ed && (run >= 5 || (p[i] == 0xED && run >= 2))) {
            out.insert(out.end(), {0xED, 0xED, uint8_t(run), p[i]});
            i += run;
        } else {
            out.push_back(p[i++]);
        }
    }
    return out;
}

// Cuts 16 KiB out of ram, whose first byte stands for address 0x4000, and puts the 3-byte block
// head before it. Each page is packed by itself, so no run crosses a page border.
bytes page_block(const bytes& ram, uint32_t addr, uint8_t page, bool compressed) {
    auto from = ram.begin() + (addr - 0x4000);
    bytes data(from, from + 0x4000);
    if (compressed) data = pack(data.data(), data.size());
    // A raw page carries 0xFFFF in place of its length. For a packed one the length counts the
    // packed bytes without the head.
    uint16_t len = compressed ? uint16_t(data.size()) : 0xFFFF;
    const uint8_t head[3] = {uint8_t(len), uint8_t(len >> 8), page};
    data.insert(data.begin(), head, head + 3);
    return data;
}

// A .z80 file of the known state in version 1, 2 or 3 (extra header 54 or
// 55), packed or not; 16K holds only the page at 0x4000.
bytes z80_file(int version, size_t extra, bool compressed, bool is_16k, const bytes& ram) {
    if (version == 1) {
        // The flag byte is 1 + 10 = 0x0B for plain data and 0x2B for packed. PC is not zero, so
        // the file counts as version 1.
        bytes f = z80_header(0x8123, uint8_t(1 | (5 << 1) | (compressed ? 0x20 : 0)));
        bytes data = compressed ? pack(ram.data(), ram.size()) : ram;
        f.insert(f.end(), data.begin(), data.end());
        // Version 1 has no length field for its memory, so packed data ends with this marker.
        // Plain data has a fixed size and needs none.
        if (compressed) f.insert(f.end(), {0x00, 0xED, 0xED, 0x00});
        return f;
    }
    bytes f = z80_header(0, 1 | (5 << 1));
    bytes ext(2 + extra, 0);
    // The length does not count its own two bytes. It fits in the low byte, since the largest
    // value used is 55.
    ext[0] = uint8_t(extra);
    ext[2] = 0x23, ext[3] = 0x81;  // PC
    ext[4] = 0;                    // 48K hardware
    if (is_16k) ext[7] = 0x80;     // ... modified to 16K
    f.insert(f.end(), ext.begin(), ext.end());
    // On 48K hardware page 8 belongs at 0x4000, page 4 at 0x8000 and page 5 at 0xC000.
    bytes b = page_block(ram, 0x4000, 8, compressed);
    f.insert(f.end(), b.begin(), b.end());
    if (!is_16k) {
        bytes c = page_block(ram, 0xC000, 5, compressed), e = page_block(ram, 0x8000, 4, compressed);
        f.insert(f.end(), c.begin(), c.end());  // pages in any order
        f.insert(f.end(), e.begin(), e.end());
    }
    return f;
}

TEST(snapshot_formats, z80_files_of_every_version_load) {
    quiet_log q;
    temp_dir d;
    auto ref = make_machine();
    set_known_state(ref.get(), 0x10000, false);
    bytes ram = ram_of(ref.get(), 0x10000);
    auto ref16 = make_machine({.ram_size = 0x4000});
    set_known_state(ref16.get(), 0x8000, false);
    // set_known_state gave this machine 0x7F00 as its SP, but z80_header writes 0xFF00 for both
    // sizes, so the reference follows the file.
    ref16->cpu->SP = 0xFF00;  // the header's SP
    bytes ram16 = ram_of(ref16.get(), 0x8000);
    ram16.resize(0xC000);
    struct {
        int version;
        size_t extra;
        bool compressed, is_16k;
    } cases[] = {
        {1, 0, false, false}, {1, 0, true, false}, {2, 23, false, false}, {2, 23, true, false},
        {3, 54, false, false}, {3, 54, true, false}, {3, 55, true, false}, {3, 54, true, true},
    };
    for (auto& c : cases) {
        std::string what = "v" + std::to_string(c.version) + (c.compressed ? " packed" : " plain") +
                           (c.is_16k ? " 16K" : "") + " extra " + std::to_string(c.extra);
        SCOPED_TRACE(what);
        std::string name = d.file("f.z80");
        write_all(name, z80_file(c.version, c.extra, c.compressed, c.is_16k, c.is_16k ? ram16 : ram));
        uint32_t end = c.is_16k ? 0x8000 : 0x10000;
        auto m = make_machine({.ram_size = end - 0x4000});
        testing::internal::CaptureStderr();
        ASSERT_EQ(snap_load(m.get(), name.c_str()), 0);
        // A valid file must load without a word on stderr, not just with result 0.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        expect_same_cpu(c.is_16k ? *ref16->cpu : *ref->cpu, *m->cpu, what);
        EXPECT_EQ(m->video.border, 5);
        EXPECT_TRUE(ram_of(m.get(), end) == (c.is_16k ? ram_of(ref16.get(), 0x8000) : ram));
    }
}

// Valid files of every format, as our writers make them.
bytes written(const char* ext, uint32_t ram_end = 0x10000) {
    temp_dir d;
    auto m = make_machine({.ram_size = ram_end - 0x4000});
    set_known_state(m.get(), ram_end, false);
    std::string name = d.file(std::string("w") + ext);
    EXPECT_EQ(snap_save(m.get(), name.c_str()), 0);
    return read_all(name);
}

TEST(snapshot_formats, bad_files_are_refused_and_change_nothing) {
    quiet_log q;
    temp_dir d;
    bytes z80 = written(".z80"), sna = written(".sna"), szx = written(".szx");
    // 128K files as our writers make them.
    snap_state st128;
    // The writers get a state with plain default registers and eight banks of zeros; the tests
    // below need only its model.
    st128.regs = snap_regs{};
    st128.m128 = snap_128{};
    st128.m128->banks.assign(SNAP_128_BANKS * SNAP_BANK, 0);
    bytes z80_128, szx_128;
    ASSERT_EQ(snap_write_image(SNAP_Z80, st128, &z80_128), 0);
    ASSERT_EQ(snap_write_image(SNAP_SZX, st128, &szx_128), 0);
    bytes z80_v2_128 = z80_128;
    // Turns the version 3 file into version 2: the length byte says 23 and the 54 - 23 = 31 header
    // bytes that only version 3 has are cut out. The hardware byte must change too, because the
    // two versions number the 128K differently.
    z80_v2_128[30] = 23;  // the version 2 header: 23 bytes, hardware 3
    z80_v2_128[34] = 3;
    z80_v2_128.erase(z80_v2_128.begin() + 32 + 23, z80_v2_128.begin() + 32 + 54);
    bytes z80_bad_page = z80;
    z80_bad_page[30 + 2 + 54 + 2] = 3;  // a 128K RAM page
    bytes z80_long_run = z80;
    // Puts 255 extra zeros before the data of the first page, so that it unpacks to 16384 + 255 =
    // 16639 bytes. The page length must grow by the same four bytes, or the block would end early.
    // Only its low byte is raised, so the sum must stay below 256.
    z80_long_run.insert(z80_long_run.begin() + 30 + 2 + 54 + 3, {0xED, 0xED, 0xFF, 0x00});
    z80_long_run[86] = uint8_t(z80_long_run[86] + 4);  // the page length, now too long when unpacked
    bytes z80_im3 = z80;
    z80_im3[29] = 3;
    // All zeros is enough: the size 131103 marks a 128K file, and port value 0 pages bank 0, which
    // agrees with five further banks.
    bytes sna_128(49179 + 4 + 5 * 16384, 0);
    bytes szx_bad_zlib = szx;
    szx_bad_zlib[szx.size() - 20] ^= 0xFF;
    bytes szx_v2 = szx;
    // Byte 4 is the major version and byte 5 the minor one, which stays 4; hence the 2.4 in the
    // message.
    szx_v2[4] = 2;
    struct {
        const char* what;
        const char* name;
        bytes file;
        uint32_t ram_end;
        const char* err;
    } cases[] = {
        {"z80 128K", "a.z80", z80_128, 0x10000, "snap: this is a 128K snapshot; only 16K and 48K ones load\n"},
        {"z80 v2 128K", "a.z80", z80_v2_128, 0x10000, "snap: this is a 128K snapshot; only 16K and 48K ones load\n"},
        {"z80 128K page", "a.z80", z80_bad_page, 0x10000, "snap: bad .z80 file (page that 48K hardware does not have)\n"},
        {"z80 run too long", "a.z80", z80_long_run, 0x10000, "snap: bad .z80 file (compressed page is not 16 KiB)\n"},
        {"z80 IM 3", "a.z80", z80_im3, 0x10000, "snap: bad .z80 file (interrupt mode 3)\n"},
        {"z80 48K on 16K", "a.z80", z80, 0x8000, "snap: no ram (8000 + 4000)\nsnap: a 48K snapshot needs 48K of RAM from 4000\n"},
        {"z80 header only", "a.z80", bytes(z80.begin(), z80.begin() + 20), 0x10000, "snap: bad .z80 file (truncated header)\n"},
        {"sna 128K", "a.sna", sna_128, 0x10000, "snap: this is a 128K snapshot; only 16K and 48K ones load\n"},
        {"sna short", "a.sna", bytes(sna.begin(), sna.end() - 1), 0x10000, "snap: bad .sna file (49178 bytes, a 48K one has 49179)\n"},
        {"sna on 16K", "a.sna", sna, 0x8000, "snap: no ram (8000 + 4000)\nsnap: a 48K snapshot needs 48K of RAM from 4000\n"},
        {"szx 128K", "a.szx", szx_128, 0x10000, "snap: this is a 128K snapshot; only 16K and 48K ones load\n"},
        {"szx bad zlib", "a.szx", szx_bad_zlib, 0x10000, "snap: bad .szx file (RAM page does not unpack to 16 KiB)\n"},
        {"szx version 2", "a.szx", szx_v2, 0x10000, "snap: .szx version 2.4 is not supported\n"},
        {"szx no header", "a.szx", bytes(szx.begin() + 8, szx.end()), 0x10000, "snap: bad .szx file (no ZXST header)\n"},
    };
    // Each case gets a new machine, so the checks at the end compare with the reset state. The
    // marker at 0x4000 shows that no page was copied before the fault was found, even if the fault
    // sits in a later page.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = make_machine({.ram_size = c.ram_end - 0x4000});
        poke(m.get(), 0x4000, {0xAB});
        std::string name = d.file(c.name);
        write_all(name, c.file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(snap_load(m.get(), name.c_str()), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(m->cpu->PC, 0);
        EXPECT_EQ(m->cpu->SP, 0);  // as the reset left it
        EXPECT_EQ(peek(m.get(), 0x4000), 0xAB);
        EXPECT_EQ(m->ula_last, 0);
    }
}

TEST(snapshot_formats, every_truncation_fails_with_a_message) {
    const char* exts[] = {".z80", ".sna", ".szx", ".snap"};
    for (const char* ext : exts) {
        bytes f;
        {
            quiet_log q;
            // The .sna writer takes a 48K machine only; the other formats use 16K, which gives
            // shorter files.
            f = written(ext, std::strcmp(ext, ".sna") == 0 ? 0x10000 : 0x8000);
        }
        snap_format fmt = snap_format_for_name(ext);
        // Every length near the start and the end, and a spread between.
        for (size_t n = 0; n < f.size(); n += (n < 300 || n + 300 > f.size()) ? 1 : 97) {
            snap_state st;
            testing::internal::CaptureStderr();
            // The format is worked out anew from the shortened data, as a cut may remove the bytes
            // it is recognised by.
            int r = snap_parse(snap_format_for_data(fmt, f.data(), n), f.data(), n, &st);
            std::string err = testing::internal::GetCapturedStderr();
            ASSERT_EQ(r, 1) << ext << " cut at " << n;
            ASSERT_EQ(err.compare(0, 6, "snap: "), 0) << ext << " cut at " << n << ": " << err;
        }
    }
}

TEST(snapshot_formats, content_decides_over_the_extension) {
    quiet_log q;
    temp_dir d;
    // Native and .szx files begin with an id of their own, so they can be told by content; .z80
    // and .sna have no such mark.
    bytes native = written(".snap"), szx = written(".szx");
    write_all(d.file("native.z80"), native);
    write_all(d.file("szx.sna"), szx);
    for (const char* n : {"native.z80", "szx.sna"}) {
        auto m = make_machine();
        EXPECT_EQ(snap_load(m.get(), d.file(n).c_str()), 0) << n;
        EXPECT_EQ(m->cpu->PC, 0x8123) << n;
    }
}

TEST(snapshot_formats, formats_that_cannot_hold_the_machine_are_not_written) {
    quiet_log q;
    temp_dir d;
    auto m16 = make_machine({.ram_size = 0x4000});
    std::string name = d.file("x.sna");
    write_all(name, {1, 2, 3});
    testing::internal::CaptureStderr();
    EXPECT_EQ(snap_save(m16.get(), name.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "snap: a .sna file holds the RAM of a 48K machine only\n");
    // The refusal must come before the file is opened for writing, or the three old bytes would be
    // lost.
    EXPECT_EQ(read_all(name), (bytes{1, 2, 3}));
    // PC cannot be pushed into ROM.
    auto m = make_machine();
    // A push from 0x4001 would write to 0x4000 and 0x3FFF, and the second address is ROM.
    m->cpu->SP = 0x4001;
    testing::internal::CaptureStderr();
    EXPECT_EQ(snap_save(m.get(), name.c_str()), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("stack pointer (4001)"), std::string::npos);
}

TEST(snapshot_formats, szx_keeps_the_keypad_joystick) {
    quiet_log q;
    temp_dir d;
    auto a = make_machine();
    a->keypad_mode = 3;  // Kempston
    std::string name = d.file("k.szx");
    ASSERT_EQ(snap_save(a.get(), name.c_str()), 0);
    auto b = make_machine();
    ASSERT_EQ(snap_load(b.get(), name.c_str()), 0);
    EXPECT_EQ(b->keypad_mode, 3);
}

}  // namespace
