#include <gtest/gtest.h>
#include <png.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "terminal/term.h"

namespace {

std::string read_file(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs each test in a fresh temporary directory, for the automatic names.
class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/term_shot_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    size_t files() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
    }
    std::filesystem::path old_, dir_;
};

TEST_F(Screenshot, PpmBytesOfASmallFrame) {
    term_device t;
    term_set_size(&t, 2, 1);
    const uint8_t px[] = {0xFF, 0x00, 0x01, 0x10, 0x20, 0x30};
    std::copy(std::begin(px), std::end(px), t.buf.get());
    ASSERT_EQ(term_screenshot(&t, "a.ppm"), 0);
    EXPECT_EQ(read_file("a.ppm"), std::string("P6\n2 1\n255\n\xFF\x00\x01\x10\x20\x30", 17));
    EXPECT_EQ(t.shot_count, 0u);  // an explicit name does not count
    EXPECT_EQ(files(), 1u);       // no temporary left behind

    term_set_size(&t, 320, 240);
    term_screenshot(&t, "a.ppm");  // overwrites
    EXPECT_EQ(read_file("a.ppm").size(), 15u + 230400u);

    term_set_size(&t, 0, 0);
    term_screenshot(&t, "empty.ppm");
    EXPECT_EQ(read_file("empty.ppm"), "P6\n0 0\n255\n");
}

TEST_F(Screenshot, AutomaticNamesAndMessage) {
    term_device t;
    term_set_size(&t, 1, 1);
    std::ofstream("orv0000.ppm") << "old";
    EXPECT_EQ(term_screenshot(&t, nullptr), 0);
    EXPECT_EQ(term_set_msg(&t, "term.screenshot", ""), 0);
    EXPECT_EQ(term_set_msg(&t, "term.screenshot", "named.ppm"), 0);
    EXPECT_EQ(t.shot_count, 2u);
    EXPECT_EQ(read_file("orv0000.ppm").substr(0, 7), "P6\n1 1\n");
    EXPECT_TRUE(std::filesystem::exists("orv0001.ppm"));
    EXPECT_TRUE(std::filesystem::exists("named.ppm"));
    t.shot_count = 12345;
    term_screenshot(&t, "");
    EXPECT_TRUE(std::filesystem::exists("orv12345.ppm"));
}

// The pixels of a PNG file as RGB bytes, decoded by libpng; empty on error.
std::string png_pixels(const char* name, uint32_t* w, uint32_t* h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, name)) return {};
    img.format = PNG_FORMAT_RGB;
    std::string px(PNG_IMAGE_SIZE(img), '\0');
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

TEST_F(Screenshot, PngByNameOrByTheFormatSetting) {
    term_device t;
    term_set_size(&t, 3, 2);
    for (uint32_t i = 0; i < 18; i++) t.buf[i] = uint8_t(i * 13);
    const std::string want(reinterpret_cast<const char*>(t.buf.get()), 18);
    uint32_t w = 0, h = 0;
    ASSERT_EQ(term_set_msg(&t, "term.screenshot", "shot.PNG"), 0);
    EXPECT_EQ(png_pixels("shot.PNG", &w, &h), want);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(read_file("shot.PNG").substr(1, 3), "PNG");

    t.shot_png = true;
    ASSERT_EQ(term_screenshot(&t, nullptr), 0);
    EXPECT_EQ(png_pixels("orv0000.png", &w, &h), want);
    // An explicit .ppm name stays PPM whatever the setting.
    ASSERT_EQ(term_screenshot(&t, "x.ppm"), 0);
    EXPECT_EQ(read_file("x.ppm").substr(0, 2), "P6");

    // PNG has no empty image: nothing is written, no temporary left.
    term_set_size(&t, 0, 0);
    EXPECT_EQ(term_screenshot(&t, "empty.png"), 1);
    EXPECT_FALSE(std::filesystem::exists("empty.png"));
    EXPECT_EQ(files(), 3u);
}

// Every failure says why, once, and keeps an old file whole: a missing
// directory, a read-only file system, a full disk, a directory without
// room for a new file (no inode left).
TEST_F(Screenshot, FailedWriteSaysWhyAndKeepsTheOldFile) {
    term_device t;
    term_set_size(&t, 64, 64);  // 12 KB of pixels
    struct row {
        const char* what;
        const char* mount_opts;  // a tmpfs at sub/, or none
        const char* name;
        const char* reason;
    };
    const row rows[] = {
        {"missing directory", nullptr, "missing/dir.ppm", "No such file or directory"},
        {"read-only file system", "ro,size=64k", "sub/keep.ppm", "Read-only file system"},
        {"full disk", "size=8k", "sub/keep.png", "No space left on device"},
        {"no inode left", "size=64k,nr_inodes=2", "sub/keep.ppm",
         "cannot write a new copy beside it (No space left on device); the file is kept"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::create_directory("sub");
        if (r.mount_opts) {
            std::string opts = r.mount_opts;
            const bool ro = opts.compare(0, 3, "ro,") == 0;
            if (geteuid() != 0 || mount("tmpfs", "sub", "tmpfs", 0, ro ? opts.c_str() + 3 : opts.c_str()) != 0) {
                std::printf("[ skipped  ] %s: needs root to mount a tmpfs\n", r.what);
                continue;
            }
            std::ofstream(r.name) << "precious";
            if (ro) mount(nullptr, "sub", nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
            if (std::string(r.what) == "full disk") {
                std::ofstream fill("sub/fill", std::ios::binary);
                std::string block(512, 'f');
                while (fill.write(block.data(), block.size())) {}
            }
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(term_screenshot(&t, r.name), 1);
        // The message answers 0 whatever happened.
        EXPECT_EQ(term_set_msg(&t, "term.screenshot", r.name), 0);
        std::string one = std::string("*** screenshot failed (") + r.name + "): " + r.reason + "\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), one + one);
        if (r.mount_opts) {
            EXPECT_EQ(read_file(r.name), "precious");
            umount2("sub", MNT_DETACH);
        }
        std::filesystem::remove_all("sub");
    }
}

}  // namespace
