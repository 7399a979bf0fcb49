#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "../spectrum/machine_fixture.h"
#include "common/log.h"
#include "cpu/z80_disasm.h"
#include "cpu/z80_regs.h"
#include "emulator/commands.h"
#include "monitor/breakpoint.h"
#include "monitor/scanner.h"
#include "spectrum/run.h"

namespace {

// Runs monitor command lines against a machine with console output captured.
struct commands : ::testing::Test {
    std::unique_ptr<zx_machine> m;
    zx_debug dbg;
    FILE* out = nullptr;

    void SetUp() override {
        log_init();
        log_get_sink(0)->level = -1;
        m = make_machine();
        ASSERT_TRUE(m);
        dbg.machine = m.get();
        set_speed(m.get(), 0);
        mon_set_reg_hooks(get_reg, set_reg, m.get());
        out = std::tmpfile();
        console.out = out;
        z80_cpu* c = m->cpu.get();
        c->delay = 0;
        c->SP = 0xFF00;
    }
    void TearDown() override {
        console.out = nullptr;
        std::fclose(out);
        bp_clear(&dbg.breakpoints);
        mon_set_reg_hooks(nullptr, nullptr, nullptr);
        log_init();
    }

    // The handler's result for one line; the console text it printed.
    int exec(const char* line, std::string* text = nullptr) {
        std::fflush(out);
        long start = std::ftell(out);
        mon_scanner s;
        mon_scanner_init(&s, line);
        int r = zx_docmd(&dbg, &s);
        std::fflush(out);
        if (text) {
            std::fseek(out, start, SEEK_SET);
            text->clear();
            int c;
            while ((c = std::fgetc(out)) != EOF) *text += char(c);
        }
        std::fseek(out, 0, SEEK_END);
        return r;
    }
    std::string run(const char* line) {
        std::string t;
        EXPECT_EQ(exec(line, &t), 0) << line;
        return t;
    }
    z80_cpu* cpu() { return m->cpu.get(); }
};

// A caller at 0x8000, a counting subroutine at 0x8010, a long loop at 0x8020.
void load_program(zx_machine* m) {
    poke(m, 0x8000, {0xCD, 0x10, 0x80,   // CALL 8010
                     0x00,               // NOP
                     0x18, 0xFA});       // JR 8000
    poke(m, 0x8010, {0x06, 0x03,         // LD B,3
                     0x10, 0xFE,         // DJNZ $
                     0xC9});             // RET
    poke(m, 0x8020, {0x0E, 0x20,         // LD C,20
                     0x06, 0x00,         // L1: LD B,0
                     0x10, 0xFE,         // L2: DJNZ L2
                     0x0D,               // DEC C
                     0x20, 0xF9,         // JR NZ,L1
                     0xC9});             // RET
    poke(m, 0x8040, {0xCD, 0x20, 0x80,   // CALL 8020
                     0x00});
    poke(m, 0x0038, {0xFB, 0xC9});       // the interrupt handler: EI, RET
}

TEST_F(commands, recognition) {
    struct { const char* line; int result; } cases[] = {
        {"d 100", 1}, {"h", 1}, {"q", 1}, {"", 1}, {"mem", 1}, {"v 1", 1},
        {"hm", 0}, {"s", 0}, {"  s sys", 0}, {"bl", 0}, {"bq", 0}, {"xq", 0},
    };
    for (auto& c : cases) EXPECT_EQ(exec(c.line), c.result) << c.line;
}

TEST_F(commands, clock_counts_cycles) {
    uint32_t t0 = cpu()->clk_total;
    run("c");
    EXPECT_EQ(cpu()->clk_total, t0 + 1);
    run("c10");  // no separator needed; the count is hexadecimal
    EXPECT_EQ(cpu()->clk_total, t0 + 0x11);
    run("c 0");
    EXPECT_EQ(cpu()->clk_total, t0 + 0x11);
    EXPECT_EQ(run("c 1 x"), "*** syntax error [x]\n");
}

// Counts beyond 16 bits; frames and seconds of emulated time.
TEST_F(commands, long_counts_frames_and_seconds) {
    const struct {
        const char* line;
        uint64_t cycles;
    } rows[] = {
        {"c 10000", 0x10000},
        {"c 0x20000", 0x20000},
        {"c 100000.", 100000},
        {"c 1f", 69888},
        {"c 50f", 50 * 69888},
        {"c 0.5f", 34944},
        {"c 2s", 7000000},
        {"c 0.001s", 3500},
    };
    for (const auto& r : rows) {
        const uint64_t t0 = m->cycles;
        run(r.line);
        EXPECT_EQ(m->cycles - t0, r.cycles) << r.line;
    }
    EXPECT_EQ(run("c 2sx"), "*** syntax error [sx]\n");  // no unit: 2 cycles
    EXPECT_EQ(run("c 1s 2"), "*** syntax error [2]\n");

    // inc hl / jr $-1: every step is an instruction, counted in 32 bits.
    poke(m.get(), 0x8000, {0x23, 0x18, 0xFD});
    cpu()->PC = 0x8000;
    z80_set_reg(cpu(), "hl", 0);
    run("t 10004");
    uint32_t hl;
    z80_get_reg(cpu(), "hl", &hl);
    EXPECT_EQ(hl, 0x8002u);
    run("p 20000");
    z80_get_reg(cpu(), "hl", &hl);
    EXPECT_EQ(hl, 0x18002u & 0xFFFF);
}

TEST_F(commands, trace_enters_and_proceed_steps_over_a_call) {
    load_program(m.get());
    cpu()->PC = 0x8000;
    run("t");
    EXPECT_EQ(cpu()->PC, 0x8010);
    cpu()->PC = 0x8000;
    cpu()->SP = 0xFF00;
    run("p");
    EXPECT_EQ(cpu()->PC, 0x8003);
    EXPECT_EQ(cpu()->reg[REG_B], 0);
    cpu()->PC = 0x8012;  // DJNZ runs the whole loop
    cpu()->reg[REG_B] = 5;
    run("p");
    EXPECT_EQ(cpu()->PC, 0x8014);
    EXPECT_EQ(cpu()->reg[REG_B], 0);
}

TEST_F(commands, proceed_in_8080_mode_treats_10_as_a_single_byte) {
    z80_set_model(cpu(), Z80_MODEL_8080);
    poke(m.get(), 0x9000, {0x10,                // NOP (DJNZ on the Z80)
                           0x21, 0x34, 0x12});  // LD HL,1234
    testing::internal::CaptureStdout();
    run("bs 9004");  // stops a run that overshoots
    cpu()->PC = 0x9000;
    run("p");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cpu()->PC, 0x9001);
}

