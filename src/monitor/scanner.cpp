// Scanner primitives, the expression evaluator and the symbol table.
#include "monitor/scanner.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "common/log.h"

mon_reg_hooks mon_regs;
mon_mem_hook mon_mem;
std::vector<mon_symbol> mon_symbols;

// Set while mon_check_list parses: nothing is stored or deleted.
static bool dry_run = false;

void mon_set_mem_hook(mon_read8_fn read8, void* ext) {
    mon_mem.read8 = read8;
    mon_mem.ext = ext;
}

static uint32_t read_mem(uint32_t addr, bool word) {
    if (!mon_mem.read8) return 0;
    uint32_t v = mon_mem.read8(mon_mem.ext, addr);
    if (word) v |= uint32_t(mon_mem.read8(mon_mem.ext, addr + 1)) << 8;
    return v;
}

void mon_set_reg_hooks(mon_get_reg_fn get_reg, mon_set_reg_fn set_reg, void* ext,
                       mon_find_reg_fn find_reg, mon_read_reg_fn read_reg) {
    mon_regs.get_reg = get_reg;
    mon_regs.set_reg = set_reg;
    mon_regs.ext = ext;
    mon_regs.find_reg = find_reg;
    mon_regs.read_reg = read_reg;
}

void mon_scanner_init(mon_scanner* s, const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > MON_LINE_MAX - 1) n = MON_LINE_MAX - 1;
    if (n) std::memcpy(s->line, text, n);
    s->line[n] = 0;
    s->pos = 0;
    s->far = 0;
}

const char* mon_rest(const mon_scanner* s) { return s->line + s->pos; }

void mon_error(const mon_scanner* s, const char* message) {
    console_print("*** %s [%s]\n", message, mon_rest(s));
}

// ---- symbol table ---------------------------------------------------------

static std::vector<mon_symbol>::iterator symbol_lower(const char* name) {
    return std::lower_bound(mon_symbols.begin(), mon_symbols.end(), name,
                            [](const mon_symbol& sym, const char* key) {
                                return std::strcmp(sym.name.c_str(), key) < 0;
                            });
}

bool mon_symbol_get(const char* name, uint32_t* value) {
    auto it = symbol_lower(name);
    if (it == mon_symbols.end() || it->name != name) return false;
    *value = it->value;
    return true;
}

void mon_symbol_set(const char* name, uint32_t value) {
    auto it = symbol_lower(name);
    if (it != mon_symbols.end() && it->name == name) {
        it->value = value;
        return;
    }
    // Out of memory leaves the table as it was; the expression still counts.
    try {
        mon_symbols.insert(it, mon_symbol{name, value});
    } catch (const std::bad_alloc&) {
    }
}

bool mon_symbol_del(const char* name, uint32_t* value) {
    auto it = symbol_lower(name);
    if (it == mon_symbols.end() || it->name != name) return false;
    if (value) *value = it->value;
    mon_symbols.erase(it);
    return true;
}

void mon_symbols_clear() { std::vector<mon_symbol>().swap(mon_symbols); }

// ---- primitives -----------------------------------------------------------

static char cur(const mon_scanner* s) { return s->line[s->pos]; }

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_';
}

static int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void mon_skip_space(mon_scanner* s) {
    while (is_blank(cur(s))) s->pos++;
    if (cur(s) == '#') s->pos += std::strlen(s->line + s->pos);
}

bool mon_at_end(mon_scanner* s) {
    mon_skip_space(s);
    return cur(s) == 0;
}

bool mon_match(mon_scanner* s, const char* text) {
    mon_skip_space(s);
    size_t n = std::strlen(text);
    if (std::strncmp(s->line + s->pos, text, n) != 0) return false;
    s->pos += n;
    return true;
}

