// Monitor command lines on arbitrary text: every line runs through the
// scanner's expression, list and string matchers, the expression check and
// the symbol-file line reader, and then as a command of
// the generic monitor over 64 KiB of memory. Commands that name files
// (load, save, sym, redirections, disks) are left out: the fuzzer must not write
// files chosen by its input. Dump, find and copy over more than 128 KiB
// are left out too: they do what was asked, up to 4 GiB of addresses.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "monitor/monitor.h"
#include "monitor/scanner.h"
#include "monitor/symbols.h"

namespace {

uint8_t memory[0x10000];

uint8_t get8(void*, uint32_t a) { return memory[a & 0xFFFF]; }
void set8(void*, uint32_t a, uint8_t v) { memory[a & 0xFFFF] = v; }

int get_reg(void*, const char* name, uint32_t* v) {
    if (std::strcmp(name, "pc") != 0 && std::strcmp(name, "a") != 0) return 1;
    *v = name[0] == 'a' ? 0x12 : 0x8000;
    return 0;
}
int set_reg(void*, const char* name, uint32_t) {
    return std::strcmp(name, "pc") != 0 && std::strcmp(name, "a") != 0;
}

bool names_a_file(const std::string& line) {
    size_t p = line.find_first_not_of(" \t\r\n");
    if (p == std::string::npos) return false;
    for (const char* w : {"load", "save", "sym", "<", ">", "di"})
        if (line.compare(p, std::strlen(w), w) == 0) return true;
    return false;
}

bool count_is_large(const std::string& line);

// The count of d, f and y (the last number before the values) is large.
// Expressions may assign symbols: the table is put back afterwards, so the
// command itself sees what the check saw.
bool walks_far(const std::string& line) {
    std::vector<mon_symbol> saved = mon_symbols;
    bool far = count_is_large(line);
    mon_symbols = std::move(saved);
    return far;
}

bool count_is_large(const std::string& line) {
    mon_scanner s;
    mon_scanner_init(&s, line.c_str());
    int addrs;
    if (mon_match(&s, "y")) addrs = 2;
    else if (mon_match(&s, "d") || mon_match(&s, "f")) addrs = 1;
    else return false;
    uint32_t v = 0;
    for (int i = 0; i < addrs; ++i)
        if (!mon_match_addr(&s, &v)) return false;
    return mon_match_list(&s, &v) && v > 0x20000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    monitor mon;
    mon_init(&mon);
    mon.get8 = get8;
    mon.set8 = set8;
    mon.set8rw = set8;
    mon_set_reg_hooks(get_reg, set_reg, nullptr);
    mon_symbol_set("start", 0x8000);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Lines reach the monitor as C strings.
        line = line.substr(0, std::strlen(line.c_str()));

        mon_scanner s;
        mon_scanner_init(&s, line.c_str());
        uint32_t v;
        char str[MON_LINE_MAX];
        while (!mon_at_end(&s)) {
            unsigned pos = s.pos;
            if (!mon_match_list(&s, &v) && !mon_match_string(&s, str) && !mon_match_ident(&s, str)) {
                int fmt;
                if (!mon_match_format(&s, &fmt)) ++s.pos;
            }
            if (s.pos == pos) ++s.pos;
            if (s.pos >= MON_LINE_MAX) break;
        }
        unsigned bad;
        mon_check_list(line.c_str(), &bad);
        std::string name;
        mon_parse_symbol_line(line.c_str(), &name, &v);
        if (!names_a_file(line) && !walks_far(line)) mon_exec(&mon, line.c_str());
    }
    mon_free(&mon);
    return 0;
}
