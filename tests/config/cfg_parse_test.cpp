/*
 * Feeds small configuration texts to the parser and compares the return code, the stderr text and
 * the section tree left in a root. Most cases are table rows that go through parse or check_good,
 * which build a fresh root for each text, so rows can't affect one another. dump flattens the tree
 * into one line, and that line is the form in which expected trees are written. The include tests
 * write real files and go through parse_file, because paths and line numbers matter there. The
 * last two tests load several texts into one root, where the order of parsing, marking and merging
 * decides the result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/cfg.h"
#include "config/cfg_parse.h"

namespace {

namespace fs = std::filesystem;

// The tree as compact text: values first (ints in decimal, strings quoted,
// undefined as ?), then child sections as name{...}.
std::string dump(const cfg_section* s) {
    // Values are printed before child sections, so the order between the two kinds in the source
    // text is lost: "s.t.x = 9 v = s.t.x" gives "v=9 s{t{x=9}}". Within each kind the list order
    // is kept, which is what shows duplicates and appended entries.
    std::string out;
    // A space goes in only once something has been written, so an empty section dumps as an empty
    // string and there is no leading or trailing blank.
    auto sep = [&] {
        if (!out.empty()) out += ' ';
    };
    for (const cfg_value* v = s->first_value.get(); v; v = v->next.get()) {
        sep();
        out += v->name + "=";
        if (v->type == CFG_INT) {
            out += std::to_string(v->u32);
        } else if (v->type == CFG_STR) {
            out += '"';
            // Bytes are taken as unsigned so that 0x80 and above stay positive; a negative char
            // would be widened and printed as FFFFFFxx. Quotes and backslashes are printable and
            // go out unescaped, so a string holding q"q appears as "q"q".
            for (unsigned char c : v->str) {
                if (c >= 32 && c < 127) {
                    out += char(c);
                } else {
                    // The escape needs five bytes, a backslash, an x, two hex digits and the
                    // ending NUL, so eight are enough.
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                }
            }
            out += '"';
        } else {
            out += '?';
        }
    }
    for (const cfg_section* c = s->first_child.get(); c; c = c->next.get()) {
        sep();
        out += c->name + "{" + dump(c) + "}";
    }
    return out;
}

// Outcome of one parse: rc is 0 on success and 1 on a parse error, tree is the dump, and err is
// what went to stderr. The tree is filled in after a failure too, since statements before the
// error stay stored.
struct result {
    int rc;
    std::string tree;
    std::string err;
};

// The root lives only for this call, so the tree has to be turned into text before returning.
// Input passes through c_str(), which means a NUL inside the text would cut it short; NUL handling
// is therefore tested through files.
result parse(const std::string& text) {
    auto root = cfg_section_new(nullptr);
    testing::internal::CaptureStderr();
    int rc = cfg_parse_string(root.get(), text.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    return {rc, dump(root.get()), err};
}

struct good_case {
    const char* text;
    const char* tree;
};

// Success means three things at once: return code 0, the expected tree and nothing on stderr.
// EXPECT is used rather than ASSERT, so one failing row doesn't hide the rows after it.
void check_good(const good_case* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        result r = parse(rows[i].text);
        EXPECT_EQ(r.rc, 0) << "text: " << rows[i].text << "\n" << r.err;
        EXPECT_EQ(r.tree, rows[i].tree) << "text: " << rows[i].text;
        EXPECT_EQ(r.err, "") << "text: " << rows[i].text;
    }
}

TEST(CfgParse, StatementsAndSections) {
    // Plain assignments append, so "x = 1, x = 2" on two lines keeps both, while a dotted path
    // goes into the existing section and overwrites: s.x ends as a single 2. A repeated plain
    // block opens a second section, but a dotted block such as cpu.ext is reused. An index past
    // the end fills the gap with undefined values, so x[2] = 7 gives two of them before the 7. A
    // semicolon starts a comment, which is why b is missing in the second row.
    static const good_case rows[] = {
        {"", ""},
        {"a = 1", "a=1"},
        {"a = 1; b = 2", "a=1"},
        {"a = 1 b = 2", "a=1 b=2"},
        {"x = 10abc = 5", "x=10 abc=5"},
        {"x = 1\nx = 2", "x=1 x=2"},
        {"s.x = 1\ns.x = 2", "s{x=2}"},
        {"ram { size = 1 }\nram { size = 2 }", "ram{size=1} ram{size=2}"},
        {"cpu.ext { a = 1 }\ncpu.ext { a = 2 }", "cpu{ext{a=1 a=2}}"},
        {"a { b { c = 1 } }", "a{b{c=1}}"},
        {"load[+].file = \"a\" load[+].file = \"b\"", "load{file=\"a\"} load{file=\"b\"}"},
        {"x[2] = 7", "x=? x=? x=7"},
        {"section if { include = 1 }", "if{include=1}"},
        {"v = 1\nv ?= 5", "v=1"},
        {"v ?= 5", "v=5"},
        {"s.x = 5\ns.x = 1 + s.x", "s{x=6}"},
        {"x = 1\ns { y = x + 1 }", "x=1 s{y=2}"},
        {"x = 1\ns { x = 5 y = x }", "x=1 s{x=5 y=5}"},
    };
    check_good(rows, std::size(rows));
    EXPECT_EQ(parse("$a = 1").rc, 1);  // '$' only introduces references
}

TEST(CfgParse, Comments) {
    static const good_case rows[] = {
        {"# c\na = 1", "a=1"},
        {"; c\na = 1", "a=1"},
        {"// c\r\na = 1", "a=1"},
        {"a = 1 # b = 2\nc = 3", "a=1 c=3"},
        {"/* x */ a = 1", "a=1"},
        {"/* a /* b */ c = 1 */ d = 2", "d=2"},
        {"a = 1 /* open comment to the end", "a=1"},
        {"a = 8 /2", "a=4"},
        {"a = 8 // 2\n", "a=8"},
    };
    check_good(rows, std::size(rows));
}

