#include "tools/tapemake/tapemake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../support/tool_run.h"
#include "common/version.h"

#ifdef ZX_HAVE_TAPE
#include "tape/tape_formats.h"
#endif

namespace {

using bytes = std::vector<uint8_t>;

run_result run(std::vector<std::string> args) {
  return run_tool(tapemake_main, "tapemake", std::move(args));
}

std::string temp_file(const std::string& name, const std::string& content) {
  return tool_temp_file("tapemake_" + name, content);
}

std::vector<int> raw_bits(const std::string& out) {
  std::vector<int> bits;
  for (unsigned char c : out) {
    for (int i = 7; i >= 0; --i) bits.push_back((c >> i) & 1);
  }
  return bits;
}

// Reads the cassette bit stream back as a listener would: a leader of
// ones, the 0 sync bit, the sync byte 0x16, blocks of 256 data bytes with
// their CRC, and a trailer of 32 ones.
struct cas_reader {
  const std::vector<int>& bits;
  size_t pos = 0;

  int byte() {
    int v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 1) | bits.at(pos++);
    return v;
  }

  // One record of `blocks` blocks; returns the data bytes of all blocks.
  bytes record(int blocks) {
    size_t ones = 0;
    while (pos < bits.size() && bits[pos] == 1) ++pos, ++ones;
    EXPECT_GE(ones, 254u * 8 + 7) << "leader at bit " << pos;
    EXPECT_EQ(bits.at(pos), 0);
    ++pos;
    EXPECT_EQ(byte(), 0x16) << "sync byte";
    bytes data;
    for (int b = 0; b < blocks; ++b) {
      bytes block;
      for (int i = 0; i < 256; ++i) block.push_back(static_cast<uint8_t>(byte()));
      int hi = byte(), lo = byte();
      EXPECT_EQ(cas_crc(block.data(), block.size()), (hi << 8) | lo) << "block " << b;
      data.insert(data.end(), block.begin(), block.end());
    }
    for (int i = 0; i < 32; ++i) EXPECT_EQ(bits.at(pos + i), 1) << "trailer";
    pos += 32;
    return data;
  }

  bool at_end() const { return pos == bits.size(); }
};

bytes header_block(const char* name, uint8_t type, uint16_t len, uint16_t seg, uint16_t off) {
  bytes h(256, 0);
  h[0] = 0xA5;
  std::memcpy(&h[1], name, 8);
  h[9] = type;
  h[10] = len & 0xFF;
  h[11] = len >> 8;
  h[12] = seg & 0xFF;
  h[13] = seg >> 8;
  h[14] = off & 0xFF;
  h[15] = off >> 8;
  return h;
}

bytes ascii_block(uint8_t first, const std::string& text) {
  bytes b(256, 0);
  b[0] = first;
  std::memcpy(&b[1], text.data(), text.size());
  return b;
}

TEST(CasCrc, MatchesTheStandardCheckValue) {
  const char* check = "123456789";
  EXPECT_EQ(cas_crc(reinterpret_cast<const uint8_t*>(check), 9), 0xD64E);
}

