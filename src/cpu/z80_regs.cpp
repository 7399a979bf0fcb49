// Registers by name, the status and trace prints and the undefined-operation
// report.
#include "cpu/z80_regs.h"

#include <cstring>

#include "common/log.h"
#include "cpu/z80_disasm.h"

namespace {
enum reg_id { R8, PAIR, IX, IY, PSW, PC, SP, I, RR, ICNT, IFF1, IFF2, IM, IPC };
struct reg_name {
    const char* name;
    reg_id id;
    int index;  // register code or pair code
};
constexpr reg_name names[] = {
    {"a", R8, REG_A},   {"b", R8, REG_B},  {"c", R8, REG_C},    {"d", R8, REG_D},   {"e", R8, REG_E},
    {"h", R8, REG_H},   {"l", R8, REG_L},  {"bc", PAIR, 0},     {"de", PAIR, 1},    {"hl", PAIR, 2},
    {"ix", IX, 0},      {"iy", IY, 0},     {"psw", PSW, 0},     {"pc", PC, 0},      {"sp", SP, 0},
    {"i", I, 0},        {"r", RR, 0},      {"icnt", ICNT, 0},   {"iff", IFF1, 0},   {"iff2", IFF2, 0},
    {"im", IM, 0},      {"ipc", IPC, 0},
};

const reg_name* find_reg(const char* name) {
    if (!name)
        return nullptr;
    if (*name == '%')
        name++;
    for (const reg_name& r : names)
        if (std::strcmp(r.name, name) == 0)
            return &r;
    return nullptr;
}

// S Z A P C, each '-' when clear.
void flag_letters(char* out, uint8_t f) {
    static constexpr struct { uint8_t mask; char letter; } bits[] = {
        {0x80, 'S'}, {0x40, 'Z'}, {0x10, 'A'}, {0x04, 'P'}, {0x01, 'C'}};
    for (int k = 0; k < 5; k++)
        out[k] = (f & bits[k].mask) ? bits[k].letter : '-';
    out[5] = 0;
}

uint16_t pair(const z80_cpu* c, int p) { return uint16_t((c->reg[2 * p] << 8) | c->reg[2 * p + 1]); }

void line_at_pc(const z80_cpu* c, char* line, bool with_addr) {
    dis_record rec;
    z80_disasm(c, &rec, c->PC);
    dis_format(line, &rec, with_addr, DIS_LINE_SIZE);
}
}  // namespace

int z80_reg_find(const char* name) {
    const reg_name* r = find_reg(name);
    return r ? int(r - names) : -1;
}

uint32_t z80_reg_value(const z80_cpu* cpu, int index) {
    if (index < 0 || size_t(index) >= sizeof names / sizeof names[0]) return 0;
    const reg_name* r = &names[index];
    switch (r->id) {
    case R8: return cpu->reg[r->index];
    case PAIR: return pair(cpu, r->index);
    case IX: return cpu->IX;
    case IY: return cpu->IY;
    case PSW: return cpu->F;
    case PC: return cpu->PC;
    case SP: return cpu->SP;
    case I: return cpu->I;
    case RR: return cpu->R;
    case ICNT: return cpu->int_count;
    case IFF1: return cpu->iff1;
    case IFF2: return cpu->iff2;
    case IM: return cpu->im;
    case IPC: return cpu->int_pc;
    }
    return 0;
}

int z80_get_reg(const z80_cpu* cpu, const char* name, uint32_t* value) {
    const int index = z80_reg_find(name);
    if (index < 0)
        return 1;
    const uint32_t v = z80_reg_value(cpu, index);
    if (value)
        *value = v;
    return 0;
}

int z80_set_reg(z80_cpu* cpu, const char* name, uint32_t v) {
    const reg_name* r = find_reg(name);
    if (!r)
        return 1;
    switch (r->id) {
    case R8: cpu->reg[r->index] = uint8_t(v); break;
    case PAIR:
        cpu->reg[2 * r->index] = uint8_t(v >> 8);
        cpu->reg[2 * r->index + 1] = uint8_t(v);
        break;
    case IX: cpu->IX = uint16_t(v); break;
    case IY: cpu->IY = uint16_t(v); break;
    case PSW: cpu->F = uint8_t(v); break;
    case PC: cpu->PC = uint16_t(v); break;
    case SP: cpu->SP = uint16_t(v); break;
    case I: cpu->I = uint8_t(v); break;
    case RR: cpu->R = uint8_t(v); break;
    case ICNT: cpu->int_count = v; break;
    case IFF1: cpu->iff1 = v != 0; break;
    case IFF2: cpu->iff2 = v != 0; break;
    case IM: cpu->im = uint8_t(v); break;
    case IPC: cpu->int_pc = uint16_t(v); break;
    }
    return 0;
}

void z80_print_state(const z80_cpu* c) {
    bool z80 = c->model & Z80_MODEL_Z80;
    char header[80];
    const char* title = z80 ? "Z80" : "8080";
    int n = std::snprintf(header, sizeof header, "-%s", title);
    while (n < 78)
        header[n++] = '-';
    header[n++] = '\n';
    header[n] = 0;
    console_puts(header);

    char flags[6], line[DIS_LINE_SIZE];
    flag_letters(flags, c->F);
    line_at_pc(c, line, true);
    const char* label = dis_name_at(c->PC);  // "name:" above the instruction
    if (z80) {
        console_print("A=%02X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X PC=%04X F=%02X[%s] [%c%c]\n"
                      "R=%02X I=%02X IM=%u IFF=%u/%u IPC=%04X ICNT=%X HALT=%u\n%s%s%s\n",
                      c->reg[REG_A], pair(c, 0), pair(c, 1), pair(c, 2), c->IX, c->IY, c->SP, c->PC, c->F, flags,
                      c->int_line ? 'I' : '-', c->nmi_line ? 'N' : '-', c->R, c->I, unsigned(c->im),
                      unsigned(c->iff1), unsigned(c->iff2), c->int_pc, unsigned(c->int_count), unsigned(c->halted),
                      label ? label : "", label ? ":\n" : "", line);
    } else {
        console_print("A=%02X BC=%04X DE=%04X HL=%04X SP=%04X PC=%04X PSW=%02X[%s]\n%s\n", c->reg[REG_A],
                      pair(c, 0), pair(c, 1), pair(c, 2), c->SP, c->PC, c->F, flags, line);
        if (c->halted)
            console_print("HALT=1\n");
    }
}

void z80_print_trace(const z80_cpu* c) {
    char flags[6], line[DIS_LINE_SIZE];
    flag_letters(flags, c->F);
    line_at_pc(c, line, false);
    if (c->halted)
        console_print("HALT=1  ");
    if (c->model & Z80_MODEL_Z80)
        console_print("A=%02X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X PC=%04X PSW=%02X[%s]  %s\n",
                      c->reg[REG_A], pair(c, 0), pair(c, 1), pair(c, 2), c->IX, c->IY, c->SP, c->PC, c->F, flags,
                      line);
    else
        console_print("A=%02X BC=%04X DE=%04X HL=%04X SP=%04X PC=%04X PSW=%02X[%s]  %s\n", c->reg[REG_A],
                      pair(c, 0), pair(c, 1), pair(c, 2), c->SP, c->PC, c->F, flags, line);
}

int z80_log_undef(const z80_cpu* c) {
    uint8_t b[4];
    for (int k = 0; k < 4; k++)
        b[k] = z80_read8(c, uint16_t(c->PC + k));
    log_debug("%04X: undefined operation [%02X %02X %02X %02X]\n", c->PC, b[0], b[1], b[2], b[3]);
    return 0;
}