TEST(CfgParse, Numbers) {
    // Numbers are 32 bits wide and wrap without an error. 4G is 4 * 2^30 = 2^32, which leaves 0,
    // and 4294967297 is 2^32 + 1, which leaves 1. Suffixes multiply by powers of 1024 in either
    // case and also follow hex digits: 0x10K is 16 * 1024 = 16384.
    static const good_case rows[] = {
        {"v = 0", "v=0"},
        {"v = 42", "v=42"},
        {"v = 0x1F", "v=31"},
        {"v = 0xff", "v=255"},
        {"v = 0b101", "v=5"},
        {"v = 0x10K", "v=16384"},
        {"v = 16k", "v=16384"},
        {"v = 1M", "v=1048576"},
        {"v = 3g", "v=3221225472"},
        {"v = 4G", "v=0"},
        {"v = 4294967297", "v=1"},
        {"v = -1", "v=4294967295"},
        {"v = 0xFFFFFFFF + 2", "v=1"},
    };
    check_good(rows, std::size(rows));
    EXPECT_EQ(parse("v = 0b102").rc, 1);  // 0b10, then a stray 2
    // A 0x prefix without a hex digit after it is an error, not a zero followed by a name.
    EXPECT_EQ(parse("v = 0x").rc, 1);
    EXPECT_EQ(parse("v = 0xg").rc, 1);
}