bool mon_match_uint(mon_scanner* s, uint32_t* out, unsigned radix) {
    mon_skip_space(s);
    unsigned p = s->pos;
    uint32_t v = 0;
    int d;
    while ((d = digit_value(s->line[p])) >= 0 && unsigned(d) < radix) {
        v = v * radix + unsigned(d);
        p++;
    }
    if (p == s->pos) return false;
    s->pos = p;
    *out = v;
    return true;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 0x1F and 31.: the forms that a plain hex number or an identifier would
// read differently, so they are tried first.
static bool match_marked_number(mon_scanner* s, uint32_t* out) {
    const char* p = s->line + s->pos;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) >= 0) {
        unsigned q = s->pos + 2;
        uint32_t v = 0;
        for (int d; (d = digit_value(s->line[q])) >= 0; q++) v = v * 16 + unsigned(d);
        s->pos = q;
        *out = v;
        return true;
    }
    unsigned q = s->pos;
    uint32_t v = 0;
    while (is_digit(s->line[q])) v = v * 10 + unsigned(s->line[q++] - '0');
    if (q == s->pos || s->line[q] != '.') return false;
    s->pos = q + 1;
    *out = v;
    return true;
}

bool mon_match_string(mon_scanner* s, char* out) {
    mon_skip_space(s);
    unsigned start = s->pos;
    unsigned p = start;
    size_t n = 0;
    bool quoted = s->line[p] == '"';
    if (quoted) p++;
    while (s->line[p] && (quoted ? s->line[p] != '"' : !is_blank(s->line[p]))) {
        if (n == MON_LINE_MAX - 1) {
            console_print("*** %s [%s]\n", "string too long", s->line + start);
            return false;
        }
        out[n++] = s->line[p++];
    }
    if (quoted && s->line[p] == '"') p++;
    out[n] = 0;
    if (n == 0 && !quoted) return false;
    s->pos = p;  // an empty quoted string is consumed but is no string
    return n > 0;
}

bool mon_match_ident(mon_scanner* s, char* out) {
    mon_skip_space(s);
    unsigned p = s->pos;
    size_t n = 0;
    if (s->line[p] == '$' || s->line[p] == '%') out[n++] = s->line[p++];
    while (is_ident_char(s->line[p])) {
        if (n == MON_LINE_MAX - 1) {
            mon_error(s, "identifier too long");
            return false;
        }
        out[n++] = s->line[p++];
    }
    out[n] = 0;
    if (n == 0) return false;
    s->pos = p;
    return true;
}

bool mon_match_format(mon_scanner* s, int* code) {
    static const char* const names[] = {"bin", "ihex", "mhex", "srec", "thex"};
    for (int i = 0; i < 5; i++) {
        if (mon_match(s, names[i])) {
            *code = i + 1;
            return true;
        }
    }
    *code = MON_FMT_NONE;
    return false;
}

int mon_format_from_name(const char* name) {
    const char* dot = std::strrchr(name, '.');
    const char* ext = dot ? dot + 1 : name;
    struct row {
        const char* ext;
        int code;
    };
    static const row rows[] = {{"bin", MON_FMT_BIN},   {"ihex", MON_FMT_IHEX},
                               {"ihx", MON_FMT_IHEX},  {"hex", MON_FMT_IHEX},
                               {"mhex", MON_FMT_MHEX}, {"srec", MON_FMT_SREC},
                               {"thex", MON_FMT_THEX}};
    for (const row& r : rows)
        if (strcasecmp(ext, r.ext) == 0) return r.code;
    return MON_FMT_BIN;
}

// ---- expressions ----------------------------------------------------------
//
// Each level returns false when its text is malformed; mon_match_expr then
// puts `pos` back to where the expression began.

static bool parse_cond(mon_scanner* s, uint32_t* out);
static bool parse_binary(mon_scanner* s, int level, uint32_t* out);

static uint32_t rotl(uint32_t v, uint32_t n) {
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}
static uint32_t rotr(uint32_t v, uint32_t n) {
    n &= 31;
    return n ? (v >> n) | (v << (32 - n)) : v;
}
static uint32_t div32(uint32_t a, uint32_t b) { return b ? a / b : 0xFFFFFFFFu; }
static uint32_t mod32(uint32_t a, uint32_t b) { return b ? a % b : 0; }

