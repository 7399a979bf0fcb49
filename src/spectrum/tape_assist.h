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

// Carries out the ROM's LD-BYTES for the block next on the tape if the CPU
// is searching for it inside that routine, with the ROM's code in place, and
// the routine would read it from the signal as it plays from here: a pilot
// it still has time to lock on to, no pulse whose reading depends on the
// phase of its sampling. Memory, registers and tape position (after the
// last edge the routine times: the flag byte, the bytes asked for and the
// checksum, or the first byte that does not match) are as the routine leaves
// them, the CPU on its way back through the ROM's common exit (which
// restores the border). True when it did; otherwise the routine reads the
// signal itself.
bool tape_fastload(zx_machine* m);
