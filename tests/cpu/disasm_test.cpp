// Listing lines of both syntaxes: layout, operand kinds, DB rows and
// address wrap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu/z80_disasm.h"
#include "cpu_fixture.h"

namespace {
struct dis_case {
    bool z80;
    uint16_t addr;
    std::vector<uint8_t> bytes;
    const char* line;  // with the address
};

std::string listing(test_machine& t, uint16_t addr, bool with_addr, dis_record* out = nullptr) {
    dis_record rec;
    z80_disasm(t.cpu.get(), &rec, addr);
    char buf[DIS_LINE_SIZE];
    dis_format(buf, &rec, with_addr);
    if (out)
        *out = rec;
    return buf;
}
}  // namespace

TEST(Disasm, Lines) {
    const dis_case cases[] = {
        {true, 0x8000, {0x01, 0x34, 0x12}, "8000  01 34 12    LD      BC, 1234"},
        {true, 0x8000, {0xDD, 0x36, 0x85, 0x77}, "8000  DD 36 85 77 LD      (IX-7B), 77"},
        {true, 0x8000, {0xFD, 0xCB, 0x05, 0x46}, "8000  FD CB 05 46 BIT     0, (IY+05)"},
        {true, 0x8000, {0x10, 0xFE}, "8000  10 FE       DJNZ    8000"},
        {true, 0x8000, {0xED, 0x00}, "8000  ED 00       NOP"},
        {true, 0x8000, {0xED, 0x54}, "8000  ED 54       NEG"},
        {true, 0x8000, {0xED, 0x7E}, "8000  ED 7E       IM      2"},
        {true, 0x8000, {0x76}, "8000  76          HLT"},
        {false, 0x8000, {0x22, 0x34, 0x12}, "8000  22 34 12    SHLD    1234"},
        {true, 0x8000, {0xED, 0xB0}, "8000  ED B0       LDIR"},
        {true, 0x8000, {0x18, 0x7F}, "8000  18 7F       JR      8081"},
        {true, 0x8000, {0x38, 0x80}, "8000  38 80       JR      C, 7F82"},
        {true, 0x8000, {0xDD, 0x36, 0xFF, 0x05}, "8000  DD 36 FF 05 LD      (IX-01), 05"},
        {true, 0x8000, {0xDD, 0x00}, "8000  DD          DB      DD"},
        {true, 0x8000, {0xDD, 0xCB, 0x00, 0x36}, "8000  DD CB 00 36 SLL     (IX+00)"},
        {true, 0x8000, {0xDD, 0xCB, 0x05, 0x00}, "8000  DD CB 05 00 RLC     (IX+05),B"},
        {true, 0x8000, {0xFD, 0xCB, 0xFE, 0x8F}, "8000  FD CB FE 8F RES     1, (IY-02),A"},
        {true, 0x8000, {0xDD, 0xCB, 0x05, 0x41}, "8000  DD CB 05 41 BIT     0, (IX+05)"},
        {true, 0x8000, {0xCB, 0x31}, "8000  CB 31       SLL     C"},
        {true, 0x8000, {0xFD, 0xFD, 0x00}, "8000  FD          DB      FD"},
        {true, 0x8000, {0xDD, 0xCB, 0x05, 0xC6}, "8000  DD CB 05 C6 SET     0, (IX+05)"},
        {true, 0x8000, {0xDD, 0xCB, 0x80, 0x06}, "8000  DD CB 80 06 RLC     (IX-80)"},
        {true, 0x8000, {0xDD, 0x86, 0x05}, "8000  DD 86 05    ADD     A, (IX+05)"},
        {true, 0x8000, {0xDD, 0x26, 0x12}, "8000  DD 26 12    LD      IXH, 12"},
        {true, 0x8000, {0xDD, 0x2C}, "8000  DD 2C       INC     IXL"},
        {true, 0x8000, {0xFD, 0x2C}, "8000  FD 2C       INC     IYL"},
        {true, 0x8000, {0xFD, 0x64}, "8000  FD 64       LD      IYH, IYH"},
        {true, 0x8000, {0xFD, 0x65}, "8000  FD 65       LD      IYH, IYL"},
        {true, 0x8000, {0xFD, 0x6C}, "8000  FD 6C       LD      IYL, IYH"},
        {true, 0x8000, {0xFD, 0x6D}, "8000  FD 6D       LD      IYL, IYL"},
        {true, 0x8000, {0xFD, 0x74, 0x02}, "8000  FD 74 02    LD      (IY+02), H"},
        {true, 0x8000, {0xFD, 0xE9}, "8000  FD E9       JMP     (IY)"},
        {true, 0x8000, {0xDD, 0xE3}, "8000  DD E3       EX      (SP), IX"},
        {true, 0x8000, {0xDD, 0x22, 0x00, 0x90}, "8000  DD 22 00 90 LD      (9000), IX"},
        {true, 0x8000, {0xC3, 0x34, 0x12}, "8000  C3 34 12    JMP     1234"},
        {true, 0x8000, {0xC2, 0x34, 0x12}, "8000  C2 34 12    JMP     NZ, 1234"},
        {true, 0x8000, {0xE9}, "8000  E9          JMP     (HL)"},
        {true, 0x8000, {0xCC, 0x34, 0x12}, "8000  CC 34 12    CALL    Z, 1234"},
        {true, 0x8000, {0xF8}, "8000  F8          RET     M"},
        {true, 0x8000, {0x80}, "8000  80          ADD     A, B"},
        {true, 0x8000, {0xFE, 0x10}, "8000  FE 10       CP      A, 10"},
        {true, 0x8000, {0x96}, "8000  96          SUB     A, (HL)"},
        {true, 0x8000, {0xDF}, "8000  DF          RST     3"},
        {true, 0x8000, {0xDB, 0xFE}, "8000  DB FE       IN      FE"},
        {true, 0x8000, {0xD3, 0xFE}, "8000  D3 FE       OUT     FE"},
        {true, 0x8000, {0x08}, "8000  08          EX      AF, AF'"},
        {true, 0x8000, {0x22, 0x00, 0x90}, "8000  22 00 90    LD      (9000), HL"},
        {true, 0x8000, {0x3A, 0x00, 0x90}, "8000  3A 00 90    LD      A, (9000)"},
        {true, 0x8000, {0xED, 0x70}, "8000  ED 70       IN      (C)"},
        {true, 0x8000, {0xED, 0x71}, "8000  ED 71       OUT     (C), 0"},
        {true, 0x8000, {0xED, 0x78}, "8000  ED 78       IN      A, (C)"},
        {true, 0x8000, {0xED, 0x43, 0x00, 0x90}, "8000  ED 43 00 90 LD      (9000), BC"},
        {true, 0x8000, {0xED, 0x7B, 0x00, 0x90}, "8000  ED 7B 00 90 LD      SP, (9000)"},
        {true, 0x8000, {0xED, 0x5E}, "8000  ED 5E       IM      2"},
        {true, 0x8000, {0xED, 0x5F}, "8000  ED 5F       LD      A, R"},
        {true, 0x8000, {0xCB, 0x46}, "8000  CB 46       BIT     0, (HL)"},
        {true, 0x8000, {0xCB, 0xFF}, "8000  CB FF       SET     7, A"},
        {true, 0x8000, {0xCB, 0x36}, "8000  CB 36       SLL     (HL)"},
        {true, 0xFFFF, {0x10, 0x05}, "FFFF  10 05       DJNZ    0006"},
        {false, 0x8000, {0x41}, "8000  41          MOV     B, C"},
        {false, 0x8000, {0x36, 0x55}, "8000  36 55       MVI     M, 55"},
        {false, 0x8000, {0x76}, "8000  76          HLT"},
        {false, 0x8000, {0x08}, "8000  08          DB      08"},
        {false, 0x8000, {0x10, 0x05}, "8000  10          DB      10"},
        {false, 0x8000, {0xDD, 0x21}, "8000  DD          DB      DD"},
        {false, 0x8000, {0xC2, 0x34, 0x12}, "8000  C2 34 12    JNZ     1234"},
        {false, 0x8000, {0xFC, 0x34, 0x12}, "8000  FC 34 12    CM      1234"},
        {false, 0x8000, {0x3A, 0x34, 0x12}, "8000  3A 34 12    LDA     1234"},
        {false, 0x8000, {0x01, 0x34, 0x12}, "8000  01 34 12    LXI     BC, 1234"},
        {false, 0x8000, {0xF5}, "8000  F5          PUSH    AF"},
        {false, 0x8000, {0xFF}, "8000  FF          RST     7"},
        {false, 0x8000, {0xE9}, "8000  E9          PCHL"},
        {false, 0x8000, {0xFE, 0x10}, "8000  FE 10       CPI     10"},
        {false, 0x8000, {0xDB, 0x10}, "8000  DB 10       IN      10"},
        {false, 0x8000, {0xB6}, "8000  B6          ORA     M"},
    };
    for (const dis_case& c : cases) {
        test_machine t(c.z80);
        t.load(c.addr, c.bytes);
        if (c.addr == 0xFFFF)
            t.mem[0x0000] = c.bytes[1];
        EXPECT_EQ(listing(t, c.addr, true), c.line);
        EXPECT_EQ(listing(t, c.addr, false), std::string(c.line + 6)) << c.line;
    }
}

