// Decoder for the LZHUF stream that follows a compressed TD0 header:
// LZSS over a 4096-byte ring buffer with adaptive Huffman coding of
// literals and match lengths, and a fixed code for the upper 6 bits of
// each match distance.
//
// The stream carries no length. The encoder pads its last byte with fewer
// than eight zero bits, so the last byte holds at least one bit of data.
// Decoding ends at the first symbol that would need bits past the end of
// the input, or that would start inside the last byte where only zero bits
// remain: such a symbol would be made of padding (an all-zero code can be
// short once the tree has adapted). The whole stream is read first so
// that this point is known.
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/diskthaw/diskthaw.h"

namespace {

constexpr int ring_size = 4096;      // N
constexpr int max_match = 60;        // F
constexpr int threshold = 2;         // shortest match is threshold + 1
constexpr int n_char = 256 - threshold + max_match;  // 314 leaf symbols
constexpr int table_size = 2 * n_char - 1;           // 627 nodes
constexpr int root = table_size - 1;                 // 626
constexpr unsigned max_freq = 0x8000;

// The distance code: how many upper-6-bit values have codes of 3..8 bits.
// Codes are assigned in increasing order, shortest first.
constexpr int dist_code_counts[6] = {1, 3, 8, 12, 24, 16};

struct dist_tables {
  std::array<uint8_t, 256> code{};  // upper 6 bits, indexed by the next 8 bits
  std::array<uint8_t, 256> len{};   // code length in bits
};

constexpr dist_tables make_dist_tables() {
  dist_tables t;
  int j = 0, value = 0;
  for (int k = 0; k < 6; ++k) {
    int bits = 3 + k;
    for (int c = 0; c < dist_code_counts[k]; ++c, ++value) {
      for (int r = 0; r < (256 >> bits); ++r, ++j) {
        t.code[j] = static_cast<uint8_t>(value);
        t.len[j] = static_cast<uint8_t>(bits);
      }
    }
  }
  return t;
}

constexpr dist_tables dist = make_dist_tables();
static_assert(dist.code[255] == 63 && dist.len[0] == 3 && dist.len[255] == 8);

// Bits of the whole compressed stream, most significant first; zero bits
// past its end.
struct bit_reader {
  const uint8_t* data = nullptr;
  uint64_t total = 0;  // bits in the stream
  uint64_t pos = 0;    // next bit
  uint64_t tail = 0;   // just after the last 1 bit: only zero bits follow

  void start(const std::vector<uint8_t>& bytes) {
    data = bytes.data();
    total = 8 * static_cast<uint64_t>(bytes.size());
    size_t n = bytes.size();
    while (n > 0 && bytes[n - 1] == 0) --n;
    if (n > 0) tail = 8 * static_cast<uint64_t>(n) - static_cast<uint64_t>(__builtin_ctz(bytes[n - 1]));
  }

  unsigned bit() {
    unsigned b = pos < total ? (data[pos >> 3] >> (7 - (pos & 7))) & 1 : 0;
    ++pos;
    return b;
  }

  unsigned byte() {
    unsigned v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 1) | bit();
    return v;
  }

  // The symbol just decoded needed bits past the end of the stream.
  bool overrun() const { return pos > total; }

  // Only padding can start here.
  bool at_padding() const { return pos >= tail && pos + 8 > total; }
};

// Adaptive Huffman tree with the sibling property: nodes are kept in
// order of frequency, children of a node are adjacent (son, son + 1).
// A child entry >= table_size marks a leaf: symbol = entry - table_size.
struct huff_tree {
  std::array<unsigned, table_size + 1> freq{};
  std::array<int, table_size + n_char> prnt{};
  std::array<int, table_size> son{};

  void start() {
    for (int i = 0; i < n_char; ++i) {
      freq[i] = 1;
      son[i] = i + table_size;
      prnt[i + table_size] = i;
    }
    for (int i = 0, j = n_char; j <= root; i += 2, ++j) {
      freq[j] = freq[i] + freq[i + 1];
      son[j] = i;
      prnt[i] = prnt[i + 1] = j;
    }
    freq[table_size] = 0xFFFF;  // sentinel for the swap search
    prnt[root] = 0;
  }

