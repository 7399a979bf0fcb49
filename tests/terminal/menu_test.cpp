// The in-window menu without a window: the key filter opens it, keys walk
// its pages, its requests come out as messages, and closing gives the
// picture back.
#include "terminal/menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal/keys.h"
#include "terminal/term.h"

namespace {

struct fake_host {
    std::vector<std::string> sent;  // "name=value"
    std::vector<std::string> blocks{"1 Program: GAME", "2 Data, 20 bytes"};
    std::string speed = "1";
    std::vector<std::string> paths;
    std::vector<std::string> models;  // none: the menu offers no model page
};

int host_send(void* ext, const char* name, const char* value) {
    static_cast<fake_host*>(ext)->sent.push_back(std::string(name) + "=" + value);
    return 0;
}

void host_list(void* ext, int what, std::vector<std::string>* out, int* current) {
    auto* h = static_cast<fake_host*>(ext);
    if (what == MENU_LIST_STATUS) *out = {"", h->speed, "0"};
    if (what == MENU_LIST_BLOCKS) {
        *out = h->blocks;
        *current = 1;
    }
    if (what == MENU_LIST_PATHS) *out = h->paths;
    if (what == MENU_LIST_MODELS) {
        *out = h->models;
        *current = 1;
    }
}

class MenuTest : public testing::Test {
protected:
    term_device t;
    term_menu mu;
    fake_host host;
    std::string dir;

