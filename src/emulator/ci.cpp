/*
 * Drives a machine without a user: it advances emulation in slices of at most one frame and
 * decides between slices whether the run is over and with which status. Exit rules are parsed
 * beforehand, compiled when the run starts and evaluated by a callback after each instruction,
 * which hands a hit back through a small shared struct. The expected text is looked for only
 * between slices, in a decoded copy of screen memory. A screenshot advances the machine by one
 * extra frame, and files are classified by signature, name and size in turn.
 */
#include "emulator/ci.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bus.h"
#include "common/log.h"
#include "emulator/signals.h"
#include "spectrum/duration.h"
#include "spectrum/machine.h"
#include "spectrum/run.h"
#include "tape/tape_image.h"
#include "terminal/term.h"

namespace {

constexpr uint32_t FONT = 0x3D00;  // the ROM's character set, from the space

uint8_t peek(zx_machine* m, uint32_t addr) { return m->bus ? bus_read8(m->bus.get(), addr) : 0; }

// The run time in cycles: "500f", "10s", or seconds as a bare decimal.
bool run_cycles(const zx_machine* m, const std::string& text, uint64_t* cycles) {
    size_t len = 0;
    // The parse must consume the whole text; otherwise a second try adds the unit, so "10" is read
    // as "10s".
    if (zx_parse_duration(text.c_str(), &len, m, cycles) && len == text.size()) return true;
    const std::string with_unit = text + "s";
    return zx_parse_duration(with_unit.c_str(), &len, m, cycles) && len == with_unit.size();
}

// Carries a rule's hit out of the callback. A status of -1 means none has fired, which cannot
// clash with a parsed status of 0 to 255.
struct ci_watch {
    ci_options* o;
    int status = -1;
};

// After every instruction: the first rule whose expression is nonzero.
bool check_rules(void* ext) {
    auto* w = static_cast<ci_watch*>(ext);
    for (ci_exit_rule& r : w->o->exit_on) {
        uint32_t v;
        // An expression that fails to evaluate counts as not met. When two rules hold at once, the
        // earlier one in the list wins.
        if (mon_run_list(&r.prog, &v) && v != 0) {
            w->status = r.status;
            return true;
        }
    }
    return false;
}

// Searches row by row, so a text that wraps onto the next row is not found, nor are blanks at a
// row's end, which the decoder strips.
bool screen_shows(zx_machine* m, const std::string& text) {
    const std::string screen = ci_screen_text(m);
    size_t start = 0;
    while (start < screen.size()) {
        size_t end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        if (screen.substr(start, end - start).find(text) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

// On entry *n is the capacity of head, on return the bytes read, fewer for a short file. The size
// is -1 when seeking fails.
bool read_head(const char* name, uint8_t* head, size_t* n, long* size) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    *n = std::fread(head, 1, *n, f);
    *size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fclose(f);
    return true;
}

bool ext_is(const char* name, const char* const* exts) {
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    for (; *exts; exts++)
        if (strcasecmp(dot, *exts) == 0) return true;
    return false;
}

} // namespace

bool ci_parse_exit_rule(const char* arg, ci_exit_rule* rule) {
    const char* colon = std::strrchr(arg, ':');
    char* end = nullptr;
    const long status = colon ? std::strtol(colon + 1, &end, 10) : -1;
    // The missing colon is tested first because end is still null then. end == colon + 1 means no
    // digits, a nonzero *end means text after them.
    if (!colon || end == colon + 1 || *end || status < 0 || status > 255) {
        std::fprintf(stderr, "zxorv: --exit-on needs EXPR:STATUS with a status of 0 to 255 (%s)\n", arg);
        return false;
    }
    rule->text.assign(arg, size_t(colon - arg));
    rule->status = int(status);
    unsigned bad;
    // The expression is only checked here; ci_run compiles it into prog before the machine moves.
    if (!mon_check_list(rule->text.c_str(), &bad)) {
        std::fprintf(stderr, "zxorv: bad expression at column %u in --exit-on (%s)\n", bad + 1, arg);
        return false;
    }
    return true;
}

std::string ci_screen_text(zx_machine* m) {
    uint8_t font[96][8];
    for (unsigned c = 0; c < 96; c++)
        for (unsigned y = 0; y < 8; y++) font[c][y] = peek(m, FONT + c * 8 + y);
    std::string text;
    for (unsigned row = 0; row < 24; row++) {
        std::string line;
        for (unsigned col = 0; col < 32; col++) {
            uint8_t cell[8];
            const uint32_t base = 0x4000 + ((row & 0x18) << 8) + ((row & 7) << 5) + col;
            for (unsigned y = 0; y < 8; y++) cell[y] = peek(m, base + (y << 8));
            char ch = '?';
            for (unsigned c = 0; c < 96 && ch == '?'; c++) {
                bool plain = true, inverse = true;
                for (unsigned y = 0; y < 8; y++) {
                    plain = plain && cell[y] == font[c][y];
                    // The cast matters: ~ works on int, so without it the complement would be
                    // negative and never equal a byte.
                    inverse = inverse && cell[y] == uint8_t(~font[c][y]);
                }
                if (plain || inverse) ch = char(32 + c);
                if (ch == 127) ch = 0;  // the copyright sign, below
            }
            if (ch) line += ch;
            else line += "\u00A9";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + '\n';
    }
    return text;
}

int ci_run(zx_machine* m, ci_options* o, const int* exit_status) {
    uint64_t limit = ~0ull;
    if (!o->run_for.empty() && !run_cycles(m, o->run_for, &limit)) {
        std::fprintf(stderr, "zxorv: bad run time (%s): frames as 500f, seconds as 10s\n", o->run_for.c_str());
        return 1;
    }
    for (ci_exit_rule& r : o->exit_on) mon_compile_list(&r.prog, r.text.c_str(), true);
    // Emulated time is what counts: no waiting for the host's clock.
    set_speed(m, 0);
    ci_watch cw{o};
    run_watch w;
    w.every = !o->exit_on.empty();
    w.cpu_only = true;  // the rules read registers and memory only
    w.check = check_rules;
    w.ext = &cw;
    int status = -1;
    uint64_t done = 0;
    run_setup(m);
    while (status < 0) {
        // The subtraction cannot wrap, since the loop goes on only while done is below limit.
        const uint64_t slice = std::min<uint64_t>(m->video.frame_cycles, limit - done);
        done += machine_advance_watch(m, slice, &w);
        // The order sets priority: a rule beats a signal, and the text is tested before the time
        // limit, so text appearing in the last slice still succeeds.
        if (cw.status >= 0) {
            status = cw.status;
        } else if (sig_interrupted) {
            status = 1;  // a run cut short proves nothing
        } else if (m->stop_request == 2) {
            status = *exit_status;
        } else if (!o->expect_text.empty() && screen_shows(m, o->expect_text)) {
            status = 0;
        } else if (done >= limit) {
            if (o->expect_text.empty()) {
                status = 0;
            } else {
                std::printf("zxorv: \"%s\" not shown; the screen:\n%s", o->expect_text.c_str(),
                            ci_screen_text(m).c_str());
                std::fflush(stdout);
                status = 1;
            }
        } else if (m->stop_request == 1) {
            m->stop_request = 0;  // a stop ends one run only, as with -R
        } else if (m->stop_request == ZX_STOP_REBUILD) {
            run_setup(m);  // the model switch, then on
        }
    }
    return status;
}

void ci_screenshot(zx_machine* m, const std::string& name) {
    term_device* t = m->term.get();
    if (!t) {
        log_error("*** no terminal for the screenshot (%s)\n", name.c_str());
        return;
    }
    // Frames are not all drawn while running unpaced: one more, drawn.
    m->video.skip_left = 0;
    const uint32_t reload = m->video.skip_reload;
    m->video.skip_reload = 0;
    // A pending stop request could end the extra frame early, so it is set aside and put back
    // afterwards.
    const uint32_t stop = m->stop_request.exchange(0);
    machine_advance(m, m->video.frame_cycles);
    m->stop_request = stop;
    m->video.skip_reload = reload;
    if (term_screenshot(t, name.c_str()) != 0) log_error("*** screenshot failed (%s)\n", name.c_str());
}


ci_file_kind ci_file_kind_of(const char* name) {
    uint8_t head[4] = {};
    size_t n = sizeof head;
    long size = -1;
    if (!read_head(name, head, &n, &size)) return CI_FILE_MISSING;
    if (tape_content_type(name, false) != TAPE_UNKNOWN) return CI_FILE_TAPE;  // by signature
    if (n >= 4 && (std::memcmp(head, "SNAP", 4) == 0 || std::memcmp(head, "ZXST", 4) == 0)) return CI_FILE_SNAPSHOT;
    static const char* const snaps[] = {".z80", ".sna", ".szx", ".snap", nullptr};
    if (ext_is(name, snaps)) return CI_FILE_SNAPSHOT;
    if (tape_file_type(name) != TAPE_UNKNOWN) return CI_FILE_TAPE;
    // 48K of RAM after a 27-byte header: 49152 + 27 = 49179.
    if (size == 49179) return CI_FILE_SNAPSHOT;  // the SNA layout
    // What is still unrecognised counts as a snapshot, so only a file that cannot be opened is
    // reported missing.
    return tape_content_type(name) != TAPE_UNKNOWN ? CI_FILE_TAPE : CI_FILE_SNAPSHOT;
}
