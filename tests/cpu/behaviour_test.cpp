// One instruction at a time: each row sets registers and memory, runs the
// bytes at 0x8000 and checks registers, memory and the cycle count. State is
// written as "name=hex" words: register names as the monitor knows them,
// "mADDR" for a memory byte, "cyc" for the cycles of the instruction and
// "steps" (set-up only) to run more than one instruction.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cpu/z80_regs.h"
#include "cpu_fixture.h"

namespace {
struct behaviour_case {
    const char* name;
    std::vector<uint8_t> code;
    const char* before;
    const char* after;
};

void apply(test_machine& t, const std::string& text, int* steps) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        std::string key = word.substr(0, eq);
        uint32_t v = uint32_t(std::stoul(word.substr(eq + 1), nullptr, 16));
        if (key == "steps")
            *steps = int(v);
        else if (key[0] == 'm')
            t.mem[std::stoul(key.substr(1), nullptr, 16)] = uint8_t(v);
        else
            ASSERT_EQ(z80_set_reg(t.cpu.get(), key.c_str(), v), 0) << key;
    }
}

void verify(test_machine& t, const std::string& text, uint32_t cycles, const char* name) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        std::string key = word.substr(0, eq);
        uint32_t want = uint32_t(std::stoul(word.substr(eq + 1), nullptr, key == "cyc" ? 10 : 16));
        uint32_t got = 0;
        if (key == "cyc")
            got = cycles;
        else if (key[0] == 'm')
            got = t.mem[std::stoul(key.substr(1), nullptr, 16)];
        else
            ASSERT_EQ(z80_get_reg(t.cpu.get(), key.c_str(), &got), 0) << key;
        EXPECT_EQ(got, want) << name << ": " << key;
    }
}

void run_cases(bool z80, const std::vector<behaviour_case>& cases) {
    for (const behaviour_case& bc : cases) {
        test_machine t(z80);
        t.load(0x8000, bc.code);
        t.cpu->PC = 0x8000;
        t.cpu->SP = 0xF000;
        int steps = 1;
        apply(t, bc.before, &steps);
        uint32_t cycles = 0;
        for (int k = 0; k < steps; k++)
            cycles += t.step();
        verify(t, bc.after, cycles, bc.name);
    }
}
}  // namespace