TEST_F(commands, proceed_over_a_call_that_takes_a_frame_interrupt) {
    load_program(m.get());
    cpu()->im = 1;
    cpu()->iff1 = cpu()->iff2 = 1;
    cpu()->PC = 0x8040;
    uint32_t ints = cpu()->int_count;
    run("p");
    EXPECT_GT(cpu()->int_count, ints);
    EXPECT_EQ(cpu()->PC, 0x8043);
}

TEST_F(commands, next_runs_to_the_following_address) {
    poke(m.get(), 0x9000, {0x06, 0x03,   // LD B,3
                           0x05,         // DEC B
                           0x20, 0xFD,   // JR NZ,9002
                           0x76});       // HALT
    for (const char* cmd : {"n", "po"}) {
        cpu()->PC = 0x9003;  // on the backward JR
        cpu()->reg[REG_B] = 3;
        cpu()->F = 0;  // NZ: the jump is taken
        std::string t = run(cmd);
        EXPECT_EQ(cpu()->PC, 0x9005) << cmd;
        EXPECT_EQ(cpu()->reg[REG_B], 0) << cmd;
        EXPECT_EQ(t, run("s")) << cmd;  // only the status
    }
}

TEST_F(commands, stepping_with_a_count_traces) {
    load_program(m.get());
    cpu()->PC = 0x8010;
    std::string t = run("t 2");
    EXPECT_EQ(cpu()->PC, 0x8012);
    // Two lines before the steps, one after, then the status.
    size_t lines = 0;
    for (char c : t) lines += c == '\n';
    EXPECT_GE(lines, 3u + 3u);
    EXPECT_NE(t.find("PC=8010"), std::string::npos) << t;
}