// Looks a name up as a primary does; `name` may carry a '$' or '%' prefix.
static bool lookup_name(const char* name, uint32_t* value) {
    if (name[0] == '%')
        return mon_regs.get_reg && mon_regs.get_reg(mon_regs.ext, name + 1, value) == 0;
    if (name[0] == '$') return mon_symbol_get(name + 1, value);
    if (mon_regs.get_reg && mon_regs.get_reg(mon_regs.ext, name, value) == 0) return true;
    return mon_symbol_get(name, value);
}

static bool all_hex(const char* name) {
    for (const char* p = name; *p; p++)
        if (digit_value(*p) < 0) return false;
    return true;
}

static uint32_t hex_value(const char* name) {
    uint32_t v = 0;
    for (const char* p = name; *p; p++) v = v * 16 + unsigned(digit_value(*p));
    return v;
}

// The value of an identifier read as a primary; false when unknown.
static bool ident_value(const char* name, uint32_t* value) {
    if (name[0] != '$' && name[0] != '%' && all_hex(name)) {
        *value = hex_value(name);
        return true;
    }
    if (lookup_name(name, value)) return true;
    if (name[0] == '$' && name[1] && all_hex(name + 1)) {  // $8000: a number
        *value = hex_value(name + 1);
        return true;
    }
    return false;
}

// An operand that is missing here: the furthest such place is where a
// malformed expression stops making sense.
static bool missing(mon_scanner* s) {
    mon_skip_space(s);
    if (s->pos > s->far) s->far = s->pos;
    return false;
}

// Comma-separated expressions; the value of the last.
static bool parse_list(mon_scanner* s, uint32_t* out) {
    if (!mon_match_expr(s, out)) return false;
    while (mon_match(s, ","))
        if (!mon_match_expr(s, out)) return false;
    return true;
}

// After "[list]": ".w" reads a word.
static bool match_word_suffix(mon_scanner* s) {
    if (s->line[s->pos] != '.' || (s->line[s->pos + 1] | 0x20) != 'w' ||
        is_ident_char(s->line[s->pos + 2]))
        return false;
    s->pos += 2;
    return true;
}

static bool parse_primary(mon_scanner* s, uint32_t* out) {
    char name[MON_LINE_MAX];
    mon_skip_space(s);
    unsigned start = s->pos;
    if (match_marked_number(s, out)) return true;
    if (mon_match_ident(s, name)) {
        if (ident_value(name, out)) return true;
        s->pos = start;  // give the identifier back and try a number
    }
    if (mon_match(s, "(")) {
        if (!parse_list(s, out)) return false;
        return mon_match(s, ")") || missing(s);
    }
    if (mon_match(s, "[")) {
        uint32_t addr;
        if (!parse_list(s, &addr)) return false;
        if (!mon_match(s, "]")) return missing(s);
        *out = read_mem(addr, match_word_suffix(s));
        return true;
    }
    return mon_match_uint(s, out, 16) || missing(s);
}

static bool parse_unary(mon_scanner* s, uint32_t* out) {
    mon_skip_space(s);
    char op = cur(s);
    if (op == '!' || op == '~' || op == '+' || op == '-') s->pos++;
    else op = 0;
    uint32_t v;
    if (!parse_primary(s, &v)) return false;
    switch (op) {
    case '!': v = v == 0; break;
    case '~': v = ~v; break;
    case '-': v = 0u - v; break;
    default: break;
    }
    *out = v;
    return true;
}

// Binary operators by level, tighter levels later. Within a level the
// operators are tried in table order; `not_next` refuses a match that is
// followed by that character ("|" before "||").
enum bin_op { OR_L, AND_L, OR_B, XOR_B, AND_B, EQ, NE, LE, LT, GE, GT,
              ROL, ROR, SHL, SHR, ADD, SUB, MUL, DIV, MOD };
