// Disassembler rows: mnemonic, length, classification and up to two
// operands, each a literal text T("..") or an operand kind that the decoder
// formats from the instruction bytes.
#include "cpu/z80_dis_tables.h"

namespace {
struct operand {
    const char* text;
    uint8_t kind;
};
constexpr operand NO{nullptr, DK_NONE};
constexpr operand BYTE0{nullptr, DK_BYTE0};
constexpr operand N8{nullptr, DK_N8};
constexpr operand N16{nullptr, DK_N16};
constexpr operand IND{nullptr, DK_IND};
constexpr operand REL{nullptr, DK_REL};
constexpr operand ADDR{nullptr, DK_ADDR};
constexpr operand XD{nullptr, DK_IXD};
constexpr operand YD{nullptr, DK_IYD};
constexpr operand BITN{nullptr, DK_BIT};
constexpr operand T(const char* text) { return {text, DK_TEXT}; }
// (IX+d) or (IY+d) followed by ",r": the DD CB forms that also copy to r.
constexpr operand XR(const char* r) { return {r, DK_IXD}; }
constexpr operand YR(const char* r) { return {r, DK_IYD}; }

constexpr uint16_t COND = DIS_COND, JUMP = DIS_JUMP, CALL = DIS_CALL, RET = DIS_RET, UNDOC = DIS_UNDOC,
                   Z80 = DIS_Z80;

constexpr dis_entry E(uint32_t opcode, const char* mnemonic, uint8_t length, uint16_t flags, operand a = NO,
                      operand b = NO) {
    return {opcode, mnemonic, a.text, b.text, a.kind, b.kind, length, flags};
}
}  // namespace

// Z80, unprefixed.
const dis_entry dis_z80[256] = {
    // 00
    E(0x00, "NOP", 1, 0), E(0x01, "LD", 3, 0, T("BC"), N16), E(0x02, "LD", 1, 0, T("(BC)"), T("A")), E(0x03, "INC", 1, 0, T("BC")),
    E(0x04, "INC", 1, 0, T("B")), E(0x05, "DEC", 1, 0, T("B")), E(0x06, "LD", 2, 0, T("B"), N8), E(0x07, "RLCA", 1, 0),
    E(0x08, "EX", 1, Z80, T("AF"), T("AF'")), E(0x09, "ADD", 1, 0, T("HL"), T("BC")), E(0x0A, "LD", 1, 0, T("A"), T("(BC)")), E(0x0B, "DEC", 1, 0, T("BC")),
    E(0x0C, "INC", 1, 0, T("C")), E(0x0D, "DEC", 1, 0, T("C")), E(0x0E, "LD", 2, 0, T("C"), N8), E(0x0F, "RRCA", 1, 0),
    // 10
    E(0x10, "DJNZ", 2, COND|JUMP|Z80, REL), E(0x11, "LD", 3, 0, T("DE"), N16), E(0x12, "LD", 1, 0, T("(DE)"), T("A")), E(0x13, "INC", 1, 0, T("DE")),
    E(0x14, "INC", 1, 0, T("D")), E(0x15, "DEC", 1, 0, T("D")), E(0x16, "LD", 2, 0, T("D"), N8), E(0x17, "RLA", 1, 0),
    E(0x18, "JR", 2, JUMP|Z80, REL), E(0x19, "ADD", 1, 0, T("HL"), T("DE")), E(0x1A, "LD", 1, 0, T("A"), T("(DE)")), E(0x1B, "DEC", 1, 0, T("DE")),
    E(0x1C, "INC", 1, 0, T("E")), E(0x1D, "DEC", 1, 0, T("E")), E(0x1E, "LD", 2, 0, T("E"), N8), E(0x1F, "RRA", 1, 0),
    // 20
    E(0x20, "JR", 2, COND|JUMP|Z80, T("NZ"), REL), E(0x21, "LD", 3, 0, T("HL"), N16), E(0x22, "LD", 3, 0, IND, T("HL")), E(0x23, "INC", 1, 0, T("HL")),
    E(0x24, "INC", 1, 0, T("H")), E(0x25, "DEC", 1, 0, T("H")), E(0x26, "LD", 2, 0, T("H"), N8), E(0x27, "DAA", 1, 0),
    E(0x28, "JR", 2, COND|JUMP|Z80, T("Z"), REL), E(0x29, "ADD", 1, 0, T("HL"), T("HL")), E(0x2A, "LD", 3, 0, T("HL"), IND), E(0x2B, "DEC", 1, 0, T("HL")),
    E(0x2C, "INC", 1, 0, T("L")), E(0x2D, "DEC", 1, 0, T("L")), E(0x2E, "LD", 2, 0, T("L"), N8), E(0x2F, "CPL", 1, 0),
    // 30
    E(0x30, "JR", 2, COND|JUMP|Z80, T("NC"), REL), E(0x31, "LD", 3, 0, T("SP"), N16), E(0x32, "LD", 3, 0, IND, T("A")), E(0x33, "INC", 1, 0, T("SP")),
    E(0x34, "INC", 1, 0, T("(HL)")), E(0x35, "DEC", 1, 0, T("(HL)")), E(0x36, "LD", 2, 0, T("(HL)"), N8), E(0x37, "SCF", 1, 0),
    E(0x38, "JR", 2, COND|JUMP|Z80, T("C"), REL), E(0x39, "ADD", 1, 0, T("HL"), T("SP")), E(0x3A, "LD", 3, 0, T("A"), IND), E(0x3B, "DEC", 1, 0, T("SP")),
    E(0x3C, "INC", 1, 0, T("A")), E(0x3D, "DEC", 1, 0, T("A")), E(0x3E, "LD", 2, 0, T("A"), N8), E(0x3F, "CCF", 1, 0),
    // 40
    E(0x40, "LD", 1, 0, T("B"), T("B")), E(0x41, "LD", 1, 0, T("B"), T("C")), E(0x42, "LD", 1, 0, T("B"), T("D")), E(0x43, "LD", 1, 0, T("B"), T("E")),
    E(0x44, "LD", 1, 0, T("B"), T("H")), E(0x45, "LD", 1, 0, T("B"), T("L")), E(0x46, "LD", 1, 0, T("B"), T("(HL)")), E(0x47, "LD", 1, 0, T("B"), T("A")),
    E(0x48, "LD", 1, 0, T("C"), T("B")), E(0x49, "LD", 1, 0, T("C"), T("C")), E(0x4A, "LD", 1, 0, T("C"), T("D")), E(0x4B, "LD", 1, 0, T("C"), T("E")),
    E(0x4C, "LD", 1, 0, T("C"), T("H")), E(0x4D, "LD", 1, 0, T("C"), T("L")), E(0x4E, "LD", 1, 0, T("C"), T("(HL)")), E(0x4F, "LD", 1, 0, T("C"), T("A")),
    // 50
    E(0x50, "LD", 1, 0, T("D"), T("B")), E(0x51, "LD", 1, 0, T("D"), T("C")), E(0x52, "LD", 1, 0, T("D"), T("D")), E(0x53, "LD", 1, 0, T("D"), T("E")),
    E(0x54, "LD", 1, 0, T("D"), T("H")), E(0x55, "LD", 1, 0, T("D"), T("L")), E(0x56, "LD", 1, 0, T("D"), T("(HL)")), E(0x57, "LD", 1, 0, T("D"), T("A")),
    E(0x58, "LD", 1, 0, T("E"), T("B")), E(0x59, "LD", 1, 0, T("E"), T("C")), E(0x5A, "LD", 1, 0, T("E"), T("D")), E(0x5B, "LD", 1, 0, T("E"), T("E")),
    E(0x5C, "LD", 1, 0, T("E"), T("H")), E(0x5D, "LD", 1, 0, T("E"), T("L")), E(0x5E, "LD", 1, 0, T("E"), T("(HL)")), E(0x5F, "LD", 1, 0, T("E"), T("A")),
    // 60
    E(0x60, "LD", 1, 0, T("H"), T("B")), E(0x61, "LD", 1, 0, T("H"), T("C")), E(0x62, "LD", 1, 0, T("H"), T("D")), E(0x63, "LD", 1, 0, T("H"), T("E")),
    E(0x64, "LD", 1, 0, T("H"), T("H")), E(0x65, "LD", 1, 0, T("H"), T("L")), E(0x66, "LD", 1, 0, T("H"), T("(HL)")), E(0x67, "LD", 1, 0, T("H"), T("A")),
    E(0x68, "LD", 1, 0, T("L"), T("B")), E(0x69, "LD", 1, 0, T("L"), T("C")), E(0x6A, "LD", 1, 0, T("L"), T("D")), E(0x6B, "LD", 1, 0, T("L"), T("E")),
    E(0x6C, "LD", 1, 0, T("L"), T("H")), E(0x6D, "LD", 1, 0, T("L"), T("L")), E(0x6E, "LD", 1, 0, T("L"), T("(HL)")), E(0x6F, "LD", 1, 0, T("L"), T("A")),
    // 70
    E(0x70, "LD", 1, 0, T("(HL)"), T("B")), E(0x71, "LD", 1, 0, T("(HL)"), T("C")), E(0x72, "LD", 1, 0, T("(HL)"), T("D")), E(0x73, "LD", 1, 0, T("(HL)"), T("E")),
    E(0x74, "LD", 1, 0, T("(HL)"), T("H")), E(0x75, "LD", 1, 0, T("(HL)"), T("L")), E(0x76, "HLT", 1, 0), E(0x77, "LD", 1, 0, T("(HL)"), T("A")),
    E(0x78, "LD", 1, 0, T("A"), T("B")), E(0x79, "LD", 1, 0, T("A"), T("C")), E(0x7A, "LD", 1, 0, T("A"), T("D")), E(0x7B, "LD", 1, 0, T("A"), T("E")),
    E(0x7C, "LD", 1, 0, T("A"), T("H")), E(0x7D, "LD", 1, 0, T("A"), T("L")), E(0x7E, "LD", 1, 0, T("A"), T("(HL)")), E(0x7F, "LD", 1, 0, T("A"), T("A")),
    // 80
    E(0x80, "ADD", 1, 0, T("A"), T("B")), E(0x81, "ADD", 1, 0, T("A"), T("C")), E(0x82, "ADD", 1, 0, T("A"), T("D")), E(0x83, "ADD", 1, 0, T("A"), T("E")),
    E(0x84, "ADD", 1, 0, T("A"), T("H")), E(0x85, "ADD", 1, 0, T("A"), T("L")), E(0x86, "ADD", 1, 0, T("A"), T("(HL)")), E(0x87, "ADD", 1, 0, T("A"), T("A")),
    E(0x88, "ADC", 1, 0, T("A"), T("B")), E(0x89, "ADC", 1, 0, T("A"), T("C")), E(0x8A, "ADC", 1, 0, T("A"), T("D")), E(0x8B, "ADC", 1, 0, T("A"), T("E")),
    E(0x8C, "ADC", 1, 0, T("A"), T("H")), E(0x8D, "ADC", 1, 0, T("A"), T("L")), E(0x8E, "ADC", 1, 0, T("A"), T("(HL)")), E(0x8F, "ADC", 1, 0, T("A"), T("A")),
    // 90
    E(0x90, "SUB", 1, 0, T("A"), T("B")), E(0x91, "SUB", 1, 0, T("A"), T("C")), E(0x92, "SUB", 1, 0, T("A"), T("D")), E(0x93, "SUB", 1, 0, T("A"), T("E")),
    E(0x94, "SUB", 1, 0, T("A"), T("H")), E(0x95, "SUB", 1, 0, T("A"), T("L")), E(0x96, "SUB", 1, 0, T("A"), T("(HL)")), E(0x97, "SUB", 1, 0, T("A"), T("A")),
    E(0x98, "SBC", 1, 0, T("A"), T("B")), E(0x99, "SBC", 1, 0, T("A"), T("C")), E(0x9A, "SBC", 1, 0, T("A"), T("D")), E(0x9B, "SBC", 1, 0, T("A"), T("E")),
    E(0x9C, "SBC", 1, 0, T("A"), T("H")), E(0x9D, "SBC", 1, 0, T("A"), T("L")), E(0x9E, "SBC", 1, 0, T("A"), T("(HL)")), E(0x9F, "SBC", 1, 0, T("A"), T("A")),
    // A0
    E(0xA0, "AND", 1, 0, T("A"), T("B")), E(0xA1, "AND", 1, 0, T("A"), T("C")), E(0xA2, "AND", 1, 0, T("A"), T("D")), E(0xA3, "AND", 1, 0, T("A"), T("E")),
    E(0xA4, "AND", 1, 0, T("A"), T("H")), E(0xA5, "AND", 1, 0, T("A"), T("L")), E(0xA6, "AND", 1, 0, T("A"), T("(HL)")), E(0xA7, "AND", 1, 0, T("A"), T("A")),
    E(0xA8, "XOR", 1, 0, T("A"), T("B")), E(0xA9, "XOR", 1, 0, T("A"), T("C")), E(0xAA, "XOR", 1, 0, T("A"), T("D")), E(0xAB, "XOR", 1, 0, T("A"), T("E")),
    E(0xAC, "XOR", 1, 0, T("A"), T("H")), E(0xAD, "XOR", 1, 0, T("A"), T("L")), E(0xAE, "XOR", 1, 0, T("A"), T("(HL)")), E(0xAF, "XOR", 1, 0, T("A"), T("A")),
    // B0
    E(0xB0, "OR", 1, 0, T("A"), T("B")), E(0xB1, "OR", 1, 0, T("A"), T("C")), E(0xB2, "OR", 1, 0, T("A"), T("D")), E(0xB3, "OR", 1, 0, T("A"), T("E")),
    E(0xB4, "OR", 1, 0, T("A"), T("H")), E(0xB5, "OR", 1, 0, T("A"), T("L")), E(0xB6, "OR", 1, 0, T("A"), T("(HL)")), E(0xB7, "OR", 1, 0, T("A"), T("A")),
    E(0xB8, "CP", 1, 0, T("A"), T("B")), E(0xB9, "CP", 1, 0, T("A"), T("C")), E(0xBA, "CP", 1, 0, T("A"), T("D")), E(0xBB, "CP", 1, 0, T("A"), T("E")),
    E(0xBC, "CP", 1, 0, T("A"), T("H")), E(0xBD, "CP", 1, 0, T("A"), T("L")), E(0xBE, "CP", 1, 0, T("A"), T("(HL)")), E(0xBF, "CP", 1, 0, T("A"), T("A")),
    // C0
    E(0xC0, "RET", 1, COND|RET, T("NZ")), E(0xC1, "POP", 1, 0, T("BC")), E(0xC2, "JMP", 3, COND|JUMP, T("NZ"), ADDR), E(0xC3, "JMP", 3, JUMP, ADDR),
    E(0xC4, "CALL", 3, COND|CALL, T("NZ"), ADDR), E(0xC5, "PUSH", 1, 0, T("BC")), E(0xC6, "ADD", 2, 0, T("A"), N8), E(0xC7, "RST", 1, CALL, T("0")),
    E(0xC8, "RET", 1, COND|RET, T("Z")), E(0xC9, "RET", 1, RET), E(0xCA, "JMP", 3, COND|JUMP, T("Z"), ADDR), E(0xCB, "DB", 1, UNDOC, BYTE0),
    E(0xCC, "CALL", 3, COND|CALL, T("Z"), ADDR), E(0xCD, "CALL", 3, CALL, ADDR), E(0xCE, "ADC", 2, 0, T("A"), N8), E(0xCF, "RST", 1, CALL, T("1")),
    // D0
    E(0xD0, "RET", 1, COND|RET, T("NC")), E(0xD1, "POP", 1, 0, T("DE")), E(0xD2, "JMP", 3, COND|JUMP, T("NC"), ADDR), E(0xD3, "OUT", 2, 0, N8),
    E(0xD4, "CALL", 3, COND|CALL, T("NC"), ADDR), E(0xD5, "PUSH", 1, 0, T("DE")), E(0xD6, "SUB", 2, 0, T("A"), N8), E(0xD7, "RST", 1, CALL, T("2")),
    E(0xD8, "RET", 1, COND|RET, T("C")), E(0xD9, "EXX", 1, Z80), E(0xDA, "JMP", 3, COND|JUMP, T("C"), ADDR), E(0xDB, "IN", 2, 0, N8),
    E(0xDC, "CALL", 3, COND|CALL, T("C"), ADDR), E(0xDD, "DB", 1, UNDOC, BYTE0), E(0xDE, "SBC", 2, 0, T("A"), N8), E(0xDF, "RST", 1, CALL, T("3")),
    // E0
    E(0xE0, "RET", 1, COND|RET, T("PO")), E(0xE1, "POP", 1, 0, T("HL")), E(0xE2, "JMP", 3, COND|JUMP, T("PO"), ADDR), E(0xE3, "EX", 1, 0, T("(SP)"), T("HL")),
    E(0xE4, "CALL", 3, COND|CALL, T("PO"), ADDR), E(0xE5, "PUSH", 1, 0, T("HL")), E(0xE6, "AND", 2, 0, T("A"), N8), E(0xE7, "RST", 1, CALL, T("4")),
    E(0xE8, "RET", 1, COND|RET, T("PE")), E(0xE9, "JMP", 1, JUMP, T("(HL)")), E(0xEA, "JMP", 3, COND|JUMP, T("PE"), ADDR), E(0xEB, "EX", 1, 0, T("DE"), T("HL")),
    E(0xEC, "CALL", 3, COND|CALL, T("PE"), ADDR), E(0xED, "DB", 1, UNDOC, BYTE0), E(0xEE, "XOR", 2, 0, T("A"), N8), E(0xEF, "RST", 1, CALL, T("5")),
    // F0
    E(0xF0, "RET", 1, COND|RET, T("P")), E(0xF1, "POP", 1, 0, T("AF")), E(0xF2, "JMP", 3, COND|JUMP, T("P"), ADDR), E(0xF3, "DI", 1, 0),
    E(0xF4, "CALL", 3, COND|CALL, T("P"), ADDR), E(0xF5, "PUSH", 1, 0, T("AF")), E(0xF6, "OR", 2, 0, T("A"), N8), E(0xF7, "RST", 1, CALL, T("6")),
    E(0xF8, "RET", 1, COND|RET, T("M")), E(0xF9, "LD", 1, 0, T("SP"), T("HL")), E(0xFA, "JMP", 3, COND|JUMP, T("M"), ADDR), E(0xFB, "EI", 1, 0),
    E(0xFC, "CALL", 3, COND|CALL, T("M"), ADDR), E(0xFD, "DB", 1, UNDOC, BYTE0), E(0xFE, "CP", 2, 0, T("A"), N8), E(0xFF, "RST", 1, CALL, T("7")),
};

