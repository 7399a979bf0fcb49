// The prompt loop and the generic monitor commands.
#include "monitor/monitor.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/log.h"
#include "common/out_file.h"
#include "monitor/mon_files.h"
#include "monitor/symbols.h"

monitor* mon_current = nullptr;

const mon_cmd mon_generic_cmds[] = {
    {"di", "name [drive] [ro] [rw]", "insert a disk"},
    {"d", "[addr [cnt]]", "dump memory"},
    {"e", "addr [val|string...]", "enter bytes into memory"},
    {"f", "addr cnt [val...]", "find bytes in memory"},
    {"h", "", "print help"},
    {"load", "name [fmt] [a [n]]", "read a file into memory"},
    {"mem", "[ro|rw]", "set memory ro or rw"},
    {"m", "msg [val]", "send a message to the emulator core"},
    {"q", "[status]", "quit, with an exit status [0]"},
    {"sym", "file", "load symbols (pasmo, sdcc, z88dk, sjasmplus)"},
    {"save", "name [fmt] [a n...]", "write memory to a file"},
    {"v", "[expr...]", "evaluate expressions (1f 0x1f $1f 31. [addr] [addr].w)"},
    {"y", "src dst cnt", "copy memory"},
    {"<", "[name]", "read commands from a file"},
    {">", "[name]", "copy the console output to a file"},
    {">>", "[name]", "append the console output to a file"},
};
const size_t mon_generic_cmd_count = sizeof mon_generic_cmds / sizeof mon_generic_cmds[0];

static void close_redirections(monitor* mon) {
    if (mon->in_redirect) std::fclose(mon->in_redirect);
    mon->in_redirect = nullptr;
    if (mon->out_redirect) {
        if (console.copy == mon->out_redirect) console.copy = nullptr;
        std::fclose(mon->out_redirect);
    }
    mon->out_redirect = nullptr;
}

void mon_init(monitor* mon) {
    close_redirections(mon);
    *mon = monitor{};
    mon_set_reg_hooks(nullptr, nullptr, nullptr);
    // Expressions read memory as the monitor's own commands do.
    mon_set_mem_hook([](void* ext, uint32_t addr) { return mon_get_mem8(static_cast<monitor*>(ext), addr); },
                     mon);
    mon_symbols_clear();
    mon_current = mon;
}

void mon_free(monitor* mon) {
    std::vector<mon_cmd_entry>().swap(mon->commands);
    mon_symbols_clear();
    close_redirections(mon);
    if (mon_mem.ext == mon) mon_set_mem_hook(nullptr, nullptr);
    if (mon_current == mon) mon_current = nullptr;
}

void mon_add_cmds(monitor* mon, const mon_cmd* table, size_t count) {
    for (size_t i = 0; i < count; i++) {
        auto pos = std::upper_bound(mon->commands.begin(), mon->commands.end(), table[i].name,
                                    [](const char* key, const mon_cmd_entry& e) {
                                        return std::strcmp(key, e.name.c_str()) < 0;
                                    });
        mon->commands.insert(pos, mon_cmd_entry{table[i].name, table[i].args ? table[i].args : "",
                                                table[i].help ? table[i].help : ""});
    }
}

void mon_set_mem8(monitor* mon, uint32_t addr, uint8_t value) {
    if (mon->rw) {
        if (mon->set8rw) mon->set8rw(mon->set8rw_ext, addr, value);
    } else if (mon->set8) {
        mon->set8(mon->set8_ext, addr, value);
    }
}

uint8_t mon_get_mem8(monitor* mon, uint32_t addr) {
    return mon->get8 ? mon->get8(mon->get8_ext, addr) : 0;
}

// The usual ending of a command: true when nothing is left, else the
// syntax error is printed.
static bool expect_end(mon_scanner* s) {
    if (mon_at_end(s)) return true;
    mon_error(s, "syntax error");
    return false;
}

// ---- d e f y --------------------------------------------------------------

bool mon_stopped(monitor* mon) {
    if (!mon->interrupt && !mon->terminate) return false;
    if (mon->interrupt == 1) console_print("*** interrupted\n");
    mon->interrupt = 2;
    return true;
}

