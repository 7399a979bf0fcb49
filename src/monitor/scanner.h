// The monitor's command-line scanner and expression evaluator.
//
// A mon_scanner is a cursor over one command line (at most 255 characters).
// Every match operation skips blanks first (a '#' ends the line), advances
// `pos` only when it matched and leaves it unchanged otherwise. Expressions
// work on unsigned 32-bit values. Numbers are hexadecimal (ff, 0xff, $ff;
// `$` followed by hex digits names a symbol when one of that name exists),
// or decimal with a trailing point (255.). [addr] reads the byte at an
// address and [addr].w the little-endian word. Identifiers are looked up through the register hooks (the CPU's names)
// and the program-wide symbol table. Scanner error lines go to the console
// as "*** message [rest of line]".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t MON_LINE_MAX = 256;  // buffer size: 255 characters + NUL

struct mon_scanner {
    char line[MON_LINE_MAX];
    unsigned pos;
    unsigned far;  // the furthest position at which an operand was missing
};

// A scanner over `text` (cut to 255 characters), positioned at its start.
void mon_scanner_init(mon_scanner* s, const char* text);
// The unread rest of the line.
const char* mon_rest(const mon_scanner* s);
// "*** %s [%s]\n" with `message` and the rest of the line, on the console.
void mon_error(const mon_scanner* s, const char* message);

// Register hooks: 0 when the CPU knows the name (and stored / set it).
// Absent hooks behave as unknown registers.
using mon_get_reg_fn = int (*)(void* ext, const char* name, uint32_t* value);
using mon_set_reg_fn = int (*)(void* ext, const char* name, uint32_t value);
// Optional: a name resolved once to a handle (negative: unknown) and the
// register read by handle, for compiled expressions; a handle reads what
// get_reg reads for its name.
using mon_find_reg_fn = int (*)(void* ext, const char* name);
using mon_read_reg_fn = uint32_t (*)(void* ext, int handle);
struct mon_reg_hooks {
    mon_get_reg_fn get_reg = nullptr;
    mon_set_reg_fn set_reg = nullptr;
    void* ext = nullptr;
    mon_find_reg_fn find_reg = nullptr;
    mon_read_reg_fn read_reg = nullptr;
};
extern mon_reg_hooks mon_regs;
void mon_set_reg_hooks(mon_get_reg_fn get_reg, mon_set_reg_fn set_reg, void* ext,
                       mon_find_reg_fn find_reg = nullptr, mon_read_reg_fn read_reg = nullptr);

// Memory read by expressions ([addr], [addr].w); reads 0 without a hook.
using mon_read8_fn = uint8_t (*)(void* ext, uint32_t addr);
struct mon_mem_hook {
    mon_read8_fn read8 = nullptr;
    void* ext = nullptr;
};
extern mon_mem_hook mon_mem;
void mon_set_mem_hook(mon_read8_fn read8, void* ext);

// The symbol table: sorted by byte-wise name comparison, unique names.
struct mon_symbol {
    std::string name;
    uint32_t value;
};
extern std::vector<mon_symbol> mon_symbols;
// Lookup by exact name; true when found.
bool mon_symbol_get(const char* name, uint32_t* value);
// Updates or inserts at the sorted position.
void mon_symbol_set(const char* name, uint32_t value);
// Removes the symbol; true (and its value) when there was one.
bool mon_symbol_del(const char* name, uint32_t* value);
void mon_symbols_clear();

void mon_skip_space(mon_scanner* s);
bool mon_at_end(mon_scanner* s);
bool mon_match(mon_scanner* s, const char* text);
bool mon_match_uint(mon_scanner* s, uint32_t* out, unsigned radix);
// `out` must hold MON_LINE_MAX characters.
bool mon_match_string(mon_scanner* s, char* out);
bool mon_match_ident(mon_scanner* s, char* out);
bool mon_match_expr(mon_scanner* s, uint32_t* out);
bool mon_match_list(mon_scanner* s, uint32_t* out);
bool mon_match_addr(mon_scanner* s, uint32_t* out);
// An address in a given RAM bank, written bank:address (5:C000): the flag,
// the bank in bits 16-23 and the address in the low 16 bits. Whoever reads
// and writes the monitor's memory resolves it.
constexpr uint32_t MON_BANK_ADDR = 0x80000000u;
constexpr bool mon_is_bank_addr(uint32_t a) { return (a & MON_BANK_ADDR) != 0; }
constexpr unsigned mon_addr_bank(uint32_t a) { return (a >> 16) & 0xFF; }
// Checks that `text` is one whole expression list, storing nothing (no
// assignment or deletion takes effect). False with the position (index
// into the text) where it stops making sense.
bool mon_check_list(const char* text, unsigned* error_pos);
// The "*** bad expression at column N [rest]" report of a failed check.
void mon_report_bad_expr(const char* text, unsigned error_pos);

// An expression list parsed once and evaluated many times, with the
// result mon_match_list gives on a fresh scanner over the text. Lists of
// numbers, registers and operators are compiled; a list that may assign
// or reads symbols (whose presence can change) is evaluated from its text
// every time, so side effects stay exactly as they were.
struct mon_code {
    uint8_t kind;
    uint8_t op;
    int32_t reg;     // register: handle, or index into names
    uint32_t value;  // constant
};
struct mon_program {
    enum { COMPILED, FAILS, TEXT } form = TEXT;
    std::string text;
    std::vector<mon_code> code;
    std::vector<std::string> names;  // registers read by name
    mon_reg_hooks hooks;             // the hooks the code was compiled for
    bool fixed_symbols = false;
};
// With `fixed_symbols` the symbols' present values are compiled in, for
// texts checked often against symbols that do not change (loaded ones).
void mon_compile_list(mon_program* p, const char* text, bool fixed_symbols = false);
bool mon_run_list(mon_program* p, uint32_t* out);
bool mon_match_uint16(mon_scanner* s, uint16_t* out);

// Memory image format codes of mon_match_format.
constexpr int MON_FMT_NONE = 0;
constexpr int MON_FMT_BIN = 1;
constexpr int MON_FMT_IHEX = 2;
constexpr int MON_FMT_MHEX = 3;
constexpr int MON_FMT_SREC = 4;
constexpr int MON_FMT_THEX = 5;
bool mon_match_format(mon_scanner* s, int* code);
// Format from the file name's extension; binary for anything unknown.
int mon_format_from_name(const char* name);
