// The generic monitor commands and the prompt loop.
#include "fake_machine.h"

namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }

TEST_F(MonitorTest, DumpLines) {
    for (unsigned i = 0; i < 0x40; i++) fm.mem[i] = uint8_t(i);
    EXPECT_EQ(exec("d 0 20"),
              "00000000  00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  ................\n"
              "00000010  10 11 12 13 14 15 16 17-18 19 1A 1B 1C 1D 1E 1F  ................\n");
    EXPECT_EQ(exec("d 8 4"), "00000000 " + blanks(24) + "-08 09 0A 0B" + blanks(12) + "  " +
                                 blanks(8) + "...." + blanks(4) + "\n");
    std::memcpy(fm.mem + 0x3FF0, "Hi! ~\x7F\x80", 7);
    EXPECT_EQ(exec("d 3ff0 7"),
              "00003FF0  48 69 21 20 7E 7F 80" + blanks(3) + "-  " + blanks(7 * 3) + "  Hi! ~\x7F." + blanks(9) + "\n");
    EXPECT_EQ(exec("d 100 0"), "");
    exec("d 100");
    EXPECT_EQ(exec("d").substr(0, 8), "00000200");
    EXPECT_EQ(exec("d100 0"), "");  // no separator needed after the letter
    EXPECT_EQ(exec("d 0 1 2"), "*** syntax error [2]\n");
}

TEST_F(MonitorTest, DumpStopsAtTopOfAddressSpace) {
    std::string out = exec("d fffffff8 100");
    EXPECT_EQ(out.substr(0, 8), "FFFFFFF0");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(mon.last_addr, 0xF8u);  // addr + cnt, modulo 2^32
}

TEST_F(MonitorTest, EnterFindCopy) {
    EXPECT_EQ(exec("e 8000 41 \"BC\" 44"), "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fm.mem + 0x8000), 4), "ABCD");
    exec("e 9000 1,2 3");
    EXPECT_EQ(fm.mem[0x9000], 2);
    EXPECT_EQ(fm.mem[0x9001], 3);
    exec("e 9100 \"a b\" 7");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fm.mem + 0x9100), 4), "a b\x07");
    EXPECT_EQ(exec("e"), "*** need an address []\n");

    // Read-only memory changes only after "mem rw".
    exec("e 10 55");
    EXPECT_EQ(fm.mem[0x10], 0);
    EXPECT_EQ(exec("mem"), "memory is ro\n");
    EXPECT_EQ(exec("mem rw"), "");
    exec("e 10 55");
    EXPECT_EQ(fm.mem[0x10], 0x55);
    EXPECT_EQ(exec("mem"), "memory is rw\n");
    EXPECT_EQ(exec("mem ro x"), "*** syntax error [x]\n");
    EXPECT_TRUE(mon.rw);
    exec("mem ro");
    EXPECT_FALSE(mon.rw);

    fm.mem[0] = 0;
    fm.mem[1] = 1;
    fm.mem[2] = 2;
    fm.mem[0x10] = 1;
    fm.mem[0x11] = 2;
    EXPECT_EQ(exec("f 0 10 1 2"), "00000001\n");
    EXPECT_EQ(exec("f 0 12 1 2"), "00000001\n00000010\n");
    EXPECT_EQ(exec("f 8000 4 \"BC\""), "00008001\n");
    EXPECT_EQ(exec("f 0 1 1 2"), "");  // pattern longer than the range
    EXPECT_EQ(exec("f 8000 1"), "00008000\n00008001\n");  // empty pattern
    EXPECT_EQ(exec("f 0"), "*** need a byte count []\n");
    EXPECT_EQ(exec("f"), "*** need an address []\n");

    for (unsigned i = 0; i < 4; i++) fm.mem[0x5100 + i] = uint8_t(0xA0 + i);
    exec("y 5100 5101 3");
    EXPECT_EQ(fm.mem[0x5101], 0xA0);
    EXPECT_EQ(fm.mem[0x5102], 0xA1);
    EXPECT_EQ(fm.mem[0x5103], 0xA2);
    exec("y 5101 5100 3");
    EXPECT_EQ(fm.mem[0x5100], 0xA0);
    EXPECT_EQ(fm.mem[0x5101], 0xA1);
    EXPECT_EQ(fm.mem[0x5102], 0xA2);
    EXPECT_EQ(exec("y 5100 6000 0"), "");
    EXPECT_EQ(fm.mem[0x6000], 0);
    EXPECT_EQ(exec("y"), "*** need a source address []\n");
    EXPECT_EQ(exec("y 1"), "*** need a destination address []\n");
    EXPECT_EQ(exec("y 1 2"), "*** need a byte count []\n");
}

