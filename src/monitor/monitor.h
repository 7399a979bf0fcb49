// The interactive monitor: a prompt loop on the console that reads one
// command line at a time and executes it.
//
// The monitor knows nothing of the machine: the machine's own commands, the
// message sender and the memory access all come through hooks (function
// plus ext) that start-up installs; any hook may be absent. There is one
// monitor per program, known as mon_current so that the "emu.exit" message
// can set its `terminate`. Start-up calls mon_init, installs the hooks, adds
// the help tables and calls mon_run whenever the machine stops back to the
// prompt; mon_free releases the help list, the symbols and the redirections.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "monitor/scanner.h"

// One help entry (static tables; the monitor keeps copies).
struct mon_cmd {
    const char* name;
    const char* args;
    const char* help;
};

struct mon_cmd_entry {
    std::string name;
    std::string args;
    std::string help;
};

// 0 when the line was one of the machine's commands.
using mon_docmd_fn = int (*)(void* ext, mon_scanner* s);
// 0 when the message was accepted.
using mon_setmsg_fn = int (*)(void* ext, const char* name, const char* value);
using mon_get8_fn = uint8_t (*)(void* ext, uint32_t addr);
using mon_set8_fn = void (*)(void* ext, uint32_t addr, uint8_t value);

struct monitor {
    mon_docmd_fn docmd = nullptr;
    void* docmd_ext = nullptr;
    mon_setmsg_fn setmsg = nullptr;
    void* setmsg_ext = nullptr;
    mon_get8_fn get8 = nullptr;
    void* get8_ext = nullptr;
    mon_set8_fn set8 = nullptr;  // respects read-only memory
    void* set8_ext = nullptr;
    mon_set8_fn set8rw = nullptr;  // ignores read-only memory
    void* set8rw_ext = nullptr;
    bool rw = false;
    uint32_t last_addr = 0;
    std::vector<mon_cmd_entry> commands;  // sorted by name, stable
    bool terminate = false;
    int exit_status = 0;  // the program's, from "q N" or "emu.exit N"
    // Set by an interrupt from the host terminal: the running command ends
    // early (cleared before each command).
    volatile std::sig_atomic_t interrupt = 0;
    int redirect_depth = 0;  // '<' commands read from '<' files in a row
    std::string prompt = "-";
    FILE* input = nullptr;        // console input; console_in() when none
    FILE* in_redirect = nullptr;  // '<' file, read before the console
    FILE* out_redirect = nullptr; // '>' / '>>' file, the console's copy
    bool follows_stop = true;     // a stop enters the prompt (not so with -R)
};

extern monitor* mon_current;

// How many '<' files may hand on to the next in a row.
constexpr int MON_REDIRECT_DEPTH = 16;

// The generic command table (help entries of this module).
extern const mon_cmd mon_generic_cmds[];
extern const size_t mon_generic_cmd_count;

// Clears hooks and state, empties the symbol table, sets mon_current.
void mon_init(monitor* mon);
// Frees the help list and symbols, closes redirection files; clears
// mon_current when it pointed here.
void mon_free(monitor* mon);
void mon_add_cmds(monitor* mon, const mon_cmd* table, size_t count);
// Returns on 'q', at the end of console input, or when terminate is set.
void mon_run(monitor* mon);
// Whether the prompt loop, entered now, would meet the end of its input at
// once (standard input at its end or /dev/null, no '<' file with lines
// left). A terminal, or a pipe with nothing written yet, is not at its end;
// nothing is consumed.
bool mon_input_at_end(monitor* mon);
// Executes one command line as the prompt loop does.
void mon_exec(monitor* mon, const char* line);
// Writes through set8rw when rw is set, else set8; dropped without a hook.
void mon_set_mem8(monitor* mon, uint32_t addr, uint8_t value);
// Reads through get8; 0 without a hook.
uint8_t mon_get_mem8(monitor* mon, uint32_t addr);
// True when a long command must end now (an interrupt or terminate); says
// so once on the console.
bool mon_stopped(monitor* mon);