TEST_F(commands, go_with_breakpoints) {
    load_program(m.get());
    cpu()->PC = 0x8000;
    testing::internal::CaptureStdout();
    run("bs 8012 3");
    run("gb 8003");
    std::string hits = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cpu()->PC, 0x8012);  // the third arrival at the DJNZ
    EXPECT_EQ(cpu()->reg[REG_B], 1);
    EXPECT_EQ(bp_count(&dbg.breakpoints), 1u) << "only the temporary one is left";
    testing::internal::CaptureStdout();
    run("bc");
    run("gb 8003");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cpu()->PC, 0x8003);
    EXPECT_EQ(bp_count(&dbg.breakpoints), 0u) << "the temporary breakpoint is gone";
    EXPECT_NE(hits.find("A  00008012"), std::string::npos) << hits;
}

TEST_F(commands, ports) {
    EXPECT_EQ(run("i fe"), "00FE: BF\n");
    EXPECT_EQ(run("i fe 1f"), "00FE: BF\n001F: 00\n");
    EXPECT_EQ(run("i"), "");
    run("o fe 7");
    EXPECT_EQ(m->video.border, 7);
    EXPECT_EQ(run("o"), "*** need a port address []\n");
    EXPECT_EQ(run("o fe"), "*** need a value []\n");
    EXPECT_EQ(run("o fe 7 8"), "*** syntax error [8]\n");
}

TEST_F(commands, registers) {
    cpu()->reg[REG_A] = 0x5C;
    cpu()->reg[REG_H] = 0x12;
    cpu()->reg[REG_L] = 0x34;
    EXPECT_EQ(run("r a"), "5C\n");
    EXPECT_EQ(run("r hl"), "1234\n");
    EXPECT_EQ(run("r q 5"), "*** bad register [ 5]\n");
    EXPECT_EQ(run("r ?"), "*** missing register [?]\n");
    EXPECT_EQ(run("r a 1,"), "*** missing value []\n");  // the rest after the comma
    EXPECT_EQ(run("r a ,1"), "*** missing value [,1]\n");
    EXPECT_EQ(run("r a 1 2"), "*** syntax error [2]\n");
    EXPECT_EQ(cpu()->reg[REG_A], 0x5C);
    std::string t = run("r a 1,2");
    EXPECT_EQ(cpu()->reg[REG_A], 2);
    EXPECT_EQ(t, run("s"));
}

TEST_F(commands, unassemble) {
    poke(m.get(), 0x7FF8, {0, 0, 0, 0, 0, 0, 0x21, 0x34, 0x12, 0, 0});  // LD HL,1234 spans 8000
    std::string fwd = run("u 7ffe 2");
    EXPECT_EQ(fwd.substr(0, 4), "7FFE");
    EXPECT_NE(fwd.find("\n8001"), std::string::npos) << fwd;
    std::string next = run("u");
    EXPECT_EQ(next.substr(0, 4), "8002") << "continues after the last line";
    std::string back = run("u t 8000 4");
    EXPECT_EQ(back.substr(0, 4), "7FF8");
    size_t last = back.rfind("\n", back.size() - 2);
    EXPECT_EQ(back.substr(last + 1, 4), "7FFE") << back;
    EXPECT_EQ(run("u 8000 0"), "");
    EXPECT_EQ(run("u").substr(0, 4), "8000");
    EXPECT_EQ(run("u 1,zz"), "*** syntax error [zz]\n");
    run("u 9000 0");
    EXPECT_EQ(run("u 1,").substr(0, 4), "9000") << "a missing value keeps the defaults";
}

