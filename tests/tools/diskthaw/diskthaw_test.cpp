#include "tools/diskthaw/diskthaw.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

#include "common/version.h"
#include "lzh_encoder.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes to_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// A header with the given signature and fields; CRC as Teledisk stores it.
bytes header(const char* sig, uint8_t version = 0x15) {
  bytes h = {static_cast<uint8_t>(sig[0]), static_cast<uint8_t>(sig[1]), 0, 0, version, 2, 0, 0, 0x80, 2};
  uint16_t crc = td_crc(h.data(), 10);
  h.push_back(crc & 0xFF);
  h.push_back(crc >> 8);
  return h;
}

bytes concat(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs td_thaw on memory; status and output.
std::pair<int, bytes> thaw(const bytes& input) {
  std::FILE* in = std::tmpfile();
  if (!input.empty()) std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  int status = td_thaw(in, out);
  std::fclose(in);
  std::fclose(out);
  bytes result(buf, buf + len);
  std::free(buf);
  return {status, result};
}

bytes random_bytes(size_t n, unsigned seed, int range = 256) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % static_cast<unsigned>(range));
  return b;
}

// Sector-like content: filler runs, repeated text, a little noise.
bytes disk_like(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  bytes b;
  const std::string words[] = {"COMMAND COM", "IO      SYS", "\xE5\xE5\xE5\xE5", "    ",
                               "MSDOS   SYS", "\r\n"};
  while (b.size() < n) {
    switch (rng() % 4) {
      case 0: b.insert(b.end(), rng() % 700, static_cast<uint8_t>(0xE5)); break;
      case 1: {
        const std::string& w = words[rng() % 6];
        b.insert(b.end(), w.begin(), w.end());
        break;
      }
      case 2: b.push_back(static_cast<uint8_t>(rng())); break;
      default: {
        size_t back = 1 + rng() % std::min<size_t>(b.size() + 1, 5000);
        size_t len = 1 + rng() % 80;
        for (size_t i = 0; i < len && back <= b.size(); ++i) b.push_back(b[b.size() - back]);
      }
    }
  }
  b.resize(n);
  return b;
}

TEST(TdCrc, MatchesTheStandardCheckValue) {
  const char* check = "123456789";
  EXPECT_EQ(td_crc(reinterpret_cast<const uint8_t*>(check), 9), 0x0FB3);
}

TEST(Diskthaw, DecompressesWhatAnIndependentEncoderWrote) {
  std::string text = "10 PRINT \"TELEDISK\"\r\n20 GOTO 10\r\n";
  std::string many;
  for (int i = 0; i < 200; ++i) many += text + std::to_string(i);
  struct row {
    const char* what;
    bytes data;
    lzh_encode_options opt;
  };
  const row rows[] = {
      {"nothing", {}, {}},
      {"one literal", to_bytes("A"), {}},
      {"short text", to_bytes(text), {}},
      {"leading spaces match the initial window", to_bytes("        spaces first"), {}},
      {"long overlapping runs", bytes(5000, 0xF6), {}},
      {"repeated text", to_bytes(many), {}},
      {"random bytes, tree rebuilt", random_bytes(40000, 1), {}},
      {"literals only", random_bytes(70000, 2, 4), {false, 0}},
      {"disk-like content", disk_like(200000, 3), {}},
      {"far matches", concat(random_bytes(4090, 4), random_bytes(4090, 4)), {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    bytes packed = lzh_encode(r.data, r.opt);
    auto [status, out] = thaw(concat(header("td"), packed));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out == concat(header("TD"), r.data))
        << "sizes " << out.size() << " vs " << r.data.size() + 12;
  }
}

TEST(Diskthaw, MatchesBeforeTheFirstByteGiveSpaces) {
  // The encoder matches leading spaces against the initial window.
  for (const char* text : {"   x", "x                                 y"}) {
    bytes data = to_bytes(text);
    auto [status, out] = thaw(concat(header("td"), lzh_encode(data)));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out == concat(header("TD"), data)) << text;
  }
}

TEST(Diskthaw, ZeroBitsAtTheEndArePadding) {
  // Literals from a tiny alphabet get short codes, one of them all zeros,
  // so the zero padding of the last byte could decode as more of them. The
  // output never grows by padding; it may end early only where the missing
  // symbols fit the last byte and encode to the very same bytes, which no
  // decoder can tell apart.
  for (unsigned seed = 10; seed < 60; ++seed) {
    bytes data = random_bytes(200 + seed * 37, seed, 3);
    bytes packed = lzh_encode(data, {false, 0});
    auto [status, out] = thaw(concat(header("td"), packed));
    EXPECT_EQ(status, 0);
    bytes got(out.begin() + 12, out.end());
    ASSERT_LE(got.size(), data.size()) << "seed " << seed;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << "seed " << seed;
    if (got.size() < data.size()) {
      EXPECT_TRUE(lzh_encode(got, {false, 0}) == packed) << "seed " << seed;
    }
  }
  // The last byte always holds data: eight zero bits are the all-zero code
  // of the initial tree, symbol 0x74.
  auto [status, out] = thaw(concat(header("td"), bytes{0x00}));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(out == concat(header("TD"), to_bytes("t")));
}

