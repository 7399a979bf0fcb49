#include "tools/unwave/unwave.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../support/tool_run.h"
#include "common/version.h"

namespace {

run_result run(std::vector<std::string> args, const std::string& input = "") {
  return run_tool(unwave_main, "unwave", std::move(args), input);
}

std::string temp_file(const std::string& name, const std::string& content) {
  return tool_temp_file("unwave_" + name, content);
}

// One period: a low half then a high half, `length` samples in all.
std::string period(size_t length, int low = -64, int high = 64) {
  return std::string(length / 2, static_cast<char>(low)) +
         std::string(length - length / 2, static_cast<char>(high));
}

std::string periods(size_t length, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += period(length);
  return s + std::string(8, '\0');  // the last period ends when the signal falls
}

TEST(Unwave, EndOfInputEndsTheLastBit) {
  // Bits as mkwave writes them, with nothing after the last period: every
  // byte comes back, with and without the filter.
  std::string in;
  for (uint8_t byte : {0x5A, 0xC3}) {
    for (int b = 7; b >= 0; --b) in += period((byte >> b) & 1 ? 44 : 22);
  }
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-l"}}) {
    run_result res = run(args, in);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, "\x5A\xC3") << args.size();
    EXPECT_EQ(res.err, "") << args.size();
  }
  // A recording that ends low (after its last edge) gains nothing.
  run_result res = run({}, in + std::string(30, char(-64)));
  EXPECT_EQ(res.out, "\x5A\xC3");
  EXPECT_EQ(res.err, "");
}

TEST(Unwave, PeriodLengthsClassify) {
  struct row {
    size_t length;
    const char* result;  // "0", "1" or "?" for reported
  };
  const row rows[] = {
      {14, "?"}, {15, "0"}, {22, "0"}, {29, "0"}, {30, "?"}, {36, "?"},
      {37, "1"}, {44, "1"}, {55, "1"}, {56, "?"},
  };
  for (const row& r : rows) {
    // The first period also counts the samples before the first edge, so
    // it is led in with a standard 1 bit.
    std::string in = period(44) + periods(r.length, 16);
    run_result res = run({}, in);
    ASSERT_EQ(res.status, 0);
    std::string body = res.out.size() >= 2 ? res.out.substr(0, 2) : res.out;
    if (r.result[0] == '?') {
      EXPECT_EQ(res.out, "") << r.length;  // a single 1 bit is no byte
      // One report per period, with the edge position and the length.
      size_t lines = 0;
      for (char c : res.err) lines += c == '\n';
      EXPECT_EQ(lines, 16u) << r.length;
      char first[64];
      std::snprintf(first, sizeof first, "%08lX %08lX  %zu\n", 44ul + r.length + 2, 0ul, r.length);
      EXPECT_EQ(res.err.substr(0, res.err.find('\n') + 1), first);
    } else {
      uint8_t expect = r.result[0] == '1' ? 0xFF : 0x80;  // lead-in 1, then 0s
      ASSERT_EQ(res.out.size(), 2u) << r.length;
      EXPECT_EQ(static_cast<uint8_t>(res.out[0]), expect) << r.length;
      EXPECT_EQ(res.err, "") << r.length;
    }
  }
}

TEST(Unwave, CleanSquareWaves) {
  EXPECT_EQ(run({}, periods(44, 16)).out, "\xFF\xFF");
  EXPECT_EQ(run({}, periods(22, 16)).out, std::string(2, '\0'));
  run_result mixed = run({}, period(44) + period(22) + period(44) + period(22) + periods(22, 4));
  EXPECT_EQ(mixed.out, "\xA0");
}

TEST(Unwave, ShiftInsertsZeroBits) {
  EXPECT_EQ(run({"-f", "3"}).out, "");
  EXPECT_EQ(run({"--shift", "8"}).out, std::string(1, '\0'));
  EXPECT_EQ(run({"-f", "4"}, periods(44, 12)).out, "\x0F\xFF");
}

TEST(Unwave, LevelOptions) {
  // A one-sample dip in a high half: a false edge without the filter.
  std::string glitchy;
  for (int i = 0; i < 8; ++i) {
    std::string p = period(44);
    p[33] = static_cast<char>(-64);
    glitchy += p;
  }
  glitchy += std::string(8, '\0');
  std::string offset;  // never below zero until the bias moves it
  for (int i = 0; i < 8; ++i) offset += period(44, 2, 12);
  offset += std::string(4, '\x07');
  std::string unsigned_wave;
  for (char c : periods(22, 8)) unsigned_wave += static_cast<char>(static_cast<uint8_t>(c) + 128);
  struct row {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  const row rows[] = {
      {{"-l"}, glitchy, "\xFF"},
      {{"-l"}, periods(22, 8), std::string(1, '\0')},
      {{}, offset, ""},
      {{"-b", "-7"}, offset, "\xFF"},
      // Inverted, the first half period counts as a 0 bit.
      {{"-v", "-1"}, periods(44, 8), "\x7F"},
      {{"-v", "0"}, periods(44, 8), ""},
      {{"-u"}, unsigned_wave, std::string(1, '\0')},
  };
  for (const row& r : rows) {
    run_result res = run(r.args, r.input);
    EXPECT_EQ(res.out, r.out) << (r.args.empty() ? "" : r.args[0] + " " + r.args.back());
  }
  EXPECT_NE(run({}, glitchy).out, "\xFF");
}

TEST(Unwave, EachInputStartsAfresh) {
  // Nine bits per file: the ninth is dropped at the end of each input, and
  // the report position restarts.
  std::string nine = periods(44, 9);
  std::string odd = period(44) + period(30) + std::string(8, '\0');
  std::string a = temp_file("a", nine);
  std::string b = temp_file("b", odd);
  run_result res = run({a, b, a, b});
  ASSERT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "\xFF\xFF");
  EXPECT_EQ(res.err, "0000004C 00000000  30\n0000004C 00000000  30\n");
}

TEST(Unwave, HelpVersionAndBadArguments) {
  run_result help = run({"-h", "-x"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("unwave: convert PCM to cassette files\n\nusage: unwave", 0), 0u);
  EXPECT_EQ(run({"--version"}).out, std::string("unwave version ") + ZX_VERSION_STRING + "\n\n" + zx_notice + "\n");

  std::string a = temp_file("bad", periods(44, 8));
  std::string missing = testing::TempDir() + "unwave_missing";
  struct row {
    std::vector<std::string> args;
    std::string err;
    std::string out;
  };
  const row rows[] = {
      {{"-l", "--help"}, "unwave: unknown option (--help)\n", ""},
      {{"-b"}, "unwave: option needs a value (-b)\n", ""},
      {{"-f", "-1"}, "unwave: bad number (-1)\n", ""},
      {{a, missing}, "unwave: can't open input file (" + missing + "): No such file or directory\n", "\xFF"},
      {{"-"}, "unwave: unknown option (-)\n", ""},
  };
  for (const row& r : rows) {
    run_result res = run(r.args);
    EXPECT_EQ(res.status, 1) << r.args[0];
    EXPECT_EQ(res.err, r.err);
    EXPECT_EQ(res.out, r.out);
  }
}

}  // namespace
