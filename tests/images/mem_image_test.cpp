#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/bus.h"
#include "common/out_file.h"
#include "images/mem_image.h"

namespace {

namespace fs = std::filesystem;

// Sparse memory: what the readers stored, and a source for the writers
// (an unset address reads as the low byte of its address XOR its high bits).
struct memory {
    std::map<uint32_t, uint8_t> bytes;
    static void store(void* ext, uint32_t a, uint8_t v) { static_cast<memory*>(ext)->bytes[a] = v; }
    static uint8_t fetch(void* ext, uint32_t a) {
        auto* m = static_cast<memory*>(ext);
        auto it = m->bytes.find(a);
        return it != m->bytes.end() ? it->second : uint8_t(a ^ (a >> 8) ^ (a >> 16) ^ (a >> 24));
    }
};

// A stream holding the text, rewound.
FILE* stream_of(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

std::string contents(FILE* f) {
    std::rewind(f);
    std::string out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out += char(c);
    return out;
}

int load(int format, const std::string& text, memory& m) {
    FILE* f = stream_of(text);
    int rc = mem_image_load(f, format, &m, memory::store, 0, 0);
    std::fclose(f);
    return rc;
}

const char* format_name(int f) {
    static const char* names[] = {"none", "bin", "ihex", "mhex", "srec", "thex"};
    return names[f];
}

int write_block(FILE* f, int format, memory& m, uint32_t addr, uint32_t count, uint32_t* upper) {
    switch (format) {
    case MEM_FMT_BIN: return bin_write(f, &m, memory::fetch, addr, count);
    case MEM_FMT_IHEX: return ihex_write(f, &m, memory::fetch, addr, count, upper);
    case MEM_FMT_MHEX: return mhex_write(f, &m, memory::fetch, addr, count);
    case MEM_FMT_SREC: return srec_write(f, &m, memory::fetch, addr, count);
    case MEM_FMT_THEX: return thex_write(f, &m, memory::fetch, addr, count);
    }
    return 1;
}

std::string write_file(int format, memory& m, const std::vector<mem_block_spec>& blocks) {
    FILE* f = std::tmpfile();
    uint32_t upper = 0;
    EXPECT_EQ(mem_image_begin(f, format), 0);
    for (const auto& b : blocks) EXPECT_EQ(write_block(f, format, m, b.addr, b.count, &upper), 0);
    EXPECT_EQ(mem_image_end(f, format), 0);
    std::string text = contents(f);
    std::fclose(f);
    return text;
}

TEST(MemImageWrite, KnownRecords) {
    memory m;
    m.bytes = {{0x8000, 0x41}, {0x8001, 0x42}, {0x8002, 0x43}};
    std::vector<mem_block_spec> abc = {{0x8000, 3}};
    EXPECT_EQ(write_file(MEM_FMT_IHEX, m, abc), ":03800000414243B7\n:00000001FF\n");
    EXPECT_EQ(write_file(MEM_FMT_MHEX, m, abc), ";0380004142430149\n;0000010001\n");
    EXPECT_EQ(write_file(MEM_FMT_SREC, m, abc), "S1068000414243B3\nS9030000FC\n");
    EXPECT_EQ(write_file(MEM_FMT_THEX, m, abc),
              "TFF00FEFD\nT020280000E92\nT0003414243965F\nT03028003159D\nTFE00FCFA\n");
    EXPECT_EQ(write_file(MEM_FMT_MHEX, m, {{0x8000, 0}}), ";0000000000\n");

    memory z;
    z.bytes[0x10000] = 0xAA;
    std::string ihex = write_file(MEM_FMT_IHEX, z, {{0x10000, 1}});
    EXPECT_EQ(ihex.substr(0, 16), ":020000040001F9\n");
    // Records count 16 bytes from the block start, also across 0x10000; the
    // type 04 record comes before the first record that starts above it.
    memory w;
    for (uint32_t a = 0xFFF8; a < 0x10010; ++a) w.bytes[a] = 0x11;
    EXPECT_EQ(write_file(MEM_FMT_IHEX, w, {{0xFFF8, 24}}),
              ":10FFF80011111111111111111111111111111111E9\n"
              ":020000040001F9\n"
              ":08000800111111111111111168\n"
              ":00000001FF\n");

    // thex at 0xFFFE with 4 bytes: 16-bit start, 32-bit end check.
    std::string thex = write_file(MEM_FMT_THEX, z, {{0xFFFE, 4}});
    EXPECT_NE(thex.find("\nT0202FFFE"), std::string::npos) << thex;
    EXPECT_NE(thex.find("\nT050400010002"), std::string::npos) << thex;
}

TEST(MemImageWrite, RecordSizesAndAddressForms) {
    memory m;
    // 40 bytes: records of 16, 16 and 8.
    std::string srec = write_file(MEM_FMT_SREC, m, {{0x100, 40}});
    EXPECT_EQ(srec.substr(0, 4), "S113");
    EXPECT_NE(srec.find("\nS10B0120"), std::string::npos) << srec;
    EXPECT_NE(write_file(MEM_FMT_SREC, m, {{0x123456, 1}}).find("S205123456"), std::string::npos);
    EXPECT_NE(write_file(MEM_FMT_SREC, m, {{0x12345678, 1}}).find("S30612345678"), std::string::npos);
    // mhex wraps inside 64 KiB and cuts the record at 0xFFFF.
    std::string mhex = write_file(MEM_FMT_MHEX, m, {{0xFFF8, 16}});
    EXPECT_EQ(mhex.substr(0, 7), ";08FFF8");
    EXPECT_NE(mhex.find("\n;080000"), std::string::npos) << mhex;
    EXPECT_NE(mhex.find("\n;0000020002\n"), std::string::npos) << mhex;
}

TEST(MemImage, RoundTrips) {
    const std::vector<std::vector<mem_block_spec>> cases = {
        {{0x8000, 3}},
        {{0, 1}},
        {{0x4000, 0x1000}},
        {{0xFFFE, 4}},
        {{0xFFF8, 40}},
        {{0x12345, 100}, {0x100, 17}},
        {{0x1FFF0, 64}, {0x5, 2}},
        {{0x123456, 33}},
        {{0xFFFFFFF0, 16}},
        {{0x100, 0}, {0x200, 5}},
    };
    const int formats[] = {MEM_FMT_IHEX, MEM_FMT_MHEX, MEM_FMT_SREC, MEM_FMT_THEX, MEM_FMT_BIN};
    for (int fmt : formats) {
        for (const auto& blocks : cases) {
            bool wide = false;
            for (const auto& b : blocks) wide |= b.addr + b.count > 0x10000 || b.addr + b.count < b.addr;
            if (fmt == MEM_FMT_MHEX && wide) continue;  // 16-bit addresses only
            if (fmt == MEM_FMT_BIN && blocks.size() != 1) continue;
            memory src;
            std::string text = write_file(fmt, src, blocks);
            memory dst;
            FILE* f = stream_of(text);
            int rc = mem_image_load(f, fmt, &dst, memory::store, blocks[0].addr, 0);
            std::fclose(f);
            std::string label = std::string(format_name(fmt)) + " at " + std::to_string(blocks[0].addr);
            EXPECT_EQ(rc, 0) << label << "\n" << text;
            size_t expected = 0;
            for (const auto& b : blocks) {
                expected += b.count;
                for (uint32_t i = 0; i < b.count; ++i) {
                    uint32_t a = b.addr + i;
                    auto it = dst.bytes.find(a);
                    ASSERT_NE(it, dst.bytes.end()) << label << " missing " << a;
                    EXPECT_EQ(it->second, memory::fetch(&src, a)) << label << " at " << a;
                }
            }
            EXPECT_EQ(dst.bytes.size(), expected) << label;
        }
    }
}

struct read_case {
    const char* name;
    int format;
    const char* text;
    int rc;
    std::map<uint32_t, uint8_t> stored;
};

TEST(MemImageRead, Cases) {
    const read_case rows[] = {
        // ihex
        {"ihex without end record", MEM_FMT_IHEX, ":03800000414243B7\n", 0,
         {{0x8000, 0x41}, {0x8001, 0x42}, {0x8002, 0x43}}},
        {"ihex lower case, CR line ends, comments", MEM_FMT_IHEX,
         "# hello\r:028000004142fb\r\n\r\nrubbish\n:00000001FF\n:01900000AAC5\n", 0,
         {{0x8000, 0x41}, {0x8001, 0x42}}},
        {"ihex checksum off by one", MEM_FMT_IHEX, ":01800000413E\n:01800100423D\n", 1,
         {{0x8000, 0x41}}},
        {"ihex segment wraps", MEM_FMT_IHEX, ":020000021000EC\n:02FFFF00AABB9B\n", 0,
         {{0x1FFFF, 0xAA}, {0x10000, 0xBB}}},
        {"ihex linear runs on", MEM_FMT_IHEX, ":020000040001F9\n:02FFFF00AABB9B\n", 0,
         {{0x1FFFF, 0xAA}, {0x20000, 0xBB}}},
        {"ihex extended record of wrong length", MEM_FMT_IHEX, ":0300000400010AEE\n", 1, {}},
        {"ihex unknown type skipped", MEM_FMT_IHEX, ":0400000512345678E3\n:01800000413E\n", 0,
         {{0x8000, 0x41}}},
        {"ihex record cut by end of file", MEM_FMT_IHEX, ":01800000413E\n:028001004142", 1,
         {{0x8000, 0x41}}},
        {"ihex bad hex digit", MEM_FMT_IHEX, ":01800000413E\n:01G0010042BD\n", 1, {{0x8000, 0x41}}},
        {"ihex empty file", MEM_FMT_IHEX, "", 0, {}},
        // mhex
        {"mhex two blocks", MEM_FMT_MHEX, ";0180004100C2\n;0000010001\n;0190004200D3\n;0000010001\n",
         0, {{0x8000, 0x41}, {0x9000, 0x42}}},
        {"mhex end count mismatch", MEM_FMT_MHEX, ";0180004100C2\n;0000020002\n", 1,
         {{0x8000, 0x41}}},
        {"mhex file ends inside a section", MEM_FMT_MHEX, ";0180004100C2\n", 1, {{0x8000, 0x41}}},
        {"mhex checksum", MEM_FMT_MHEX, ";0180004100C3\n", 1, {}},
        {"mhex junk after end record", MEM_FMT_MHEX, ";0180004100C2\n;0000010001\n; comment\n", 0,
         {{0x8000, 0x41}}},
        {"mhex unreadable inside section", MEM_FMT_MHEX, ";0180004100C2\n;zz\n", 1,
         {{0x8000, 0x41}}},
        // srec
        {"srec header and count skipped", MEM_FMT_SREC,
         "S00600004844521B\nS5030001FB\nS1048000413A\nS9030000FC\n", 0, {{0x8000, 0x41}}},
        {"srec S2 and S3", MEM_FMT_SREC, "S205123456411D\nS3061234567842A3\n", 0,
         {{0x123456, 0x41}, {0x12345678, 0x42}}},
        {"srec checksum", MEM_FMT_SREC, "S1048000413B\n", 1, {}},
        {"srec stops at S9", MEM_FMT_SREC, "S9030000FC\nS1048000413A\n", 0, {}},
        {"srec non-hex type skipped", MEM_FMT_SREC, "Some text\nS1048000413A\n", 0, {{0x8000, 0x41}}},
        {"srec short count ends reading", MEM_FMT_SREC, "S1020000\nS1048000413A\n", 0, {}},
        {"srec truncated", MEM_FMT_SREC, "S1048000413A\nS10480", 1, {{0x8000, 0x41}}},
        // thex
        {"thex unknown type", MEM_FMT_THEX, "T08001018\n", 1, {}},
        {"thex data then bad end check", MEM_FMT_THEX,
         "T020280000E92\nT0003414243965F\nT03028004169F\n", 1,
         {{0x8000, 0x41}, {0x8001, 0x42}, {0x8002, 0x43}}},
        {"thex checksum", MEM_FMT_THEX, "T020280000E93\n", 1, {}},
        {"thex start record too short", MEM_FMT_THEX, "T020180880B\n", 1, {}},
        {"thex stops at FE", MEM_FMT_THEX, "TFE00FCFA\nT0001414385\n", 0, {}},
        {"thex truncated", MEM_FMT_THEX, "T000141", 1, {}},
    };
    for (const read_case& r : rows) {
        memory m;
        EXPECT_EQ(load(r.format, r.text, m), r.rc) << r.name;
        EXPECT_EQ(m.bytes, r.stored) << r.name;
    }
}

TEST(MemImageRead, SegmentedThex) {
    // Segment 0x1000, offset 0x0010: data at 0x10010; end check with type 07.
    memory src;
    src.bytes = {{0, 0x5A}};
    FILE* f = std::tmpfile();
    // Hand-built records with checksums from the writer's algorithm.
    auto record = [&](std::vector<uint8_t> bytes) {
        uint32_t s1 = 0, s2 = 0;
        std::string line = "T";
        char buf[4];
        for (uint8_t b : bytes) {
            s1 = (s1 + b) & 0xFF;
            s2 = (s2 + s1) & 0xFF;
            std::snprintf(buf, sizeof buf, "%02X", b);
            line += buf;
        }
        std::snprintf(buf, sizeof buf, "%02X", s2);
        line += buf;
        std::snprintf(buf, sizeof buf, "%02X", (s2 + s1) & 0xFF);
        line += buf;
        return line + "\n";
    };
    std::string text = record({0x06, 4, 0x10, 0x00, 0x00, 0x10}) + record({0x00, 1, 0x5A}) +
                       record({0x07, 4, 0x10, 0x00, 0x00, 0x11}) + record({0xFE, 0});
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    memory m;
    EXPECT_EQ(thex_load(f, &m, memory::store), 0) << text;
    std::fclose(f);
    EXPECT_EQ(m.bytes, (std::map<uint32_t, uint8_t>{{0x10010, 0x5A}}));
    memory bad;
    std::string wrong = record({0x06, 4, 0x10, 0x00, 0x00, 0x10}) + record({0x07, 4, 0x20, 0x00, 0x00, 0x10});
    EXPECT_EQ(load(MEM_FMT_THEX, wrong, bad), 1);
}

TEST(MemImageRead, BinaryLimitAndBus) {
    // Raw bytes through the bus write that ignores read-only blocks.
    std::unique_ptr<bus_map> bus = bus_new();
    std::unique_ptr<bus_block> block = block_new(0, 0x4000);
    ASSERT_TRUE(block);
    bus_block* rom = block.get();
    rom->readonly = 1;
    ASSERT_EQ(bus_add_block(bus.get(), std::move(block)), 0);
    FILE* f = stream_of("\x01\x02\x03\x04");
    EXPECT_EQ(bin_load(f, bus.get(), bus_set8, 0x10, 3), 3u);
    std::rewind(f);
    EXPECT_EQ(bin_load(f, bus.get(), bus_set8, 0x20, 0), 4u);
    std::fclose(f);
    EXPECT_EQ(bus_read8(bus.get(), 0x12), 3);
    EXPECT_EQ(bus_read8(bus.get(), 0x13), 0xFF & rom->data[0x13]);
    EXPECT_EQ(bus_read8(bus.get(), 0x23), 4);

    // And an ihex image read back through bus_read8.
    f = stream_of(":0301000041424336\n");
    EXPECT_EQ(ihex_load(f, bus.get(), bus_set8), 0);
    std::fclose(f);
    f = std::tmpfile();
    EXPECT_EQ(ihex_write(f, bus.get(), bus_read8, 0x100, 3), 0);
    EXPECT_EQ(contents(f), ":0301000041424336\n");
    std::fclose(f);
}

TEST(MemImageRead, GarbageNeverCrashes) {
    std::mt19937 rng(12345);
    const int formats[] = {MEM_FMT_IHEX, MEM_FMT_MHEX, MEM_FMT_SREC, MEM_FMT_THEX};
    const std::string alphabet = ":;ST0123456789ABCDEFabcdef\n\r \x00\xff";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        size_t len = rng() % 200;
        bool binary = round % 2;
        for (size_t i = 0; i < len; ++i)
            text += binary ? char(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
        for (int fmt : formats) {
            memory m;
            int rc = load(fmt, text, m);
            EXPECT_TRUE(rc == 0 || rc == 1);
        }
    }
}

TEST(MemImage, FormatForLoad) {
    struct row {
        const char* format;
        const char* path;
        int expect;
    } rows[] = {
        {"auto", "dir/x.ihex", MEM_FMT_IHEX}, {"auto", "x.IHX", MEM_FMT_IHEX},
        {"auto", "x.mhex", MEM_FMT_MHEX},     {"auto", "x.Srec", MEM_FMT_SREC},
        {"auto", "x.thex", MEM_FMT_THEX},     {"auto", "/a/x.ROM", MEM_FMT_BIN},
        {"auto", "x.bin", MEM_FMT_BIN},       {"auto", "x.hex", MEM_FMT_NONE},
        {"auto", "noext", MEM_FMT_NONE},      {"auto", "dir.d/noext", MEM_FMT_NONE},
        {nullptr, "x.bin", MEM_FMT_BIN},      {"binary", "x.hex", MEM_FMT_BIN},
        {"ihex", "x", MEM_FMT_IHEX},          {"srec", "x", MEM_FMT_SREC},
        {"IHEX", "x.ihex", MEM_FMT_NONE},     {"bin", "x.bin", MEM_FMT_NONE},
    };
    for (const row& r : rows)
        EXPECT_EQ(mem_format_for_load(r.format, r.path), r.expect)
            << (r.format ? r.format : "(null)") << " " << r.path;
}

class MemImageSave : public testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("mem_save_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    size_t entries() const {
        return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};

TEST_F(MemImageSave, WritesWholeFileAndKeepsMode) {
    memory m;
    m.bytes = {{0x8000, 0x41}, {0x8001, 0x42}, {0x8002, 0x43}};
    fs::path p = dir / "out.hex";
    { std::ofstream(p) << "old"; }
    chmod(p.c_str(), 0640);
    mem_block_spec blocks[] = {{0x8000, 3}};
    ASSERT_EQ(mem_image_save(p.c_str(), MEM_FMT_IHEX, &m, memory::fetch, blocks, 1), 0);
    EXPECT_EQ(read(p), ":03800000414243B7\n:00000001FF\n");
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(MemImageSave, AbortLeavesTargetUntouched) {
    fs::path p = dir / "keep.bin";
    { std::ofstream(p) << "precious"; }
    {
        out_file out;
        ASSERT_EQ(out_open(&out, p.c_str()), 0);
        std::fputs("half", out.stream);
        EXPECT_EQ(entries(), 2u);
    }  // destroyed without commit
    EXPECT_EQ(read(p), "precious");
    EXPECT_EQ(entries(), 1u);
    // A target in a missing directory fails cleanly.
    memory m;
    mem_block_spec blocks[] = {{0, 4}};
    fs::path bad = dir / "missing" / "x.bin";
    EXPECT_EQ(mem_image_save(bad.c_str(), MEM_FMT_BIN, &m, memory::fetch, blocks, 1), 1);
    EXPECT_FALSE(fs::exists(bad));
    // A directory in place of the file is refused, not replaced.
    fs::create_directories(dir / "adir");
    EXPECT_EQ(mem_image_save((dir / "adir").c_str(), MEM_FMT_BIN, &m, memory::fetch, blocks, 1), 1);
    EXPECT_TRUE(fs::is_directory(dir / "adir"));
    // A file without write permission is not replaced (root may write anyway).
    if (geteuid() != 0) {
        fs::path ro = dir / "ro.bin";
        { std::ofstream(ro) << "locked"; }
        chmod(ro.c_str(), 0444);
        EXPECT_EQ(mem_image_save(ro.c_str(), MEM_FMT_BIN, &m, memory::fetch, blocks, 1), 1);
        EXPECT_EQ(read(ro), "locked");
    }
}

TEST_F(MemImageSave, FollowsSymbolicLink) {
    fs::path target = dir / "real.srec";
    fs::path link = dir / "link.srec";
    { std::ofstream(target) << "x"; }
    fs::create_symlink(target, link);
    memory m;
    m.bytes = {{0x8000, 0x41}};
    mem_block_spec blocks[] = {{0x8000, 1}};
    ASSERT_EQ(mem_image_save(link.c_str(), MEM_FMT_SREC, &m, memory::fetch, blocks, 1), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), "S1048000413A\nS9030000FC\n");
}

} // namespace
