// load and save in every format, and their error messages.
#include <filesystem>

#include "fake_machine.h"

namespace {

TEST_F(MonitorTest, SaveAndLoadBackEveryFormat) {
    const struct {
        const char* keyword;  // empty: derived from the file name
        const char* file;
    } rows[] = {
        {"bin", "m.dat"}, {"ihex", "m.txt"}, {"mhex", "m.mh"}, {"srec", "m.s"}, {"thex", "m.t"},
        {"", "m.hex"},    {"", "m.srec"},    {"", "m.mhex"},   {"", "m.thex"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        for (unsigned i = 0; i < 0x40; i++) fm.mem[0x8000 + i] = uint8_t(i * 7 + 1);
        for (unsigned i = 0; i < 0x10; i++) fm.mem[0x9000 + i] = uint8_t(0xF0 - i);
        std::string f = path(r.file);
        bool bin = std::string(r.keyword) == "bin";
        // Binary images carry no addresses: save only the first block.
        std::string blocks = bin ? " 8000 40" : " 8000 40 9000 10";
        EXPECT_EQ(exec("save " + f + " " + r.keyword + blocks), "");
        std::vector<uint8_t> before(fm.mem, fm.mem + 0x10000);
        std::memset(fm.mem + 0x8000, 0, 0x40);
        if (!bin) std::memset(fm.mem + 0x9000, 0, 0x10);
        EXPECT_EQ(exec("load " + f + " " + r.keyword + (bin ? " 8000" : "")), "");
        EXPECT_TRUE(std::equal(before.begin(), before.end(), fm.mem));
    }
}

TEST_F(MonitorTest, LoadBinaryWithAddressAndLimit) {
    std::string f = path("x.bin");
    write_file(f, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12", 18));
    exec("load " + f + " 8000");
    EXPECT_EQ(fm.mem[0x8011], 0x12);
    std::memset(fm.mem + 0x8000, 0, 0x20);
    exec("load " + f + " 8000 10");
    EXPECT_EQ(fm.mem[0x800F], 0x10);
    EXPECT_EQ(fm.mem[0x8010], 0);
    // Unknown extensions are binary; read-only memory needs "mem rw".
    std::string g = path("x.xyz");
    write_file(g, "AB");
    exec("load " + g + " 100");
    EXPECT_EQ(fm.mem[0x100], 0);
    exec("mem rw");
    exec("load " + g + " 100");
    EXPECT_EQ(fm.mem[0x100], 'A');
}

TEST_F(MonitorTest, SaveIhexWritesBlocksAndOneEndRecord) {
    fm.mem[0x8000] = 0x41;
    fm.mem[0x8001] = 0x42;
    fm.mem[0x8002] = 0x43;
    std::string f = path("a.hex");
    exec("save " + f + " ihex 8000 3");
    EXPECT_EQ(read_file(f), ":03800000414243B7\n:00000001FF\n");
    exec("save " + f + " 0 20 100 10");
    std::string text = read_file(f);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_EQ(text.substr(text.size() - 12), ":00000001FF\n");
    exec("save " + f + " thex 8000 3");
    EXPECT_EQ(read_file(f), "TFF00FEFD\nT020280000E92\nT0003414243965F\nT03028003159D\nTFE00FCFA\n");
}

TEST_F(MonitorTest, FileCommandErrors) {
    const struct {
        std::string line;
        std::string out;
    } rows[] = {
        {"load", "*** need a file name []\n"},
        {"save", "*** need a file name []\n"},
        {"load x.bin", "*** need an address []\n"},
        {"load x.bin 0 1 2", "*** syntax error [2]\n"},
        {"load x.hex 100", "*** syntax error [100]\n"},
        {"load " + path("none.bin") + " 0", "can't open file (" + path("none.bin") + ")\n"},
        {"save " + path("no/dir.bin") + " 0 1", "can't open file (" + path("no/dir.bin") + "): No such file or directory\n"},
        {"save " + path("s.hex") + " 0", "*** need a byte count []\n"},
        {"save " + path("s.hex") + " 0 1 zz", "*** need an address [zz]\n"},
        {"save " + path("s.hex") + " 0 1,", "*** need a byte count [1,]\n"},
    };
    write_file(path("s.hex"), "old");
    for (const auto& r : rows) EXPECT_EQ(exec(r.line), r.out) << r.line;
    // A mistyped block list leaves the old file as it was, with nothing beside it.
    EXPECT_EQ(read_file(path("s.hex")), "old");
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names += e.path().filename().string() + " ";
    EXPECT_EQ(names, "s.hex ");
}

TEST_F(MonitorTest, LoadFailuresPerFormat) {
    const struct {
        const char* file;
        const char* text;
        const char* out;
    } rows[] = {
        {"bad.hex", ":0380000041424300\n", "loading ihex failed\n"},
        {"bad.mhex", ";0380004142430149\n", "loading mhex failed\n"},
        {"bad.srec", "S1068000414243B4\n", "loading srec failed\n"},
        {"bad.thex", "T0003414243965E\n", "loading thex failed\n"},
        {"ok.hex", "# comment\n:03800000414243B7\n", ""},
    };
    for (const auto& r : rows) {
        write_file(path(r.file), r.text);
        EXPECT_EQ(exec(std::string("load ") + path(r.file)), r.out) << r.file;
    }
    EXPECT_EQ(fm.mem[0x8002], 0x43);
}

}  // namespace