TEST(CfgParse, Strings) {
    // Decoded control characters show up as hex in the dump, so \n is expected as \x0A. The \t row
    // expects a backslash and a t, two printable characters; a real tab would be dumped as \x09. A
    // \x00 ends the stored value, which leaves only "cut".
    static const good_case rows[] = {
        {"s = \"abc\"", "s=\"abc\""},
        {"s = \"\"", "s=\"\""},
        {"s = \"q\\\"q\"", "s=\"q\"q\""},
        {"s = \"b\\\\s\"", "s=\"b\\s\""},
        {"s = \"\\a\\b\\f\\n\\r\\v\"", "s=\"\\x07\\x08\\x0C\\x0A\\x0D\\x0B\""},
        {"s = \"\\x41\\x6a\"", "s=\"Aj\""},
        {"s = \"\\t\"", "s=\"\\t\""},
        {"s = \"cut\\x00here\"", "s=\"cut\""},
        {"s = \"two\nlines\"", "s=\"two\\x0Alines\""},
    };
    check_good(rows, std::size(rows));
    // The length limit counts both quotes: 254 + 2 = 256 is accepted, and one more character is
    // refused. The 298 case goes well past the limit, to a token of 300.
    std::string max_literal = "s = \"" + std::string(254, 'z') + "\"";  // 256 with quotes
    result r = parse(max_literal);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(parse("s = \"" + std::string(255, 'z') + "\"").rc, 1);
    EXPECT_EQ(parse("s = \"" + std::string(298, 'z') + "\"").rc, 1);
    EXPECT_EQ(parse("s = \"open").rc, 1);
    // \x takes exactly two hex digits. Here the closing quote stands where the second digit should
    // be, so the literal is refused.
    EXPECT_EQ(parse("s = \"\\x4\"").rc, 1);
    EXPECT_EQ(parse("s = \"\\xZZ\"").rc, 1);
}

TEST(CfgParse, Expressions) {
    // Results are unsigned 32-bit values: 2 - 5 wraps to 2^32 - 3 = 4294967293. A shift count
    // wraps at 32, so 1 << 33 shifts by 1 and gives 2. Addition runs from the left and turns to
    // text once a string is involved: "a" + 1 + 2 is "a12", but 1 + 2 + "a" is "3a". The keyword
    // undef acts as 0 or as an empty string, depending on the other operand. Rows with several v
    // values rely on plain assignments appending.
    static const good_case rows[] = {
        {"v = 1 + 2 * 3", "v=7"},
        {"v = (1 + 2) * 3", "v=9"},
        {"v = 7 / 2 v = 7 % 4", "v=3 v=3"},
        {"v = 2 - 5", "v=4294967293"},
        {"v = 1 << 33", "v=2"},
        {"v = 0x80000000 >> 31", "v=1"},
        {"v = 6 & 3 | 8 ^ 1", "v=11"},
        {"v = 1 || 0 v = 0 || 0 v = 2 && 3 v = 2 && 0", "v=1 v=0 v=1 v=0"},
        {"v = 3 == 3 v = 3 != 3 v = \"a\" == \"a\" v = \"a\" != \"b\"", "v=1 v=0 v=1 v=1"},
        {"v = 1 < 2 v = 2 <= 2 v = 3 > 4 v = 4 >= 5", "v=1 v=1 v=0 v=0"},
        {"v = -1 > 1", "v=1"},  // unsigned comparison
        {"v = \"abc\" < \"abd\" v = \"\\xff\" > \"a\"", "v=1 v=1"},
        {"v = \"a\" + 1 + 2", "v=\"a12\""},
        {"v = 1 + 2 + \"a\"", "v=\"3a\""},
        {"v = \"x\" + \"y\"", "v=\"xy\""},
        {"v = -(-3)", "v=3"},
        {"v = ~0", "v=4294967295"},
        {"v = !0 v = !7 v = !\"\" v = !\"a\" v = !undef", "v=1 v=0 v=1 v=0 v=1"},
        {"v = +5", "v=5"},
        {"v = -undef v = ~undef v = +undef", "v=0 v=4294967295 v=0"},
        {"v = undef + 1 v = undef + \"s\" v = undef == undef", "v=1 v=\"s\" v=1"},
        {"v = (1 ? \"p\" : \"q\")", "v=\"p\""},
        {"v = 0 ? 1 : 2", "v=2"},
        {"v = \"\" ? 1 : 2 v = undef ? 1 : 2", "v=2 v=2"},
        {"v = true v = yes v = false v = no", "v=1 v=1 v=0 v=0"},
        {"w = 1 v = defined w v = defined nowhere v = defined(w)", "w=1 v=1 v=0 v=1"},
        {"a = 5 v = $a", "a=5 v=5"},
        {"a = 5 b = a b = $b + 1", "a=5 b=5 b=6"},
        {"s.t.x = 9 v = s.t.x", "v=9 s{t{x=9}}"},
        {"x = 1 x = 2 v = x[1] v = x[-]", "x=1 x=2 v=2 v=2"},
        {"trueish = 4 v = trueish", "trueish=4 v=4"},
    };
    check_good(rows, std::size(rows));
}