TEST(Behaviour, Z80Arithmetic) {
    run_cases(true, {
        {"ADD A,B overflow", {0x80}, "a=7F b=01 psw=00", "a=80 psw=94 cyc=4"},
        {"ADD A,B: 5 and 3 from the result", {0x80}, "a=2F b=01 psw=28", "a=30 psw=30"},
        {"ADC A,B carry in", {0x88}, "a=FF b=00 psw=01", "a=00 psw=51"},
        {"SUB B overflow", {0x90}, "a=80 b=01 psw=00", "a=7F psw=3E"},
        {"SBC A,B borrow in", {0x98}, "a=00 b=00 psw=01", "a=FF psw=BB"},
        {"CP B keeps A", {0xB8}, "a=00 b=01 psw=00", "a=00 psw=93"},
        {"CP B: 5 and 3 from the operand", {0xB8}, "a=FF b=28 psw=00", "a=FF psw=AA"},
        {"AND B", {0xA0}, "a=F0 b=0F psw=00", "a=00 psw=54"},
        {"XOR A clears 5 and 3", {0xAF}, "a=55 psw=28", "a=00 psw=44"},
        {"OR B parity", {0xB0}, "a=01 b=02 psw=FF", "a=03 psw=04"},
        {"OR B: 5 and 3 from the result", {0xB0}, "a=20 b=08 psw=00", "a=28 psw=2C"},
        {"CP (HL)", {0xBE}, "a=10 hl=9000 m9000=10 psw=00", "a=10 psw=42 cyc=7"},
        {"ADD A,n", {0xC6, 0x01}, "a=FF psw=00", "a=00 psw=51 cyc=7 pc=8002"},
        {"INC A wraps, C kept", {0x3C}, "a=FF psw=01", "a=00 psw=51"},
        {"INC A to 80", {0x3C}, "a=7F psw=00", "a=80 psw=94"},
        {"DEC A from 80", {0x3D}, "a=80 psw=00", "a=7F psw=3E"},
        {"DEC B to zero", {0x05}, "b=01 psw=01", "b=00 psw=43"},
        {"INC (HL)", {0x34}, "hl=9000 m9000=0F psw=00", "m9000=10 psw=10 cyc=11"},
        {"DAA after ADD", {0xC6, 0x27, 0x27}, "a=15 psw=00 steps=2", "a=42 psw=14"},
        {"DAA after SUB", {0xD6, 0x15, 0x27}, "a=42 psw=00 steps=2", "a=27 psw=26"},
        {"DAA high correction", {0x27}, "a=9A psw=00", "a=00 psw=55"},
        {"CPL", {0x2F}, "a=5A psw=00", "a=A5 psw=32"},
        {"SCF: 5 and 3 of F or A when the flags stood", {0x37}, "psw=FE", "psw=ED"},
        {"SCF after CP: 5 and 3 of A alone", {0xB8, 0x37}, "a=00 b=28 psw=00 steps=2", "psw=81"},
        {"CCF after LD: 5 and 3 of F or A", {0x3E, 0x00, 0x3F}, "psw=28 steps=2", "psw=29"},
        {"SCF after SCF", {0x37, 0x37}, "a=08 psw=20 steps=2", "psw=09"},
        // A lone DD or FD prefix leaves what SCF and CCF take from F alone.
        {"DD SCF after CP", {0xB8, 0xDD, 0x37}, "a=00 b=28 psw=00 steps=3", "psw=81"},
        {"FD CCF after CP", {0xB8, 0xFD, 0x3F}, "a=00 b=28 psw=00 steps=3", "psw=90"},
        {"FD SCF after LD", {0x3E, 0x00, 0xFD, 0x37}, "psw=28 steps=3", "psw=29"},
        {"DD CCF after LD", {0x3E, 0x00, 0xDD, 0x3F}, "psw=28 steps=3", "psw=29"},
        {"CCF with carry", {0x3F}, "psw=01", "psw=10"},
        {"CCF without carry", {0x3F}, "psw=10", "psw=01"},
        {"RLCA", {0x07}, "a=81 psw=FF", "a=03 psw=C5"},
        {"RRA: 5 and 3 from A", {0x1F}, "a=50 psw=01", "a=A8 psw=28"},
        {"RRCA", {0x0F}, "a=01 psw=00", "a=80 psw=01"},
        {"RLA", {0x17}, "a=80 psw=00", "a=00 psw=01"},
        {"RRA", {0x1F}, "a=01 psw=01", "a=80 psw=01"},
        {"ADD HL,DE half and carry", {0x19}, "hl=8FFF de=7001 psw=C4", "hl=0000 psw=D5 cyc=11"},
        {"ADD HL,HL", {0x29}, "hl=4000 psw=00", "hl=8000 psw=00"},
    });
}

