// Emulator messages: (name, value) string pairs such as ("emu.cas.play", "").
//
// Each module that answers messages keeps a table of entry names. An entry
// matches a name equal to the entry's name or to any part of it that
// follows one of its dots ("emu.cas.play" answers to "cas.play" and "play").
#pragma once

struct emu_message {
    const char* name;
    const char* value;
};

// True when `name` selects the table entry `entry`.
bool msg_name_matches(const char* entry, const char* name);
