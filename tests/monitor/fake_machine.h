// A stand-in machine for driving the monitor: 64 KiB of memory whose first
// 16 KiB are read-only for ordinary writes, three registers, a message log
// and the breakpoint commands behind the machine command hook.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "monitor/breakpoint.h"
#include "monitor/monitor.h"

struct fake_machine {
    uint8_t mem[65536] = {};
    uint32_t reg_a = 0, reg_bc = 0x1234, reg_pc = 0;
    std::vector<std::pair<std::string, std::string>> msgs;
    int msg_result = 0;
    breakpoint_set bps;
};

inline uint8_t fake_get8(void* ext, uint32_t a) {
    return static_cast<fake_machine*>(ext)->mem[a & 0xFFFF];
}
inline void fake_set8(void* ext, uint32_t a, uint8_t v) {
    if ((a & 0xFFFF) >= 0x4000) static_cast<fake_machine*>(ext)->mem[a & 0xFFFF] = v;
}
inline void fake_set8rw(void* ext, uint32_t a, uint8_t v) {
    static_cast<fake_machine*>(ext)->mem[a & 0xFFFF] = v;
}

inline uint32_t* fake_reg(fake_machine* m, const char* name) {
    if (!std::strcmp(name, "a")) return &m->reg_a;
    if (!std::strcmp(name, "bc")) return &m->reg_bc;
    if (!std::strcmp(name, "pc")) return &m->reg_pc;
    return nullptr;
}
inline int fake_get_reg(void* ext, const char* name, uint32_t* v) {
    uint32_t* r = fake_reg(static_cast<fake_machine*>(ext), name);
    if (!r) return 1;
    *v = *r;
    return 0;
}
inline int fake_set_reg(void* ext, const char* name, uint32_t v) {
    uint32_t* r = fake_reg(static_cast<fake_machine*>(ext), name);
    if (!r) return 1;
    *r = v;
    return 0;
}

inline int fake_setmsg(void* ext, const char* name, const char* value) {
    auto* m = static_cast<fake_machine*>(ext);
    m->msgs.emplace_back(name, value);
    if (!std::strcmp(name, "emu.exit") && mon_current) mon_current->terminate = true;
    return m->msg_result;
}

inline int fake_docmd(void* ext, mon_scanner* s) {
    auto* m = static_cast<fake_machine*>(ext);
    if (bp_docmd(&m->bps, s) == 0) return 0;
    if (mon_match(s, "x!")) {
        console_print("machine\n");
        return 0;
    }
    return 1;
}

inline std::string read_all(FILE* f) {
    std::fflush(f);
    std::string out;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

inline std::string read_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string s = read_all(f);
    std::fclose(f);
    return s;
}

inline void write_file(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// A monitor wired to a fake machine; console output goes to a temporary
// file that take() empties.
class MonitorTest : public ::testing::Test {
protected:
    monitor mon;
    fake_machine fm;
    FILE* out = nullptr;
    std::string dir;

    void SetUp() override {
        mon_init(&mon);
        mon.docmd = fake_docmd;
        mon.docmd_ext = &fm;
        mon.setmsg = fake_setmsg;
        mon.setmsg_ext = &fm;
        mon.get8 = fake_get8;
        mon.get8_ext = &fm;
        mon.set8 = fake_set8;
        mon.set8_ext = &fm;
        mon.set8rw = fake_set8rw;
        mon.set8rw_ext = &fm;
        mon_set_reg_hooks(fake_get_reg, fake_set_reg, &fm);
        mon_add_cmds(&mon, mon_generic_cmds, mon_generic_cmd_count);
        mon_add_cmds(&mon, bp_cmds, bp_cmd_count);
        out = std::tmpfile();
        console.out = out;
        char tmpl[] = "/tmp/montestXXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        mon_free(&mon);
        console.out = nullptr;
        console.copy = nullptr;
        std::fclose(out);
        std::string cmd = "rm -rf '" + dir + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    // Console output since the last call.
    std::string take() {
        std::string s = read_all(out);
        std::fclose(out);
        out = std::tmpfile();
        console.out = out;
        return s;
    }
    std::string exec(const std::string& line) {
        mon_exec(&mon, line.c_str());
        return take();
    }
    // Runs the prompt loop over `input` as console input.
    std::string run(const std::string& input) {
        FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
        mon.input = in;
        mon_run(&mon);
        mon.input = nullptr;
        std::fclose(in);
        return take();
    }
};
