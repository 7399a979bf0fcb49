// PPM screenshots of the frame buffer.
#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "terminal/term.h"

// Writes all of `data`, retrying short writes. False on any error.
static bool write_all(int fd, const uint8_t* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// The image goes to a temporary file in the target's directory that replaces
// the target only once it is complete, so a failed write (full disk) never
// leaves a truncated picture in place of an existing file.
int term_screenshot(term_device* term, const char* name) {
    char autoname[32];
    if (name == nullptr || name[0] == '\0') {
        std::snprintf(autoname, sizeof autoname, "orv%04u.ppm", term->shot_count);
        term->shot_count += 1;
        name = autoname;
    }
    std::string tmp = std::string(name) + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return 1;
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    char header[48];
    int hlen = std::snprintf(header, sizeof header, "P6\n%u %u\n%u\n", term->buf_w, term->buf_h, 255u);
    size_t pixels = size_t{term->buf_w} * term->buf_h * 3;
    bool ok = write_all(fd, reinterpret_cast<const uint8_t*>(header), static_cast<size_t>(hlen));
    if (ok && pixels != 0) ok = term->buf != nullptr && pixels <= term->buf_size && write_all(fd, term->buf.get(), pixels);
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), name) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return 1;
    }
    return 0;
}
