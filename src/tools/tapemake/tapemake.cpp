#include "tools/tapemake/tapemake.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/tool_args.h"
#include "common/version.h"

namespace {

constexpr const char* help_text =
    "tapemake: encode cassette files to stdout\n\nusage: tapemake [options] [file...]\n"
    "  -d, --motor-delay int              Set the motor delay in ms [1000]\n"
    "  -f, --file filename tapename type  Add a file\n"
    "  -p, --pcm                          Write a pcm file [no]\n"
    "  -r, --srate int                    Set the pcm sample rate [44100]\n"
    "  -s, --silence int                  Add silence of ms milliseconds\n"
    "  -t, --text                         Write a wvl text file [no]\n"
    "  -S, --segment int                  Set the segment for following files [0x0060]\n"
    "  -O, --offset int                   Set the offset for following files [0x081e]\n"
    "  -v, --verbose                      Verbose operation [no]\n"
    "types are:\n"
    "  a  An ASCII BASIC program (save \"file\",a)\n"
    "  b  A tokenized BASIC program (save \"file\")\n"
    "  d  A sequential file (open \"file\" for output)\n"
    "  m  A binary file (bsave \"file\")\n"
    "  p  A protected BASIC program (save \"file\",p)\n"
    "  -  A sequence of raw blocks\n";


constexpr size_t block_size = 256;
constexpr uint32_t mem_image_max = 0xFFFF;
constexpr uint8_t pcm_low = 0xC0;   // -64
constexpr uint8_t pcm_high = 0x40;  // +64

void write_header_if_pending(cas_writer& w) {
  if (w.text && w.header_pending) {
    std::fprintf(w.out, "WVL 0\n\nCLOCK %lu\n\n", static_cast<unsigned long>(w.clock));
  }
  w.header_pending = false;
}

void write_repeated(std::FILE* out, uint8_t value, uint64_t count) {
  uint8_t buf[512];
  std::memset(buf, value, sizeof buf);
  while (count > 0) {
    size_t n = count < sizeof buf ? static_cast<size_t>(count) : sizeof buf;
    std::fwrite(buf, 1, n, out);
    count -= n;
  }
}

// Advances the PCM phase by `step` (in 1/4000 samples) and writes the
// whole samples that result.
uint64_t pcm_advance(cas_writer& w, uint64_t step, uint8_t value) {
  uint64_t total = w.phase + step;
  uint64_t samples = total / 4000;
  w.phase = static_cast<uint32_t>(total % 4000);
  write_repeated(w.out, value, samples);
  return samples;
}

// Reads the rest of a stream, up to `limit` bytes. Returns false on a read
// error.
bool read_all(std::FILE* f, std::vector<uint8_t>& data, uint64_t limit) {
  uint8_t buf[4096];
  while (data.size() < limit) {
    size_t want = sizeof buf;
    if (limit - data.size() < want) want = static_cast<size_t>(limit - data.size());
    size_t n = std::fread(buf, 1, want, f);
    data.insert(data.end(), buf, buf + n);
    if (n < want) break;
  }
  return !std::ferror(f);
}

void header_record(cas_writer& w, const tapemake_settings& s, const char* tapename,
                   uint8_t type_byte, uint32_t length, uint32_t segment,
                   uint32_t offset) {
  uint8_t h[block_size] = {};
  h[0] = 0xA5;
  size_t i = 0;
  for (; i < 8 && tapename[i] != '\0'; ++i) h[1 + i] = static_cast<uint8_t>(tapename[i]);
  for (; i < 8; ++i) h[1 + i] = ' ';
  h[9] = type_byte;
  h[10] = length & 0xFF;
  h[11] = (length >> 8) & 0xFF;
  h[12] = segment & 0xFF;
  h[13] = (segment >> 8) & 0xFF;
  h[14] = offset & 0xFF;
  h[15] = (offset >> 8) & 0xFF;
  cas_leader(w, s.motor_delay);
  cas_block(w, h, block_size);
  cas_trailer(w);
}

void raw_blocks(cas_writer& w, const uint8_t* data, size_t n) {
  for (size_t pos = 0; pos < n; pos += block_size) {
    cas_block(w, data + pos, n - pos < block_size ? n - pos : block_size);
  }
}

// One ASCII record: leader, block with the count byte, trailer.
void ascii_record(cas_writer& w, const tapemake_settings& s, uint8_t first,
                  const uint8_t* data, size_t n) {
  uint8_t rec[block_size] = {};
  rec[0] = first;
  std::memcpy(rec + 1, data, n);
  cas_leader(w, s.motor_delay);
  cas_block(w, rec, block_size);
  cas_trailer(w);
}

// Line ends become single carriage returns: CR LF drops the LF, a lone LF
// becomes CR. Returns false on a read error.
bool ascii_records(cas_writer& w, const tapemake_settings& s, std::FILE* f) {
  uint8_t rec[255];
  size_t n = 0;
  bool after_cr = false;
  for (int c; (c = std::getc(f)) != EOF;) {
    if (c == '\n') {
      if (after_cr) {
        after_cr = false;
        continue;
      }
      c = '\r';
    } else {
      after_cr = c == '\r';
    }
    rec[n++] = static_cast<uint8_t>(c);
    if (n == sizeof rec) {
      ascii_record(w, s, 0, rec, n);
      n = 0;
    }
  }
  if (std::ferror(f)) return false;
  ascii_record(w, s, static_cast<uint8_t>(n + 1), rec, n);
  return true;
}

using file_ptr = std::unique_ptr<std::FILE, file_closer>;

enum tm_option_id {
  opt_motor_delay, opt_file, opt_pcm, opt_srate, opt_silence, opt_text,
  opt_segment, opt_offset, opt_verbose
};

struct tm_option {
  char letter;
  const char* name;
  int args;
  tm_option_id id;
};

constexpr tm_option options[] = {
    {'d', "motor-delay", 1, opt_motor_delay}, {'f', "file", 3, opt_file},
    {'p', "pcm", 0, opt_pcm},                 {'r', "srate", 1, opt_srate},
    {'s', "silence", 1, opt_silence},         {'t', "text", 0, opt_text},
    {'S', "segment", 1, opt_segment},         {'O', "offset", 1, opt_offset},
    {'v', "verbose", 0, opt_verbose},
};

const tm_option* find_option(const char* arg) {
  for (const tm_option& o : options) {
    if (tool_is_option(arg, o.letter, o.name)) return &o;
  }
  return nullptr;
}

}  // namespace