TEST_F(MonitorTest, MessagesAndDisks) {
    EXPECT_EQ(exec("m emu.stop"), "");
    EXPECT_EQ(exec("m \"emu.cas.read\" \"my tape.wvl\""), "");
    EXPECT_EQ(exec("m"), "");
    EXPECT_EQ(exec("m a b c"), "*** syntax error [c]\n");
    fm.msg_result = 1;
    EXPECT_EQ(exec("m emu.nothing 1"), "error\n");
    ASSERT_EQ(fm.msgs.size(), 4u);
    EXPECT_EQ(fm.msgs[0], (std::pair<std::string, std::string>{"emu.stop", ""}));
    EXPECT_EQ(fm.msgs[1], (std::pair<std::string, std::string>{"emu.cas.read", "my tape.wvl"}));
    EXPECT_EQ(fm.msgs[2], (std::pair<std::string, std::string>{"", ""}));

    fm.msgs.clear();
    fm.msg_result = 0;
    exec("di disk.img 3 rw 1 ro");
    using msg = std::pair<std::string, std::string>;
    EXPECT_EQ(fm.msgs, (std::vector<msg>{{"disk.id", "1"}, {"disk.insert", "disk.img"}, {"disk.ro", ""}}));
    fm.msgs.clear();
    exec("di b.img");
    EXPECT_EQ(fm.msgs, (std::vector<msg>{{"disk.insert", "b.img"}}));
    fm.msgs.clear();
    fm.msg_result = 1;  // the drive is refused: nothing inserted
    exec("di c.img 2");
    EXPECT_EQ(fm.msgs, (std::vector<msg>{{"disk.id", "2"}}));
    EXPECT_EQ(exec("di"), "*** need a file name\n []\n");
    EXPECT_EQ(exec("di x.img zz"), "*** syntax error [zz]\n");

    mon.setmsg = nullptr;
    EXPECT_EQ(exec("m emu.stop"), "monitor: no set message function\n");
    EXPECT_EQ(exec("di a.img"), "*** monitor: no message function\n [a.img]\n");
    mon.set8rw = nullptr;
    EXPECT_EQ(exec("mem rw"), "monitor: no rw function\n");
    EXPECT_FALSE(mon.rw);
}

TEST_F(MonitorTest, MissingMemoryHooks) {
    mon.get8 = nullptr;
    mon.set8 = nullptr;
    fm.mem[0x8000] = 0x11;
    EXPECT_EQ(exec("f 8000 1 0"), "00008000\n");  // reads give 0
    exec("e 8000 22");
    EXPECT_EQ(fm.mem[0x8000], 0x11);  // writes are dropped
}

TEST_F(MonitorTest, HelpListsSortedEntries) {
    static const mon_cmd extra[] = {{"d", "x", "second d"}, {"zzlong", "", "last"}};
    mon_add_cmds(&mon, extra, 2);
    std::string out = exec("h anything");
    // Names padded to 7 (longest 6 + 1), synopses to 24 (longest 22 + 2).
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "<      [name]                  read commands from a file\n");
    EXPECT_NE(out.find("\nd      [addr [cnt]]            dump memory\n"
                       "d      x                       second d\n"
                       "di     name [drive] [ro] [rw]  insert a disk\n"),
              std::string::npos);
    EXPECT_NE(out.find("\nq      [status]                quit, with an exit status [0]\n"), std::string::npos);
    std::string names;
    for (size_t p = 0; p < out.size(); p = out.find('\n', p) + 1)
        names += out.substr(p, out.find(' ', p) - p) + ",";
    EXPECT_EQ(names, "<,>,>>,bc,bl,bs,bsx,d,d,di,e,f,h,load,m,mem,q,save,sym,v,y,zzlong,");
}

TEST_F(MonitorTest, QuitWithAStatus) {
    const struct {
        const char* line;
        int status;
    } rows[] = {{"q", 0}, {"q 3", 3}, {"q 0x10", 16}, {"q 256.", 0}, {"q 1ff", 255}, {"quit", 0}};
    for (const auto& r : rows) {
        mon.exit_status = 0;
        // The loop ends at the q: the v after it is never run.
        EXPECT_EQ(run(std::string(r.line) + "\nv 1\n"), "-") << r.line;
        EXPECT_EQ(mon.exit_status, r.status) << r.line;
    }
}

TEST_F(MonitorTest, DispatchOrder) {
    const struct {
        const char* line;
        const char* out;
    } rows[] = {
        {"zz", "*** unknown command [zz]\n"},
        {"", ""},
        {"   # only a comment", ""},
        {"x!", "machine\n"},         // the machine's handler comes first
        {"bq", "*** b: unknown command [q]\n"},
        {"v1", "1\n"},
        {"hm", ""},                  // 'h' ignores the rest of its line
    };
    mon.commands.clear();
    for (const auto& r : rows) EXPECT_EQ(exec(r.line), r.out) << r.line;
}