struct op_row {
    const char* text;
    char not_next;
    bin_op op;
};
struct level_row {
    op_row ops[4];
    int count;
};
static const level_row levels[] = {
    {{{"||", 0, OR_L}}, 1},
    {{{"&&", 0, AND_L}}, 1},
    {{{"|", '|', OR_B}}, 1},
    {{{"^", 0, XOR_B}}, 1},
    {{{"&", '&', AND_B}}, 1},
    {{{"==", 0, EQ}, {"!=", 0, NE}}, 2},
    {{{"<=", 0, LE}, {"<", 0, LT}, {">=", 0, GE}, {">", 0, GT}}, 4},
    {{{"<<<", 0, ROL}, {">>>", 0, ROR}, {"<<", 0, SHL}, {">>", 0, SHR}}, 4},
    {{{"+", 0, ADD}, {"-", 0, SUB}}, 2},
    {{{"*", 0, MUL}, {"/", 0, DIV}, {"%", 0, MOD}}, 3},
};
constexpr int LEVEL_COUNT = int(sizeof levels / sizeof levels[0]);

static uint32_t apply(bin_op op, uint32_t a, uint32_t b) {
    switch (op) {
    case OR_L: return a || b;
    case AND_L: return a && b;
    case OR_B: return a | b;
    case XOR_B: return a ^ b;
    case AND_B: return a & b;
    case EQ: return a == b;
    case NE: return a != b;
    case LE: return a <= b;
    case LT: return a < b;
    case GE: return a >= b;
    case GT: return a > b;
    case ROL: return rotl(a, b);
    case ROR: return rotr(a, b);
    case SHL: return a << (b & 31);
    case SHR: return a >> (b & 31);
    case ADD: return a + b;
    case SUB: return a - b;
    case MUL: return a * b;
    case DIV: return div32(a, b);
    case MOD: return mod32(a, b);
    }
    return 0;
}

static bool match_op(mon_scanner* s, const level_row& lv, bin_op* op) {
    mon_skip_space(s);
    for (int i = 0; i < lv.count; i++) {
        const op_row& r = lv.ops[i];
        size_t n = std::strlen(r.text);
        if (std::strncmp(s->line + s->pos, r.text, n) != 0) continue;
        if (r.not_next && s->line[s->pos + n] == r.not_next) continue;
        s->pos += unsigned(n);
        *op = r.op;
        return true;
    }
    return false;
}

static bool parse_binary(mon_scanner* s, int level, uint32_t* out) {
    if (level == LEVEL_COUNT) return parse_unary(s, out);
    uint32_t a;
    if (!parse_binary(s, level + 1, &a)) return false;
    bin_op op;
    while (match_op(s, levels[level], &op)) {
        uint32_t b;
        if (!parse_binary(s, level + 1, &b)) return false;
        a = apply(op, a, b);
    }
    *out = a;
    return true;
}

static bool parse_cond(mon_scanner* s, uint32_t* out) {
    uint32_t a;
    if (!parse_binary(s, 0, &a)) return false;
    if (!mon_match(s, "?")) {
        *out = a;
        return true;
    }
    uint32_t b, c;
    if (!parse_binary(s, 0, &b)) return false;
    if (!mon_match(s, ":")) return missing(s);
    if (!parse_binary(s, 0, &c)) return false;
    *out = a ? b : c;
    return true;
}

static void store_name(const char* name, uint32_t value) {
    if (dry_run) return;
    if (name[0] == '%') {
        if (mon_regs.set_reg) mon_regs.set_reg(mon_regs.ext, name + 1, value);
        return;
    }
    if (name[0] == '$') {
        mon_symbol_set(name + 1, value);
        return;
    }
    if (mon_regs.set_reg && mon_regs.set_reg(mon_regs.ext, name, value) == 0) return;
    mon_symbol_set(name, value);
}

enum asg_op { A_SET, A_ADD, A_SUB, A_MUL, A_DIV, A_SHL, A_SHR, A_OR, A_AND, A_XOR };

