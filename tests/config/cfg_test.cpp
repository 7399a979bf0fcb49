#include <gtest/gtest.h>

#include <string>

#include "config/cfg.h"

namespace {

cfg_value* set_int(cfg_section* s, const char* path, uint32_t v) {
    cfg_value* val = cfg_value_path(s, path, true);
    if (val) {
        val->type = CFG_INT;
        val->u32 = v;
    }
    return val;
}

cfg_value* set_str(cfg_section* s, const char* path, const char* v) {
    cfg_value* val = cfg_value_path(s, path, true);
    if (val) {
        val->type = CFG_STR;
        val->str = v;
    }
    return val;
}

int count_values(cfg_section* s, const char* name) {
    int n = 0;
    for (cfg_value* v = cfg_find_value(s, name); v; v = cfg_next_value(v)) ++n;
    return n;
}

int count_children(cfg_section* s, const char* name) {
    int n = 0;
    for (cfg_section* c = cfg_find_section(s, name); c; c = cfg_next_section(c, name)) ++n;
    return n;
}

TEST(CfgTree, NewSectionAndValue) {
    auto root = cfg_section_new(nullptr);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "");
    EXPECT_EQ(root->parent, nullptr);
    auto named = cfg_section_new("sys");
    EXPECT_EQ(named->name, "sys");

    cfg_value* v = cfg_value_new(root.get(), "k");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, CFG_NONE);
    EXPECT_EQ(root->first_value.get(), v);
    EXPECT_EQ(root->last_value, v);
    EXPECT_EQ(cfg_value_new(nullptr, "k"), nullptr);
}

TEST(CfgTree, RepeatedValuesByIndex) {
    auto root = cfg_section_new(nullptr);
    set_int(root.get(), "x", 1);
    set_int(root.get(), "x", 2);  // a single plain name appends
    EXPECT_EQ(cfg_get_uint32(root.get(), "x", 99), 1u);
    EXPECT_EQ(cfg_get_uint32(root.get(), "x[0]", 99), 1u);
    EXPECT_EQ(cfg_get_uint32(root.get(), "x[1]", 99), 2u);
    EXPECT_EQ(cfg_get_uint32(root.get(), "x[-]", 99), 2u);
    EXPECT_EQ(cfg_value_path(root.get(), "x[2]", false), nullptr);
    EXPECT_EQ(count_values(root.get(), "x"), 2);
}

TEST(CfgTree, CreateByIndexFillsTheGap) {
    auto root = cfg_section_new(nullptr);
    cfg_value* v = cfg_value_path(root.get(), "x[3]", true);
    ASSERT_TRUE(v);
    EXPECT_EQ(count_values(root.get(), "x"), 4);
    EXPECT_EQ(root->last_value, v);
    EXPECT_EQ(cfg_value_path(root.get(), "x[3]", true), v);  // exists now
}

TEST(CfgTree, PlainNameAppendsDottedPathAddresses) {
    auto root = cfg_section_new(nullptr);
    cfg_value* a = cfg_value_path(root.get(), "x", true);
    cfg_value* b = cfg_value_path(root.get(), "x", true);
    EXPECT_NE(a, b);
    cfg_value* c = cfg_value_path(root.get(), "a.x", true);
    cfg_value* d = cfg_value_path(root.get(), "a.x", true);
    ASSERT_TRUE(c);
    EXPECT_EQ(c, d);
    EXPECT_EQ(count_children(root.get(), "a"), 1);
}

TEST(CfgTree, PlusAlwaysAppendsEvenWithoutCreate) {
    auto root = cfg_section_new(nullptr);
    EXPECT_TRUE(cfg_value_path(root.get(), "x[+]", false));
    EXPECT_TRUE(cfg_value_path(root.get(), "x[+]", false));
    EXPECT_EQ(count_values(root.get(), "x"), 2);
    EXPECT_TRUE(cfg_value_path(root.get(), "load[+].file", true));
    EXPECT_TRUE(cfg_value_path(root.get(), "load[+].file", true));
    EXPECT_EQ(count_children(root.get(), "load"), 2);
    // [-] without create on an absent section fails and creates nothing.
    EXPECT_EQ(cfg_value_path(root.get(), "none[-].x", false), nullptr);
    EXPECT_EQ(cfg_find_section(root.get(), "none"), nullptr);
    EXPECT_TRUE(cfg_value_path(root.get(), "none[-].x", true));
    EXPECT_TRUE(cfg_find_section(root.get(), "none"));
}

TEST(CfgTree, SectionIndexes) {
    auto root = cfg_section_new(nullptr);
    set_int(root.get(), "ram[1].size", 5);
    EXPECT_EQ(count_children(root.get(), "ram"), 2);
    EXPECT_EQ(cfg_get_uint32(root.get(), "ram[1]size", 0), 5u);  // '.' optional after ']'
    EXPECT_EQ(cfg_get_uint32(root.get(), "ram[-].size", 0), 5u);
    EXPECT_EQ(cfg_get_uint32(root.get(), "ram.size", 7), 7u);
    cfg_section* r1 = cfg_child_nth(root.get(), "ram", 1, false);
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->parent, root.get());
    EXPECT_EQ(cfg_child_nth(root.get(), "ram", 2, false), nullptr);
    EXPECT_TRUE(cfg_child_nth(root.get(), "ram", 4, true));
    EXPECT_EQ(count_children(root.get(), "ram"), 5);
}

