#include "tools/diskthaw/diskthaw.h"

#include "common/out_file.h"
#include "common/tool_args.h"
#include "common/version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* help_text =
    "diskthaw: decompress teledisk td0 files\nusage: diskthaw input output\n";


using file_ptr = std::unique_ptr<std::FILE, file_closer>;

}  // namespace

uint16_t td_crc(const uint8_t* data, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int b = 0; b < 8; ++b) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0xA097)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

int td_thaw(std::FILE* in, std::FILE* out) {
  uint8_t h[td_header_size];
  if (std::fread(h, 1, sizeof h, in) != sizeof h) return std::ferror(in) ? td_read_error : td_short_header;
  if (h[0] == 'T' && h[1] == 'D') {
    if (std::fwrite(h, 1, sizeof h, out) != sizeof h) return 1;
    uint8_t buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
      if (std::fwrite(buf, 1, n, out) != n) return 1;
    }
    return std::ferror(in) ? td_read_error : 0;
  }
  if (h[0] != 't' || h[1] != 'd') return td_no_signature;
  // Before 2.0 (version byte 20) "td" meant LZW compression, a different
  // method: refused before anything is written.
  if (h[td_version_offset] < 20) return td_old_version;
  h[0] = 'T';
  h[1] = 'D';
  uint16_t crc = td_crc(h, 10);
  h[10] = static_cast<uint8_t>(crc & 0xFF);
  h[11] = static_cast<uint8_t>(crc >> 8);
  if (std::fwrite(h, 1, sizeof h, out) != sizeof h) return 1;
  int rc = td_lzh_decode(in, out);
  return rc != 0 && std::ferror(in) ? td_read_error : rc;
}

int diskthaw_main(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  const char* prog = argc > 0 && argv[0] ? argv[0] : "diskthaw";
  if (argc == 2 && tool_is_option(argv[1], 'h', "help")) {
    std::fputs(help_text, out);
    return 0;
  }
  if (argc == 2 && tool_is_option(argv[1], 'V', "version")) {
    zx_print_version(out, "diskthaw");
    return 0;
  }
  if (argc > 3) {
    std::fprintf(err, "%s: too many arguments (%s)\n", prog, argv[3]);
    return 1;
  }
  if (argc < 3) {
    std::fprintf(err, "%s: missing file name\n\n", prog);
    std::fputs(help_text, err);
    return 1;
  }
  file_ptr infile;
  if (std::strcmp(argv[1], "-") != 0) {
    infile.reset(std::fopen(argv[1], "rb"));
    if (!infile) {
      tool_cannot_open(err, prog, argv[1]);
      return 1;
    }
    in = infile.get();
  }
  const char* in_name = std::strcmp(argv[1], "-") == 0 ? "standard input" : argv[1];
  // The input's faults; false for the rest (written, or an output fault).
  auto input_fault = [&](int rc) {
    const char* why = nullptr;
    switch (rc) {
      case td_old_version:
        why = "Teledisk image from before version 2.0 (LZW compression), which is not supported";
        break;
      case td_short_header: why = "not a Teledisk image (shorter than its 12-byte header)"; break;
      case td_no_signature: why = "not a Teledisk image (no TD or td signature)"; break;
      case td_read_error: why = std::strerror(errno); break;
      default: return false;
    }
    std::fprintf(err, "%s: %s: %s\n", prog, in_name, why);
    return true;
  };
  if (std::strcmp(argv[2], "-") == 0) {
    int rc = td_thaw(in, out);
    if (input_fault(rc)) return 1;
    if (rc != 0 || std::fflush(out) != 0 || std::ferror(out)) {
      std::fprintf(err, "%s: error writing standard output: %s\n", prog, std::strerror(errno));
      return 1;
    }
    return 0;
  }
  out_file dst;
  if (out_open(&dst, argv[2]) != 0) {
    std::fprintf(err, "%s: can't open output file (%s): %s\n", prog, argv[2], out_reason(&dst));
    return 1;
  }
  int rc = td_thaw(in, dst.stream);
  if (input_fault(rc)) return 1;  // the destructor removes the temporary file
  if (rc != 0) {
    std::fprintf(err, "%s: error writing output file (%s): %s\n", prog, argv[2], std::strerror(errno));
    return 1;
  }
  if (out_commit(&dst) != 0) {
    std::fprintf(err, "%s: error writing output file (%s): %s\n", prog, argv[2], out_reason(&dst));
    return 1;
  }
  return 0;
}
