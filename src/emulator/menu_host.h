// The frame's side of the in-window menu: it answers the menu's questions
// (tape, speed, keypad mode, blocks, search path), takes its requests as
// messages, and holds the machine still while the menu is open.
#pragma once

struct zx_machine;

// Creates the menu of the machine's terminal (none without a terminal),
// with the ROM's character set at 0x3D00 when memory is there.
void machine_menu_setup(zx_machine* m);
// Points the menu at the character set of the machine's memory again,
// once that memory was built anew.
void machine_menu_font(zx_machine* m);

// Called from the housekeeping tick when the menu is open: shows it and
// polls the host until it closes or a stop is requested; the machine does
// not move meanwhile and its pacing starts afresh afterwards.
void machine_menu_pause(zx_machine* m);
