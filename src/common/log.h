// Logging, console output and the file search path.
//
// The log writes to up to 16 sinks, each with its own level (0 error,
// 1 info, 2 debug); a message of level L reaches every sink whose level is
// at least L. The console is where the monitor and user-facing status lines
// print; console_copy receives a second copy while a monitor redirection is
// active.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define ZX_PRINTF(f, a) __attribute__((format(printf, f, a)))

struct log_sink {
    FILE* stream;
    bool close_at_exit;
    int level;
};

constexpr int LOG_ERROR = 0;
constexpr int LOG_INFO = 1;
constexpr int LOG_DEBUG = 2;
constexpr int LOG_MAX_SINKS = 16;

// Puts the list back to its start: one sink, stderr at info level.
void log_init();
// Adds a sink; returns 1 (and adds nothing) when 16 sinks exist.
int log_add_sink(FILE* stream, bool close_at_exit, int level);
log_sink* log_get_sink(int index);
int log_sink_count();
// Closes the sinks marked close-at-exit and empties the list.
void log_close_all();

void log_msg(int level, const char* fmt, ...) ZX_PRINTF(2, 3);
void log_error(const char* fmt, ...) ZX_PRINTF(1, 2);
void log_info(const char* fmt, ...) ZX_PRINTF(1, 2);
// Debug line prefixed with "[%04X] " and the program counter of the machine
// registered with log_set_pc_source (0 without one).
void log_debug(const char* fmt, ...) ZX_PRINTF(1, 2);
// "%-9s " tag and the message, to every sink whose level is not 0.
void log_tagged(const char* tag, const char* fmt, ...) ZX_PRINTF(2, 3);
void log_set_pc_source(uint16_t (*pc)(void* ext), void* ext);

struct console_state {
    FILE* out = nullptr;   // stdout unless set
    FILE* in = nullptr;    // stdin unless set
    FILE* copy = nullptr;  // second output or none
    bool copy_failed = false;  // a write to `copy` failed (told once); cleared with a new copy
};
extern console_state console;

FILE* console_out();
FILE* console_in();
int console_print(const char* fmt, ...) ZX_PRINTF(1, 2);
int console_puts(const char* text);
// Flushes the copy; its first failed write is reported as an error, once.
void console_check_copy();

// Search path: "+dir" appends, "-dir" inserts at the front, "=dir" empties
// the list first, anything else appends. Returns 0, or 1 when out of memory.
int path_add(const char* text);
// First existing candidate along the path, else the name unchanged.
std::string path_find(const char* name);
void path_clear();
// The directories of the search path, in order (the current directory left out).
std::vector<std::string> path_dirs();
