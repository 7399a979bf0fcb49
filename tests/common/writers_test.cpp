// Every program's file writer against what a name can be: a new or
// existing file, links, a FIFO, a device, a write-protected file, a
// directory, a full disk, and our own standard output under its many names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../monitor/fake_machine.h"
#include "../spectrum/machine_fixture.h"
#include "common/log.h"
#include "common/out_file.h"
#include "common/sound.h"
#include "images/mem_image.h"
#include "monitor/mon_files.h"
#include "snapshot/snapshot.h"
#include "tape/tape_image.h"
#include "terminal/term.h"
#include "tools/diskthaw/diskthaw.h"
#include "tools/rlg/rlg.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void put(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// ---- the writers ------------------------------------------------------------

// Shared inputs of the writers, made once.
struct inputs {
    std::string dir;
    std::unique_ptr<zx_machine> machine = make_machine();
    tape_ptr tape = tape_new();
    term_device term;
    fake_machine fm;
    monitor mon;
    FILE* console_file = std::tmpfile();
    std::string rlg_text, rlg_bin, td0;

    inputs() {
        char t[] = "/tmp/zxwriters_inXXXXXX";
        dir = mkdtemp(t);
        tape->clock = 1000;
        for (int i = 0; i < 50; ++i) tape_add_pulse(tape.get(), 100 + i, i % 2 ? 1 : -1);
        term_set_size(&term, 4, 3);
        for (size_t i = 0; i < 36; ++i) term.buf[i] = uint8_t(i * 7);
        for (unsigned i = 0; i < 0x100; ++i) fm.mem[0x8000 + i] = uint8_t(i ^ 0x5A);
        mon_init(&mon);
        mon.get8 = fake_get8;
        mon.get8_ext = &fm;
        mon_add_cmds(&mon, mon_generic_cmds, mon_generic_cmd_count);
        console.out = console_file;
        rlg_text = dir + "/in.txt";
        put(rlg_text, "RLG 0\nREG 0 FE REG 1 0 REG 7 3E REG 8 F\nDEL 200000\nREG 8 0\nEND\n");
        rlg_bin = dir + "/in.rlg";
        run_rlg({"-e", rlg_text, rlg_bin});
        td0 = dir + "/in.td0";
        std::string h = {'T', 'D', 0, 0x15, 0, 2, 0, 0, char(0x80), 2};
        uint16_t crc = td_crc(reinterpret_cast<const uint8_t*>(h.data()), 10);
        h += char(crc & 0xFF);
        h += char(crc >> 8);
        put(td0, h + std::string(3000, 'x'));
    }
    ~inputs() {
        mon_free(&mon);
        console.out = nullptr;
        console.copy = nullptr;
        std::fclose(console_file);
        fs::remove_all(dir);
    }
    static int run_rlg(std::vector<std::string> args) {
        args.insert(args.begin(), "rlg");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return rlg_main(int(args.size()), argv.data());
    }
    // What a monitor command printed on the console.
    std::string monitor_cmd(const std::string& line) {
        std::rewind(console_file);
        int rc = ftruncate(fileno(console_file), 0);
        (void)rc;
        mon_exec(&mon, line.c_str());
        std::fflush(console_file);
        std::rewind(console_file);
        std::string out;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, console_file)) > 0) out.append(buf, n);
        return out;
    }
};

inputs& in() {
    static inputs i;
    return i;
}

uint8_t fetch(void* ext, uint32_t a) { return static_cast<fake_machine*>(ext)->mem[a & 0xFFFF]; }

struct writer {
    const char* what;
    const char* ext;  // the name's extension (some writers choose the format by it)
    bool replaces;    // written beside and renamed (else in place from the start)
    std::function<int(const std::string&)> write;  // 0 on success
    // Bytes that may differ between two correct outputs (WAV sizes on a
    // stream that cannot seek; the redirection line naming the file).
    std::function<std::string(std::string)> norm = [](std::string s) { return s; };
    // An existing file the writer takes over.
    std::string old = "precious";
};

// What a run killed before its first header update leaves.
const std::string old_wav = std::string("RIFF\0\0\0\0WAVEfmt ", 16) + std::string(28, '\0');

std::string wav_norm(std::string s) {
    if (s.size() >= 44) {
        std::memset(&s[4], 0, 4);
        std::memset(&s[40], 0, 4);
    }
    return s;
}