// Z80, CB second byte.
const dis_entry dis_cb[256] = {
    // 00
    E(0x00, "RLC", 2, Z80, T("B")), E(0x01, "RLC", 2, Z80, T("C")), E(0x02, "RLC", 2, Z80, T("D")), E(0x03, "RLC", 2, Z80, T("E")),
    E(0x04, "RLC", 2, Z80, T("H")), E(0x05, "RLC", 2, Z80, T("L")), E(0x06, "RLC", 2, Z80, T("(HL)")), E(0x07, "RLC", 2, Z80, T("A")),
    E(0x08, "RRC", 2, Z80, T("B")), E(0x09, "RRC", 2, Z80, T("C")), E(0x0A, "RRC", 2, Z80, T("D")), E(0x0B, "RRC", 2, Z80, T("E")),
    E(0x0C, "RRC", 2, Z80, T("H")), E(0x0D, "RRC", 2, Z80, T("L")), E(0x0E, "RRC", 2, Z80, T("(HL)")), E(0x0F, "RRC", 2, Z80, T("A")),
    // 10
    E(0x10, "RL", 2, Z80, T("B")), E(0x11, "RL", 2, Z80, T("C")), E(0x12, "RL", 2, Z80, T("D")), E(0x13, "RL", 2, Z80, T("E")),
    E(0x14, "RL", 2, Z80, T("H")), E(0x15, "RL", 2, Z80, T("L")), E(0x16, "RL", 2, Z80, T("(HL)")), E(0x17, "RL", 2, Z80, T("A")),
    E(0x18, "RR", 2, Z80, T("B")), E(0x19, "RR", 2, Z80, T("C")), E(0x1A, "RR", 2, Z80, T("D")), E(0x1B, "RR", 2, Z80, T("E")),
    E(0x1C, "RR", 2, Z80, T("H")), E(0x1D, "RR", 2, Z80, T("L")), E(0x1E, "RR", 2, Z80, T("(HL)")), E(0x1F, "RR", 2, Z80, T("A")),
    // 20
    E(0x20, "SLA", 2, Z80, T("B")), E(0x21, "SLA", 2, Z80, T("C")), E(0x22, "SLA", 2, Z80, T("D")), E(0x23, "SLA", 2, Z80, T("E")),
    E(0x24, "SLA", 2, Z80, T("H")), E(0x25, "SLA", 2, Z80, T("L")), E(0x26, "SLA", 2, Z80, T("(HL)")), E(0x27, "SLA", 2, Z80, T("A")),
    E(0x28, "SRA", 2, Z80, T("B")), E(0x29, "SRA", 2, Z80, T("C")), E(0x2A, "SRA", 2, Z80, T("D")), E(0x2B, "SRA", 2, Z80, T("E")),
    E(0x2C, "SRA", 2, Z80, T("H")), E(0x2D, "SRA", 2, Z80, T("L")), E(0x2E, "SRA", 2, Z80, T("(HL)")), E(0x2F, "SRA", 2, Z80, T("A")),
    // 30
    E(0x30, "SLL", 2, UNDOC|Z80, T("B")), E(0x31, "SLL", 2, UNDOC|Z80, T("C")), E(0x32, "SLL", 2, UNDOC|Z80, T("D")), E(0x33, "SLL", 2, UNDOC|Z80, T("E")),
    E(0x34, "SLL", 2, UNDOC|Z80, T("H")), E(0x35, "SLL", 2, UNDOC|Z80, T("L")), E(0x36, "SLL", 2, UNDOC|Z80, T("(HL)")), E(0x37, "SLL", 2, UNDOC|Z80, T("A")),
    E(0x38, "SRL", 2, Z80, T("B")), E(0x39, "SRL", 2, Z80, T("C")), E(0x3A, "SRL", 2, Z80, T("D")), E(0x3B, "SRL", 2, Z80, T("E")),
    E(0x3C, "SRL", 2, Z80, T("H")), E(0x3D, "SRL", 2, Z80, T("L")), E(0x3E, "SRL", 2, Z80, T("(HL)")), E(0x3F, "SRL", 2, Z80, T("A")),
    // 40
    E(0x40, "BIT", 2, Z80, BITN, T("B")), E(0x41, "BIT", 2, Z80, BITN, T("C")), E(0x42, "BIT", 2, Z80, BITN, T("D")), E(0x43, "BIT", 2, Z80, BITN, T("E")),
    E(0x44, "BIT", 2, Z80, BITN, T("H")), E(0x45, "BIT", 2, Z80, BITN, T("L")), E(0x46, "BIT", 2, Z80, BITN, T("(HL)")), E(0x47, "BIT", 2, Z80, BITN, T("A")),
    E(0x48, "BIT", 2, Z80, BITN, T("B")), E(0x49, "BIT", 2, Z80, BITN, T("C")), E(0x4A, "BIT", 2, Z80, BITN, T("D")), E(0x4B, "BIT", 2, Z80, BITN, T("E")),
    E(0x4C, "BIT", 2, Z80, BITN, T("H")), E(0x4D, "BIT", 2, Z80, BITN, T("L")), E(0x4E, "BIT", 2, Z80, BITN, T("(HL)")), E(0x4F, "BIT", 2, Z80, BITN, T("A")),
    // 50
    E(0x50, "BIT", 2, Z80, BITN, T("B")), E(0x51, "BIT", 2, Z80, BITN, T("C")), E(0x52, "BIT", 2, Z80, BITN, T("D")), E(0x53, "BIT", 2, Z80, BITN, T("E")),
    E(0x54, "BIT", 2, Z80, BITN, T("H")), E(0x55, "BIT", 2, Z80, BITN, T("L")), E(0x56, "BIT", 2, Z80, BITN, T("(HL)")), E(0x57, "BIT", 2, Z80, BITN, T("A")),
    E(0x58, "BIT", 2, Z80, BITN, T("B")), E(0x59, "BIT", 2, Z80, BITN, T("C")), E(0x5A, "BIT", 2, Z80, BITN, T("D")), E(0x5B, "BIT", 2, Z80, BITN, T("E")),
    E(0x5C, "BIT", 2, Z80, BITN, T("H")), E(0x5D, "BIT", 2, Z80, BITN, T("L")), E(0x5E, "BIT", 2, Z80, BITN, T("(HL)")), E(0x5F, "BIT", 2, Z80, BITN, T("A")),
    // 60
    E(0x60, "BIT", 2, Z80, BITN, T("B")), E(0x61, "BIT", 2, Z80, BITN, T("C")), E(0x62, "BIT", 2, Z80, BITN, T("D")), E(0x63, "BIT", 2, Z80, BITN, T("E")),
    E(0x64, "BIT", 2, Z80, BITN, T("H")), E(0x65, "BIT", 2, Z80, BITN, T("L")), E(0x66, "BIT", 2, Z80, BITN, T("(HL)")), E(0x67, "BIT", 2, Z80, BITN, T("A")),
    E(0x68, "BIT", 2, Z80, BITN, T("B")), E(0x69, "BIT", 2, Z80, BITN, T("C")), E(0x6A, "BIT", 2, Z80, BITN, T("D")), E(0x6B, "BIT", 2, Z80, BITN, T("E")),
    E(0x6C, "BIT", 2, Z80, BITN, T("H")), E(0x6D, "BIT", 2, Z80, BITN, T("L")), E(0x6E, "BIT", 2, Z80, BITN, T("(HL)")), E(0x6F, "BIT", 2, Z80, BITN, T("A")),
    // 70
    E(0x70, "BIT", 2, Z80, BITN, T("B")), E(0x71, "BIT", 2, Z80, BITN, T("C")), E(0x72, "BIT", 2, Z80, BITN, T("D")), E(0x73, "BIT", 2, Z80, BITN, T("E")),
    E(0x74, "BIT", 2, Z80, BITN, T("H")), E(0x75, "BIT", 2, Z80, BITN, T("L")), E(0x76, "BIT", 2, Z80, BITN, T("(HL)")), E(0x77, "BIT", 2, Z80, BITN, T("A")),
    E(0x78, "BIT", 2, Z80, BITN, T("B")), E(0x79, "BIT", 2, Z80, BITN, T("C")), E(0x7A, "BIT", 2, Z80, BITN, T("D")), E(0x7B, "BIT", 2, Z80, BITN, T("E")),
    E(0x7C, "BIT", 2, Z80, BITN, T("H")), E(0x7D, "BIT", 2, Z80, BITN, T("L")), E(0x7E, "BIT", 2, Z80, BITN, T("(HL)")), E(0x7F, "BIT", 2, Z80, BITN, T("A")),
    // 80
    E(0x80, "RES", 2, Z80, BITN, T("B")), E(0x81, "RES", 2, Z80, BITN, T("C")), E(0x82, "RES", 2, Z80, BITN, T("D")), E(0x83, "RES", 2, Z80, BITN, T("E")),
    E(0x84, "RES", 2, Z80, BITN, T("H")), E(0x85, "RES", 2, Z80, BITN, T("L")), E(0x86, "RES", 2, Z80, BITN, T("(HL)")), E(0x87, "RES", 2, Z80, BITN, T("A")),
    E(0x88, "RES", 2, Z80, BITN, T("B")), E(0x89, "RES", 2, Z80, BITN, T("C")), E(0x8A, "RES", 2, Z80, BITN, T("D")), E(0x8B, "RES", 2, Z80, BITN, T("E")),
    E(0x8C, "RES", 2, Z80, BITN, T("H")), E(0x8D, "RES", 2, Z80, BITN, T("L")), E(0x8E, "RES", 2, Z80, BITN, T("(HL)")), E(0x8F, "RES", 2, Z80, BITN, T("A")),
    // 90
    E(0x90, "RES", 2, Z80, BITN, T("B")), E(0x91, "RES", 2, Z80, BITN, T("C")), E(0x92, "RES", 2, Z80, BITN, T("D")), E(0x93, "RES", 2, Z80, BITN, T("E")),
    E(0x94, "RES", 2, Z80, BITN, T("H")), E(0x95, "RES", 2, Z80, BITN, T("L")), E(0x96, "RES", 2, Z80, BITN, T("(HL)")), E(0x97, "RES", 2, Z80, BITN, T("A")),
    E(0x98, "RES", 2, Z80, BITN, T("B")), E(0x99, "RES", 2, Z80, BITN, T("C")), E(0x9A, "RES", 2, Z80, BITN, T("D")), E(0x9B, "RES", 2, Z80, BITN, T("E")),
    E(0x9C, "RES", 2, Z80, BITN, T("H")), E(0x9D, "RES", 2, Z80, BITN, T("L")), E(0x9E, "RES", 2, Z80, BITN, T("(HL)")), E(0x9F, "RES", 2, Z80, BITN, T("A")),
    // A0
    E(0xA0, "RES", 2, Z80, BITN, T("B")), E(0xA1, "RES", 2, Z80, BITN, T("C")), E(0xA2, "RES", 2, Z80, BITN, T("D")), E(0xA3, "RES", 2, Z80, BITN, T("E")),
    E(0xA4, "RES", 2, Z80, BITN, T("H")), E(0xA5, "RES", 2, Z80, BITN, T("L")), E(0xA6, "RES", 2, Z80, BITN, T("(HL)")), E(0xA7, "RES", 2, Z80, BITN, T("A")),
    E(0xA8, "RES", 2, Z80, BITN, T("B")), E(0xA9, "RES", 2, Z80, BITN, T("C")), E(0xAA, "RES", 2, Z80, BITN, T("D")), E(0xAB, "RES", 2, Z80, BITN, T("E")),
    E(0xAC, "RES", 2, Z80, BITN, T("H")), E(0xAD, "RES", 2, Z80, BITN, T("L")), E(0xAE, "RES", 2, Z80, BITN, T("(HL)")), E(0xAF, "RES", 2, Z80, BITN, T("A")),
    // B0
    E(0xB0, "RES", 2, Z80, BITN, T("B")), E(0xB1, "RES", 2, Z80, BITN, T("C")), E(0xB2, "RES", 2, Z80, BITN, T("D")), E(0xB3, "RES", 2, Z80, BITN, T("E")),
    E(0xB4, "RES", 2, Z80, BITN, T("H")), E(0xB5, "RES", 2, Z80, BITN, T("L")), E(0xB6, "RES", 2, Z80, BITN, T("(HL)")), E(0xB7, "RES", 2, Z80, BITN, T("A")),
    E(0xB8, "RES", 2, Z80, BITN, T("B")), E(0xB9, "RES", 2, Z80, BITN, T("C")), E(0xBA, "RES", 2, Z80, BITN, T("D")), E(0xBB, "RES", 2, Z80, BITN, T("E")),
    E(0xBC, "RES", 2, Z80, BITN, T("H")), E(0xBD, "RES", 2, Z80, BITN, T("L")), E(0xBE, "RES", 2, Z80, BITN, T("(HL)")), E(0xBF, "RES", 2, Z80, BITN, T("A")),
    // C0
    E(0xC0, "SET", 2, Z80, BITN, T("B")), E(0xC1, "SET", 2, Z80, BITN, T("C")), E(0xC2, "SET", 2, Z80, BITN, T("D")), E(0xC3, "SET", 2, Z80, BITN, T("E")),
    E(0xC4, "SET", 2, Z80, BITN, T("H")), E(0xC5, "SET", 2, Z80, BITN, T("L")), E(0xC6, "SET", 2, Z80, BITN, T("(HL)")), E(0xC7, "SET", 2, Z80, BITN, T("A")),
    E(0xC8, "SET", 2, Z80, BITN, T("B")), E(0xC9, "SET", 2, Z80, BITN, T("C")), E(0xCA, "SET", 2, Z80, BITN, T("D")), E(0xCB, "SET", 2, Z80, BITN, T("E")),
    E(0xCC, "SET", 2, Z80, BITN, T("H")), E(0xCD, "SET", 2, Z80, BITN, T("L")), E(0xCE, "SET", 2, Z80, BITN, T("(HL)")), E(0xCF, "SET", 2, Z80, BITN, T("A")),
    // D0
    E(0xD0, "SET", 2, Z80, BITN, T("B")), E(0xD1, "SET", 2, Z80, BITN, T("C")), E(0xD2, "SET", 2, Z80, BITN, T("D")), E(0xD3, "SET", 2, Z80, BITN, T("E")),
    E(0xD4, "SET", 2, Z80, BITN, T("H")), E(0xD5, "SET", 2, Z80, BITN, T("L")), E(0xD6, "SET", 2, Z80, BITN, T("(HL)")), E(0xD7, "SET", 2, Z80, BITN, T("A")),
    E(0xD8, "SET", 2, Z80, BITN, T("B")), E(0xD9, "SET", 2, Z80, BITN, T("C")), E(0xDA, "SET", 2, Z80, BITN, T("D")), E(0xDB, "SET", 2, Z80, BITN, T("E")),
    E(0xDC, "SET", 2, Z80, BITN, T("H")), E(0xDD, "SET", 2, Z80, BITN, T("L")), E(0xDE, "SET", 2, Z80, BITN, T("(HL)")), E(0xDF, "SET", 2, Z80, BITN, T("A")),
    // E0
    E(0xE0, "SET", 2, Z80, BITN, T("B")), E(0xE1, "SET", 2, Z80, BITN, T("C")), E(0xE2, "SET", 2, Z80, BITN, T("D")), E(0xE3, "SET", 2, Z80, BITN, T("E")),
    E(0xE4, "SET", 2, Z80, BITN, T("H")), E(0xE5, "SET", 2, Z80, BITN, T("L")), E(0xE6, "SET", 2, Z80, BITN, T("(HL)")), E(0xE7, "SET", 2, Z80, BITN, T("A")),
    E(0xE8, "SET", 2, Z80, BITN, T("B")), E(0xE9, "SET", 2, Z80, BITN, T("C")), E(0xEA, "SET", 2, Z80, BITN, T("D")), E(0xEB, "SET", 2, Z80, BITN, T("E")),
    E(0xEC, "SET", 2, Z80, BITN, T("H")), E(0xED, "SET", 2, Z80, BITN, T("L")), E(0xEE, "SET", 2, Z80, BITN, T("(HL)")), E(0xEF, "SET", 2, Z80, BITN, T("A")),
    // F0
    E(0xF0, "SET", 2, Z80, BITN, T("B")), E(0xF1, "SET", 2, Z80, BITN, T("C")), E(0xF2, "SET", 2, Z80, BITN, T("D")), E(0xF3, "SET", 2, Z80, BITN, T("E")),
    E(0xF4, "SET", 2, Z80, BITN, T("H")), E(0xF5, "SET", 2, Z80, BITN, T("L")), E(0xF6, "SET", 2, Z80, BITN, T("(HL)")), E(0xF7, "SET", 2, Z80, BITN, T("A")),
    E(0xF8, "SET", 2, Z80, BITN, T("B")), E(0xF9, "SET", 2, Z80, BITN, T("C")), E(0xFA, "SET", 2, Z80, BITN, T("D")), E(0xFB, "SET", 2, Z80, BITN, T("E")),
    E(0xFC, "SET", 2, Z80, BITN, T("H")), E(0xFD, "SET", 2, Z80, BITN, T("L")), E(0xFE, "SET", 2, Z80, BITN, T("(HL)")), E(0xFF, "SET", 2, Z80, BITN, T("A")),
};