    void SetUp() override {
        ASSERT_EQ(term_set_size(&t, 256, 192), 0);
        for (uint32_t i = 0; i < 256 * 192 * 3; ++i) t.buf[i] = uint8_t(i * 7);
        mu.host = {&host, host_send, host_list};
        t.menu = &mu;
        char tmpl[] = "/tmp/menu-test-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    void press(unsigned key) {
        term_key_event(&t, KEY_EV_PRESS, key);
        term_key_event(&t, KEY_EV_RELEASE, key);
    }
    std::vector<std::string> texts() {
        std::vector<std::string> v;
        for (const menu_item& it : mu.items) v.push_back(it.text);
        return v;
    }
};

TEST_F(MenuTest, OpensOnF1AndEscHAndGivesThePictureBack) {
    std::vector<uint8_t> before(t.buf.get(), t.buf.get() + 256 * 192 * 3);
    press(KEY_F1);
    ASSERT_TRUE(mu.open);
    EXPECT_EQ(mu.title, "orv menu");
    menu_draw(&mu, &t);
    EXPECT_NE(std::vector<uint8_t>(t.buf.get(), t.buf.get() + before.size()), before);
    press(KEY_F1);
    EXPECT_FALSE(mu.open);
    EXPECT_EQ(std::vector<uint8_t>(t.buf.get(), t.buf.get() + before.size()), before);
    // ESC, then h: the magic key opens it; ESC goes back and closes it.
    press(KEY_ESC);
    press(KEY_H);
    ASSERT_TRUE(mu.open);
    press(KEY_ESC);
    EXPECT_FALSE(mu.open);
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(MenuTest, PagesSendTheirRequests) {
    press(KEY_F1);
    // Speed steps 1 -> 2; the keypad mode 0 -> 1.
    for (int i = 0; i < 3; ++i) press(KEY_DOWN);
    press(KEY_RETURN);
    press(KEY_DOWN);
    press(KEY_RETURN);
    // Tape page: play; the browser starts at the block at the position.
    press(KEY_UP);
    press(KEY_UP);
    press(KEY_UP);
    press(KEY_RETURN);
    EXPECT_EQ(mu.page, MENU_TAPE);
    press(KEY_DOWN);
    press(KEY_RETURN);
    for (int i = 0; i < 4; ++i) press(KEY_DOWN);
    press(KEY_RETURN);
    EXPECT_EQ(mu.page, MENU_BLOCKS);
    EXPECT_EQ(texts(), (std::vector<std::string>{" 1 Program: GAME", ">2 Data, 20 bytes"}));
    EXPECT_EQ(mu.sel, 1);
    press(KEY_UP);
    press(KEY_RETURN);
    EXPECT_EQ(host.sent, (std::vector<std::string>{"emu.cpu.speed=2", "emu.keypad=1", "emu.cas.play=",
                                                   "emu.cas.block=1"}));
}

TEST_F(MenuTest, ModelPageMarksTheRunningOneAndSwitchesToAnother) {
    host.models = {"16K", "48K", "128K", "+2"};
    press(KEY_F1);
    ASSERT_EQ(mu.items.size(), 9u);
    EXPECT_EQ(mu.items[5].text, "Model: 48K");
    for (int i = 0; i < 5; ++i) press(KEY_DOWN);
    press(KEY_RETURN);
    ASSERT_EQ(mu.page, MENU_MODEL);
    EXPECT_EQ(texts(), (std::vector<std::string>{" 16K", ">48K", " 128K", " +2"}));
    EXPECT_EQ(mu.sel, 1);
    // The running model: nothing to do.
    press(KEY_RETURN);
    EXPECT_TRUE(mu.open);
    EXPECT_EQ(mu.note, "Running the 48K");
    EXPECT_TRUE(host.sent.empty());
    // Another: the menu closes and the machine is asked to switch.
    press(KEY_DOWN);
    press(KEY_RETURN);
    EXPECT_FALSE(mu.open);
    EXPECT_EQ(host.sent, std::vector<std::string>{"emu.model=128K"});
}

TEST_F(MenuTest, PointerChoosesAndClicksTake) {
    press(KEY_F1);
    menu_pointer(&mu, &t, 5, 5, 0);  // row 5 shows the fourth item
    EXPECT_EQ(mu.sel, 3);
    menu_pointer(&mu, &t, 0, 5, 1);  // beside the box: nothing
    menu_pointer(&mu, &t, 5, 23, 1);  // below it: nothing
    EXPECT_TRUE(host.sent.empty());
    menu_pointer(&mu, &t, 5, 5, 1);
    EXPECT_EQ(host.sent, std::vector<std::string>{"emu.cpu.speed=2"});
    menu_pointer(&mu, &t, 5, 3, 1);
    EXPECT_EQ(mu.page, MENU_TAPE);
    menu_pointer(&mu, &t, 5, 3, 2);  // right button: back
    EXPECT_EQ(mu.page, MENU_MAIN);
}

TEST_F(MenuTest, FileListsAndSnapshotNames) {
    for (const char* f : {"b.tzx", "a.TAP", "notes.txt", "game.szx"})
        std::fclose(std::fopen((dir + "/" + f).c_str(), "w"));
    host.paths = {dir};
    press(KEY_F1);
    press(KEY_DOWN);
    press(KEY_RETURN);
    press(KEY_RETURN);
    EXPECT_EQ(mu.page, MENU_TAPE_FILES);
    std::string base = dir.substr(dir.rfind('/') + 1);
    std::vector<std::string> want{base + "/a.TAP", base + "/b.tzx"};
    std::vector<std::string> got = texts();
    // The current directory comes first; only the path's files are known here.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(got.end() - 2, got.end()), want);
    mu.sel = int(got.size()) - 1;
    press(KEY_RETURN);
    EXPECT_EQ(host.sent.back(), "emu.cas.read=" + dir + "/b.tzx");
    EXPECT_EQ(mu.page, MENU_TAPE);
    // Snapshots: a name typed in (the suggestion edited), then the list.
    press(KEY_ESC);
    press(KEY_DOWN);
    press(KEY_DOWN);
    press(KEY_RETURN);
    press(KEY_RETURN);
    ASSERT_EQ(mu.page, MENU_SNAP_NAME);
    for (int i = 0; i < 12; ++i) press(KEY_BACKSPACE);
    for (char c : std::string("my.szx")) term_key_event(&t, KEY_EV_CHAR, KEY_M | unsigned(c) << KEY_CHAR_SHIFT);
    press(KEY_RETURN);
    EXPECT_EQ(host.sent.back(), "emu.snapshot.save=my.szx");
    EXPECT_EQ(mu.page, MENU_SNAPSHOTS);
    press(KEY_DOWN);
    press(KEY_RETURN);
    ASSERT_EQ(mu.page, MENU_SNAP_FILES);
    EXPECT_EQ(texts().back(), base + "/game.szx");
}

}  // namespace
