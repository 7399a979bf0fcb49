// The write tape's file between reading it and writing it back.
//
// A run that records into a tape file remembers which file it read (device,
// inode, size, modification time, or that there was none) and holds an
// advisory lock on it. Before a write-back, tape_guard_unchanged tells
// whether the name still leads to that file: another run or program that
// wrote it in the meantime would otherwise lose its work to ours. The lock
// (flock, so that opening and closing the file elsewhere in this process
// keeps it) lets a second run say that the tape is in use.
#pragma once
#include <sys/types.h>

#include <ctime>

struct tape_guard {
    bool exists = false;  // the file existed when last seen
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime = {};
    int lock_fd = -1;  // descriptor holding the lock, -1 when none

    tape_guard() = default;
    tape_guard(const tape_guard&) = delete;
    tape_guard& operator=(const tape_guard&) = delete;
    ~tape_guard();
};

// Remembers the file `name` leads to now and locks it (a file written back
// is a new file: call again after every write-back). 0, or 1 when another
// process holds the lock (the guard then holds none; the identity is kept).
int tape_guard_take(tape_guard* g, const char* name);
// True when `name` still leads to the file remembered, or to no file.
bool tape_guard_unchanged(const tape_guard* g, const char* name);
// Drops the lock and forgets the file.
void tape_guard_release(tape_guard* g);
// True when both names lead to one existing file.
bool tape_same_file(const char* a, const char* b);
