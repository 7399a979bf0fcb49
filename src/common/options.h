// Command-line option parser and usage screen, shared by zxorv and rlg.
//
// An option table is an array of cmd_option ending with an entry whose code
// is negative. option_next walks the argument vector one option per call;
// the parser state is one set per program (option_reset starts it over).
#pragma once
#include <cstdint>

struct cmd_option {
    int16_t code;          // short letter 1..255, or >255 for long-only options
    uint16_t arg_count;    // elements after the option that are its arguments
    const char* long_name; // name after "--", or nullptr
    const char* arg_name;  // shown in the usage screen, or nullptr
    const char* help;      // usage text; nullptr hides the entry
};

constexpr int OPTION_END = -1;     // no element left
constexpr int OPTION_OPERAND = 0;  // element is an operand: option_arg(0)
constexpr int OPTION_ERROR = -2;   // message printed; caller exits with 1

// Returns the next option code, OPTION_OPERAND, OPTION_END or OPTION_ERROR.
int option_next(int argc, char** argv, const cmd_option* table);
// The i-th argument element of the option last returned (the operand itself
// for OPTION_OPERAND).
const char* option_arg(int i = 0);
void option_reset();

// Sorts the table in place and prints the usage screen to stdout.
void option_usage(const char* title, const char* usage, cmd_option* table);
