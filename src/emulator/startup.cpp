// zxorv start-up and shut-down.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/options.h"
#include "emulator/log.h"

namespace {

enum : int16_t { OPT_HELP = '?' };

cmd_option zxorv_options[] = {
    {'?', 0, "help", nullptr, "Print usage information"},
    {'b', 1, "boot", "int", "Set the boot drive [0]"},
    {'c', 1, "config", "string", "Set the config file name [none]"},
    {'d', 1, "path", "string", "Add a directory to the search path"},
    {'i', 1, "ini-prefix", "string", "Add an ini string before the config file"},
    {'I', 1, "ini-append", "string", "Add an ini string after the config file"},
    {'l', 1, "log", "string", "Set the log file name [none]"},
    {'q', 0, "quiet", nullptr, "Set the log level to error [no]"},
    {'r', 0, "run", nullptr, "Start running immediately [no]"},
    {'R', 0, "no-monitor", nullptr, "Never stop running [no]"},
    {'s', 1, "speed", "int", "Set the CPU speed"},
    {'t', 1, "terminal", "string", "Set the terminal device"},
    {'v', 0, "verbose", nullptr, "Set the log level to debug [no]"},
    {'V', 0, "version", nullptr, "Print version information"},
    {'x', 1, "snapshot", "string", "Run a snapshot"},
    {-1, 0, nullptr, nullptr, nullptr},
};

const char* const notice = "Copyright (C) the zxorv authors; free software, no warranty.";

} // namespace

int zxorv_main(int argc, char** argv) {
    log_init();
    for (;;) {
        int c = option_next(argc, argv, zxorv_options);
        if (c == OPTION_END) break;
        if (c == OPTION_ERROR) return 1;
        switch (c) {
        case OPTION_OPERAND:
            std::fprintf(stderr, "%s: unknown option (%s)\n", argv[0], option_arg());
            return 1;
        case '?':
            option_usage("zxorv: Sinclair ZX Spectrum emulator", "usage: zxorv [options]", zxorv_options);
            return 0;
        case 'V':
            std::printf("zxorv version %s\n\n%s\n", ZX_VERSION_STRING, notice);
            std::fflush(stdout);
            return 0;
        default:
            break;
        }
    }
    return 0;
}