TEST(CfgParse, ExpressionErrors) {
    // An unknown name is an error even after ?=, unlike the keyword undef or a name under defined.
    // Mixed types fail for == and -, though + accepts them. A second sign needs parentheses: - -1
    // fails where -(-3) works.
    const char* bad[] = {
        "v = undefinedname",
        "v = 7 / 0",
        "v = 7 % 0",
        "v = 1 - \"a\"",
        "v = \"a\" * \"b\"",
        "v = \"a\" == 1",
        "v = \"a\" && \"b\"",
        "v = - \"a\"",
        "v = ~\"a\"",
        "v = - -1",
        "v = 1 ^^ 2",
        "v = (1",
        "v = 1 ? 2",
        "v = ",
        "v ?= undefinedname",
        "v = )",
        "v",
        "v +",
        "a..b = 1",
        "1 = 2",
        "}",
    };
    for (const char* text : bad) {
        result r = parse(text);
        EXPECT_EQ(r.rc, 1) << text;
        EXPECT_NE(r.err.find("<none>:1: parse error before: "), std::string::npos) << text;
    }
}

TEST(CfgParse, Conditionals) {
    // A block that isn't taken is skipped by counting braces, so its content needn't be valid.
    // With "s { if 0 { # }", the brace after # ends the skipped block, b = 1 is read inside s, and
    // the last brace closes s. The keyword else must be a whole word, or "elsewhere = 2" would be
    // torn apart. Names in a condition are also looked up in enclosing sections.
    static const good_case rows[] = {
        {"if 1 { a = 1 }", "a=1"},
        {"if 0 { a = 1 }", ""},
        {"if 0 { a = 1 } else { a = 2 }", "a=2"},
        {"if 0 { a = 1 } else if 1 { a = 2 } else { a = 3 }", "a=2"},
        {"if 0 { a = 1 } else if 0 { a = 2 } else { a = 3 }", "a=3"},
        {"if 1 { a = 1 } else if 1 { a = 2 } else { a = 3 }", "a=1"},
        {"if defined w { a = 1 } else { a = 2 }", "a=2"},
        {"w = 0 s { if defined w { a = 1 } }", "w=0 s{a=1}"},
        {"if \"x\" { a = 1 } if \"\" { b = 1 }", "a=1"},
        {"if 0 { this is not { parsed } at all } a = 1", "a=1"},
        {"s { if 0 { # }\n b = 1 }", "s{b=1}"},  // braces in comments count
        {"if 1 { if 0 { a = 1 } else { a = 2 } }", "a=2"},
        {"if 1 { a = 1 } elsewhere = 2", "a=1 elsewhere=2"},
        {"if(1){a=1}else{a=2}", "a=1"},
        {"if 0 ? 0 : 1 { a = 1 }", "a=1"},
        {"s { if 1 { x = 1 } }", "s{x=1}"},
    };
    check_good(rows, std::size(rows));
    // Missing braces fail for taken and skipped blocks alike. In "if 0 { { }" the depth reaches 2
    // and only drops to 1 before the input ends.
    const char* bad[] = {
        "if 1 { a = 1 ",
        "if 0 { a = 1 ",
        "if 0 { { }",
        "if 1 a = 1",
        "if 1 { } else a = 1",
        "if 1 { } else if 1 / 0 { }",  // later conditions are still evaluated
        "if 1 { } else if \"a\" == 1 { }",
    };
    for (const char* text : bad) EXPECT_EQ(parse(text).rc, 1) << text;
}

TEST(CfgParse, Identifiers) {
    // A name may have 255 characters. At 256 the statement fails and nothing is stored, so a long
    // name is never shortened into a different one.
    std::string n255(255, 'a'), n256(256, 'a');
    result r = parse(n255 + " = 1");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.tree, n255 + "=1");
    r = parse(n256 + " = 1");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.tree, "");
    EXPECT_EQ(parse(std::string(300, 'q') + " = 1").rc, 1);
}

