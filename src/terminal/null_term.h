// The null terminal: shows nothing and reads nothing. It answers the
// generic window messages (grab, release, title, fullscreen) as handled so
// that the emulator runs the same without a display.
#pragma once
#include "terminal/term.h"

// A new null terminal, or null when the record cannot be allocated.
term_ptr null_term_create();
