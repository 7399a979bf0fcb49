// Host serial lines on POSIX terminals: the small layer under the "wincom"
// driver. Opens an existing terminal device exclusively in raw mode with
// reads that return at once, and gives the line parameters and the modem
// control and status lines (which pseudo-terminals do not have: those
// calls then fail).
#pragma once
#include <cstddef>

struct host_serial {
    int fd = -1;
};

// 0 on success; the device must exist and be a terminal.
int host_serial_open(host_serial* hs, const char* device);
void host_serial_close(host_serial* hs);
// What is available now, at most n bytes.
size_t host_serial_read(host_serial* hs, void* buf, size_t n);
// What the line takes within about 1 ms.
size_t host_serial_write(host_serial* hs, const void* buf, size_t n);
// Baud rate, data bits 5-8, parity 0 none / 1 odd / 2 even, stop bits
// (2 means two, anything else one). 0 on success.
int host_serial_set_line(host_serial* hs, unsigned long baud, unsigned bits, unsigned parity,
                         unsigned stop);
// Modem status as char_port status bits (DSR 8, CTS 9, DCD 10, RI 11).
int host_serial_get_status(host_serial* hs, unsigned* status);
// Raises or drops DTR and RTS, leaving the other lines alone.
int host_serial_set_lines(host_serial* hs, bool dtr, bool rts);

// The control flags for data bits, parity and stop bits on top of `cflag`;
// false for data bits outside 5-8 or an unknown parity.
bool host_serial_line_flags(unsigned* cflag, unsigned bits, unsigned parity, unsigned stop);
// The bit mappings between TIOCM_* lines and char_port bits.
unsigned host_serial_status_bits(int tiocm);
int host_serial_apply_lines(int tiocm, bool dtr, bool rts);
