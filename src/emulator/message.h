// The message dispatcher of the running emulator.
//
// emu_dispatch offers a message to the machine's table (speed, stop, exit,
// reset), then the cassette deck's table, then the terminal; it answers 0
// when one of them handled it. Names match table entries as
// msg_name_matches says.
#pragma once
#include "common/message.h"

struct zx_machine;

// 0 handled, nonzero not handled or failed. A null machine means the one
// known to the signal handlers; a null value counts as "".
int emu_dispatch(zx_machine* machine, const char* name, const char* value);

// emu_dispatch as a terminal or monitor message callback (ext: the machine).
int machine_message(void* ext, const char* name, const char* value);

// The machine's request callback (ext unused): ZX_REQ_SNAPSHOT saves
// "orvNNNN.snap" with the machine's next snapshot number and counts it.
void machine_request(void* ext, zx_machine* m, unsigned request);
