// Machine snapshots: CPU registers, the last ULA port value and RAM.
//
// The native format is a chunk file ("SNAP", "SPEC", "Z80A", one "RAM " per
// 16 KiB of RAM from 0x4000, "END "), each chunk with a CRC; ROM is not
// saved. The foreign formats .z80, .sna and .szx are chosen by the file
// name's extension (see snapshot_formats.h).
//
// A load reads and checks the whole file before it changes anything: a file
// that is damaged, truncated or made for another machine leaves the machine
// as it was. A save goes through out_file (common/out_file.h), so a failed
// save never destroys an existing snapshot.
#pragma once

struct zx_machine;

// 0 on success; 1 on failure (logged). snap_load returns 1 without a
// message when the file cannot be opened.
int snap_save(zx_machine* m, const char* name);
int snap_load(zx_machine* m, const char* name);