TEST_F(commands, status_sections) {
    m->ula_last = 0x17;
    m->keys[1] = 0x02;
    std::string sys = run("s sys");
    EXPECT_EQ(sys, std::string("-SPECTRUM") + std::string(69, '-') + "\n" +
                       "IM=0\nFE = 17\nKEY=[00 02 00 00 00 00 00 00]\n");
    std::string both = run("s cpu video");
    EXPECT_NE(both.find("-VIDEO---"), std::string::npos);
    EXPECT_NE(both.find("FRAME=0+"), std::string::npos);
    EXPECT_EQ(both.substr(0, 4), "-Z80");
    testing::internal::CaptureStdout();
    run("s foo");
    run("s mem");
    std::string o = testing::internal::GetCapturedStdout();
    EXPECT_EQ(o, "unknown component (foo)\n"
                 "BLK 0000: A1=00000000 A2=00003FFF S=00004000 RO=1\n"
                 "BLK 0001: A1=00004000 A2=0000FFFF S=0000C000 RO=0\n");
}

TEST_F(commands, message_help) {
    std::string t = run("hm");
    EXPECT_EQ(t.substr(0, 28), "emu.exit\nemu.reset\nemu.stop\n");
    EXPECT_NE(t.find("emu.cpu.speed        <n>\n"), std::string::npos);
    EXPECT_NE(t.find("emu.cas.create       <filename>\n"), std::string::npos);
    EXPECT_NE(t.find("emu.cas.blocks\n"), std::string::npos);
    // The terminal's messages by the names that reach it.
    EXPECT_EQ(t.find("emu.term."), std::string::npos);
    EXPECT_TRUE(t.ends_with("term.title           <title>\n"));
}

TEST_F(commands, snapshots) {
    EXPECT_EQ(run("xs /nonexistent/dir/a.snap"), "load error (/nonexistent/dir/a.snap)\n");
    EXPECT_EQ(run("xl /nonexistent/a.snap"), "load error (/nonexistent/a.snap)\n");
    EXPECT_EQ(run("xl"), "");
    EXPECT_EQ(run("xl a b"), "*** syntax error [b]\n");
    EXPECT_EQ(run("xz"), "*** \n [z]\n");
    char name[] = "/tmp/zxcmdXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    cpu()->PC = 0x4321;
    EXPECT_EQ(run((std::string("xs ") + name).c_str()), "");
    cpu()->PC = 0;
    EXPECT_EQ(run((std::string("xl ") + name).c_str()), "");
    EXPECT_EQ(cpu()->PC, 0x4321);
    std::remove(name);
}

TEST_F(commands, go_runs_until_stopped) {
    // HALT with interrupts off; a message stops the run from the terminal poll.
    poke(m.get(), 0x8000, {0x76});
    cpu()->PC = 0x8000;
    struct stop_term : term_device {
        zx_machine* m;
    };
    auto t = std::make_unique<stop_term>();
    t->m = m.get();
    t->check = [](void* ext) { static_cast<stop_term*>(ext)->m->stop_request = 1; };
    t->del = [](void* ext) { std::unique_ptr<stop_term>(static_cast<stop_term*>(ext)); };
    m->term.reset(t.release());
    m->video.frame_term = nullptr;
    run("g");
    EXPECT_EQ(m->stop_request, 1u);
    EXPECT_EQ(cpu()->PC, 0x8001);  // halted, past the HALT
    EXPECT_EQ(run("g x"), "*** syntax error [x]\n");
}

} // namespace

