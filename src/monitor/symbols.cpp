/*
 * Recognises symbol definitions in text lines by trying three line shapes in turn, and feeds two
 * tables: the monitor's table by name and a map from address to name kept here. The parsing
 * helpers pass one cursor along by reference, and each shape starts again from the beginning of
 * the line. The map alone never decides a name: both loading and look-up ask the monitor's table
 * whether the name still has that value. Nothing here empties the map, so names gather over
 * several loads.
 */
#include "monitor/symbols.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "common/log.h"
#include "monitor/scanner.h"

namespace {

// Address -> name, for the symbols that came from files.
std::map<uint32_t, std::string> names_by_addr;

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '@';
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '$'; }
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void skip_blanks(const char*& p) {
    while (*p == ' ' || *p == '\t') p++;
}

// On failure `out` is untouched, but the blanks stay skipped; a caller that needs the old position
// must keep its own copy.
bool word(const char*& p, std::string* out) {
    skip_blanks(p);
    if (!is_name_start(*p)) return false;
    const char* b = p;
    while (is_name_char(*p)) p++;
    out->assign(b, size_t(p - b));
    return true;
}

// Matches in any letter case and only as a whole word: EQU is not found in EQUAL. The test of p[n]
// runs only after n characters matched, so it stays inside the text.
bool keyword(const char*& p, const char* kw) {
    skip_blanks(p);
    const size_t n = std::strlen(kw);
    if (strncasecmp(p, kw, n) != 0 || is_name_char(p[n])) return false;
    p += n;
    return true;
}

// 0x1234, $1234, 01234H, 1234h, or decimal; the number must end there.
bool number(const char*& p, uint32_t* out) {
    // All reading is done with q; apart from the skipped blanks, p moves only on success.
    skip_blanks(p);
    const char* q = p;
    uint32_t v = 0;
    int d;
    if ((q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) || q[0] == '$') {
        q += q[0] == '$' ? 1 : 2;
        if (hex_digit(*q) < 0) return false;
        while ((d = hex_digit(*q)) >= 0) v = v * 16 + unsigned(d), q++;
    } else {
        // The base is known only at the end of the digits, so e runs over all hex digits first.
        // For 8000H it stops at the H and the digits are then read in base 16, giving 0x8000.
        const char* e = q;
        while (hex_digit(*e) >= 0) e++;
        if (e == q) return false;
        if (*e == 'h' || *e == 'H') {
            while (q < e) v = v * 16 + unsigned(hex_digit(*q++));
            q++;
        } else {
            while (*q >= '0' && *q <= '9') v = v * 10 + unsigned(*q++ - '0');
            // Without a suffix the digits must be decimal: in 12AB the decimal loop stops at A
            // while e stands behind B, so the number is refused.
            if (q != e) return false;
        }
    }
    if (is_name_char(*q)) return false;
    p = q;
    *out = v;
    return true;
}

bool at_end_or_comment(const char* p) {
    // Works on its own copy of the pointer; the caller's position does not move.
    skip_blanks(p);
    return *p == 0 || *p == '\r' || *p == '\n' || *p == ';';
}

} // namespace

// The outputs are written only once a whole line has matched; until then the results stay in n and
// v.
bool mon_parse_symbol_line(const char* line, std::string* name, uint32_t* value) {
    const char* p = line;
    std::string n;
    uint32_t v;
    // DEF NAME VALUE
    if (keyword(p, "DEF") && word(p, &n) && number(p, &v) && at_end_or_comment(p)) {
        *name = n;
        *value = v;
        return true;
    }
    // NAME[:] EQU VALUE, NAME = VALUE [; ...]
    p = line;
    // Starting over lets a symbol called DEF through: "DEF = 5" fails the first shape, as no name
    // follows, and is read here as DEF with the value 5.
    if (word(p, &n)) {
        if (*p == ':') p++;
        const char* q = p;
        skip_blanks(q);
        const bool equ = keyword(p, "EQU");
        if (!equ && *q == '=') p = q + 1;
        if ((equ || *q == '=') && number(p, &v) && at_end_or_comment(p)) {
            *name = n;
            *value = v;
            return true;
        }
    }
    // blanks, 4 to 8 hex digits, NAME [module]
    p = line;
    // The address must be indented (h != line), which keeps a name of hex letters in the first
    // column from being read as one. At most 8 digits also means v cannot have overflowed.
    skip_blanks(p);
    const char* h = p;
    v = 0;
    while (hex_digit(*p) >= 0) v = v * 16 + unsigned(hex_digit(*p++));
    const size_t digits = size_t(p - h);
    if (p != line && h != line && digits >= 4 && digits <= 8 && (*p == ' ' || *p == '\t') && word(p, &n)) {
        skip_blanks(p);
        std::string module;
        if (*p == 0 || *p == '\r' || *p == '\n' || (word(p, &module) && at_end_or_comment(p))) {
            *name = n;
            *value = v;
            return true;
        }
    }
    return false;
}

int mon_load_symbols(const char* file) {
    FILE* f = std::fopen(file, "r");
    if (!f) {
        console_print("*** cannot open symbol file (%s)\n", file);
        return 1;
    }
    char line[1024];
    unsigned count = 0;
    std::string name;
    uint32_t value;
    while (std::fgets(line, sizeof line, f)) {
        if (!mon_parse_symbol_line(line, &name, &value)) continue;
        // Stored before the map is touched, so the check below already sees a changed value of a
        // known name.
        mon_symbol_set(name.c_str(), value);
        // The first name for an address stays; the linker's area bounds
        // (s__CODE, l__DATA, .__.ABS.) name no place.
        const bool area = name[0] == '.' || (name.size() > 3 && (name[0] == 's' || name[0] == 'l') &&
                                             name[1] == '_' && name[2] == '_');
        if (!area) {
            auto [it, added] = names_by_addr.emplace(value, name);
            uint32_t v;
            // The older name gives way only when the monitor's table no longer gives it this
            // value, for example when it was loaded for 8000 and has since moved to 9000.
            if (!added && (!mon_symbol_get(it->second.c_str(), &v) || v != value)) it->second = name;
        }
        count++;
    }
    // The error state has to be fetched before fclose ends the stream. Symbols stored before a
    // read error stay in both tables.
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad || count == 0) {
        console_print("*** no symbols in %s\n", file);
        return 1;
    }
    console_print("symbols: %u from %s\n", count, file);
    return 0;
}

const char* mon_symbol_name_at(uint32_t addr) {
    auto it = names_by_addr.find(addr);
    uint32_t v;
    // A name removed or changed since (v name =;) names nothing here.
    if (it == names_by_addr.end() || !mon_symbol_get(it->second.c_str(), &v) || v != addr) return nullptr;
    return it->second.c_str();
}
