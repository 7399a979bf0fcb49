#include "tools/mkwave/mkwave.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../support/tool_run.h"
#include "common/version.h"

namespace {

run_result run(std::vector<std::string> args, const std::string& input = "") {
  return run_tool(mkwave_main, "mkwave", std::move(args), input);
}

std::string temp_file(const std::string& name, const std::string& content) {
  return tool_temp_file("mkwave_" + name, content);
}

std::string square(size_t n, int volume) {
  std::string s(1, '\0');
  s += std::string(n - 1, static_cast<char>(-volume));
  s += '\0';
  s += std::string(n - 1, static_cast<char>(volume));
  return s;
}

TEST(Mkwave, SquareWaveFromStandardInput) {
  run_result r = run({}, "\x80");
  ASSERT_EQ(r.status, 0);
  std::string expect = square(22, 96);
  for (int i = 0; i < 7; ++i) expect += square(11, 96);
  EXPECT_EQ(r.out.size(), 198u);
  EXPECT_EQ(r.out, expect);
}

TEST(Mkwave, PeriodSamples) {
  struct row {
    mkwave_shape shape;
    long volume;
    unsigned bit;
    size_t length;
    std::vector<std::pair<size_t, int8_t>> samples;  // index, value
  };
  const row rows[] = {
      {mkwave_shape::square, 96, 0, 22, {{0, 0}, {1, -96}, {10, -96}, {11, 0}, {12, 96}, {21, 96}}},
      {mkwave_shape::square, 200, 1, 44, {{1, 56}, {23, -56}}},  // low byte of +-200
      {mkwave_shape::sine, 96, 0, 22, {{0, 0}, {5, -95}, {11, 0}, {16, 95}, {21, 27}}},
      {mkwave_shape::sine, 127, 1, 44, {{0, 0}, {11, -126}, {22, 0}, {33, 126}, {43, 18}}},
      {mkwave_shape::wave, 96, 1, 44, {{0, -8}, {1, -24}, {43, 4}}},
      {mkwave_shape::wave, 3, 0, 22, {{0, -5}, {11, 2}, {21, 10}}},
  };
  for (const row& r : rows) {
    uint8_t buf[mkwave_max_period];
    mkwave_options opt{r.shape, r.volume};
    ASSERT_EQ(mkwave_period(opt, r.bit, buf), r.length);
    for (auto [index, value] : r.samples) {
      EXPECT_EQ(static_cast<int8_t>(buf[index]), value)
          << "shape " << static_cast<int>(r.shape) << " bit " << r.bit << " sample " << index;
    }
  }
}

TEST(Mkwave, StoredWaveformIgnoresTheVolume) {
  std::string path = temp_file("vol", "\x5A\x0F");
  run_result plain = run({"-w", path});
  run_result loud = run({"-w", "-v", "10", path});
  EXPECT_EQ(plain.out.size(), 8u * 44 + 8u * 22);
  EXPECT_EQ(plain.out, loud.out);
}

TEST(Mkwave, SettingsApplyToTheFilesThatFollow) {
  std::string path = temp_file("order", "\xFF");
  run_result r = run({"-s", path, "-q", "-v", "0x10", path});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.out.size(), 2u * 8 * 44);
  EXPECT_EQ(static_cast<int8_t>(r.out[11]), -95);  // sine, volume 96
  EXPECT_EQ(r.out.substr(8 * 44, 44), square(22, 16));
}

TEST(Mkwave, HelpVersionAndBadArguments) {
  run_result help = run({"--help", "whatever"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("mkwave: convert cassette files to PCM\n\nusage: mkwave", 0), 0u);
  run_result version = run({"-V"});
  EXPECT_EQ(version.out, std::string("mkwave version ") + ZX_VERSION_STRING + "\n\n" + zx_notice + "\n");
  // The square wave is what is selected until an option says otherwise.
  EXPECT_NE(help.out.find("  -q, --square      Generate a square wave [default]\n"), std::string::npos);
  EXPECT_NE(help.out.find("  -w, --wave        Generate the original cassette waveform\n"), std::string::npos);

  std::string path = temp_file("bad", std::string(1, '\0'));
  std::string missing = testing::TempDir() + "mkwave_missing";
  struct row {
    std::vector<std::string> args;
    std::string err;
    size_t out_size;
  };
  const row rows[] = {
      {{"-q", "-h"}, "mkwave: unknown option (-h)\n", 0},
      {{"--volume"}, "mkwave: option needs a value (--volume)\n", 0},
      {{"-v", "500"}, "mkwave: volume out of range 0..127 (500)\n", 0},
      {{"-v", "-1"}, "mkwave: volume out of range 0..127 (-1)\n", 0},
      {{"-x"}, "mkwave: unknown option (-x)\n", 0},
      {{path, missing}, "mkwave: can't open input file (" + missing + "): No such file or directory\n",
       8 * 22},  // what was written stays
      {{"-v", "loud"}, "mkwave: bad number (loud)\n", 0},
  };
  for (const row& r : rows) {
    run_result res = run(r.args);
    EXPECT_EQ(res.status, 1) << r.args[0];
    EXPECT_EQ(res.err, r.err);
    EXPECT_EQ(res.out.size(), r.out_size);
  }
}

}  // namespace
