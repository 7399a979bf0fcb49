#include "common/out_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// ---- registry of live temporary files (read by signal handlers) ----------

constexpr int TEMP_SLOTS = 16;
char temp_names[TEMP_SLOTS][PATH_MAX];
volatile std::sig_atomic_t temp_live[TEMP_SLOTS];

extern "C" void remove_and_reraise(int sig) {
    out_remove_temps();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Where a signal would end the program (no handler of its own), a handler
// removes the temporary files first.
void install_handlers() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa = {};
        sa.sa_handler = remove_and_reraise;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

int register_temp(const std::string& name) {
    if (name.size() >= PATH_MAX) return -1;
    install_handlers();
    for (int i = 0; i < TEMP_SLOTS; ++i) {
        if (temp_live[i]) continue;
        std::memcpy(temp_names[i], name.c_str(), name.size() + 1);
        temp_live[i] = 1;
        return i;
    }
    return -1;
}

void unregister_temp(out_file* out) {
    if (out->slot >= 0) temp_live[out->slot] = 0;
    out->slot = -1;
}

// ---- name resolution -----------------------------------------------------

bool all_digits(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// 1 when `dir` is the descriptor directory of this process
// (/proc/PID/fd or /proc/PID/task/TID/fd), 2 when it is another process's,
// else 0.
int fd_dir_kind(const std::string& dir) {
    if (dir.compare(0, 6, "/proc/") != 0) return 0;
    size_t p = dir.find('/', 6);
    if (p == std::string::npos || !all_digits(dir, 6, p)) return 0;
    std::string rest = dir.substr(p);
    bool match = rest == "/fd";
    if (!match && rest.compare(0, 6, "/task/") == 0) {
        size_t q = rest.find('/', 6);
        match = q != std::string::npos && all_digits(rest, 6, q) && rest.substr(q) == "/fd";
    }
    if (!match) return 0;
    return std::strtol(dir.c_str() + 6, nullptr, 10) == long(getpid()) ? 1 : 2;
}

struct resolved {
    std::string path;  // absolute, every link followed
    int fd = -1;       // one of our descriptors, named through /proc
};

// The usual names of a descriptor, known even where /proc is missing.
int plain_fd_name(const char* name) {
    static const char* const std_names[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(name, std_names[i]) == 0) return i;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        size_t n = std::strlen(prefix);
        std::string rest = name + (std::strncmp(name, prefix, n) == 0 ? n : std::strlen(name));
        if (!rest.empty() && rest.size() < 10 && all_digits(rest, 0, rest.size()))
            return int(std::strtol(rest.c_str(), nullptr, 10));
    }
    return -1;
}

// Follows every symbolic link of `name` like the kernel would, except the
// links of a /proc descriptor directory, which name open descriptors
// rather than paths. Returns 0 or an errno value.
int resolve(const char* name, resolved* r) {
    if ((r->fd = plain_fd_name(name)) >= 0) {
        r->path = name;
        return 0;
    }
    std::deque<std::string> todo;
    auto push_front_path = [&todo](const std::string& p) {
        std::deque<std::string> parts;
        size_t i = 0;
        while (i <= p.size()) {
            size_t j = p.find('/', i);
            if (j == std::string::npos) j = p.size();
            if (j > i) parts.push_back(p.substr(i, j - i));
            i = j + 1;
        }
        todo.insert(todo.begin(), parts.begin(), parts.end());
    };
    std::string done;
    if (name[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return errno;
        done = std::strcmp(cwd, "/") == 0 ? "" : cwd;
    }
    push_front_path(name);
    int links = 0;
    while (!todo.empty()) {
        std::string c = todo.front();
        todo.pop_front();
        if (c == ".") continue;
        if (c == "..") {
            size_t p = done.rfind('/');
            done.erase(p == std::string::npos ? 0 : p);
            continue;
        }
        std::string cand = done + "/" + c;
        struct stat st;
        if (lstat(cand.c_str(), &st) != 0) {
            if (errno == ENOENT && fd_dir_kind(done) == 1) return EBADF;  // not an open descriptor
            if (errno != ENOENT || !todo.empty()) return errno;
            done = cand;  // a new file
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!todo.empty() && !S_ISDIR(st.st_mode)) return ENOTDIR;
            done = cand;
            continue;
        }
        int kind = fd_dir_kind(done);
        if (kind != 0) {
            if (!todo.empty()) return ENOTDIR;
            if (kind == 1 && all_digits(c, 0, c.size())) r->fd = int(std::strtol(c.c_str(), nullptr, 10));
            r->path = cand;  // another process's descriptor: opened by its link
            return 0;
        }
        if (++links > 40) return ELOOP;
        char buf[PATH_MAX];
        ssize_t n = readlink(cand.c_str(), buf, sizeof buf - 1);
        if (n < 0) return errno;
        buf[n] = '\0';
        if (buf[0] == '/') done.clear();
        push_front_path(buf);
    }
    r->path = done.empty() ? "/" : done;
    return 0;
}

// ---- opening -------------------------------------------------------------

int fail(out_file* out, int err) {
    out->err = err ? err : EIO;
    return 1;
}

int attach(out_file* out, int fd) {
    out->stream = fdopen(fd, "wb");
    if (!out->stream) {
        int e = errno;
        close(fd);
        return fail(out, e);
    }
    return 0;
}

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A temporary name beside `target` whose last component still fits.
std::string temp_pattern(const std::string& target) {
    size_t slash = target.rfind('/');
    if (target.size() - slash - 1 + 7 <= NAME_MAX) return target + ".XXXXXX";
    return target.substr(0, slash + 1) + ".orvXXXXXX";
}

int open_descriptor(out_file* out, int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) return fail(out, EBADF);
    if ((fl & O_ACCMODE) == O_RDONLY) return fail(out, EBADF);
    std::fflush(nullptr);  // what our streams hold comes first
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return fail(out, errno);
    off_t pos = lseek(copy, 0, SEEK_CUR);
    out->start = pos < 0 ? -1 : pos;
    return attach(out, copy);
}

}  // namespace

