// Emulator messages: (name, value) string pairs such as ("emu.cas.play", "").
//
// emu_dispatch offers a message to the machine's table, then the cassette
// deck's table, then the terminal; it answers 0 when one of them handled it.
// A table entry matches a name equal to the entry's name or to any part of it
// that follows one of its dots ("emu.cas.play" answers to "cas.play" and
// "play").
#pragma once

struct zx_machine;

struct emu_message {
    const char* name;
    const char* value;
};

// True when `name` selects the table entry `entry`.
bool msg_name_matches(const char* entry, const char* name);

// 0 handled, nonzero not handled or failed. A null machine means the one
// known to the signal handlers; a null value counts as "".
int emu_dispatch(zx_machine* machine, const char* name, const char* value);
