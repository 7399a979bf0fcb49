/*
 * Checks the log, the console and the ROM search path through their visible text. Log tests write
 * to temporary files registered as sinks and read them back; console and path tests use the global
 * console and search list. That state is shared by the whole process, so each test puts it back or
 * clears it before ending.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/log.h"

namespace {

// Flushes and rewinds first, because the stream was just written and its position is at the end.
std::string read_stream(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(char(c));
    return s;
}

// Sink a takes errors only and b everything down to debug, so one message shows by its presence in
// each file how levels are filtered.
struct LogTest : testing::Test {
    FILE* a = std::tmpfile();
    FILE* b = std::tmpfile();
    void SetUp() override {
        log_init();
        log_close_all();  // empty list; the test's sinks only
        log_add_sink(a, true, LOG_ERROR);
        log_add_sink(b, true, LOG_DEBUG);
    }
    void TearDown() override {
        // Drops the pointer to a test's own variable before the next test logs.
        log_set_pc_source(nullptr, nullptr);
        log_close_all();
        log_init();
    }
};

TEST_F(LogTest, LevelsReachTheirSinks) {
    log_error("e%d\n", 1);
    log_info("i\n");
    log_msg(LOG_DEBUG, "d\n");
    EXPECT_EQ(read_stream(a), "e1\n");
    EXPECT_EQ(read_stream(b), "e1\ni\nd\n");
}

TEST_F(LogTest, TaggedSkipsErrorSinksAndPadsTheTag) {
    // The tag is padded to ten columns: four characters and six spaces.
    log_tagged("RAM:", "size=%u\n", 16u);
    EXPECT_EQ(read_stream(a), "");
    EXPECT_EQ(read_stream(b), "RAM:      size=16\n");
}

TEST_F(LogTest, DebugLinesCarryTheProgramCounter) {
    log_debug("x\n");
    // Static, because the log keeps its address after this statement and reads it at each debug
    // line.
    static uint16_t pc = 0x1234;
    log_set_pc_source([](void* ext) { return *static_cast<uint16_t*>(ext); }, &pc);
    log_debug("system reset\n");
    EXPECT_EQ(read_stream(b), "[0000] x\n[1234] system reset\n");
}

// The fixture already holds two sinks, so fourteen more reach the limit of 16. The refused file
// stays with the test, which closes it.
TEST_F(LogTest, AtMostSixteenSinks) {
    std::FILE* extra[14];
    for (auto& f : extra) {
        f = std::tmpfile();
        ASSERT_EQ(log_add_sink(f, true, LOG_INFO), 0);
    }
    FILE* overflow = std::tmpfile();
    EXPECT_EQ(log_add_sink(overflow, true, LOG_INFO), 1);
    std::fclose(overflow);
    EXPECT_EQ(log_sink_count(), 16);
}

TEST(ConsoleTest, CopyReceivesTheSameText) {
    FILE* out = std::tmpfile();
    FILE* copy = std::tmpfile();
    console.out = out;
    console.copy = copy;
    EXPECT_EQ(console_print("a=%d\n", 5), 4);
    console_puts("b\n");
    // Detach both files before they are closed, since console outlives this test.
    console.out = nullptr;
    console.copy = nullptr;
    EXPECT_EQ(read_stream(out), "a=5\nb\n");
    EXPECT_EQ(read_stream(copy), "a=5\nb\n");
    std::fclose(out);
    std::fclose(copy);
}

TEST(SearchPath, FindsAlongTheListInOrder) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / "zx_path_test";
    // The process id keeps concurrent runs in separate directories.
    root += std::to_string(::getpid());
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    std::ofstream(root / "b" / "x.rom") << "x";
    std::ofstream(root / "a" / "y.rom") << "y";
    std::ofstream(root / "b" / "y.rom") << "y";
    path_clear();
    // Neither the leading = nor the doubled slash may show up in the names found.
    std::string first = "=";
    first += (root / "a").string();
    first += "//";
    ASSERT_EQ(path_add(first.c_str()), 0);
    ASSERT_EQ(path_add((root / "b").string().c_str()), 0);
    EXPECT_EQ(path_find("x.rom"), (root / "b" / "x.rom").string());
    EXPECT_EQ(path_find("y.rom"), (root / "a" / "y.rom").string());
    // A name found nowhere comes back unchanged, as does an absolute one.
    EXPECT_EQ(path_find("none.rom"), "none.rom");
    EXPECT_EQ(path_find("/abs/z"), "/abs/z");
    // "-." puts an entry for the current directory first.
    fs::path old = fs::current_path();
    fs::current_path(root / "b");
    ASSERT_EQ(path_add("-."), 0);
    // Found in the current directory ahead of a/y.rom, and returned without a directory prefix.
    EXPECT_EQ(path_find("y.rom"), "y.rom");
    // Leave the directory before it is removed.
    fs::current_path(old);
    path_clear();
    fs::remove_all(root);
}

} // namespace
