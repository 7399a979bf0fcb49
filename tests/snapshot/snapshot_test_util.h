// What the snapshot tests share: a temporary directory, whole-file reads and
// writes, a quiet log, a machine's RAM, and the comparison of two CPUs'
// saved state.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../spectrum/machine_fixture.h"
#include "common/log.h"

using bytes = std::vector<uint8_t>;

struct temp_dir {
    std::string path;
    temp_dir() {
        char t[] = "/tmp/zxsnapXXXXXX";
        path = mkdtemp(t);
    }
    ~temp_dir() { std::system(("rm -rf " + path).c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline bytes read_all(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), {});
}

inline void write_all(const std::string& name, const bytes& b) {
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct quiet_log {
    quiet_log() { log_get_sink(0)->level = -1; }
    ~quiet_log() { log_init(); }
};

// RAM from 0x4000 up to `end`.
inline bytes ram_of(zx_machine* m, uint32_t end = 0x10000) {
    bytes r;
    for (uint32_t a = 0x4000; a < end; a++) r.push_back(peek(m, uint16_t(a)));
    return r;
}

// Every register a snapshot keeps, with the interrupt and HALT state.
inline void expect_same_cpu(const z80_cpu& a, const z80_cpu& b, const std::string& what = "") {
    SCOPED_TRACE(what);
    EXPECT_EQ(a.PC, b.PC);
    EXPECT_EQ(a.SP, b.SP);
    EXPECT_EQ(a.IX, b.IX);
    EXPECT_EQ(a.IY, b.IY);
    EXPECT_EQ(a.F, b.F);
    EXPECT_EQ(a.f_alt, b.f_alt);
    EXPECT_EQ(0, std::memcmp(a.reg, b.reg, 8));
    EXPECT_EQ(0, std::memcmp(a.reg_alt, b.reg_alt, 8));
    EXPECT_EQ(a.I, b.I);
    EXPECT_EQ(a.R, b.R);
    EXPECT_EQ(a.iff1, b.iff1);
    EXPECT_EQ(a.iff2, b.iff2);
    EXPECT_EQ(a.im, b.im);
    EXPECT_EQ(a.halted, b.halted);
}
