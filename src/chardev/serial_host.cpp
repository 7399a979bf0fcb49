// POSIX termios implementation of the host serial layer.
#include "chardev/serial_host.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "chardev/chardev.h"

int host_serial_open(host_serial* hs, const char* device) {
    int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    termios tio;
    // Exclusive: no second opener through the kernel nor a cooperating lock.
    if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return 1;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return 1;
    }
    hs->fd = fd;
    return 0;
}

void host_serial_close(host_serial* hs) {
    if (hs->fd >= 0) {
        ioctl(hs->fd, TIOCNXCL);
        ::close(hs->fd);
    }
    hs->fd = -1;
}

size_t host_serial_read(host_serial* hs, void* buf, size_t n) {
    if (hs->fd < 0 || n == 0) return 0;
    ssize_t r;
    do r = ::read(hs->fd, buf, n);
    while (r < 0 && errno == EINTR);
    return r > 0 ? size_t(r) : 0;
}

size_t host_serial_write(host_serial* hs, const void* buf, size_t n) {
    if (hs->fd < 0) return 0;
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    bool waited = false;
    while (done < n) {
        ssize_t w = ::write(hs->fd, p + done, n - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN && !waited) {
            pollfd pfd{hs->fd, POLLOUT, 0};
            poll(&pfd, 1, 1);
            waited = true;
            continue;
        }
        break;
    }
    return done;
}

static bool baud_speed(unsigned long baud, speed_t* out) {
    static const struct {
        unsigned long baud;
        speed_t speed;
    } rates[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},
        {150, B150},       {200, B200},       {300, B300},       {600, B600},
        {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& r : rates) {
        if (r.baud == baud) {
            *out = r.speed;
            return true;
        }
    }
    return false;
}

bool host_serial_line_flags(unsigned* cflag, unsigned bits, unsigned parity, unsigned stop) {
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (bits < 5 || bits > 8 || parity > CHR_PARITY_EVEN) return false;
    tcflag_t f = *cflag & ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
    f |= sizes[bits - 5];
    if (parity == CHR_PARITY_ODD) f |= PARENB | PARODD;
    if (parity == CHR_PARITY_EVEN) f |= PARENB;
    if (stop == 2) f |= CSTOPB;
    *cflag = unsigned(f);
    return true;
}

int host_serial_set_line(host_serial* hs, unsigned long baud, unsigned bits, unsigned parity,
                         unsigned stop) {
    if (hs->fd < 0) return 1;
    speed_t speed;
    termios tio;
    if (!baud_speed(baud, &speed) || tcgetattr(hs->fd, &tio) != 0) return 1;
    unsigned cflag = unsigned(tio.c_cflag);
    if (!host_serial_line_flags(&cflag, bits, parity, stop)) return 1;
    tio.c_cflag = tcflag_t(cflag);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(hs->fd, TCSANOW, &tio) == 0 ? 0 : 1;
}

unsigned host_serial_status_bits(int tiocm) {
    unsigned s = 0;
    if (tiocm & TIOCM_CTS) s |= CHR_CTS;
    if (tiocm & TIOCM_DSR) s |= CHR_DSR;
    if (tiocm & TIOCM_RNG) s |= CHR_RI;
    if (tiocm & TIOCM_CAR) s |= CHR_DCD;
    return s;
}

int host_serial_apply_lines(int tiocm, bool dtr, bool rts) {
    tiocm &= ~(TIOCM_DTR | TIOCM_RTS);
    if (dtr) tiocm |= TIOCM_DTR;
    if (rts) tiocm |= TIOCM_RTS;
    return tiocm;
}

int host_serial_get_status(host_serial* hs, unsigned* status) {
    int tiocm = 0;
    if (hs->fd < 0 || ioctl(hs->fd, TIOCMGET, &tiocm) != 0) return 1;
    *status = host_serial_status_bits(tiocm);
    return 0;
}

int host_serial_set_lines(host_serial* hs, bool dtr, bool rts) {
    int tiocm = 0;
    if (hs->fd < 0 || ioctl(hs->fd, TIOCMGET, &tiocm) != 0) return 1;
    tiocm = host_serial_apply_lines(tiocm, dtr, rts);
    return ioctl(hs->fd, TIOCMSET, &tiocm) == 0 ? 0 : 1;
}
