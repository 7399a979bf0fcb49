// diskthaw: turns Teledisk TD0 images with advanced compression ("td":
// LZSS with adaptive Huffman coding after the 12-byte header) into plain
// "TD" images; plain images are copied unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t td_header_size = 12;

// Teledisk CRC-16: polynomial 0xA097, initial 0, most significant bit first.
uint16_t td_crc(const uint8_t* data, size_t n);

// Offset of the version byte in the header (version x 10: 21 is 2.1).
constexpr size_t td_version_offset = 4;
// td_thaw's result for a "td" image from before version 2.0, whose
// compression is LZW, not LZHUF: nothing has been written.
constexpr int td_old_version = 2;
// td_thaw's results for input that is no Teledisk image (nothing written).
constexpr int td_short_header = 3;  // fewer than 12 bytes
constexpr int td_no_signature = 4;  // neither "TD" nor "td"
// A read error of the input (errno tells which).
constexpr int td_read_error = 5;

// Reads an image from in and writes the plain form to out. Returns 0 when
// everything was written, 1 on a short write, or one of the results above.
int td_thaw(std::FILE* in, std::FILE* out);

// Decompresses the part after the header only (LZHUF stream to bytes),
// up to the last symbol that the input holds completely; trailing zero
// bits are padding. Returns 0, or 1 on a read error or a short write.
int td_lzh_decode(std::FILE* in, std::FILE* out);

// The whole program: `diskthaw input output`, "-" for the standard streams
// given here. A named output goes through out_file (common/out_file.h): an
// existing file is replaced only after everything was written. Returns the
// exit status.
int diskthaw_main(int argc, char** argv, std::FILE* in, std::FILE* out,
                  std::FILE* err);