// Z80, ED second byte.
const dis_entry dis_ed[256] = {
    // 00
    E(0x00, "NOP", 2, UNDOC|Z80), E(0x01, "NOP", 2, UNDOC|Z80), E(0x02, "NOP", 2, UNDOC|Z80), E(0x03, "NOP", 2, UNDOC|Z80),
    E(0x04, "NOP", 2, UNDOC|Z80), E(0x05, "NOP", 2, UNDOC|Z80), E(0x06, "NOP", 2, UNDOC|Z80), E(0x07, "NOP", 2, UNDOC|Z80),
    E(0x08, "NOP", 2, UNDOC|Z80), E(0x09, "NOP", 2, UNDOC|Z80), E(0x0A, "NOP", 2, UNDOC|Z80), E(0x0B, "NOP", 2, UNDOC|Z80),
    E(0x0C, "NOP", 2, UNDOC|Z80), E(0x0D, "NOP", 2, UNDOC|Z80), E(0x0E, "NOP", 2, UNDOC|Z80), E(0x0F, "NOP", 2, UNDOC|Z80),
    // 10
    E(0x10, "NOP", 2, UNDOC|Z80), E(0x11, "NOP", 2, UNDOC|Z80), E(0x12, "NOP", 2, UNDOC|Z80), E(0x13, "NOP", 2, UNDOC|Z80),
    E(0x14, "NOP", 2, UNDOC|Z80), E(0x15, "NOP", 2, UNDOC|Z80), E(0x16, "NOP", 2, UNDOC|Z80), E(0x17, "NOP", 2, UNDOC|Z80),
    E(0x18, "NOP", 2, UNDOC|Z80), E(0x19, "NOP", 2, UNDOC|Z80), E(0x1A, "NOP", 2, UNDOC|Z80), E(0x1B, "NOP", 2, UNDOC|Z80),
    E(0x1C, "NOP", 2, UNDOC|Z80), E(0x1D, "NOP", 2, UNDOC|Z80), E(0x1E, "NOP", 2, UNDOC|Z80), E(0x1F, "NOP", 2, UNDOC|Z80),
    // 20
    E(0x20, "NOP", 2, UNDOC|Z80), E(0x21, "NOP", 2, UNDOC|Z80), E(0x22, "NOP", 2, UNDOC|Z80), E(0x23, "NOP", 2, UNDOC|Z80),
    E(0x24, "NOP", 2, UNDOC|Z80), E(0x25, "NOP", 2, UNDOC|Z80), E(0x26, "NOP", 2, UNDOC|Z80), E(0x27, "NOP", 2, UNDOC|Z80),
    E(0x28, "NOP", 2, UNDOC|Z80), E(0x29, "NOP", 2, UNDOC|Z80), E(0x2A, "NOP", 2, UNDOC|Z80), E(0x2B, "NOP", 2, UNDOC|Z80),
    E(0x2C, "NOP", 2, UNDOC|Z80), E(0x2D, "NOP", 2, UNDOC|Z80), E(0x2E, "NOP", 2, UNDOC|Z80), E(0x2F, "NOP", 2, UNDOC|Z80),
    // 30
    E(0x30, "NOP", 2, UNDOC|Z80), E(0x31, "NOP", 2, UNDOC|Z80), E(0x32, "NOP", 2, UNDOC|Z80), E(0x33, "NOP", 2, UNDOC|Z80),
    E(0x34, "NOP", 2, UNDOC|Z80), E(0x35, "NOP", 2, UNDOC|Z80), E(0x36, "NOP", 2, UNDOC|Z80), E(0x37, "NOP", 2, UNDOC|Z80),
    E(0x38, "NOP", 2, UNDOC|Z80), E(0x39, "NOP", 2, UNDOC|Z80), E(0x3A, "NOP", 2, UNDOC|Z80), E(0x3B, "NOP", 2, UNDOC|Z80),
    E(0x3C, "NOP", 2, UNDOC|Z80), E(0x3D, "NOP", 2, UNDOC|Z80), E(0x3E, "NOP", 2, UNDOC|Z80), E(0x3F, "NOP", 2, UNDOC|Z80),
    // 40
    E(0x40, "IN", 2, Z80, T("B"), T("(C)")), E(0x41, "OUT", 2, Z80, T("(C)"), T("B")), E(0x42, "SBC", 2, Z80, T("HL"), T("BC")), E(0x43, "LD", 4, Z80, IND, T("BC")),
    E(0x44, "NEG", 2, Z80), E(0x45, "RETN", 2, RET|Z80), E(0x46, "IM", 2, Z80, T("0")), E(0x47, "LD", 2, Z80, T("I"), T("A")),
    E(0x48, "IN", 2, Z80, T("C"), T("(C)")), E(0x49, "OUT", 2, Z80, T("(C)"), T("C")), E(0x4A, "ADC", 2, Z80, T("HL"), T("BC")), E(0x4B, "LD", 4, Z80, T("BC"), IND),
    E(0x4C, "NEG", 2, UNDOC|Z80), E(0x4D, "RETI", 2, RET|Z80), E(0x4E, "IM", 2, UNDOC|Z80, T("0")), E(0x4F, "LD", 2, Z80, T("R"), T("A")),
    // 50
    E(0x50, "IN", 2, Z80, T("D"), T("(C)")), E(0x51, "OUT", 2, Z80, T("(C)"), T("D")), E(0x52, "SBC", 2, Z80, T("HL"), T("DE")), E(0x53, "LD", 4, Z80, IND, T("DE")),
    E(0x54, "NEG", 2, UNDOC|Z80), E(0x55, "RETN", 2, RET|Z80), E(0x56, "IM", 2, Z80, T("1")), E(0x57, "LD", 2, Z80, T("A"), T("I")),
    E(0x58, "IN", 2, Z80, T("E"), T("(C)")), E(0x59, "OUT", 2, Z80, T("(C)"), T("E")), E(0x5A, "ADC", 2, Z80, T("HL"), T("DE")), E(0x5B, "LD", 4, Z80, T("DE"), IND),
    E(0x5C, "NEG", 2, UNDOC|Z80), E(0x5D, "RETN", 2, RET|Z80), E(0x5E, "IM", 2, Z80, T("2")), E(0x5F, "LD", 2, Z80, T("A"), T("R")),
    // 60
    E(0x60, "IN", 2, Z80, T("H"), T("(C)")), E(0x61, "OUT", 2, Z80, T("(C)"), T("H")), E(0x62, "SBC", 2, Z80, T("HL"), T("HL")), E(0x63, "LD", 4, Z80, IND, T("HL")),
    E(0x64, "NEG", 2, UNDOC|Z80), E(0x65, "RETN", 2, RET|Z80), E(0x66, "IM", 2, UNDOC|Z80, T("0")), E(0x67, "RRD", 2, Z80),
    E(0x68, "IN", 2, Z80, T("L"), T("(C)")), E(0x69, "OUT", 2, Z80, T("(C)"), T("L")), E(0x6A, "ADC", 2, Z80, T("HL"), T("HL")), E(0x6B, "LD", 4, Z80, T("HL"), IND),
    E(0x6C, "NEG", 2, UNDOC|Z80), E(0x6D, "RETN", 2, RET|Z80), E(0x6E, "IM", 2, UNDOC|Z80, T("0")), E(0x6F, "RLD", 2, Z80),
    // 70
    E(0x70, "IN", 2, Z80, T("(C)")), E(0x71, "OUT", 2, Z80, T("(C)"), T("0")), E(0x72, "SBC", 2, Z80, T("HL"), T("SP")), E(0x73, "LD", 4, Z80, IND, T("SP")),
    E(0x74, "NEG", 2, UNDOC|Z80), E(0x75, "RETN", 2, RET|Z80), E(0x76, "IM", 2, UNDOC|Z80, T("1")), E(0x77, "NOP", 2, UNDOC|Z80),
    E(0x78, "IN", 2, Z80, T("A"), T("(C)")), E(0x79, "OUT", 2, Z80, T("(C)"), T("A")), E(0x7A, "ADC", 2, Z80, T("HL"), T("SP")), E(0x7B, "LD", 4, Z80, T("SP"), IND),
    E(0x7C, "NEG", 2, UNDOC|Z80), E(0x7D, "RETN", 2, RET|Z80), E(0x7E, "IM", 2, UNDOC|Z80, T("2")), E(0x7F, "NOP", 2, UNDOC|Z80),
    // 80
    E(0x80, "NOP", 2, UNDOC|Z80), E(0x81, "NOP", 2, UNDOC|Z80), E(0x82, "NOP", 2, UNDOC|Z80), E(0x83, "NOP", 2, UNDOC|Z80),
    E(0x84, "NOP", 2, UNDOC|Z80), E(0x85, "NOP", 2, UNDOC|Z80), E(0x86, "NOP", 2, UNDOC|Z80), E(0x87, "NOP", 2, UNDOC|Z80),
    E(0x88, "NOP", 2, UNDOC|Z80), E(0x89, "NOP", 2, UNDOC|Z80), E(0x8A, "NOP", 2, UNDOC|Z80), E(0x8B, "NOP", 2, UNDOC|Z80),
    E(0x8C, "NOP", 2, UNDOC|Z80), E(0x8D, "NOP", 2, UNDOC|Z80), E(0x8E, "NOP", 2, UNDOC|Z80), E(0x8F, "NOP", 2, UNDOC|Z80),
    // 90
    E(0x90, "NOP", 2, UNDOC|Z80), E(0x91, "NOP", 2, UNDOC|Z80), E(0x92, "NOP", 2, UNDOC|Z80), E(0x93, "NOP", 2, UNDOC|Z80),
    E(0x94, "NOP", 2, UNDOC|Z80), E(0x95, "NOP", 2, UNDOC|Z80), E(0x96, "NOP", 2, UNDOC|Z80), E(0x97, "NOP", 2, UNDOC|Z80),
    E(0x98, "NOP", 2, UNDOC|Z80), E(0x99, "NOP", 2, UNDOC|Z80), E(0x9A, "NOP", 2, UNDOC|Z80), E(0x9B, "NOP", 2, UNDOC|Z80),
    E(0x9C, "NOP", 2, UNDOC|Z80), E(0x9D, "NOP", 2, UNDOC|Z80), E(0x9E, "NOP", 2, UNDOC|Z80), E(0x9F, "NOP", 2, UNDOC|Z80),
    // A0
    E(0xA0, "LDI", 2, Z80), E(0xA1, "CPI", 2, Z80), E(0xA2, "INI", 2, Z80), E(0xA3, "OUTI", 2, Z80),
    E(0xA4, "NOP", 2, UNDOC|Z80), E(0xA5, "NOP", 2, UNDOC|Z80), E(0xA6, "NOP", 2, UNDOC|Z80), E(0xA7, "NOP", 2, UNDOC|Z80),
    E(0xA8, "LDD", 2, Z80), E(0xA9, "CPD", 2, Z80), E(0xAA, "IND", 2, Z80), E(0xAB, "OUTD", 2, Z80),
    E(0xAC, "NOP", 2, UNDOC|Z80), E(0xAD, "NOP", 2, UNDOC|Z80), E(0xAE, "NOP", 2, UNDOC|Z80), E(0xAF, "NOP", 2, UNDOC|Z80),
    // B0
    E(0xB0, "LDIR", 2, Z80), E(0xB1, "CPIR", 2, Z80), E(0xB2, "INIR", 2, Z80), E(0xB3, "OTIR", 2, Z80),
    E(0xB4, "NOP", 2, UNDOC|Z80), E(0xB5, "NOP", 2, UNDOC|Z80), E(0xB6, "NOP", 2, UNDOC|Z80), E(0xB7, "NOP", 2, UNDOC|Z80),
    E(0xB8, "LDDR", 2, Z80), E(0xB9, "CPDR", 2, Z80), E(0xBA, "INDR", 2, Z80), E(0xBB, "OTDR", 2, Z80),
    E(0xBC, "NOP", 2, UNDOC|Z80), E(0xBD, "NOP", 2, UNDOC|Z80), E(0xBE, "NOP", 2, UNDOC|Z80), E(0xBF, "NOP", 2, UNDOC|Z80),
    // C0
    E(0xC0, "NOP", 2, UNDOC|Z80), E(0xC1, "NOP", 2, UNDOC|Z80), E(0xC2, "NOP", 2, UNDOC|Z80), E(0xC3, "NOP", 2, UNDOC|Z80),
    E(0xC4, "NOP", 2, UNDOC|Z80), E(0xC5, "NOP", 2, UNDOC|Z80), E(0xC6, "NOP", 2, UNDOC|Z80), E(0xC7, "NOP", 2, UNDOC|Z80),
    E(0xC8, "NOP", 2, UNDOC|Z80), E(0xC9, "NOP", 2, UNDOC|Z80), E(0xCA, "NOP", 2, UNDOC|Z80), E(0xCB, "NOP", 2, UNDOC|Z80),
    E(0xCC, "NOP", 2, UNDOC|Z80), E(0xCD, "NOP", 2, UNDOC|Z80), E(0xCE, "NOP", 2, UNDOC|Z80), E(0xCF, "NOP", 2, UNDOC|Z80),
    // D0
    E(0xD0, "NOP", 2, UNDOC|Z80), E(0xD1, "NOP", 2, UNDOC|Z80), E(0xD2, "NOP", 2, UNDOC|Z80), E(0xD3, "NOP", 2, UNDOC|Z80),
    E(0xD4, "NOP", 2, UNDOC|Z80), E(0xD5, "NOP", 2, UNDOC|Z80), E(0xD6, "NOP", 2, UNDOC|Z80), E(0xD7, "NOP", 2, UNDOC|Z80),
    E(0xD8, "NOP", 2, UNDOC|Z80), E(0xD9, "NOP", 2, UNDOC|Z80), E(0xDA, "NOP", 2, UNDOC|Z80), E(0xDB, "NOP", 2, UNDOC|Z80),
    E(0xDC, "NOP", 2, UNDOC|Z80), E(0xDD, "NOP", 2, UNDOC|Z80), E(0xDE, "NOP", 2, UNDOC|Z80), E(0xDF, "NOP", 2, UNDOC|Z80),
    // E0
    E(0xE0, "NOP", 2, UNDOC|Z80), E(0xE1, "NOP", 2, UNDOC|Z80), E(0xE2, "NOP", 2, UNDOC|Z80), E(0xE3, "NOP", 2, UNDOC|Z80),
    E(0xE4, "NOP", 2, UNDOC|Z80), E(0xE5, "NOP", 2, UNDOC|Z80), E(0xE6, "NOP", 2, UNDOC|Z80), E(0xE7, "NOP", 2, UNDOC|Z80),
    E(0xE8, "NOP", 2, UNDOC|Z80), E(0xE9, "NOP", 2, UNDOC|Z80), E(0xEA, "NOP", 2, UNDOC|Z80), E(0xEB, "NOP", 2, UNDOC|Z80),
    E(0xEC, "NOP", 2, UNDOC|Z80), E(0xED, "NOP", 2, UNDOC|Z80), E(0xEE, "NOP", 2, UNDOC|Z80), E(0xEF, "NOP", 2, UNDOC|Z80),
    // F0
    E(0xF0, "NOP", 2, UNDOC|Z80), E(0xF1, "NOP", 2, UNDOC|Z80), E(0xF2, "NOP", 2, UNDOC|Z80), E(0xF3, "NOP", 2, UNDOC|Z80),
    E(0xF4, "NOP", 2, UNDOC|Z80), E(0xF5, "NOP", 2, UNDOC|Z80), E(0xF6, "NOP", 2, UNDOC|Z80), E(0xF7, "NOP", 2, UNDOC|Z80),
    E(0xF8, "NOP", 2, UNDOC|Z80), E(0xF9, "NOP", 2, UNDOC|Z80), E(0xFA, "NOP", 2, UNDOC|Z80), E(0xFB, "NOP", 2, UNDOC|Z80),
    E(0xFC, "NOP", 2, UNDOC|Z80), E(0xFD, "NOP", 2, UNDOC|Z80), E(0xFE, "NOP", 2, UNDOC|Z80), E(0xFF, "NOP", 2, UNDOC|Z80),
};