static void cmd_dump(monitor* mon, mon_scanner* s) {
    uint32_t addr = mon->last_addr, cnt = 0x100;
    if (mon_match_addr(s, &addr)) mon_match_list(s, &cnt);
    if (!expect_end(s)) return;
    mon->last_addr = addr + cnt;
    if (cnt == 0) return;
    uint64_t first = addr;
    uint64_t last = std::min<uint64_t>(first + cnt - 1, 0xFFFFFFFFu);
    for (uint64_t line = first & ~uint64_t(15); line <= last; line += 16) {
        if (mon_stopped(mon)) return;
        char hex[16 * 3 + 1], text[17];
        for (unsigned col = 0; col < 16; col++) {
            uint64_t a = line + col;
            char* h = hex + col * 3;
            h[0] = col == 8 ? '-' : ' ';
            if (a < first || a > last) {
                h[1] = h[2] = ' ';
                text[col] = ' ';
                continue;
            }
            uint8_t b = mon_get_mem8(mon, uint32_t(a));
            static const char digits[] = "0123456789ABCDEF";
            h[1] = digits[b >> 4];
            h[2] = digits[b & 15];
            text[col] = b >= 0x20 && b <= 0x7F ? char(b) : '.';
        }
        hex[48] = 0;
        text[16] = 0;
        if (mon_is_bank_addr(uint32_t(line)) && mon_addr_bank(uint32_t(line)) < 16)
            console_print("%u:%04lX %s  %s\n", mon_addr_bank(uint32_t(line)), (unsigned long)(line & 0xFFFF), hex, text);
        else
            console_print("%08lX %s  %s\n", (unsigned long)line, hex, text);
    }
}

// Values (low bytes of expression lists) and string characters, as for
// the enter and find commands. Returns false when a value would go past
// `max` bytes.
static bool match_bytes(mon_scanner* s, std::vector<uint8_t>* out, size_t max) {
    char str[MON_LINE_MAX];
    for (;;) {
        uint32_t v;
        unsigned before = s->pos;
        if (mon_match_list(s, &v)) {
            if (out->size() >= max) return false;
            out->push_back(uint8_t(v));
            continue;
        }
        if (mon_match_string(s, str)) {
            for (const char* p = str; *p; p++) {
                if (out->size() >= max) return false;
                out->push_back(uint8_t(*p));
            }
            continue;
        }
        if (s->pos == before) return true;  // an empty "" was consumed otherwise
    }
}

static void cmd_enter(monitor* mon, mon_scanner* s) {
    uint32_t addr;
    if (!mon_match_addr(s, &addr)) {
        mon_error(s, "need an address");
        return;
    }
    char str[MON_LINE_MAX];
    for (;;) {
        uint32_t v;
        unsigned before = s->pos;
        if (mon_match_list(s, &v)) {
            mon_set_mem8(mon, addr++, uint8_t(v));
        } else if (mon_match_string(s, str)) {
            for (const char* p = str; *p; p++) mon_set_mem8(mon, addr++, uint8_t(*p));
        } else if (s->pos == before) {
            break;
        }
    }
    expect_end(s);
}

static void cmd_find(monitor* mon, mon_scanner* s) {
    uint32_t addr, cnt;
    if (!mon_match_addr(s, &addr)) {
        mon_error(s, "need an address");
        return;
    }
    if (!mon_match_list(s, &cnt)) {
        mon_error(s, "need a byte count");
        return;
    }
    std::vector<uint8_t> pat;
    if (!match_bytes(s, &pat, 256)) {
        mon_error(s, "pattern too long");
        return;
    }
    if (!expect_end(s)) return;
    if (pat.size() > cnt) return;
    uint64_t positions = uint64_t(cnt) - pat.size() + 1;
    for (uint64_t i = 0; i < positions; i++) {
        if (i % 4096 == 0 && mon_stopped(mon)) return;
        uint32_t start = uint32_t(addr + i);
        size_t j = 0;
        while (j < pat.size() && mon_get_mem8(mon, uint32_t(start + j)) == pat[j]) j++;
        if (j == pat.size()) console_print("%08lX\n", (unsigned long)start);
    }
}