  // Halves the leaf frequencies and builds the internal nodes again.
  void rebuild() {
    int j = 0;
    for (int i = 0; i < table_size; ++i) {
      if (son[i] >= table_size) {
        freq[j] = (freq[i] + 1) / 2;
        son[j] = son[i];
        ++j;
      }
    }
    for (int i = 0, j = n_char; j < table_size; i += 2, ++j) {
      unsigned f = freq[i] + freq[i + 1];
      int k = j - 1;
      while (f < freq[k]) --k;
      ++k;
      for (int m = j; m > k; --m) {
        freq[m] = freq[m - 1];
        son[m] = son[m - 1];
      }
      freq[k] = f;
      son[k] = i;
    }
    for (int i = 0; i < table_size; ++i) {
      int k = son[i];
      if (k >= table_size) {
        prnt[k] = i;
      } else {
        prnt[k] = prnt[k + 1] = i;
      }
    }
  }

  void update(int c) {
    if (freq[root] == max_freq) rebuild();
    c = prnt[c + table_size];
    do {
      unsigned k = ++freq[c];
      int l = c + 1;
      if (k > freq[l]) {
        while (k > freq[++l]) {
        }
        --l;
        freq[c] = freq[l];
        freq[l] = k;
        int i = son[c];
        prnt[i] = l;
        if (i < table_size) prnt[i + 1] = l;
        int j = son[l];
        son[l] = i;
        prnt[j] = c;
        if (j < table_size) prnt[j + 1] = c;
        son[c] = j;
        c = l;
      }
    } while ((c = prnt[c]) != 0);
  }

  int decode(bit_reader& r) {
    int c = son[root];
    while (c < table_size) c = son[c + static_cast<int>(r.bit())];
    return c - table_size;
  }
};

struct out_buffer {
  std::FILE* out = nullptr;
  uint8_t buf[256] = {};
  size_t n = 0;
  bool failed = false;

  void flush() {
    if (n > 0 && std::fwrite(buf, 1, n, out) != n) failed = true;
    n = 0;
  }
  void put(uint8_t b) {
    buf[n++] = b;
    if (n == sizeof buf) flush();
  }
};

}  // namespace

int td_lzh_decode(std::FILE* in, std::FILE* out) {
  // About 5 KiB of tables and buffers: kept off the stack.
  std::vector<uint8_t> packed;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) packed.insert(packed.end(), chunk, chunk + got);
  if (std::ferror(in)) return 1;

  struct state {
    bit_reader r;
    huff_tree tree;
    out_buffer ob;
    uint8_t ring[ring_size];
  };
  auto s = std::make_unique<state>();
  s->r.start(packed);
  s->ob.out = out;
  std::memset(s->ring, ' ', sizeof s->ring);
  s->tree.start();
  unsigned wpos = 0;
  while (!s->ob.failed) {
    if (s->r.at_padding()) break;
    int c = s->tree.decode(s->r);
    if (s->r.overrun()) break;
    s->tree.update(c);
    if (c < 256) {
      s->ring[wpos] = static_cast<uint8_t>(c);
      wpos = (wpos + 1) % ring_size;
      s->ob.put(static_cast<uint8_t>(c));
      continue;
    }
    unsigned j = s->r.byte();
    unsigned upper = dist.code[j];
    for (int k = dist.len[j] - 2; k > 0; --k) j = (j << 1) + s->r.bit();
    if (s->r.overrun()) break;
    unsigned distance = (upper << 6) | (j & 0x3F);
    unsigned from = (wpos - distance - 1) % ring_size;
    for (int k = 0; k < c - 253; ++k) {
      uint8_t b = s->ring[(from + k) % ring_size];
      s->ring[wpos] = b;
      wpos = (wpos + 1) % ring_size;
      s->ob.put(b);
    }
  }
  s->ob.flush();
  return s->ob.failed ? 1 : 0;
}
