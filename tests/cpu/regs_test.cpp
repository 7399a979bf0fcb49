// Registers by name, the status print, the trace line and the undefined
// report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/log.h"
#include "cpu/z80_regs.h"
#include "cpu_fixture.h"

TEST(Regs, NamesWidthsAndTruncation) {
    struct row {
        const char* name;
        uint32_t mask;
    };
    const row rows[] = {
        {"a", 0xFF},   {"b", 0xFF},     {"c", 0xFF},   {"d", 0xFF},   {"e", 0xFF},   {"h", 0xFF},
        {"l", 0xFF},   {"bc", 0xFFFF},  {"de", 0xFFFF}, {"hl", 0xFFFF}, {"ix", 0xFFFF}, {"iy", 0xFFFF},
        {"psw", 0xFF}, {"pc", 0xFFFF},  {"sp", 0xFFFF}, {"i", 0xFF},   {"r", 0xFF},   {"icnt", 0xFFFFFFFF},
        {"iff", 1},    {"iff2", 1},     {"im", 0xFF},  {"ipc", 0xFFFF},
    };
    for (const row& r : rows) {
        test_machine t;
        uint32_t v = 0;
        ASSERT_EQ(z80_set_reg(t.cpu.get(), r.name, 0xFFFFFFFF), 0) << r.name;
        ASSERT_EQ(z80_get_reg(t.cpu.get(), r.name, &v), 0) << r.name;
        EXPECT_EQ(v, r.mask) << r.name;
        ASSERT_EQ(z80_set_reg(t.cpu.get(), (std::string("%") + r.name).c_str(), 0x12345678), 0);
        z80_get_reg(t.cpu.get(), r.name, &v);
        EXPECT_EQ(v, r.mask == 1 ? 1 : 0x12345678 & r.mask) << r.name;
    }
}

TEST(Regs, PairsAndFieldsAreTheRecordsOwn) {
    test_machine t;
    z80_cpu* c = t.cpu.get();
    z80_set_reg(c, "bc", 0x12345);
    EXPECT_EQ(c->reg[REG_B], 0x23);
    EXPECT_EQ(c->reg[REG_C], 0x45);
    z80_set_reg(c, "iff", 5);
    EXPECT_EQ(c->iff1, 1);
    z80_set_reg(c, "r", 0x1FF);
    EXPECT_EQ(c->R, 0xFF);
    z80_set_reg(c, "ipc", 0x4321);
    EXPECT_EQ(c->int_pc, 0x4321);
    z80_set_reg(c, "im", 7);
    EXPECT_EQ(c->im, 7);
    c->PC = 0xBEEF;
    uint32_t v = 0;
    EXPECT_EQ(z80_get_reg(c, "%pc", &v), 0);
    EXPECT_EQ(v, 0xBEEFu);
}

TEST(Regs, UnknownNamesChangeNothing) {
    test_machine t;
    for (const char* name : {"PC", "A", "f", "af", "ixh", "halt", "", "%", "%%pc", "bc'"}) {
        uint32_t v = 77;
        EXPECT_NE(z80_get_reg(t.cpu.get(), name, &v), 0) << name;
        EXPECT_EQ(v, 77u) << name;
        EXPECT_NE(z80_set_reg(t.cpu.get(), name, 1), 0) << name;
    }
    EXPECT_EQ(t.cpu->PC, 0);
    EXPECT_EQ(t.cpu->F, 0x02);
}

namespace {
// Captures what the console prints while f runs.
template <typename F> std::string console_output(F f) {
    FILE* tmp = std::tmpfile();
    FILE* saved = console.out;
    console.out = tmp;
    f();
    std::fflush(tmp);
    console.out = saved;
    std::string text;
    std::rewind(tmp);
    for (int ch; (ch = std::fgetc(tmp)) != EOF;)
        text += char(ch);
    std::fclose(tmp);
    return text;
}

void set_state(test_machine& t) {
    z80_cpu* c = t.cpu.get();
    c->reg[REG_A] = 0x12;
    t.set_bc(0x3456);
    t.set_de(0x789A);
    t.set_hl(0xBCDE);
    c->IX = 0x1111, c->IY = 0x2222, c->SP = 0xF000, c->PC = 0x8000, c->F = 0xD7;
    c->R = 0x05, c->I = 0x3F, c->im = 1, c->iff1 = 1, c->iff2 = 0, c->int_pc = 0x0038, c->int_count = 0x42;
    c->int_line = 1;
    t.load(0x8000, {0x01, 0x34, 0x12});
}
}  // namespace

TEST(Regs, StatusPrintZ80) {
    test_machine t;
    set_state(t);
    std::string out = console_output([&] { z80_print_state(t.cpu.get()); });
    std::string header = "-Z80" + std::string(74, '-') + "\n";
    EXPECT_EQ(header.size(), 79u);
    EXPECT_EQ(out, header +
                       "A=12 BC=3456 DE=789A HL=BCDE IX=1111 IY=2222 SP=F000 PC=8000 F=D7[SZAPC] [I-]\n"
                       "R=05 I=3F IM=1 IFF=1/0 IPC=0038 ICNT=42 HALT=0\n"
                       "8000  01 34 12    LD      BC, 1234\n");
}

TEST(Regs, StatusPrint8080) {
    test_machine t(false);
    set_state(t);
    t.cpu->F = 0x00;
    t.cpu->halted = 1;
    std::string out = console_output([&] { z80_print_state(t.cpu.get()); });
    EXPECT_EQ(out, "-8080" + std::string(73, '-') + "\n" +
                       "A=12 BC=3456 DE=789A HL=BCDE SP=F000 PC=8000 PSW=00[-----]\n"
                       "8000  01 34 12    LXI     BC, 1234\n"
                       "HALT=1\n");
}

TEST(Regs, TraceLines) {
    test_machine t;
    set_state(t);
    EXPECT_EQ(console_output([&] { z80_print_trace(t.cpu.get()); }),
              "A=12 BC=3456 DE=789A HL=BCDE IX=1111 IY=2222 SP=F000 PC=8000 PSW=D7[SZAPC]  "
              "01 34 12    LD      BC, 1234\n");
    test_machine u(false);
    set_state(u);
    u.cpu->halted = 1;
    u.cpu->F = 0x11;
    EXPECT_EQ(console_output([&] { z80_print_trace(u.cpu.get()); }),
              "HALT=1  A=12 BC=3456 DE=789A HL=BCDE SP=F000 PC=8000 PSW=11[--A-C]  "
              "01 34 12    LXI     BC, 1234\n");
}

TEST(Regs, UndefinedReportLogsAtDebugLevel) {
    test_machine t;
    t.load(0x8000, {0xED, 0x00, 0x11, 0x22});
    t.cpu->PC = 0x8000;
    FILE* tmp = std::tmpfile();
    log_init();
    log_add_sink(tmp, false, LOG_DEBUG);
    EXPECT_EQ(z80_log_undef(t.cpu.get()), 0);
    log_init();
    std::fflush(tmp);
    std::rewind(tmp);
    char buf[200] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, tmp);
    std::fclose(tmp);
    std::string text(buf, n);
    EXPECT_NE(text.find("8000: undefined operation [ED 00 11 22]\n"), std::string::npos) << text;
}
