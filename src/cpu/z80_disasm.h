// Disassembler: decodes the instruction at one address of the CPU's address
// space into a dis_record (Z80 syntax when bit 0 of model is set, 8080
// syntax otherwise) and formats a record as one listing line. Decoding is
// driven by one row table per opcode group.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cpu/z80.h"

// Classification bits of a row.
constexpr uint16_t DIS_COND = 0x01;
constexpr uint16_t DIS_JUMP = 0x02;
constexpr uint16_t DIS_CALL = 0x04;
constexpr uint16_t DIS_RET = 0x08;
constexpr uint16_t DIS_UNDOC = 0x10;
constexpr uint16_t DIS_Z80 = 0x20;

// Operand kinds of a row.
enum : uint8_t {
    DK_NONE = 0,
    DK_TEXT = 1,   // the row's literal text
    DK_BYTE0 = 2,  // first byte, "%02X"
    DK_N8 = 3,     // immediate byte
    DK_N16 = 4,    // immediate word
    DK_IND = 5,    // (nn) memory operand
    DK_REL = 6,    // JR/DJNZ target
    DK_ADDR = 7,   // jump or call target
    DK_IXD = 8,    // (IX+d)
    DK_IYD = 9,    // (IY+d)
    DK_BIT = 10,   // bit number from bits 5-3
};

struct dis_entry {
    uint32_t opcode;
    const char* mnemonic;
    const char* text1;
    const char* text2;
    uint8_t kind1;
    uint8_t kind2;
    uint8_t length;
    uint16_t flags;
};

struct dis_record {
    uint16_t flags;
    uint16_t pc;
    uint32_t len;
    uint8_t bytes[8];
    char mnemonic[16];
    uint32_t argc;
    char args[2][16];
};

// Longest line dis_format writes, with the terminating zero.
constexpr size_t DIS_LINE_SIZE = 80;

// Names for addresses (symbols), installed from above: a name replaces the
// hex of an address or word operand, cut to the operand's 15 characters.
struct dis_name_hook {
    const char* (*name)(void* ext, uint32_t addr) = nullptr;  // null: no name
    void* ext = nullptr;
};
extern dis_name_hook dis_names;
// The name for an address, or null.
inline const char* dis_name_at(uint32_t addr) { return dis_names.name ? dis_names.name(dis_names.ext, addr) : nullptr; }

void z80_disasm(const z80_cpu* cpu, dis_record* rec, uint16_t addr);
// "%04X  " when with_addr, the 12-character byte field, the mnemonic and
// operands; at most size bytes including the zero.
void dis_format(char* buf, const dis_record* rec, bool with_addr, size_t size = DIS_LINE_SIZE);