TEST(CfgParse, ErrorMessageFormat) {
    struct row {
        const char* text;
        const char* err;
    } rows[] = {
        {"a = 1\nb = ", "<none>:2: parse error before: <eof>\n"},
        {"a = 1\r\nb = ?\n", "<none>:2: parse error before: ?<nl>\n"},
        {"a = 1\rb = \"x\" + 1 - 2", "<none>:2: parse error before: <eof>\n"},
        {"a = (1 +\n  oops@here more text", "<none>:2: parse error before: @here more text<eof>\n"},
        {"x = 1 ^^ 2", "<none>:1: parse error before: ^^ 2<eof>\n"},
        {"v = 7 / 0 + 1", "<none>:1: parse error before:  + 1<eof>\n"},
        {"a = 1\n\n\n}", "<none>:4: parse error before: }<eof>\n"},
        {"if 0 {\n\n", "<none>:3: parse error before: <eof>\n"},
        // A skipped block ends at a brace inside a string.
        {"if 0 { s = \"}\" } b = 1 }", "<none>:1: parse error before: \" } b = 1 }<eof>\n"},
    };
    for (const row& r : rows) {
        result got = parse(r.text);
        EXPECT_EQ(got.rc, 1) << r.text;
        EXPECT_EQ(got.err, r.err) << r.text;
    }
    // The quoted tail stops after 64 characters: "= " plus 62 of the 100 x's. No <eof> follows,
    // since the end wasn't reached.
    std::string long_tail = "= " + std::string(100, 'x');
    result got = parse(long_tail);
    EXPECT_EQ(got.err, "<none>:1: parse error before: = " + std::string(62, 'x') + "\n");
}

TEST(CfgParse, NulEndsInput) {
    auto root = cfg_section_new(nullptr);
    // The NUL is appended as a single char; written inside a plain literal it would end the string
    // there, and "b = 2" would never reach the file.
    std::string text("a = 1\n", 6);
    text += '\0';
    text += "b = 2\n";
    fs::path p = fs::temp_directory_path() / "cfg_nul_test.cfg";
    {
        // The inner scope closes the stream, which flushes it before the file is opened again for
        // reading.
        std::ofstream f(p, std::ios::binary);
        f.write(text.data(), std::streamsize(text.size()));
    }
    FILE* f = std::fopen(p.c_str(), "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(cfg_parse_file(root.get(), f, p.c_str()), 0);
    std::fclose(f);
    EXPECT_EQ(dump(root.get()), "a=1");
    fs::remove(p);
    // In the middle of a statement the NUL is an early end.
    f = std::tmpfile();
    // The count of 7 is spelled out because the NUL is the fifth byte, and a length taken with
    // strlen would stop at 4.
    std::fwrite("a = \0 1", 1, 7, f);
    // C requires a reposition between writing and reading on one stream; it also takes the parser
    // back to the first byte.
    std::rewind(f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cfg_parse_file(root.get(), f, "t.cfg"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "t.cfg:1: parse error before: <eof>\n");
    std::fclose(f);
}

TEST(CfgParse, NullTextAndSection) {
    auto root = cfg_section_new(nullptr);
    // A null text counts as empty input and succeeds, whereas a null section is an error.
    EXPECT_EQ(cfg_parse_string(root.get(), nullptr), 0);
    // The capture only keeps the message out of the test output; its wording isn't checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(cfg_parse_string(nullptr, "a = 1"), 1);
    testing::internal::GetCapturedStderr();
}

TEST(CfgParse, StoredBeforeErrorStays) {
    // Parsing stops at the first error and undoes nothing. Since c fails while its value is
    // computed, it is never stored, and d is never reached.
    result r = parse("a = 1\ns { b = 2 }\nc = 1 / 0\nd = 4");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.tree, "a=1 s{b=2}");
}

// Files for the include tests live in a fresh directory per test.
class CfgInclude : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        // The test name in the path keeps tests of this fixture apart, and removing the directory
        // first clears what an interrupted run may have left.
        dir = fs::temp_directory_path() /
              ("cfg_inc_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The stream closes on return, so the text is complete on disk before a parse opens it. Binary
    // mode keeps line ends as given.
    void write(const fs::path& p, const std::string& text) {
        std::ofstream f(p, std::ios::binary);
        f << text;
    }

    // File counterpart of parse. The path is passed on as the name as well, and it is this name
    // that shows up in messages and from which rinclude finds its directory. The parser doesn't
    // close the file, so that happens here after success and failure alike.
    result parse_file(const fs::path& p) {
        auto root = cfg_section_new(nullptr);
        FILE* f = std::fopen(p.c_str(), "rb");
        // ASSERT_TRUE can't be used in a function that returns a value, so a failed open is
        // recorded and a failing result is returned by hand.
        EXPECT_TRUE(f);
        if (!f) return {1, "", ""};
        testing::internal::CaptureStderr();
        int rc = cfg_parse_file(root.get(), f, p.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        std::fclose(f);
        return {rc, dump(root.get()), err};
    }
};

TEST_F(CfgInclude, IncludeIntoBlockAndLineNumbers) {
    write(dir / "inc.cfg", "x = 1\ny = 2\n");
    write(dir / "main.cfg", "s {\ninclude \"" + (dir / "inc.cfg").string() +
                                "\"\n}\nz = 3\nbad = \n");
    result r = parse_file(dir / "main.cfg");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.tree, "z=3 s{x=1 y=2}");
    EXPECT_EQ(r.err, (dir / "main.cfg").string() + ":6: parse error before: <eof>\n");
}

TEST_F(CfgInclude, ErrorInsideIncludedFileNamesIt) {
    // The included file has its own name and line count: the division is on its third line, and
    // the unread rest there is just the newline.
    write(dir / "inc.cfg", "x = 1\n\ny = 1 / 0\n");
    write(dir / "main.cfg", "include \"" + (dir / "inc.cfg").string() + "\"\n");
    result r = parse_file(dir / "main.cfg");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, (dir / "inc.cfg").string() + ":3: parse error before: <nl>\n");
}