// Z80, DD second byte (CB, DD and FD are decoded elsewhere).
const dis_entry dis_dd[256] = {
    // 00
    E(0x00, "DB", 1, UNDOC|Z80, BYTE0), E(0x01, "DB", 1, UNDOC|Z80, BYTE0), E(0x02, "DB", 1, UNDOC|Z80, BYTE0), E(0x03, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x04, "DB", 1, UNDOC|Z80, BYTE0), E(0x05, "DB", 1, UNDOC|Z80, BYTE0), E(0x06, "DB", 1, UNDOC|Z80, BYTE0), E(0x07, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x08, "DB", 1, UNDOC|Z80, BYTE0), E(0x09, "ADD", 2, Z80, T("IX"), T("BC")), E(0x0A, "DB", 1, UNDOC|Z80, BYTE0), E(0x0B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x0C, "DB", 1, UNDOC|Z80, BYTE0), E(0x0D, "DB", 1, UNDOC|Z80, BYTE0), E(0x0E, "DB", 1, UNDOC|Z80, BYTE0), E(0x0F, "DB", 1, UNDOC|Z80, BYTE0),
    // 10
    E(0x10, "DB", 1, UNDOC|Z80, BYTE0), E(0x11, "DB", 1, UNDOC|Z80, BYTE0), E(0x12, "DB", 1, UNDOC|Z80, BYTE0), E(0x13, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x14, "DB", 1, UNDOC|Z80, BYTE0), E(0x15, "DB", 1, UNDOC|Z80, BYTE0), E(0x16, "DB", 1, UNDOC|Z80, BYTE0), E(0x17, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x18, "DB", 1, UNDOC|Z80, BYTE0), E(0x19, "ADD", 2, Z80, T("IX"), T("DE")), E(0x1A, "DB", 1, UNDOC|Z80, BYTE0), E(0x1B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x1C, "DB", 1, UNDOC|Z80, BYTE0), E(0x1D, "DB", 1, UNDOC|Z80, BYTE0), E(0x1E, "DB", 1, UNDOC|Z80, BYTE0), E(0x1F, "DB", 1, UNDOC|Z80, BYTE0),
    // 20
    E(0x20, "DB", 1, UNDOC|Z80, BYTE0), E(0x21, "LD", 4, Z80, T("IX"), N16), E(0x22, "LD", 4, Z80, IND, T("IX")), E(0x23, "INC", 2, Z80, T("IX")),
    E(0x24, "INC", 2, UNDOC|Z80, T("IXH")), E(0x25, "DEC", 2, UNDOC|Z80, T("IXH")), E(0x26, "LD", 3, UNDOC|Z80, T("IXH"), N8), E(0x27, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x28, "DB", 1, UNDOC|Z80, BYTE0), E(0x29, "ADD", 2, Z80, T("IX"), T("IX")), E(0x2A, "LD", 4, Z80, T("IX"), IND), E(0x2B, "DEC", 2, Z80, T("IX")),
    E(0x2C, "INC", 2, UNDOC|Z80, T("IXL")), E(0x2D, "DEC", 2, UNDOC|Z80, T("IXL")), E(0x2E, "LD", 3, UNDOC|Z80, T("IXL"), N8), E(0x2F, "DB", 1, UNDOC|Z80, BYTE0),
    // 30
    E(0x30, "DB", 1, UNDOC|Z80, BYTE0), E(0x31, "DB", 1, UNDOC|Z80, BYTE0), E(0x32, "DB", 1, UNDOC|Z80, BYTE0), E(0x33, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x34, "INC", 3, Z80, XD), E(0x35, "DEC", 3, Z80, XD), E(0x36, "LD", 4, Z80, XD, N8), E(0x37, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x38, "DB", 1, UNDOC|Z80, BYTE0), E(0x39, "ADD", 2, Z80, T("IX"), T("SP")), E(0x3A, "DB", 1, UNDOC|Z80, BYTE0), E(0x3B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x3C, "DB", 1, UNDOC|Z80, BYTE0), E(0x3D, "DB", 1, UNDOC|Z80, BYTE0), E(0x3E, "DB", 1, UNDOC|Z80, BYTE0), E(0x3F, "DB", 1, UNDOC|Z80, BYTE0),
    // 40
    E(0x40, "DB", 1, UNDOC|Z80, BYTE0), E(0x41, "DB", 1, UNDOC|Z80, BYTE0), E(0x42, "DB", 1, UNDOC|Z80, BYTE0), E(0x43, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x44, "LD", 2, UNDOC|Z80, T("B"), T("IXH")), E(0x45, "LD", 2, UNDOC|Z80, T("B"), T("IXL")), E(0x46, "LD", 3, Z80, T("B"), XD), E(0x47, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x48, "DB", 1, UNDOC|Z80, BYTE0), E(0x49, "DB", 1, UNDOC|Z80, BYTE0), E(0x4A, "DB", 1, UNDOC|Z80, BYTE0), E(0x4B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x4C, "LD", 2, UNDOC|Z80, T("C"), T("IXH")), E(0x4D, "LD", 2, UNDOC|Z80, T("C"), T("IXL")), E(0x4E, "LD", 3, Z80, T("C"), XD), E(0x4F, "DB", 1, UNDOC|Z80, BYTE0),
    // 50
    E(0x50, "DB", 1, UNDOC|Z80, BYTE0), E(0x51, "DB", 1, UNDOC|Z80, BYTE0), E(0x52, "DB", 1, UNDOC|Z80, BYTE0), E(0x53, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x54, "LD", 2, UNDOC|Z80, T("D"), T("IXH")), E(0x55, "LD", 2, UNDOC|Z80, T("D"), T("IXL")), E(0x56, "LD", 3, Z80, T("D"), XD), E(0x57, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x58, "DB", 1, UNDOC|Z80, BYTE0), E(0x59, "DB", 1, UNDOC|Z80, BYTE0), E(0x5A, "DB", 1, UNDOC|Z80, BYTE0), E(0x5B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x5C, "LD", 2, UNDOC|Z80, T("E"), T("IXH")), E(0x5D, "LD", 2, UNDOC|Z80, T("E"), T("IXL")), E(0x5E, "LD", 3, Z80, T("E"), XD), E(0x5F, "DB", 1, UNDOC|Z80, BYTE0),
    // 60
    E(0x60, "LD", 2, UNDOC|Z80, T("IXH"), T("B")), E(0x61, "LD", 2, UNDOC|Z80, T("IXH"), T("C")), E(0x62, "LD", 2, UNDOC|Z80, T("IXH"), T("D")), E(0x63, "LD", 2, UNDOC|Z80, T("IXH"), T("E")),
    E(0x64, "LD", 2, UNDOC|Z80, T("IXH"), T("IXH")), E(0x65, "LD", 2, UNDOC|Z80, T("IXH"), T("IXL")), E(0x66, "LD", 3, Z80, T("H"), XD), E(0x67, "LD", 2, UNDOC|Z80, T("IXH"), T("A")),
    E(0x68, "LD", 2, UNDOC|Z80, T("IXL"), T("B")), E(0x69, "LD", 2, UNDOC|Z80, T("IXL"), T("C")), E(0x6A, "LD", 2, UNDOC|Z80, T("IXL"), T("D")), E(0x6B, "LD", 2, UNDOC|Z80, T("IXL"), T("E")),
    E(0x6C, "LD", 2, UNDOC|Z80, T("IXL"), T("IXH")), E(0x6D, "LD", 2, UNDOC|Z80, T("IXL"), T("IXL")), E(0x6E, "LD", 3, Z80, T("L"), XD), E(0x6F, "LD", 2, UNDOC|Z80, T("IXL"), T("A")),
    // 70
    E(0x70, "LD", 3, Z80, XD, T("B")), E(0x71, "LD", 3, Z80, XD, T("C")), E(0x72, "LD", 3, Z80, XD, T("D")), E(0x73, "LD", 3, Z80, XD, T("E")),
    E(0x74, "LD", 3, Z80, XD, T("H")), E(0x75, "LD", 3, Z80, XD, T("L")), E(0x76, "DB", 1, UNDOC|Z80, BYTE0), E(0x77, "LD", 3, Z80, XD, T("A")),
    E(0x78, "DB", 1, UNDOC|Z80, BYTE0), E(0x79, "DB", 1, UNDOC|Z80, BYTE0), E(0x7A, "DB", 1, UNDOC|Z80, BYTE0), E(0x7B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x7C, "LD", 2, UNDOC|Z80, T("A"), T("IXH")), E(0x7D, "LD", 2, UNDOC|Z80, T("A"), T("IXL")), E(0x7E, "LD", 3, Z80, T("A"), XD), E(0x7F, "DB", 1, UNDOC|Z80, BYTE0),
    // 80
    E(0x80, "DB", 1, UNDOC|Z80, BYTE0), E(0x81, "DB", 1, UNDOC|Z80, BYTE0), E(0x82, "DB", 1, UNDOC|Z80, BYTE0), E(0x83, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x84, "ADD", 2, UNDOC|Z80, T("A"), T("IXH")), E(0x85, "ADD", 2, UNDOC|Z80, T("A"), T("IXL")), E(0x86, "ADD", 3, Z80, T("A"), XD), E(0x87, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x88, "DB", 1, UNDOC|Z80, BYTE0), E(0x89, "DB", 1, UNDOC|Z80, BYTE0), E(0x8A, "DB", 1, UNDOC|Z80, BYTE0), E(0x8B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x8C, "ADC", 2, UNDOC|Z80, T("A"), T("IXH")), E(0x8D, "ADC", 2, UNDOC|Z80, T("A"), T("IXL")), E(0x8E, "ADC", 3, Z80, T("A"), XD), E(0x8F, "DB", 1, UNDOC|Z80, BYTE0),
    // 90
    E(0x90, "DB", 1, UNDOC|Z80, BYTE0), E(0x91, "DB", 1, UNDOC|Z80, BYTE0), E(0x92, "DB", 1, UNDOC|Z80, BYTE0), E(0x93, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x94, "SUB", 2, UNDOC|Z80, T("A"), T("IXH")), E(0x95, "SUB", 2, UNDOC|Z80, T("A"), T("IXL")), E(0x96, "SUB", 3, Z80, T("A"), XD), E(0x97, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x98, "DB", 1, UNDOC|Z80, BYTE0), E(0x99, "DB", 1, UNDOC|Z80, BYTE0), E(0x9A, "DB", 1, UNDOC|Z80, BYTE0), E(0x9B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x9C, "SBC", 2, UNDOC|Z80, T("A"), T("IXH")), E(0x9D, "SBC", 2, UNDOC|Z80, T("A"), T("IXL")), E(0x9E, "SBC", 3, Z80, T("A"), XD), E(0x9F, "DB", 1, UNDOC|Z80, BYTE0),
    // A0
    E(0xA0, "DB", 1, UNDOC|Z80, BYTE0), E(0xA1, "DB", 1, UNDOC|Z80, BYTE0), E(0xA2, "DB", 1, UNDOC|Z80, BYTE0), E(0xA3, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xA4, "AND", 2, UNDOC|Z80, T("A"), T("IXH")), E(0xA5, "AND", 2, UNDOC|Z80, T("A"), T("IXL")), E(0xA6, "AND", 3, Z80, T("A"), XD), E(0xA7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xA8, "DB", 1, UNDOC|Z80, BYTE0), E(0xA9, "DB", 1, UNDOC|Z80, BYTE0), E(0xAA, "DB", 1, UNDOC|Z80, BYTE0), E(0xAB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xAC, "XOR", 2, UNDOC|Z80, T("A"), T("IXH")), E(0xAD, "XOR", 2, UNDOC|Z80, T("A"), T("IXL")), E(0xAE, "XOR", 3, Z80, T("A"), XD), E(0xAF, "DB", 1, UNDOC|Z80, BYTE0),
    // B0
    E(0xB0, "DB", 1, UNDOC|Z80, BYTE0), E(0xB1, "DB", 1, UNDOC|Z80, BYTE0), E(0xB2, "DB", 1, UNDOC|Z80, BYTE0), E(0xB3, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xB4, "OR", 2, UNDOC|Z80, T("A"), T("IXH")), E(0xB5, "OR", 2, UNDOC|Z80, T("A"), T("IXL")), E(0xB6, "OR", 3, Z80, T("A"), XD), E(0xB7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xB8, "DB", 1, UNDOC|Z80, BYTE0), E(0xB9, "DB", 1, UNDOC|Z80, BYTE0), E(0xBA, "DB", 1, UNDOC|Z80, BYTE0), E(0xBB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xBC, "CP", 2, UNDOC|Z80, T("A"), T("IXH")), E(0xBD, "CP", 2, UNDOC|Z80, T("A"), T("IXL")), E(0xBE, "CP", 3, Z80, T("A"), XD), E(0xBF, "DB", 1, UNDOC|Z80, BYTE0),
    // C0
    E(0xC0, "DB", 1, UNDOC|Z80, BYTE0), E(0xC1, "DB", 1, UNDOC|Z80, BYTE0), E(0xC2, "DB", 1, UNDOC|Z80, BYTE0), E(0xC3, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xC4, "DB", 1, UNDOC|Z80, BYTE0), E(0xC5, "DB", 1, UNDOC|Z80, BYTE0), E(0xC6, "DB", 1, UNDOC|Z80, BYTE0), E(0xC7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xC8, "DB", 1, UNDOC|Z80, BYTE0), E(0xC9, "DB", 1, UNDOC|Z80, BYTE0), E(0xCA, "DB", 1, UNDOC|Z80, BYTE0), E(0xCB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xCC, "DB", 1, UNDOC|Z80, BYTE0), E(0xCD, "DB", 1, UNDOC|Z80, BYTE0), E(0xCE, "DB", 1, UNDOC|Z80, BYTE0), E(0xCF, "DB", 1, UNDOC|Z80, BYTE0),
    // D0
    E(0xD0, "DB", 1, UNDOC|Z80, BYTE0), E(0xD1, "DB", 1, UNDOC|Z80, BYTE0), E(0xD2, "DB", 1, UNDOC|Z80, BYTE0), E(0xD3, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xD4, "DB", 1, UNDOC|Z80, BYTE0), E(0xD5, "DB", 1, UNDOC|Z80, BYTE0), E(0xD6, "DB", 1, UNDOC|Z80, BYTE0), E(0xD7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xD8, "DB", 1, UNDOC|Z80, BYTE0), E(0xD9, "DB", 1, UNDOC|Z80, BYTE0), E(0xDA, "DB", 1, UNDOC|Z80, BYTE0), E(0xDB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xDC, "DB", 1, UNDOC|Z80, BYTE0), E(0xDD, "DB", 1, UNDOC|Z80, BYTE0), E(0xDE, "DB", 1, UNDOC|Z80, BYTE0), E(0xDF, "DB", 1, UNDOC|Z80, BYTE0),
    // E0
    E(0xE0, "DB", 1, UNDOC|Z80, BYTE0), E(0xE1, "POP", 2, Z80, T("IX")), E(0xE2, "DB", 1, UNDOC|Z80, BYTE0), E(0xE3, "EX", 2, Z80, T("(SP)"), T("IX")),
    E(0xE4, "DB", 1, UNDOC|Z80, BYTE0), E(0xE5, "PUSH", 2, Z80, T("IX")), E(0xE6, "DB", 1, UNDOC|Z80, BYTE0), E(0xE7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xE8, "DB", 1, UNDOC|Z80, BYTE0), E(0xE9, "JMP", 2, JUMP|Z80, T("(IX)")), E(0xEA, "DB", 1, UNDOC|Z80, BYTE0), E(0xEB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xEC, "DB", 1, UNDOC|Z80, BYTE0), E(0xED, "DB", 1, UNDOC|Z80, BYTE0), E(0xEE, "DB", 1, UNDOC|Z80, BYTE0), E(0xEF, "DB", 1, UNDOC|Z80, BYTE0),
    // F0
    E(0xF0, "DB", 1, UNDOC|Z80, BYTE0), E(0xF1, "DB", 1, UNDOC|Z80, BYTE0), E(0xF2, "DB", 1, UNDOC|Z80, BYTE0), E(0xF3, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xF4, "DB", 1, UNDOC|Z80, BYTE0), E(0xF5, "DB", 1, UNDOC|Z80, BYTE0), E(0xF6, "DB", 1, UNDOC|Z80, BYTE0), E(0xF7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xF8, "DB", 1, UNDOC|Z80, BYTE0), E(0xF9, "LD", 2, Z80, T("SP"), T("IX")), E(0xFA, "DB", 1, UNDOC|Z80, BYTE0), E(0xFB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xFC, "DB", 1, UNDOC|Z80, BYTE0), E(0xFD, "DB", 1, UNDOC|Z80, BYTE0), E(0xFE, "DB", 1, UNDOC|Z80, BYTE0), E(0xFF, "DB", 1, UNDOC|Z80, BYTE0),
};

