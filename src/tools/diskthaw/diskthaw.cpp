#include "tools/diskthaw/diskthaw.h"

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

constexpr const char* version_text =
    "diskthaw (orv) version 2017-12-14\n\n"
    "This is free software; there is NO warranty.\n";

struct file_closer {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Output to a named file goes to a temporary file beside the target, which
// is renamed over it only after everything was written, so a failed run
// leaves an existing file as it was. Targets that are not regular files
// (devices, pipes) are written directly; a symbolic link is followed so
// that the file it names is replaced, not the link.
struct safe_output {
  std::string target;
  std::string temp;
  file_ptr file;
  bool direct = false;

  bool open(const char* path) {
    struct stat st;
    mode_t mode = 0;
    if (::stat(path, &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        direct = true;
        file.reset(std::fopen(path, "wb"));
        return file != nullptr;
      }
      // A file the user may not write stays as it is, as with a direct open.
      if (::access(path, W_OK) != 0) return false;
      mode = st.st_mode & 07777;
      char real[PATH_MAX];
      target = ::realpath(path, real) ? real : path;
    } else {
      target = path;
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
      temp.clear();
      return false;
    }
    ::fchmod(fd, mode);
    file.reset(::fdopen(fd, "wb"));
    if (!file) {
      ::close(fd);
      discard();
      return false;
    }
    return true;
  }

  // Completes the write; returns false (and leaves the target alone) when
  // anything failed.
  bool commit() {
    std::FILE* f = file.release();
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (!direct && ok) ok = ::fsync(::fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (direct) return ok;
    if (ok && std::rename(temp.c_str(), target.c_str()) == 0) {
      temp.clear();
      return true;
    }
    discard();
    return false;
  }

  void discard() {
    file.reset();
    if (!temp.empty()) std::remove(temp.c_str());
    temp.clear();
  }

  ~safe_output() { discard(); }
};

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
  if (std::fread(h, 1, sizeof h, in) != sizeof h) return 1;
  if (h[0] == 'T' && h[1] == 'D') {
    if (std::fwrite(h, 1, sizeof h, out) != sizeof h) return 1;
    uint8_t buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
      if (std::fwrite(buf, 1, n, out) != n) return 1;
    }
    return std::ferror(in) ? 1 : 0;
  }
  if (h[0] != 't' || h[1] != 'd') return 1;
  // Before 2.0 (version byte 20) "td" meant LZW compression, a different
  // method: refused before anything is written.
  if (h[td_version_offset] < 20) return td_old_version;
  h[0] = 'T';
  h[1] = 'D';
  uint16_t crc = td_crc(h, 10);
  h[10] = static_cast<uint8_t>(crc & 0xFF);
  h[11] = static_cast<uint8_t>(crc >> 8);
  if (std::fwrite(h, 1, sizeof h, out) != sizeof h) return 1;
  return td_lzh_decode(in, out);
}

int diskthaw_main(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  const char* prog = argc > 0 && argv[0] ? argv[0] : "diskthaw";
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(help_text, out);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(version_text, out);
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
    if (!infile) return 1;
    in = infile.get();
  }
  auto old_version = [&] {
    std::fprintf(err,
                 "%s: %s: Teledisk image from before version 2.0 (LZW compression), "
                 "which is not supported\n",
                 prog, std::strcmp(argv[1], "-") == 0 ? "standard input" : argv[1]);
    return 1;
  };
  if (std::strcmp(argv[2], "-") == 0) {
    int rc = td_thaw(in, out);
    if (rc == td_old_version) return old_version();
    if (std::fflush(out) != 0 || std::ferror(out)) rc = 1;
    return rc;
  }
  safe_output dst;
  if (!dst.open(argv[2])) return 1;
  int rc = td_thaw(in, dst.file.get());
  if (rc == td_old_version) return old_version();
  if (rc != 0) return 1;
  return dst.commit() ? 0 : 1;
}