static bool match_assign(mon_scanner* s, asg_op* op) {
    static const struct {
        const char* text;
        asg_op op;
    } ops[] = {{"=", A_SET},   {"+=", A_ADD},  {"-=", A_SUB}, {"*=", A_MUL}, {"/=", A_DIV},
               {"<<=", A_SHL}, {">>=", A_SHR}, {"|=", A_OR},  {"&=", A_AND}, {"^=", A_XOR}};
    for (const auto& r : ops) {
        if (mon_match(s, r.text)) {
            *op = r.op;
            return true;
        }
    }
    return false;
}

static uint32_t combine(asg_op op, uint32_t old, uint32_t rhs) {
    switch (op) {
    case A_SET: return rhs;
    case A_ADD: return old + rhs;
    case A_SUB: return old - rhs;
    case A_MUL: return old * rhs;
    case A_DIV: return div32(old, rhs);
    case A_SHL: return old << (rhs & 31);
    case A_SHR: return old >> (rhs & 31);
    case A_OR: return old | rhs;
    case A_AND: return old & rhs;
    case A_XOR: return old ^ rhs;
    }
    return rhs;
}

// An assignment "name op value" or "name op ;" (deletion); false when the
// text is no assignment, with `pos` where it was.
static bool parse_assign(mon_scanner* s, uint32_t* out) {
    unsigned start = s->pos;
    char name[MON_LINE_MAX];
    asg_op op;
    if (!mon_match_ident(s, name) || !match_assign(s, &op)) {
        s->pos = start;
        return false;
    }
    if (mon_match(s, ";")) {
        uint32_t v = 0;
        if (name[0] != '%' && !dry_run) mon_symbol_del(name[0] == '$' ? name + 1 : name, &v);
        *out = v;
        return true;
    }
    uint32_t old = 0, rhs;
    if (!ident_value(name, &old)) old = 0;
    if (!parse_cond(s, &rhs)) {
        s->pos = start;
        return false;
    }
    uint32_t v = combine(op, old, rhs);
    store_name(name, v);
    *out = v;
    return true;
}

bool mon_match_expr(mon_scanner* s, uint32_t* out) {
    mon_skip_space(s);
    unsigned start = s->pos;
    if (parse_assign(s, out)) return true;
    uint32_t v;
    if (!parse_cond(s, &v)) {
        s->pos = start;
        return false;
    }
    *out = v;
    return true;
}

bool mon_match_list(mon_scanner* s, uint32_t* out) {
    mon_skip_space(s);
    unsigned start = s->pos;
    uint32_t v;
    if (!parse_list(s, &v)) {
        s->pos = start;
        return false;
    }
    *out = v;
    return true;
}

// An expression list, or bank:address with the bank below 256.
bool mon_match_addr(mon_scanner* s, uint32_t* out) {
    if (!mon_match_list(s, out)) return false;
    if (s->line[s->pos] != ':' || *out > 0xFF) return true;
    const unsigned at = s->pos++;
    uint32_t a;
    if (!mon_match_list(s, &a)) {
        s->pos = at;
        return true;
    }
    *out = MON_BANK_ADDR | (*out << 16) | (a & 0xFFFF);
    return true;
}

bool mon_match_uint16(mon_scanner* s, uint16_t* out) {
    uint32_t v;
    if (!mon_match_list(s, &v)) return false;
    *out = uint16_t(v);
    return true;
}

// ---- compiled expression lists ---------------------------------------------
//
// The compiler walks the text exactly as the evaluator above does, but
// emits postfix code instead of values. The evaluator's course depends on
// the values only through identifier look-ups; register names resolve the
// same way every time, symbols may come and go. So the compiler gives up
// (TEXT) at a symbol and at anything that assigns, and otherwise reaches
// the same parse, or the same failure, as the evaluator would.

namespace {

enum code_kind : uint8_t { C_CONST, C_REG, C_UNARY, C_BINARY, C_COND, C_DROP, C_MEM };
enum result { OK, NO_MATCH, DYNAMIC };

struct compiler {
    mon_scanner* s;
    mon_program* p;