TEST(Behaviour, Z80LoadsJumpsStack) {
    run_cases(true, {
        {"LD (nn),HL", {0x22, 0x00, 0x90}, "hl=1234", "m9000=34 m9001=12 cyc=16"},
        {"LD HL,(nn)", {0x2A, 0x00, 0x90}, "m9000=34 m9001=12", "hl=1234 cyc=16"},
        {"LD (BC),A", {0x02}, "a=77 bc=9000", "m9000=77 cyc=7"},
        {"LD A,(nn)", {0x3A, 0xFF, 0xFF}, "mFFFF=5A", "a=5A cyc=13"},
        {"LD (HL),n", {0x36, 0x99}, "hl=9000", "m9000=99 cyc=10 pc=8002"},
        {"LD H,(HL)", {0x66}, "hl=9000 m9000=AB", "h=AB cyc=7"},
        {"EX AF,AF' twice", {0x08, 0x08}, "a=12 psw=34 steps=2", "a=12 psw=34"},
        {"EXX swaps back", {0xD9, 0xD9}, "bc=1111 de=2222 hl=3333 steps=2", "bc=1111 de=2222 hl=3333"},
        {"EX DE,HL", {0xEB}, "de=1234 hl=5678", "de=5678 hl=1234 cyc=4"},
        {"EX (SP),HL", {0xE3}, "sp=9000 m9000=34 m9001=12 hl=5678", "hl=1234 m9000=78 m9001=56 cyc=19"},
        {"DJNZ falls through at 1", {0x10, 0xFE}, "b=01", "b=00 pc=8002 cyc=8"},
        {"DJNZ loops", {0x10, 0xFE}, "b=02", "b=01 pc=8000 cyc=13"},
        {"DJNZ from 0 loops 256 times", {0x10, 0xFE}, "b=00 steps=100", "b=00 pc=8002 cyc=3323"},
        {"JR to itself", {0x18, 0xFE}, "", "pc=8000 cyc=12"},
        {"JR forward", {0x18, 0x10}, "", "pc=8012"},
        {"JR NZ not taken", {0x20, 0x10}, "psw=40", "pc=8002 cyc=7"},
        {"JR C taken backwards", {0x38, 0x80}, "psw=01", "pc=7F82 cyc=12"},
        {"JP PE taken", {0xEA, 0x34, 0x12}, "psw=04", "pc=1234 cyc=10"},
        {"JP M not taken", {0xFA, 0x34, 0x12}, "psw=7F", "pc=8003 cyc=10"},
        {"CALL pushes return address", {0xCD, 0x34, 0x12}, "sp=9002", "pc=1234 sp=9000 m9000=03 m9001=80 cyc=17"},
        {"CALL NZ not taken", {0xC4, 0x34, 0x12}, "psw=40", "pc=8003 cyc=10 sp=F000"},
        {"RET", {0xC9}, "sp=9000 m9000=34 m9001=12", "pc=1234 sp=9002 cyc=10"},
        {"RET P taken", {0xF0}, "psw=00 sp=9000 m9000=34 m9001=12", "pc=1234 cyc=11"},
        {"RET Z not taken", {0xC8}, "psw=00", "pc=8001 cyc=5"},
        {"RST 38", {0xFF}, "sp=9002", "pc=0038 sp=9000 m9000=01 m9001=80 cyc=11"},
        {"PUSH AF", {0xF5}, "a=12 psw=D7 sp=9002", "m9001=12 m9000=D7 sp=9000 cyc=11"},
        {"POP AF loads all of F", {0xF1}, "sp=9000 m9000=FF m9001=12", "a=12 psw=FF sp=9002 cyc=10"},
        {"POP BC", {0xC1}, "sp=FFFF mFFFF=34 m0000=12", "bc=1234 sp=0001"},
        {"JP (HL)", {0xE9}, "hl=4321", "pc=4321 cyc=4"},
        {"LD SP,HL", {0xF9}, "hl=4321", "sp=4321 cyc=6"},
        {"HALT moves past its byte", {0x76}, "", "pc=8001 cyc=4"},
        {"IN A,(n)", {0xDB, 0xFE}, "a=7F", "cyc=11 pc=8002"},
        {"OUT (n),A", {0xD3, 0xFE}, "a=07", "cyc=11 pc=8002"},
        {"DI", {0xF3}, "iff=1 iff2=1", "iff=0 iff2=0 cyc=4"},
        {"EI", {0xFB}, "", "iff=1 iff2=1 cyc=4"},
    });
}

