#include "tools/unwave/unwave.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/tool_args.h"
#include "common/version.h"

namespace {

constexpr const char* help_text =
    "unwave: convert PCM to cassette files\n\nusage: unwave [options] [file...] > out\n"
    "  -b, --bias int    Add a value to samples [0]\n"
    "  -f, --shift int   Insert bits at start of output [0]\n"
    "  -l, --lowpass     Use a simple lowpass filter [no]\n"
    "  -u, --unsigned    Input is unsigned PCM [no]\n"
    "  -v, --volume int  Adjust the volume [1]\n"
    "\nThe input is 8-bit signed PCM at 44100 Hz\n";


// Period lengths in samples minus one that make a bit.
constexpr long zero_min = 14, zero_max = 28;
constexpr long one_min = 36, one_max = 54;

struct bit_packer {
  std::FILE* out;
  uint8_t acc = 0;
  unsigned cnt = 0;
  unsigned long bytes = 0;

  void put(unsigned bit) {
    acc = static_cast<uint8_t>((acc << 1) | bit);
    if (++cnt == 8) {
      std::fputc(acc, out);
      ++bytes;
      acc = 0;
      cnt = 0;
    }
  }
};

}  // namespace

int unwave_convert(std::FILE* in, std::FILE* out, std::FILE* err,
                   const unwave_options& opt) {
  bit_packer bits{out};
  for (unsigned long i = 0; i < opt.shift; ++i) bits.put(0);

  long long x1 = 0, x2 = 0, x3 = 0, x4 = 0;  // x[n-1] .. x[n-4]
  bool high = false;
  long c = 0;
  unsigned long index = 0;
  auto step = [&](long long s) {
    // Both detectors lag the input by two samples.
    bool level = opt.lowpass ? s + 2 * x1 + 4 * x2 + 2 * x3 + x4 > 4 : x2 > 0;
    if (high && !level) {
      if (c >= zero_min && c <= zero_max) {
        bits.put(0);
      } else if (c >= one_min && c <= one_max) {
        bits.put(1);
      } else {
        std::fprintf(err, "%08lX %08lX  %u\n", index, bits.bytes,
                     static_cast<unsigned>(c + 1));
      }
      c = 0;
    } else {
      ++c;
    }
    high = level;
    x4 = x3;
    x3 = x2;
    x2 = x1;
    x1 = s;
    ++index;
  };
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    for (size_t k = 0; k < n; ++k) {
      long long s = opt.is_unsigned ? static_cast<long long>(buf[k]) - 128
                                    : static_cast<long long>(static_cast<int8_t>(buf[k]));
      step(s * opt.volume + opt.bias);
    }
  }
  // The end of the input ends the last period: silence after it lets the
  // detectors catch up with the last samples and see the falling edge that
  // the next period would have brought (five steps empty the history).
  for (int k = 0; k < 5 && high; ++k) step(0);
  return std::ferror(in) || std::ferror(out) ? 1 : 0;
}

int unwave_main(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  const char* prog = argc > 0 && argv[0] ? argv[0] : "unwave";
  if (argc > 1 && tool_is_option(argv[1], 'h', "help")) {
    std::fputs(help_text, out);
    return 0;
  }
  if (argc > 1 && tool_is_option(argv[1], 'V', "version")) {
    zx_print_version(out, "unwave");
    return 0;
  }
  unwave_options opt;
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
      if (unwave_convert(f.get(), out, err, opt) != 0) status = 1;
      continue;
    }
    if (tool_is_option(a, 'l', "lowpass")) {
      opt.lowpass = true;
      continue;
    }
    if (tool_is_option(a, 'u', "unsigned")) {
      opt.is_unsigned = true;
      continue;
    }
    bool bias = tool_is_option(a, 'b', "bias");
    bool shift = tool_is_option(a, 'f', "shift");
    bool volume = tool_is_option(a, 'v', "volume");
    if (!bias && !shift && !volume) {
      std::fprintf(err, "%s: unknown option (%s)\n", prog, a);
      return 1;
    }
    if (i + 1 >= argc) {
      tool_needs_value(err, prog, a);
      return 1;
    }
    long long v = 0;
    long long lo = shift ? 0 : INT32_MIN, hi = shift ? UINT32_MAX : INT32_MAX;
    if (!tool_parse_number(argv[++i], lo, hi, v)) {
      std::fprintf(err, "%s: bad number (%s)\n", prog, argv[i]);
      return 1;
    }
    if (bias) opt.bias = static_cast<long>(v);
    if (shift) opt.shift = static_cast<unsigned long>(v);
    if (volume) opt.volume = static_cast<long>(v);
  }
  if (!any_file && unwave_convert(in, out, err, opt) != 0) status = 1;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "%s: write error\n", prog);
    return 1;
  }
  return status;
}