// Z80, FD second byte.
const dis_entry dis_fd[256] = {
    // 00
    E(0x00, "DB", 1, UNDOC|Z80, BYTE0), E(0x01, "DB", 1, UNDOC|Z80, BYTE0), E(0x02, "DB", 1, UNDOC|Z80, BYTE0), E(0x03, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x04, "DB", 1, UNDOC|Z80, BYTE0), E(0x05, "DB", 1, UNDOC|Z80, BYTE0), E(0x06, "DB", 1, UNDOC|Z80, BYTE0), E(0x07, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x08, "DB", 1, UNDOC|Z80, BYTE0), E(0x09, "ADD", 2, Z80, T("IY"), T("BC")), E(0x0A, "DB", 1, UNDOC|Z80, BYTE0), E(0x0B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x0C, "DB", 1, UNDOC|Z80, BYTE0), E(0x0D, "DB", 1, UNDOC|Z80, BYTE0), E(0x0E, "DB", 1, UNDOC|Z80, BYTE0), E(0x0F, "DB", 1, UNDOC|Z80, BYTE0),
    // 10
    E(0x10, "DB", 1, UNDOC|Z80, BYTE0), E(0x11, "DB", 1, UNDOC|Z80, BYTE0), E(0x12, "DB", 1, UNDOC|Z80, BYTE0), E(0x13, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x14, "DB", 1, UNDOC|Z80, BYTE0), E(0x15, "DB", 1, UNDOC|Z80, BYTE0), E(0x16, "DB", 1, UNDOC|Z80, BYTE0), E(0x17, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x18, "DB", 1, UNDOC|Z80, BYTE0), E(0x19, "ADD", 2, Z80, T("IY"), T("DE")), E(0x1A, "DB", 1, UNDOC|Z80, BYTE0), E(0x1B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x1C, "DB", 1, UNDOC|Z80, BYTE0), E(0x1D, "DB", 1, UNDOC|Z80, BYTE0), E(0x1E, "DB", 1, UNDOC|Z80, BYTE0), E(0x1F, "DB", 1, UNDOC|Z80, BYTE0),
    // 20
    E(0x20, "DB", 1, UNDOC|Z80, BYTE0), E(0x21, "LD", 4, Z80, T("IY"), N16), E(0x22, "LD", 4, Z80, IND, T("IY")), E(0x23, "INC", 2, Z80, T("IY")),
    E(0x24, "INC", 2, UNDOC|Z80, T("IYH")), E(0x25, "DEC", 2, UNDOC|Z80, T("IYH")), E(0x26, "LD", 3, UNDOC|Z80, T("IYH"), N8), E(0x27, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x28, "DB", 1, UNDOC|Z80, BYTE0), E(0x29, "ADD", 2, Z80, T("IY"), T("IY")), E(0x2A, "LD", 4, Z80, T("IY"), IND), E(0x2B, "DEC", 2, Z80, T("IY")),
    E(0x2C, "INC", 2, UNDOC|Z80, T("IYL")), E(0x2D, "DEC", 2, UNDOC|Z80, T("IYL")), E(0x2E, "LD", 3, UNDOC|Z80, T("IYL"), N8), E(0x2F, "DB", 1, UNDOC|Z80, BYTE0),
    // 30
    E(0x30, "DB", 1, UNDOC|Z80, BYTE0), E(0x31, "DB", 1, UNDOC|Z80, BYTE0), E(0x32, "DB", 1, UNDOC|Z80, BYTE0), E(0x33, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x34, "INC", 3, Z80, YD), E(0x35, "DEC", 3, Z80, YD), E(0x36, "LD", 4, Z80, YD, N8), E(0x37, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x38, "DB", 1, UNDOC|Z80, BYTE0), E(0x39, "ADD", 2, Z80, T("IY"), T("SP")), E(0x3A, "DB", 1, UNDOC|Z80, BYTE0), E(0x3B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x3C, "DB", 1, UNDOC|Z80, BYTE0), E(0x3D, "DB", 1, UNDOC|Z80, BYTE0), E(0x3E, "DB", 1, UNDOC|Z80, BYTE0), E(0x3F, "DB", 1, UNDOC|Z80, BYTE0),
    // 40
    E(0x40, "DB", 1, UNDOC|Z80, BYTE0), E(0x41, "DB", 1, UNDOC|Z80, BYTE0), E(0x42, "DB", 1, UNDOC|Z80, BYTE0), E(0x43, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x44, "LD", 2, UNDOC|Z80, T("B"), T("IYH")), E(0x45, "LD", 2, UNDOC|Z80, T("B"), T("IYL")), E(0x46, "LD", 3, Z80, T("B"), YD), E(0x47, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x48, "DB", 1, UNDOC|Z80, BYTE0), E(0x49, "DB", 1, UNDOC|Z80, BYTE0), E(0x4A, "DB", 1, UNDOC|Z80, BYTE0), E(0x4B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x4C, "LD", 2, UNDOC|Z80, T("C"), T("IYH")), E(0x4D, "LD", 2, UNDOC|Z80, T("C"), T("IYL")), E(0x4E, "LD", 3, Z80, T("C"), YD), E(0x4F, "DB", 1, UNDOC|Z80, BYTE0),
    // 50
    E(0x50, "DB", 1, UNDOC|Z80, BYTE0), E(0x51, "DB", 1, UNDOC|Z80, BYTE0), E(0x52, "DB", 1, UNDOC|Z80, BYTE0), E(0x53, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x54, "LD", 2, UNDOC|Z80, T("D"), T("IYH")), E(0x55, "LD", 2, UNDOC|Z80, T("D"), T("IYL")), E(0x56, "LD", 3, Z80, T("D"), YD), E(0x57, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x58, "DB", 1, UNDOC|Z80, BYTE0), E(0x59, "DB", 1, UNDOC|Z80, BYTE0), E(0x5A, "DB", 1, UNDOC|Z80, BYTE0), E(0x5B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x5C, "LD", 2, UNDOC|Z80, T("E"), T("IYH")), E(0x5D, "LD", 2, UNDOC|Z80, T("E"), T("IYL")), E(0x5E, "LD", 3, Z80, T("E"), YD), E(0x5F, "DB", 1, UNDOC|Z80, BYTE0),
    // 60
    E(0x60, "LD", 2, UNDOC|Z80, T("IYH"), T("B")), E(0x61, "LD", 2, UNDOC|Z80, T("IYH"), T("C")), E(0x62, "LD", 2, UNDOC|Z80, T("IYH"), T("D")), E(0x63, "LD", 2, UNDOC|Z80, T("IYH"), T("E")),
    E(0x64, "LD", 2, UNDOC|Z80, T("IYH"), T("IYH")), E(0x65, "LD", 2, UNDOC|Z80, T("IYH"), T("IYL")), E(0x66, "LD", 3, Z80, T("H"), YD), E(0x67, "LD", 2, UNDOC|Z80, T("IYH"), T("A")),
    E(0x68, "LD", 2, UNDOC|Z80, T("IYL"), T("B")), E(0x69, "LD", 2, UNDOC|Z80, T("IYL"), T("C")), E(0x6A, "LD", 2, UNDOC|Z80, T("IYL"), T("D")), E(0x6B, "LD", 2, UNDOC|Z80, T("IYL"), T("E")),
    E(0x6C, "LD", 2, UNDOC|Z80, T("IYL"), T("IYH")), E(0x6D, "LD", 2, UNDOC|Z80, T("IYL"), T("IYL")), E(0x6E, "LD", 3, Z80, T("L"), YD), E(0x6F, "LD", 2, UNDOC|Z80, T("IYL"), T("A")),
    // 70
    E(0x70, "LD", 3, Z80, YD, T("B")), E(0x71, "LD", 3, Z80, YD, T("C")), E(0x72, "LD", 3, Z80, YD, T("D")), E(0x73, "LD", 3, Z80, YD, T("E")),
    E(0x74, "LD", 3, Z80, YD, T("H")), E(0x75, "LD", 3, Z80, YD, T("L")), E(0x76, "DB", 1, UNDOC|Z80, BYTE0), E(0x77, "LD", 3, Z80, YD, T("A")),
    E(0x78, "DB", 1, UNDOC|Z80, BYTE0), E(0x79, "DB", 1, UNDOC|Z80, BYTE0), E(0x7A, "DB", 1, UNDOC|Z80, BYTE0), E(0x7B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x7C, "LD", 2, UNDOC|Z80, T("A"), T("IYH")), E(0x7D, "LD", 2, UNDOC|Z80, T("A"), T("IYL")), E(0x7E, "LD", 3, Z80, T("A"), YD), E(0x7F, "DB", 1, UNDOC|Z80, BYTE0),
    // 80
    E(0x80, "DB", 1, UNDOC|Z80, BYTE0), E(0x81, "DB", 1, UNDOC|Z80, BYTE0), E(0x82, "DB", 1, UNDOC|Z80, BYTE0), E(0x83, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x84, "ADD", 2, UNDOC|Z80, T("A"), T("IYH")), E(0x85, "ADD", 2, UNDOC|Z80, T("A"), T("IYL")), E(0x86, "ADD", 3, Z80, T("A"), YD), E(0x87, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x88, "DB", 1, UNDOC|Z80, BYTE0), E(0x89, "DB", 1, UNDOC|Z80, BYTE0), E(0x8A, "DB", 1, UNDOC|Z80, BYTE0), E(0x8B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x8C, "ADC", 2, UNDOC|Z80, T("A"), T("IYH")), E(0x8D, "ADC", 2, UNDOC|Z80, T("A"), T("IYL")), E(0x8E, "ADC", 3, Z80, T("A"), YD), E(0x8F, "DB", 1, UNDOC|Z80, BYTE0),
    // 90
    E(0x90, "DB", 1, UNDOC|Z80, BYTE0), E(0x91, "DB", 1, UNDOC|Z80, BYTE0), E(0x92, "DB", 1, UNDOC|Z80, BYTE0), E(0x93, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x94, "SUB", 2, UNDOC|Z80, T("A"), T("IYH")), E(0x95, "SUB", 2, UNDOC|Z80, T("A"), T("IYL")), E(0x96, "SUB", 3, Z80, T("A"), YD), E(0x97, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x98, "DB", 1, UNDOC|Z80, BYTE0), E(0x99, "DB", 1, UNDOC|Z80, BYTE0), E(0x9A, "DB", 1, UNDOC|Z80, BYTE0), E(0x9B, "DB", 1, UNDOC|Z80, BYTE0),
    E(0x9C, "SBC", 2, UNDOC|Z80, T("A"), T("IYH")), E(0x9D, "SBC", 2, UNDOC|Z80, T("A"), T("IYL")), E(0x9E, "SBC", 3, Z80, T("A"), YD), E(0x9F, "DB", 1, UNDOC|Z80, BYTE0),
    // A0
    E(0xA0, "DB", 1, UNDOC|Z80, BYTE0), E(0xA1, "DB", 1, UNDOC|Z80, BYTE0), E(0xA2, "DB", 1, UNDOC|Z80, BYTE0), E(0xA3, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xA4, "AND", 2, UNDOC|Z80, T("A"), T("IYH")), E(0xA5, "AND", 2, UNDOC|Z80, T("A"), T("IYL")), E(0xA6, "AND", 3, Z80, T("A"), YD), E(0xA7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xA8, "DB", 1, UNDOC|Z80, BYTE0), E(0xA9, "DB", 1, UNDOC|Z80, BYTE0), E(0xAA, "DB", 1, UNDOC|Z80, BYTE0), E(0xAB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xAC, "XOR", 2, UNDOC|Z80, T("A"), T("IYH")), E(0xAD, "XOR", 2, UNDOC|Z80, T("A"), T("IYL")), E(0xAE, "XOR", 3, Z80, T("A"), YD), E(0xAF, "DB", 1, UNDOC|Z80, BYTE0),
    // B0
    E(0xB0, "DB", 1, UNDOC|Z80, BYTE0), E(0xB1, "DB", 1, UNDOC|Z80, BYTE0), E(0xB2, "DB", 1, UNDOC|Z80, BYTE0), E(0xB3, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xB4, "OR", 2, UNDOC|Z80, T("A"), T("IYH")), E(0xB5, "OR", 2, UNDOC|Z80, T("A"), T("IYL")), E(0xB6, "OR", 3, Z80, T("A"), YD), E(0xB7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xB8, "DB", 1, UNDOC|Z80, BYTE0), E(0xB9, "DB", 1, UNDOC|Z80, BYTE0), E(0xBA, "DB", 1, UNDOC|Z80, BYTE0), E(0xBB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xBC, "CP", 2, UNDOC|Z80, T("A"), T("IYH")), E(0xBD, "CP", 2, UNDOC|Z80, T("A"), T("IYL")), E(0xBE, "CP", 3, Z80, T("A"), YD), E(0xBF, "DB", 1, UNDOC|Z80, BYTE0),
    // C0
    E(0xC0, "DB", 1, UNDOC|Z80, BYTE0), E(0xC1, "DB", 1, UNDOC|Z80, BYTE0), E(0xC2, "DB", 1, UNDOC|Z80, BYTE0), E(0xC3, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xC4, "DB", 1, UNDOC|Z80, BYTE0), E(0xC5, "DB", 1, UNDOC|Z80, BYTE0), E(0xC6, "DB", 1, UNDOC|Z80, BYTE0), E(0xC7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xC8, "DB", 1, UNDOC|Z80, BYTE0), E(0xC9, "DB", 1, UNDOC|Z80, BYTE0), E(0xCA, "DB", 1, UNDOC|Z80, BYTE0), E(0xCB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xCC, "DB", 1, UNDOC|Z80, BYTE0), E(0xCD, "DB", 1, UNDOC|Z80, BYTE0), E(0xCE, "DB", 1, UNDOC|Z80, BYTE0), E(0xCF, "DB", 1, UNDOC|Z80, BYTE0),
    // D0
    E(0xD0, "DB", 1, UNDOC|Z80, BYTE0), E(0xD1, "DB", 1, UNDOC|Z80, BYTE0), E(0xD2, "DB", 1, UNDOC|Z80, BYTE0), E(0xD3, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xD4, "DB", 1, UNDOC|Z80, BYTE0), E(0xD5, "DB", 1, UNDOC|Z80, BYTE0), E(0xD6, "DB", 1, UNDOC|Z80, BYTE0), E(0xD7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xD8, "DB", 1, UNDOC|Z80, BYTE0), E(0xD9, "DB", 1, UNDOC|Z80, BYTE0), E(0xDA, "DB", 1, UNDOC|Z80, BYTE0), E(0xDB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xDC, "DB", 1, UNDOC|Z80, BYTE0), E(0xDD, "DB", 1, UNDOC|Z80, BYTE0), E(0xDE, "DB", 1, UNDOC|Z80, BYTE0), E(0xDF, "DB", 1, UNDOC|Z80, BYTE0),
    // E0
    E(0xE0, "DB", 1, UNDOC|Z80, BYTE0), E(0xE1, "POP", 2, Z80, T("IY")), E(0xE2, "DB", 1, UNDOC|Z80, BYTE0), E(0xE3, "EX", 2, Z80, T("(SP)"), T("IY")),
    E(0xE4, "DB", 1, UNDOC|Z80, BYTE0), E(0xE5, "PUSH", 2, Z80, T("IY")), E(0xE6, "DB", 1, UNDOC|Z80, BYTE0), E(0xE7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xE8, "DB", 1, UNDOC|Z80, BYTE0), E(0xE9, "JMP", 2, JUMP|Z80, T("(IY)")), E(0xEA, "DB", 1, UNDOC|Z80, BYTE0), E(0xEB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xEC, "DB", 1, UNDOC|Z80, BYTE0), E(0xED, "DB", 1, UNDOC|Z80, BYTE0), E(0xEE, "DB", 1, UNDOC|Z80, BYTE0), E(0xEF, "DB", 1, UNDOC|Z80, BYTE0),
    // F0
    E(0xF0, "DB", 1, UNDOC|Z80, BYTE0), E(0xF1, "DB", 1, UNDOC|Z80, BYTE0), E(0xF2, "DB", 1, UNDOC|Z80, BYTE0), E(0xF3, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xF4, "DB", 1, UNDOC|Z80, BYTE0), E(0xF5, "DB", 1, UNDOC|Z80, BYTE0), E(0xF6, "DB", 1, UNDOC|Z80, BYTE0), E(0xF7, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xF8, "DB", 1, UNDOC|Z80, BYTE0), E(0xF9, "LD", 2, Z80, T("SP"), T("IY")), E(0xFA, "DB", 1, UNDOC|Z80, BYTE0), E(0xFB, "DB", 1, UNDOC|Z80, BYTE0),
    E(0xFC, "DB", 1, UNDOC|Z80, BYTE0), E(0xFD, "DB", 1, UNDOC|Z80, BYTE0), E(0xFE, "DB", 1, UNDOC|Z80, BYTE0), E(0xFF, "DB", 1, UNDOC|Z80, BYTE0),
};

