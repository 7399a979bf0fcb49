// 128K and +2 snapshots: every format written and read back, files made by
// hand as other programs write them, damaged ones, and the refusal on a
// 48K machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_formats.h"
#include "snapshot_test_util.h"

namespace {

// Each bank filled with its own pattern: runs the .z80 packer codes and
// bytes that do not repeat.
bytes bank_data(unsigned bank) {
    bytes b(SNAP_BANK);
    // Within each 1 KiB the first 64 bytes hold the bank number, a run long enough to be packed.
    // After that neighbouring bytes differ, since the value before the XOR moves by 7, or by 8
    // where i >> 9 steps. For bank 3, i = 64 gives 448 + 93 + 0 = 541 = 0x21D, and the XOR with
    // 0xA5 leaves 0xB8.
    for (uint32_t i = 0; i < SNAP_BANK; i++)
        b[i] = (i & 0x3FF) < 64 ? uint8_t(bank) : uint8_t((i * 7 + bank * 31 + (i >> 9)) ^ 0xA5);
    return b;
}

// Builds the state the tests write, parse back and compare. st.mem stays empty, because a 128K
// state carries its RAM in m128->banks, and expect_same_128 holds the parsers to that. frame_t is
// left unset here; a test that needs the counter sets it afterwards.
snap_state state_128(bool plus2, uint8_t port) {
    snap_state st;
    snap_regs r;
    // PC lies in the window at C000h that port 7FFD pages, and SP lies in bank 5 at 4000h. The
    // 16-bit values all differ, so two fields swapped by a writer or a parser show up in the
    // comparison.
    r.pc = 0xC123, r.sp = 0x7F00, r.ix = 0x1357, r.iy = 0x2468;
    r.bc = 0x1122, r.de = 0x3344, r.hl = 0x5566, r.a = 0x77, r.f = 0xC5;
    r.bc2 = 0x8899, r.de2 = 0xAABB, r.hl2 = 0xCCDD, r.a2 = 0xEE, r.f2 = 0x3A;
    r.i = 0x3F, r.r = 0x85, r.iff1 = r.iff2 = 1, r.im = 1;
    st.regs = r;
    st.ula = 3;
    st.model_48k = false;
    snap_128 k;
    k.plus2 = plus2;
    k.port_7ffd = port;
    // The banks lie end to end, so bank b starts at b * SNAP_BANK. The comparisons below index the
    // vector by this rule.
    for (unsigned b = 0; b < SNAP_128_BANKS; b++) {
        bytes d = bank_data(b);
        k.banks.insert(k.banks.end(), d.begin(), d.end());
    }
    k.ay_latch = 7;
    for (unsigned i = 0; i < 16; i++) k.ay_regs[i] = uint8_t(0x10 + i);
    st.m128 = std::move(k);
    return st;
}

// The native writer wants a FILE*, so it gets a memory stream; the other formats fill the vector
// directly. A failure is reported with EXPECT, because gtest's ASSERT macros return without a
// value and do not compile in a function that returns bytes.
bytes image(snap_format fmt, const snap_state& st) {
    bytes out;
    if (fmt == SNAP_NATIVE) {
        char* buf = nullptr;
        size_t len = 0;
        FILE* f = open_memstream(&buf, &len);
        EXPECT_EQ(snap_write_native(st, f), 0);
        // buf and len are valid only after a flush or a close, so the stream is closed before they
        // are read. The buffer then belongs to the caller, who copies it and frees it.
        std::fclose(f);
        out.assign(buf, buf + len);
        std::free(buf);
    } else {
        EXPECT_EQ(snap_write_image(fmt, st, &out), 0);
    }
    return out;
}

// has_ay is false for a format that does not store the sound registers. plus2 and frame_t are left
// to the caller, since some formats drop them.
void expect_same_128(const snap_state& want, const snap_state& got, bool has_ay, const std::string& what) {
    SCOPED_TRACE(what);
    // Both checks must stop the helper, because the lines below dereference these optionals. An
    // ASSERT leaves this function only; the calling test goes on.
    ASSERT_TRUE(got.m128);
    ASSERT_TRUE(got.regs);
    EXPECT_EQ(std::memcmp(&*want.regs, &*got.regs, sizeof(snap_regs)), 0);
    // Only the three border bits count. A missing value reads as border 0, which does not match
    // the 3 set by state_128.
    EXPECT_EQ(got.ula.value_or(0) & 7, want.ula.value_or(0) & 7);
    EXPECT_TRUE(got.mem.empty());
    const snap_128 &a = *want.m128, &b = *got.m128;
    EXPECT_EQ(b.port_7ffd, a.port_7ffd);
    // std::equal takes its length from the parsed side and checks no bounds, so both vectors must
    // hold all SNAP_128_BANKS banks.
    for (unsigned n = 0; n < SNAP_128_BANKS; n++)
        EXPECT_TRUE(std::equal(b.banks.begin() + n * SNAP_BANK, b.banks.begin() + (n + 1) * SNAP_BANK,
                               a.banks.begin() + n * SNAP_BANK))
            << "bank " << n;
    if (has_ay) {
        EXPECT_EQ(b.ay_latch, a.ay_latch);
        EXPECT_EQ(std::memcmp(b.ay_regs, a.ay_regs, 16), 0);
    }
}

TEST(snapshot_128, every_format_round_trips) {
    struct row {
        snap_format fmt;
        const char* name;
        bool ay, plus2_kept;
        size_t size;  // 0: any
    };
    const row rows[] = {
        {SNAP_NATIVE, "native", true, true, 0},
        {SNAP_Z80, "z80", true, true, 0},
        {SNAP_SZX, "szx", true, true, 0},
        {SNAP_SNA, "sna", false, false, 0},
    };
    // Four formats, three ports and two models make 24 files. Ports 0x05 and 0x2A page in a bank
    // that also has a fixed place, bank 5 at 4000h and bank 2 at 8000h, which is the case where a
    // .sna file stores one bank twice.
    for (const row& r : rows)
        for (uint8_t port : {uint8_t(0x13), uint8_t(0x05), uint8_t(0x2A)})  // bank 3 ROM 1; bank 5; bank 2 locked
            for (bool plus2 : {false, true}) {
                const std::string what = std::string(r.name) + " port " + std::to_string(port) + (plus2 ? " +2" : "");
                snap_state st = state_128(plus2, port);
                st.m128->frame_t = 12345;
                bytes f = image(r.fmt, st);
                snap_state back;
                ASSERT_EQ(snap_parse(r.fmt, f.data(), f.size(), &back), 0) << what;
                expect_same_128(st, back, r.ay, what);
                if (r.plus2_kept) {
                    EXPECT_EQ(back.m128->plus2, plus2) << what;
                }
                // Of the four formats the counter is checked for .z80 alone. value_or(0) turns a
                // lost counter into a mismatch with 12345.
                if (r.fmt == SNAP_Z80) {
                    EXPECT_EQ(back.m128->frame_t.value_or(0), 12345u) << what;
                }
                if (r.fmt == SNAP_SNA) {
                    // The first part is 27 + 3 x 16384 = 49179 bytes with banks 5, 2 and the paged
                    // one, then 4 more bytes. Normally five banks remain: 49183 + 81920 = 131103.
                    // If the paged bank is 5 or 2, six remain: 49183 + 98304 = 147487.
                    const bool twice = (port & 7) == 2 || (port & 7) == 5;
                    EXPECT_EQ(f.size(), twice ? 147487u : 131103u) << what;
                }
            }
}

// The T-state counter of .z80 files over the quarters of the frame.
TEST(snapshot_128, z80_tstate_counter) {
    // A frame has 4 x 17727 = 70908 T-states. The values take its first and last one and the edges
    // of quarters: 17726 ends the first, 17727 starts the second, 35453 ends the second and 53181
    // starts the fourth.
    for (uint32_t t : {0u, 1u, 17726u, 17727u, 35453u, 53181u, 70907u}) {
        snap_state st = state_128(false, 0);
        st.m128->frame_t = t;
        bytes f = image(SNAP_Z80, st);
        snap_state back;
        ASSERT_EQ(snap_parse(SNAP_Z80, f.data(), f.size(), &back), 0);
        // 99999 lies outside the frame, so a missing counter cannot pass for t = 0.
        EXPECT_EQ(back.m128->frame_t.value_or(99999), t);
    }
    // As the counter's own definition gives it: low 100, high 2 (the
    // quarter after, modulo 4): ((2 + 1) % 4 + 1) x 17727 - 101.
    snap_state st = state_128(false, 0);
    bytes f = image(SNAP_Z80, st);
    // Bytes 55 to 57 come right after the 23 bytes of a version 2 header (30 + 2 + 23 = 55), so
    // only the longer version 3 header has them. With these values the result must be 70908 - 101
    // = 70807.
    put_le16(f.data() + 55, 100);
    f[57] = 2;
    snap_state back;
    ASSERT_EQ(snap_parse(SNAP_Z80, f.data(), f.size(), &back), 0);
    EXPECT_EQ(back.m128->frame_t.value_or(0), 4u * 17727 - 101);
}

// .z80 files as other programs write them: version 2 and 3 headers, pages
// stored raw or packed, in any order, ROM pages skipped.
bytes z80_by_hand(int version, uint8_t mode, bool modified, bool packed) {
    // The length of the second header, without its own two length bytes, tells the versions apart.
    // Bytes 6 and 7, where version 1 keeps PC, stay zero: that marks a later version, with the
    // real PC at offset 32.
    const size_t extra = version == 2 ? 23 : 54;
    bytes f(30 + 2 + extra, 0);
    f[0] = 0x77, f[1] = 0xC5;
    put_le16(f.data() + 2, 0x1122);
    put_le16(f.data() + 4, 0x5566);
    put_le16(f.data() + 8, 0x7F00);
    // f[12] becomes 0x07. Its bit 0 is bit 7 of R, which joins the 0x05 in f[11] to make 0x85, and
    // bits 1 to 3 are the border. A parser that forgets the join returns R as 0x05.
    f[10] = 0x3F, f[11] = 0x05, f[12] = 0x01 | (3 << 1);  // R bit 7, border 3
    put_le16(f.data() + 13, 0x3344);
    f[27] = f[28] = 1, f[29] = 1;
    put_le16(f.data() + 30, uint32_t(extra));
    put_le16(f.data() + 32, 0xC123);
    f[34] = mode;
    f[35] = 0x13;
    if (modified) f[37] = 0x80;
    f[38] = 7;
    // The last register lands at offset 54, the final byte of a 23-byte header, so both versions
    // have room for all sixteen.
    for (unsigned i = 0; i < 16; i++) f[39 + i] = uint8_t(0x10 + i);
    // A ROM page first (skipped), then the banks from 7 down.
    bytes rom(SNAP_BANK, 0xF3);
    // Appends one page block: the length in two bytes, the page number, then the data.
    auto add = [&](const bytes& data, uint8_t page, bool pack) {
        uint8_t h[3];
        if (pack) {
            bytes p;
            // Runs of 5 to 255 equal bytes become ED ED count byte, so the 64-byte runs of
            // bank_data shrink to four bytes. An ED just before a run gets no special treatment
            // here; the odd banks, the only ones packed, have none in that place.
            for (size_t i = 0; i < data.size();) {
                size_t run = 1;
                while (i + run < data.size() && run < 255 && data[i + run] == data[i]) run++;
                if (run >= 5) {
                    p.insert(p.end(), {0xED, 0xED, uint8_t(run), data[i]});
                    i += run;
                } else {
                    p.push_back(data[i++]);
                }
            }
            put_le16(h, uint32_t(p.size()));
            h[2] = page;
            f.insert(f.end(), h, h + 3);
            f.insert(f.end(), p.begin(), p.end());
        } else {
            // 0xFFFF is not a length: it marks a page stored raw, with 16384 bytes following.
            put_le16(h, 0xFFFF);
            h[2] = page;
            f.insert(f.end(), h, h + 3);
            f.insert(f.end(), data.begin(), data.end());
        }
    };
    add(rom, 0, false);
    // Bank b is page b + 3, so the pages run from 10 down to 3. With packed set the odd banks are
    // packed and the even ones raw, which mixes both kinds in one file.
    for (int b = 7; b >= 0; b--) add(bank_data(unsigned(b)), uint8_t(3 + b), packed && (b & 1));
    return f;
}

TEST(snapshot_128, z80_files_made_by_hand) {
    struct row {
        int version;
        uint8_t mode;
        bool modified, packed, plus2;
    };
    // The +2 is expected in two ways: hardware mode 12, or 128K mode 4 with the modified flag in
    // byte 37. The 128K itself is mode 3 or 4 in version 2, and 4 or 5 in version 3.
    const row rows[] = {
        {2, 3, false, false, false}, {2, 4, false, true, false}, {3, 4, false, true, false},
        {3, 12, false, false, true}, {3, 4, true, true, true},  {3, 5, false, false, false},
    };
    for (const row& r : rows) {
        const std::string what = "v" + std::to_string(r.version) + " mode " + std::to_string(r.mode);
        bytes f = z80_by_hand(r.version, r.mode, r.modified, r.packed);
        snap_state st;
        ASSERT_EQ(snap_parse(SNAP_Z80, f.data(), f.size(), &st), 0) << what;
        ASSERT_TRUE(st.m128) << what;
        EXPECT_EQ(st.m128->plus2, r.plus2) << what;
        EXPECT_EQ(st.m128->port_7ffd, 0x13) << what;
        EXPECT_EQ(st.m128->ay_latch, 7) << what;
        EXPECT_EQ(st.m128->ay_regs[15], 0x1F) << what;
        EXPECT_EQ(st.regs->pc, 0xC123) << what;
        EXPECT_EQ(st.regs->r, 0x85) << what;
        EXPECT_EQ(*st.ula, 3) << what;
        for (unsigned b = 0; b < SNAP_128_BANKS; b++) {
            bytes want = bank_data(b);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), st.m128->banks.begin() + b * SNAP_BANK))
                << what << " bank " << b;
        }
    }
}

