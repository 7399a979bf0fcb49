#include "tape/tape_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

tape_guard::~tape_guard() { tape_guard_release(this); }

int tape_guard_take(tape_guard* g, const char* name) {
    tape_guard_release(g);
    // Opened without following a FIFO or device into a block: only a
    // regular file is locked.
    int fd = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return 0;  // no file (yet): nothing to lock
    }
    g->exists = true;
    g->dev = st.st_dev;
    g->ino = st.st_ino;
    g->size = st.st_size;
    g->mtime = st.st_mtim;
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return errno == EWOULDBLOCK ? 1 : 0;
    }
    g->lock_fd = fd;
    return 0;
}

bool tape_guard_unchanged(const tape_guard* g, const char* name) {
    // A file gone (or out of reach) holds nothing that a write-back could
    // lose; the write-back itself then says what is wrong.
    struct stat st;
    if (stat(name, &st) != 0) return true;
    return g->exists && st.st_dev == g->dev && st.st_ino == g->ino && st.st_size == g->size &&
           st.st_mtim.tv_sec == g->mtime.tv_sec && st.st_mtim.tv_nsec == g->mtime.tv_nsec;
}

void tape_guard_release(tape_guard* g) {
    if (g->lock_fd >= 0) close(g->lock_fd);
    g->lock_fd = -1;
    g->exists = false;
}

bool tape_same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