// Z80, DD CB d op: the operation byte.
const dis_entry dis_ddcb[256] = {
    // 00
    E(0x00, "RLC", 4, UNDOC|Z80, XR("B")), E(0x01, "RLC", 4, UNDOC|Z80, XR("C")), E(0x02, "RLC", 4, UNDOC|Z80, XR("D")), E(0x03, "RLC", 4, UNDOC|Z80, XR("E")),
    E(0x04, "RLC", 4, UNDOC|Z80, XR("H")), E(0x05, "RLC", 4, UNDOC|Z80, XR("L")), E(0x06, "RLC", 4, Z80, XD), E(0x07, "RLC", 4, UNDOC|Z80, XR("A")),
    E(0x08, "RRC", 4, UNDOC|Z80, XR("B")), E(0x09, "RRC", 4, UNDOC|Z80, XR("C")), E(0x0A, "RRC", 4, UNDOC|Z80, XR("D")), E(0x0B, "RRC", 4, UNDOC|Z80, XR("E")),
    E(0x0C, "RRC", 4, UNDOC|Z80, XR("H")), E(0x0D, "RRC", 4, UNDOC|Z80, XR("L")), E(0x0E, "RRC", 4, Z80, XD), E(0x0F, "RRC", 4, UNDOC|Z80, XR("A")),
    // 10
    E(0x10, "RL", 4, UNDOC|Z80, XR("B")), E(0x11, "RL", 4, UNDOC|Z80, XR("C")), E(0x12, "RL", 4, UNDOC|Z80, XR("D")), E(0x13, "RL", 4, UNDOC|Z80, XR("E")),
    E(0x14, "RL", 4, UNDOC|Z80, XR("H")), E(0x15, "RL", 4, UNDOC|Z80, XR("L")), E(0x16, "RL", 4, Z80, XD), E(0x17, "RL", 4, UNDOC|Z80, XR("A")),
    E(0x18, "RR", 4, UNDOC|Z80, XR("B")), E(0x19, "RR", 4, UNDOC|Z80, XR("C")), E(0x1A, "RR", 4, UNDOC|Z80, XR("D")), E(0x1B, "RR", 4, UNDOC|Z80, XR("E")),
    E(0x1C, "RR", 4, UNDOC|Z80, XR("H")), E(0x1D, "RR", 4, UNDOC|Z80, XR("L")), E(0x1E, "RR", 4, Z80, XD), E(0x1F, "RR", 4, UNDOC|Z80, XR("A")),
    // 20
    E(0x20, "SLA", 4, UNDOC|Z80, XR("B")), E(0x21, "SLA", 4, UNDOC|Z80, XR("C")), E(0x22, "SLA", 4, UNDOC|Z80, XR("D")), E(0x23, "SLA", 4, UNDOC|Z80, XR("E")),
    E(0x24, "SLA", 4, UNDOC|Z80, XR("H")), E(0x25, "SLA", 4, UNDOC|Z80, XR("L")), E(0x26, "SLA", 4, Z80, XD), E(0x27, "SLA", 4, UNDOC|Z80, XR("A")),
    E(0x28, "SRA", 4, UNDOC|Z80, XR("B")), E(0x29, "SRA", 4, UNDOC|Z80, XR("C")), E(0x2A, "SRA", 4, UNDOC|Z80, XR("D")), E(0x2B, "SRA", 4, UNDOC|Z80, XR("E")),
    E(0x2C, "SRA", 4, UNDOC|Z80, XR("H")), E(0x2D, "SRA", 4, UNDOC|Z80, XR("L")), E(0x2E, "SRA", 4, Z80, XD), E(0x2F, "SRA", 4, UNDOC|Z80, XR("A")),
    // 30
    E(0x30, "SLL", 4, UNDOC|Z80, XR("B")), E(0x31, "SLL", 4, UNDOC|Z80, XR("C")), E(0x32, "SLL", 4, UNDOC|Z80, XR("D")), E(0x33, "SLL", 4, UNDOC|Z80, XR("E")),
    E(0x34, "SLL", 4, UNDOC|Z80, XR("H")), E(0x35, "SLL", 4, UNDOC|Z80, XR("L")), E(0x36, "SLL", 4, UNDOC|Z80, XD), E(0x37, "SLL", 4, UNDOC|Z80, XR("A")),
    E(0x38, "SRL", 4, UNDOC|Z80, XR("B")), E(0x39, "SRL", 4, UNDOC|Z80, XR("C")), E(0x3A, "SRL", 4, UNDOC|Z80, XR("D")), E(0x3B, "SRL", 4, UNDOC|Z80, XR("E")),
    E(0x3C, "SRL", 4, UNDOC|Z80, XR("H")), E(0x3D, "SRL", 4, UNDOC|Z80, XR("L")), E(0x3E, "SRL", 4, Z80, XD), E(0x3F, "SRL", 4, UNDOC|Z80, XR("A")),
    // 40
    E(0x40, "BIT", 4, UNDOC|Z80, T("0"), XD), E(0x41, "BIT", 4, UNDOC|Z80, T("0"), XD), E(0x42, "BIT", 4, UNDOC|Z80, T("0"), XD), E(0x43, "BIT", 4, UNDOC|Z80, T("0"), XD),
    E(0x44, "BIT", 4, UNDOC|Z80, T("0"), XD), E(0x45, "BIT", 4, UNDOC|Z80, T("0"), XD), E(0x46, "BIT", 4, Z80, T("0"), XD), E(0x47, "BIT", 4, UNDOC|Z80, T("0"), XD),
    E(0x48, "BIT", 4, UNDOC|Z80, T("1"), XD), E(0x49, "BIT", 4, UNDOC|Z80, T("1"), XD), E(0x4A, "BIT", 4, UNDOC|Z80, T("1"), XD), E(0x4B, "BIT", 4, UNDOC|Z80, T("1"), XD),
    E(0x4C, "BIT", 4, UNDOC|Z80, T("1"), XD), E(0x4D, "BIT", 4, UNDOC|Z80, T("1"), XD), E(0x4E, "BIT", 4, Z80, T("1"), XD), E(0x4F, "BIT", 4, UNDOC|Z80, T("1"), XD),
    // 50
    E(0x50, "BIT", 4, UNDOC|Z80, T("2"), XD), E(0x51, "BIT", 4, UNDOC|Z80, T("2"), XD), E(0x52, "BIT", 4, UNDOC|Z80, T("2"), XD), E(0x53, "BIT", 4, UNDOC|Z80, T("2"), XD),
    E(0x54, "BIT", 4, UNDOC|Z80, T("2"), XD), E(0x55, "BIT", 4, UNDOC|Z80, T("2"), XD), E(0x56, "BIT", 4, Z80, T("2"), XD), E(0x57, "BIT", 4, UNDOC|Z80, T("2"), XD),
    E(0x58, "BIT", 4, UNDOC|Z80, T("3"), XD), E(0x59, "BIT", 4, UNDOC|Z80, T("3"), XD), E(0x5A, "BIT", 4, UNDOC|Z80, T("3"), XD), E(0x5B, "BIT", 4, UNDOC|Z80, T("3"), XD),
    E(0x5C, "BIT", 4, UNDOC|Z80, T("3"), XD), E(0x5D, "BIT", 4, UNDOC|Z80, T("3"), XD), E(0x5E, "BIT", 4, Z80, T("3"), XD), E(0x5F, "BIT", 4, UNDOC|Z80, T("3"), XD),
    // 60
    E(0x60, "BIT", 4, UNDOC|Z80, T("4"), XD), E(0x61, "BIT", 4, UNDOC|Z80, T("4"), XD), E(0x62, "BIT", 4, UNDOC|Z80, T("4"), XD), E(0x63, "BIT", 4, UNDOC|Z80, T("4"), XD),
    E(0x64, "BIT", 4, UNDOC|Z80, T("4"), XD), E(0x65, "BIT", 4, UNDOC|Z80, T("4"), XD), E(0x66, "BIT", 4, Z80, T("4"), XD), E(0x67, "BIT", 4, UNDOC|Z80, T("4"), XD),
    E(0x68, "BIT", 4, UNDOC|Z80, T("5"), XD), E(0x69, "BIT", 4, UNDOC|Z80, T("5"), XD), E(0x6A, "BIT", 4, UNDOC|Z80, T("5"), XD), E(0x6B, "BIT", 4, UNDOC|Z80, T("5"), XD),
    E(0x6C, "BIT", 4, UNDOC|Z80, T("5"), XD), E(0x6D, "BIT", 4, UNDOC|Z80, T("5"), XD), E(0x6E, "BIT", 4, Z80, T("5"), XD), E(0x6F, "BIT", 4, UNDOC|Z80, T("5"), XD),
    // 70
    E(0x70, "BIT", 4, UNDOC|Z80, T("6"), XD), E(0x71, "BIT", 4, UNDOC|Z80, T("6"), XD), E(0x72, "BIT", 4, UNDOC|Z80, T("6"), XD), E(0x73, "BIT", 4, UNDOC|Z80, T("6"), XD),
    E(0x74, "BIT", 4, UNDOC|Z80, T("6"), XD), E(0x75, "BIT", 4, UNDOC|Z80, T("6"), XD), E(0x76, "BIT", 4, Z80, T("6"), XD), E(0x77, "BIT", 4, UNDOC|Z80, T("6"), XD),
    E(0x78, "BIT", 4, UNDOC|Z80, T("7"), XD), E(0x79, "BIT", 4, UNDOC|Z80, T("7"), XD), E(0x7A, "BIT", 4, UNDOC|Z80, T("7"), XD), E(0x7B, "BIT", 4, UNDOC|Z80, T("7"), XD),
    E(0x7C, "BIT", 4, UNDOC|Z80, T("7"), XD), E(0x7D, "BIT", 4, UNDOC|Z80, T("7"), XD), E(0x7E, "BIT", 4, Z80, T("7"), XD), E(0x7F, "BIT", 4, UNDOC|Z80, T("7"), XD),
    // 80
    E(0x80, "RES", 4, UNDOC|Z80, T("0"), XR("B")), E(0x81, "RES", 4, UNDOC|Z80, T("0"), XR("C")), E(0x82, "RES", 4, UNDOC|Z80, T("0"), XR("D")), E(0x83, "RES", 4, UNDOC|Z80, T("0"), XR("E")),
    E(0x84, "RES", 4, UNDOC|Z80, T("0"), XR("H")), E(0x85, "RES", 4, UNDOC|Z80, T("0"), XR("L")), E(0x86, "RES", 4, Z80, T("0"), XD), E(0x87, "RES", 4, UNDOC|Z80, T("0"), XR("A")),
    E(0x88, "RES", 4, UNDOC|Z80, T("1"), XR("B")), E(0x89, "RES", 4, UNDOC|Z80, T("1"), XR("C")), E(0x8A, "RES", 4, UNDOC|Z80, T("1"), XR("D")), E(0x8B, "RES", 4, UNDOC|Z80, T("1"), XR("E")),
    E(0x8C, "RES", 4, UNDOC|Z80, T("1"), XR("H")), E(0x8D, "RES", 4, UNDOC|Z80, T("1"), XR("L")), E(0x8E, "RES", 4, Z80, T("1"), XD), E(0x8F, "RES", 4, UNDOC|Z80, T("1"), XR("A")),
    // 90
    E(0x90, "RES", 4, UNDOC|Z80, T("2"), XR("B")), E(0x91, "RES", 4, UNDOC|Z80, T("2"), XR("C")), E(0x92, "RES", 4, UNDOC|Z80, T("2"), XR("D")), E(0x93, "RES", 4, UNDOC|Z80, T("2"), XR("E")),
    E(0x94, "RES", 4, UNDOC|Z80, T("2"), XR("H")), E(0x95, "RES", 4, UNDOC|Z80, T("2"), XR("L")), E(0x96, "RES", 4, Z80, T("2"), XD), E(0x97, "RES", 4, UNDOC|Z80, T("2"), XR("A")),
    E(0x98, "RES", 4, UNDOC|Z80, T("3"), XR("B")), E(0x99, "RES", 4, UNDOC|Z80, T("3"), XR("C")), E(0x9A, "RES", 4, UNDOC|Z80, T("3"), XR("D")), E(0x9B, "RES", 4, UNDOC|Z80, T("3"), XR("E")),
    E(0x9C, "RES", 4, UNDOC|Z80, T("3"), XR("H")), E(0x9D, "RES", 4, UNDOC|Z80, T("3"), XR("L")), E(0x9E, "RES", 4, Z80, T("3"), XD), E(0x9F, "RES", 4, UNDOC|Z80, T("3"), XR("A")),
    // A0
    E(0xA0, "RES", 4, UNDOC|Z80, T("4"), XR("B")), E(0xA1, "RES", 4, UNDOC|Z80, T("4"), XR("C")), E(0xA2, "RES", 4, UNDOC|Z80, T("4"), XR("D")), E(0xA3, "RES", 4, UNDOC|Z80, T("4"), XR("E")),
    E(0xA4, "RES", 4, UNDOC|Z80, T("4"), XR("H")), E(0xA5, "RES", 4, UNDOC|Z80, T("4"), XR("L")), E(0xA6, "RES", 4, Z80, T("4"), XD), E(0xA7, "RES", 4, UNDOC|Z80, T("4"), XR("A")),
    E(0xA8, "RES", 4, UNDOC|Z80, T("5"), XR("B")), E(0xA9, "RES", 4, UNDOC|Z80, T("5"), XR("C")), E(0xAA, "RES", 4, UNDOC|Z80, T("5"), XR("D")), E(0xAB, "RES", 4, UNDOC|Z80, T("5"), XR("E")),
    E(0xAC, "RES", 4, UNDOC|Z80, T("5"), XR("H")), E(0xAD, "RES", 4, UNDOC|Z80, T("5"), XR("L")), E(0xAE, "RES", 4, Z80, T("5"), XD), E(0xAF, "RES", 4, UNDOC|Z80, T("5"), XR("A")),
    // B0
    E(0xB0, "RES", 4, UNDOC|Z80, T("6"), XR("B")), E(0xB1, "RES", 4, UNDOC|Z80, T("6"), XR("C")), E(0xB2, "RES", 4, UNDOC|Z80, T("6"), XR("D")), E(0xB3, "RES", 4, UNDOC|Z80, T("6"), XR("E")),
    E(0xB4, "RES", 4, UNDOC|Z80, T("6"), XR("H")), E(0xB5, "RES", 4, UNDOC|Z80, T("6"), XR("L")), E(0xB6, "RES", 4, Z80, T("6"), XD), E(0xB7, "RES", 4, UNDOC|Z80, T("6"), XR("A")),
    E(0xB8, "RES", 4, UNDOC|Z80, T("7"), XR("B")), E(0xB9, "RES", 4, UNDOC|Z80, T("7"), XR("C")), E(0xBA, "RES", 4, UNDOC|Z80, T("7"), XR("D")), E(0xBB, "RES", 4, UNDOC|Z80, T("7"), XR("E")),
    E(0xBC, "RES", 4, UNDOC|Z80, T("7"), XR("H")), E(0xBD, "RES", 4, UNDOC|Z80, T("7"), XR("L")), E(0xBE, "RES", 4, Z80, T("7"), XD), E(0xBF, "RES", 4, UNDOC|Z80, T("7"), XR("A")),
    // C0
    E(0xC0, "SET", 4, UNDOC|Z80, T("0"), XR("B")), E(0xC1, "SET", 4, UNDOC|Z80, T("0"), XR("C")), E(0xC2, "SET", 4, UNDOC|Z80, T("0"), XR("D")), E(0xC3, "SET", 4, UNDOC|Z80, T("0"), XR("E")),
    E(0xC4, "SET", 4, UNDOC|Z80, T("0"), XR("H")), E(0xC5, "SET", 4, UNDOC|Z80, T("0"), XR("L")), E(0xC6, "SET", 4, Z80, T("0"), XD), E(0xC7, "SET", 4, UNDOC|Z80, T("0"), XR("A")),
    E(0xC8, "SET", 4, UNDOC|Z80, T("1"), XR("B")), E(0xC9, "SET", 4, UNDOC|Z80, T("1"), XR("C")), E(0xCA, "SET", 4, UNDOC|Z80, T("1"), XR("D")), E(0xCB, "SET", 4, UNDOC|Z80, T("1"), XR("E")),
    E(0xCC, "SET", 4, UNDOC|Z80, T("1"), XR("H")), E(0xCD, "SET", 4, UNDOC|Z80, T("1"), XR("L")), E(0xCE, "SET", 4, Z80, T("1"), XD), E(0xCF, "SET", 4, UNDOC|Z80, T("1"), XR("A")),
    // D0
    E(0xD0, "SET", 4, UNDOC|Z80, T("2"), XR("B")), E(0xD1, "SET", 4, UNDOC|Z80, T("2"), XR("C")), E(0xD2, "SET", 4, UNDOC|Z80, T("2"), XR("D")), E(0xD3, "SET", 4, UNDOC|Z80, T("2"), XR("E")),
    E(0xD4, "SET", 4, UNDOC|Z80, T("2"), XR("H")), E(0xD5, "SET", 4, UNDOC|Z80, T("2"), XR("L")), E(0xD6, "SET", 4, Z80, T("2"), XD), E(0xD7, "SET", 4, UNDOC|Z80, T("2"), XR("A")),
    E(0xD8, "SET", 4, UNDOC|Z80, T("3"), XR("B")), E(0xD9, "SET", 4, UNDOC|Z80, T("3"), XR("C")), E(0xDA, "SET", 4, UNDOC|Z80, T("3"), XR("D")), E(0xDB, "SET", 4, UNDOC|Z80, T("3"), XR("E")),
    E(0xDC, "SET", 4, UNDOC|Z80, T("3"), XR("H")), E(0xDD, "SET", 4, UNDOC|Z80, T("3"), XR("L")), E(0xDE, "SET", 4, Z80, T("3"), XD), E(0xDF, "SET", 4, UNDOC|Z80, T("3"), XR("A")),
    // E0
    E(0xE0, "SET", 4, UNDOC|Z80, T("4"), XR("B")), E(0xE1, "SET", 4, UNDOC|Z80, T("4"), XR("C")), E(0xE2, "SET", 4, UNDOC|Z80, T("4"), XR("D")), E(0xE3, "SET", 4, UNDOC|Z80, T("4"), XR("E")),
    E(0xE4, "SET", 4, UNDOC|Z80, T("4"), XR("H")), E(0xE5, "SET", 4, UNDOC|Z80, T("4"), XR("L")), E(0xE6, "SET", 4, Z80, T("4"), XD), E(0xE7, "SET", 4, UNDOC|Z80, T("4"), XR("A")),
    E(0xE8, "SET", 4, UNDOC|Z80, T("5"), XR("B")), E(0xE9, "SET", 4, UNDOC|Z80, T("5"), XR("C")), E(0xEA, "SET", 4, UNDOC|Z80, T("5"), XR("D")), E(0xEB, "SET", 4, UNDOC|Z80, T("5"), XR("E")),
    E(0xEC, "SET", 4, UNDOC|Z80, T("5"), XR("H")), E(0xED, "SET", 4, UNDOC|Z80, T("5"), XR("L")), E(0xEE, "SET", 4, Z80, T("5"), XD), E(0xEF, "SET", 4, UNDOC|Z80, T("5"), XR("A")),
    // F0
    E(0xF0, "SET", 4, UNDOC|Z80, T("6"), XR("B")), E(0xF1, "SET", 4, UNDOC|Z80, T("6"), XR("C")), E(0xF2, "SET", 4, UNDOC|Z80, T("6"), XR("D")), E(0xF3, "SET", 4, UNDOC|Z80, T("6"), XR("E")),
    E(0xF4, "SET", 4, UNDOC|Z80, T("6"), XR("H")), E(0xF5, "SET", 4, UNDOC|Z80, T("6"), XR("L")), E(0xF6, "SET", 4, Z80, T("6"), XD), E(0xF7, "SET", 4, UNDOC|Z80, T("6"), XR("A")),
    E(0xF8, "SET", 4, UNDOC|Z80, T("7"), XR("B")), E(0xF9, "SET", 4, UNDOC|Z80, T("7"), XR("C")), E(0xFA, "SET", 4, UNDOC|Z80, T("7"), XR("D")), E(0xFB, "SET", 4, UNDOC|Z80, T("7"), XR("E")),
    E(0xFC, "SET", 4, UNDOC|Z80, T("7"), XR("H")), E(0xFD, "SET", 4, UNDOC|Z80, T("7"), XR("L")), E(0xFE, "SET", 4, Z80, T("7"), XD), E(0xFF, "SET", 4, UNDOC|Z80, T("7"), XR("A")),
};