TEST(Tapemake, AsciiFilesBecomeRecordsOf255Bytes) {
  struct row {
    const char* what;
    std::string content;
    std::vector<bytes> records;  // after the header record
  };
  std::string x254(254, 'x');
  std::string x255(255, 'x');
  const row rows[] = {
      {"line ends become CR", "AB\r\nCD\nEF\r", {ascii_block(10, "AB\rCD\rEF\r")}},
      {"ten bytes", "0123456789", {ascii_block(11, "0123456789")}},
      {"empty file", "", {ascii_block(1, "")}},
      {"exactly one record", x255, {ascii_block(0, x255), ascii_block(1, "")}},
      {"CR LF split across records", x254 + "\r\ny",
       {ascii_block(0, x254 + "\r"), ascii_block(2, "y")}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string path = temp_file("ascii", r.content);
    run_result res = run({"-d", "0", "-f", path, "PROG", "A"});
    ASSERT_EQ(res.status, 0) << res.err;
    std::vector<int> bits = raw_bits(res.out);
    cas_reader rd{bits};
    EXPECT_EQ(rd.record(1), header_block("PROG    ", 0x40, 0, 0, 0));
    for (const bytes& rec : r.records) EXPECT_EQ(rd.record(1), rec);
    EXPECT_TRUE(rd.at_end());
  }
}

TEST(Tapemake, MemoryImagesCarryLengthSegmentAndOffset) {
  struct row {
    const char* type;
    uint8_t type_byte;
    size_t size;
    size_t stored;
  };
  const row rows[] = {
      {"b", 0x80, 300, 300}, {"P", 0xA0, 1, 1}, {"m", 0x01, 512, 512},
      {"m", 0x01, 70000, 0xFFFF},  // cut to what the header can say
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.size));
    std::string content(r.size, '\0');
    for (size_t i = 0; i < r.size; ++i) content[i] = static_cast<char>(i * 7 + 3);
    std::string path = temp_file("mem", content);
    run_result res = run({"-d", "0", "-S", "0xB800", "-O", "010", "-f", path,
                          "LONGNAME", r.type});
    ASSERT_EQ(res.status, 0) << res.err;
    std::vector<int> bits = raw_bits(res.out);
    cas_reader rd{bits};
    EXPECT_EQ(rd.record(1), header_block("LONGNAME", r.type_byte,
                                         static_cast<uint16_t>(r.stored), 0xB800, 8));
    bytes data = rd.record(static_cast<int>((r.stored + 255) / 256));
    bytes expect(content.begin(), content.begin() + static_cast<long>(r.stored));
    expect.resize(data.size(), 0);
    EXPECT_EQ(data, expect);
    EXPECT_TRUE(rd.at_end());
  }
}

TEST(Tapemake, RawBlocksHaveNoHeader) {
  std::string path = temp_file("raw", std::string(257, 'r'));
  run_result res = run({"-d", "0", "-f", path, "X", "-"});
  ASSERT_EQ(res.status, 0);
  std::vector<int> bits = raw_bits(res.out);
  cas_reader rd{bits};
  bytes expect(257, 'r');
  expect.resize(512, 0);
  EXPECT_EQ(rd.record(2), expect);
  EXPECT_TRUE(rd.at_end());
}

TEST(Tapemake, DefaultHeaderPlacesAtTheBasicLoadAddress) {
  std::string path = temp_file("seg", "abc");
  run_result res = run({"-d", "0", "-f", path, "N", "m"});
  std::vector<int> bits = raw_bits(res.out);
  cas_reader rd{bits};
  EXPECT_EQ(rd.record(1), header_block("N       ", 0x01, 3, 0x0060, 0x081e));
}

// Turns text output into bits (one pulse line per bit) and silence ticks.
struct text_bits {
  std::vector<std::string> head;
  std::vector<int> bits;
  std::vector<unsigned long> silences;
};

text_bits parse_text(const std::string& out, size_t head_lines) {
  text_bits t;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    std::string line = out.substr(pos, nl - pos);
    pos = nl + 1;
    if (t.head.size() < head_lines) {
      t.head.push_back(line);
    } else if (line == "-596 +596") {
      t.bits.push_back(1);
    } else if (line == "-298 +298") {
      t.bits.push_back(0);
    } else if (line[0] == '=') {
      t.silences.push_back(std::stoul(line.substr(1)));
    } else {
      ADD_FAILURE() << "unexpected line " << line;
      break;
    }
  }
  return t;
}

TEST(Tapemake, TextEncodingMatchesTheBitStream) {
  std::string path = temp_file("text", "10 PRINT 1\r\n");
  run_result raw = run({"-f", path, "P", "a"});
  run_result text = run({"-t", "-f", path, "P", "a"});
  ASSERT_EQ(text.status, 0);
  EXPECT_EQ(text.out.rfind("WVL 0\n\nCLOCK 1193182\n\n=1193182\n-596 +596\n", 0), 0u);
  text_bits t = parse_text(text.out, 4);
  EXPECT_EQ(t.head, (std::vector<std::string>{"WVL 0", "", "CLOCK 1193182", ""}));
  EXPECT_EQ(t.bits, raw_bits(raw.out));
  // Motor delay before both records and once at the end.
  EXPECT_EQ(t.silences, (std::vector<unsigned long>{1193182, 1193182, 1193182}));
  // Without a motor delay the leaders have no silence, but the run still
  // ends with one.
  text_bits nodelay = parse_text(run({"-t", "-d", "0", "-f", path, "P", "a"}).out, 4);
  EXPECT_EQ(nodelay.bits, t.bits);
  EXPECT_EQ(nodelay.silences, (std::vector<unsigned long>{0}));
}