    void emit(uint8_t kind, uint8_t op = 0, int32_t reg = 0, uint32_t value = 0) {
        p->code.push_back(mon_code{kind, op, reg, value});
    }
    bool emit_reg(const char* name) {
        uint32_t v;
        if (!mon_regs.get_reg || mon_regs.get_reg(mon_regs.ext, name, &v) != 0) return false;
        int h = mon_regs.find_reg && mon_regs.read_reg ? mon_regs.find_reg(mon_regs.ext, name) : -1;
        if (h >= 0) {
            emit(C_REG, 1, h);
        } else {
            emit(C_REG, 0, int32_t(p->names.size()));
            p->names.emplace_back(name);
        }
        return true;
    }
    result list();
    result expr();
    result assign();
    result cond();
    result binary(int level);
    result unary();
    result primary();
};

result compiler::list() {
    result r = expr();
    if (r != OK) return r;
    while (mon_match(s, ",")) {
        emit(C_DROP);
        if ((r = expr()) != OK) return r;
    }
    return OK;
}

result compiler::primary() {
    char name[MON_LINE_MAX];
    mon_skip_space(s);
    unsigned start = s->pos;
    uint32_t v;
    if (match_marked_number(s, &v)) {
        emit(C_CONST, 0, 0, v);
        return OK;
    }
    if (mon_match_ident(s, name)) {
        if (name[0] != '$' && name[0] != '%' && all_hex(name)) {
            emit(C_CONST, 0, 0, hex_value(name));
            return OK;
        }
        uint32_t sym;
        if (name[0] == '$') {
            if (!p->fixed_symbols) return DYNAMIC;
            if (!mon_symbol_get(name + 1, &sym)) {
                if (!name[1] || !all_hex(name + 1)) return DYNAMIC;
                sym = hex_value(name + 1);
            }
            emit(C_CONST, 0, 0, sym);
            return OK;
        }
        if (name[0] == '%') {
            if (emit_reg(name + 1)) return OK;
        } else {
            if (emit_reg(name)) return OK;
            if (p->fixed_symbols && mon_symbol_get(name, &sym)) {
                emit(C_CONST, 0, 0, sym);
                return OK;
            }
            return DYNAMIC;  // a symbol, or a number once the symbol is gone
        }
        s->pos = start;
    }
    if (mon_match(s, "(")) {
        result r = list();
        if (r != OK) return r;
        return mon_match(s, ")") ? OK : NO_MATCH;
    }
    if (mon_match(s, "[")) {
        result r = list();
        if (r != OK) return r;
        if (!mon_match(s, "]")) return NO_MATCH;
        emit(C_MEM, match_word_suffix(s) ? 2 : 1);
        return OK;
    }
    if (!mon_match_uint(s, &v, 16)) return NO_MATCH;
    emit(C_CONST, 0, 0, v);
    return OK;
}

result compiler::unary() {
    mon_skip_space(s);
    char op = cur(s);
    if (op == '!' || op == '~' || op == '+' || op == '-') s->pos++;
    else op = 0;
    result r = primary();
    if (r != OK) return r;
    if (op == '!' || op == '~' || op == '-') emit(C_UNARY, uint8_t(op));
    return OK;
}

result compiler::binary(int level) {
    if (level == LEVEL_COUNT) return unary();
    result r = binary(level + 1);
    if (r != OK) return r;
    bin_op op;
    while (match_op(s, levels[level], &op)) {
        if ((r = binary(level + 1)) != OK) return r;
        emit(C_BINARY, uint8_t(op));
    }
    return OK;
}

result compiler::cond() {
    result r = binary(0);
    if (r != OK) return r;
    if (!mon_match(s, "?")) return OK;
    if ((r = binary(0)) != OK) return r;
    if (!mon_match(s, ":")) return NO_MATCH;
    if ((r = binary(0)) != OK) return r;
    emit(C_COND);
    return OK;
}

// An assignment would store: DYNAMIC. Text that only looks like one at
// first (a name before "==") is no assignment and has stored nothing.
result compiler::assign() {
    unsigned start = s->pos;
    const size_t mark = p->code.size(), names = p->names.size();
    char name[MON_LINE_MAX];
    asg_op op;
    if (!mon_match_ident(s, name) || !match_assign(s, &op)) {
        s->pos = start;
        return NO_MATCH;
    }
    if (mon_match(s, ";")) return DYNAMIC;
    result r = cond();
    if (r != NO_MATCH) return DYNAMIC;
    p->code.resize(mark);
    p->names.resize(names);
    s->pos = start;
    return NO_MATCH;
}

result compiler::expr() {
    mon_skip_space(s);
    unsigned start = s->pos;
    result r = assign();
    if (r != NO_MATCH) return r;
    if ((r = cond()) == NO_MATCH) s->pos = start;
    return r;
}

bool run_text(const mon_program* p, uint32_t* out) {
    mon_scanner s;
    mon_scanner_init(&s, p->text.c_str());
    return mon_match_list(&s, out);
}

bool same_hooks(const mon_reg_hooks& a, const mon_reg_hooks& b) {
    return a.get_reg == b.get_reg && a.set_reg == b.set_reg && a.ext == b.ext &&
           a.find_reg == b.find_reg && a.read_reg == b.read_reg;
}

} // namespace