namespace {

// The run-with-breakpoints and stepping commands against their definition
// run cycle by cycle: an instruction is machine_clock until the instruction
// count moves, followed by bp_check.
void ref_instruction(zx_machine* m) {
    const uint32_t start = m->cpu->insn_count;
    while (m->cpu->insn_count == start) machine_clock(m);
}

bool ref_run_to(zx_debug* d, uint16_t target) {
    while (d->machine->cpu->PC != target) {
        ref_instruction(d->machine);
        if (bp_check(d)) return false;
    }
    return true;
}

void expect_same(zx_debug* da, zx_debug* db) {
    const zx_machine *a = da->machine, *b = db->machine;
    const z80_cpu &x = *a->cpu, &y = *b->cpu;
    EXPECT_EQ(a->cycles, b->cycles);
    EXPECT_EQ(x.clk_total, y.clk_total);
    EXPECT_EQ(x.delay, y.delay);
    EXPECT_EQ(x.PC, y.PC);
    EXPECT_EQ(x.SP, y.SP);
    EXPECT_EQ(0, std::memcmp(x.reg, y.reg, 8));
    EXPECT_EQ(x.F, y.F);
    EXPECT_EQ(x.insn_count, y.insn_count);
    EXPECT_EQ(x.int_count, y.int_count);
    EXPECT_EQ(a->video.frame_clock, b->video.frame_clock);
    EXPECT_EQ(bp_count(&da->breakpoints), bp_count(&db->breakpoints));
}

TEST_F(commands, breakpoints_and_steps_stop_where_clocking_does) {
    auto ref = make_machine();
    ASSERT_TRUE(ref);
    set_speed(ref.get(), 0);
    for (zx_machine* x : {m.get(), ref.get()}) {
        load_program(x);
        x->cpu->delay = 0;
        x->cpu->SP = 0xFF00;
        x->cpu->PC = 0x8040;
        x->cpu->im = 1;
        x->cpu->iff1 = x->cpu->iff2 = 1;
    }
    zx_machine* r = ref.get();
    zx_debug ref_dbg;
    ref_dbg.machine = r;
    // Each step on both machines: the command on the first, its definition
    // on the second; the same trigger reports and the same state after it.
    struct step {
        const char* command;
        void (*define)(zx_debug*);
    };
    const auto go = [](zx_debug* x) {
        do ref_instruction(x->machine);
        while (!bp_check(x));
    };
    const step steps[] = {
        {"bs 8026 5 2", nullptr},
        {"gb 9000", [](zx_debug* x) {
             bp_add(&x->breakpoints, bp_new_addr(0x9000, 0, 0));
             do ref_instruction(x->machine);
             while (!bp_check(x));
         }},
        {"gb", go},  // the pass count reloaded from the reset value
        {"bc", nullptr},
        {"bsx \"%c == 10\" 2 3", nullptr},
        {"gb", go},
        {"gb", go},
        {"bc", nullptr},
        {"bsx \"%e = %e + 1, %c == 8\"", nullptr},  // from the text, storing each time
        {"gb 38", [](zx_debug* x) {
             bp_add(&x->breakpoints, bp_new_addr(0x38, 0, 0));
             do ref_instruction(x->machine);
             while (!bp_check(x));
         }},
        {"gb", go},
        {"n", [](zx_debug* x) {
             dis_record rec;
             z80_disasm(x->machine->cpu.get(), &rec, x->machine->cpu->PC);
             const uint16_t target = uint16_t(x->machine->cpu->PC + rec.len);
             if (target != x->machine->cpu->PC && !ref_run_to(x, target)) console_print("T %04X\n", target);
         }},
        {"bc", nullptr},
        {"gb 38", [](zx_debug* x) {
             bp_add(&x->breakpoints, bp_new_addr(0x38, 0, 0));
             do ref_instruction(x->machine);
             while (!bp_check(x));
         }},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.command);
        testing::internal::CaptureStdout();
        mon_set_reg_hooks(get_reg, set_reg, m.get(), find_reg, read_reg);
        run(s.command);
        const std::string got = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        mon_set_reg_hooks(get_reg, set_reg, r, find_reg, read_reg);
        if (s.define) {
            run_setup(r);
            s.define(&ref_dbg);
        } else {
            mon_scanner sc;
            mon_scanner_init(&sc, s.command);
            zx_docmd(&ref_dbg, &sc);
        }
        EXPECT_EQ(got, testing::internal::GetCapturedStdout());
        expect_same(&dbg, &ref_dbg);
    }
    EXPECT_GT(cpu()->int_count, 0u);
    mon_set_reg_hooks(get_reg, set_reg, m.get());
}

}  // namespace
