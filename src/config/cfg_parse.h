// The configuration language: reads text into a configuration tree.
//
// A parse reads its input once, evaluating every expression as it goes and
// storing the results under the given section. Statements are assignments
// (`name = expr`, `name ?= expr`), section blocks (`name { ... }`),
// conditionals (`if expr { } else if expr { } else { }`) and file inclusion
// (`include`, `rinclude`, with `?` to ignore a missing file). Comments are
// `#`, `;` and `//` to the line end and nesting `/* */` blocks.
//
// On a syntax error one line goes to standard error:
//   "<input name>:<line>: parse error before: <up to 64 characters>"
// and the parse returns 1; what was stored before the error stays stored.
#pragma once
#include <cstdio>

#include "config/cfg.h"

// Parses the stream from its current position to its end (the stream is
// not closed). `name` appears in messages ("<none>" when null) and is the
// base for `rinclude`. 0 on success, 1 on failure.
int cfg_parse_file(cfg_section* section, FILE* stream, const char* name);

// Parses a string (null parses as empty); messages name the input "<none>".
int cfg_parse_string(cfg_section* section, const char* text);
