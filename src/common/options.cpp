#include "common/options.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

struct option_state {
    int next = 1;                  // index of the next element
    const char* cluster = nullptr; // position inside a short-option cluster
    bool dashdash = false;         // "--" has been seen
    char** args = nullptr;         // arguments of the last option
    const char* operand = nullptr;
};

option_state state;

const cmd_option* find_short(const cmd_option* t, int c) {
    for (; t->code >= 0; ++t)
        if (t->code == c) return t;
    return nullptr;
}

const cmd_option* find_long(const cmd_option* t, const char* name) {
    for (; t->code >= 0; ++t)
        if (t->long_name && std::strcmp(t->long_name, name) == 0) return t;
    return nullptr;
}

// Takes the option's arguments from the elements after the current one.
int take_args(int argc, char** argv, const cmd_option* opt, const char* elem, bool is_long) {
    if (state.next + opt->arg_count > argc) {
        if (is_long)
            std::fprintf(stderr, "%s: missing option argument (%s)\n", argv[0], elem);
        else
            std::fprintf(stderr, "%s: missing option argument (-%c)\n", argv[0], opt->code);
        state.next = argc;
        state.cluster = nullptr;
        return OPTION_ERROR;
    }
    state.args = argv + state.next;
    state.next += opt->arg_count;
    return opt->code;
}

int short_option(int argc, char** argv, const cmd_option* table) {
    int c = static_cast<unsigned char>(*state.cluster++);
    if (*state.cluster == '\0') state.cluster = nullptr;
    const cmd_option* opt = find_short(table, c);
    if (!opt || c > 255) {
        std::fprintf(stderr, "%s: unknown option (-%c)\n", argv[0], c);
        return OPTION_ERROR;
    }
    return take_args(argc, argv, opt, nullptr, false);
}

// Sort key for the usage screen: letters case-insensitively, lower before
// upper on ties, long-only codes after all letters.
int usage_compare(int a, int b) {
    if (a < 256 && b < 256) {
        int la = std::tolower(a), lb = std::tolower(b);
        if (la != lb) return la - lb;
        bool ua = std::isupper(a) != 0, ub = std::isupper(b) != 0;
        return int(ua) - int(ub);
    }
    if (a < 256) return -1;
    if (b < 256) return 1;
    return a - b;
}

unsigned usage_width(const cmd_option& o) {
    unsigned n = 0;
    if (o.code < 256) {
        n = 2;
        if (o.long_name) n += 4 + std::strlen(o.long_name);
    } else if (o.long_name) {
        n = 2 + std::strlen(o.long_name);
    }
    if (o.arg_name) n += 1 + std::strlen(o.arg_name);
    return n;
}

} // namespace

void option_reset() { state = option_state{}; }

const char* option_arg(int i) {
    if (state.operand) return i == 0 ? state.operand : nullptr;
    return state.args ? state.args[i] : nullptr;
}

int option_next(int argc, char** argv, const cmd_option* table) {
    state.operand = nullptr;
    state.args = nullptr;
    if (state.cluster) return short_option(argc, argv, table);
    if (state.next >= argc) return OPTION_END;
    char* elem = argv[state.next++];
    if (!state.dashdash && std::strcmp(elem, "--") == 0) {
        state.dashdash = true;
        if (state.next >= argc) return OPTION_END;
        elem = argv[state.next++];
    }
    if (state.dashdash || elem[0] != '-' || elem[1] == '\0') {
        state.operand = elem;
        return OPTION_OPERAND;
    }
    if (elem[1] == '-') {
        const cmd_option* opt = find_long(table, elem + 2);
        if (!opt) {
            std::fprintf(stderr, "%s: unknown option (%s)\n", argv[0], elem);
            return OPTION_ERROR;
        }
        return take_args(argc, argv, opt, elem, true);
    }
    state.cluster = elem + 1;
    return short_option(argc, argv, table);
}

void option_usage(const char* title, const char* usage, cmd_option* table) {
    int n = 0;
    while (table[n].code >= 0) ++n;
    for (int i = 1; i < n; ++i) {
        cmd_option key = table[i];
        int j = i - 1;
        for (; j >= 0 && usage_compare(table[j].code, key.code) > 0; --j) table[j + 1] = table[j];
        table[j + 1] = key;
    }
    unsigned width = 0;
    for (int i = 0; i < n; ++i)
        if (table[i].help && usage_width(table[i]) > width) width = usage_width(table[i]);
    width += 2;

    std::printf("%s\n\n", title);
    std::printf("%s\n", usage);
    for (int i = 0; i < n; ++i) {
        const cmd_option& o = table[i];
        if (!o.help) continue;
        int len = 0;
        if (o.code < 256) {
            len += std::printf("  -%c", o.code) - 2;
            if (o.long_name) len += std::printf(", --%s", o.long_name);
        } else if (o.long_name) {
            len += std::printf("  --%s", o.long_name) - 2;
        } else {
            std::printf("  ");
        }
        if (o.arg_name) len += std::printf(" %s", o.arg_name);
        for (; len < int(width); ++len) std::putchar(' ');
        std::printf("%s\n", o.help);
    }
    std::fflush(stdout);
}
