#include "common/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <vector>

console_state console;

namespace {

log_sink sinks[LOG_MAX_SINKS] = {{stderr, false, LOG_INFO}};
int sink_count = 1;

uint16_t (*pc_source)(void*) = nullptr;
void* pc_ext = nullptr;

// Entries without a value use file names unchanged.
std::vector<std::optional<std::string>> search_path;

void vlog(int level, const char* fmt, va_list ap) {
    for (int i = 0; i < sink_count; ++i) {
        if (sinks[i].level < level) continue;
        va_list aq;
        va_copy(aq, ap);
        std::vfprintf(sinks[i].stream, fmt, aq);
        va_end(aq);
        std::fflush(sinks[i].stream);
    }
}

} // namespace

void log_init() {
    sinks[0] = {stderr, false, LOG_INFO};
    sink_count = 1;
}

int log_add_sink(FILE* stream, bool close_at_exit, int level) {
    if (sink_count >= LOG_MAX_SINKS) return 1;
    sinks[sink_count++] = {stream, close_at_exit, level};
    return 0;
}

log_sink* log_get_sink(int index) { return index >= 0 && index < sink_count ? &sinks[index] : nullptr; }
int log_sink_count() { return sink_count; }

void log_close_all() {
    for (int i = 0; i < sink_count; ++i)
        if (sinks[i].close_at_exit) std::fclose(sinks[i].stream);
    sink_count = 0;
}

void log_msg(int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlog(level, fmt, ap);
    va_end(ap);
}

void log_error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlog(LOG_ERROR, fmt, ap);
    va_end(ap);
}

void log_info(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlog(LOG_INFO, fmt, ap);
    va_end(ap);
}

void log_set_pc_source(uint16_t (*pc)(void*), void* ext) {
    pc_source = pc;
    pc_ext = ext;
}

void log_debug(const char* fmt, ...) {
    log_msg(LOG_DEBUG, "[%04X] ", pc_source ? unsigned(pc_source(pc_ext)) : 0u);
    va_list ap;
    va_start(ap, fmt);
    vlog(LOG_DEBUG, fmt, ap);
    va_end(ap);
}

void log_tagged(const char* tag, const char* fmt, ...) {
    for (int i = 0; i < sink_count; ++i) {
        if (sinks[i].level == LOG_ERROR) continue;
        std::fprintf(sinks[i].stream, "%-9s ", tag);
        va_list ap;
        va_start(ap, fmt);
        std::vfprintf(sinks[i].stream, fmt, ap);
        va_end(ap);
        std::fflush(sinks[i].stream);
    }
}

FILE* console_out() {
    if (!console.out) console.out = stdout;
    return console.out;
}

FILE* console_in() {
    if (!console.in) console.in = stdin;
    return console.in;
}

int console_print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list aq;
    va_copy(aq, ap);
    int n = std::vfprintf(console_out(), fmt, ap);
    std::fflush(console_out());
    if (console.copy) {
        std::vfprintf(console.copy, fmt, aq);
        console_check_copy();
    }
    va_end(aq);
    va_end(ap);
    return n;
}

void console_check_copy() {
    if (!console.copy) return;
    errno = 0;
    if ((std::fflush(console.copy) == 0 && !std::ferror(console.copy)) || console.copy_failed) return;
    console.copy_failed = true;
    log_error("*** writing the console copy failed: %s\n", errno ? std::strerror(errno) : "write error");
}

int console_puts(const char* text) { return console_print("%s", text); }

int path_add(const char* text) {
    if (!text) return 0;
    char mode = text[0];
    const char* rest = text;
    if (mode == '+' || mode == '-' || mode == '=') ++rest;
    else mode = '+';
    std::string dir(rest);
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    std::optional<std::string> entry;
    if (!dir.empty() && dir != ".") entry = dir;
    try {
        if (mode == '=') search_path.clear();
        if (mode == '-') search_path.insert(search_path.begin(), std::move(entry));
        else search_path.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

std::string path_find(const char* name) {
    if (!name) return {};
    if (name[0] == '/') return name;
    for (const auto& entry : search_path) {
        std::string candidate = entry ? *entry + "/" + name : std::string(name);
        if (FILE* f = std::fopen(candidate.c_str(), "rb")) {
            std::fclose(f);
            return candidate;
        }
    }
    return name;
}

void path_clear() { search_path.clear(); }

std::vector<std::string> path_dirs() {
    std::vector<std::string> dirs;
    for (const auto& entry : search_path)
        if (entry) dirs.push_back(*entry);
    return dirs;
}
