#include "terminal/keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(KeyNames, LookupIgnoresCaseAndTakesFirstName) {
    struct row {
        const char* name;
        unsigned code;
    };
    const row rows[] = {
        {"ESC", 1}, {"esc", 1}, {"F12", 13}, {"PrtScn", 14}, {"`", 17},
        {"shiftleft", 58}, {"SHIFTLEFT", 58}, {"Shift", 58}, {"i", 39}, {"I", 39},
        {"m", 65}, {"n", 66}, {"ctrlleft", 71}, {"Meta", 73}, {"WindowsLeft", 72},
        {"'", 56}, {"\\", 57}, {"KP_Enter", 96}, {"Right", 108}, {"Extra16", 124},
        {"", 0}, {"NoSuchKey", 0}, {"Shift ", 0}, {nullptr, 0},
    };
    for (const row& r : rows) EXPECT_EQ(key_lookup_name(r.name), r.code) << (r.name ? r.name : "(null)");

    const row firsts[] = {{"PrintScreen", 14}, {"Quote", 56}, {"CtrlLeft", 71}, {"SuperLeft", 72},
                          {"I", 39}, {"Left", 106}, {"Extra1", 109}};
    for (const row& r : firsts) EXPECT_STREQ(key_get_name(r.code), r.name) << r.code;
    EXPECT_EQ(key_get_name(0), nullptr);
    EXPECT_EQ(key_get_name(70), nullptr);  // right Shift has no name
    EXPECT_EQ(key_get_name(125), nullptr);
}

TEST(KeyNames, EveryCodeButRightShiftIsNamed) {
    std::set<unsigned> codes;
    for (const key_name_entry* e = key_names; e->name != nullptr; ++e) codes.insert(e->code);
    for (unsigned c = 1; c <= 124; ++c) EXPECT_EQ(codes.count(c), c == 70 ? 0u : 1u) << c;
}

TEST(SdlDefaultKeymap, SampleTranslations) {
    std::vector<keymap_entry> map(sdl_default_keymap, sdl_default_keymap + sdl_default_keymap_size);
    struct row {
        uint32_t sdl;
        unsigned code;
    };
    const row rows[] = {{27, 1}, {282, 2}, {293, 13}, {316, 14}, {96, 17}, {48, 27}, {8, 30},
                        {105, 39}, {110, 66}, {109, 65}, {303, 70}, {310, 73}, {311, 72},
                        {308, 75}, {300, 82}, {256, 97}, {127, 102}, {276, 106}};
    for (const row& r : rows) {
        const keymap_entry* e = keymap_find(map, r.sdl);
        ASSERT_NE(e, nullptr) << r.sdl;
        EXPECT_EQ(e->code, r.code) << r.sdl;
    }
    EXPECT_EQ(keymap_find(map, 272), nullptr);  // keypad equals is not translated
    std::set<uint32_t> hosts;
    for (const keymap_entry& e : map) hosts.insert(e.host);
    EXPECT_EQ(hosts.size(), map.size());
}

TEST(Keymap, ParseEntries) {
    struct row {
        const char* text;
        int result;
        uint32_t host;
        unsigned code;
    };
    const row rows[] = {
        {"0x13a=Extra1", 0, 0x13a, 109},
        {"  \t315 = extra2", 0, 315, 110},
        {"8 NoSuchKey", 0, 8, 0},  // known host key, now dropped
        {"010=Tab", 0, 8, 31},     // octal 8 replaces the entry again
        {"273 Up", 0, 273, 105},
        {"500=", 0, 500, 0},
        {"12345678901234567890123456789012=ESC", 1, 0, 0},  // 32 characters
    };
    std::vector<keymap_entry> map(sdl_default_keymap, sdl_default_keymap + sdl_default_keymap_size);
    for (const row& r : rows) {
        size_t before = map.size();
        EXPECT_EQ(keymap_parse(map, r.text), r.result) << r.text;
        if (r.result != 0) {
            EXPECT_EQ(map.size(), before) << r.text;
            continue;
        }
        const keymap_entry* e = keymap_find(map, r.host);
        ASSERT_NE(e, nullptr) << r.text;
        EXPECT_EQ(e->code, r.code) << r.text;
    }
    // New numbers append, known ones are replaced in place.
    EXPECT_EQ(map.size(), sdl_default_keymap_size + 3);
    EXPECT_EQ(map.back().host, 500u);

    // 31 characters is still a number.
    std::vector<keymap_entry> small;
    EXPECT_EQ(keymap_parse(small, "0000000000000000000000000000010=a"), 0);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].host, 8u);
    EXPECT_EQ(small[0].code, 46u);
}

}  // namespace