void mon_compile_list(mon_program* p, const char* text, bool fixed_symbols) {
    mon_scanner s;
    mon_scanner_init(&s, text);
    p->text = s.line;
    p->fixed_symbols = fixed_symbols;
    p->code.clear();
    p->names.clear();
    p->hooks = mon_regs;
    compiler c{&s, p};
    mon_skip_space(&s);
    switch (c.list()) {
    case OK: p->form = mon_program::COMPILED; break;
    case NO_MATCH: p->form = mon_program::FAILS; break;
    case DYNAMIC: p->form = mon_program::TEXT; break;
    }
    if (p->form != mon_program::COMPILED) {
        p->code.clear();
        p->names.clear();
    }
}

bool mon_run_list(mon_program* p, uint32_t* out) {
    if (!same_hooks(p->hooks, mon_regs)) {
        const std::string text = p->text;
        mon_compile_list(p, text.c_str(), p->fixed_symbols);
    }
    if (p->form == mon_program::FAILS) return false;
    if (p->form == mon_program::TEXT) return run_text(p, out);
    uint32_t stack[MON_LINE_MAX];
    unsigned n = 0;
    for (const mon_code& c : p->code) {
        switch (c.kind) {
        case C_CONST: stack[n++] = c.value; break;
        case C_REG:
            if (c.op) {
                stack[n++] = mon_regs.read_reg(mon_regs.ext, c.reg);
            } else if (mon_regs.get_reg(mon_regs.ext, p->names[size_t(c.reg)].c_str(), &stack[n]) == 0) {
                n++;
            } else {
                return run_text(p, out);  // nothing stored so far
            }
            break;
        case C_UNARY: {
            uint32_t& v = stack[n - 1];
            v = c.op == '!' ? uint32_t(v == 0) : c.op == '~' ? ~v : 0u - v;
            break;
        }
        case C_BINARY:
            n--;
            stack[n - 1] = apply(bin_op(c.op), stack[n - 1], stack[n]);
            break;
        case C_COND:
            n -= 2;
            stack[n - 1] = stack[n - 1] ? stack[n] : stack[n + 1];
            break;
        case C_DROP: n--; break;
        case C_MEM: stack[n - 1] = read_mem(stack[n - 1], c.op == 2); break;
        }
    }
    *out = stack[n - 1];
    return true;
}

bool mon_check_list(const char* text, unsigned* error_pos) {
    mon_scanner s;
    mon_scanner_init(&s, text);
    dry_run = true;
    uint32_t v;
    const bool parsed = mon_match_list(&s, &v);
    dry_run = false;
    if (parsed && mon_at_end(&s)) return true;
    *error_pos = parsed ? std::max(s.pos, s.far) : s.far;
    return false;
}

void mon_report_bad_expr(const char* text, unsigned error_pos) {
    const size_t n = std::strlen(text);
    if (error_pos > n) error_pos = unsigned(n);
    console_print("*** bad expression at column %u [%s]\n", error_pos + 1, text + error_pos);
}
