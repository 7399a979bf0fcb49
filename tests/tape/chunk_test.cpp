#include "common/chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A memory stream holding `bytes`, opened for reading.
struct mem_file {
    std::vector<uint8_t> bytes;
    FILE* f = nullptr;
    explicit mem_file(std::vector<uint8_t> b) : bytes(std::move(b)) {
        f = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
        if (!f) f = std::tmpfile();
    }
    ~mem_file() {
        if (f) std::fclose(f);
    }
};

std::vector<uint8_t> write_chunks(const std::vector<std::pair<std::string, std::string>>& chunks) {
    FILE* f = std::tmpfile();
    chunk_stream cs;
    chunk_init(&cs, f);
    for (const auto& [id, data] : chunks) {
        char idb[5] = {};
        std::memcpy(idb, id.data(), 4);
        EXPECT_EQ(chunk_write(&cs, chunk_id(idb), data.data(), uint32_t(data.size())), 0);
    }
    long n = std::ftell(f);
    std::vector<uint8_t> out(static_cast<size_t>(n));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

}  // namespace

TEST(Chunk, CrcCheckValue) { EXPECT_EQ(chunk_crc(0, "123456789", 9), 0xC052A8C8u); }

TEST(Chunk, EndChunkBytes) {
    std::vector<uint8_t> want = {0x45, 0x4E, 0x44, 0x20, 0, 0, 0, 0, 0x3D, 0x64, 0xAF, 0x78};
    EXPECT_EQ(write_chunks({{"END ", ""}}), want);
}

TEST(Chunk, ReadsBackIdsSizesAndData) {
    auto bytes = write_chunks({{"ABCD", "hello"}, {"EFGH", ""}, {"IJKL", std::string(600, 'x')}});
    mem_file m(bytes);
    chunk_stream cs;
    chunk_init(&cs, m.f);
    ASSERT_EQ(chunk_next(&cs), 0);
    EXPECT_EQ(cs.id, chunk_id("ABCD"));
    EXPECT_EQ(cs.size, 5u);
    char buf[8] = {};
    ASSERT_EQ(chunk_read_data(&cs, buf, 5), 0);
    EXPECT_STREQ(buf, "hello");
    EXPECT_NE(chunk_read_data(&cs, buf, 1), 0);  // past the chunk's end
    ASSERT_EQ(chunk_next(&cs), 0);
    EXPECT_EQ(cs.id, chunk_id("EFGH"));
    ASSERT_EQ(chunk_next(&cs), 0);  // IJKL, its data skipped by chunk_end
    EXPECT_EQ(cs.size, 600u);
    EXPECT_EQ(chunk_end(&cs), 0);
    EXPECT_NE(chunk_next(&cs), 0);
    EXPECT_FALSE(cs.crc_error);
}

TEST(Chunk, DamageAndTruncation) {
    auto good = write_chunks({{"ABCD", "payload"}, {"END ", ""}});
    struct row {
        const char* what;
        size_t flip_at;    // byte to flip, or SIZE_MAX
        size_t keep;       // bytes kept of the file
        bool next_ok;      // first chunk_next succeeds
        bool crc_error;    // the failure is a CRC mismatch
    } rows[] = {
        {"flipped data bit", 10, good.size(), true, true},
        {"flipped crc bit", 16, good.size(), true, true},
        {"ends inside the first header", SIZE_MAX, 5, false, false},
        {"ends inside the data", SIZE_MAX, 12, true, false},
        {"ends inside the crc", SIZE_MAX, 17, true, false},
        {"ends inside the second header", SIZE_MAX, 22, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto bytes = good;
        if (r.flip_at != SIZE_MAX) bytes[r.flip_at] ^= 0x04;
        bytes.resize(r.keep);
        mem_file m(bytes);
        chunk_stream cs;
        chunk_init(&cs, m.f);
        ASSERT_EQ(chunk_next(&cs) == 0, r.next_ok);
        if (!r.next_ok) {
            EXPECT_FALSE(cs.crc_error);
            continue;
        }
        // Reading the damaged byte still works; the damage shows when the
        // chunk ends (here through the next chunk_next).
        char buf[7];
        if (r.keep >= 15) {
            EXPECT_EQ(chunk_read_data(&cs, buf, 7), 0);
        }
        EXPECT_NE(chunk_next(&cs), 0);
        EXPECT_EQ(cs.crc_error, r.crc_error);
    }
}

TEST(Chunk, HeaderRefusedWhileChunkHasBytesLeft) {
    FILE* f = std::tmpfile();
    chunk_stream cs;
    chunk_init(&cs, f);
    ASSERT_EQ(chunk_write_header(&cs, chunk_id("ABCD"), 4), 0);
    EXPECT_NE(chunk_write_header(&cs, chunk_id("EFGH"), 0), 0);
    std::fclose(f);
}