std::string drop_first_line(std::string s) {
    size_t nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// The WAV copy of the sound layer: one second and a bit of a tone.
int wav_copy(const std::string& path) {
    std::string drv = "wav:wav=";
    for (char c : path) drv += c == ':' ? std::string("::") : std::string(1, c);
    sound_ptr s = snd_open(drv.c_str());
    if (!s || snd_set_params(s.get(), 1, 8000, 1) != 0) return 1;
    std::vector<int16_t> tone(8100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(i % 16 < 8 ? 1000 : -1000);
    snd_write(s.get(), reinterpret_cast<const uint16_t*>(tone.data()), uint32_t(tone.size()));
    return 0;
}

const std::vector<writer>& writers() {
    static const std::vector<writer> w = {
        {"memory image", "hex", true,
         [](const std::string& p) {
             mem_block_spec b[] = {{0x8000, 0x100}};
             return mem_image_save(p.c_str(), MEM_FMT_IHEX, &in().fm, fetch, b, 1);
         }},
        {"snapshot", "snap", true, [](const std::string& p) { return snap_save(in().machine.get(), p.c_str()); }},
        {"snapshot .z80", "z80", true, [](const std::string& p) { return snap_save(in().machine.get(), p.c_str()); }},
        {"tape", "wvl", true, [](const std::string& p) { return tape_save(p.c_str(), in().tape.get()); }},
        {"screenshot", "ppm", true, [](const std::string& p) { return term_screenshot(&in().term, p.c_str()); }},
        {"screenshot .png", "png", true, [](const std::string& p) { return term_screenshot(&in().term, p.c_str()); }},
        {"monitor save", "hex", true,
         [](const std::string& p) { return in().monitor_cmd("save \"" + p + "\" ihex 8000 100").empty() ? 0 : 1; }},
        {"rlg -e", "rlg", true, [](const std::string& p) { return inputs::run_rlg({"-e", in().rlg_text, p}); }},
        {"rlg -d", "txt", true, [](const std::string& p) { return inputs::run_rlg({"-d", in().rlg_bin, p}); }},
        {"rlg -w", "wav", true, [](const std::string& p) { return inputs::run_rlg({"-w", p, in().rlg_bin}); },
         wav_norm},
        {"diskthaw", "img", true,
         [](const std::string& p) {
             std::string a0 = "diskthaw", a1 = in().td0, a2 = p;
             char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
             return diskthaw_main(3, argv, stdin, stdout, stderr);
         }},
        {"WAV copy", "wav", false, wav_copy, wav_norm, old_wav},
        {"monitor >", "log", false,
         [](const std::string& p) {
             int rc = in().monitor_cmd("> \"" + p + "\"").compare(0, 14, "redirecting to") == 0 ? 0 : 1;
             console_print("a line for the copy\n");
             in().monitor_cmd(">");
             return rc;
         },
         drop_first_line},
    };
    return w;
}

// Writers whose format follows the name's extension (the native snapshot,
// PPM and the other writers take any name).
bool chooses_by_name(const writer& w) {
    for (const char* ext : {"wvl", "z80", "png"})
        if (std::strcmp(w.ext, ext) == 0) return true;
    return false;
}

// What each writer writes to a new file: the reference for every case.
std::string reference(const writer& w) {
    std::string p = in().dir + "/ref." + w.ext;
    fs::remove(p);
    EXPECT_EQ(w.write(p), 0) << w.what;
    std::string s = slurp(p);
    EXPECT_FALSE(s.empty()) << w.what;
    return s;
}

// A fresh directory per case.
struct case_dir {
    std::string path;
    case_dir() {
        char t[] = "/tmp/zxwritersXXXXXX";
        path = mkdtemp(t);
    }
    ~case_dir() {
        umount2((path + "/mnt").c_str(), MNT_DETACH);
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(path);
    }
    std::string operator/(const std::string& n) const { return path + "/" + n; }
};

bool mount_tmpfs(const std::string& where, const char* opts) {
    fs::create_directory(where);
    return geteuid() == 0 && mount("tmpfs", where.c_str(), "tmpfs", 0, opts) == 0;
}

// Writes into `fifo` while a reader collects what arrives.
int write_fifo(const writer& w, const std::string& fifo, std::string* got) {
    std::thread reader([&] {
        int fd = open(fifo.c_str(), O_RDONLY);
        char buf[4096];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) got->append(buf, size_t(n));
        if (fd >= 0) close(fd);
    });
    int rc = w.write(fifo);
    // A writer that refused leaves the reader waiting for a writer.
    int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    return rc;
}

mode_t umasked(mode_t m) {
    mode_t mask = umask(0);
    umask(mask);
    return m & ~mask;
}

TEST(Writers, EveryKindOfTarget) {
    const bool root = geteuid() == 0;
    for (const writer& w : writers()) {
        SCOPED_TRACE(w.what);
        const std::string ref = reference(w);
        const std::string t = std::string("target.") + w.ext;
        struct stat st;

        {   // new file, existing file (mode kept), links
            case_dir d;
            ASSERT_EQ(w.write(d / t), 0);
            EXPECT_EQ(w.norm(slurp(d / t)), w.norm(ref));
            ASSERT_EQ(stat((d / t).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, umasked(0666));
            put(d / t, w.old);
            chmod((d / t).c_str(), 0640);
            ASSERT_EQ(w.write(d / t), 0);
            EXPECT_EQ(w.norm(slurp(d / t)), w.norm(ref));
            ASSERT_EQ(stat((d / t).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(entries(d.path), std::vector<std::string>{t});

            // A link to an existing file, and a chain ending in a dangling link.
            // (Names keep the extension: some writers choose the format by it.)
            const std::string x = std::string(".") + w.ext;
            put(d / ("real" + x), w.old);
            fs::create_symlink("real" + x, d / ("link" + x));
            fs::create_directory(d / "sub");
            fs::create_symlink("sub/last" + x, d / ("first" + x));
            fs::create_symlink("../made" + x, d / ("sub/last" + x));
            ASSERT_EQ(w.write(d / ("link" + x)), 0);
            ASSERT_EQ(w.write(d / ("first" + x)), 0);
            EXPECT_TRUE(fs::is_symlink(d / ("link" + x)));
            EXPECT_TRUE(fs::is_symlink(d / ("first" + x)));
            EXPECT_TRUE(fs::is_symlink(d / ("sub/last" + x)));
            EXPECT_EQ(w.norm(slurp(d / ("real" + x))), w.norm(ref));
            EXPECT_EQ(w.norm(slurp(d / ("made" + x))), w.norm(ref));
            EXPECT_EQ(entries(d.path),
                      (std::vector<std::string>{"first" + x, "link" + x, "made" + x, "real" + x, "sub", t}));
        }
        {   // a FIFO with a reader, a directory
            case_dir d;
            ASSERT_EQ(mkfifo((d / t).c_str(), 0600), 0);
            std::string got;
            EXPECT_EQ(write_fifo(w, d / t, &got), 0);
            EXPECT_EQ(w.norm(got), w.norm(ref));
            ASSERT_EQ(lstat((d / t).c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            const std::string dir = std::string("dir.") + w.ext;
            fs::create_directory(d / dir);
            EXPECT_NE(w.write(d / dir), 0);
            EXPECT_TRUE(fs::is_directory(d / dir));
            EXPECT_EQ(entries(d.path), (std::vector<std::string>{dir, t}));
        }
        {   // write-protected file: what opening it for writing would do
            case_dir d;
            put(d / t, w.old);
            chmod((d / t).c_str(), 0444);
            int fd = open((d / t).c_str(), O_WRONLY);
            const bool may = fd >= 0;
            if (fd >= 0) close(fd);
            EXPECT_EQ(w.write(d / t) == 0, may);
            EXPECT_EQ(w.norm(slurp(d / t)), may ? w.norm(ref) : w.old);
            ASSERT_EQ(stat((d / t).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0444u);
            EXPECT_EQ(entries(d.path), std::vector<std::string>{t});
        }
        {   // character devices made here: one that takes everything, one that is full
            case_dir d;
            const std::string null = std::string("null.") + w.ext, full = std::string("full.") + w.ext;
            if (mknod((d / null).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
                mknod((d / full).c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
                std::printf("[ skipped  ] device nodes: mknod not permitted\n");
            } else {
                EXPECT_EQ(w.write(d / null), 0);
                int rc = w.write(d / full);
                if (w.replaces) {
                    EXPECT_NE(rc, 0);
                }
                for (const std::string& n : {null, full}) {
                    ASSERT_EQ(lstat((d / n).c_str(), &st), 0);
                    EXPECT_TRUE(S_ISCHR(st.st_mode)) << n;
                }
                EXPECT_EQ(entries(d.path), (std::vector<std::string>{full, null}));
            }
        }
        if (w.replaces) {  // killed anywhere in a write: the old file or the whole new one
            case_dir d;
            put(d / t, w.old);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (;;) w.write(d / t);
            }
            // Killed while a copy is being made beside it, when one is seen.
            for (int i = 0; i < 2000 && entries(d.path).size() < 2; ++i) usleep(50);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            const std::string now = slurp(d / t);
            EXPECT_TRUE(now == w.old || w.norm(now) == w.norm(ref)) << now.size() << " bytes";
        }
        {   // a full disk, and a directory without room for a new file
            case_dir d;
            const std::string mnt = d / "mnt";
            if (!mount_tmpfs(mnt, "size=64k")) {
                std::printf("[ skipped  ] full disk: needs root to mount a tmpfs\n");
            } else {
                put(mnt + "/" + t, w.old);
                {
                    std::ofstream fill(mnt + "/fill", std::ios::binary);
                    std::string block(4096, 'f');
                    while (fill.write(block.data(), block.size())) {}
                }
                int rc = w.write(mnt + "/" + t);
                if (w.replaces) {
                    EXPECT_NE(rc, 0);
                    EXPECT_EQ(slurp(mnt + "/" + t), w.old);
                }
                EXPECT_EQ(entries(mnt), (std::vector<std::string>{"fill", t}));
                umount2(mnt.c_str(), MNT_DETACH);
            }
            const std::string ro = d / "ro";
            bool ready = false;
            if (root) {
                // No inode left: no new file, but room for data.
                ready = mount_tmpfs(ro, "size=1m,nr_inodes=2");
                if (ready) put(ro + "/" + t, w.old);
                if (ready && fs::exists(ro + "/" + t)) {
                    int probe = open((ro + "/probe").c_str(), O_CREAT | O_WRONLY, 0600);
                    ready = probe < 0;
                    if (probe >= 0) close(probe);
                }
            } else {
                fs::create_directory(ro);
                put(ro + "/" + t, w.old);
                ready = chmod(ro.c_str(), 0555) == 0;
            }
            if (!ready) {
                std::printf("[ skipped  ] directory without room for a new file\n");
            } else {
                // A replacing writer cannot stage a complete copy: it refuses
                // and the file stays; a growing file is written in place.
                int rc = w.write(ro + "/" + t);
                if (w.replaces) {
                    EXPECT_NE(rc, 0);
                    EXPECT_EQ(slurp(ro + "/" + t), w.old);
                } else {
                    EXPECT_EQ(rc, 0);
                    EXPECT_EQ(w.norm(slurp(ro + "/" + t)), w.norm(ref));
                }
                EXPECT_EQ(entries(ro), std::vector<std::string>{t});
            }
            if (root) umount2(ro.c_str(), MNT_DETACH);
            else chmod(ro.c_str(), 0755);
        }
    }
}

// The WAV copy takes over an empty file or a WAV file, and keeps any other.
TEST(Writers, WavCopyKeepsOtherFiles) {
    struct row {
        const char* what;
        std::string old;
        bool taken;
    };
    const row rows[] = {
        {"empty", "", true},
        {"an earlier copy", old_wav, true},
        {"text", "dear diary\n", false},
        {"a RIFF file of another kind", std::string("RIFF\0\0\0\0AVI LIST", 16), false},
        {"shorter than a header", "RIFF", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        case_dir d;
        put(d / "victim.txt", r.old);
        testing::internal::CaptureStderr();
        int rc = wav_copy(d / "victim.txt");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc == 0, r.taken);
        if (r.taken) {
            EXPECT_EQ(slurp(d / "victim.txt").compare(0, 4, "RIFF"), 0);
        } else {
            EXPECT_EQ(slurp(d / "victim.txt"), r.old);
            EXPECT_EQ(err, "snd: can't open WAV file (" + d / "victim.txt" +
                               "): an existing file that is not a WAV file is kept\n");
        }
    }
}

// A full disk cuts the WAV copy: the first refused stretch is reported,
// once, and the file still ends as a playable WAV of what fitted.
TEST(Writers, WavCopyReportsAFullDiskOnce) {
    case_dir d;
    const std::string mnt = d / "mnt";
    if (!mount_tmpfs(mnt, "size=64k")) GTEST_SKIP() << "needs root to mount a tmpfs";
    testing::internal::CaptureStderr();
    {
        sound_ptr s = snd_open(("wav:wav=" + mnt + "/cut.wav").c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(snd_set_params(s.get(), 1, 8000, 1), 0);
        std::vector<int16_t> tone(8000, 1000);
        for (int i = 0; i < 10; ++i) snd_write(s.get(), tone.data(), uint32_t(tone.size()));
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "snd: error writing WAV file (" + mnt + "/cut.wav): No space left on device\n");
    std::string wav = slurp(mnt + "/cut.wav");
    ASSERT_GE(wav.size(), 44u);
    uint32_t data = uint8_t(wav[40]) | uint8_t(wav[41]) << 8 | uint8_t(wav[42]) << 16 | uint32_t(uint8_t(wav[43])) << 24;
    EXPECT_EQ(wav.size(), 44u + data);
    EXPECT_GT(data, 0u);
    umount2(mnt.c_str(), MNT_DETACH);
}

// rlg on a full disk: every mode says why, fails, and keeps the old file.
TEST(Writers, RlgSaysWhyAWriteFailed) {
    case_dir d;
    const std::string mnt = d / "mnt";
    if (!mount_tmpfs(mnt, "size=64k")) GTEST_SKIP() << "needs root to mount a tmpfs";
    // A long tune, so that -w needs more than the disk holds.
    const std::string text = d / "long.txt", bin = d / "long.rlg";
    put(text, "RLG 0\nREG 0 FE REG 7 3E REG 8 F\nDEL 3000000\nEND\n");
    ASSERT_EQ(inputs::run_rlg({"-e", text, bin}), 0);
    struct row {
        const char* mode;
        std::string input;
    };
    const row rows[] = {{"-w", bin}, {"-e", text}, {"-d", bin}};
    put(mnt + "/fill", std::string(40000, 'f'));
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        const std::string out = mnt + "/out";
        put(out, "precious");
        {
            std::ofstream fill(mnt + "/fill", std::ios::binary | std::ios::app);
            std::string block(512, 'f');
            while (fill.write(block.data(), block.size())) {}
        }
        testing::internal::CaptureStderr();
        int rc = std::string(r.mode) == "-w" ? inputs::run_rlg({"-w", out, r.input})
                                             : inputs::run_rlg({r.mode, r.input, out});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(err, "rlg: error writing output file (" + out + "): No space left on device\n");
        EXPECT_EQ(slurp(out), "precious");
        EXPECT_EQ(entries(mnt), (std::vector<std::string>{"fill", "out"}));
    }
    umount2(mnt.c_str(), MNT_DETACH);
}

// The monitor's copy of the console on a disk that fills: told once, and
// the console itself goes on.
TEST(Writers, ConsoleCopyCutByAFullDiskIsToldOnce) {
    case_dir d;
    const std::string mnt = d / "mnt";
    if (!mount_tmpfs(mnt, "size=4k")) GTEST_SKIP() << "needs root to mount a tmpfs";
    in();  // set up (and logged) before the capture
    log_init();
    testing::internal::CaptureStderr();
    for (const char* cmd : {">", ">>"}) {
        std::string started = in().monitor_cmd(std::string(cmd) + " \"" + mnt + "/copy.log\"");
        EXPECT_EQ(started, "redirecting to \"" + mnt + "/copy.log\"\n");
        for (int i = 0; i < 200; ++i) console_print("%s\n", std::string(60, 'x').c_str());
        in().monitor_cmd(">");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*** writing the console copy failed: No space left on device\n"
              "*** writing the console copy failed: No space left on device\n");
    umount2(mnt.c_str(), MNT_DETACH);
}

// Names of our own standard output write at its current position, after
// what the program wrote there before, whether it is a file or a pipe.
TEST(Writers, StandardOutputUnderEveryName) {
    const char* names[] = {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1", "/dev/./stdout",
                           "/proc/self/../self/fd/1"};
    for (const writer& w : writers()) {
        SCOPED_TRACE(w.what);
        const std::string ref = reference(w);
        for (bool pipe_out : {false, true}) {
            for (int link = 0; link < 2; ++link) {
                for (const char* name : names) {
                    SCOPED_TRACE(std::string(name) + (pipe_out ? " (pipe)" : " (file)") + (link ? " via link" : ""));
                    case_dir d;
                    // Writers that choose a format by the name get it from the link.
                    if (!link && chooses_by_name(w)) continue;
                    std::string target = name;
                    if (link) {
                        target = d / (std::string("out.") + w.ext);
                        fs::create_symlink(name, target);
                    }
                    std::fflush(stdout);
                    int saved = dup(1);
                    int fds[2] = {-1, -1};
                    std::string got;
                    std::thread reader;
                    if (pipe_out) {
                        ASSERT_EQ(pipe(fds), 0);
                        dup2(fds[1], 1);
                        close(fds[1]);
                        reader = std::thread([&] {
                            char buf[4096];
                            ssize_t n;
                            while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
                        });
                    } else {
                        int fd = open((d / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                        dup2(fd, 1);
                        close(fd);
                    }
                    std::printf("console\n");  // still in stdio's buffer
                    int rc = w.write(target);
                    std::fflush(stdout);
                    dup2(saved, 1);
                    close(saved);
                    if (pipe_out) {
                        reader.join();
                        close(fds[0]);
                    } else {
                        got = slurp(d / "console.txt");
                    }
                    EXPECT_EQ(rc, 0);
                    ASSERT_EQ(got.substr(0, 8), "console\n");
                    std::string mine = got.substr(8);
                    EXPECT_EQ(w.norm(mine), w.norm(ref));
                    if (!pipe_out && ref.compare(0, 4, "RIFF") == 0) {
                        EXPECT_EQ(mine, ref);  // exact sizes where it seeks
                    }
                    if (link) {
                        EXPECT_TRUE(fs::is_symlink(target));
                    }
                }
            }
        }
    }
}

// The helper's own reasons, and temporary files removed when a write fails.
TEST(OutFile, ReasonsAndTemporaryFiles) {
    case_dir d;
    out_file o;
    EXPECT_EQ(out_open(&o, (d / "no/such/file").c_str()), 1);
    EXPECT_STREQ(out_reason(&o), std::strerror(ENOENT));
    put(d / "plain", "x");
    EXPECT_EQ(out_open(&o, (d / "plain/below").c_str()), 1);
    EXPECT_EQ(o.err, ENOTDIR);
    fs::create_symlink("loop", d / "loop");
    EXPECT_EQ(out_open(&o, (d / "loop").c_str()), 1);
    EXPECT_EQ(o.err, ELOOP);
    EXPECT_EQ(out_open(&o, "/proc/self/fd/999"), 1);
    EXPECT_EQ(o.err, EBADF);
    // A descriptor open only for reading is no place to write.
    int rfd = open((d / "plain").c_str(), O_RDONLY);
    EXPECT_EQ(out_open(&o, ("/dev/fd/" + std::to_string(rfd)).c_str()), 1);
    EXPECT_EQ(o.err, EBADF);
    close(rfd);
    {
        out_file t;
        ASSERT_EQ(out_open(&t, (d / "plain").c_str()), 0);
        std::fputs("half", t.stream);
        EXPECT_EQ(entries(d.path).size(), 3u);  // loop, plain, the temporary file
    }
    EXPECT_EQ(entries(d.path), (std::vector<std::string>{"loop", "plain"}));
    EXPECT_EQ(slurp(d / "plain"), "x");
}

// A program without signal handlers of its own loses its temporary files
// with the signal that ends it.
TEST(OutFile, SignalRemovesTemporaryFiles) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        case_dir d;
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            out_file o;
            if (out_open(&o, (d / "out").c_str()) != 0) _exit(2);
            (void)!write(ready[1], "r", 1);
            for (;;) pause();
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        EXPECT_EQ(entries(d.path).size(), 1u);
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
        EXPECT_TRUE(entries(d.path).empty());
    }
}

}  // namespace
