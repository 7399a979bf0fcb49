// The monitor's file commands: load and save memory images. The command
// word has already been consumed; the rest of the line is the arguments.
#pragma once
#include "monitor/monitor.h"

void mon_cmd_load(monitor* mon, mon_scanner* s);
void mon_cmd_save(monitor* mon, mon_scanner* s);