TEST(Disasm, RecordFields) {
    test_machine t;
    t.load(0x8000, {0xCD, 0x34, 0x12, 0x00, 0xDD, 0xDD, 0x21, 0x34, 0x12});
    dis_record rec;
    listing(t, 0x8000, true, &rec);
    EXPECT_EQ(rec.pc, 0x8000);
    EXPECT_EQ(rec.len, 3u);
    EXPECT_EQ(rec.argc, 1u);
    EXPECT_STREQ(rec.mnemonic, "CALL");
    EXPECT_STREQ(rec.args[0], "1234");
    EXPECT_EQ(rec.flags, DIS_CALL);
    listing(t, 0x8003, true, &rec);
    EXPECT_EQ(rec.argc, 0u);
    listing(t, 0x8004, true, &rec);
    EXPECT_EQ(rec.len, 1u);
    EXPECT_TRUE(rec.flags & DIS_UNDOC);
    EXPECT_EQ(listing(t, 0x8005, true), "8005  DD 21 34 12 LD      IX, 1234");
}

TEST(Disasm, ReadsFourBytesWithWrap) {
    test_machine t;
    t.load(0xFFFE, {0x01, 0x34});
    t.mem[0x0000] = 0x12;
    t.reads.clear();
    EXPECT_EQ(listing(t, 0xFFFE, true), "FFFE  01 34 12    LD      BC, 1234");
    EXPECT_EQ(t.reads, (std::vector<uint32_t>{0xFFFE, 0xFFFF, 0x0000, 0x0001}));
}

