#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../spectrum/machine_fixture.h"
#include "../support/log_capture.h"
#include "common/log.h"
#include "emulator/message.h"
#include "emulator/signals.h"
#include "monitor/monitor.h"

namespace {

TEST(dispatch, machine_messages_by_any_dotted_tail) {
    auto m = make_machine();
    monitor mon;
    mon_init(&mon);
    // The monitor has a line to read, so a stop goes to it.
    FILE* in = std::tmpfile();
    ASSERT_TRUE(in);
    std::fputs("g\n", in);
    std::rewind(in);
    mon.input = in;
    struct { const char* name; const char* value; uint32_t stop; uint32_t speed; } cases[] = {
        {"stop", nullptr, 1, 1},       // emu.stop, not emu.cas.stop
        {"emu.exit", "", 2, 1},
        {"speed", "3", 0, 3},          // emu.cpu.speed
        {"cpu.speed.step", "-1", 0, 2},
        {"step", "+2", 0, 4},
    };
    for (auto& c : cases) {
        m->stop_request = 0;
        EXPECT_EQ(emu_dispatch(m.get(), c.name, c.value), 0) << c.name;
        EXPECT_EQ(m->stop_request, c.stop) << c.name;
        EXPECT_EQ(m->speed, c.speed) << c.name;
    }
    EXPECT_TRUE(mon.terminate);
    mon_free(&mon);
    std::fclose(in);
    EXPECT_EQ(emu_dispatch(m.get(), "speed", "fast"), 1);
}

// A stop that would enter a monitor at the end of its input would end the
// program: the machine runs on and says why. With -R a stop only ends one
// run, and the line a monitor has left is not consumed by looking.
TEST(dispatch, stop_without_monitor_input_runs_on) {
    auto m = make_machine();
    monitor mon;
    mon_init(&mon);
    FILE* in = std::tmpfile();
    ASSERT_TRUE(in);
    mon.input = in;
    FILE* out = std::tmpfile();
    console.out = out;
    EXPECT_EQ(emu_dispatch(m.get(), "emu.stop", "1"), 0);
    console.out = nullptr;
    EXPECT_EQ(m->stop_request, 0u);
    std::rewind(out);
    char line[128] = {};
    EXPECT_TRUE(std::fgets(line, sizeof line, out));
    std::fclose(out);
    EXPECT_STREQ(line, "the monitor has no input (standard input is at its end): the machine runs on\n");
    mon.follows_stop = false;
    EXPECT_EQ(emu_dispatch(m.get(), "emu.stop", ""), 0);
    EXPECT_EQ(m->stop_request, 1u);
    m->stop_request = 0;
    mon.follows_stop = true;
    std::fputs("q\n", in);
    std::rewind(in);
    EXPECT_EQ(emu_dispatch(m.get(), "stop", nullptr), 0);
    EXPECT_EQ(m->stop_request, 1u);
    EXPECT_EQ(std::fgetc(in), 'q');
    mon_free(&mon);
    std::fclose(in);
}

TEST(dispatch, reset_message) {
    auto m = make_machine();
    m->cpu->PC = 0x8000;
    m->keys[2] = 1;
    EXPECT_EQ(emu_dispatch(m.get(), "reset", nullptr), 0);
    EXPECT_EQ(m->cpu->PC, 0);
    EXPECT_EQ(m->keys[2], 0);
}

TEST(dispatch, cassette_then_terminal) {
    auto m = make_machine();
    EXPECT_EQ(emu_dispatch(m.get(), "cas.stop", ""), 0);
    EXPECT_EQ(emu_dispatch(m.get(), "emu.cas.play", ""), 0);
    EXPECT_TRUE(m->cas.play);
    EXPECT_EQ(emu_dispatch(m.get(), "cas.stop", ""), 0);
    EXPECT_FALSE(m->cas.play);
    EXPECT_EQ(emu_dispatch(m.get(), "term.title", "x"), 0);  // the null driver takes it
}

TEST(dispatch, unhandled_messages) {
    auto with_term = make_machine();
    auto no_term = make_machine({.terminal = false});
    log_capture log(LOG_INFO);
    EXPECT_EQ(emu_dispatch(no_term.get(), "term.title", "x"), 1);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(emu_dispatch(with_term.get(), "emu.term.title", "x"), 1);
    EXPECT_EQ(emu_dispatch(with_term.get(), "bogus", nullptr), 1);
    EXPECT_EQ(emu_dispatch(with_term.get(), nullptr, "x"), 1);
    EXPECT_EQ(log.text(),
              "unhandled message (\"emu.term.title\", \"x\")\n"
              "unhandled message (\"bogus\", \"\")\n");
}

TEST(dispatch, no_machine_means_the_registered_one) {
    auto m = make_machine();
    zx_machine* saved = sig_machine;
    sig_machine = m.get();
    EXPECT_EQ(emu_dispatch(nullptr, "emu.stop", nullptr), 0);
    EXPECT_EQ(m->stop_request, 1u);
    sig_machine = saved;
}

TEST(dispatch, callback_form) {
    auto m = make_machine();
    EXPECT_EQ(machine_message(m.get(), "stop", ""), 0);
    EXPECT_EQ(m->stop_request, 1u);
}

} // namespace

// The F5 magic key asks for a snapshot; the frame names and counts them.
TEST(machine, f5_writes_numbered_snapshots) {
    char dir[] = "/tmp/zxsnapXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string old = std::getenv("PWD") ? std::getenv("PWD") : "/";
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir), 0);
    auto m = make_machine();
    m->request.fn = machine_request;
    for (int i = 0; i < 3; i++) machine_magic_key(m.get(), 6);
    EXPECT_EQ(m->snap_count, 3u);
    for (const char* n : {"orv0000.snap", "orv0001.snap", "orv0002.snap"}) {
        EXPECT_EQ(access(n, R_OK), 0) << n;
        std::remove(n);
    }
    ASSERT_EQ(chdir(cwd), 0);
    rmdir(dir);
}
