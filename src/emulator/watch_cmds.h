// Watchpoint commands and what the monitor adds to each watchpoint of the
// machine (spectrum/watch.h): a condition, an ignore count and commands run
// when it fires.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "monitor/scanner.h"

struct zx_debug;

// One per machine watchpoint, at the same index.
struct zx_watch_opts {
    std::string cond;  // empty: none
    mon_program cond_prog;
    uint32_t ignore = 0;   // hits still to pass over
    std::string commands;  // run when it fires, ';' between commands
};

// A pending hit: the watchpoints it matches are looked at in list order,
// each one's condition and ignore count deciding whether it fires. Each
// that fires prints its report line and adds its commands to *commands;
// true when any fired.
bool zx_watch_fire(zx_debug* d, std::vector<std::string>* commands);

// Lines beginning with 'w': ww, wr, wi, wo, wt, wf, wl, wc; 0 when the
// line was one, 1 otherwise.
int zx_watch_docmd(zx_debug* d, mon_scanner* s);

extern const mon_cmd zx_watch_cmds[];
extern const size_t zx_watch_cmd_count;
