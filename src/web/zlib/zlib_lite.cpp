// zlib streams for the browser build: inflate of every block type, and a
// compressor that stores.
#include "zlib.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The result packs b into the high half and a into the low half. Since a starts at 1, empty input
// gives 1, not 0.
uint32_t adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n) {
        size_t k = n < 5552 ? n : 5552;  // the most bytes before the sums can overflow
        n -= k;
        while (k--) {
            a += *p++;
            b += a;
        }
        // Reducing once per chunk instead of once per byte is enough, because both sums start each
        // chunk below 65521.
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

// Bit reader over the deflate data, least significant bit first.
struct bits {
    const uint8_t* p;
    size_t n, pos = 0;
    uint32_t buf = 0, count = 0;
    // Stays set once raised, so a caller may do several takes and check once afterwards; a failed
    // take returns 0, which looks like real data until then.
    bool over = false;  // read past the end

    // Loads whole bytes only while bits are lacking, so fewer than 8 unread bits remain in buf
    // after a successful call. A need of 0 returns 0 without touching the input, which the tables
    // of extra bits rely on.
    uint32_t take(uint32_t need) {
        while (count < need) {
            if (pos == n) {
                over = true;
                return 0;
            }
            buf |= uint32_t(p[pos++]) << count;
            count += 8;
        }
        const uint32_t v = buf & ((1u << need) - 1);
        buf >>= need;
        count -= need;
        return v;
    }
};

constexpr int MAX_BITS = 15;

// Canonical Huffman code: symbol counts per length and symbols by code.
struct huffman {
    uint16_t count[MAX_BITS + 1];
    // Ordered by code length, then by symbol value; symbols of length 0 are left out.
    uint16_t symbol[320];
};

// Builds the code from code lengths; false for an over-subscribed set.
bool build(huffman* h, const uint8_t* length, int n) {
    std::memset(h->count, 0, sizeof h->count);
    for (int s = 0; s < n; s++) h->count[length[s]]++;
    // Counts the codes still free at each length, doubling with every added bit. Lengths 1, 1, 1
    // give 2 - 3 = -1 and are refused. Codes left over at the end are accepted, and decode answers
    // -1 when it meets one.
    int left = 1;
    for (int len = 1; len <= MAX_BITS; len++) {
        left = (left << 1) - h->count[len];
        if (left < 0) return false;
    }
    // The first slot in symbol for each length. Lengths 2, 1, 2 for symbols 0, 1, 2 give offs[1] =
    // 0 and offs[2] = 1, so symbol becomes 1, 0, 2.
    uint16_t offs[MAX_BITS + 1];
    offs[1] = 0;
    for (int len = 1; len < MAX_BITS; len++) offs[len + 1] = uint16_t(offs[len] + h->count[len]);
    for (int s = 0; s < n; s++)
        if (length[s]) h->symbol[offs[length[s]]++] = uint16_t(s);
    return true;
}

// The next symbol, or -1 for a code the set does not have.
int decode(bits* in, const huffman* h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= MAX_BITS; len++) {
        code |= int(in->take(1));
        if (in->over) return -1;
        const int c = h->count[len];
        if (code - c < first) return h->symbol[index + (code - first)];
        index += c;
        first = (first + c) << 1;
        code <<= 1;
    }
    return -1;
}