// Z80, FD CB d op: the operation byte.
const dis_entry dis_fdcb[256] = {
    // 00
    E(0x00, "RLC", 4, UNDOC|Z80, YR("B")), E(0x01, "RLC", 4, UNDOC|Z80, YR("C")), E(0x02, "RLC", 4, UNDOC|Z80, YR("D")), E(0x03, "RLC", 4, UNDOC|Z80, YR("E")),
    E(0x04, "RLC", 4, UNDOC|Z80, YR("H")), E(0x05, "RLC", 4, UNDOC|Z80, YR("L")), E(0x06, "RLC", 4, Z80, YD), E(0x07, "RLC", 4, UNDOC|Z80, YR("A")),
    E(0x08, "RRC", 4, UNDOC|Z80, YR("B")), E(0x09, "RRC", 4, UNDOC|Z80, YR("C")), E(0x0A, "RRC", 4, UNDOC|Z80, YR("D")), E(0x0B, "RRC", 4, UNDOC|Z80, YR("E")),
    E(0x0C, "RRC", 4, UNDOC|Z80, YR("H")), E(0x0D, "RRC", 4, UNDOC|Z80, YR("L")), E(0x0E, "RRC", 4, Z80, YD), E(0x0F, "RRC", 4, UNDOC|Z80, YR("A")),
    // 10
    E(0x10, "RL", 4, UNDOC|Z80, YR("B")), E(0x11, "RL", 4, UNDOC|Z80, YR("C")), E(0x12, "RL", 4, UNDOC|Z80, YR("D")), E(0x13, "RL", 4, UNDOC|Z80, YR("E")),
    E(0x14, "RL", 4, UNDOC|Z80, YR("H")), E(0x15, "RL", 4, UNDOC|Z80, YR("L")), E(0x16, "RL", 4, Z80, YD), E(0x17, "RL", 4, UNDOC|Z80, YR("A")),
    E(0x18, "RR", 4, UNDOC|Z80, YR("B")), E(0x19, "RR", 4, UNDOC|Z80, YR("C")), E(0x1A, "RR", 4, UNDOC|Z80, YR("D")), E(0x1B, "RR", 4, UNDOC|Z80, YR("E")),
    E(0x1C, "RR", 4, UNDOC|Z80, YR("H")), E(0x1D, "RR", 4, UNDOC|Z80, YR("L")), E(0x1E, "RR", 4, Z80, YD), E(0x1F, "RR", 4, UNDOC|Z80, YR("A")),
    // 20
    E(0x20, "SLA", 4, UNDOC|Z80, YR("B")), E(0x21, "SLA", 4, UNDOC|Z80, YR("C")), E(0x22, "SLA", 4, UNDOC|Z80, YR("D")), E(0x23, "SLA", 4, UNDOC|Z80, YR("E")),
    E(0x24, "SLA", 4, UNDOC|Z80, YR("H")), E(0x25, "SLA", 4, UNDOC|Z80, YR("L")), E(0x26, "SLA", 4, Z80, YD), E(0x27, "SLA", 4, UNDOC|Z80, YR("A")),
    E(0x28, "SRA", 4, UNDOC|Z80, YR("B")), E(0x29, "SRA", 4, UNDOC|Z80, YR("C")), E(0x2A, "SRA", 4, UNDOC|Z80, YR("D")), E(0x2B, "SRA", 4, UNDOC|Z80, YR("E")),
    E(0x2C, "SRA", 4, UNDOC|Z80, YR("H")), E(0x2D, "SRA", 4, UNDOC|Z80, YR("L")), E(0x2E, "SRA", 4, Z80, YD), E(0x2F, "SRA", 4, UNDOC|Z80, YR("A")),
    // 30
    E(0x30, "SLL", 4, UNDOC|Z80, YR("B")), E(0x31, "SLL", 4, UNDOC|Z80, YR("C")), E(0x32, "SLL", 4, UNDOC|Z80, YR("D")), E(0x33, "SLL", 4, UNDOC|Z80, YR("E")),
    E(0x34, "SLL", 4, UNDOC|Z80, YR("H")), E(0x35, "SLL", 4, UNDOC|Z80, YR("L")), E(0x36, "SLL", 4, UNDOC|Z80, YD), E(0x37, "SLL", 4, UNDOC|Z80, YR("A")),
    E(0x38, "SRL", 4, UNDOC|Z80, YR("B")), E(0x39, "SRL", 4, UNDOC|Z80, YR("C")), E(0x3A, "SRL", 4, UNDOC|Z80, YR("D")), E(0x3B, "SRL", 4, UNDOC|Z80, YR("E")),
    E(0x3C, "SRL", 4, UNDOC|Z80, YR("H")), E(0x3D, "SRL", 4, UNDOC|Z80, YR("L")), E(0x3E, "SRL", 4, Z80, YD), E(0x3F, "SRL", 4, UNDOC|Z80, YR("A")),
    // 40
    E(0x40, "BIT", 4, UNDOC|Z80, T("0"), YD), E(0x41, "BIT", 4, UNDOC|Z80, T("0"), YD), E(0x42, "BIT", 4, UNDOC|Z80, T("0"), YD), E(0x43, "BIT", 4, UNDOC|Z80, T("0"), YD),
    E(0x44, "BIT", 4, UNDOC|Z80, T("0"), YD), E(0x45, "BIT", 4, UNDOC|Z80, T("0"), YD), E(0x46, "BIT", 4, Z80, T("0"), YD), E(0x47, "BIT", 4, UNDOC|Z80, T("0"), YD),
    E(0x48, "BIT", 4, UNDOC|Z80, T("1"), YD), E(0x49, "BIT", 4, UNDOC|Z80, T("1"), YD), E(0x4A, "BIT", 4, UNDOC|Z80, T("1"), YD), E(0x4B, "BIT", 4, UNDOC|Z80, T("1"), YD),
    E(0x4C, "BIT", 4, UNDOC|Z80, T("1"), YD), E(0x4D, "BIT", 4, UNDOC|Z80, T("1"), YD), E(0x4E, "BIT", 4, Z80, T("1"), YD), E(0x4F, "BIT", 4, UNDOC|Z80, T("1"), YD),
    // 50
    E(0x50, "BIT", 4, UNDOC|Z80, T("2"), YD), E(0x51, "BIT", 4, UNDOC|Z80, T("2"), YD), E(0x52, "BIT", 4, UNDOC|Z80, T("2"), YD), E(0x53, "BIT", 4, UNDOC|Z80, T("2"), YD),
    E(0x54, "BIT", 4, UNDOC|Z80, T("2"), YD), E(0x55, "BIT", 4, UNDOC|Z80, T("2"), YD), E(0x56, "BIT", 4, Z80, T("2"), YD), E(0x57, "BIT", 4, UNDOC|Z80, T("2"), YD),
    E(0x58, "BIT", 4, UNDOC|Z80, T("3"), YD), E(0x59, "BIT", 4, UNDOC|Z80, T("3"), YD), E(0x5A, "BIT", 4, UNDOC|Z80, T("3"), YD), E(0x5B, "BIT", 4, UNDOC|Z80, T("3"), YD),
    E(0x5C, "BIT", 4, UNDOC|Z80, T("3"), YD), E(0x5D, "BIT", 4, UNDOC|Z80, T("3"), YD), E(0x5E, "BIT", 4, Z80, T("3"), YD), E(0x5F, "BIT", 4, UNDOC|Z80, T("3"), YD),
    // 60
    E(0x60, "BIT", 4, UNDOC|Z80, T("4"), YD), E(0x61, "BIT", 4, UNDOC|Z80, T("4"), YD), E(0x62, "BIT", 4, UNDOC|Z80, T("4"), YD), E(0x63, "BIT", 4, UNDOC|Z80, T("4"), YD),
    E(0x64, "BIT", 4, UNDOC|Z80, T("4"), YD), E(0x65, "BIT", 4, UNDOC|Z80, T("4"), YD), E(0x66, "BIT", 4, Z80, T("4"), YD), E(0x67, "BIT", 4, UNDOC|Z80, T("4"), YD),
    E(0x68, "BIT", 4, UNDOC|Z80, T("5"), YD), E(0x69, "BIT", 4, UNDOC|Z80, T("5"), YD), E(0x6A, "BIT", 4, UNDOC|Z80, T("5"), YD), E(0x6B, "BIT", 4, UNDOC|Z80, T("5"), YD),
    E(0x6C, "BIT", 4, UNDOC|Z80, T("5"), YD), E(0x6D, "BIT", 4, UNDOC|Z80, T("5"), YD), E(0x6E, "BIT", 4, Z80, T("5"), YD), E(0x6F, "BIT", 4, UNDOC|Z80, T("5"), YD),
    // 70
    E(0x70, "BIT", 4, UNDOC|Z80, T("6"), YD), E(0x71, "BIT", 4, UNDOC|Z80, T("6"), YD), E(0x72, "BIT", 4, UNDOC|Z80, T("6"), YD), E(0x73, "BIT", 4, UNDOC|Z80, T("6"), YD),
    E(0x74, "BIT", 4, UNDOC|Z80, T("6"), YD), E(0x75, "BIT", 4, UNDOC|Z80, T("6"), YD), E(0x76, "BIT", 4, Z80, T("6"), YD), E(0x77, "BIT", 4, UNDOC|Z80, T("6"), YD),
    E(0x78, "BIT", 4, UNDOC|Z80, T("7"), YD), E(0x79, "BIT", 4, UNDOC|Z80, T("7"), YD), E(0x7A, "BIT", 4, UNDOC|Z80, T("7"), YD), E(0x7B, "BIT", 4, UNDOC|Z80, T("7"), YD),
    E(0x7C, "BIT", 4, UNDOC|Z80, T("7"), YD), E(0x7D, "BIT", 4, UNDOC|Z80, T("7"), YD), E(0x7E, "BIT", 4, Z80, T("7"), YD), E(0x7F, "BIT", 4, UNDOC|Z80, T("7"), YD),
    // 80
    E(0x80, "RES", 4, UNDOC|Z80, T("0"), YR("B")), E(0x81, "RES", 4, UNDOC|Z80, T("0"), YR("C")), E(0x82, "RES", 4, UNDOC|Z80, T("0"), YR("D")), E(0x83, "RES", 4, UNDOC|Z80, T("0"), YR("E")),
    E(0x84, "RES", 4, UNDOC|Z80, T("0"), YR("H")), E(0x85, "RES", 4, UNDOC|Z80, T("0"), YR("L")), E(0x86, "RES", 4, Z80, T("0"), YD), E(0x87, "RES", 4, UNDOC|Z80, T("0"), YR("A")),
    E(0x88, "RES", 4, UNDOC|Z80, T("1"), YR("B")), E(0x89, "RES", 4, UNDOC|Z80, T("1"), YR("C")), E(0x8A, "RES", 4, UNDOC|Z80, T("1"), YR("D")), E(0x8B, "RES", 4, UNDOC|Z80, T("1"), YR("E")),
    E(0x8C, "RES", 4, UNDOC|Z80, T("1"), YR("H")), E(0x8D, "RES", 4, UNDOC|Z80, T("1"), YR("L")), E(0x8E, "RES", 4, Z80, T("1"), YD), E(0x8F, "RES", 4, UNDOC|Z80, T("1"), YR("A")),
    // 90
    E(0x90, "RES", 4, UNDOC|Z80, T("2"), YR("B")), E(0x91, "RES", 4, UNDOC|Z80, T("2"), YR("C")), E(0x92, "RES", 4, UNDOC|Z80, T("2"), YR("D")), E(0x93, "RES", 4, UNDOC|Z80, T("2"), YR("E")),
    E(0x94, "RES", 4, UNDOC|Z80, T("2"), YR("H")), E(0x95, "RES", 4, UNDOC|Z80, T("2"), YR("L")), E(0x96, "RES", 4, Z80, T("2"), YD), E(0x97, "RES", 4, UNDOC|Z80, T("2"), YR("A")),
    E(0x98, "RES", 4, UNDOC|Z80, T("3"), YR("B")), E(0x99, "RES", 4, UNDOC|Z80, T("3"), YR("C")), E(0x9A, "RES", 4, UNDOC|Z80, T("3"), YR("D")), E(0x9B, "RES", 4, UNDOC|Z80, T("3"), YR("E")),
    E(0x9C, "RES", 4, UNDOC|Z80, T("3"), YR("H")), E(0x9D, "RES", 4, UNDOC|Z80, T("3"), YR("L")), E(0x9E, "RES", 4, Z80, T("3"), YD), E(0x9F, "RES", 4, UNDOC|Z80, T("3"), YR("A")),
    // A0
    E(0xA0, "RES", 4, UNDOC|Z80, T("4"), YR("B")), E(0xA1, "RES", 4, UNDOC|Z80, T("4"), YR("C")), E(0xA2, "RES", 4, UNDOC|Z80, T("4"), YR("D")), E(0xA3, "RES", 4, UNDOC|Z80, T("4"), YR("E")),
    E(0xA4, "RES", 4, UNDOC|Z80, T("4"), YR("H")), E(0xA5, "RES", 4, UNDOC|Z80, T("4"), YR("L")), E(0xA6, "RES", 4, Z80, T("4"), YD), E(0xA7, "RES", 4, UNDOC|Z80, T("4"), YR("A")),
    E(0xA8, "RES", 4, UNDOC|Z80, T("5"), YR("B")), E(0xA9, "RES", 4, UNDOC|Z80, T("5"), YR("C")), E(0xAA, "RES", 4, UNDOC|Z80, T("5"), YR("D")), E(0xAB, "RES", 4, UNDOC|Z80, T("5"), YR("E")),
    E(0xAC, "RES", 4, UNDOC|Z80, T("5"), YR("H")), E(0xAD, "RES", 4, UNDOC|Z80, T("5"), YR("L")), E(0xAE, "RES", 4, Z80, T("5"), YD), E(0xAF, "RES", 4, UNDOC|Z80, T("5"), YR("A")),
    // B0
    E(0xB0, "RES", 4, UNDOC|Z80, T("6"), YR("B")), E(0xB1, "RES", 4, UNDOC|Z80, T("6"), YR("C")), E(0xB2, "RES", 4, UNDOC|Z80, T("6"), YR("D")), E(0xB3, "RES", 4, UNDOC|Z80, T("6"), YR("E")),
    E(0xB4, "RES", 4, UNDOC|Z80, T("6"), YR("H")), E(0xB5, "RES", 4, UNDOC|Z80, T("6"), YR("L")), E(0xB6, "RES", 4, Z80, T("6"), YD), E(0xB7, "RES", 4, UNDOC|Z80, T("6"), YR("A")),
    E(0xB8, "RES", 4, UNDOC|Z80, T("7"), YR("B")), E(0xB9, "RES", 4, UNDOC|Z80, T("7"), YR("C")), E(0xBA, "RES", 4, UNDOC|Z80, T("7"), YR("D")), E(0xBB, "RES", 4, UNDOC|Z80, T("7"), YR("E")),
    E(0xBC, "RES", 4, UNDOC|Z80, T("7"), YR("H")), E(0xBD, "RES", 4, UNDOC|Z80, T("7"), YR("L")), E(0xBE, "RES", 4, Z80, T("7"), YD), E(0xBF, "RES", 4, UNDOC|Z80, T("7"), YR("A")),
    // C0
    E(0xC0, "SET", 4, UNDOC|Z80, T("0"), YR("B")), E(0xC1, "SET", 4, UNDOC|Z80, T("0"), YR("C")), E(0xC2, "SET", 4, UNDOC|Z80, T("0"), YR("D")), E(0xC3, "SET", 4, UNDOC|Z80, T("0"), YR("E")),
    E(0xC4, "SET", 4, UNDOC|Z80, T("0"), YR("H")), E(0xC5, "SET", 4, UNDOC|Z80, T("0"), YR("L")), E(0xC6, "SET", 4, Z80, T("0"), YD), E(0xC7, "SET", 4, UNDOC|Z80, T("0"), YR("A")),
    E(0xC8, "SET", 4, UNDOC|Z80, T("1"), YR("B")), E(0xC9, "SET", 4, UNDOC|Z80, T("1"), YR("C")), E(0xCA, "SET", 4, UNDOC|Z80, T("1"), YR("D")), E(0xCB, "SET", 4, UNDOC|Z80, T("1"), YR("E")),
    E(0xCC, "SET", 4, UNDOC|Z80, T("1"), YR("H")), E(0xCD, "SET", 4, UNDOC|Z80, T("1"), YR("L")), E(0xCE, "SET", 4, Z80, T("1"), YD), E(0xCF, "SET", 4, UNDOC|Z80, T("1"), YR("A")),
    // D0
    E(0xD0, "SET", 4, UNDOC|Z80, T("2"), YR("B")), E(0xD1, "SET", 4, UNDOC|Z80, T("2"), YR("C")), E(0xD2, "SET", 4, UNDOC|Z80, T("2"), YR("D")), E(0xD3, "SET", 4, UNDOC|Z80, T("2"), YR("E")),
    E(0xD4, "SET", 4, UNDOC|Z80, T("2"), YR("H")), E(0xD5, "SET", 4, UNDOC|Z80, T("2"), YR("L")), E(0xD6, "SET", 4, Z80, T("2"), YD), E(0xD7, "SET", 4, UNDOC|Z80, T("2"), YR("A")),
    E(0xD8, "SET", 4, UNDOC|Z80, T("3"), YR("B")), E(0xD9, "SET", 4, UNDOC|Z80, T("3"), YR("C")), E(0xDA, "SET", 4, UNDOC|Z80, T("3"), YR("D")), E(0xDB, "SET", 4, UNDOC|Z80, T("3"), YR("E")),
    E(0xDC, "SET", 4, UNDOC|Z80, T("3"), YR("H")), E(0xDD, "SET", 4, UNDOC|Z80, T("3"), YR("L")), E(0xDE, "SET", 4, Z80, T("3"), YD), E(0xDF, "SET", 4, UNDOC|Z80, T("3"), YR("A")),
    // E0
    E(0xE0, "SET", 4, UNDOC|Z80, T("4"), YR("B")), E(0xE1, "SET", 4, UNDOC|Z80, T("4"), YR("C")), E(0xE2, "SET", 4, UNDOC|Z80, T("4"), YR("D")), E(0xE3, "SET", 4, UNDOC|Z80, T("4"), YR("E")),
    E(0xE4, "SET", 4, UNDOC|Z80, T("4"), YR("H")), E(0xE5, "SET", 4, UNDOC|Z80, T("4"), YR("L")), E(0xE6, "SET", 4, Z80, T("4"), YD), E(0xE7, "SET", 4, UNDOC|Z80, T("4"), YR("A")),
    E(0xE8, "SET", 4, UNDOC|Z80, T("5"), YR("B")), E(0xE9, "SET", 4, UNDOC|Z80, T("5"), YR("C")), E(0xEA, "SET", 4, UNDOC|Z80, T("5"), YR("D")), E(0xEB, "SET", 4, UNDOC|Z80, T("5"), YR("E")),
    E(0xEC, "SET", 4, UNDOC|Z80, T("5"), YR("H")), E(0xED, "SET", 4, UNDOC|Z80, T("5"), YR("L")), E(0xEE, "SET", 4, Z80, T("5"), YD), E(0xEF, "SET", 4, UNDOC|Z80, T("5"), YR("A")),
    // F0
    E(0xF0, "SET", 4, UNDOC|Z80, T("6"), YR("B")), E(0xF1, "SET", 4, UNDOC|Z80, T("6"), YR("C")), E(0xF2, "SET", 4, UNDOC|Z80, T("6"), YR("D")), E(0xF3, "SET", 4, UNDOC|Z80, T("6"), YR("E")),
    E(0xF4, "SET", 4, UNDOC|Z80, T("6"), YR("H")), E(0xF5, "SET", 4, UNDOC|Z80, T("6"), YR("L")), E(0xF6, "SET", 4, Z80, T("6"), YD), E(0xF7, "SET", 4, UNDOC|Z80, T("6"), YR("A")),
    E(0xF8, "SET", 4, UNDOC|Z80, T("7"), YR("B")), E(0xF9, "SET", 4, UNDOC|Z80, T("7"), YR("C")), E(0xFA, "SET", 4, UNDOC|Z80, T("7"), YR("D")), E(0xFB, "SET", 4, UNDOC|Z80, T("7"), YR("E")),
    E(0xFC, "SET", 4, UNDOC|Z80, T("7"), YR("H")), E(0xFD, "SET", 4, UNDOC|Z80, T("7"), YR("L")), E(0xFE, "SET", 4, Z80, T("7"), YD), E(0xFF, "SET", 4, UNDOC|Z80, T("7"), YR("A")),
};

