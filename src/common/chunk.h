// Chunk container: a file is a plain sequence of chunks, each
//   ID (4 bytes) | data length n (4 bytes) | n data bytes | CRC (4 bytes)
// with every number big-endian. The CRC covers ID, length and data; it is a
// 32-bit MSB-first CRC with polynomial 0x1EDC6F41, initial value 0 and no
// final XOR (check value of "123456789": 0xC052A8C8).
//
// A chunk_stream is the state of one open container file during one load or
// save. It never owns the file: the format code opens and closes it. All
// operations return 0 for success and nonzero for failure and print nothing;
// after a failed read `crc_error` tells a damaged file from a truncated one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct chunk_stream {
    FILE* file = nullptr;
    uint32_t crc = 0;        // running CRC of the current chunk
    uint32_t id = 0;         // ID of the current chunk
    uint32_t size = 0;       // data length of the current chunk
    uint32_t left = 0;       // data bytes not yet read or written
    bool in_chunk = false;   // a chunk is started and not finished
    bool crc_on = true;      // CRCs are written and checked
    bool crc_error = false;  // a CRC mismatch was found
};

// Four ASCII characters as a chunk ID, first character in the top byte:
// chunk_id("END ").
constexpr uint32_t chunk_id(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Resets the stream to a fresh state on `file` with CRCs on.
void chunk_init(chunk_stream* cs, FILE* file);

// Continues a CRC over n bytes (start a chunk with crc = 0).
uint32_t chunk_crc(uint32_t crc, const void* data, size_t n);

// Writing. chunk_write is the one call the formats use per chunk.
int chunk_write_header(chunk_stream* cs, uint32_t id, uint32_t size);
int chunk_finish_write(chunk_stream* cs);
int chunk_write(chunk_stream* cs, uint32_t id, const void* data, uint32_t n);

// Reading. chunk_next ends an open chunk (checking its CRC) and reads the
// next header into `id` and `size`; chunk_end skips the rest of the data and
// checks the CRC.
int chunk_next(chunk_stream* cs);
int chunk_read_data(chunk_stream* cs, void* buf, uint32_t n);
int chunk_end(chunk_stream* cs);
