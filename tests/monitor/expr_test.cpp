// The scanner and the expression language, mostly through the v command.
#include "fake_machine.h"

namespace {

struct case_row {
    const char* line;
    const char* out;
};

TEST_F(MonitorTest, ExpressionValues) {
    const case_row rows[] = {
        {"v 10+10", "20\n"},
        {"v bc", "BC\n"},          // all hex digits: a number
        {"v %bc", "1234\n"},       // the register pair
        {"v $bc", "BC\n"},        // no symbol of that name: a number
        {"v 8 / 0", "FFFFFFFF\n"},
        {"v 8 % 0", "0\n"},
        {"v 1 <<< 15", "200000\n"},
        {"v 1 << 21", "2\n"},
        {"v 80000000 >>> 1F", "1\n"},
        {"v 10 >> 4", "1\n"},
        {"v 1 ? 2 : 3", "2\n"},
        {"v 0 ? 2 : 3", "3\n"},
        {"v 1 ? 2 : 0 ? 3 : 4", "2\n*** syntax error [? 3 : 4]\n"},
        {"v 3 == 3", "1\n"},
        {"v 3 != 3", "0\n"},
        {"v 2 + 3 * 4", "E\n"},
        {"v (2 + 3) * 4", "14\n"},
        {"v (1, 2)", "2\n"},
        {"v - -1", "*** syntax error [- -1]\n"},
        {"v -(-5)", "5\n"},
        {"v -1", "FFFFFFFF\n"},
        {"v ~0 ^ F", "FFFFFFF0\n"},
        {"v !5 + !0", "1\n"},
        {"v 0 - 1", "FFFFFFFF\n"},
        {"v 123456789", "23456789\n"},
        {"v 1 | 2 || 0", "1\n"},
        {"v 6 | 1", "7\n"},
        {"v 6 & 3 && 1", "1\n"},
        {"v 6 & 3", "2\n"},
        {"v 2 < 3, 3 <= 3, 9 >= A", "0\n"},
        {"v 9 > 8", "1\n"},
        {"v 1,2 3", "2\n3\n"},
        {"v 5 # 6", "5\n"},
        {"v 12xy", "12\n*** syntax error [xy]\n"},
        {"v 1 +", "*** syntax error [1 +]\n"},
        {"v (1", "*** syntax error [(1]\n"},
        {"v 1,", "*** syntax error [1,]\n"},
        {"v 7 % 3 + 10 / 3", "6\n"},
        {"v\t1\r", "1\n"},
    };
    for (const case_row& r : rows) EXPECT_EQ(exec(r.line), r.out) << r.line;
}

TEST_F(MonitorTest, NumberForms) {
    const case_row rows[] = {
        {"v 0x10", "10\n"},
        {"v 0XfF+1", "100\n"},
        {"v $8000", "8000\n"},
        {"v 10.", "A\n"},            // decimal
        {"v 65535. + 1", "10000\n"},
        {"v 4294967295.", "FFFFFFFF\n"},
        {"v 4294967296.", "0\n"},    // modulo 2^32, as hex numbers
        {"v 0x", "0\n*** syntax error [x]\n"},
        {"v $", "*** syntax error [$]\n"},
        {"v %a=0x42, %a==66.", "1\n"},
        {"v 1a.", "1A\n*** syntax error [.]\n"},  // decimal digits only
        {"v 0x10.", "10\n*** syntax error [.]\n"},
    };
    for (const case_row& r : rows) EXPECT_EQ(exec(r.line), r.out) << r.line;
}

TEST_F(MonitorTest, MemoryOperands) {
    fm.mem[0x8000] = 0x34;
    fm.mem[0x8001] = 0x12;
    fm.mem[0x1234] = 0x99;
    const case_row rows[] = {
        {"v [8000]", "34\n"},
        {"v [8000].w", "1234\n"},
        {"v [7fff+1].W", "1234\n"},
        {"v [[8000].w]", "99\n"},
        {"v [8000] + [8001]", "46\n"},
        {"v [0x8000]==34.w", "0\n*** syntax error [w]\n"},  // 34. is decimal
        {"v [8000", "*** syntax error [[8000]\n"},
        {"v []", "*** syntax error [[]]\n"},
        {"v [8000].word", "34\n*** syntax error [.word]\n"},
        {"v x = [8001], x", "12\n"},
    };
    for (const case_row& r : rows) EXPECT_EQ(exec(r.line), r.out) << r.line;
    // Commands taking an address take memory operands too.
    EXPECT_EQ(exec("d [8000].w 1"), exec("d 1234 1"));
}

// mon_check_list: the position where a list stops making sense, and no
// side effects while checking.
TEST_F(MonitorTest, ExpressionCheck) {
    const struct {
        const char* text;
        int pos;  // -1: valid
    } rows[] = {
        {"%a==0xd0", -1},
        {"[8000].w != 0 && %a", -1},
        {"y = 5", -1},
        {"%a==", 4},
        {"%a==0xd0 junk", 9},
        {"(1+2", 4},
        {"1 + [2", 6},
        {"1 ? 2", 5},
        {"", 0},
        {"%a=)", 3},
    };
    for (const auto& r : rows) {
        unsigned pos = 0;
        const bool ok = mon_check_list(r.text, &pos);
        EXPECT_EQ(ok, r.pos < 0) << r.text;
        if (!ok) {
            EXPECT_EQ(int(pos), r.pos) << r.text;
        }
    }
    EXPECT_EQ(exec("v y"), "*** syntax error [y]\n");  // the check stored nothing
}

TEST_F(MonitorTest, AssignmentsAndSymbols) {
    const case_row steps[] = {
        {"v", ""},  // no symbols: nothing
        {"v x = 5", "5\n"},
        {"v x", "5\n"},
        {"v x += 2", "7\n"},
        {"v abc = 1f", "1F\n"},
        {"v", "$abc= 0000001F\n$x  = 00000007\n"},
        {"v x =;", "7\n"},
        {"v x", "*** syntax error [x]\n"},
        {"v x =;", "0\n"},
        {"v %a = 42", "42\n"},
        {"v %a", "42\n"},
        {"v %a += 1", "43\n"},
        {"v %zz = 1", "1\n"},  // unknown register: stored nowhere
        {"v %zz", "*** syntax error [%zz]\n"},
        {"v $pc = 9", "9\n"},  // '$' names only the symbol table
        {"v %pc, $pc", "9\n"},
        {"v n = 3, n *= 4", "C\n"},
        {"v n /= 0", "FFFFFFFF\n"},
        {"v n = 1, n <<= 21, n >>= 1", "1\n"},
        {"v n = F0, n |= F, n &= 3C, n ^= 1", "3D\n"},
        {"v n -= 3D", "0\n"},
        {"v n == 0", "1\n"},  // a failed assignment falls back to a comparison
        {"v m = 1 ? 2 : 3", "2\n"},
    };
    for (const case_row& r : steps) EXPECT_EQ(exec(r.line), r.out) << r.line;
    EXPECT_EQ(fm.reg_a, 0x43u);
    EXPECT_EQ(fm.reg_pc, 0u);
}

TEST(Scanner, MatchOperations) {
    mon_scanner s;
    char buf[MON_LINE_MAX];

    mon_scanner_init(&s, "  \"a b\" cd\t\"\" # rest");
    ASSERT_TRUE(mon_match_string(&s, buf));
    EXPECT_STREQ(buf, "a b");
    ASSERT_TRUE(mon_match_string(&s, buf));
    EXPECT_STREQ(buf, "cd");
    EXPECT_FALSE(mon_match_string(&s, buf));  // empty quotes: consumed, no string
    EXPECT_TRUE(mon_at_end(&s));

    mon_scanner_init(&s, "\"open to the end");
    ASSERT_TRUE(mon_match_string(&s, buf));
    EXPECT_STREQ(buf, "open to the end");

    mon_scanner_init(&s, "$_x1 %9 +");
    ASSERT_TRUE(mon_match_ident(&s, buf));
    EXPECT_STREQ(buf, "$_x1");
    ASSERT_TRUE(mon_match_ident(&s, buf));
    EXPECT_STREQ(buf, "%9");
    unsigned pos = s.pos;
    EXPECT_FALSE(mon_match_ident(&s, buf));
    EXPECT_FALSE(mon_match(&s, "++"));
    EXPECT_TRUE(mon_match(&s, "+"));
    EXPECT_GE(s.pos, pos);

    uint32_t v = 0;
    mon_scanner_init(&s, "129z 1FFFFFFFF");
    ASSERT_TRUE(mon_match_uint(&s, &v, 10));
    EXPECT_EQ(v, 129u);
    EXPECT_FALSE(mon_match_uint(&s, &v, 10));
    EXPECT_STREQ(mon_rest(&s), "z 1FFFFFFFF");
    s.pos++;
    ASSERT_TRUE(mon_match_uint(&s, &v, 16));
    EXPECT_EQ(v, 0xFFFFFFFFu);  // modulo 2^32

    uint16_t w = 0;
    mon_scanner_init(&s, "12345");
    ASSERT_TRUE(mon_match_uint16(&s, &w));
    EXPECT_EQ(w, 0x2345);

    int code = -1;
    mon_scanner_init(&s, "binary thex ihe");
    ASSERT_TRUE(mon_match_format(&s, &code));
    EXPECT_EQ(code, MON_FMT_BIN);
    EXPECT_STREQ(mon_rest(&s), "ary thex ihe");
    s.pos += 3;
    ASSERT_TRUE(mon_match_format(&s, &code));
    EXPECT_EQ(code, MON_FMT_THEX);
    EXPECT_FALSE(mon_match_format(&s, &code));
    EXPECT_EQ(code, MON_FMT_NONE);
}

TEST(Scanner, FailedExpressionRestoresPosition) {
    mon_scanner s;
    uint32_t v = 0;
    mon_scanner_init(&s, "  1 + (2 * ) ");
    EXPECT_FALSE(mon_match_expr(&s, &v));
    EXPECT_FALSE(mon_match_list(&s, &v));
    EXPECT_STREQ(mon_rest(&s), "1 + (2 * ) ");
}

TEST(Scanner, FormatFromName) {
    const struct {
        const char* name;
        int code;
    } rows[] = {
        {"x.bin", MON_FMT_BIN},   {"x.HEX", MON_FMT_IHEX}, {"x.ihx", MON_FMT_IHEX},
        {"x.ihex", MON_FMT_IHEX}, {"a.b.mhex", MON_FMT_MHEX}, {"x.Srec", MON_FMT_SREC},
        {"x.thex", MON_FMT_THEX}, {"x.xyz", MON_FMT_BIN}, {"thex", MON_FMT_THEX},
        {"noext", MON_FMT_BIN},   {"x.", MON_FMT_BIN},
    };
    for (const auto& r : rows) EXPECT_EQ(mon_format_from_name(r.name), r.code) << r.name;
}

TEST(Scanner, SymbolTableStaysSorted) {
    mon_symbols_clear();
    for (const char* n : {"m", "b", "z", "a", "b"}) mon_symbol_set(n, 1);
    std::string names;
    for (const mon_symbol& sym : mon_symbols) names += sym.name;
    EXPECT_EQ(names, "abmz");
    uint32_t v = 0;
    EXPECT_TRUE(mon_symbol_del("m", &v));
    EXPECT_FALSE(mon_symbol_get("m", &v));
    mon_symbols_clear();
}

}  // namespace