TEST(Diskthaw, HeaderHandling) {
  bytes body = random_bytes(1000, 5);
  struct row {
    const char* what;
    bytes input;
    int status;
    bytes output;
  };
  const bytes plain = header("TD");
  bytes odd = header("TD");
  odd[10] ^= 0xFF;  // a plain image is copied even with a wrong CRC
  const row rows[] = {
      {"plain copied byte for byte", concat(header("TD"), body), 0, concat(header("TD"), body)},
      {"plain header alone", header("TD"), 0, header("TD")},
      {"plain with odd CRC", concat(odd, body), 0, concat(odd, body)},
      {"compressed, empty", header("td"), 0, header("TD")},
      {"short header", bytes(plain.begin(), plain.begin() + 11), td_short_header, {}},
      {"empty input", {}, td_short_header, {}},
      {"unknown signature", concat(header("Td"), body), td_no_signature, {}},
      {"compressed before 2.0 (LZW)", concat(header("td", 0x13), body), td_old_version, {}},
      {"compressed 2.0", concat(header("td", 0x14), lzh_encode(body)), 0, concat(header("TD", 0x14), body)},
      {"plain before 2.0 copied", concat(header("TD", 0x0A), body), 0, concat(header("TD", 0x0A), body)},
  };
  for (const row& r : rows) {
    auto [status, out] = thaw(r.input);
    EXPECT_EQ(status, r.status) << r.what;
    EXPECT_TRUE(out == r.output) << r.what << ": " << out.size() << " bytes";
  }
}

TEST(Diskthaw, DamagedStreamsEndQuietly) {
  bytes data = disk_like(30000, 6);
  bytes packed = lzh_encode(data);
  for (size_t cut : {size_t{1}, size_t{100}, packed.size() / 2, packed.size() - 1}) {
    bytes part(packed.begin(), packed.begin() + static_cast<long>(cut));
    auto [status, out] = thaw(concat(header("td"), part));
    EXPECT_EQ(status, 0);
    ASSERT_GE(out.size(), 12u);
    ASSERT_LE(out.size(), data.size() + 12);
    EXPECT_TRUE(std::equal(out.begin() + 12, out.end(), data.begin())) << "cut " << cut;
  }
  for (unsigned seed = 0; seed < 20; ++seed) {
    auto [status, out] = thaw(concat(header("td"), random_bytes(3000, seed)));
    EXPECT_EQ(status, 0);
  }
}

struct run_result {
  int status;
  bytes out;
  std::string err;
};

