// Loading help: the instant load of standard blocks through the ROM's
// LD-BYTES, the unpaced run while the tape plays, and the typed LOAD ""
// after start-up. All of it runs from the machine's housekeeping tick (every
// 16384 cycles), so the per-cycle path pays nothing for it.
#pragma once
#include <cstdint>

struct zx_machine;

// The tick's share; called only when one of the keys is on.
void tape_assist_tick(zx_machine* m);
// The tape counter in the window's caption while the tape plays, looked at
// every 64th housekeeping tick; the plain caption back when it stops.
void tape_caption_tick(zx_machine* m);

// Carries out the ROM's LD-BYTES for the standard-speed block next on the
// tape if the CPU is inside that routine, before its data, with the ROM's
// code in place: memory, registers and tape position as the routine leaves
// them, the CPU on its way back through the ROM's common exit (which
// restores the border). True when it did.
bool tape_fastload(zx_machine* m);
