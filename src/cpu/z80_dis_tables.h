// The disassembler's row tables, one per opcode group.
#pragma once
#include "cpu/z80_disasm.h"

extern const dis_entry dis_z80[256];
extern const dis_entry dis_cb[256];
extern const dis_entry dis_ed[256];
extern const dis_entry dis_dd[256];
extern const dis_entry dis_fd[256];
extern const dis_entry dis_ddcb[256];
extern const dis_entry dis_fdcb[256];
extern const dis_entry dis_8080[256];
// DD or FD followed by another index prefix: the first byte alone.
extern const dis_entry dis_dd_prefix;
extern const dis_entry dis_fd_prefix;