// Indexed by symbol - 257; the extra bits are added to the base. Symbol 266 has index 9, so base
// 13 and one extra bit mean length 13 or 14.
constexpr uint16_t LEN_BASE[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                   35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Same scheme for distances: symbol 4 has base 5 and one extra bit, so 5 or 6.
constexpr uint16_t DIST_BASE[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
                                    6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool codes(bits* in, std::vector<uint8_t>& out, const huffman* lit, const huffman* dist) {
    for (;;) {
        int sym = decode(in, lit);
        if (sym < 0) return false;
        if (sym < 256) {
            out.push_back(uint8_t(sym));
            continue;
        }
        if (sym == 256) return true;
        sym -= 257;
        // The fixed code also assigns codes to symbols 286 and 287, which stand for no length.
        if (sym >= 29) return false;
        const uint32_t len = LEN_BASE[sym] + in->take(LEN_EXTRA[sym]);
        const int d = decode(in, dist);
        if (d < 0 || d >= 30) return false;
        const uint32_t back = DIST_BASE[d] + in->take(DIST_EXTRA[d]);
        // Checks both extra-bit reads before anything is copied. The distance may reach into
        // earlier blocks, since out holds the whole stream so far, but not before its start.
        if (in->over || back > out.size()) return false;
        const size_t from = out.size() - back;
        // Must go byte by byte, because the source may overlap what is being written: distance 1
        // and length 5 repeat the last byte five times. Indexing also survives out reallocating as
        // it grows.
        for (uint32_t i = 0; i < len; i++) out.push_back(out[from + i]);
    }
}

bool fixed_block(bits* in, std::vector<uint8_t>& out) {
    static huffman lit, dist;
    static bool made = false;
    if (!made) {
        uint8_t len[288];
        int s = 0;
        for (; s < 144; s++) len[s] = 8;
        for (; s < 256; s++) len[s] = 9;
        for (; s < 280; s++) len[s] = 7;
        for (; s < 288; s++) len[s] = 8;
        build(&lit, len, 288);
        // Only 30 of the 32 five-bit codes are used; the other two make decode return -1.
        for (s = 0; s < 30; s++) len[s] = 5;
        build(&dist, len, 30);
        made = true;
    }
    return codes(in, out, &lit, &dist);
}

bool dynamic_block(bits* in, std::vector<uint8_t>& out) {
    static constexpr uint8_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int nlen = int(in->take(5)) + 257, ndist = int(in->take(5)) + 1, ncode = int(in->take(4)) + 4;
    // These limits keep nlen + ndist at 316 or less, within the 320 entries of len.
    if (in->over || nlen > 286 || ndist > 30) return false;
    // Must start at zero, since the stream may send fewer than 19 code lengths. The array is
    // reused below for the real lengths, once lencode has been built from it.
    uint8_t len[320] = {};
    for (int i = 0; i < ncode; i++) len[ORDER[i]] = uint8_t(in->take(3));
    huffman lencode, lit, dist;
    if (in->over || !build(&lencode, len, 19)) return false;
    // Literal and distance lengths form one run, so a repeat may cross from one set into the
    // other.
    int i = 0;
    while (i < nlen + ndist) {
        int sym = decode(in, &lencode);
        if (sym < 0) return false;
        if (sym < 16) {
            len[i++] = uint8_t(sym);
            continue;
        }
        uint8_t v = 0;
        uint32_t rep;
        if (sym == 16) {
            if (i == 0) return false;
            v = len[i - 1];
            rep = 3 + in->take(2);
        } else if (sym == 17) {
            rep = 3 + in->take(3);
        } else {
            rep = 11 + in->take(7);
        }
        // Tested before the fill, so a repeat cannot write past the announced lengths.
        if (in->over || i + int(rep) > nlen + ndist) return false;
        while (rep--) len[i++] = v;
    }
    if (len[256] == 0) return false;  // no end-of-block code
    return build(&lit, len, nlen) && build(&dist, len + nlen, ndist) && codes(in, out, &lit, &dist);
}

// A whole zlib stream into `out`; false for damaged or truncated data (what
// came before the fault stays in `out`).
bool unzlib(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    // Requires method 8, a window code of at most 7, a header that divides by 31 and no preset
    // dictionary. The bytes 78 01 pass: 0x7801 is 30721, or 31 * 991.
    if (n < 2 || (p[0] & 0x0F) != 8 || (p[0] >> 4) > 7 || ((p[0] << 8) | p[1]) % 31 != 0 || (p[1] & 0x20))
        return false;
    bits in{p + 2, n - 2};
    try {
        for (bool last = false; !last;) {
            last = in.take(1) != 0;
            const uint32_t type = in.take(2);
            if (in.over) return false;
            if (type == 0) {
                // A stored block starts on a byte boundary. The reader holds fewer than 8 bits
                // here, so clearing it drops only padding and pos is already right.
                in.buf = 0;
                in.count = 0;
                if (in.n - in.pos < 4) return false;
                const uint8_t* h = in.p + in.pos;
                const uint32_t len = h[0] | h[1] << 8, nlen = h[2] | h[3] << 8;
                in.pos += 4;
                if (len != (~nlen & 0xFFFF) || in.n - in.pos < len) return false;
                out.insert(out.end(), in.p + in.pos, in.p + in.pos + len);
                in.pos += len;
            } else if (type == 1) {
                if (!fixed_block(&in, out)) return false;
            } else if (type == 2) {
                if (!dynamic_block(&in, out)) return false;
            } else {
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The checksum is byte-aligned too, and pos already stands on it for the same reason. Bytes
    // after it are ignored.
    if (in.n - in.pos < 4) return false;
    const uint8_t* t = in.p + in.pos;
    const uint32_t sum = uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | t[3];
    return sum == adler32(out.data(), out.size());
}

struct inflate_state {
    bool decoded = false;
    bool ok = false;
    // Bytes of data already handed out; never more than data.size().
    size_t given = 0;
    std::vector<uint8_t> data;
};

} // namespace

int inflateInit(z_stream* z) {
    z->state = new (std::nothrow) inflate_state;
    z->total_in = z->total_out = 0;
    z->msg = nullptr;
    return z->state ? Z_OK : Z_MEM_ERROR;
}

int inflate(z_stream* z, int) {
    auto* s = static_cast<inflate_state*>(z->state);
    if (!s) return Z_STREAM_ERROR;
    if (!s->decoded) {
        // Takes all the input at once, so the complete stream must be present at the first call;
        // input supplied later is not read.
        s->ok = unzlib(z->next_in, z->avail_in, s->data);
        s->decoded = true;
        z->next_in += z->avail_in;
        z->total_in += z->avail_in;
        z->avail_in = 0;
    }
    const size_t k = std::min<size_t>(z->avail_out, s->data.size() - s->given);
    std::memcpy(z->next_out, s->data.data() + s->given, k);
    s->given += k;
    z->next_out += k;
    z->avail_out -= uInt(k);
    z->total_out += k;
    // The verdict waits until all data is out. With 100 decoded bytes and room for 60 per call,
    // the first call returns Z_OK and the second gives 40 and the final status.
    if (s->given < s->data.size()) return Z_OK;
    return s->ok ? Z_STREAM_END : Z_DATA_ERROR;
}

// Clearing state makes a repeated call harmless and a later inflate return Z_STREAM_ERROR.
int inflateEnd(z_stream* z) {
    delete static_cast<inflate_state*>(z->state);
    z->state = nullptr;
    return Z_OK;
}

// On entry *dest_len is the room in dest, on success the size written. Decoding goes to a private
// buffer first, so a failure leaves both untouched.
int uncompress(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong source_len) {
    std::vector<uint8_t> out;
    if (!unzlib(source, source_len, out)) return Z_DATA_ERROR;
    if (out.size() > *dest_len) return Z_BUF_ERROR;
    std::memcpy(dest, out.data(), out.size());
    *dest_len = out.size();
    return Z_OK;
}

// Five bytes of header per stored block, plus two of stream header and four of checksum. An exact
// multiple of 65535 is counted one block too many, which only adds slack.
uLong compressBound(uLong n) { return n + 5 * (n / 65535 + 1) + 6; }

int compress2(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong n, int) {
    // Demands the full bound up front, so the writes below need no checks.
    if (*dest_len < compressBound(n)) return Z_BUF_ERROR;
    Bytef* o = dest;
    *o++ = 0x78;
    *o++ = 0x01;
    uLong left = n;
    const Bytef* p = source;
    // Runs at least once, so empty input still gets its final block. 70000 bytes become blocks of
    // 65535 and 4465, only the second marked last.
    do {
        const uint32_t k = left < 65535 ? uint32_t(left) : 65535;
        left -= k;
        *o++ = left == 0 ? 1 : 0;
        *o++ = uint8_t(k);
        *o++ = uint8_t(k >> 8);
        *o++ = uint8_t(~k);
        *o++ = uint8_t(~k >> 8);
        std::memcpy(o, p, k);
        o += k;
        p += k;
    } while (left);
    const uint32_t sum = adler32(source, n);
    *o++ = uint8_t(sum >> 24);
    *o++ = uint8_t(sum >> 16);
    *o++ = uint8_t(sum >> 8);
    *o++ = uint8_t(sum);
    *dest_len = uLongf(o - dest);
    return Z_OK;
}
