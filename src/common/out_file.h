// Output files that never destroy what their name points at.
//
// out_open looks at what the name is before writing:
// - symbolic links (also chains and dangling links) are followed and the
//   file they lead to is written;
// - a name of one of our own descriptors (/dev/stdout, /dev/fd/N,
//   /proc/self/fd/N, directly or through links) writes to that descriptor
//   at its current position, after flushing our stdio streams;
// - a device, FIFO or terminal is opened and written in place;
// - a regular file is refused unless the user may open it for writing; it
//   is written beside the target and renamed over it at out_commit, keeping
//   its mode; when no new file can be made beside it (no inode left, a
//   quota, a directory the user may not add to) it is refused and kept.
// OUT_DIRECT and OUT_APPEND write a regular file under its own name from
// the start (for copies that grow while the program runs); with `check`
// set, an existing regular file is first shown to it and kept when it
// gives a reason not to write it.
//
// Temporary files are removed by out_abort, by the destructor, and on
// SIGINT/SIGTERM/SIGHUP: a program without handlers of its own gets one that
// removes them and re-raises the signal; programs with handlers call
// out_remove_temps before they end.
#pragma once

#include <cstdio>
#include <string>

enum out_mode { OUT_REPLACE, OUT_DIRECT, OUT_APPEND };

struct out_file {
    FILE* stream = nullptr;
    std::string name;    // the name as given, for messages
    std::string target;  // the file written (links resolved)
    std::string temp;    // file renamed over target at commit, or empty
    long long start = 0; // offset of our first byte, -1 when not seekable
    bool created = false;  // the file did not exist before (OUT_DIRECT)
    bool regular = false;  // a regular file we write from offset `start` on
    int err = 0;           // errno of the failure, 0 when none is known
    bool staging = false;  // the failure was making the file beside the target
    mutable std::string reason;  // out_reason's text
    // OUT_DIRECT: called with an existing regular file open for reading;
    // a reason (kept for messages) refuses it, null accepts it.
    const char* (*check)(int fd) = nullptr;
    int slot = -1;         // registry slot of `temp`

    out_file() = default;
    out_file(const out_file&) = delete;
    out_file& operator=(const out_file&) = delete;
    ~out_file();
};

// 0 on success with `stream` open; 1 on failure with `err` set.
int out_open(out_file* out, const char* name, out_mode mode = OUT_REPLACE);
// Flushes and closes the stream and puts a temporary file in place. 0 on
// success; 1 (with `err`) when anything failed, the target then unchanged
// where it was written beside.
int out_commit(out_file* out);
// Closes the stream and removes the temporary file, if any.
void out_abort(out_file* out);
// The reason of the last failure, for messages ("write error" when the
// system gave none).
const char* out_reason(const out_file* out);

// Unlinks every live temporary file; async-signal-safe.
void out_remove_temps();