namespace {

// A compiled expression list gives what the text gives, check after check,
// with the same stores into registers and symbols; lists of numbers and
// registers compile, the rest keep their text.
TEST(CompiledList, SameResultsAndSideEffectsAsTheText) {
    struct row {
        const char* text;
        bool compiled;
    };
    const row rows[] = {
        {"%pc == 80a7", true},    // "=" of "==" is no assignment
        {"a==10 && bc != 1234", true},
        {"%a + 1, %bc * 2 ? 7 : 8", true},
        {"-%a, ~bc, !pc", true},
        {"(1, 2", true},          // never parses
        {"%zz + 1", true},        // no such register: never parses
        {"1 ) trailing", true},
        {"", true},
        {"10 g", true},           // a number, then text that is ignored
        {"10g", false},           // a symbol's name, or the number 10 without it
        {"a = a + 1", false},     // assigns, every time
        {"n += 2, n > 6", false}, // a symbol that appears after the first check
        {"$n", false},
        {"q == (r = 3", false},   // assigns on the way to a failure
        {"n = ;", false},
        {"abcx + 1", false},      // a symbol, or the number ABC while there is none
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        fake_machine text_m, code_m;
        code_m.reg_a = text_m.reg_a = 0x10;
        mon_symbols_clear();
        mon_program p;
        mon_set_reg_hooks(fake_get_reg, fake_set_reg, &code_m);
        mon_compile_list(&p, r.text);
        EXPECT_EQ(p.form != mon_program::TEXT, r.compiled);
        std::vector<std::string> results;
        for (int pass = 0; pass < 2; pass++) {
            // The same checks, first through the code, then from the text.
            mon_symbols_clear();
            for (int i = 0; i < 4; i++) {
                uint32_t v = 0;
                bool ok;
                if (pass == 0) {
                    mon_set_reg_hooks(fake_get_reg, fake_set_reg, &code_m);
                    ok = mon_run_list(&p, &v);
                } else {
                    mon_set_reg_hooks(fake_get_reg, fake_set_reg, &text_m);
                    mon_scanner s;
                    mon_scanner_init(&s, r.text);
                    ok = mon_match_list(&s, &v);
                }
                std::string got = ok ? std::to_string(v) : "no";
                for (const mon_symbol& s : mon_symbols) got += " " + s.name + "=" + std::to_string(s.value);
                if (pass == 0) results.push_back(got);
                else EXPECT_EQ(results[size_t(i)], got) << "check " << i;
            }
        }
        EXPECT_EQ(code_m.reg_a, text_m.reg_a);
        EXPECT_EQ(code_m.reg_bc, text_m.reg_bc);
        EXPECT_EQ(code_m.reg_pc, text_m.reg_pc);
    }
    mon_symbols_clear();
    mon_set_reg_hooks(nullptr, nullptr, nullptr);
}

}  // namespace
