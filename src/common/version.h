// The version every program of the build reports, and the form of the
// report: "<program> version <version>", a blank line, the notice.
#pragma once
#include <cstdio>

#ifndef ZX_VERSION_STRING
#define ZX_VERSION_STRING "unknown"
#endif

constexpr const char* zx_version = ZX_VERSION_STRING;
constexpr const char* zx_notice = "Copyright (C) the zxorv authors. This is free software; there is NO warranty.";

inline void zx_print_version(std::FILE* out, const char* program) {
    std::fprintf(out, "%s version %s\n\n%s\n", program, zx_version, zx_notice);
}