TEST(Tapemake, TextHeaderOnlyBeforeTheFirstLine) {
  struct row {
    std::vector<std::string> args;
    std::string out;
  };
  const row rows[] = {
      {{"-t", "-s", "5", "-s", "0x10"}, "WVL 0\n\nCLOCK 1193182\n\n=5965\n=19090\n"},
      {{"-t"}, ""},
      {{"-s", "5", "-t", "-s", "1"}, "=1193\n"},  // raw silence already cleared it
      {{"-p", "-s", "100"}, std::string(4410, '\0')},
      {{"-s", "100"}, ""},
      {{"-p", "-r", "8000", "-s", "1", "-s", "1"}, std::string(16, '\0')},
  };
  for (const row& r : rows) {
    run_result res = run(r.args);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, r.out) << r.args[0] << " " << r.args.size();
  }
}

TEST(Tapemake, PcmPeriodsCarryTheFraction) {
  std::string path = temp_file("pcm", "data");
  run_result raw = run({"-d", "0", "-f", path, "D", "d"});
  run_result pcm = run({"-d", "0", "-p", "-f", path, "D", "d"});
  ASSERT_EQ(pcm.status, 0);
  // Each bit is a run of 0xC0 then a run of 0x40.
  std::vector<int> bits;
  std::vector<size_t> lengths;
  for (size_t i = 0; i < pcm.out.size();) {
    size_t start = i;
    while (i < pcm.out.size() && static_cast<uint8_t>(pcm.out[i]) == 0xC0) ++i;
    size_t mid = i;
    while (i < pcm.out.size() && static_cast<uint8_t>(pcm.out[i]) == 0x40) ++i;
    ASSERT_GT(mid, start);
    ASSERT_GT(i, mid);
    size_t n = i - start;
    lengths.push_back(n);
    bits.push_back(n > 33);
    if (n > 33) {
      EXPECT_TRUE(n == 44 || n == 45) << n;
    } else {
      EXPECT_TRUE(n == 22 || n == 23) << n;
    }
  }
  EXPECT_EQ(bits, raw_bits(raw.out));
  // 44.1 samples per 1 bit and 22.05 per 0 bit, rounded down overall.
  size_t ones = 0;
  for (int b : bits) ones += static_cast<size_t>(b);
  size_t zeros = bits.size() - ones;
  EXPECT_EQ(pcm.out.size(), (ones * 441 + zeros * 441 / 2) / 10);
}

TEST(Tapemake, WrittenCountAppearsInTheVerboseLine) {
  std::string path = temp_file("verbose", "x");
  run_result res = run({"-v", "-d", "0", "-f", path, "ONE", "a", "-S", "0x1234", "-O",
                        "0xff", "-f", path, "TWOTWOTW", "-"});
  ASSERT_EQ(res.status, 0);
  // The first file: header record (leader 256 + block 258 + trailer 4) and
  // one data record of the same size.
  EXPECT_EQ(res.err, "001 ONE      a  0060:081E  0\n002 TWOTWOTW -  1234:00FF  1036\n");
}

TEST(CasWriter, LastBitsAreLeftAligned) {
  char* buf = nullptr;
  size_t len = 0;
  cas_writer w;
  w.out = open_memstream(&buf, &len);
  for (unsigned b : {1u, 0u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 0u, 1u}) cas_put_bit(w, b);
  cas_finish(w);
  std::fclose(w.out);
  EXPECT_EQ(std::string(buf, len), "\xBF\xA0");
  EXPECT_EQ(w.written, 1u);
  std::free(buf);
}

