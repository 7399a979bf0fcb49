// Runs a CP/M exerciser program on the bare core: 64 KiB of RAM, the
// program at 0x100, BDOS functions 2 (character in E) and 9 (text at DE up
// to '$') trapped at address 5, the run ending when PC reaches 0.
//
//   cpm_run DIR FILE z80|8080 PASS_TEXT COUNT
//
// The environment variable ZX_CPU_TESTS, when set, replaces DIR.
// The program's output is echoed line by line. The run passes when
// PASS_TEXT appeared at least COUNT times and no line reports an error.
// Exit status: 0 passed, 1 failed, 77 the file is absent (skipped).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/z80.h"

namespace {
struct cpm_output {
    std::string line;
    std::string all;
    void put(char ch) {
        all += ch;
        if (ch == '\n') {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            line.clear();
        } else if (ch != '\r') {
            line += ch;
        }
    }
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: cpm_run DIR FILE z80|8080 PASS_TEXT COUNT\n");
        return 2;
    }
    const char* env = std::getenv("ZX_CPU_TESTS");
    std::string path = std::string(env && *env ? env : argv[1]) + "/" + argv[2];
    argv++;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::printf("SKIPPED: %s not found\n", path.c_str());
        return 77;
    }
    std::vector<uint8_t> mem(65536, 0);
    size_t n = std::fread(&mem[0x100], 1, 65536 - 0x100, f);
    std::fclose(f);
    if (n == 0) {
        std::fprintf(stderr, "%s: empty file\n", path.c_str());
        return 1;
    }
    mem[0] = 0x76;  // never run: the stop is at PC 0
    mem[5] = 0xC9;  // never run: BDOS is trapped; (6) is the top of memory
    mem[6] = 0x00;
    mem[7] = 0xF0;

    auto cpu = z80_new();
    if (!cpu)
        return 1;
    z80_set_model(cpu.get(), std::strcmp(argv[2], "z80") == 0 ? Z80_MODEL_Z80 : Z80_MODEL_8080);
    for (unsigned p = 0; p < Z80_PAGES; p++)
        z80_map_page(cpu.get(), p, &mem[p << Z80_PAGE_SHIFT], &mem[p << Z80_PAGE_SHIFT]);
    z80_reset(cpu.get());
    cpu->PC = 0x100;
    cpu->SP = 0xF000;

    cpm_output out;
    // About 47 billion cycles is the longest exerciser; the bound only stops
    // a core that has lost its way.
    const uint64_t max_insns = 20000000000ull;
    uint64_t insns = 0;
    while (cpu->PC != 0) {
        if (cpu->PC == 5) {
            uint8_t fn = cpu->reg[REG_C];
            if (fn == 2) {
                out.put(char(cpu->reg[REG_E]));
            } else if (fn == 9) {
                uint16_t a = uint16_t((cpu->reg[REG_D] << 8) | cpu->reg[REG_E]);
                for (unsigned k = 0; k < 65536 && mem[a] != '$'; k++, a++)
                    out.put(char(mem[a]));
            }
            cpu->PC = uint16_t(mem[cpu->SP] | (mem[uint16_t(cpu->SP + 1)] << 8));
            cpu->SP = uint16_t(cpu->SP + 2);
            continue;
        }
        // One instruction per call: the countdown of the previous one.
        z80_clock(cpu.get(), cpu->delay);
        if (++insns > max_insns) {
            std::printf("\nFAILED: no end after %llu instructions\n", (unsigned long long)insns);
            return 1;
        }
    }
    if (!out.line.empty())
        out.put('\n');
    size_t passes = count_of(out.all, argv[3]);
    size_t errors = count_of(out.all, "ERROR") + count_of(out.all, "FAIL");
    size_t want = size_t(std::strtoul(argv[4], nullptr, 10));
    std::printf("%zu of %zu \"%s\", %zu errors, %llu instructions\n", passes, want, argv[3], errors,
                (unsigned long long)insns);
    return passes >= want && errors == 0 ? 0 : 1;
}
