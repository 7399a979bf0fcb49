// The machine known to the signal handlers, and the handlers themselves.
// SIGINT asks the running machine to stop (a second one while the first is
// pending asks it to exit) and ends a long monitor command, SIGTERM and
// SIGHUP ask it to exit, SIGSEGV prints the CPU
// status and ends the program.
#pragma once
#include <csignal>

struct zx_machine;

extern zx_machine* sig_machine;

// Set by every SIGINT. Without a monitor to return to (-R), an interrupt
// from the host terminal ends the program.
extern volatile std::sig_atomic_t sig_interrupted;

// Makes `machine` known to the handlers and installs them.
void signals_install(zx_machine* machine);
