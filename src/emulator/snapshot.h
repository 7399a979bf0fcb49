// Machine snapshots: CPU registers, the last ULA port value and RAM in one
// chunk file ("SNAP", "SPEC", "Z80A", one "RAM " per 16 KiB of RAM from
// 0x4000, "END "), each chunk with a CRC. ROM is not saved.
//
// A load applies chunks as they are read: a file that fails halfway leaves
// the machine with part of the new state. A save writes a temporary file
// beside the target and renames it over the target only when complete, so
// a failed save never destroys an existing snapshot.
#pragma once

struct zx_machine;

// 0 on success; 1 on failure (logged).
int snap_save(zx_machine* m, const char* name);
int snap_load(zx_machine* m, const char* name);