TEST(Tapemake, HelpAndVersionOnlyAlone) {
  run_result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("tapemake: encode cassette files to stdout\n\nusage: tapemake", 0), 0u);
  EXPECT_NE(help.out.find("  -  A sequence of raw blocks\n"), std::string::npos);
  run_result version = run({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tapemake version ") + ZX_VERSION_STRING + "\n\n" + zx_notice + "\n");
  run_result late = run({"-v", "-h"});
  EXPECT_EQ(late.status, 1);
  EXPECT_EQ(late.err, "tapemake: unknown option (-h)\n");
}

TEST(Tapemake, BadCommandLinesAndFiles) {
  std::string path = temp_file("bad", "x");
  std::string missing = testing::TempDir() + "tapemake_no_such_file";
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const row rows[] = {
      {{"-d"}, "tapemake: option needs a value (-d)\n"},
      {{"-f", path, "NAME"}, "tapemake: option needs 3 values (-f)\n"},
      {{"-f", "hello.bas"}, "tapemake: option needs 3 values (-f)\n"},
      {{"-f", path, "LONGNAME9", "a"}, "tapemake: tape name longer than 8 characters (LONGNAME9)\n"},
      {{"--motor-delay=5"}, "tapemake: unknown option (--motor-delay=5)\n"},
      {{"-x"}, "tapemake: unknown option (-x)\n"},
      {{path}, "tapemake: unknown option (" + path + ")\n"},
      {{"-f", missing, "N", "a"},
       "tapemake: can't open input file (" + missing + "): No such file or directory\n"},
      {{"-f", path, "N", "x"}, "tapemake: unknown file type (x) for " + path + ": a, b, d, m, p or -\n"},
      {{"-f", path, "N", "ab"}, "tapemake: unknown file type (ab) for " + path + ": a, b, d, m, p or -\n"},
      {{"-f", testing::TempDir(), "N", "m"},
       "tapemake: error reading input file (" + testing::TempDir() + "): Is a directory\n"},
      {{"-d", "1s"}, "tapemake: bad number (1s)\n"},
      {{"-r", "-1"}, "tapemake: bad number (-1)\n"},
  };
  for (const row& r : rows) {
    run_result res = run(r.args);
    EXPECT_EQ(res.status, 1) << r.args[0];
    EXPECT_EQ(res.err, r.err);
  }
}

TEST(Tapemake, OutputBeforeAFailureStays) {
  std::string path = temp_file("keep", "x");
  run_result res = run({"-d", "0", "-f", path, "N", "-", "-f", path, "N", "q"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out.size(), 256u + 258u + 4u);
}

#ifdef ZX_HAVE_TAPE
TEST(Tapemake, LongSilenceIsSplitIntoTokensTheReaderTakes) {
  // 40000000 ms at 1193182 Hz: 47727280000 ticks, more than one token holds.
  run_result res = run({"-t", "-s", "40000000", "-s", "3599"});
  ASSERT_EQ(res.status, 0);
  EXPECT_NE(res.out.find("=4294967295\n=4294967295\n"), std::string::npos);
  std::FILE* f = fmemopen(res.out.data(), res.out.size(), "rb");
  tape_ptr img = wvl_text_read(f);
  std::fclose(f);
  ASSERT_TRUE(img) << res.out.substr(0, 200);
  EXPECT_EQ(tape_duration(img.get(), img->count), 47727280000ull + 4294262u);
}

TEST(Tapemake, TextOutputLoadsAsATapeImage) {
  std::string path = temp_file("load", "1 REM\n");
  run_result res = run({"-t", "-d", "250", "-f", path, "L", "a"});
  ASSERT_EQ(res.status, 0);
  std::FILE* f = fmemopen(res.out.data(), res.out.size(), "rb");
  tape_ptr img = wvl_text_read(f);
  std::fclose(f);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->clock, 1193182u);
  text_bits t = parse_text(res.out, 4);
  // Each bit is a low then a high pulse; silences stand alone.
  ASSERT_EQ(img->count, 2 * t.bits.size() + t.silences.size());
  size_t k = 0, bit = 0;
  for (uint32_t i = 0; i < img->count;) {
    uint32_t p = img->pulses[i];
    if (tape_pulse_level(p) == 0) {
      EXPECT_EQ(tape_pulse_duration(p), 298295u) << "pulse " << i;
      ++i;
      ++k;
      continue;
    }
    uint32_t d = t.bits.at(bit++) ? 596 : 298;
    EXPECT_EQ(tape_pulse_level(p), -1);
    EXPECT_EQ(tape_pulse_duration(p), d);
    EXPECT_EQ(tape_pulse_level(img->pulses[i + 1]), 1);
    EXPECT_EQ(tape_pulse_duration(img->pulses[i + 1]), d);
    i += 2;
  }
  EXPECT_EQ(k, 3u);
}
#endif

}  // namespace