TEST_F(CfgInclude, IncludedFileMayCloseTheBlock) {
    // Braces are matched across files. The brace in close.cfg closes the s opened in main.cfg, so
    // c = 3 lands in the root and no block is left open at the end.
    write(dir / "close.cfg", "b = 2 }\n");
    write(dir / "main.cfg", "s { a = 1 include \"" + (dir / "close.cfg").string() + "\" c = 3\n");
    result r = parse_file(dir / "main.cfg");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.tree, "c=3 s{a=1 b=2}");
}

TEST_F(CfgInclude, RelativeInclude) {
    write(dir / "sub" / "inc.cfg", "x = \"sub\"\n");
    write(dir / "sub" / "main.cfg", "rinclude \"inc.cfg\"\n");
    result r = parse_file(dir / "sub" / "main.cfg");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.tree, "x=\"sub\"");
    // Nested: a relative include inside an included file resolves against it.
    write(dir / "top.cfg", "rinclude \"sub/main.cfg\"\n");
    // There is no inc.cfg beside top.cfg, only in sub, so this passes only if the inner rinclude
    // is resolved from sub/main.cfg rather than from the outermost file.
    r = parse_file(dir / "top.cfg");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.tree, "x=\"sub\"");
}

TEST_F(CfgInclude, MissingFile) {
    std::string missing = (dir / "missing.cfg").string();
    // With the question mark a file that can't be opened is passed over silently, and parsing goes
    // on with the next statement.
    write(dir / "opt.cfg", "include ? \"" + missing + "\"\na = 1\n");
    result r = parse_file(dir / "opt.cfg");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.tree, "a=1");
    EXPECT_EQ(r.err, "");

    std::string name = (dir / "req.cfg").string();
    // Without it the failure prints three lines: the reason, the path and the usual parse error.
    // The quoted rest starts after the file name, and b is not stored.
    write(dir / "req.cfg", "a = 1\ninclude \"" + missing + "\" b = 2\n");
    r = parse_file(dir / "req.cfg");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.tree, "a=1");
    EXPECT_EQ(r.err, name + ":2: can't open include file:\n" + name + ":2: " + missing + "\n" + name +
                         ":2: parse error before:  b = 2<nl>\n");
    // A directory is no include file: it does not read as an empty one.
    std::string sub = (dir / "sub").string();
    write(dir / "dir.cfg", "include \"" + sub + "\"\n");
    r = parse_file(dir / "dir.cfg");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(":1: can't open include file:\n"), std::string::npos) << r.err;
    write(dir / "optdir.cfg", "include ? \"" + sub + "\"\na = 1\n");
    r = parse_file(dir / "optdir.cfg");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.tree, "a=1");
    // The file name must be a string; neither a missing operand nor a number will do.
    EXPECT_EQ(parse("include").rc, 1);
    EXPECT_EQ(parse("include 5").rc, 1);
}