uint16_t cas_crc(const uint8_t* data, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int b = 0; b < 8; ++b) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return static_cast<uint16_t>(~crc);
}

void cas_put_bit(cas_writer& w, unsigned bit) {
  if (w.text) {
    write_header_if_pending(w);
    unsigned long half = bit ? (w.clock / 1000) / 2 : (w.clock / 2000) / 2;
    std::fprintf(w.out, "-%lu +%lu\n", half, half);
    return;
  }
  w.header_pending = false;
  if (w.pcm) {
    uint64_t step = bit ? 2ull * w.srate : w.srate;
    w.written += static_cast<uint32_t>(pcm_advance(w, step, pcm_low));
    w.written += static_cast<uint32_t>(pcm_advance(w, step, pcm_high));
    return;
  }
  w.bit_acc = static_cast<uint8_t>((w.bit_acc << 1) | (bit & 1));
  if (++w.bit_cnt == 8) {
    std::fputc(w.bit_acc, w.out);
    w.written++;
    w.bit_acc = 0;
    w.bit_cnt = 0;
  }
}

void cas_put_byte(cas_writer& w, uint8_t byte) {
  for (int i = 7; i >= 0; --i) cas_put_bit(w, (byte >> i) & 1);
}

void cas_silence(cas_writer& w, uint32_t ms) {
  if (w.text) {
    write_header_if_pending(w);
    // A token holds at most 2^32 - 1 ticks (the text reader takes no more):
    // a longer silence is written as several lines.
    uint64_t ticks = static_cast<uint64_t>(ms) * w.clock / 1000;
    for (; ticks > UINT32_MAX; ticks -= UINT32_MAX) std::fprintf(w.out, "=%" PRIu32 "\n", UINT32_MAX);
    std::fprintf(w.out, "=%" PRIu64 "\n", ticks);
    return;
  }
  w.header_pending = false;
  if (w.pcm) pcm_advance(w, static_cast<uint64_t>(ms) * 4 * w.srate, 0);
}

void cas_leader(cas_writer& w, uint32_t motor_delay) {
  if (motor_delay != 0) cas_silence(w, motor_delay);
  for (int i = 0; i < 254; ++i) cas_put_byte(w, 0xFF);
  cas_put_byte(w, 0xFE);
  cas_put_byte(w, 0x16);
}

void cas_trailer(cas_writer& w) {
  for (int i = 0; i < 32; ++i) cas_put_bit(w, 1);
}

void cas_block(cas_writer& w, const uint8_t* data, size_t n) {
  uint8_t b[block_size] = {};
  std::memcpy(b, data, n < block_size ? n : block_size);
  uint16_t crc = cas_crc(b, block_size);
  for (uint8_t byte : b) cas_put_byte(w, byte);
  cas_put_byte(w, static_cast<uint8_t>(crc >> 8));
  cas_put_byte(w, static_cast<uint8_t>(crc & 0xFF));
}

void cas_finish(cas_writer& w) {
  if (!w.text && !w.pcm && w.bit_cnt > 0) {
    std::fputc(static_cast<uint8_t>(w.bit_acc << (8 - w.bit_cnt)), w.out);
    w.bit_acc = 0;
    w.bit_cnt = 0;
  }
}