run_result run(std::vector<std::string> args, const bytes& input = {}) {
  args.insert(args.begin(), "diskthaw");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::FILE* in = std::tmpfile();
  if (!input.empty()) std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  char* obuf = nullptr;
  char* ebuf = nullptr;
  size_t olen = 0, elen = 0;
  std::FILE* out = open_memstream(&obuf, &olen);
  std::FILE* err = open_memstream(&ebuf, &elen);
  int status = diskthaw_main(static_cast<int>(args.size()), argv.data(), in, out, err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  run_result r{status, bytes(obuf, obuf + olen), std::string(ebuf, elen)};
  std::free(obuf);
  std::free(ebuf);
  return r;
}

std::string dir_for(const std::string& name) {
  std::string d = testing::TempDir() + "diskthaw_" + name;
  std::string cmd = "rm -rf '" + d + "' && mkdir -p '" + d + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return d + "/";
}

void write_file(const std::string& path, const bytes& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

bytes read_file(const std::string& path) {
  bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  for (int c; (c = std::getc(f)) != EOF;) b.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return b;
}

size_t files_in(const std::string& dir) {
  size_t n = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

TEST(DiskthawProgram, FilesAndStandardStreams) {
  std::string dir = dir_for("streams");
  bytes data = disk_like(5000, 7);
  bytes image = concat(header("td"), lzh_encode(data));
  bytes plain = concat(header("TD"), data);
  write_file(dir + "in.td0", image);

  run_result both = run({"-", "-"}, image);
  EXPECT_EQ(both.status, 0);
  EXPECT_TRUE(both.out == plain);

  run_result to_stdout = run({dir + "in.td0", "-"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_TRUE(to_stdout.out == plain);

  run_result from_stdin = run({"-", dir + "out1.td0"}, image);
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_TRUE(read_file(dir + "out1.td0") == plain);

  run_result files = run({dir + "in.td0", dir + "out2.td0"});
  EXPECT_EQ(files.status, 0);
  EXPECT_TRUE(read_file(dir + "out2.td0") == plain);
  struct stat st;
  ASSERT_EQ(stat((dir + "out2.td0").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0444, 0u) << "created readable";

  // In place: the input is read completely before it is replaced.
  run_result in_place = run({dir + "in.td0", dir + "in.td0"});
  EXPECT_EQ(in_place.status, 0);
  EXPECT_TRUE(read_file(dir + "in.td0") == plain);
  EXPECT_EQ(files_in(dir), 3u) << "no temporary files left";

  // Through a symbolic link the file it names is replaced; the link stays.
  write_file(dir + "target.td0", {});
  ASSERT_EQ(symlink("target.td0", (dir + "link.td0").c_str()), 0);
  EXPECT_EQ(run({dir + "out2.td0", dir + "link.td0"}).status, 0);
  struct stat lst;
  ASSERT_EQ(lstat((dir + "link.td0").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_TRUE(read_file(dir + "target.td0") == plain);
}

TEST(DiskthawProgram, FailuresLeaveAnExistingOutputAlone) {
  std::string dir = dir_for("fail");
  bytes precious = to_bytes("precious data");
  write_file(dir + "keep.td0", precious);
  write_file(dir + "bad.td0", to_bytes("XX0123456789rest"));
  write_file(dir + "short.td0", to_bytes("td01"));
  const struct {
    const char* input;
    const char* why;
  } inputs[] = {
      {"bad.td0", "not a Teledisk image (no TD or td signature)"},
      {"short.td0", "not a Teledisk image (shorter than its 12-byte header)"},
  };
  for (const auto& [input, why] : inputs) {
    run_result r = run({dir + input, dir + "keep.td0"});
    EXPECT_EQ(r.status, 1) << input;
    EXPECT_EQ(r.err, "diskthaw: " + dir + input + ": " + why + "\n") << input;
    EXPECT_TRUE(read_file(dir + "keep.td0") == precious) << input;
  }
  {
    const char* input = "missing.td0";
    run_result r = run({dir + input, dir + "keep.td0"});
    EXPECT_EQ(r.status, 1) << input;
    EXPECT_EQ(r.err, "diskthaw: can't open input file (" + dir + input + "): No such file or directory\n");
    EXPECT_TRUE(read_file(dir + "keep.td0") == precious) << input;
  }
  EXPECT_EQ(files_in(dir), 3u) << "no temporary files left";
  // An old LZW image is refused with a message naming it; nothing written.
  write_file(dir + "old.td0", concat(header("td", 0x0F), to_bytes("lzw data")));
  for (const char* out : {"keep.td0", "-"}) {
    run_result r = run({dir + "old.td0", out[0] == '-' ? out : dir + out});
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_EQ(r.err, "diskthaw: " + dir + "old.td0: Teledisk image from before version 2.0 (LZW "
                     "compression), which is not supported\n");
    EXPECT_TRUE(r.out.empty()) << out;
  }
  EXPECT_TRUE(read_file(dir + "keep.td0") == precious);
  EXPECT_EQ(files_in(dir), 4u) << "no temporary files left";
  EXPECT_EQ(run({dir + "bad.td0", dir + "nodir/out.td0"}).status, 1);
  write_file(dir + "ok.td0", header("td"));
  run_result full = run({dir + "ok.td0", "/dev/full"});
  EXPECT_EQ(full.status, 1) << "a failed write is a failure";
  EXPECT_NE(full.err, "");
}

TEST(DiskthawProgram, CommandLine) {
  const std::string help = "diskthaw: decompress teledisk td0 files\nusage: diskthaw input output\n";
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const row rows[] = {
      {{"--help"}, 0, help, ""},
      {{"--version"}, 0, std::string("diskthaw version ") + ZX_VERSION_STRING + "\n\n" + zx_notice + "\n", ""},
      {{"-V"}, 0, std::string("diskthaw version ") + ZX_VERSION_STRING + "\n\n" + zx_notice + "\n", ""},
      {{"-h"}, 0, help, ""},
      {{}, 1, "", "diskthaw: missing file name\n\n" + help},
      {{"in"}, 1, "", "diskthaw: missing file name\n\n" + help},
      {{"a", "b", "c", "d"}, 1, "", "diskthaw: too many arguments (c)\n"},
  };
  for (const row& r : rows) {
    run_result res = run(r.args);
    EXPECT_EQ(res.status, r.status);
    std::string out(res.out.begin(), res.out.end());
    EXPECT_EQ(out, r.out);
    EXPECT_EQ(res.err, r.err);
  }
}

}  // namespace
