#include "lzh_encoder.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int kWindow = 4096;
constexpr int kMaxLen = 60;
constexpr int kMinLen = 3;
constexpr int kSymbols = 256 + kMaxLen - kMinLen + 1;  // 314
constexpr int kNodes = 2 * kSymbols - 1;
constexpr unsigned kLimit = 0x8000;

class bit_sink {
 public:
  void put(unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
      if (++n_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        n_ = 0;
      }
    }
  }
  // The customary end: the last partial byte padded with zero bits.
  std::vector<uint8_t> finish() {
    if (n_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - n_)));
    n_ = 0;
    return out_;
  }

 private:
  std::vector<uint8_t> out_;
  uint8_t acc_ = 0;
  int n_ = 0;
};

// The adaptive code: nodes in ascending order of weight; the two children
// of an internal node sit next to each other, the 0 branch first.
class adaptive_code {
 public:
  adaptive_code() : nodes_(kNodes), where_(kSymbols) {
    for (int s = 0; s < kSymbols; ++s) nodes_[s] = {1, -1, s};
    for (int j = kSymbols, c = 0; j < kNodes; ++j, c += 2) {
      nodes_[j] = {nodes_[c].weight + nodes_[c + 1].weight, c, -1};
    }
    relink();
  }

  void encode(int symbol, bit_sink& out) {
    std::vector<int> path;
    for (int n = where_[symbol]; n != kNodes - 1; n = parent_[n]) {
      path.push_back(n - nodes_[parent_[n]].first_child);
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) out.put(static_cast<unsigned>(*it), 1);
    bump(symbol);
  }

 private:
  struct node {
    unsigned weight;
    int first_child;  // -1 for a leaf
    int symbol;       // leaves only
  };

  void relink() {
    parent_.assign(kNodes, -1);
    for (int i = 0; i < kNodes; ++i) {
      if (nodes_[i].first_child < 0) {
        where_[nodes_[i].symbol] = i;
      } else {
        parent_[nodes_[i].first_child] = parent_[nodes_[i].first_child + 1] = i;
      }
    }
  }

  // Halve the leaf weights (rounding up) and rebuild the internal nodes,
  // each inserted after the last node not heavier than it.
  void rescale() {
    std::vector<node> sorted;
    for (const node& n : nodes_) {
      if (n.first_child < 0) sorted.push_back({(n.weight + 1) / 2, -1, n.symbol});
    }
    for (int c = 0; static_cast<int>(sorted.size()) < kNodes; c += 2) {
      unsigned w = sorted[c].weight + sorted[c + 1].weight;
      auto pos = std::upper_bound(sorted.begin(), sorted.end(), w,
                                  [](unsigned v, const node& n) { return v < n.weight; });
      sorted.insert(pos, node{w, c, -1});
    }
    nodes_ = sorted;
    relink();
  }

  void bump(int symbol) {
    if (nodes_[kNodes - 1].weight == kLimit) rescale();
    int n = where_[symbol];
    while (true) {
      unsigned w = nodes_[n].weight + 1;
      // The last node still lighter than the new weight takes this place.
      int last = n;
      while (last + 1 < kNodes && nodes_[last + 1].weight < w) ++last;
      if (last != n) {
        std::swap(nodes_[n], nodes_[last]);
        relink();
        n = last;
      }
      nodes_[n].weight = w;
      if (n == kNodes - 1) break;
      n = parent_[n];
    }
  }

  std::vector<node> nodes_;
  std::vector<int> where_;   // symbol -> node
  std::vector<int> parent_;  // node -> parent
};

// Upper 6 bits of a distance: canonical code, one value of 3 bits, three
// of 4, eight of 5, twelve of 6, twenty-four of 7, sixteen of 8.
void put_distance(unsigned distance, bit_sink& out) {
  static const int counts[] = {1, 3, 8, 12, 24, 16};
  unsigned upper = distance >> 6, value = 0, code = 0;
  for (int k = 0; k < 6; ++k, code <<= 1) {
    for (int i = 0; i < counts[k]; ++i, ++value, ++code) {
      if (value == upper) {
        out.put(code, 3 + k);
        out.put(distance & 0x3F, 6);
        return;
      }
    }
  }
}

}  // namespace

std::vector<uint8_t> lzh_encode(const std::vector<uint8_t>& data, const lzh_encode_options& opt) {
  // The text as the decoder sees it: the window of spaces, then the data.
  std::vector<uint8_t> text(kWindow, ' ');
  text.insert(text.end(), data.begin(), data.end());
  const size_t end = text.size();

  std::vector<int> head(1 << 16, -1), prev(end, -1);
  auto key = [&](size_t p) {
    return ((text[p] << 8) ^ (text[p + 1] << 4) ^ text[p + 2]) & 0xFFFF;
  };
  auto insert = [&](size_t p) {
    if (p + 2 >= end) return;
    int k = key(p);
    prev[p] = head[k];
    head[k] = static_cast<int>(p);
  };
  for (size_t p = 0; p < kWindow; ++p) insert(p);

  adaptive_code code;
  bit_sink out;
  size_t pos = kWindow;
  while (pos < end) {
    size_t best_len = 0, best_src = 0;
    size_t room = std::min<size_t>(kMaxLen, end - pos);
    if (opt.use_matches && room >= kMinLen) {
      unsigned tries = 0;
      for (int cand = head[key(pos)]; cand >= 0 && tries < opt.max_chain;
           cand = prev[cand], ++tries) {
        size_t src = static_cast<size_t>(cand);
        if (pos - src > kWindow) break;
        size_t len = 0;
        while (len < room && text[src + len] == text[pos + len]) ++len;
        if (len > best_len) {
          best_len = len;
          best_src = src;
          if (len == room) break;
        }
      }
    }
    if (best_len >= kMinLen) {
      code.encode(static_cast<int>(256 + best_len - kMinLen), out);
      put_distance(static_cast<unsigned>(pos - best_src - 1), out);
    } else {
      best_len = 1;
      code.encode(text[pos], out);
    }
    for (size_t i = 0; i < best_len; ++i) insert(pos + i);
    pos += best_len;
  }
  return out.finish();
}
