#include "emulator/config_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class ConfigSearch : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("zx_cfgsearch_" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* d : {"cwd", "inst", "src", "inst/dir.cfg"}) fs::create_directories(root / d);
        for (const char* f : {"cwd/mine.cfg", "cwd/both", "inst/both.cfg", "inst/zx48.cfg",
                              "inst/only", "src/zx48.cfg", "src/extra.cfg", "src/dir.cfg"})
            std::ofstream(root / f) << "system { }\n";
    }
    void TearDown() override { fs::remove_all(root); }
    std::string p(const char* rel) { return (root / rel).string(); }
    fs::path root;
};

TEST_F(ConfigSearch, FirstDirectoryWithNameOrNameCfgWins) {
    std::vector<std::string> dirs{p("cwd"), p("inst"), p("src")};
    struct Case { const char* name; std::string want; } cases[] = {
        {"mine.cfg", p("cwd/mine.cfg")},
        {"mine", p("cwd/mine.cfg")},
        {"both", p("cwd/both")},          // NAME itself before NAME.cfg of a later directory
        {"zx48", p("inst/zx48.cfg")},     // an earlier directory before a later one
        {"zx48.cfg", p("inst/zx48.cfg")},
        {"only", p("inst/only")},
        {"extra", p("src/extra.cfg")},
        {"dir.cfg", p("src/dir.cfg")},    // a directory of that name is no configuration
        {"missing", "missing"},
        {"./mine.cfg", "./mine.cfg"},     // a path is never searched
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(config_find(c.name, dirs), c.want) << c.name;
}

TEST_F(ConfigSearch, EmptyEntryIsTheCurrentDirectory) {
    fs::path old = fs::current_path();
    fs::current_path(root / "cwd");
    EXPECT_EQ(config_find("mine", {"", p("inst")}), "mine.cfg");
    EXPECT_EQ(config_find("zx48", {"", p("inst")}), p("inst/zx48.cfg"));
    // A name found here that an installed configuration also has is told.
    struct Case { const char* name; std::string want, shadowed; } cases[] = {
        {"mine", "mine.cfg", ""},
        {"both", "both", p("inst/both.cfg")},
        {"zx48", p("inst/zx48.cfg"), ""},  // found later: nothing hidden
    };
    for (const Case& c : cases) {
        std::string shadowed = "stale";
        EXPECT_EQ(config_find(c.name, {"", p("inst"), p("src")}, &shadowed), c.want) << c.name;
        EXPECT_EQ(shadowed, c.shadowed) << c.name;
    }
    fs::current_path(old);
}

TEST(ConfigSearchDirs, CurrentDirectoryBesideTheProgramAndTheCheckoutFromItsBuildTree) {
    std::string checkout = (fs::path(__FILE__).parent_path().parent_path().parent_path() / "configs")
                               .lexically_normal().string();
    std::vector<std::string> dirs = config_search_dirs("/opt/zx/bin/zxorv");
    ASSERT_GE(dirs.size(), 2u);
    EXPECT_EQ(dirs[0], "");
    EXPECT_EQ(dirs[1], "/opt/zx/share/zxorv/configs");
    EXPECT_EQ(std::count(dirs.begin(), dirs.end(), checkout), 0);
    // This test program lives in the build tree, so the checkout is searched last.
    dirs = config_search_dirs(fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(dirs.back(), checkout);
    EXPECT_EQ(config_search_dirs("")[0], "");
}

} // namespace