TEST_F(MonitorTest, PromptLoopEndsOnQuitAndEndOfInput) {
    EXPECT_EQ(run("v 1\nquit now\nv 2\n"), "-1\n-");
    EXPECT_EQ(run("v 3\n"), "-3\n-");
    EXPECT_EQ(run("v 4"), "-4\n-");  // last line without a line end
    EXPECT_EQ(run("\n\n"), "---");
    // Before every prompt the terminal gives back mouse and screen.
    using msg = std::pair<std::string, std::string>;
    ASSERT_GE(fm.msgs.size(), 2u);
    EXPECT_EQ(fm.msgs[0], (msg{"term.release", "1"}));
    EXPECT_EQ(fm.msgs[1], (msg{"term.fullscreen", "0"}));
}

TEST_F(MonitorTest, TerminateEndsTheLoop) {
    EXPECT_EQ(run("m emu.exit\nv 1\n"), "-");
    EXPECT_TRUE(mon.terminate);
    EXPECT_EQ(run("v 1\n"), "");  // returns at once
}

TEST_F(MonitorTest, OverlongLineIsRefusedWhole) {
    const std::string refused = "*** line too long (more than 255 characters), ignored\n";
    // 255 characters are a line (with either line end); 256 are refused,
    // and no part of them runs, not even the q at the end.
    std::string fits = "v" + blanks(253) + "7";
    std::string over = "v" + blanks(254) + "8";
    EXPECT_EQ(run(fits + "\n" + fits + "\r\n" + over + "\nv 2\n"), "-7\n-7\n-" + refused + "-2\n-");
    EXPECT_EQ(run("v 1" + blanks(300) + "q\nv 2\n"), "-" + refused + "-2\n-");
    // The same from a redirected file and from a command line given whole.
    std::string cmds = path("long.txt");
    write_file(cmds, over + "\nv 3\n");
    EXPECT_EQ(run("< " + cmds + "\n"), "-redirecting from \"" + cmds + "\"\n" + refused + "v 3\n3\n-");
    EXPECT_EQ(exec(over + "00"), refused);
}

TEST_F(MonitorTest, RedirectionNeverReadsItsOwnOutput) {
    std::string log = path("loop.txt");
    std::string link = path("loop-link");
    ASSERT_EQ(symlink(log.c_str(), link.c_str()), 0);
    const std::string refused = "error setting redirection (\"" + link + "\" is both read and written)\n";
    // `<` of the file `>>` writes (here through a link) is refused, and
    // the loop ends at the end of input instead of reading itself.
    EXPECT_EQ(run(">> " + log + "\n< " + link + "\nv 1\n"),
              "-redirecting to \"" + log + "\"\n-" + refused + "-1\n-");
    EXPECT_EQ(mon.in_redirect, nullptr);
    exec(">");
    // `>` or `>>` of the file being read is refused before it is opened,
    // so the commands in it survive.
    write_file(log, "> " + link + "\n>> " + link + "\nv 4\n");
    EXPECT_EQ(run("< " + log + "\n"), "-redirecting from \"" + log + "\"\n> " + link + "\n" + refused +
                                            ">> " + link + "\n" + refused + "v 4\n4\n-");
    EXPECT_EQ(read_file(log), "> " + link + "\n>> " + link + "\nv 4\n");
    EXPECT_EQ(console.copy, nullptr);
}

TEST_F(MonitorTest, InputRedirection) {
    std::string cmds = path("cmds.txt");
    write_file(cmds, "v 5\n\ne 8000 41\nv 6");
    EXPECT_EQ(run("< " + cmds + "\nv 7\n"),
              "-redirecting from \"" + cmds + "\"\nv 5\n5\n\ne 8000 41\nv 6\n6\n-7\n-");
    EXPECT_EQ(fm.mem[0x8000], 0x41);
    EXPECT_EQ(mon.in_redirect, nullptr);

    write_file(cmds, "v 5\nq\nv 6\n");
    EXPECT_EQ(run("<" + cmds + "\nv 7\n"), "-redirecting from \"" + cmds + "\"\nv 5\n5\nq\n");

    EXPECT_EQ(exec("< " + path("missing")), "error setting redirection\n");
    EXPECT_EQ(exec("< a b"), "*** syntax error [b]\n");
}

TEST_F(MonitorTest, OutputRedirectionCopiesTheSession) {
    std::string log = path("log.txt");
    std::string shown = run("> " + log + "\nv 1\n>\nv 2\n");
    EXPECT_EQ(shown, "-redirecting to \"" + log + "\"\n-1\n--2\n-");
    EXPECT_EQ(read_file(log), "redirecting to \"" + log + "\"\n-v 1\n\n1\n->\n\n");
    EXPECT_EQ(console.copy, nullptr);

    run(">> " + log + "\nv 3\n");
    EXPECT_EQ(read_file(log), "redirecting to \"" + log + "\"\n-v 1\n\n1\n->\n\n" +
                                  "redirecting to \"" + log + "\"\n-v 3\n\n3\n-");
    exec(">");
    run("> " + log + "\n");
    EXPECT_EQ(read_file(log), "redirecting to \"" + log + "\"\n-");
    EXPECT_EQ(exec("> " + path("no/such/dir")), "error setting redirection\n");
    EXPECT_EQ(console.copy, nullptr);
}

}  // namespace
