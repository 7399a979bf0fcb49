// zxorv start-up and shut-down: the command line, the configuration tree,
// the machine built piece by piece in a fixed order, the run or the monitor,
// and the teardown. A piece that fails to build is logged and left out; only
// command-line and configuration errors end the program early.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chardev/chardev.h"
#include "common/bus.h"
#include "common/log.h"
#include "common/options.h"
#include "common/version.h"
#include "config/cfg.h"
#include "config/cfg_parse.h"
#include "cpu/z80.h"
#include "cpu/z80_disasm.h"
#include "emulator/ci.h"
#include "emulator/commands.h"
#include "emulator/config_search.h"
#include "emulator/menu_host.h"
#include "emulator/message.h"
#include "emulator/signals.h"
#include "images/mem_image.h"
#include "monitor/breakpoint.h"
#include "monitor/monitor.h"
#include "monitor/symbols.h"
#include "snapshot/snapshot.h"
#include "sound/speaker.h"
#include "spectrum/keyboard.h"
#include "spectrum/machine.h"
#include "spectrum/run.h"
#include "terminal/keys.h"
#include "terminal/null_term.h"
#include "terminal/sdl_term.h"

namespace {

enum : int16_t { OPT_RUN_FOR = 256, OPT_EXIT_ON, OPT_EXPECT_TEXT, OPT_SCREENSHOT };

cmd_option zxorv_options[] = {
    {'?', 0, "help", nullptr, "Print usage information"},
    {'h', 0, nullptr, nullptr, nullptr},  // -h as well as -?
    {'b', 1, "boot", "int", "Set the boot drive [0]"},
    {'c', 1, "config", "string", "Set the config file name [none]"},
    {'d', 1, "path", "string", "Add a directory to the search path"},
    {'i', 1, "ini-prefix", "string", "Add an ini string before the config file"},
    {'I', 1, "ini-append", "string", "Add an ini string after the config file"},
    {'l', 1, "log", "string", "Set the log file name [none]"},
    {'q', 0, "quiet", nullptr, "Set the log level to error [no]"},
    {'r', 0, "run", nullptr, "Start running immediately [no]"},
    {'R', 0, "no-monitor", nullptr, "Never stop running [no]"},
    {'s', 1, "speed", "int", "Set the speed factor, 0 as fast as possible [1]"},
    {'S', 1, "symbols", "file", "Load a symbol file (pasmo, sdcc, z88dk, sjasmplus)"},
    {'t', 1, "terminal", "string", "Set the terminal device"},
    {'v', 0, "verbose", nullptr, "Set the log level to debug [no]"},
    {'V', 0, "version", nullptr, "Print version information"},
    {'x', 1, "snapshot", "string", "Run a snapshot"},
    {OPT_RUN_FOR, 1, "run-for", "time", "Run unpaced for a time (500f, 10s), then exit [no monitor]"},
    {OPT_EXIT_ON, 1, "exit-on", "expr:n", "Exit with status n once expr is true"},
    {OPT_EXPECT_TEXT, 1, "expect-text", "text", "Exit 0 once the screen shows text, else 1"},
    {OPT_SCREENSHOT, 1, "screenshot", "file", "Save a screenshot at the end"},
    {-1, 0, nullptr, nullptr, nullptr},
};

struct startup_flags {
    bool run = false;
    bool no_monitor = false;
    const char* config = nullptr;
    const char* terminal = nullptr;
    const char* snapshot = nullptr;
    const char* operand = nullptr;  // a tape or snapshot to run
    std::vector<const char*> symbols;
    ci_options ci;
    std::vector<std::string> append_text;  // -I, -b and -s texts, in command-line order
};

// Sections that are lists of items (each one more memory block or image)
// and keys that may repeat; everything else added by a later text is merged
// into what an earlier one set up, the later assignment winning.
const char* const list_sections[] = {"load", "ram", "rom", nullptr};
const char* const repeatable_keys[] = {"path", "keymap", nullptr};
const cfg_merge_rules merge_rules{list_sections, repeatable_keys};

// Parses one more configuration text into the tree and merges it with
// what was there.
int parse_merged(cfg_section* root, const char* text) {
    cfg_mark mark = cfg_mark_of(root);
    int rc = cfg_parse_string(root, text);
    cfg_merge_added(root, mark, merge_rules);
    return rc;
}

// 0 when the command line was read and start-up goes on; otherwise the
// exit status plus one.
int parse_command_line(int argc, char** argv, cfg_section* root, startup_flags* f) {
    for (;;) {
        int c = option_next(argc, argv, zxorv_options);
        if (c == OPTION_END) return 0;
        if (c == OPTION_ERROR) return 2;
        const char* arg = option_arg();
        switch (c) {
        case OPTION_OPERAND:
            if (f->operand) {
                std::fprintf(stderr, "%s: one file to run only (%s)\n", argv[0], arg);
                return 2;
            }
            f->operand = arg;
            break;
        case '?':
        case 'h':
            option_usage("zxorv: Sinclair ZX Spectrum emulator", "usage: zxorv [options] [file]", zxorv_options);
            return 1;
        case 'V':
            zx_print_version(stdout, "zxorv");
            std::fflush(stdout);
            return 1;
        case 'b': f->append_text.push_back(std::string("system.boot = ") + arg + "\n"); break;
        case 's': f->append_text.push_back(std::string("system.speed = ") + arg + "\n"); break;
        case 'I': f->append_text.push_back(std::string(arg) + "\n"); break;
        case 'c': f->config = arg; break;
        case 'd': path_add(arg); break;
        case 'i':
            if (parse_merged(root, arg) != 0) {
                std::fprintf(stderr, "%s: error parsing ini string (%s)\n", argv[0], arg);
                return 2;
            }
            break;
        case 'l':
            if (FILE* lf = std::fopen(arg, "a")) {
                if (log_add_sink(lf, true, LOG_DEBUG) != 0) std::fclose(lf);
            }
            break;
        case 'q': log_get_sink(0)->level = LOG_ERROR; break;
        case 'v': log_get_sink(0)->level = LOG_DEBUG; break;
        case 'r': f->run = true; break;
        case 'R': f->no_monitor = true; break;
        case 't': f->terminal = arg; break;
        case 'x': f->snapshot = arg; break;
        case 'S': f->symbols.push_back(arg); break;
        case OPT_RUN_FOR: f->ci.run_for = arg; break;
        case OPT_EXPECT_TEXT: f->ci.expect_text = arg; break;
        case OPT_SCREENSHOT: f->ci.screenshot = arg; break;
        case OPT_EXIT_ON:
            f->ci.exit_on.emplace_back();
            f->ci.exit_on.back().text = arg;  // checked once the symbols are in
            break;
        default: break;
        }
    }
}

// An integer key that is present (with the integer type).
std::optional<uint32_t> cfg_int(cfg_section* s, const char* key) {
    if (!s) return std::nullopt;
    cfg_value* v = cfg_value_path(s, key, false);
    if (!v || v->type != CFG_INT) return std::nullopt;
    return v->u32;
}

const char* cfg_str(cfg_section* s, const char* key) { return cfg_get_string(s, key, nullptr); }

const char* or_none(const char* s) { return s ? s : "<none>"; }

// The `address`, else `base` alias pair.
uint32_t cfg_address(cfg_section* s) {
    if (auto a = cfg_int(s, "address")) return *a;
    return cfg_get_uint32(s, "base", 0);
}

// Builds the blocks of every section named `kind` ("ram" or "rom").
void build_memory(zx_machine* m, cfg_section* root, const char* kind) {
    bool rom = std::strcmp(kind, "rom") == 0;
    for (cfg_section* s = cfg_find_section(root, kind); s; s = cfg_next_section(s, kind)) {
        uint32_t base = cfg_address(s);
        uint32_t size;
        if (auto mb = cfg_int(s, "sizem")) size = *mb * 1048576u;
        else if (auto kb = cfg_int(s, "sizek")) size = *kb * 1024u;
        else size = cfg_get_uint32(s, "size", 65536);
        uint8_t fill = uint8_t(cfg_get_uint16(s, "default", 0));
        const char* file = cfg_str(s, "file");
        std::string path = file ? path_find(file) : std::string();
        log_tagged(rom ? "ROM:" : "RAM:", "addr=0x%08lx size=%lu file=%s\n", (unsigned long)base,
                   (unsigned long)size, file ? path.c_str() : "<none>");
        std::unique_ptr<bus_block> owned = size ? block_new(base, size) : nullptr;
        bus_block* b = owned.get();
        if (!b) {
            log_error("*** memory block creation failed\n");
            return;
        }
        std::memset(b->data, fill, size);
        b->readonly = rom ? 1 : 0;
        if (bus_add_block(m->bus.get(), std::move(owned)) != 0) {
            log_error("*** memory block creation failed\n");
            return;
        }
        if (!file) continue;
        FILE* fp = std::fopen(path.c_str(), "rb");
        bool failed = !fp;
        if (fp) {
            (void)std::fread(b->data, 1, size, fp);
            // A read error (a directory, a failing device) is a failed load too.
            failed = std::ferror(fp) != 0;
            std::fclose(fp);
        }
        if (failed) {
            if (rom) log_error("*** loading rom failed (%s)\n", path.c_str());
            else log_error("*** loading ram failed (%s)\n", path.c_str());
            return;
        }
    }
}

// The memory of a paged model: its banks, and the ROM pages of the `rom`
// sections (`page` 0 or 1; no `address` or size). Both pages must be
// given. 1 when they are not (logged), else 0.
int build_paged_memory(zx_machine* m, cfg_section* root, const zx_model* md) {
    if (machine_setup_paging(m) != 0) return 0;
    log_tagged("RAM:", "banks=%u size=%lu\n", PG_BANKS, (unsigned long)md->ram_size);
    bool seen[2] = {};
    for (cfg_section* s = cfg_find_section(root, "rom"); s; s = cfg_next_section(s, "rom")) {
        const uint32_t page = cfg_get_uint32(s, "page", 0);
        const char* file = cfg_str(s, "file");
        std::string path = file ? path_find(file) : std::string();
        log_tagged("ROM:", "page=%lu file=%s\n", (unsigned long)page, file ? path.c_str() : "<none>");
        if (page > 1) {
            log_error("*** the %s has ROM pages 0 and 1, not %lu\n", md->name, (unsigned long)page);
            continue;
        }
        if (!file) continue;
        FILE* fp = std::fopen(path.c_str(), "rb");
        bool failed = !fp;
        if (fp) {
            (void)std::fread(m->paging.rom_data.get() + page * PG_BANK, 1, PG_BANK, fp);
            failed = std::ferror(fp) != 0;
            std::fclose(fp);
        }
        if (failed) {
            log_error("*** loading rom failed (%s)\n", path.c_str());
            continue;
        }
        seen[page] = true;
    }
    for (unsigned page = 0; page < 2; page++)
        if (!seen[page]) {
            log_error("*** the %s needs ROM page %u (rom { file = \"...\" page = %u }): %s\n", md->name, page, page,
                      page ? "48 BASIC" : "the 128 editor");
            return 1;
        }
    return 0;
}

// The AY of the 128K, or one fitted to a 48K (`ay { enabled = 1 }`), and
// its output: mono as the machine gives it, or `stereo` "abc" or "acb".
void build_ay(zx_machine* m, cfg_section* root, const zx_model* md) {
    cfg_section* s = cfg_find_section(root, "ay");
    const bool fitted = md ? md->ay : false;
    if (!(s ? cfg_get_bool(s, "enabled", fitted) : fitted)) return;
    const char* mode = cfg_get_string(s, "stereo", "mono");
    ay_stereo stereo = AY_MONO;
    if (std::strcmp(mode, "abc") == 0) stereo = AY_ABC;
    else if (std::strcmp(mode, "acb") == 0) stereo = AY_ACB;
    else if (std::strcmp(mode, "mono") != 0) log_error("*** unknown AY stereo mode (%s), using mono\n", mode);
    log_tagged("AY:", "AY-3-8912 clock=%lu output=%s\n", (unsigned long)(m->clock / 2),
               stereo == AY_ABC ? "abc" : stereo == AY_ACB ? "acb" : "mono");
    machine_setup_ay(m, stereo);
}

void no_mouse(void*, int32_t, int32_t, uint32_t) {}

// Chooses the terminal section and driver, builds the terminal.
void build_terminal(zx_machine* m, cfg_section* root, const char* wanted) {
    cfg_section* sec = nullptr;
    const char* driver = "null";
    for (cfg_section* s = cfg_find_section(root, "terminal"); s; s = cfg_next_section(s, "terminal")) {
        const char* d = cfg_get_string(s, "driver", "null");
        if (wanted ? std::strcmp(d, wanted) == 0 : (std::strcmp(d, "null") == 0 || std::strcmp(d, "sdl") == 0)) {
            sec = s;
            driver = d;
            break;
        }
    }
    if (!sec && wanted) driver = wanted;

    const char* escape = cfg_str(sec, "escape");
    uint32_t aspect_x = cfg_get_uint16(sec, "aspect_x", 4), aspect_y = cfg_get_uint16(sec, "aspect_y", 3);
    uint32_t min_w = cfg_get_uint16(sec, "min_w", 512), min_h = cfg_get_uint16(sec, "min_h", 384);
    uint32_t scale = cfg_get_uint16(sec, "scale", 1);
    int32_t mmx = cfg_get_sint16(sec, "mouse_mul_x", 1), mdx = cfg_get_sint16(sec, "mouse_div_x", 1);
    int32_t mmy = cfg_get_sint16(sec, "mouse_mul_y", 1), mdy = cfg_get_sint16(sec, "mouse_div_y", 1);
    log_tagged("TERM:", "driver=%s ESC=%s aspect=%u/%u min_size=%u*%u scale=%u mouse=[%u/%u %u/%u]\n", driver,
               escape ? escape : "ESC", aspect_x, aspect_y, min_w, min_h, scale, unsigned(mmx), unsigned(mdx),
               unsigned(mmy), unsigned(mdy));

    term_ptr term;
    if (std::strcmp(driver, "x11") == 0) {
        log_error("*** terminal driver 'x11' not supported\n");
    } else if (std::strcmp(driver, "sdl") == 0) {
        sdl_term_config sc;
        sc.fullscreen = cfg_get_bool(sec, "fullscreen", false);
        sc.border = cfg_get_uint16(sec, "border", 0);
        sc.report_keys = cfg_get_bool(sec, "report_keys", false);
        for (cfg_value* v = sec ? cfg_find_value(sec, "keymap") : nullptr; v; v = cfg_next_value(v))
            if (v->type == CFG_STR) sc.keymap.push_back(v->str);
        term = sdl_term_create(sc);
        if (!term) log_error("*** setting up sdl1 terminal failed\n");
    } else if (std::strcmp(driver, "null") == 0) {
        term = null_term_create();
        if (!term) log_error("*** setting up null terminal failed\n");
    } else {
        log_error("*** unknown terminal driver: %s\n", driver);
    }
    if (!term) {
        log_error("*** no terminal found\n");
        return;
    }
    if (escape) {
        unsigned code = key_lookup_name(escape);
        if (code != 0) term->escape_key = code;
    }
    term->scale = scale ? scale : 1;
    term->aspect_x = aspect_x;
    term->aspect_y = aspect_y;
    term->min_w = min_w;
    term->min_h = min_h;
    term->mouse_mul_x = mmx;
    term->mouse_div_x = mdx;
    term->mouse_mul_y = mmy;
    term->mouse_div_y = mdy;
    term->mouse_rem_x = term->mouse_rem_y = 0;
    const char* shot_format = cfg_get_string(sec, "screenshot_format", "ppm");
    if (std::strcmp(shot_format, "png") == 0) term->shot_png = true;
    else if (std::strcmp(shot_format, "ppm") != 0) log_error("*** unknown screenshot format (%s)\n", shot_format);
    term->on_message = machine_message;
    term->msg_ext = m;
    term->on_key = machine_on_key;
    term->key_ext = m;
    const char* keyboard = cfg_get_string(sec, "keyboard", "pc");
    int kbd_mode = keyboard_mode_from_name(keyboard);
    if (kbd_mode < 0) log_error("*** unknown keyboard '%s' (pc or spectrum), using pc\n", keyboard);
    set_keyboard_mode(&m->kbd, kbd_mode < 0 ? KBD_PC : static_cast<unsigned>(kbd_mode));
    term->on_mouse = no_mouse;
    term->mouse_ext = m;
    m->term = std::move(term);
}

void build_cassette(zx_machine* m, cfg_section* root) {
    cfg_section* s = cfg_find_section(root, "cassette");
    if (!s) return;
    auto name = [&](const char* key) -> const char* { return cfg_str(s, key); };
    const char* f = name("file");
    const char* w = name("write");
    const char* r = name("read");
    const char* write_name = w ? w : f;
    const char* read_name = r ? r : (w ? w : f);
    log_tagged("CASSETTE:", "read=%s write=%s\n", or_none(read_name), or_none(write_name));
    // The tape plays in the machine's own T-states, whatever the pacing:
    // at speed 0 (no clock) or any other factor a pulse lasts as long in
    // emulated time as it does on a real Spectrum. The formats' 3.5 MHz
    // figures are scaled to the model's clock (3.5469 MHz on the 128K), as
    // a real tape's pulses keep their length in seconds.
    const zx_model* md = model_find(m->model);
    cas_configure(&m->cas, md ? md->clock : ZX_BASE_CLOCK, machine_tape_level, m);
    m->ear_in = 1;
    std::string why;
    if (cas_read_open(&m->cas, read_name, &why) != 0)
        log_error("*** opening read file failed (%s): %s\n", or_none(read_name), why.c_str());
    if (cas_write_open(&m->cas, write_name, true, &why) != 0)
        log_error("*** opening write file failed (%s): %s\n", or_none(write_name), why.c_str());
    cas_assist& a = m->cas.assist;
    a.fastload = cfg_get_bool(s, "fastload", true);
    a.turbo = cfg_get_bool(s, "turbo", true);
    a.autoload = cfg_get_bool(s, "autoload", false) && m->cas.read_img;
}

void build_speaker(zx_machine* m, cfg_section* root) {
    spk_init(&m->speaker, m->clock, machine_get_cycles, m);
    cfg_section* s = cfg_find_section(root, "speaker");
    if (!s) return;
    spk_configure(&m->speaker, cfg_str(s, "driver"), cfg_get_uint16(s, "volume", 500),
                  cfg_get_uint32(s, "sample_rate", 44100), cfg_get_uint32(s, "lowpass", 0));
}

void load_images(zx_machine* m, cfg_section* root) {
    for (cfg_section* s = cfg_find_section(root, "load"); s; s = cfg_next_section(s, "load")) {
        const char* file = cfg_str(s, "file");
        if (!file) continue;
        const char* format = cfg_get_string(s, "format", "auto");
        std::string path = path_find(file);
        log_tagged("Load:", "file=%s format=%s\n", file, format);
        int fmt = mem_format_for_load(format, path.c_str());
        FILE* fp = fmt == MEM_FMT_NONE ? nullptr : std::fopen(path.c_str(), fmt == MEM_FMT_BIN ? "rb" : "r");
        bool ok = false;
        if (fp && m->bus) {
            if (fmt == MEM_FMT_BIN) {
                bin_load(fp, m->bus.get(), bus_set8, cfg_address(s), 0);
                ok = true;
            } else {
                ok = mem_image_load(fp, fmt, m->bus.get(), bus_set8, 0, 0) == 0;
            }
            if (std::ferror(fp)) ok = false;
        }
        if (fp) std::fclose(fp);
        if (!ok) log_error("*** loading failed (%s)\n", path.c_str());
    }
}

// The snapshot named by -x, else by the `system` section's `snapshot` key.
// A configured file that cannot be opened is skipped without a word; one
// named by -x is reported. 1 when a named snapshot did not load.
int load_configured_snapshot(zx_machine* m, cfg_section* system, const char* override_name) {
    const char* name = override_name ? override_name : system ? cfg_str(system, "snapshot") : nullptr;
    if (!name) return 0;
    FILE* fp = std::fopen(name, "rb");
    if (!fp) {
        if (!override_name) return 0;
        log_error("*** cannot open snapshot '%s' (%s)\n", name, std::strerror(errno));
        return 1;
    }
    std::fclose(fp);
    return snap_load(m, name);
}

// The parts of the machine its model decides: the bus and memory (from
// `mem`, the `ram` and `rom` sections), the CPU at the configured clock
// and speed. The model is system.model of `root`. 1 when the machine
// cannot run (logged).
int build_core(zx_machine* m, cfg_section* root, cfg_section* mem) {
    cfg_section* system = cfg_find_section(root, "system");
    const char* model = cfg_get_string(system, "model", "48K");
    if (const zx_model* md = model_by_name(model)) m->model = md->id;
    else log_error("*** unknown machine model (%s)\n", model);
    m->bus = bus_new();
    if (!m->bus) {
        log_error("*** out of memory\n");
        return 1;
    }
    const zx_model* md = model_find(m->model);
    if (model_paged(md)) {
        if (build_paged_memory(m, mem, md) != 0) return 1;
    } else {
        build_memory(m, mem, "ram");
        build_memory(m, mem, "rom");
    }
    // The rest of the program needs a CPU; machine_setup_cpu logs the failure.
    return machine_setup_cpu(m, cfg_int(system, "clock"), cfg_get_uint16(system, "speed", 1));
}

// The ROM of the ready configurations, for a model whose ROM the running
// configuration does not name.
constexpr const char* READY_ROM = "/usr/share/spectrum-roms/opense.rom";

// The ROM file of the `rom` sections: of page `page` for a paged model,
// else at address 0; the last one named, as it is the one loaded last.
const char* rom_file(cfg_section* root, bool paged, uint32_t page) {
    const char* file = nullptr;
    for (cfg_section* s = cfg_find_section(root, "rom"); s; s = cfg_next_section(s, "rom")) {
        const bool fits = paged ? cfg_find_value(s, "page") && cfg_get_uint32(s, "page", 0) == page
                                : !cfg_find_value(s, "page") && cfg_address(s) == 0;
        if (const char* f = fits ? cfg_str(s, "file") : nullptr) file = f;
    }
    return file;
}

// A file name as a configuration string, or "" where it cannot be one.
std::string quoted(const char* name) {
    if (!name || std::strpbrk(name, "\"\\\n")) return {};
    return std::string("\"") + name + "\"";
}

// The memory sections of `md` with the ROM files the configuration names
// where they fit the model (its 48K ROM for the 16K and 48K, else the page
// 1 ROM, 48 BASIC; its two ROM pages for the 128K and +2), else the ROM of
// the ready configurations.
std::string memory_text(cfg_section* root, const zx_model* md) {
    std::string text;
    if (model_paged(md)) {
        for (uint32_t page = 0; page < 2; page++) {
            std::string f = quoted(rom_file(root, true, page));
            if (f.empty()) f = quoted(READY_ROM);
            text += "rom {\n file = " + f + "\n page = " + std::to_string(page) + "\n}\n";
        }
        return text;
    }
    std::string f = quoted(rom_file(root, false, 0));
    if (f.empty()) f = quoted(rom_file(root, true, 1));
    if (f.empty()) f = quoted(READY_ROM);
    text = "rom {\n file = " + f + "\n address = 0\n sizek = 16\n}\n";
    text += "ram {\n address = 0x4000\n sizek = " + std::to_string(md->ram_size / 1024) + "\n}\n";
    return text;
}

// Whether every ROM file of `mem` can be read; the first that cannot is logged.
bool roms_readable(cfg_section* mem, const zx_model* md) {
    for (cfg_section* s = cfg_find_section(mem, "rom"); s; s = cfg_next_section(s, "rom")) {
        const std::string path = path_find(cfg_str(s, "file"));
        FILE* fp = std::fopen(path.c_str(), "rb");
        if (!fp) {
            log_error("*** cannot switch to the %s: no ROM (%s: %s)\n", md->name, path.c_str(), std::strerror(errno));
            return false;
        }
        std::fclose(fp);
    }
    return true;
}

// Builds the machine again as m->model_wanted, as a power cycle does: the
// memory, CPU, video, sound and AY of the new model from reset, with the
// window, the menu, the keyboard and joystick settings, the speed, the
// sound driver and the tape kept. The configuration's system.model
// becomes the new model. A machine that cannot be built (no memory for it)
// ends the program (stop request 2).
void rebuild_machine(cfg_section* root, zx_machine* m) {
    const zx_model* to = model_find(m->model_wanted);
    if (!to || to->id == m->model) return;
    log_info("switching to the %s\n", to->name);
    std::unique_ptr<cfg_section> mem = cfg_section_new(nullptr);
    if (!mem || cfg_parse_string(mem.get(), memory_text(root, to).c_str()) != 0) {
        log_error("*** cannot switch to the %s\n", to->name);
        return;
    }
    if (!roms_readable(mem.get(), to)) return;
    // The running configuration describes the new machine from here on.
    if (cfg_value* v = cfg_value_path(root, "system.model", true)) {
        v->type = CFG_STR;
        v->str = to->name;
    }
    const uint32_t speed = m->speed;
    if (m->ay_on) {
        machine_ay_catch_up(m);
        ay_sound_flush(&m->ay);
        const char* why = nullptr;
        if (ay_rec_stop(&m->ay_rec, &why) != 0) log_error("*** writing the AY log failed (%s)\n", why);
    }
    m->ay_on = false;
    m->ay = ay_sound{};
    m->mixer = nullptr;
    spk_close(&m->speaker);
    video_free(&m->video);
    m->video.irq_set = nullptr;
    m->contention.reset();
    if (m->cpu) z80_free(m->cpu);
    m->paging = zx_paging{};
    m->bus.reset();

    if (build_core(m, root, mem.get()) != 0) {
        // No machine to run: the program ends as it does when one fails at start.
        m->stop_request = 2;
        return;
    }
    machine_menu_font(m);
    machine_setup_video(m, m->video_w_cfg, m->video_h_cfg);
    cas_configure(&m->cas, to->clock, machine_tape_level, m);
    m->ear_in = 1;
    build_speaker(m, root);
    build_ay(m, root, to);
    machine_set_hooks(m);
    set_speed(m, speed);
    machine_reset(m);
}

// The frame's requests, with the model switch that needs the configuration
// (ext: the configuration's root).
void startup_request(void* ext, zx_machine* m, unsigned request) {
    if (request == ZX_REQ_MODEL) rebuild_machine(static_cast<cfg_section*>(ext), m);
    else machine_request(ext, m, request);
}

// Messages the monitor sends: "emu.exit N" also gives the program's exit
// status (decimal or 0x hex, low 8 bits); the terminal's "emu.exit 1" (a
// closed window) does not come this way.
int monitor_message(void* ext, const char* name, const char* value) {
    if (std::strcmp(name, "emu.exit") == 0 && value && *value && mon_current) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(value, &end, 0);
        if (*end) return 1;
        mon_current->exit_status = int(v & 0xFF);
    }
    // At the monitor the machine is not running: a model switch is made now.
    auto* m = static_cast<zx_machine*>(ext);
    if (msg_name_matches("emu.model", name) && m) {
        int r = machine_message(ext, name, value);
        if (r == 0 && m->stop_request == ZX_STOP_REBUILD) {
            m->stop_request = 0;
            startup_request(m->request.ext, m, ZX_REQ_MODEL);
            if (m->stop_request == 2 && mon_current) mon_current->terminate = true;
        }
        return r;
    }
    return machine_message(ext, name, value);
}