out_file::~out_file() { out_abort(this); }

int out_open(out_file* out, const char* name, out_mode mode) {
    out_abort(out);
    out->name = name ? name : "";
    out->target.clear();
    out->start = 0;
    out->created = out->regular = out->staging = false;
    out->err = 0;
    out->reason.clear();
    if (!name || !*name) return fail(out, ENOENT);

    resolved r;
    if (int e = resolve(name, &r)) return fail(out, e);
    out->target = r.path;
    if (r.fd >= 0) return open_descriptor(out, r.fd);

    const int common = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    struct stat st;
    bool exists = stat(r.path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return fail(out, errno);

    if (exists && !S_ISREG(st.st_mode)) {
        // Devices, FIFOs, terminals: written where they are.
        int fd = open(r.path.c_str(), common | (mode == OUT_APPEND ? O_APPEND : O_TRUNC));
        if (fd < 0) return fail(out, errno);
        off_t pos = lseek(fd, 0, SEEK_CUR);
        out->start = pos < 0 ? -1 : pos;
        return attach(out, fd);
    }

    if (mode == OUT_DIRECT && exists && out->check) {
        int fd = open(r.path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return fail(out, errno);
        const char* why = out->check(fd);
        close(fd);
        if (why) {
            out->reason = why;
            return fail(out, EEXIST);
        }
    }
    if (mode != OUT_REPLACE) {
        int fd = open(r.path.c_str(), common | O_CREAT | (mode == OUT_APPEND ? O_APPEND : O_TRUNC), 0666);
        if (fd < 0) return fail(out, errno);
        out->created = !exists;
        out->regular = true;
        off_t pos = mode == OUT_APPEND ? lseek(fd, 0, SEEK_END) : 0;
        out->start = pos < 0 ? 0 : pos;
        return attach(out, fd);
    }

    // A regular file is replaced only when it could have been opened for
    // writing: renaming over a write-protected file would be allowed.
    int direct = -1;
    if (exists) {
        direct = open(r.path.c_str(), common);
        if (direct < 0) return fail(out, errno);
    }
    std::string temp = temp_pattern(r.path);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // No complete copy can be made beside it (no inode, a quota, a
        // directory the user may not add to): writing the file in place
        // would leave a partial one on a full disk or a kill, so refuse.
        int e = errno;
        if (direct >= 0) close(direct);
        out->staging = exists;
        return fail(out, e);
    }
    if (direct >= 0) close(direct);
    if (exists) {
        int rc = fchown(fd, st.st_uid, st.st_gid);  // keeps the group where allowed
        (void)rc;
    }
    if (fchmod(fd, exists ? st.st_mode & 07777 : new_file_mode()) != 0) {
        // A mode we cannot give would change the file: leave it alone.
        int e = errno;
        close(fd);
        unlink(temp.c_str());
        return fail(out, e);
    }
    out->temp = temp;
    out->slot = register_temp(temp);
    out->regular = true;
    if (attach(out, fd)) {
        int e = out->err;
        out_abort(out);
        out->err = e;
        return 1;
    }
    return 0;
}

int out_commit(out_file* out) {
    if (!out->stream) return fail(out, out->err ? out->err : EBADF);
    FILE* f = out->stream;
    out->stream = nullptr;
    int e = 0;
    errno = 0;
    if (std::fflush(f) != 0 || std::ferror(f)) e = errno ? errno : EIO;
    // Data must be on the disk before the name points at it; pipes and
    // terminals cannot be synced.
    if (!e && out->regular && fsync(fileno(f)) != 0 && errno != EINVAL && errno != ENOTSUP) e = errno;
    if (std::fclose(f) != 0 && !e) e = errno ? errno : EIO;
    if (!e && !out->temp.empty() && std::rename(out->temp.c_str(), out->target.c_str()) != 0) e = errno;
    if (!out->temp.empty()) {
        if (e) unlink(out->temp.c_str());
        unregister_temp(out);
        out->temp.clear();
    }
    if (e) return fail(out, e);
    return 0;
}

void out_abort(out_file* out) {
    if (out->stream) {
        std::fclose(out->stream);
        out->stream = nullptr;
    }
    if (!out->temp.empty()) {
        unlink(out->temp.c_str());
        unregister_temp(out);
        out->temp.clear();
    }
}

const char* out_reason(const out_file* out) {
    if (!out->err) return "write error";
    if (out->err == EEXIST && !out->reason.empty()) return out->reason.c_str();
    if (!out->staging) return std::strerror(out->err);
    // Built on demand; the record keeps it for the caller's message.
    out->reason = std::string("cannot write a new copy beside it (") + std::strerror(out->err) + "); the file is kept";
    return out->reason.c_str();
}

void out_remove_temps() {
    for (int i = 0; i < TEMP_SLOTS; ++i)
        if (temp_live[i]) unlink(temp_names[i]);
}
