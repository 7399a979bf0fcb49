// Hostile input: the parser fails cleanly and never crashes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "config/cfg.h"
#include "config/cfg_parse.h"

namespace {

int parse_quietly(const std::string& text) {
    auto root = cfg_section_new(nullptr);
    testing::internal::CaptureStderr();
    int rc = cfg_parse_string(root.get(), text.c_str());
    testing::internal::GetCapturedStderr();
    return rc;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(CfgRobust, DeepNestingFails) {
    struct row {
        const char* what;
        std::string text;
    } rows[] = {
        {"blocks", repeat("a { ", 100000)},
        {"parentheses", "v = " + repeat("(", 100000) + "1"},
        {"defined", "v = " + repeat("defined ", 100000) + "1"},
        {"if blocks", repeat("if 1 { ", 100000)},
    };
    for (const row& r : rows) EXPECT_EQ(parse_quietly(r.text), 1) << r.what;
    // Moderate nesting is fine.
    EXPECT_EQ(parse_quietly(repeat("a { ", 50) + "x = 1" + repeat(" }", 50)), 0);
    EXPECT_EQ(parse_quietly("v = " + repeat("(", 50) + "1" + repeat(")", 50)), 0);
    // A skipped block may nest without limit: it is only counted.
    EXPECT_EQ(parse_quietly("if 0 {" + repeat("{", 100000) + repeat("}", 100001)), 0);
}

TEST(CfgRobust, UnterminatedAndOversized) {
    const std::string rows[] = {
        "s = \"never closed",
        "s = \"" + std::string(300, 'x') + "\"",
        "/* comment without end",
        "/* /* nested */ still open",
        std::string(300, 'n') + " = 1",
        "a." + std::string(300, 'b') + " = 1",
        "x[4000000000] = 1",
        "x[99999999999999999999] = 1",
        "s = \"\\x",
        "s = \"\\",
        "v = 1 ? 2 :",
        "include \"",
        "\xff\xfe\x01\x02",
    };
    for (const std::string& text : rows) {
        int rc = parse_quietly(text);
        EXPECT_TRUE(rc == 0 || rc == 1) << text.substr(0, 40);
    }
    EXPECT_EQ(parse_quietly("x[4000000000] = 1"), 1);
    EXPECT_EQ(parse_quietly("x[65535] = 1"), 0);
}

TEST(CfgRobust, RandomInputNeverCrashes) {
    static const char* pieces[] = {
        "a", "b.c", "x[1]", "y[+]", "z[-]", "=", "?=", "{", "}", "(", ")", "?", ":", "+", "-",
        "*", "/", "%", "<<", ">>", "<", "<=", "==", "!=", "&", "&&", "|", "||", "^", "~", "!",
        "\"s\"", "\"\\x41\"", "\"", "1", "0x1F", "0b1", "4K", "if", "else", "include", "rinclude",
        "section", "defined", "true", "$a", "#", ";", "//", "/*", "*/", "\n", "\r", " ", "\t",
        "\x01", "\xff",
    };
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int n = int(rng() % 40);
        for (int i = 0; i < n; ++i) {
            if (rng() % 8 == 0) text += char(rng() % 255 + 1);
            else text += pieces[rng() % std::size(pieces)];
            if (rng() % 2) text += ' ';
        }
        int rc = parse_quietly(text);
        ASSERT_TRUE(rc == 0 || rc == 1) << text;
    }
}

} // namespace
