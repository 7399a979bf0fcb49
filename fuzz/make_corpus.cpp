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
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_formats.h"
#include "images/mem_image.h"
#include "spectrum/machine_fixture.h"
#include "tape/tape_formats.h"
#include "tools/diskthaw/lzh_encoder.h"
#include "tools/mkwave/mkwave.h"
#include "tools/rlg/rlg.h"
#include "tools/tapemake/tapemake.h"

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

// A short program tape: leader, sync, a few bytes of data as Spectrum
// pulses, a pause, a comment.
tape_ptr sample_tape(bool inverted) {
    tape_ptr img = tape_new();
    img->clock = 3500000;
    img->inverted = inverted;
    tape_add_text(img.get(), "seed tape");
    for (int i = 0; i < 8; ++i) {
        tape_add_pulse(img.get(), 2168, -1);
        tape_add_pulse(img.get(), 2168, 1);
    }
    tape_add_pulse(img.get(), 667, -1);
    tape_add_pulse(img.get(), 735, 1);
    for (uint8_t b : {0x00, 0x03, 0x41, 0xFF}) {
        for (int bit = 7; bit >= 0; --bit) {
            uint32_t d = (b >> bit) & 1 ? 1710 : 855;
            tape_add_pulse(img.get(), d, -1);
            tape_add_pulse(img.get(), d, 1);
        }
    }
    tape_add_pulse(img.get(), 7000, 0);
    tape_add_pulse(img.get(), 0, 1);
    tape_finish(img.get());
    return img;
}

bool seed_tapes() {
    static const struct {
        const char* target;
        int (*write)(FILE*, const tape_image*);
    } formats[] = {{"tape_wvl", wvl_write}, {"tape_txt", wvl_text_write}, {"tape_wav", wav_tape_write},
                   {"tape_pcm", pcm_tape_write}, {"tape_tap", ctap_write}, {"tape_cas", pccas_write}};
    bool ok = true;
    for (const auto& f : formats)
        for (bool inv : {false, true})
            ok = put_stream(f.target, inv ? "inverted" : "plain",
                            [&](FILE* t) { return f.write(t, sample_tape(inv).get()); }) &&
                 ok;
    // The text form's own conveniences, which no writer produces.
    ok = put("tape_txt", "items", "WVL 0 CLOCK C64-PAL\nTEXT \"a \\\"q\\\" \\n\"\n"
                                  "REP 3 { /1711 \\1711 REP 2 { -10 +10 } }\nINVERT +5 =100\n"
                                  "FLAG -INVERT -3 END\nWVL 0 +20 # more\n; end\n") && ok;
    return ok;
}

bool seed_snapshot() {
    machine_options o;
    o.ram_size = 0x4000;  // 16K: the smallest snapshot
    auto m = make_machine(o);
    if (!m) return false;
    for (uint16_t a = 0x4000; a < 0x4100; ++a) bus_set8(m->bus.get(), a, uint8_t(a));
    std::string name = dir("snapshot") + "/machine";
    return snap_save(m.get(), name.c_str()) == 0;
}

bool seed_rlg() {
    const char* text =
        "RLG 0\nTXT 1 seed log\nREG 7 38 REG 8 0F DEL 20000\nREG 0 FE REG 1 0 DEL 4096\n"
        "DEL 4294967296 REG D 0E\nTXT 2 \nEND\n";
    bool ok = put("rlg_text", "log", text);
    ok = put_stream("rlg_binary", "log", [&](FILE* t) {
             FILE* in = fmemopen(const_cast<char*>(text), std::strlen(text), "r");
             int rc = rlg_encode("rlg", in, t, 0);
             std::fclose(in);
             return rc;
         }) && ok;
    return ok;
}

