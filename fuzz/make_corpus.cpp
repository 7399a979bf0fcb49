// Writes the seed corpora of the fuzz targets with the project's own
// writers: make_corpus DIR fills DIR/<target>/ (the committed copy is
// fuzz/corpus). Each seed is small, so that a bounded run starts from the
// interesting structure of every format instead of from nothing.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string root;

std::string dir(const char* target) {
    std::string d = root + "/" + target;
    mkdir(root.c_str(), 0755);
    mkdir(d.c_str(), 0755);
    return d;
}

bool put(const char* target, const char* name, const void* data, size_t n) {
    std::string p = dir(target) + "/" + name;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

bool put(const char* target, const char* name, const std::string& s) {
    return put(target, name, s.data(), s.size());
}

// What a writer produced on a temporary stream, as a seed.
template <typename F>
bool put_stream(const char* target, const char* name, F write) {
    FILE* t = std::tmpfile();
    if (!t) return false;
    bool ok = write(t) == 0;
    std::vector<char> buf;
    if (ok) {
        std::rewind(t);
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, t)) > 0) buf.insert(buf.end(), b, b + n);
    }
    std::fclose(t);
    return ok && put(target, name, buf.data(), buf.size());
}

}  // namespace

#include "config/cfg.h"
#include "emulator/snapshot_formats.h"
#include "images/mem_image.h"

namespace {

bool seed_config() {
    bool ok = true;
    ok = put("config", "assign", "a = 1\nb ?= a + 2 * (3 - 1)\ns = \"text\" # c\n") && ok;
    ok = put("config", "sections", "emu { cpu { speed = 1; clock = 3500000 } }\n"
                                   "if a == 1 { x = 2 } else if b { x = 3 } else { x = 4 }\n") && ok;
    ok = put("config", "comments", "/* outer /* inner */ */ // line\n; semi\nk = 0x10\n") && ok;
    ok = put("config", "include", "include? \"missing.cfg\"\nrinclude? \"none.cfg\"\n") && ok;
    return ok;
}

uint8_t pattern(void*, uint32_t addr) { return uint8_t(addr * 7 + 3); }

bool seed_mem_image() {
    static const struct {
        int format;
        const char* name;
    } formats[] = {{MEM_FMT_BIN, "bin"},   {MEM_FMT_IHEX, "ihex"}, {MEM_FMT_MHEX, "mhex"},
                   {MEM_FMT_SREC, "srec"}, {MEM_FMT_THEX, "thex"}};
    bool ok = true;
    for (const auto& f : formats)
        ok = put_stream("mem_image", f.name, [&](FILE* t) {
                 uint32_t upper = 0;
                 int rc = mem_image_begin(t, f.format);
                 if (rc == 0) {
                     switch (f.format) {
                     case MEM_FMT_IHEX: rc = ihex_write(t, nullptr, pattern, 0x8000, 40, &upper); break;
                     case MEM_FMT_MHEX: rc = mhex_write(t, nullptr, pattern, 0x8000, 40); break;
                     case MEM_FMT_SREC: rc = srec_write(t, nullptr, pattern, 0x8000, 40); break;
                     case MEM_FMT_THEX: rc = thex_write(t, nullptr, pattern, 0x8000, 40); break;
                     default: rc = bin_write(t, nullptr, pattern, 0x8000, 40); break;
                     }
                 }
                 return rc ? rc : mem_image_end(t, f.format);
             }) && ok;
    return ok;
}

// One small state in each snapshot format: registers, border, and RAM of
// a 16K machine (a 48K one for .sna) with runs for the .z80 packer.
bool seed_snapshots() {
    for (uint32_t banks : {1u, 3u}) {
        snap_state st;
        snap_regs r;
        r.pc = 0x8000, r.sp = 0x7F00, r.a = 0x12, r.f = 0x34, r.r = 0x85, r.i = 0x3F;
        r.iff1 = r.iff2 = 1, r.im = 1;
        st.regs = r;
        st.ula = 2;
        st.keypad = 3;
        std::vector<uint8_t> bank(SNAP_BANK);
        for (uint32_t i = 0; i < SNAP_BANK; i++) bank[i] = (i & 0x100) ? uint8_t(i * 5) : (i & 0x40) ? 0xED : 0;
        for (uint32_t b = 0; b < banks; b++) snap_add_bank(&st, 0x4000 + b * SNAP_BANK, bank.data());
        const char* name = banks == 1 ? "16k" : "48k";
        bool ok = true;
        std::vector<uint8_t> image;
        static const struct {
            snap_format fmt;
            const char* target;
        } formats[] = {{SNAP_Z80, "z80"}, {SNAP_SZX, "szx"}, {SNAP_SNA, "sna"}};
        for (const auto& f : formats) {
            if (f.fmt == SNAP_SNA && banks != 3) continue;
            ok = snap_write_image(f.fmt, st, &image) == 0 && put(f.target, name, image.data(), image.size()) && ok;
        }
        ok = put_stream("snap", name, [&](FILE* t) { return snap_write_native(st, t); }) && ok;
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 2;
    }
    root = argv[1];
    bool ok = true;
    ok = seed_config() && ok;
    ok = seed_mem_image() && ok;
    ok = seed_snapshots() && ok;
    if (!ok) std::fprintf(stderr, "make_corpus: a seed could not be written\n");
    return ok ? 0 : 1;
}
