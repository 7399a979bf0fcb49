// Command-line helpers of the small cassette tools, which take their
// options one element at a time ("-q" or "--square").
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// True for "-<letter>" or "--<name>".
inline bool tool_is_option(const char* arg, char letter, const char* name) {
    if (arg[0] != '-') return false;
    if (arg[1] == letter && arg[2] == '\0') return true;
    return arg[1] == '-' && std::strcmp(arg + 2, name) == 0;
}

// A whole-argument number with C radix prefixes, within [lo, hi].
inline bool tool_parse_number(const char* text, long long lo, long long hi, long long& value) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
    value = v;
    return true;
}

// The messages the tools share, each on `err` after the program's name.
inline void tool_cannot_open(std::FILE* err, const char* prog, const char* name) {
    std::fprintf(err, "%s: can't open input file (%s): %s\n", prog, name, std::strerror(errno));
}
inline void tool_needs_value(std::FILE* err, const char* prog, const char* option) {
    std::fprintf(err, "%s: option needs a value (%s)\n", prog, option);
}

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