static void cmd_copy(monitor* mon, mon_scanner* s) {
    uint32_t src, dst, cnt;
    if (!mon_match_addr(s, &src)) {
        mon_error(s, "need a source address");
        return;
    }
    if (!mon_match_addr(s, &dst)) {
        mon_error(s, "need a destination address");
        return;
    }
    if (!mon_match_list(s, &cnt)) {
        mon_error(s, "need a byte count");
        return;
    }
    if (!expect_end(s) || cnt == 0) return;
    // Backwards when the ranges overlap that way; a long copy may be
    // interrupted part way.
    const bool down = src < dst;
    for (uint64_t n = 0; n < cnt; n++) {
        if (n % 4096 == 0 && mon_stopped(mon)) return;
        uint64_t i = down ? cnt - 1 - n : n;
        mon_set_mem8(mon, uint32_t(dst + i), mon_get_mem8(mon, uint32_t(src + i)));
    }
}

// ---- h v mem m di ---------------------------------------------------------

static void cmd_help(monitor* mon) {
    size_t wn = 0, wa = 0;
    for (const mon_cmd_entry& e : mon->commands) {
        wn = std::max(wn, e.name.size());
        wa = std::max(wa, e.args.size());
    }
    for (const mon_cmd_entry& e : mon->commands)
        console_print("%-*s%-*s%s\n", int(wn + 1), e.name.c_str(), int(wa + 2), e.args.c_str(),
                      e.help.c_str());
}

static void cmd_value(mon_scanner* s) {
    if (mon_at_end(s)) {
        size_t w = 0;
        for (const mon_symbol& sym : mon_symbols) w = std::max(w, sym.name.size());
        for (const mon_symbol& sym : mon_symbols)
            console_print("$%-*s= %08lX\n", int(w), sym.name.c_str(), (unsigned long)sym.value);
        return;
    }
    while (!mon_at_end(s)) {
        uint32_t v;
        if (!mon_match_list(s, &v)) {
            mon_error(s, "syntax error");
            return;
        }
        console_print("%lX\n", (unsigned long)v);
    }
}

static void cmd_mem(monitor* mon, mon_scanner* s) {
    int choice = 0;  // 1 ro, 2 rw
    if (mon_match(s, "ro")) choice = 1;
    else if (mon_match(s, "rw")) choice = 2;
    if (!expect_end(s)) return;
    if (choice == 1) {
        mon->rw = false;
    } else if (choice == 2) {
        if (mon->set8rw) mon->rw = true;
        else console_print("monitor: no rw function\n");
    } else {
        console_print("memory is %s\n", mon->rw ? "rw" : "ro");
    }
}

static void cmd_message(monitor* mon, mon_scanner* s) {
    char name[MON_LINE_MAX] = "", value[MON_LINE_MAX] = "";
    if (!mon_match_string(s, name)) name[0] = 0;
    else if (!mon_match_string(s, value)) value[0] = 0;
    if (!expect_end(s)) return;
    if (!mon->setmsg) {
        console_print("monitor: no set message function\n");
        return;
    }
    if (mon->setmsg(mon->setmsg_ext, name, value) != 0) console_print("error\n");
}

static void cmd_disk(monitor* mon, mon_scanner* s) {
    mon_skip_space(s);
    if (!mon->setmsg) {
        mon_error(s, "monitor: no message function\n");
        return;
    }
    char name[MON_LINE_MAX];
    if (!mon_match_string(s, name)) {
        mon_error(s, "need a file name\n");
        return;
    }
    bool ro = false, have_drive = false;
    uint32_t drive = 0;
    for (;;) {
        if (mon_match(s, "ro")) ro = true;
        else if (mon_match(s, "rw")) ro = false;
        else if (mon_match_uint(s, &drive, 10)) have_drive = true;
        else break;
    }
    if (!expect_end(s)) return;
    if (have_drive) {
        char num[16];
        std::snprintf(num, sizeof num, "%lu", (unsigned long)drive);
        if (mon->setmsg(mon->setmsg_ext, "disk.id", num) != 0) return;
    }
    if (mon->setmsg(mon->setmsg_ext, "disk.insert", name) == 0 && ro)
        mon->setmsg(mon->setmsg_ext, "disk.ro", "");
}

// ---- redirection ----------------------------------------------------------

