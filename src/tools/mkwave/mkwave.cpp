#include "tools/mkwave/mkwave.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/tool_args.h"
#include "common/version.h"

namespace {

constexpr const char* help_text =
    "mkwave: convert cassette files to PCM\n\nusage: mkwave [options] [file...] > out\n"
    "  -q, --square      Generate a square wave [default]\n"
    "  -s, --sine        Generate a sine wave\n"
    "  -w, --wave        Generate the original cassette waveform\n"
    "  -v, --volume int  Set the volume (0..127) [96]\n"
    "\nThe output is 8-bit signed PCM at 44100 Hz\n";


// One period of a real cassette recording for each bit value.
constexpr int8_t wave_one[44] = {
    -4,  -24, -45, -68, -90, -106, -101, -87, -68, -51, -38, -31, -25, -20, -18,
    -15, -14, -12, -9,  -5,  4,    12,   24,  36,  55,  76,  96,  104, 102, 89,
    74,  56,  44,  37,  33,  30,   28,   25,  23,  20,  16,  12,  8,   4};
constexpr int8_t wave_zero[22] = {-2, -17, -40, -71, -96, -108, -97, -72, -44, -24, -10,
                                  1,  16,  39,  66,  92,  101,  92,  69,  42,  23,  9};

uint8_t low_byte(long v) { return static_cast<uint8_t>(static_cast<unsigned long>(v) & 0xFF); }

}  // namespace

size_t mkwave_period(const mkwave_options& opt, unsigned bit, uint8_t* buf) {
  switch (opt.shape) {
    case mkwave_shape::square: {
      size_t n = bit ? 22 : 11;
      size_t k = 0;
      buf[k++] = 0;
      for (size_t j = 1; j < n; ++j) buf[k++] = low_byte(-opt.volume);
      buf[k++] = 0;
      for (size_t j = 1; j < n; ++j) buf[k++] = low_byte(opt.volume);
      return k;
    }
    case mkwave_shape::sine: {
      size_t n = bit ? 44 : 22;
      for (size_t j = 0; j < n; ++j) {
        double v = std::sin(static_cast<double>(j) * 6.2831852 / static_cast<double>(n)) *
                   static_cast<double>(-opt.volume);
        buf[j] = low_byte(static_cast<long>(v));
      }
      return n;
    }
    case mkwave_shape::wave: {
      // 1-2-1 smoothing in the offset domain, restarting at every bit.
      const int8_t* t = bit ? wave_one : wave_zero;
      size_t n = bit ? sizeof wave_one : sizeof wave_zero;
      auto v = [&](size_t k) { return k < n ? t[k] + 128 : 128; };
      for (size_t j = 0; j < n; ++j) {
        int prev = j == 0 ? 128 : v(j - 1);
        int s = ((prev + 2 * v(j) + v(j + 1) + 2) >> 2) - 128;
        buf[j] = static_cast<uint8_t>(s);
      }
      return n;
    }
  }
  return 0;
}

int mkwave_convert(std::FILE* in, std::FILE* out, const mkwave_options& opt) {
  uint8_t period[2][mkwave_max_period];
  size_t len[2] = {mkwave_period(opt, 0, period[0]), mkwave_period(opt, 1, period[1])};
  uint8_t inbuf[1024];
  uint8_t outbuf[8 * mkwave_max_period * 64];
  size_t n;
  while ((n = std::fread(inbuf, 1, sizeof inbuf, in)) > 0) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
      for (int b = 7; b >= 0; --b) {
        unsigned bit = (inbuf[i] >> b) & 1;
        std::memcpy(outbuf + k, period[bit], len[bit]);
        k += len[bit];
      }
      if (sizeof outbuf - k < 8 * mkwave_max_period) {
        std::fwrite(outbuf, 1, k, out);
        k = 0;
      }
    }
    std::fwrite(outbuf, 1, k, out);
  }
  return std::ferror(in) || std::ferror(out) ? 1 : 0;
}

int mkwave_main(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  const char* prog = argc > 0 && argv[0] ? argv[0] : "mkwave";
  if (argc > 1 && tool_is_option(argv[1], 'h', "help")) {
    std::fputs(help_text, out);
    return 0;
  }
  if (argc > 1 && tool_is_option(argv[1], 'V', "version")) {
    zx_print_version(out, "mkwave");
    return 0;
  }
  mkwave_options opt;
  bool any_file = false;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-') {
      std::unique_ptr<std::FILE, file_closer> f(std::fopen(a, "rb"));
      if (!f) {
        tool_cannot_open(err, prog, a);
        return 1;
      }
      any_file = true;
      if (mkwave_convert(f.get(), out, opt) != 0) status = 1;
    } else if (tool_is_option(a, 'q', "square")) {
      opt.shape = mkwave_shape::square;
    } else if (tool_is_option(a, 's', "sine")) {
      opt.shape = mkwave_shape::sine;
    } else if (tool_is_option(a, 'w', "wave")) {
      opt.shape = mkwave_shape::wave;
    } else if (tool_is_option(a, 'v', "volume")) {
      if (i + 1 >= argc) {
        tool_needs_value(err, prog, a);
        return 1;
      }
      long long v = 0;
      if (!tool_parse_number(argv[++i], INT32_MIN, INT32_MAX, v)) {
        std::fprintf(err, "%s: bad number (%s)\n", prog, argv[i]);
        return 1;
      }
      if (v < 0 || v > 127) {
        std::fprintf(err, "%s: volume out of range 0..127 (%s)\n", prog, argv[i]);
        return 1;
      }
      opt.volume = static_cast<long>(v);
    } else {
      std::fprintf(err, "%s: unknown option (%s)\n", prog, a);
      return 1;
    }
  }
  if (!any_file && mkwave_convert(in, out, opt) != 0) status = 1;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "%s: write error\n", prog);
    return 1;
  }
  return status;
}