TEST_F(CfgInclude, IncludeFromStringKeepsItsLineCount) {
    write(dir / "inc.cfg", "x = 1\n\n\n\n");
    auto root = cfg_section_new(nullptr);
    std::string text = "a = 1\ninclude \"" + (dir / "inc.cfg").string() + "\"\nb = ";
    testing::internal::CaptureStderr();
    EXPECT_EQ(cfg_parse_string(root.get(), text.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "<none>:3: parse error before: <eof>\n");
    EXPECT_EQ(dump(root.get()), "a=1 x=1");
}

TEST_F(CfgInclude, IncludeLoopFails) {
    std::string self = (dir / "loop.cfg").string();
    // The question mark forgives only a file that can't be opened. This file opens each time and
    // includes itself again, so the nesting limit has to end the loop and make the whole parse
    // fail.
    write(dir / "loop.cfg", "a = 1\ninclude ? \"" + self + "\"\n");
    result r = parse_file(dir / "loop.cfg");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("include files nested too deeply:"), std::string::npos) << r.err;
}

TEST(CfgConfigs, ShippedConfigurationsParse) {
    // A null speaker means that no driver may be set at all, which is different from a driver
    // named "null".
    struct row {
        const char* file;
        const char* model;
        uint32_t ram_k;
        const char* terminal;
        const char* speaker;
    } rows[] = {
        {"zx48.cfg", "48K", 48, "sdl", "sdl"},
        {"zx16.cfg", "16K", 16, "sdl", "sdl"},
        {"zx48-null.cfg", "48K", 48, "null", nullptr},
    };
    for (const row& r : rows) {
        std::string path = std::string(ZX_CONFIGS_DIR) + "/" + r.file;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f) << path;
        auto root = cfg_section_new(nullptr);
        EXPECT_EQ(cfg_parse_file(root.get(), f, path.c_str()), 0) << path;
        std::fclose(f);
        cfg_section* rt = root.get();
        cfg_section* sys = cfg_find_section(rt, "system");
        EXPECT_STREQ(cfg_get_string(sys, "model", ""), r.model) << path;
        cfg_section* rom = cfg_find_section(rt, "rom");
        EXPECT_STREQ(cfg_get_string(rom, "file", ""), "/usr/share/spectrum-roms/opense.rom");
        // The fallback differs from the expected value, here 1 against 0, so a missing key fails
        // the check instead of passing by way of its default.
        EXPECT_EQ(cfg_get_uint32(rom, "address", 1), 0u);
        EXPECT_EQ(cfg_get_uint32(rom, "sizek", 0), 16u);
        cfg_section* ram = cfg_find_section(rt, "ram");
        EXPECT_EQ(cfg_get_uint32(ram, "address", 0), 0x4000u);
        EXPECT_EQ(cfg_get_uint32(ram, "sizek", 0), r.ram_k) << path;
        cfg_section* term = cfg_find_section(rt, "terminal");
        EXPECT_STREQ(cfg_get_string(term, "driver", ""), r.terminal) << path;
        cfg_section* spk = cfg_find_section(rt, "speaker");
        // A null fallback tells an absent driver from an empty one.
        const char* drv = cfg_get_string(spk, "driver", nullptr);
        if (r.speaker) {
            EXPECT_STREQ(drv, r.speaker) << path;
        } else {
            EXPECT_EQ(drv, nullptr) << path;
        }
        // Building a std::string compares the characters; == on two const char pointers would
        // compare addresses. The scale is checked only for this driver.
        if (std::string(r.terminal) == "sdl") {
            EXPECT_EQ(cfg_get_uint16(term, "scale", 0), 2) << path;
        }
    }
}

