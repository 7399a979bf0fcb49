// The part of zlib's interface the emulator uses, for the browser build,
// where no zlib library is at hand: a complete inflate and a compressor
// that writes stored blocks (valid zlib streams, not smaller ones).
#pragma once
#include <cstddef>

using Bytef = unsigned char;
using uInt = unsigned int;
using uLong = unsigned long;
using uLongf = unsigned long;

constexpr int Z_OK = 0;
constexpr int Z_STREAM_END = 1;
constexpr int Z_STREAM_ERROR = -2;
constexpr int Z_DATA_ERROR = -3;
constexpr int Z_MEM_ERROR = -4;
constexpr int Z_BUF_ERROR = -5;
constexpr int Z_NO_FLUSH = 0;
constexpr int Z_BEST_COMPRESSION = 9;

struct z_stream {
    const Bytef* next_in;
    uInt avail_in;
    uLong total_in;
    Bytef* next_out;
    uInt avail_out;
    uLong total_out;
    const char* msg;
    void* state;  // the decoded data still to hand out
};

// The whole input given so far is decoded at the first call of inflate;
// later calls hand out the rest. Data that ends early or is damaged hands
// out what came before the fault, then Z_DATA_ERROR.
int inflateInit(z_stream* z);
int inflate(z_stream* z, int flush);
int inflateEnd(z_stream* z);

int uncompress(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong source_len);
uLong compressBound(uLong source_len);
int compress2(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong source_len, int level);