bool seed_diskthaw() {
    // A plain image header, and the same image compressed.
    std::vector<uint8_t> h = {'T', 'D', 0, 0, 0x15, 2, 0, 0, 0x80, 2, 0, 0};
    std::vector<uint8_t> body;
    for (int i = 0; i < 300; ++i) body.push_back(uint8_t(i % 7 ? 0xE5 : i));
    std::string plain(h.begin(), h.end());
    plain.append(body.begin(), body.end());
    bool ok = put("diskthaw", "plain", plain);
    std::vector<uint8_t> packed = lzh_encode(body);
    std::string td(h.begin(), h.end());
    td[0] = 't';
    td[1] = 'd';
    td.append(packed.begin(), packed.end());
    ok = put("diskthaw", "packed", td) && ok;
    // The stream alone, for the decoder without a header.
    ok = put("diskthaw", "stream", packed.data(), packed.size()) && ok;
    return ok;
}

bool seed_unwave() {
    // A few cassette bytes from tapemake's encoder, as PCM from mkwave (the first byte
    // selects the decoder's options).
    bool ok = true;
    for (auto shape : {mkwave_shape::square, mkwave_shape::sine}) {
        FILE* cas = std::tmpfile();
        cas_writer w;
        w.out = cas;
        for (uint8_t b : {0xFF, 0xFF, 0xFE, 0x16, 0x73, 0x00, 0xA5})
            cas_put_byte(w, b);
        cas_finish(w);
        std::rewind(cas);
        mkwave_options opt;
        opt.shape = shape;
        ok = put_stream("unwave", shape == mkwave_shape::square ? "square" : "sine",
                        [&](FILE* t) {
                            std::fputc(shape == mkwave_shape::square ? 0 : 1, t);
                            return mkwave_convert(cas, t, opt);
                        }) &&
             ok;
        std::fclose(cas);
    }
    return ok;
}

bool seed_monitor() {
    return put("monitor", "commands",
               "v 1+2*3 (4-1)/2 start pc a\ne 8000 1 2 3 \"text\"\nd 8000 20\nf 8000 100 1 2\n"
               "y 8000 9000 10\nmem rw\nm emu.speed 1\nh\nv ~0 -1 1<<4 ff>>2 a&f|3^1\n");
}

// One small state in each snapshot format: registers, border, and RAM of
// a 16K machine (a 48K one for .sna) with runs for the .z80 packer; and a
// 128K in each.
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
    // A 128K: bank 3 paged in, the AY registers set.
    snap_state st;
    snap_regs r;
    r.pc = 0xC000, r.sp = 0x7F00, r.im = 1;
    st.regs = r;
    st.ula = 1;
    st.model_48k = false;
    snap_128 k;
    k.port_7ffd = 0x13;
    k.banks.assign(SNAP_128_BANKS * SNAP_BANK, 0);
    for (uint32_t b = 0; b < SNAP_128_BANKS; b++) k.banks[b * SNAP_BANK + 0x100] = uint8_t(b);
    for (uint32_t i = 0; i < 16; i++) k.ay_regs[i] = uint8_t(i * 3);
    k.frame_t = 1000;
    st.m128 = std::move(k);
    std::vector<uint8_t> image;
    bool ok = true;
    static const struct {
        snap_format fmt;
        const char* target;
    } formats[] = {{SNAP_Z80, "z80"}, {SNAP_SZX, "szx"}, {SNAP_SNA, "sna"}};
    for (const auto& f : formats)
        ok = snap_write_image(f.fmt, st, &image) == 0 && put(f.target, "128k", image.data(), image.size()) && ok;
    return put_stream("snap", "128k", [&](FILE* t) { return snap_write_native(st, t); }) && ok;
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
    ok = seed_tapes() && ok;
    ok = seed_snapshot() && ok;
    ok = seed_rlg() && ok;
    ok = seed_diskthaw() && ok;
    ok = seed_unwave() && ok;
    ok = seed_monitor() && ok;
    ok = seed_snapshots() && ok;
    if (!ok) std::fprintf(stderr, "make_corpus: a seed could not be written\n");
    return ok ? 0 : 1;
}