TEST(Behaviour, CB) {
    run_cases(true, {
        {"BIT 7,A set", {0xCB, 0x7F}, "a=80 psw=00", "psw=90 cyc=8"},
        {"BIT 0,A clear, C kept", {0xCB, 0x47}, "a=00 psw=01", "psw=55"},
        {"BIT 0,B: 5 and 3 from B", {0xCB, 0x40}, "b=29 psw=00", "psw=38"},
        {"BIT 3,(HL)", {0xCB, 0x5E}, "hl=9000 m9000=08 psw=C7", "psw=11 cyc=12"},
        {"BIT 0,(HL): 5 and 3 from WZ after LD A,(nn)", {0x3A, 0x00, 0x28, 0xCB, 0x46},
         "hl=9000 m9000=01 psw=00 steps=2", "psw=38"},
        {"BIT 0,(HL): WZ after JP", {0xC3, 0x00, 0x80}, "hl=9000 steps=1", "pc=8000"},
        {"SLL (HL) of 0", {0xCB, 0x36}, "hl=9000 m9000=00 psw=00", "m9000=01 psw=00 cyc=15"},
        {"RLC B", {0xCB, 0x00}, "b=80 psw=00", "b=01 psw=01"},
        {"RRC C", {0xCB, 0x09}, "c=01 psw=00", "c=80 psw=81"},
        {"RL D through carry", {0xCB, 0x12}, "d=80 psw=01", "d=01 psw=01"},
        {"RR E through carry", {0xCB, 0x1B}, "e=01 psw=00", "e=00 psw=45"},
        {"SLA H", {0xCB, 0x24}, "h=C1 psw=00", "h=82 psw=85"},
        {"SRA L keeps bit 7", {0xCB, 0x2D}, "l=81 psw=00", "l=C0 psw=85"},
        {"SRL A", {0xCB, 0x3F}, "a=01 psw=28", "a=00 psw=45"},
        {"RES 7,(HL)", {0xCB, 0xBE}, "hl=9000 m9000=FF psw=00", "m9000=7F psw=00 cyc=15"},
        {"SET 0,A", {0xCB, 0xC7}, "a=00 psw=00", "a=01 psw=00 cyc=8"},
    });
}

