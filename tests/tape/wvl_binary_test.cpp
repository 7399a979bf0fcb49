#include <gtest/gtest.h>

#include <cstring>

#include "common/chunk.h"
#include "tape/tape_formats.h"
#include "tape_test_util.h"

namespace {

std::vector<uint8_t> write_wvl(const tape_image* img) {
    FILE* f = std::tmpfile();
    EXPECT_EQ(wvl_write(f, img), 0);
    std::vector<uint8_t> out;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

tape_ptr read_wvl(const std::vector<uint8_t>& bytes, std::string* err = nullptr) {
    FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    tape_ptr img;
    std::string e = capture_stderr([&] { img = wvl_read(f); });
    std::fclose(f);
    if (err) *err = e;
    return img;
}

// The data of the DATA chunk of a written file (empty when there is none).
std::vector<uint8_t> data_records(const std::vector<uint8_t>& file) {
    size_t at = 0;
    while (at + 8 <= file.size()) {
        uint32_t n = (uint32_t(file[at + 4]) << 24) | (uint32_t(file[at + 5]) << 16) |
                     (uint32_t(file[at + 6]) << 8) | file[at + 7];
        if (std::memcmp(&file[at], "DATA", 4) == 0)
            return std::vector<uint8_t>(file.begin() + long(at) + 8, file.begin() + long(at + 8 + n));
        at += 12 + n;
    }
    return {};
}

// A file made of the given chunks, each with a correct CRC.
std::vector<uint8_t> chunks(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& list) {
    FILE* f = std::tmpfile();
    chunk_stream cs;
    chunk_init(&cs, f);
    for (const auto& [id, data] : list) {
        char b[5] = {};
        std::memcpy(b, id, 4);
        chunk_write(&cs, chunk_id(b), data.data(), uint32_t(data.size()));
    }
    std::vector<uint8_t> out;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

std::vector<uint8_t> header(uint32_t version, uint32_t clock, uint32_t flags, size_t n = 12) {
    std::vector<uint8_t> h;
    for (uint32_t v : {version, clock, flags})
        for (int s = 24; s >= 0; s -= 8) h.push_back(uint8_t(v >> s));
    h.resize(n);
    return h;
}

}  // namespace

TEST(WvlBinary, EmptyImageIsTwoChunks) {
    auto img = image_of(3500000, {});
    auto bytes = write_wvl(img.get());
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(std::memcmp(bytes.data(), "WVL ", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 24, "END ", 4), 0);
    auto back = read_wvl(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->clock, 3500000u);
    EXPECT_EQ(back->count, 0u);
}

TEST(WvlBinary, RecordEncoding) {
    struct row {
        const char* what;
        bool inverted;
        pulse_list pulses;
        std::vector<uint8_t> records;
        pulse_list back;
    } rows[] = {
        {"symmetric cycle", false, {{855, -1}, {855, 1}}, {0x86, 0xAE}, {{855, -1}, {855, 1}}},
        {"cycle with longer high", false, {{855, -1}, {856, 1}}, {0x86, 0xAF}, {{855, -1}, {856, 1}}},
        {"cycle with longer low", false, {{856, -1}, {855, 1}}, {0xC3, 0x58, 0x03, 0x57},
         {{856, -1}, {855, 1}}},
        {"long silence", false, {{3500000, 0}}, {0x60, 0x35, 0x67, 0xE0}, {{3500000, 0}}},
        {"three-byte class", false, {{0x1000, 1}}, {0x10, 0x10, 0x00}, {{0x1000, 1}}},
        {"five-byte class", false, {{0x10000000, -1}}, {0xF0, 0x10, 0x00, 0x00, 0x00}, {{0x10000000, -1}}},
        {"inverted high", true, {{100, 1}}, {0xC0, 0x64}, {{100, 1}}},
        {"zero pulse dropped", false, {{5, 1}, {0, -1}, {6, 1}}, {0x00, 0x05, 0x00, 0x06}, {{11, 1}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto img = image_of(1000, r.pulses);
        img->inverted = r.inverted;
        auto bytes = write_wvl(img.get());
        EXPECT_EQ(data_records(bytes), r.records);
        auto back = read_wvl(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->inverted, r.inverted);
        EXPECT_EQ(pulses_of(back.get()), r.back);
    }
}

TEST(WvlBinary, CommentRoundTrip) {
    auto img = image_of(1000, {{1, 1}});
    img->comment = "\r\nline one\r\nline two\rthree\n\n";
    auto bytes = write_wvl(img.get());
    auto back = read_wvl(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->comment, "line one\nline two\nthree");
    // A comment of nothing but line ends writes no TEXT chunk.
    img->comment = "\r\n\n";
    EXPECT_EQ(write_wvl(img.get()).size(), 36u + 14u);
}

TEST(WvlBinary, TextChunkIsCleanedOnRead) {
    std::string t = "\r\nline one\r\nline two\r\n";
    auto file = chunks({{"WVL ", header(0, 1000, 0)},
                        {"TEXT", std::vector<uint8_t>(t.begin(), t.end())},
                        {"TEXT", {}},
                        {"XTRA", {1, 2, 3}},
                        {"END ", {}}});
    auto img = read_wvl(file);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->comment, "line one\nline two");
}

TEST(WvlBinary, HeaderVariants) {
    struct row {
        const char* what;
        std::vector<uint8_t> head;
        bool loads;
        bool inverted;
        uint32_t clock;
        const char* err;
    } rows[] = {
        {"eight bytes", header(0, 500, 0, 8), true, false, 500, ""},
        {"four bytes", header(0, 500, 0, 4), false, false, 0, ""},
        {"clock zero", header(0, 0, 0), true, false, 1, ""},
        {"unknown flags", header(0, 7, 3), true, true, 7, "wvl: unknown flags (0x00000003)\n"},
        {"version one", header(1, 7, 0), false, false, 0, "wvl: unknown version number (1)\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string err;
        auto img = read_wvl(chunks({{"WVL ", r.head}, {"DATA", {0x00, 0x05}}, {"END ", {}}}), &err);
        EXPECT_EQ(bool(img), r.loads);
        EXPECT_EQ(err, r.err);
        if (!img) continue;
        EXPECT_EQ(img->inverted, r.inverted);
        EXPECT_EQ(img->clock, r.clock);
        EXPECT_EQ(pulses_of(img.get()), (pulse_list{{5, r.inverted ? -1 : 1}}));
    }
}

TEST(WvlBinary, MalformedFilesFail) {
    auto img = image_of(1000, {{855, -1}, {855, 1}, {3500000, 0}});
    auto good = write_wvl(img.get());
    // Offsets: WVL chunk 0..23, DATA chunk 24..41 (6 data bytes), END 42..53.
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* err;
    } rows[] = {
        {"empty file", {}, ""},
        {"not a chunk file", std::vector<uint8_t>(40, 'x'), ""},
        {"first chunk not WVL", chunks({{"DATA", {}}, {"END ", {}}}), ""},
        {"no END", std::vector<uint8_t>(good.begin(), good.end() - 12), ""},
        {"cut in the END chunk", std::vector<uint8_t>(good.begin(), good.end() - 2), ""},
        {"cut in the DATA chunk", std::vector<uint8_t>(good.begin(), good.begin() + 36), ""},
        {"record past the chunk end", chunks({{"WVL ", header(0, 1, 0)}, {"DATA", {0x60, 0x35}}, {"END ", {}}}),
         ""},
        {"flipped DATA bit", [&] { auto b = good; b[33] ^= 1; return b; }(), "wvl: crc error\n"},
        {"flipped header bit", [&] { auto b = good; b[15] ^= 0x80; return b; }(), "wvl: crc error\n"},
        {"flipped END crc", [&] { auto b = good; b.back() ^= 1; return b; }(), "wvl: crc error\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string err;
        EXPECT_FALSE(read_wvl(r.bytes, &err));
        EXPECT_EQ(err, r.err);
    }
}

TEST(WvlBinary, HugeDeclaredLengthFailsWithoutAllocating) {
    auto file = chunks({{"WVL ", header(0, 1, 0)}});
    const uint8_t tail[] = {'D', 'A', 'T', 'A', 0xFF, 0xFF, 0xFF, 0xF0, 0x00, 0x05};
    file.insert(file.end(), std::begin(tail), std::end(tail));
    EXPECT_FALSE(read_wvl(file));
}

TEST(WvlBinary, SaveLoadByName) {
    temp_dir dir;
    auto img = image_of(3500000, {{855, -1}, {855, 1}, {1710, -1}, {3500000, 0}, {12, 1}});
    img->comment = "a tape";
    std::string path = dir.file("t.WVL");
    ASSERT_EQ(tape_save(path.c_str(), img.get()), 0);
    auto back = tape_load(path.c_str());
    ASSERT_TRUE(back);
    EXPECT_EQ(pulses_of(back.get()), pulses_of(img.get()));
    EXPECT_EQ(back->comment, "a tape");
    EXPECT_EQ(back->pulses.size(), back->count);
}
