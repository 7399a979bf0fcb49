// Test-side LZHUF encoder for TD0 advanced compression: greedy LZSS over a
// 4096-byte window that starts as spaces, matches of 3..60 bytes, adaptive
// Huffman coding of the 314 literal/length symbols and a fixed code for
// the upper 6 bits of each distance. Written independently of the decoder
// so that the two check each other.
#pragma once

#include <cstdint>
#include <vector>

struct lzh_encode_options {
  bool use_matches = true;   // false: literals only
  unsigned max_chain = 512;  // candidates tried per position
};

std::vector<uint8_t> lzh_encode(const std::vector<uint8_t>& data,
                                const lzh_encode_options& opt = {});
