// Decoding one instruction into a dis_record and formatting the line.
#include "cpu/z80_disasm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cpu/z80_dis_tables.h"

dis_name_hook dis_names;

namespace {
const dis_entry& choose_row(const uint8_t* b, bool z80, int& pos) {
    pos = 1;
    if (!z80) {
        pos = 0;
        return dis_8080[b[0]];
    }
    switch (b[0]) {
    case 0xCB:
        return dis_cb[b[1]];
    case 0xED:
        return dis_ed[b[1]];
    case 0xDD:
    case 0xFD: {
        bool iy = b[0] == 0xFD;
        if (b[1] == 0xCB)
            return (iy ? dis_fdcb : dis_ddcb)[b[3]];
        if (b[1] == 0xDD || b[1] == 0xFD) {
            pos = 0;
            return iy ? dis_fd_prefix : dis_dd_prefix;
        }
        return (iy ? dis_fd : dis_dd)[b[1]];
    }
    default:
        pos = 0;
        return dis_z80[b[0]];
    }
}

// An address operand: its name when it has one, else "%04X".
void put_addr(char* out, size_t n, uint16_t a) {
    const char* name = dis_names.name ? dis_names.name(dis_names.ext, a) : nullptr;
    if (name) std::snprintf(out, n, "%s", name);
    else std::snprintf(out, n, "%04X", a);
}

// Formats one operand into out (16 bytes); false when it produces nothing.
bool format_operand(char* out, uint8_t kind, const char* text, const uint8_t* b, int& pos, uint16_t addr, bool z80) {
    constexpr size_t N = 16;
    uint16_t word = uint16_t(b[pos + 1] | (b[pos + 2] << 8));
    switch (kind) {
    case DK_TEXT:
        if (!text)
            return false;
        std::snprintf(out, N, "%s", text);
        return true;
    case DK_BYTE0:
        std::snprintf(out, N, "%02X", b[0]);
        return true;
    case DK_N8:
        std::snprintf(out, N, "%02X", b[pos + 1]);
        return true;
    case DK_N16:
    case DK_ADDR:
        put_addr(out, N, word);
        return true;
    case DK_IND:
        if (z80) {
            char a[N - 2];
            put_addr(a, sizeof a, word);
            std::snprintf(out, N, "(%s)", a);
        } else {
            put_addr(out, N, word);
        }
        return true;
    default:
        break;
    }
    if (!z80)
        return false;
    switch (kind) {
    case DK_REL:
        put_addr(out, N, uint16_t(addr + 2 + int8_t(b[pos + 1])));
        return true;
    case DK_IXD:
    case DK_IYD: {
        uint8_t d = b[pos + 1];
        const char* reg = kind == DK_IXD ? "IX" : "IY";
        const char* sep = text ? "," : "";
        const char* copy = text ? text : "";
        if (d < 0x80)
            std::snprintf(out, N, "(%s+%02X)%s%s", reg, d, sep, copy);
        else
            std::snprintf(out, N, "(%s-%02X)%s%s", reg, 0x100 - d, sep, copy);
        pos += 1;
        return true;
    }
    case DK_BIT:
        std::snprintf(out, N, "%u", unsigned((b[pos] >> 3) & 7));
        return true;
    default:
        return false;
    }
}
}  // namespace

void z80_disasm(const z80_cpu* cpu, dis_record* rec, uint16_t addr) {
    uint8_t b[8] = {};
    for (int k = 0; k < 4; k++)
        b[k] = z80_read8(cpu, uint16_t(addr + k));
    bool z80 = cpu->model & Z80_MODEL_Z80;
    int pos = 0;
    const dis_entry& e = choose_row(b, z80, pos);
    *rec = dis_record{};
    rec->flags = e.flags;
    rec->pc = addr;
    rec->len = e.length;
    std::memcpy(rec->bytes, b, e.length);
    std::snprintf(rec->mnemonic, sizeof rec->mnemonic, "%s", e.mnemonic);
    uint32_t argc = 0;
    if (format_operand(rec->args[argc], e.kind1, e.text1, b, pos, addr, z80))
        argc++;
    if (format_operand(rec->args[argc], e.kind2, e.text2, b, pos, addr, z80))
        argc++;
    rec->argc = argc;
}

void dis_format(char* buf, const dis_record* rec, bool with_addr, size_t size) {
    if (!size)
        return;
    char line[DIS_LINE_SIZE];
    size_t n = 0;
    auto put = [&](const char* fmt, auto... args) {
        int w = std::snprintf(line + n, sizeof line - n, fmt, args...);
        if (w > 0)
            n = std::min(sizeof line - 1, n + size_t(w));
    };
    if (with_addr)
        put("%04X  ", unsigned(rec->pc));
    uint32_t len = rec->len < 4 ? rec->len : 4;
    for (uint32_t k = 0; k < len; k++)
        put("%02X ", unsigned(rec->bytes[k]));
    put("%*s", int(3 * (4 - len)), "");
    if (rec->argc > 0) {
        put("%-8s%s", rec->mnemonic, rec->args[0]);
        if (rec->argc > 1)
            put(", %s", rec->args[1]);
    } else {
        put("%s", rec->mnemonic);
    }
    std::snprintf(buf, size, "%s", line);
}