TEST(Behaviour, ED) {
    run_cases(true, {
        {"ADC HL,BC overflow", {0xED, 0x4A}, "hl=7FFF bc=0001 psw=00", "hl=8000 psw=94 cyc=15"},
        {"ADC HL,HL carry to zero", {0xED, 0x6A}, "hl=8000 psw=00", "hl=0000 psw=45"},
        {"SBC HL,DE overflow", {0xED, 0x52}, "hl=8000 de=0001 psw=00", "hl=7FFF psw=3E"},
        {"SBC HL,SP borrow in to zero", {0xED, 0x72}, "hl=0001 sp=0000 psw=01", "hl=0000 psw=42"},
        {"NEG of 80", {0xED, 0x44}, "a=80 psw=00", "a=80 psw=87 cyc=8"},
        {"NEG of 0", {0xED, 0x44}, "a=00 psw=00", "a=00 psw=42"},
        {"LD (nn),DE", {0xED, 0x53, 0x00, 0x90}, "de=1234", "m9000=34 m9001=12 cyc=20 pc=8004"},
        {"LD SP,(nn)", {0xED, 0x7B, 0x00, 0x90}, "m9000=34 m9001=12", "sp=1234 cyc=20"},
        {"LD A,R after the two increments", {0xED, 0x5F}, "r=7F iff2=1 psw=00", "a=01 psw=04 cyc=9"},
        {"LD A,I", {0xED, 0x57}, "i=80 iff2=0 psw=01", "a=80 psw=81"},
        {"LD R,A keeps bit 7 written", {0xED, 0x4F}, "a=FF", "r=FF"},
        {"LD I,A", {0xED, 0x47}, "a=3F", "i=3F cyc=9"},
        {"IM 1", {0xED, 0x56}, "", "im=1 cyc=8"},
        {"IM 2", {0xED, 0x5E}, "", "im=2"},
        {"IM 0", {0xED, 0x46}, "im=2", "im=0"},
        {"RETI copies iff2", {0xED, 0x4D}, "iff=0 iff2=1 sp=9000 m9000=34 m9001=12", "iff=1 pc=1234 cyc=14"},
        {"RETN copy ED 55", {0xED, 0x55}, "iff=0 iff2=1 sp=9000 m9000=34 m9001=12", "iff=1 pc=1234 cyc=14"},
        {"NEG copy ED 4C", {0xED, 0x4C}, "a=01 psw=00", "a=FF psw=BB cyc=8"},
        {"IM 2 copy ED 7E, IM 1 copy ED 76", {0xED, 0x7E, 0xED, 0x76}, "im=0 steps=2", "im=1 pc=8004"},
        {"IM 0 copy ED 6E", {0xED, 0x6E}, "im=2", "im=0"},
        {"ED 00 no-op, R + 2", {0xED, 0x00}, "r=00 psw=FF a=12", "pc=8002 r=02 psw=FF a=12 cyc=8"},
        {"ED FF no-op", {0xED, 0xFF}, "", "pc=8002 cyc=8"},
        {"RETN copies iff2", {0xED, 0x45}, "iff=0 iff2=1 sp=9000 m9000=34 m9001=12", "iff=1 pc=1234 cyc=14"},
        {"RRD", {0xED, 0x67}, "a=84 hl=9000 m9000=20 psw=01", "a=80 m9000=42 psw=81 cyc=18"},
        {"RLD", {0xED, 0x6F}, "a=7A hl=9000 m9000=31 psw=00", "a=73 m9000=1A psw=20 cyc=18"},
        {"LDI", {0xED, 0xA0}, "hl=9000 de=A000 bc=0002 m9000=55 psw=D3", "mA000=55 hl=9001 de=A001 bc=0001 psw=C5 cyc=16"},
        {"LDD to zero count", {0xED, 0xA8}, "hl=9000 de=A000 bc=0001 m9000=55 psw=FF", "hl=8FFF de=9FFF bc=0000 psw=C1"},
        {"LDI: 5 and 3 from bits 1 and 3 of A + byte", {0xED, 0xA0}, "a=20 hl=9000 de=A000 bc=0001 m9000=0A psw=00",
         "psw=28"},
        {"LDIR one byte", {0xED, 0xB0}, "hl=9000 de=A000 bc=0001 m9000=55 psw=04", "mA000=55 bc=0000 psw=00 pc=8002 cyc=16"},
        {"LDIR going on", {0xED, 0xB0}, "hl=9000 de=A000 bc=0002 psw=04", "bc=0001 psw=04 pc=8000 cyc=21"},
        {"LDIR going on at 2800: 5 and 3 from PC", {0xED, 0xB0}, "pc=2800 m2800=ED m2801=B0 hl=9000 de=A000 bc=0002 psw=00",
         "bc=0001 psw=2C pc=2800"},
        {"CPI", {0xED, 0xA1}, "a=10 hl=9000 bc=0002 m9000=01 psw=01", "hl=9001 bc=0001 psw=3F cyc=16"},
        {"CPIR finds the first byte", {0xED, 0xB1}, "a=10 hl=9000 bc=0005 m9000=10 psw=00", "hl=9001 bc=0004 psw=46 pc=8002 cyc=16"},
        {"CPDR going on", {0xED, 0xB9}, "a=10 hl=9000 bc=0005 m9000=11 psw=00", "hl=8FFF bc=0004 psw=96 pc=8000 cyc=21"},
        {"INI", {0xED, 0xA2}, "bc=0110 hl=9000 psw=00", "b=00 hl=9001 psw=40"},
        {"INIR one round", {0xED, 0xB2}, "bc=0210 hl=9000 psw=00", "b=01 psw=00 pc=8000 cyc=21"},
        {"OUTD", {0xED, 0xAB}, "bc=0234 hl=9000 m9000=77 psw=C1", "b=01 hl=8FFF psw=11"},
        {"OUTI: N from bit 7, H and C from the byte + L", {0xED, 0xA3}, "bc=0300 hl=90F0 m90F0=90 psw=00",
         "b=02 hl=90F1 psw=17"},
        {"IN B,(C) flags", {0xED, 0x40}, "bc=1234 psw=01", "b=00 psw=45 cyc=12"},
        {"IN (C) only flags", {0xED, 0x70}, "bc=1234 psw=00", "bc=1234 psw=44"},
    });
}