// True when both streams are open on the same file.
static bool same_file(FILE* a, FILE* b) {
    struct stat sa, sb;
    return a && b && fstat(fileno(a), &sa) == 0 && fstat(fileno(b), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Reading the file the console copy goes to (or copying into the file being
// read) would feed every line back in forever: refused.
static void refuse_loop(const char* name) {
    console_print("error setting redirection (\"%s\" is both read and written)\n", name);
}

static void cmd_redirect_in(monitor* mon, mon_scanner* s) {
    char name[MON_LINE_MAX];
    bool have = mon_match_string(s, name);
    if (!expect_end(s)) return;
    const bool nested = mon->in_redirect != nullptr;
    if (mon->in_redirect) std::fclose(mon->in_redirect);
    mon->in_redirect = nullptr;
    if (!have) return;
    // A script may hand on to another, but a chain that long is a loop
    // (a file that reads itself).
    if (nested && ++mon->redirect_depth > MON_REDIRECT_DEPTH) {
        mon->redirect_depth = 0;
        console_print("error setting redirection (more than %d files in a row)\n", MON_REDIRECT_DEPTH);
        return;
    }
    mon->in_redirect = std::fopen(name, "r");
    if (!mon->in_redirect) {
        console_print("error setting redirection\n");
        return;
    }
    if (same_file(mon->in_redirect, console.copy)) {
        std::fclose(mon->in_redirect);
        mon->in_redirect = nullptr;
        refuse_loop(name);
        return;
    }
    console_print("redirecting from \"%s\"\n", name);
}

static void cmd_redirect_out(monitor* mon, mon_scanner* s, bool append) {
    char name[MON_LINE_MAX];
    bool have = mon_match_string(s, name);
    if (!expect_end(s)) return;
    if (console.copy) {
        if (console.copy != mon->out_redirect) std::fclose(console.copy);
        console.copy = nullptr;
    }
    if (mon->out_redirect) std::fclose(mon->out_redirect);
    mon->out_redirect = nullptr;
    if (!have) return;
    // Checked before opening: `>` would already have emptied the file.
    if (mon->in_redirect) {
        struct stat si, so;
        if (fstat(fileno(mon->in_redirect), &si) == 0 && stat(name, &so) == 0 &&
            si.st_dev == so.st_dev && si.st_ino == so.st_ino) {
            refuse_loop(name);
            return;
        }
    }
    // Written in place from the start (a log that grows), but through
    // out_file: /dev/stdout keeps what the console wrote, links are followed.
    out_file out;
    if (out_open(&out, name, append ? OUT_APPEND : OUT_DIRECT) != 0) {
        console_print("error setting redirection\n");
        return;
    }
    mon->out_redirect = out.stream;
    out.stream = nullptr;
    console.copy = mon->out_redirect;
    console.copy_failed = false;
    console_print("redirecting to \"%s\"\n", name);
}

// ---- the loop -------------------------------------------------------------

// Reads a line of at most 255 characters (its line end not counted). A
// longer line is consumed to its end and comes back empty with *too_long
// set, so that no part of it runs as a command. False at end of input.
static bool read_line(FILE* f, char* buf, bool* too_long) {
    *too_long = false;
    if (!std::fgets(buf, int(MON_LINE_MAX), f)) return false;
    size_t n = std::strlen(buf);
    if (n == MON_LINE_MAX - 1 && buf[n - 1] != '\n') {
        int c = std::fgetc(f);
        if (c == '\r') {
            int d = std::fgetc(f);
            if (d != '\n' && d != EOF) {
                std::ungetc(d, f);
                *too_long = true;
            }
        } else if (c != '\n' && c != EOF) {
            *too_long = true;
        }
        if (*too_long) {
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            buf[0] = 0;
        }
    }
    return true;
}

static void report_too_long() {
    console_print("*** line too long (more than %u characters), ignored\n", unsigned(MON_LINE_MAX - 1));
}

static bool is_trim(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// sym file: a symbol file into the symbol table.
static void cmd_symbols(mon_scanner* s) {
    char name[MON_LINE_MAX];
    if (!mon_match_string(s, name)) {
        mon_error(s, "need a file name");
        return;
    }
    if (!mon_at_end(s)) {
        mon_error(s, "syntax error");
        return;
    }
    mon_load_symbols(name);
}

// q [status]: any line beginning with q quits; a value that follows is
// the program's exit status (its low 8 bits).
static bool cmd_quit(monitor* mon, mon_scanner* s) {
    uint32_t v;
    if (mon_match_list(s, &v)) mon->exit_status = int(v & 0xFF);
    return false;
}

// Runs one command line; false when the loop must end ('q').
static bool dispatch(monitor* mon, mon_scanner* s) {
    if (mon_match(s, "load")) {
        mon_cmd_load(mon, s);
        return true;
    }
    if (mon_match(s, "save")) {
        mon_cmd_save(mon, s);
        return true;
    }
    if (mon_match(s, "sym")) {
        cmd_symbols(s);
        return true;
    }
    if (mon->docmd) {
        unsigned start = s->pos;
        if (mon->docmd(mon->docmd_ext, s) == 0) return true;
        s->pos = start;
    }
    if (mon_match(s, "di")) cmd_disk(mon, s);
    else if (mon_match(s, "d")) cmd_dump(mon, s);
    else if (mon_match(s, "e")) cmd_enter(mon, s);
    else if (mon_match(s, "f")) cmd_find(mon, s);
    else if (mon_match(s, "h")) cmd_help(mon);
    else if (mon_match(s, "mem")) cmd_mem(mon, s);
    else if (mon_match(s, "m")) cmd_message(mon, s);
    else if (mon_match(s, "q")) return cmd_quit(mon, s);
    else if (mon_match(s, "v")) cmd_value(s);
    else if (mon_match(s, "y")) cmd_copy(mon, s);
    else if (mon_match(s, "<")) cmd_redirect_in(mon, s);
    else if (mon_match(s, ">>")) cmd_redirect_out(mon, s, true);
    else if (mon_match(s, ">")) cmd_redirect_out(mon, s, false);
    else if (!mon_at_end(s)) mon_error(s, "unknown command");
    return true;
}

static bool exec_line(monitor* mon, const char* text) {
    const char* b = text;
    while (is_trim(*b)) b++;
    size_t n = std::strlen(b);
    while (n && is_trim(b[n - 1])) n--;
    if (n > MON_LINE_MAX - 1) {
        report_too_long();
        return true;
    }
    char trimmed[MON_LINE_MAX];
    std::memcpy(trimmed, b, n);
    trimmed[n] = 0;
    mon_scanner s;
    mon_scanner_init(&s, trimmed);
    return dispatch(mon, &s);
}

void mon_exec(monitor* mon, const char* line) {
    mon->interrupt = 0;
    exec_line(mon, line);
}

// Looks one character ahead where that cannot block: a regular file, a
// device that is no terminal (/dev/null), or a pipe that poll finds ready.
static bool stream_at_end(FILE* f) {
    if (std::feof(f)) return true;
    int fd = fileno(f);
    if (fd < 0 || isatty(fd)) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 1) return false;  // nothing yet: a writer may still come
        if (!(p.revents & (POLLIN | POLLHUP))) return false;
    }
    int c = std::fgetc(f);
    if (c == EOF) {
        std::clearerr(f);
        return true;
    }
    std::ungetc(c, f);
    return false;
}

bool mon_input_at_end(monitor* mon) {
    if (mon->in_redirect && !stream_at_end(mon->in_redirect)) return false;
    return stream_at_end(mon->input ? mon->input : console_in());
}

void mon_run(monitor* mon) {
    char buf[MON_LINE_MAX];
    for (;;) {
        if (mon->terminate) return;
        if (mon->setmsg) {
            mon->setmsg(mon->setmsg_ext, "term.release", "1");
            mon->setmsg(mon->setmsg_ext, "term.fullscreen", "0");
        }
        bool have = false, too_long = false;
        if (mon->in_redirect) {
            if (read_line(mon->in_redirect, buf, &too_long)) {
                have = true;
                size_t n = std::strlen(buf);
                if (n) console_print("%s%s", buf, buf[n - 1] == '\n' ? "" : "\n");
            } else {
                std::fclose(mon->in_redirect);
                mon->in_redirect = nullptr;
            }
        }
        if (!have) {
            mon->redirect_depth = 0;
            console_puts(mon->prompt.c_str());
            FILE* in = mon->input ? mon->input : console_in();
            if (!read_line(in, buf, &too_long)) return;  // end of input ends as 'q' does
            if (console.copy) {
                std::fputs(buf, console.copy);
                std::fputc('\n', console.copy);
                console_check_copy();
            }
        }
        if (too_long) {
            report_too_long();
            continue;
        }
        mon->interrupt = 0;
        if (!exec_line(mon, buf)) return;
        if (mon->terminate) return;
    }
}
