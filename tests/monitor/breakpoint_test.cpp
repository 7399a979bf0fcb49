// Breakpoint commands, list lines and the check after each instruction.
#include "fake_machine.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class BreakpointTest : public MonitorTest {
protected:
    // Runs a command line; returns (standard output, console output).
    std::pair<std::string, std::string> cmd(const std::string& line) {
        CaptureStdout();
        std::string console_text = exec(line);
        std::fflush(stdout);
        return {GetCapturedStdout(), console_text};
    }
    // bp_check at `pc`; the list line printed on a trigger, or "-" for none.
    std::string check(uint32_t pc, int stop_request = 0) {
        CaptureStdout();
        bool hit = bp_check(&fm.bps, pc, stop_request);
        std::string printed = GetCapturedStdout();
        return hit ? printed : "-" + printed;
    }
};

TEST_F(BreakpointTest, AddressBreakpointTriggersOnceByDefault) {
    EXPECT_EQ(cmd("bs 8000").first, "A  00008000  0001  0000\n");
    EXPECT_EQ(check(0x7FFF), "-");
    EXPECT_EQ(check(0x8000), "A  00008000  0000  0000\n");
    EXPECT_EQ(bp_count(&fm.bps), 0u);
    EXPECT_EQ(check(0x8000), "-");
}

TEST_F(BreakpointTest, PassAndResetCounts) {
    cmd("bs 8000 3 1");
    const char* expected[] = {"-", "-", "A  00008000  0001  0001\n", "A  00008000  0001  0001\n",
                              "A  00008000  0001  0001\n"};
    for (const char* e : expected) EXPECT_EQ(check(0x8000), e);

    bp_clear(&fm.bps);
    cmd("bs 9000 1 2");  // triggers, then at every second arrival
    const char* every_second[] = {"A  00009000  0002  0002\n", "-", "A  00009000  0002  0002\n"};
    for (const char* e : every_second) EXPECT_EQ(check(0x9000), e);

    EXPECT_EQ(cmd("bs 8000 0"), (std::pair<std::string, std::string>{"", ""}));
    EXPECT_EQ(bp_count(&fm.bps), 1u);

    // Temporary breakpoints (pass 0, reset 0) trigger at once and vanish.
    bp_add(&fm.bps, bp_new_addr(0x100, 0, 0));
    EXPECT_EQ(check(0x100), "A  00000100  0000  0000\n");
    EXPECT_EQ(bp_count(&fm.bps), 1u);
}

TEST_F(BreakpointTest, SegmentOffsetBreakpoints) {
    EXPECT_EQ(cmd("bs 0:8000").first, "S  0000:8000  0001  0000\n");
    EXPECT_EQ(cmd("bs 1:8000 2").first, "S  0001:8000  0002  0000\n");
    EXPECT_EQ(cmd("bs 12345:1ffff").first, "S  2345:FFFF  0001  0000\n");
    EXPECT_EQ(check(0x8000), "S  0000:8000  0000  0000\n");
    for (int i = 0; i < 3; i++) EXPECT_EQ(check(0x8000), "-");  // segment 1 never matches
    EXPECT_EQ(bp_count(&fm.bps), 2u);
    // Type 1 compares segment * 16 + offset with the full address.
    bp_add(&fm.bps, bp_new_addr(0x12345, 1, 0));
    EXPECT_EQ(check(0x2345), "-");
}

TEST_F(BreakpointTest, ExpressionBreakpoints) {
    EXPECT_EQ(cmd("bsx \"%a == 10\"").first, "E  \"%a == 10\"\n");
    fm.reg_a = 0x0F;
    EXPECT_EQ(check(0), "-");
    fm.reg_a = 0x10;
    EXPECT_EQ(check(0), "E  \"%a == 10\"\n");
    EXPECT_EQ(bp_count(&fm.bps), 0u);

    cmd("bsx 1");
    EXPECT_EQ(check(0x1234), "E  \"1\"\n");

    // Side effects happen at every check, not when the text is checked.
    cmd("bsx \"$n += 1, 0\"");
    for (int i = 0; i < 3; i++) EXPECT_EQ(check(0), "-");
    uint32_t n = 0;
    ASSERT_TRUE(mon_symbol_get("n", &n));
    EXPECT_EQ(n, 3u);
    cmd("bc");
    // A text that is no whole expression list is refused, with where it fails.
    EXPECT_EQ(cmd("bsx \"$n == 3 junk\" 2").second, "*** bad expression at column 9 [junk]\n");
    EXPECT_EQ(cmd("bsx (1").second, "*** bad expression at column 3 []\n");
    EXPECT_EQ(cmd("bsx %a==0xd0").first, "E  \"%a==0xd0\"\n");
    EXPECT_EQ(bp_count(&fm.bps), 1u);
    fm.reg_a = 0xD0;
    EXPECT_EQ(check(0), "E  \"%a==0xd0\"\n");
}

TEST_F(BreakpointTest, OnlyTheFirstMatchTriggers) {
    cmd("bs 8000 1 1");
    cmd("bs 8000 2 0");
    EXPECT_EQ(check(0x8000), "A  00008000  0001  0001\n");
    EXPECT_EQ(fm.bps.list[1]->pass, 2);  // untouched
    EXPECT_EQ(check(0x1000, 1), "");  // stop_request alone reports true, silently
    EXPECT_FALSE(bp_check(&fm.bps, 0x1000, 0));
}

TEST_F(BreakpointTest, ListAndClear) {
    EXPECT_EQ(cmd("bl"), (std::pair<std::string, std::string>{"", ""}));
    cmd("bs 10");
    cmd("bs 2:20 3 4");
    cmd("bsx \"%pc==30\"");
    EXPECT_EQ(cmd("bl").first,
              "   0  A  00000010  0001  0000\n"
              "   1  S  0002:0020  0003  0004\n"
              "   2  E  \"%pc==30\"\n");
    cmd("bc 0 0");
    ASSERT_EQ(bp_count(&fm.bps), 1u);
    EXPECT_EQ(fm.bps.list[0]->type, BP_EXPR);
    cmd("bc 5");  // out of range: nothing
    EXPECT_EQ(bp_count(&fm.bps), 1u);
    cmd("bs 40");
    cmd("bs 50");
    cmd("bc 1,0 0");  // a list's last value counts
    ASSERT_EQ(bp_count(&fm.bps), 1u);
    EXPECT_EQ(fm.bps.list[0]->addr, 0x50u);
    cmd("bc");
    EXPECT_EQ(bp_count(&fm.bps), 0u);
}

TEST_F(BreakpointTest, CommandErrors) {
    const struct {
        const char* line;
        const char* console;
    } rows[] = {
        {"bl x", "*** syntax error [x]\n"},
        {"bq", "*** b: unknown command [q]\n"},
        {"b", "*** b: unknown command []\n"},
        {"bs", "*** expecting address []\n"},
        {"bs 1,", "*** expecting address [1,]\n"},
        {"bs 1:", "*** expecting offset []\n"},
        {"bs 8000 1 0 9", "*** syntax error [9]\n"},
        {"bsx", "*** expecting expression []\n"},
        {"bsx 1 1 1 1", "*** syntax error [1]\n"},
        {"bc zz", "*** syntax error [zz]\n"},
    };
    for (const auto& r : rows) {
        auto [std_out, console_text] = cmd(r.line);
        EXPECT_EQ(console_text, r.console) << r.line;
        EXPECT_EQ(std_out, "") << r.line;
    }
    EXPECT_EQ(bp_count(&fm.bps), 0u);
}

}  // namespace