void setup_monitor(monitor* mon, zx_debug* debug) {
    zx_machine* m = debug->machine;
    mon_init(mon);
    console.in = stdin;
    console.out = stdout;
    mon->docmd = zx_docmd;
    mon->docmd_ext = debug;
    mon->setmsg = monitor_message;
    mon->setmsg_ext = m;
    if (m->bus) {
        mon->get8 = mon_mem_get8;
        mon->get8_ext = m;
        mon->set8 = mon_mem_set8;
        mon->set8_ext = m;
        mon->set8rw = mon_mem_set8rw;
        mon->set8rw_ext = m;
    }
    mon->prompt = "-";
    mon_add_cmds(mon, mon_generic_cmds, mon_generic_cmd_count);
    mon_add_cmds(mon, zx_cmds, zx_cmd_count);
    mon_add_cmds(mon, bp_cmds, bp_cmd_count);
    mon_add_cmds(mon, zx_watch_cmds, zx_watch_cmd_count);
    mon_set_reg_hooks(get_reg, set_reg, m, find_reg, read_reg);
    dis_names.name = [](void*, uint32_t addr) { return mon_symbol_name_at(addr); };
}

void exit_handler() {}

// The tape named on the command line, loaded at start-up: it becomes the
// cassette's tape to read, typed in with LOAD "" once the ROM is ready.
void play_at_start(cfg_section* root, const char* name) {
    cfg_section* s = cfg_find_section(root, "cassette");
    if (!s) s = cfg_child_nth(root, "cassette", 0, true);
    if (!s) return;
    auto set = [&](const char* key) {
        cfg_value* v = cfg_find_value(s, key);
        return v ? v : cfg_value_new(s, key);
    };
    if (cfg_value* v = set("read")) {
        v->type = CFG_STR;
        v->str = name;
    }
    if (cfg_value* v = set("autoload")) {
        v->type = CFG_INT;
        v->u32 = 1;
    }
}

} // namespace