TEST(snapshot_128, sna_and_szx_made_by_hand) {
    // .sna: the 48K image with bank 3 at C000h, PC, 7FFDh = 13h, no TR-DOS,
    // then banks 0, 1, 4, 6, 7.
    bytes sna(27, 0);
    sna[0] = 0x3F, sna[19] = 4, sna[20] = 0x85, sna[22] = 0x77;
    put_le16(sna.data() + 23, 0x7F00);
    sna[25] = 1, sna[26] = 3;
    for (unsigned b : {5u, 2u, 3u}) {
        bytes d = bank_data(b);
        sna.insert(sna.end(), d.begin(), d.end());
    }
    // PC 0xC123 comes low byte first, then the port and the TR-DOS flag. Unlike a 48K .sna, this
    // one has a field for PC, so nothing is popped and SP must come back as 0x7F00.
    sna.insert(sna.end(), {0x23, 0xC1, 0x13, 0x00});
    for (unsigned b : {0u, 1u, 4u, 6u, 7u}) {
        bytes d = bank_data(b);
        sna.insert(sna.end(), d.begin(), d.end());
    }
    ASSERT_EQ(sna.size(), 131103u);
    // .szx: a 128K with uncompressed RAMP blocks, SPCR and AY.
    bytes szx = {'Z', 'X', 'S', 'T', 1, 4, 2, 0};
    // id must point to at least four bytes. That is why the AY block spells out its two zero
    // bytes: the plain literal would have only three, with its terminator.
    auto block = [&](const char* id, const bytes& data) {
        szx.insert(szx.end(), id, id + 4);
        uint8_t n[4];
        put_le32(n, uint32_t(data.size()));
        szx.insert(szx.end(), n, n + 4);
        szx.insert(szx.end(), data.begin(), data.end());
    };
    bytes z80r(37, 0);
    z80r[1] = 0x77, z80r[0] = 0xC5;
    put_le16(z80r.data() + 20, 0x7F00);
    put_le16(z80r.data() + 22, 0xC123);
    z80r[24] = 0x3F, z80r[25] = 0x85, z80r[26] = z80r[27] = 1, z80r[28] = 1;
    block("Z80R", z80r);
    block("SPCR", {3, 0x13, 0, 3, 0, 0, 0, 0});
    bytes ay = {0, 7};
    for (unsigned i = 0; i < 16; i++) ay.push_back(uint8_t(0x10 + i));
    block("AY\0\0", ay);
    for (unsigned b = 0; b < SNAP_128_BANKS; b++) {
        // The two zero flag bytes mean uncompressed data; the third byte is the bank number.
        bytes ramp = {0, 0, uint8_t(b)};
        bytes d = bank_data(b);
        ramp.insert(ramp.end(), d.begin(), d.end());
        block("RAMP", ramp);
    }
    // Both files describe the same machine, so they share the checks. The .sna has no sound
    // registers to compare.
    for (auto [fmt, f, has_ay] : {std::tuple{SNAP_SNA, sna, false}, std::tuple{SNAP_SZX, szx, true}}) {
        snap_state st;
        ASSERT_EQ(snap_parse(fmt, f.data(), f.size(), &st), 0);
        ASSERT_TRUE(st.m128);
        EXPECT_EQ(st.m128->port_7ffd, 0x13);
        EXPECT_EQ(st.regs->pc, 0xC123);
        EXPECT_EQ(st.regs->sp, 0x7F00);
        EXPECT_EQ(st.regs->im, 1);
        EXPECT_EQ(*st.ula & 7, 3);
        if (has_ay) {
            EXPECT_EQ(st.m128->ay_latch, 7);
            EXPECT_EQ(st.m128->ay_regs[0], 0x10);
        }
        for (unsigned b = 0; b < SNAP_128_BANKS; b++) {
            bytes want = bank_data(b);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), st.m128->banks.begin() + b * SNAP_BANK)) << b;
        }
    }
}

