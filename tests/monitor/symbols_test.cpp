// Symbol file lines of the tool chains, and names for addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fake_machine.h"
#include "monitor/symbols.h"

namespace {

TEST(SymbolLines, EveryToolChainsForm) {
    const struct {
        const char* line;
        const char* name;  // null: no symbol
        uint32_t value;
    } rows[] = {
        {"count\t\tEQU 01234H\n", "count", 0x1234},        // pasmo
        {"start\t\tEQU 08000H", "start", 0x8000},
        {"loop: EQU 0x00008003\n", "loop", 0x8003},         // sjasmplus
        {"main.loop: EQU 0x8004", "main.loop", 0x8004},
        {"DEF _main 0x8008\n", "_main", 0x8008},           // SDCC .noi
        {"     00008000  _tick                              hello\n", "_tick", 0x8000},  // SDCC .map
        {"     00000000  l__CABS                         \n", "l__CABS", 0},
        {"_main                           = $8000 ; addr, public, , main_c, code_compiler, main.c:5",
         "_main", 0x8000},                                  // z88dk .map
        {"size = 42 ; const", "size", 42},
        {"_CODE                               00008000    0000000D =          13. bytes (REL,CON)", nullptr, 0},
        {"      Value  Global                              Global Defined In Module", nullptr, 0},
        {"Hexadecimal  [32-Bits]", nullptr, 0},
        {"x EQU", nullptr, 0},
        {"x EQU 12G", nullptr, 0},
        {"DEF _a", nullptr, 0},
        {"", nullptr, 0},
        {"00008000 _tick", nullptr, 0},  // a map line starts indented
    };
    for (const auto& r : rows) {
        std::string name;
        uint32_t value = 0;
        const bool ok = mon_parse_symbol_line(r.line, &name, &value);
        EXPECT_EQ(ok, r.name != nullptr) << r.line;
        if (ok && r.name) {
            EXPECT_EQ(name, r.name) << r.line;
            EXPECT_EQ(value, r.value) << r.line;
        }
    }
}

TEST_F(MonitorTest, SymFileNamesAddresses) {
    char path[] = "/tmp/zx_sym_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    std::fputs("start EQU 08000H\nalias EQU 08000H\ns__CODE EQU 08000H\nend EQU 08010H\n", f);
    std::fclose(f);
    EXPECT_EQ(exec(std::string("sym ") + path), std::string("symbols: 4 from ") + path + "\n");
    EXPECT_EQ(exec("v start + 1, $end"), "8010\n");
    EXPECT_STREQ(mon_symbol_name_at(0x8000), "start");  // the first in the file
    EXPECT_STREQ(mon_symbol_name_at(0x8010), "end");
    EXPECT_EQ(mon_symbol_name_at(0x8001), nullptr);
    exec("v start =;");
    EXPECT_EQ(mon_symbol_name_at(0x8000), nullptr);  // removed: names nothing
    EXPECT_EQ(exec("sym /nonexistent/x.sym"), "*** cannot open symbol file (/nonexistent/x.sym)\n");
    EXPECT_EQ(exec("sym"), "*** need a file name []\n");
    std::remove(path);
}

} // namespace