TEST(Disasm, ShortBufferIsTruncatedNotOverrun) {
    test_machine t;
    t.load(0x8000, {0xDD, 0x36, 0x85, 0x77});
    dis_record rec;
    z80_disasm(t.cpu.get(), &rec, 0x8000);
    char buf[12];
    std::memset(buf, 'x', sizeof buf);
    dis_format(buf, &rec, true, 10);
    EXPECT_STREQ(buf, "8000  DD ");
    EXPECT_EQ(buf[11], 'x');
}

// Every byte sequence lists with the length it executes with, and lists as
// DB exactly when it runs as the one-byte undefined skip or is a DD/FD
// prefix that changes nothing (the step-over command relies on both). Branches, HALT and returns are left out: their
// PC is not the next address.
TEST(Disasm, LengthsAndDbRowsMatchExecution) {
    struct group {
        std::vector<uint8_t> prefix;
        int index;  // byte position that walks 0x00-0xFF
    };
    const group groups[] = {{{}, 0}, {{0xCB}, 1}, {{0xED}, 1}, {{0xDD}, 1}, {{0xFD}, 1},
                            {{0xDD, 0xCB, 0x05}, 3}, {{0xFD, 0xCB, 0x05}, 3}};
    for (bool z80 : {true, false})
        for (const group& g : groups) {
            if (!z80 && !g.prefix.empty())
                continue;
            for (int op = 0; op < 256; op++) {
                std::vector<uint8_t> code = g.prefix;
                code.resize(4, 0x00);
                code[g.index] = uint8_t(op);
                test_machine t(z80);
                int undef_calls = 0;
                z80_set_hooks(t.cpu.get(), &undef_calls,
                              [](void* ext, uint8_t) { return ++*static_cast<int*>(ext), 0; }, nullptr);
                t.load(0x8000, code);
                t.cpu->PC = 0x8000;
                // Block instructions end after one round: BC = 1 for the
                // copies and searches, B = 1 for the transfers.
                t.set_bc((op & 2) ? 0x0100 : 0x0001);
                dis_record rec;
                std::string line = listing(t, 0x8000, true, &rec);
                bool db = std::strcmp(rec.mnemonic, "DB") == 0;
                t.step();
                if (!(rec.flags & (DIS_JUMP | DIS_CALL | DIS_RET)) && std::strcmp(rec.mnemonic, "HLT") != 0) {
                    EXPECT_EQ(uint16_t(t.cpu->PC - 0x8000), rec.len) << line;
                }
                bool lone_prefix = z80 && (code[0] == 0xDD || code[0] == 0xFD) && t.cpu->PC == 0x8001;
                EXPECT_EQ(db, undef_calls == 1 || lone_prefix) << line << " op " << op;
            }
        }
}