TEST(Behaviour, IndexRegisters) {
    run_cases(true, {
        {"ADC A,IXH", {0xDD, 0x8C}, "a=F0 ix=2000 psw=01", "a=11 psw=01 cyc=8"},
        {"LD IXH,IXL", {0xDD, 0x65}, "ix=1234", "ix=3434"},
        {"LD IYL,n", {0xFD, 0x2E, 0x99}, "iy=1234", "iy=1299 cyc=11 pc=8003"},
        {"LD H,(IX+1) loads the real H", {0xDD, 0x66, 0x01}, "ix=9000 m9001=AB hl=0000", "h=AB ix=9000 cyc=19"},
        {"LD (IY-1),L stores the real L", {0xFD, 0x75, 0xFF}, "iy=9001 l=5A", "m9000=5A cyc=19"},
        {"INC (IX-2)", {0xDD, 0x34, 0xFE}, "ix=9002 m9000=7F psw=00", "m9000=80 psw=94 cyc=23 pc=8003"},
        {"LD (IX+3),n", {0xDD, 0x36, 0x03, 0x77}, "ix=9000", "m9003=77 cyc=19 pc=8004"},
        {"INC IXL", {0xDD, 0x2C}, "ix=12FF psw=00", "ix=1200 psw=50"},
        {"ADD IX,IX", {0xDD, 0x29}, "ix=8000 psw=00", "ix=0000 psw=01 cyc=15"},
        {"ADD IY,SP", {0xFD, 0x39}, "iy=0FFF sp=0001 psw=00", "iy=1000 psw=10"},
        {"LD IX,(nn)", {0xDD, 0x2A, 0x00, 0x90}, "m9000=34 m9001=12", "ix=1234 cyc=20"},
        {"LD (nn),IY", {0xFD, 0x22, 0x00, 0x90}, "iy=1234", "m9000=34 m9001=12"},
        {"PUSH IX, POP IY", {0xDD, 0xE5, 0xFD, 0xE1}, "ix=1234 steps=2", "iy=1234 cyc=29"},
        {"EX (SP),IX", {0xDD, 0xE3}, "sp=9000 m9000=34 m9001=12 ix=5678", "ix=1234 m9000=78 m9001=56 cyc=23"},
        {"JP (IY)", {0xFD, 0xE9}, "iy=6000", "pc=6000 cyc=8"},
        {"LD SP,IX", {0xDD, 0xF9}, "ix=4321", "sp=4321 cyc=10"},
        {"SUB (IY+d)", {0xFD, 0x96, 0x10}, "a=20 iy=9000 m9010=21 psw=00", "a=FF psw=BB cyc=19"},
        {"BIT 7,(IX+5) set", {0xDD, 0xCB, 0x05, 0x7E}, "ix=9000 m9005=80 psw=00", "psw=90 cyc=20"},
        {"BIT 0,(IX+0): 5 and 3 from the address high byte", {0xDD, 0xCB, 0x00, 0x46}, "ix=2800 m2800=01 psw=00",
         "psw=38"},
        {"BIT 0,(IX+0) copy DD CB 00 41", {0xDD, 0xCB, 0x00, 0x41}, "ix=9000 m9000=00 psw=00", "psw=54 cyc=20"},
        {"BIT 7,(IX+5) clear", {0xDD, 0xCB, 0x05, 0x7E}, "ix=9000 m9005=00 psw=00", "psw=54"},
        {"RLC (IY-1)", {0xFD, 0xCB, 0xFF, 0x06}, "iy=9001 m9000=81 psw=00", "m9000=03 psw=05 cyc=23 pc=8004"},
        {"SET 3,(IX+0)", {0xDD, 0xCB, 0x00, 0xDE}, "ix=9000 m9000=00", "m9000=08 cyc=23"},
        {"RES 0,(IX+7F)", {0xDD, 0xCB, 0x7F, 0x86}, "ix=9000 m907F=FF", "m907F=FE"},
        {"DD DD: first prefix dropped", {0xDD, 0xDD, 0x21, 0x34, 0x12}, "steps=2", "ix=1234 pc=8005 cyc=18"},
        {"DD FD: IY wins", {0xDD, 0xFD, 0x21, 0x34, 0x12}, "ix=0000 steps=2", "iy=1234 ix=0000 pc=8005"},
        {"DD alone: one instruction, R + 1", {0xDD, 0x00}, "r=00", "pc=8001 r=01 cyc=4"},
        {"DD then NOP: R + 2", {0xDD, 0x00}, "r=00 steps=2", "pc=8002 r=02 cyc=8"},
        {"DD EB: EX DE,HL unchanged", {0xDD, 0xEB}, "de=1234 hl=5678 ix=9999 steps=2", "de=5678 hl=1234 ix=9999"},
        {"SLL (IX+0), R + 2", {0xDD, 0xCB, 0x00, 0x36}, "ix=9000 m9000=81 r=00 psw=00",
         "m9000=03 pc=8004 r=02 psw=05 cyc=23"},
        {"RLC (IX+1),B also loads B", {0xDD, 0xCB, 0x01, 0x00}, "ix=9000 m9001=81 psw=00",
         "m9001=03 b=03 psw=05 cyc=23"},
        {"SET 7,(IY-1),H loads the real H", {0xFD, 0xCB, 0xFF, 0xFC}, "iy=9001 m9000=01 hl=0000",
         "m9000=81 h=81 iy=9001"},
        {"RES 0,(IX+2),A", {0xDD, 0xCB, 0x02, 0x87}, "ix=9000 m9002=FF a=00", "m9002=FE a=FE"},
    });
}

