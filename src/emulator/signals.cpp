#include "emulator/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/out_file.h"
#include "cpu/z80_regs.h"
#include "monitor/monitor.h"
#include "spectrum/machine.h"

zx_machine* sig_machine = nullptr;
volatile std::sig_atomic_t sig_interrupted = 0;

namespace {

void say(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

void on_sigint(int) {
    say("zxorv: sigint\n");
    sig_interrupted = 1;
    if (zx_machine* m = sig_machine) m->stop_request = m->stop_request == 0 ? 1 : 2;
    if (monitor* mon = mon_current) mon->interrupt = 1;  // ends a long command
}

// Besides asking the machine to exit, SIGTERM ends the monitor's prompt
// loop and a long command, so that a terminated emulator also ends while
// it waits for a command (the handler is installed without SA_RESTART for
// that). A hang-up (the terminal closed, a connection dropped) ends the
// program the same way, writing back a recorded tape.
void on_sigterm(int sig) {
    say(sig == SIGHUP ? "zxorv: sighup\n" : "zxorv: sigterm\n");
    if (zx_machine* m = sig_machine) m->stop_request = 2;
    if (monitor* mon = mon_current) mon->terminate = true;
}

void on_sigsegv(int) {
    out_remove_temps();
    say("zxorv: segmentation fault\n");
    if (sig_machine && sig_machine->cpu) z80_print_state(sig_machine->cpu.get());
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

void signals_install(zx_machine* machine) {
    sig_machine = machine;
    if (!machine) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        std::signal(SIGSEGV, SIG_DFL);
        return;
    }
    std::signal(SIGINT, on_sigint);
    std::signal(SIGSEGV, on_sigsegv);
    struct sigaction sa = {};
    sa.sa_handler = on_sigterm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}