// The merge at start-up: an ini-prefix string that opens `system` first
// takes the place of the file's block for readers of the first section.
TEST(CfgParse, IniPrefixBeforeFileBlock) {
    auto root = cfg_section_new(nullptr);
    ASSERT_EQ(cfg_parse_string(root.get(), "system.boot = 1"), 0);
    ASSERT_EQ(cfg_parse_string(root.get(), "system { model = \"16K\" }"), 0);
    ASSERT_EQ(cfg_parse_string(root.get(), "system.boot = 2\ncpu.speed = 3\n"), 0);
    // Nothing is merged here, so both system sections remain. The third text's dotted path goes
    // into the first of them and overwrites boot, leaving the block with the model untouched.
    EXPECT_EQ(dump(root.get()), "system{boot=2} system{model=\"16K\"} cpu{speed=3}");
}

} // namespace

TEST(CfgParse, LaterTextsMergeKeyByKey) {
    // Both name lists end with a null pointer. Sections named in the first are appended instead of
    // merged, and values named in the second are kept side by side instead of replaced.
    static const char* const lists[] = {"load", nullptr};
    static const char* const repeatable[] = {"path", nullptr};
    const cfg_merge_rules rules{lists, repeatable};
    struct row {
        const char* what;
        std::vector<const char*> texts;
        const char* want;
    } rows[] = {
        {"block into block", {"cassette { file = \"a.tap\" }", "cassette { read = \"x.tap\" }"},
         "cassette{file=\"a.tap\" read=\"x.tap\"}"},
        {"later block wins", {"cassette { read = \"a\" }", "cassette { read = \"b\" }", "cassette { read = \"c\" }"},
         "cassette{read=\"c\"}"},
        {"dotted after block", {"cassette { read = \"a\" }", "cassette.read = \"b\""}, "cassette{read=\"b\"}"},
        {"block after dotted", {"cassette.read = \"a\"", "cassette { read = \"b\" }"}, "cassette{read=\"b\"}"},
        {"root value replaced", {"x = 1", "x = 2"}, "x=2"},
        {"repeatable value kept", {"path = \"a\"", "path = \"b\""}, "path=\"a\" path=\"b\""},
        {"list sections appended", {"load { file = \"a\" }", "load { file = \"b\" }"},
         "load{file=\"a\"} load{file=\"b\"}"},
        {"by position", {"t { d = 1 } t { d = 2 }", "t { e = 3 } t { e = 4 } t { e = 5 }"},
         "t{d=1 e=3} t{d=2 e=4} t{e=5}"},
        {"nested sections", {"a { b { x = 1 } }", "a { b { x = 2 y = 3 } }"}, "a{b{x=2 y=3}}"},
        {"a new section stays", {"a { x = 1 }", "b { y = 2 }"}, "a{x=1} b{y=2}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::unique_ptr<cfg_section> root = cfg_section_new(nullptr);
        for (const char* t : r.texts) {
            // The mark has to be taken before the parse, as it separates what was already in the
            // root from what this text adds. Sections of the same name then pair up by position:
            // in the "by position" row the first new t joins the first old one, giving d=1 e=3,
            // and the third has no partner and stays as it is.
            cfg_mark mark = cfg_mark_of(root.get());
            ASSERT_EQ(cfg_parse_string(root.get(), t), 0);
            cfg_merge_added(root.get(), mark, rules);
        }
        EXPECT_EQ(dump(root.get()), r.want);
        // The links stay whole: lookups and the last-element pointers agree.
        cfg_section* last = nullptr;
        // Merging takes sections out of the list, so the stored tail is compared with the one
        // found by following the links.
        for (cfg_section* c = root->first_child.get(); c; c = c->next.get()) last = c;
        EXPECT_EQ(root->last_child, last);
        // Adding a value goes through the end of the value list. It comes after the dump has been
        // compared, because it changes the tree.
        ASSERT_TRUE(cfg_value_new(root.get(), "z"));
    }
}
