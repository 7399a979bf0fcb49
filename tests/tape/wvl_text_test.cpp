#include <gtest/gtest.h>

#include "tape/tape_formats.h"
#include "tape_test_util.h"

namespace {

tape_ptr read_text(const std::string& text, std::string* err = nullptr) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    tape_ptr img;
    std::string e = capture_stderr([&] { img = wvl_text_read(f); });
    std::fclose(f);
    if (err) *err = e;
    return img;
}

std::string write_text(const tape_image* img) {
    FILE* f = std::tmpfile();
    EXPECT_EQ(wvl_text_write(f, img), 0);
    std::string out;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(char(c));
    std::fclose(f);
    return out;
}

}  // namespace

TEST(WvlText, ReadsItems) {
    struct row {
        const char* text;
        pulse_list want;
    } rows[] = {
        {"WVL 0 +10 -20 =30", {{10, 1}, {20, -1}, {30, 0}}},
        {"WVL0+10-20", {{10, 1}, {20, -1}}},
        {"WVL 0 /1711", {{855, -1}, {856, 1}}},
        {"WVL 0 \\1711", {{855, 1}, {856, -1}}},
        {"WVL 0 INVERT +100", {{100, -1}}},
        {"WVL 0 INVERT /10 INVERT +5", {{5, 1}, {5, -1}, {5, 1}}},
        {"WVL 0 FLAG -INVERT +100", {{100, 1}}},
        {"WVL 0 REP 3 { -10 +10 }", {{10, -1}, {10, 1}, {10, -1}, {10, 1}, {10, -1}, {10, 1}}},
        {"WVL 0 REP 0 { -10 +10 }", {{10, -1}, {10, 1}}},
        {"WVL 0 REP 2 { -1 REP 2 { +2 -3 } }", {{1, -1}, {2, 1}, {3, -1}, {2, 1}, {4, -1}, {2, 1}, {3, -1}, {2, 1}, {3, -1}}},
        // A body pulse that merged into the pulse before the block repeats too.
        {"WVL 0 +10 REP 3 { +5 -5 }", {{15, 1}, {5, -1}, {5, 1}, {5, -1}, {5, 1}, {5, -1}}},
        {"WVL 0 +10 REP 3 { +5 }", {{25, 1}}},
        {"WVL 0 +10 END WVL 0 +20", {{30, 1}}},
        {"WVL 0 + 12", {{12, 1}}},
        {"WVL 0 +1 # comment -5\n ; another\n -2", {{1, 1}, {2, -1}}},
        {"WVL 0\r\n+7\r\n\tEND\r\n", {{7, 1}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        auto img = read_text(r.text);
        ASSERT_TRUE(img);
        EXPECT_EQ(pulses_of(img.get()), r.want);
    }
}

TEST(WvlText, NegativeNumberIsTakenUnsigned) {
    // "+-1" is 2^32 - 1 ticks high, more than one pulse word holds.
    auto img = read_text("WVL 0 +-1");
    ASSERT_TRUE(img);
    EXPECT_EQ(tape_duration(img.get(), img->count), 4294967295u);
    for (auto [d, l] : pulses_of(img.get())) EXPECT_EQ(l, 1);
}

TEST(WvlText, HugeRepeatsOfOneLevelAreQuick) {
    auto img = read_text("WVL 0 +10 REP 4000000000 { +5 }");
    ASSERT_TRUE(img);
    EXPECT_EQ(tape_duration(img.get(), img->count), 20000000010u);
    // More pulses than an image may hold: the load fails at once.
    EXPECT_FALSE(read_text("WVL 0 REP 4294967295 { =4294967295 }"));
}

TEST(WvlText, RepeatsBeyondTheLimitFailBeforeExpanding) {
    // Each case would need more pulses than an image may hold; it fails at
    // once with a message naming the limit, before any memory is taken.
    for (const char* text : {"WVL 0 REP -1 { -10 +10 }", "WVL 0 REP 40000000 { -1 +1 }",
                             "WVL 0 REP 2 { REP 70000000 { +1 -1 } }", "WVL 0 REP 70000000 { =1 +1 }"}) {
        std::string err;
        EXPECT_FALSE(read_text(text, &err)) << text;
        EXPECT_NE(err.find("limit of 67108864 pulses"), std::string::npos) << text << ": " << err;
    }
}

TEST(WvlText, DeepNesting) {
    auto nested = [](int n) {
        std::string s = "WVL 0 ";
        for (int i = 0; i < n; ++i) s += "REP 2 {";
        s += "+1";
        for (int i = 0; i < n; ++i) s += "}";
        return s;
    };
    auto img = read_text(nested(20));
    ASSERT_TRUE(img);
    EXPECT_EQ(tape_duration(img.get(), img->count), 1u << 20);
    // A hostile file nesting far too deep fails instead of running out of
    // stack.
    EXPECT_FALSE(read_text(nested(1000000)));
}

TEST(WvlText, ClocksFlagsAndText) {
    struct row {
        const char* text;
        uint32_t clock;
        bool inverted;
        const char* comment;
    } rows[] = {
        {"WVL 0", 1, false, ""},
        {"WVL 0 CLOCK 0", 1, false, ""},
        {"WVL 0 CLOCK C64-PAL", 985248, false, ""},
        {"WVL 0 CLOCK SPECTRUM", 3500000, false, ""},
        {"WVL 0 CLOCK PC-CPU +1 CLOCK 44100", 44100, false, ""},
        {"WVL 0 FLAG INVERT", 1, true, ""},
        {"WVL 0 FLAG +INVERT", 1, true, ""},
        {"WVL 0 FLAG INVERT FLAG - INVERT", 1, false, ""},
        {"WVL 0 TEXT\nTEXT \"a\"\nTEXT\nTEXT \"b\"", 1, false, "a\n\nb"},
        {"WVL 0 TEXT \"q\\\"x\\\\y\\n\\r\\t\\z\" +1", 1, false, "q\"x\\y\n\r\tz"},
        {"WVL 0 TEXT \"a\" TEXT # note\nTEXT \"b\"", 1, false, "a\n\nb"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        auto img = read_text(r.text);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->clock, r.clock);
        EXPECT_EQ(img->inverted, r.inverted);
        EXPECT_EQ(img->comment, r.comment);
    }
}

TEST(WvlText, MalformedTextFails) {
    std::string s255(255, 'x'), s256(256, 'x');
    EXPECT_TRUE(read_text("WVL 0 TEXT \"" + s255 + "\""));
    struct row {
        std::string text;
        const char* err;
    } rows[] = {
        {"", ""},
        {"+10", ""},
        {"WVL", ""},
        {"WVL x", ""},
        {"WVL 1 +10", "wvl: bad version (1)\n"},
        {"WVL 0 +12x", ""},
        {"WVL 0 +", ""},
        {"WVL 0 +99999999999", ""},
        {"WVL 0 BOGUS", ""},
        {"WVL 0 END +5", ""},
        {"WVL 0 FLAG", ""},
        {"WVL 0 FLAG +X", ""},
        {"WVL 0 REP 3 -1", ""},
        {"WVL 0 REP 3 { -1", ""},
        {"WVL 0 REP { -1 }", ""},
        {"WVL 0 }", ""},
        {"WVL 0 CLOCK", ""},
        {"WVL 0 CLOCK FAST", ""},
        {"WVL 0 TEXT word", ""},
        {"WVL 0 TEXT \"open", ""},
        {"WVL 0 TEXT \"ends in escape\\", ""},
        {"WVL 0 TEXT \"" + s256 + "\"", ""},
        {"WVL 0 TEXT \"a\xFF\"", ""},
        {"WVL 0 +1 WVL 2", "wvl: bad version (2)\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text.substr(0, 40));
        std::string err;
        EXPECT_FALSE(read_text(r.text, &err));
        EXPECT_EQ(err, r.err);
    }
}

TEST(WvlText, WriterLayout) {
    struct row {
        const char* what;
        uint32_t clock;
        bool inverted;
        const char* comment;
        pulse_list pulses;
        const char* want;
    } rows[] = {
        {"pulses and silence", 3500000, false, "", {{855, -1}, {855, 1}, {3500000, 0}},
         "WVL 0\n\nCLOCK 3500000\n\n-855 +855\n=3500000\n"},
        {"short tokens padded", 1000, false, "", {{5, 1}, {1710, -1}, {0, 1}},
         "WVL 0\n\nCLOCK 1000\n\n  +5 -1710   +0\n"},
        {"four cycles a line", 1000, false, "",
         {{1, -1}, {2, 1}, {1, -1}, {2, 1}, {1, -1}, {2, 1}, {1, -1}, {2, 1}, {1, -1}, {2, 1}},
         "WVL 0\n\nCLOCK 1000\n\n  -1   +2   -1   +2   -1   +2   -1   +2\n  -1   +2\n"},
        {"low token at column seven starts a line", 1000, false, "",
         {{1, 1}, {2, -1}, {1, 1}, {2, -1}, {1, 1}, {2, -1}, {1, 1}, {2, -1}},
         "WVL 0\n\nCLOCK 1000\n\n  +1   -2   +1   -2   +1   -2   +1\n  -2\n"},
        {"silence on its own line", 1000, false, "", {{10, 1}, {20, 0}, {30, -1}},
         "WVL 0\n\nCLOCK 1000\n\n +10\n =20\n -30\n"},
        {"inverted", 1000, true, "", {{100, -1}},
         "WVL 0\n\nCLOCK 1000\nFLAG  INVERT\n\n+100\n"},
        {"comment", 1000, false, "\r\nsay \"hi\" \\o/\n\nend\r\n", {},
         "WVL 0\n\nCLOCK 1000\n\nTEXT \"say \\\"hi\\\" \\\\o/\"\nTEXT \"\"\nTEXT \"end\"\n\n"},
        {"comment of line ends only", 1000, false, "\r\n\n", {}, "WVL 0\n\nCLOCK 1000\n\n\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto img = image_of(r.clock, r.pulses);
        img->inverted = r.inverted;
        img->comment = r.comment;
        std::string text = write_text(img.get());
        EXPECT_EQ(text, r.want);
        // What is written reads back as the same image.
        auto back = read_text(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->clock, img->clock);
        EXPECT_EQ(back->inverted, img->inverted);
        EXPECT_EQ(pulses_of(back.get()), pulses_of(img.get()));
    }
}

TEST(WvlText, FlagInvertRoundTrip) {
    auto img = read_text("WVL 0 FLAG INVERT +100");
    ASSERT_TRUE(img);
    EXPECT_EQ(pulses_of(img.get()), (pulse_list{{100, -1}}));
    std::string text = write_text(img.get());
    EXPECT_NE(text.find("FLAG  INVERT\n"), std::string::npos);
    EXPECT_NE(text.find("+100"), std::string::npos);
}

TEST(WvlText, CommentRoundTrip) {
    auto img = image_of(1, {});
    img->comment = "first\n\n\"quoted\" and \\ back\rslash";
    auto back = read_text(write_text(img.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->comment, img->comment);
}

TEST(WvlText, AnyCommentWritesAFileThatLoads) {
    std::string s255(255, 'x');
    struct row {
        const char* what;
        std::string comment;
        std::string want;  // the comment read back
    } rows[] = {
        {"longest line kept whole", s255 + "\n" + s255, s255 + "\n" + s255},
        {"longer line continued", s255 + "yz\nend", s255 + "\nyz\nend"},
        {"quotes count once", std::string(300, '"'), std::string(255, '"') + "\n" + std::string(45, '"')},
        {"0xFF left out", "a\xFF" "b\n" + s255 + "\xFF\nc", "ab\n" + s255 + "\nc"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto img = image_of(1000, {{10, 1}});
        img->comment = r.comment;
        auto back = read_text(write_text(img.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->comment, r.want);
        EXPECT_EQ(pulses_of(back.get()), pulses_of(img.get()));
    }
}