int zxorv_main(int argc, char** argv) {
    log_init();
    std::unique_ptr<cfg_section> root = cfg_section_new(nullptr);
    if (!root) return 1;

    startup_flags flags;
    if (int r = parse_command_line(argc, argv, root.get(), &flags)) return r - 1;
    if (!flags.config && !flags.operand && flags.append_text.empty() && !root->first_child && !root->first_value) {
        // Nothing configured: a machine without ROM or RAM would sit there.
        std::fprintf(stderr,
                     "%s: no configuration, so no machine to run (no ROM, no RAM)\n"
                     "start one of the ready machines: zxorv -c zx48 (also zx48-tape, zx48-null, zx16)\n",
                     argv[0]);
        return 1;
    }

    log_info("zxorv version %s\n%s\n", zx_version, zx_notice);

    // A file to run: on the ready 48K machine unless -c names another.
    ci_file_kind operand_kind = CI_FILE_MISSING;
    if (flags.operand) {
        operand_kind = ci_file_kind_of(flags.operand);
        if (operand_kind == CI_FILE_MISSING) {
            std::fprintf(stderr, "%s: cannot open %s (%s)\n", argv[0], flags.operand, std::strerror(errno));
            return 1;
        }
        if (!flags.config) flags.config = "zx48";
        if (operand_kind == CI_FILE_SNAPSHOT && !flags.snapshot) flags.snapshot = flags.operand;
    }
    // The options of unattended runs run without the monitor.
    if (flags.ci.active()) flags.no_monitor = true;

    if (flags.config) {
        // A bare name is looked up among the known configurations.
        std::string shadowed;
        std::string config_path = config_find(flags.config, &shadowed);
        log_tagged("CONFIG:", "file=\"%s\"\n", config_path.c_str());
        // A configuration unpacked with some download must not pass for
        // the installed one unnoticed.
        if (!shadowed.empty())
            log_error("*** using %s from the current directory, not the installed %s\n", config_path.c_str(),
                      shadowed.c_str());
        FILE* fp = std::fopen(config_path.c_str(), "rb");
        // A stream that fails to read (a directory, an I/O error) is no
        // configuration, however well the bytes before the error parsed.
        cfg_mark mark = cfg_mark_of(root.get());
        int bad = fp ? cfg_parse_file(root.get(), fp, config_path.c_str()) || std::ferror(fp) : 1;
        cfg_merge_added(root.get(), mark, merge_rules);
        if (fp) std::fclose(fp);
        if (bad) {
            log_error("*** loading config file failed\n");
            return 1;
        }
    }
    for (const std::string& text : flags.append_text)
        if (parse_merged(root.get(), text.c_str()) != 0) return 1;
    std::vector<std::string>().swap(flags.append_text);
    if (operand_kind == CI_FILE_TAPE) play_at_start(root.get(), flags.operand);

    std::atexit(exit_handler);
    SDL_Init(0);

    for (cfg_value* v = cfg_find_value(root.get(), "path"); v; v = cfg_next_value(v))
        if (v->type == CFG_STR && path_add(v->str.c_str()) != 0) break;

    chr_register_all();

    std::unique_ptr<zx_machine> machine = machine_new();
    if (!machine) {
        std::fprintf(stderr, "%s: out of memory\n", argv[0]);
        return 1;
    }
    zx_machine* m = machine.get();
    m->request.fn = startup_request;
    m->request.ext = root.get();

    cfg_section* system = cfg_find_section(root.get(), "system");
    const char* model = cfg_get_string(system, "model", "48K");
    uint32_t keypad = cfg_get_uint16(system, "keypad", 0);
    uint32_t video_w = cfg_get_uint16(system, "video_w", 256);
    uint32_t video_h = cfg_get_uint16(system, "video_h", 192);
    log_tagged("SYSTEM:", "model=%s keypad=%u\n", model, keypad);
    // The automatic snapshot names (F5) take the extension of their format.
    const char* snap_format = cfg_get_string(system, "snapshot_format", "snap");
    static const char* const snap_formats[] = {"snap", "szx", "z80", "sna"};
    bool snap_known = false;
    for (const char* f : snap_formats)
        if (std::strcmp(snap_format, f) == 0) {
            m->snap_suffix = f;
            snap_known = true;
        }
    if (!snap_known) log_error("*** unknown snapshot format (%s): snap, szx, z80 or sna\n", snap_format);

    if (build_core(m, root.get(), root.get()) != 0) return 1;
    const zx_model* md = model_find(m->model);

    build_terminal(m, root.get(), flags.terminal);
    machine_menu_setup(m);
    machine_setup_video(m, video_w, video_h);
    build_cassette(m, root.get());
    // A tape that autoload was to load and that does not read is a failed
    // run when nobody is there to see it.
    const bool tape_failed = !m->cas.read_name.empty() && !m->cas.read_img &&
                             cfg_get_bool(cfg_find_section(root.get(), "cassette"), "autoload", false);
    build_speaker(m, root.get());
    build_ay(m, root.get(), md);
    load_images(m, root.get());
    set_keypad_mode(&m->kbd, keypad & 0xFF);
    machine_reset(m);
    // Without a monitor, a snapshot that does not load ends the program.
    int status = load_configured_snapshot(m, system, flags.snapshot) != 0 && flags.no_monitor ? 1 : 0;
    if (tape_failed && flags.no_monitor) status = 1;

    log_set_pc_source(machine_pc, m);
    signals_install(m);

    zx_debug debug;
    debug.machine = m;
    monitor mon;
    setup_monitor(&mon, &debug);
    mon.follows_stop = !flags.no_monitor;
    machine_set_hooks(m);
    for (const char* name : flags.symbols)
        if (mon_load_symbols(name) != 0 && flags.no_monitor) status = 1;
    for (ci_exit_rule& r : flags.ci.exit_on) {
        const std::string arg = r.text;
        if (!ci_parse_exit_rule(arg.c_str(), &r)) status = 1;
    }

    if (status != 0) {
        // The machine is not what the user asked to run.
    } else if (flags.ci.active()) {
        status = ci_run(m, &flags.ci, &mon.exit_status);
    } else if (flags.no_monitor) {
        // Stops (F8, "emu.stop") only end one run; an exit request or an
        // interrupt from the host terminal ends the program.
        do machine_run(m);
        while (m->stop_request != 2 && !sig_interrupted);
    } else if (flags.run) {
        machine_run(m);
        if (m->stop_request != 2) {
            console_print("\n");
            mon_run(&mon);
        }
    } else {
        console_print("type 'h' for help\n");
        if (m->stop_request != 2) mon_run(&mon);
    }

    if (!flags.ci.screenshot.empty()) ci_screenshot(m, flags.ci.screenshot);
    if (status == 0) status = mon.exit_status;
    // A recording that could not be written back fails the run.
    if (machine_shutdown(m) != 0) status = 1;
    bp_clear(&debug.breakpoints);
    signals_install(nullptr);
    log_set_pc_source(nullptr, nullptr);
    machine.reset();
    SDL_Quit();
    mon_free(&mon);
    log_close_all();
    return status;
}