// 8080.
const dis_entry dis_8080[256] = {
    // 00
    E(0x00, "NOP", 1, 0), E(0x01, "LXI", 3, 0, T("BC"), N16), E(0x02, "STAX", 1, 0, T("BC")), E(0x03, "INX", 1, 0, T("BC")),
    E(0x04, "INR", 1, 0, T("B")), E(0x05, "DCR", 1, 0, T("B")), E(0x06, "MVI", 2, 0, T("B"), N8), E(0x07, "RLC", 1, 0),
    E(0x08, "DB", 1, UNDOC, BYTE0), E(0x09, "DAD", 1, 0, T("BC")), E(0x0A, "LDAX", 1, 0, T("BC")), E(0x0B, "DCX", 1, 0, T("BC")),
    E(0x0C, "INR", 1, 0, T("C")), E(0x0D, "DCR", 1, 0, T("C")), E(0x0E, "MVI", 2, 0, T("C"), N8), E(0x0F, "RRC", 1, 0),
    // 10
    E(0x10, "DB", 1, UNDOC, BYTE0), E(0x11, "LXI", 3, 0, T("DE"), N16), E(0x12, "STAX", 1, 0, T("DE")), E(0x13, "INX", 1, 0, T("DE")),
    E(0x14, "INR", 1, 0, T("D")), E(0x15, "DCR", 1, 0, T("D")), E(0x16, "MVI", 2, 0, T("D"), N8), E(0x17, "RAL", 1, 0),
    E(0x18, "DB", 1, UNDOC, BYTE0), E(0x19, "DAD", 1, 0, T("DE")), E(0x1A, "LDAX", 1, 0, T("DE")), E(0x1B, "DCX", 1, 0, T("DE")),
    E(0x1C, "INR", 1, 0, T("E")), E(0x1D, "DCR", 1, 0, T("E")), E(0x1E, "MVI", 2, 0, T("E"), N8), E(0x1F, "RAR", 1, 0),
    // 20
    E(0x20, "DB", 1, UNDOC, BYTE0), E(0x21, "LXI", 3, 0, T("HL"), N16), E(0x22, "SHLD", 3, 0, IND), E(0x23, "INX", 1, 0, T("HL")),
    E(0x24, "INR", 1, 0, T("H")), E(0x25, "DCR", 1, 0, T("H")), E(0x26, "MVI", 2, 0, T("H"), N8), E(0x27, "DAA", 1, 0),
    E(0x28, "DB", 1, UNDOC, BYTE0), E(0x29, "DAD", 1, 0, T("HL")), E(0x2A, "LHLD", 3, 0, IND), E(0x2B, "DCX", 1, 0, T("HL")),
    E(0x2C, "INR", 1, 0, T("L")), E(0x2D, "DCR", 1, 0, T("L")), E(0x2E, "MVI", 2, 0, T("L"), N8), E(0x2F, "CMA", 1, 0),
    // 30
    E(0x30, "DB", 1, UNDOC, BYTE0), E(0x31, "LXI", 3, 0, T("SP"), N16), E(0x32, "STA", 3, 0, IND), E(0x33, "INX", 1, 0, T("SP")),
    E(0x34, "INR", 1, 0, T("M")), E(0x35, "DCR", 1, 0, T("M")), E(0x36, "MVI", 2, 0, T("M"), N8), E(0x37, "STC", 1, 0),
    E(0x38, "DB", 1, UNDOC, BYTE0), E(0x39, "DAD", 1, 0, T("SP")), E(0x3A, "LDA", 3, 0, IND), E(0x3B, "DCX", 1, 0, T("SP")),
    E(0x3C, "INR", 1, 0, T("A")), E(0x3D, "DCR", 1, 0, T("A")), E(0x3E, "MVI", 2, 0, T("A"), N8), E(0x3F, "CMC", 1, 0),
    // 40
    E(0x40, "MOV", 1, 0, T("B"), T("B")), E(0x41, "MOV", 1, 0, T("B"), T("C")), E(0x42, "MOV", 1, 0, T("B"), T("D")), E(0x43, "MOV", 1, 0, T("B"), T("E")),
    E(0x44, "MOV", 1, 0, T("B"), T("H")), E(0x45, "MOV", 1, 0, T("B"), T("L")), E(0x46, "MOV", 1, 0, T("B"), T("M")), E(0x47, "MOV", 1, 0, T("B"), T("A")),
    E(0x48, "MOV", 1, 0, T("C"), T("B")), E(0x49, "MOV", 1, 0, T("C"), T("C")), E(0x4A, "MOV", 1, 0, T("C"), T("D")), E(0x4B, "MOV", 1, 0, T("C"), T("E")),
    E(0x4C, "MOV", 1, 0, T("C"), T("H")), E(0x4D, "MOV", 1, 0, T("C"), T("L")), E(0x4E, "MOV", 1, 0, T("C"), T("M")), E(0x4F, "MOV", 1, 0, T("C"), T("A")),
    // 50
    E(0x50, "MOV", 1, 0, T("D"), T("B")), E(0x51, "MOV", 1, 0, T("D"), T("C")), E(0x52, "MOV", 1, 0, T("D"), T("D")), E(0x53, "MOV", 1, 0, T("D"), T("E")),
    E(0x54, "MOV", 1, 0, T("D"), T("H")), E(0x55, "MOV", 1, 0, T("D"), T("L")), E(0x56, "MOV", 1, 0, T("D"), T("M")), E(0x57, "MOV", 1, 0, T("D"), T("A")),
    E(0x58, "MOV", 1, 0, T("E"), T("B")), E(0x59, "MOV", 1, 0, T("E"), T("C")), E(0x5A, "MOV", 1, 0, T("E"), T("D")), E(0x5B, "MOV", 1, 0, T("E"), T("E")),
    E(0x5C, "MOV", 1, 0, T("E"), T("H")), E(0x5D, "MOV", 1, 0, T("E"), T("L")), E(0x5E, "MOV", 1, 0, T("E"), T("M")), E(0x5F, "MOV", 1, 0, T("E"), T("A")),
    // 60
    E(0x60, "MOV", 1, 0, T("H"), T("B")), E(0x61, "MOV", 1, 0, T("H"), T("C")), E(0x62, "MOV", 1, 0, T("H"), T("D")), E(0x63, "MOV", 1, 0, T("H"), T("E")),
    E(0x64, "MOV", 1, 0, T("H"), T("H")), E(0x65, "MOV", 1, 0, T("H"), T("L")), E(0x66, "MOV", 1, 0, T("H"), T("M")), E(0x67, "MOV", 1, 0, T("H"), T("A")),
    E(0x68, "MOV", 1, 0, T("L"), T("B")), E(0x69, "MOV", 1, 0, T("L"), T("C")), E(0x6A, "MOV", 1, 0, T("L"), T("D")), E(0x6B, "MOV", 1, 0, T("L"), T("E")),
    E(0x6C, "MOV", 1, 0, T("L"), T("H")), E(0x6D, "MOV", 1, 0, T("L"), T("L")), E(0x6E, "MOV", 1, 0, T("L"), T("M")), E(0x6F, "MOV", 1, 0, T("L"), T("A")),
    // 70
    E(0x70, "MOV", 1, 0, T("M"), T("B")), E(0x71, "MOV", 1, 0, T("M"), T("C")), E(0x72, "MOV", 1, 0, T("M"), T("D")), E(0x73, "MOV", 1, 0, T("M"), T("E")),
    E(0x74, "MOV", 1, 0, T("M"), T("H")), E(0x75, "MOV", 1, 0, T("M"), T("L")), E(0x76, "HLT", 1, 0), E(0x77, "MOV", 1, 0, T("M"), T("A")),
    E(0x78, "MOV", 1, 0, T("A"), T("B")), E(0x79, "MOV", 1, 0, T("A"), T("C")), E(0x7A, "MOV", 1, 0, T("A"), T("D")), E(0x7B, "MOV", 1, 0, T("A"), T("E")),
    E(0x7C, "MOV", 1, 0, T("A"), T("H")), E(0x7D, "MOV", 1, 0, T("A"), T("L")), E(0x7E, "MOV", 1, 0, T("A"), T("M")), E(0x7F, "MOV", 1, 0, T("A"), T("A")),
    // 80
    E(0x80, "ADD", 1, 0, T("B")), E(0x81, "ADD", 1, 0, T("C")), E(0x82, "ADD", 1, 0, T("D")), E(0x83, "ADD", 1, 0, T("E")),
    E(0x84, "ADD", 1, 0, T("H")), E(0x85, "ADD", 1, 0, T("L")), E(0x86, "ADD", 1, 0, T("M")), E(0x87, "ADD", 1, 0, T("A")),
    E(0x88, "ADC", 1, 0, T("B")), E(0x89, "ADC", 1, 0, T("C")), E(0x8A, "ADC", 1, 0, T("D")), E(0x8B, "ADC", 1, 0, T("E")),
    E(0x8C, "ADC", 1, 0, T("H")), E(0x8D, "ADC", 1, 0, T("L")), E(0x8E, "ADC", 1, 0, T("M")), E(0x8F, "ADC", 1, 0, T("A")),
    // 90
    E(0x90, "SUB", 1, 0, T("B")), E(0x91, "SUB", 1, 0, T("C")), E(0x92, "SUB", 1, 0, T("D")), E(0x93, "SUB", 1, 0, T("E")),
    E(0x94, "SUB", 1, 0, T("H")), E(0x95, "SUB", 1, 0, T("L")), E(0x96, "SUB", 1, 0, T("M")), E(0x97, "SUB", 1, 0, T("A")),
    E(0x98, "SBB", 1, 0, T("B")), E(0x99, "SBB", 1, 0, T("C")), E(0x9A, "SBB", 1, 0, T("D")), E(0x9B, "SBB", 1, 0, T("E")),
    E(0x9C, "SBB", 1, 0, T("H")), E(0x9D, "SBB", 1, 0, T("L")), E(0x9E, "SBB", 1, 0, T("M")), E(0x9F, "SBB", 1, 0, T("A")),
    // A0
    E(0xA0, "ANA", 1, 0, T("B")), E(0xA1, "ANA", 1, 0, T("C")), E(0xA2, "ANA", 1, 0, T("D")), E(0xA3, "ANA", 1, 0, T("E")),
    E(0xA4, "ANA", 1, 0, T("H")), E(0xA5, "ANA", 1, 0, T("L")), E(0xA6, "ANA", 1, 0, T("M")), E(0xA7, "ANA", 1, 0, T("A")),
    E(0xA8, "XRA", 1, 0, T("B")), E(0xA9, "XRA", 1, 0, T("C")), E(0xAA, "XRA", 1, 0, T("D")), E(0xAB, "XRA", 1, 0, T("E")),
    E(0xAC, "XRA", 1, 0, T("H")), E(0xAD, "XRA", 1, 0, T("L")), E(0xAE, "XRA", 1, 0, T("M")), E(0xAF, "XRA", 1, 0, T("A")),
    // B0
    E(0xB0, "ORA", 1, 0, T("B")), E(0xB1, "ORA", 1, 0, T("C")), E(0xB2, "ORA", 1, 0, T("D")), E(0xB3, "ORA", 1, 0, T("E")),
    E(0xB4, "ORA", 1, 0, T("H")), E(0xB5, "ORA", 1, 0, T("L")), E(0xB6, "ORA", 1, 0, T("M")), E(0xB7, "ORA", 1, 0, T("A")),
    E(0xB8, "CMP", 1, 0, T("B")), E(0xB9, "CMP", 1, 0, T("C")), E(0xBA, "CMP", 1, 0, T("D")), E(0xBB, "CMP", 1, 0, T("E")),
    E(0xBC, "CMP", 1, 0, T("H")), E(0xBD, "CMP", 1, 0, T("L")), E(0xBE, "CMP", 1, 0, T("M")), E(0xBF, "CMP", 1, 0, T("A")),
    // C0
    E(0xC0, "RNZ", 1, COND|RET), E(0xC1, "POP", 1, 0, T("BC")), E(0xC2, "JNZ", 3, COND|JUMP, ADDR), E(0xC3, "JMP", 3, JUMP, ADDR),
    E(0xC4, "CNZ", 3, COND|CALL, ADDR), E(0xC5, "PUSH", 1, 0, T("BC")), E(0xC6, "ADI", 2, 0, N8), E(0xC7, "RST", 1, CALL, T("0")),
    E(0xC8, "RZ", 1, COND|RET), E(0xC9, "RET", 1, RET), E(0xCA, "JZ", 3, COND|JUMP, ADDR), E(0xCB, "DB", 1, UNDOC, BYTE0),
    E(0xCC, "CZ", 3, COND|CALL, ADDR), E(0xCD, "CALL", 3, CALL, ADDR), E(0xCE, "ACI", 2, 0, N8), E(0xCF, "RST", 1, CALL, T("1")),
    // D0
    E(0xD0, "RNC", 1, COND|RET), E(0xD1, "POP", 1, 0, T("DE")), E(0xD2, "JNC", 3, COND|JUMP, ADDR), E(0xD3, "OUT", 2, 0, N8),
    E(0xD4, "CNC", 3, COND|CALL, ADDR), E(0xD5, "PUSH", 1, 0, T("DE")), E(0xD6, "SUI", 2, 0, N8), E(0xD7, "RST", 1, CALL, T("2")),
    E(0xD8, "RC", 1, COND|RET), E(0xD9, "DB", 1, UNDOC, BYTE0), E(0xDA, "JC", 3, COND|JUMP, ADDR), E(0xDB, "IN", 2, 0, N8),
    E(0xDC, "CC", 3, COND|CALL, ADDR), E(0xDD, "DB", 1, UNDOC, BYTE0), E(0xDE, "SBI", 2, 0, N8), E(0xDF, "RST", 1, CALL, T("3")),
    // E0
    E(0xE0, "RPO", 1, COND|RET), E(0xE1, "POP", 1, 0, T("HL")), E(0xE2, "JPO", 3, COND|JUMP, ADDR), E(0xE3, "XTHL", 1, 0),
    E(0xE4, "CPO", 3, COND|CALL, ADDR), E(0xE5, "PUSH", 1, 0, T("HL")), E(0xE6, "ANI", 2, 0, N8), E(0xE7, "RST", 1, CALL, T("4")),
    E(0xE8, "RPE", 1, COND|RET), E(0xE9, "PCHL", 1, JUMP), E(0xEA, "JPE", 3, COND|JUMP, ADDR), E(0xEB, "XCHG", 1, 0),
    E(0xEC, "CPE", 3, COND|CALL, ADDR), E(0xED, "DB", 1, UNDOC, BYTE0), E(0xEE, "XRI", 2, 0, N8), E(0xEF, "RST", 1, CALL, T("5")),
    // F0
    E(0xF0, "RP", 1, COND|RET), E(0xF1, "POP", 1, 0, T("AF")), E(0xF2, "JP", 3, COND|JUMP, ADDR), E(0xF3, "DI", 1, 0),
    E(0xF4, "CP", 3, COND|CALL, ADDR), E(0xF5, "PUSH", 1, 0, T("AF")), E(0xF6, "ORI", 2, 0, N8), E(0xF7, "RST", 1, CALL, T("6")),
    E(0xF8, "RM", 1, COND|RET), E(0xF9, "SPHL", 1, 0), E(0xFA, "JM", 3, COND|JUMP, ADDR), E(0xFB, "EI", 1, 0),
    E(0xFC, "CM", 3, COND|CALL, ADDR), E(0xFD, "DB", 1, UNDOC, BYTE0), E(0xFE, "CPI", 2, 0, N8), E(0xFF, "RST", 1, CALL, T("7")),
};

const dis_entry dis_dd_prefix = E(0xDD, "DB", 1, UNDOC | Z80, BYTE0);
const dis_entry dis_fd_prefix = E(0xFD, "DB", 1, UNDOC | Z80, BYTE0);