TEST(Behaviour, I8080) {
    run_cases(false, {
        {"ANA B", {0xA0}, "a=0F b=F0 psw=02", "a=00 psw=56 cyc=4"},
        {"POP PSW forces bits", {0xF1}, "sp=9000 m9000=FF m9001=12", "psw=D7 a=12 cyc=10"},
        {"PUSH PSW", {0xF5}, "psw=FF a=12 sp=9002", "m9000=D7 m9001=12 cyc=11"},
        {"INR A", {0x3C}, "a=0F psw=03", "a=10 psw=13 cyc=5"},
        {"DCR M", {0x35}, "hl=9000 m9000=00 psw=02", "m9000=FF psw=86 cyc=10"},
        {"ADD then DAA", {0xC6, 0x27, 0x27}, "a=15 psw=02 steps=2", "a=42 psw=16"},
        {"CMP B", {0xB8}, "a=00 b=01 psw=02", "a=00 psw=87"},
        {"SUB B without overflow flag", {0x90}, "a=80 b=01 psw=02", "a=7F psw=02"},
        {"XRA A", {0xAF}, "a=55 psw=13", "a=00 psw=46"},
        {"DAD only carry", {0x29}, "hl=8000 psw=C6", "hl=0000 psw=C7 cyc=10"},
        {"RLC only carry", {0x07}, "a=80 psw=D6", "a=01 psw=D7 cyc=4"},
        {"CMA no flags", {0x2F}, "a=0F psw=02", "a=F0 psw=02"},
        {"STC and CMC", {0x37, 0x3F}, "psw=02 steps=2", "psw=02"},
        {"MOV B,C", {0x41}, "c=33", "b=33 cyc=5"},
        {"MOV M,A", {0x77}, "a=44 hl=9000", "m9000=44 cyc=7"},
        {"HLT", {0x76}, "", "pc=8001 cyc=7"},
        {"ANA: AC from bit 3 of the operands", {0xA0}, "a=F0 b=07 psw=02", "a=00 psw=46"},
        {"SUB: AC set without a borrow from bit 4", {0x90}, "a=13 b=02 psw=02", "a=11 psw=16"},
        {"DCR: AC clear on a borrow from bit 4", {0x3D}, "a=10 psw=12", "a=0F psw=06"},
        {"OUT 10 cycles", {0xD3, 0x10}, "", "cyc=10 pc=8002"},
        {"CALL NZ not taken 11", {0xC4, 0x34, 0x12}, "psw=42", "pc=8003 cyc=11"},
        {"INX SP", {0x33}, "sp=FFFF", "sp=0000 cyc=5"},
        {"08 undefined", {0x08}, "", "pc=8001 cyc=4"},
        {"D9 undefined", {0xD9}, "bc=1234", "bc=1234 pc=8001 cyc=4"},
        {"XTHL shared with the Z80", {0xE3}, "sp=9000 m9000=34 m9001=12 hl=5678", "hl=1234 cyc=18"},
    });
}