TEST(CfgTree, InvalidPathsFailAndCreateNothing) {
    const char* bad[] = {"", "a..b", "1a", "a[x]", "a[1", "a[]", "a.", ".a", "a b",
                         "a[1][2]", "a-b", "a[+", "a[99999999999]"};
    for (const char* p : bad) {
        auto root = cfg_section_new(nullptr);
        EXPECT_FALSE(cfg_path_valid(p)) << p;
        EXPECT_EQ(cfg_value_path(root.get(), p, true), nullptr) << p;
        EXPECT_EQ(cfg_section_path(root.get(), p), nullptr) << p;
        EXPECT_EQ(root->first_child, nullptr) << p;
        EXPECT_EQ(root->first_value, nullptr) << p;
    }
    auto root = cfg_section_new(nullptr);
    EXPECT_EQ(cfg_value_path(root.get(), nullptr, true), nullptr);
    EXPECT_EQ(cfg_value_path(nullptr, "a", true), nullptr);
    std::string n255(255, 'n'), n256(256, 'n');
    EXPECT_TRUE(cfg_value_path(root.get(), n255.c_str(), true));
    EXPECT_EQ(cfg_value_path(root.get(), n256.c_str(), true), nullptr);
}

TEST(CfgTree, SectionPathRules) {
    auto root = cfg_section_new(nullptr);
    cfg_section* r1 = cfg_section_path(root.get(), "ram");
    cfg_section* r2 = cfg_section_path(root.get(), "ram");
    EXPECT_NE(r1, r2);  // one plain name: always a new section
    cfg_section* e1 = cfg_section_path(root.get(), "cpu.ext");
    cfg_section* e2 = cfg_section_path(root.get(), "cpu.ext");
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(e1->parent->name, "cpu");
    EXPECT_EQ(cfg_section_path(root.get(), "ram[0]"), r1);
    EXPECT_EQ(cfg_section_path(root.get(), "ram[-]"), r2);
    EXPECT_NE(cfg_section_path(root.get(), "ram[+]"), r2);
    EXPECT_EQ(count_children(root.get(), "ram"), 3);
    EXPECT_TRUE(cfg_section_path(root.get(), "new[-]"));
    EXPECT_EQ(count_children(root.get(), "new"), 1);
}

TEST(CfgTree, GettersTypesAndDefaults) {
    auto root = cfg_section_new(nullptr);
    set_str(root.get(), "s", "text");
    set_int(root.get(), "i", 0x12345);
    cfg_value_path(root.get(), "none", true);
    cfg_section* r = root.get();

    EXPECT_EQ(cfg_get_uint32(nullptr, "i", 3), 3u);
    EXPECT_STREQ(cfg_get_string(nullptr, "s", "d"), "d");
    EXPECT_EQ(cfg_get_uint32(r, "i", 0), 0x12345u);
    EXPECT_EQ(cfg_get_uint16(r, "i", 0), 0x2345);
    EXPECT_TRUE(cfg_get_bool(r, "i", false));
    EXPECT_EQ(cfg_get_uint32(r, "s", 9), 9u);  // wrong type counts as absent
    EXPECT_EQ(cfg_get_uint16(r, "s", 9), 9);
    EXPECT_FALSE(cfg_get_bool(r, "s", false));
    EXPECT_STREQ(cfg_get_string(r, "s", "d"), "text");
    EXPECT_STREQ(cfg_get_string(r, "i", "d"), "d");
    EXPECT_EQ(cfg_get_string(r, "missing", nullptr), nullptr);
    EXPECT_EQ(cfg_get_uint32(r, "none", 4), 4u);
}

TEST(CfgTree, SignedSixteenBit) {
    struct row {
        uint32_t word;
        int16_t expect;
    } rows[] = {
        {0, 0},          {32767, 32767},       {32768, -5},     {0xFFFFFFFF, -1},
        {0xFFFF8001, -32767}, {0xFFFF8000, -5}, {0x80000000, 0}, {0x10000, -5},
    };
    for (const row& r : rows) {
        auto root = cfg_section_new(nullptr);
        set_int(root.get(), "m", r.word);
        EXPECT_EQ(cfg_get_sint16(root.get(), "m", -5), r.expect) << std::hex << r.word;
    }
}

TEST(CfgTree, ValueCopy) {
    cfg_value a, b;
    a.type = CFG_STR;
    a.str = "hello";
    b.type = CFG_INT;
    b.u32 = 5;
    cfg_value_copy(&b, &a);
    EXPECT_EQ(b.type, CFG_STR);
    EXPECT_EQ(b.str, "hello");
    a.type = CFG_INT;
    a.u32 = 42;
    cfg_value_copy(&b, &a);
    EXPECT_EQ(b.type, CFG_INT);
    EXPECT_EQ(b.u32, 42u);
    EXPECT_EQ(b.str, "");
    a.type = 7;
    cfg_value_copy(&b, &a);
    EXPECT_EQ(b.type, CFG_NONE);
}

TEST(CfgTree, HugeTreesFreeWithoutRecursion) {
    auto root = cfg_section_new(nullptr);
    cfg_section* cur = root.get();
    for (int i = 0; i < 200000; ++i) cur = cfg_section_path(cur, "d");  // deep
    for (int i = 0; i < 200000; ++i) cfg_section_path(root.get(), "w");  // wide
    for (int i = 0; i < 200000; ++i) cfg_value_new(root.get(), "v");
    cfg_section_free(std::move(root));
    SUCCEED();
}

} // namespace