TEST(snapshot_128, damaged_files_are_refused) {
    snap_state st = state_128(false, 0x13);
    bytes z80 = image(SNAP_Z80, st), sna = image(SNAP_SNA, st), szx = image(SNAP_SZX, st);
    bytes z80_page11 = z80;
    // The headers take 30 + 2 + 54 = 86 bytes. The first page block starts there with its length,
    // so its page number is at 88.
    z80_page11[30 + 2 + 54 + 2] = 11;
    bytes z80_twice = z80_by_hand(3, 4, false, false);
    // The ROM page comes first in this file and takes 3 + SNAP_BANK bytes, so the offset is the
    // page number of the second block, bank 7. The true bank 6 follows it and is the duplicate.
    z80_twice[30 + 2 + 54 + 3 + SNAP_BANK + 2] = 3 + 6;  // bank 7 stored as a second bank 6
    bytes sna_trdos = sna;
    sna_trdos[27 + 3 * SNAP_BANK + 3] = 1;
    bytes sna_wrong_size = sna;
    sna_wrong_size[27 + 3 * SNAP_BANK + 2] = 0x15;  // bank 5 paged: six more banks, not five
    bytes szx_page8 = szx;
    // Walks the blocks from the end of the 8-byte file header: four bytes of id, four of length,
    // then the data. The third data byte of the first RAMP block is its bank, and 8 is one past
    // the last bank.
    for (size_t i = 8; i + 8 < szx_page8.size();) {
        const uint32_t len = get_le32(szx_page8.data() + i + 4);
        if (std::memcmp(szx_page8.data() + i, "RAMP", 4) == 0) {
            szx_page8[i + 8 + 2] = 8;
            break;
        }
        i += 8 + len;
    }
    struct row {
        const char* what;
        snap_format fmt;
        bytes file;
        const char* err;
    };
    const row rows[] = {
        {"z80 page 11", SNAP_Z80, z80_page11, "snap: bad .z80 file (page that 128K hardware does not have)\n"},
        {"z80 bank twice", SNAP_Z80, z80_twice, "snap: bad .z80 file (page stored twice)\n"},
        {"z80 bank missing", SNAP_Z80, bytes(z80.begin(), z80.begin() + 86), "snap: bad .z80 file (memory pages missing)\n"},
        {"sna TR-DOS", SNAP_SNA, sna_trdos, "snap: the snapshot has the TR-DOS ROM paged in; it cannot load here\n"},
        {"sna size", SNAP_SNA, sna_wrong_size,
         "snap: bad .sna file (131103 bytes, a 128K one with bank 5 paged in has 147487)\n"},
        {"szx page 8", SNAP_SZX, szx_page8, "snap: bad .szx file (RAM page that 128K hardware does not have)\n"},
    };
    for (const row& r : rows) {
        snap_state got;
        testing::internal::CaptureStderr();
        EXPECT_EQ(snap_parse(r.fmt, r.file.data(), r.file.size(), &got), 1) << r.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.err) << r.what;
    }
    // Every cut of every format fails with a message.
    for (snap_format fmt : {SNAP_NATIVE, SNAP_Z80, SNAP_SZX}) {
        bytes f = image(fmt, st);
        // The step is 1 for the first 200 lengths, then 997 until n comes within 200 bytes of the
        // end, where it is 1 again.
        for (size_t n = 0; n < f.size(); n += (n < 200 || n + 200 > f.size()) ? 1 : 997) {
            snap_state got;
            testing::internal::CaptureStderr();
            const int rc = snap_parse(fmt, f.data(), n, &got);
            const std::string err = testing::internal::GetCapturedStderr();
            ASSERT_EQ(rc, 1) << int(fmt) << " cut at " << n;
            ASSERT_EQ(err.compare(0, 6, "snap: "), 0) << int(fmt) << " cut at " << n << ": " << err;
        }
    }
}

TEST(snapshot_128, refused_on_a_48k_machine) {
    quiet_log q;
    temp_dir d;
    for (bool plus2 : {false, true}) {
        snap_state st = state_128(plus2, 0x13);
        for (const char* ext : {".z80", ".sna", ".szx", ".snap"}) {
            const std::string name = d.file(std::string("a") + ext);
            write_all(name, image(snap_format_for_name(name.c_str()), st));
            auto m = make_machine();
            // The marker shows that the refusal comes before any RAM is written: bank 5 of the
            // snapshot belongs at 0x4000 and starts with the byte 5, not 0xAB.
            poke(m.get(), 0x4000, {0xAB});
            testing::internal::CaptureStderr();
            EXPECT_EQ(snap_load(m.get(), name.c_str()), 1) << ext;
            // .sna files do not tell the +2 from the 128K.
            const bool named = plus2 && std::strcmp(ext, ".sna") != 0;
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      std::string("snap: this is a ") + (named ? "+2" : "128K") +
                          " snapshot; only 16K and 48K ones load\n")
                << ext;
            EXPECT_EQ(peek(m.get(), 0x4000), 0xAB);
        }
    }
}

}  // namespace