int cas_encode_file(cas_writer& w, tapemake_settings& s, const char* filename,
                    const char* tapename, const char* type, std::FILE* err, const char* prog) {
  unsigned counter = s.file_counter++;
  if (std::strlen(tapename) > 8) {
    std::fprintf(err, "%s: tape name longer than 8 characters (%s)\n", prog, tapename);
    return 1;
  }
  int t = type[0] != '\0' && type[1] == '\0'
              ? std::tolower(static_cast<unsigned char>(type[0])) : 0;
  int type_byte = -1;
  switch (t) {
    case 'a': type_byte = 0x40; break;
    case 'd': type_byte = 0x00; break;
    case 'b': type_byte = 0x80; break;
    case 'p': type_byte = 0xA0; break;
    case 'm': type_byte = 0x01; break;
    case '-': break;
    default:
      std::fprintf(err, "%s: unknown file type (%s) for %s: a, b, d, m, p or -\n", prog, type, filename);
      return 1;
  }
  file_ptr f(std::fopen(filename, "rb"));
  if (!f) {
    tool_cannot_open(err, prog, filename);
    return 1;
  }
  auto read_failed = [&] {
    std::fprintf(err, "%s: error reading input file (%s): %s\n", prog, filename, std::strerror(errno));
    return 1;
  };
  if (s.verbose) {
    std::fprintf(err, "%03u %-8s %s  %04X:%04X  %lu\n", counter, tapename, type,
                 static_cast<unsigned>(s.segment), static_cast<unsigned>(s.offset),
                 static_cast<unsigned long>(w.written));
  }
  std::vector<uint8_t> data;
  switch (t) {
    case 'a':
    case 'd':
      header_record(w, s, tapename, static_cast<uint8_t>(type_byte), 0, 0, 0);
      if (!ascii_records(w, s, f.get())) return read_failed();
      break;
    case '-':
      if (!read_all(f.get(), data, UINT64_MAX)) return read_failed();
      cas_leader(w, s.motor_delay);
      raw_blocks(w, data.data(), data.size());
      cas_trailer(w);
      break;
    default:
      if (!read_all(f.get(), data, mem_image_max)) return read_failed();
      header_record(w, s, tapename, static_cast<uint8_t>(type_byte),
                    static_cast<uint32_t>(data.size()), s.segment, s.offset);
      cas_leader(w, s.motor_delay);
      raw_blocks(w, data.data(), data.size());
      cas_trailer(w);
      break;
  }
  if (std::fflush(w.out) != 0 || std::ferror(w.out)) return 1;
  return 0;
}

int tapemake_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  const char* prog = argc > 0 && argv[0] ? argv[0] : "tapemake";
  if (argc == 2 && tool_is_option(argv[1], 'h', "help")) {
    std::fputs(help_text, out);
    return 0;
  }
  if (argc == 2 && tool_is_option(argv[1], 'V', "version")) {
    zx_print_version(out, "tapemake");
    return 0;
  }
  cas_writer w;
  w.out = out;
  tapemake_settings s;
  bool any_file = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const tm_option* o = find_option(a);
    if (!o) {
      std::fprintf(err, "%s: unknown option (%s)\n", prog, a);
      return 1;
    }
    if (argc - 1 - i < o->args) {
      if (o->args == 1) tool_needs_value(err, prog, a);
      else std::fprintf(err, "%s: option needs %d values (%s)\n", prog, o->args, a);
      return 1;
    }
    uint32_t u = 0;
    if (o->args == 1) {
      long long v = 0;
      if (!tool_parse_number(argv[i + 1], 0, UINT32_MAX, v)) {
        std::fprintf(err, "%s: bad number (%s)\n", prog, argv[i + 1]);
        return 1;
      }
      u = static_cast<uint32_t>(v);
    }
    switch (o->id) {
      case opt_motor_delay: s.motor_delay = u; break;
      case opt_file:
        if (cas_encode_file(w, s, argv[i + 1], argv[i + 2], argv[i + 3], err, prog) != 0) {
          if (std::ferror(out)) std::fprintf(err, "%s: error (standard output)\n", prog);
          return 1;
        }
        any_file = true;
        break;
      case opt_pcm: w.pcm = true; w.phase = 0; break;
      case opt_srate: w.srate = u; w.phase = 0; break;
      case opt_silence: cas_silence(w, u); break;
      case opt_text: w.text = true; break;
      case opt_segment: s.segment = u; break;
      case opt_offset: s.offset = u; break;
      case opt_verbose: s.verbose = true; break;
    }
    i += o->args;
  }
  // Unlike the leader's, this silence is written even for a delay of 0.
  if (any_file) cas_silence(w, s.motor_delay);
  cas_finish(w);
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "%s: error (standard output)\n", prog);
    return 1;
  }
  return 0;
}
