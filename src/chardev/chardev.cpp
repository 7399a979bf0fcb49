// The driver registry and the "null", "stdio" and "wincom" drivers.
#include "chardev/chardev.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "chardev/serial_host.h"
#include "common/drvopt.h"

std::vector<chr_driver> chr_registry;

int chr_register(const char* name, chr_create_fn create) {
    try {
        chr_registry.insert(chr_registry.begin(), chr_driver{name, create});
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

void chr_register_all() {
    chr_register("wincom", chr_wincom_create);
    chr_register("stdio", chr_stdio_create);
    chr_register("mouse", chr_mouse_create);
    chr_register("null", chr_null_create);
}

void chr_registry_clear() { std::vector<chr_driver>().swap(chr_registry); }

char_port_ptr chr_open(const char* driver) {
    size_t n = std::strcspn(driver, ":");
    for (const chr_driver& d : chr_registry)
        if (d.name.size() == n && std::strncmp(d.name.c_str(), driver, n) == 0)
            return d.create(driver);
    return nullptr;
}

// Allocates a driver record of type T with its head filled in.
template <class T>
static std::unique_ptr<T> new_port() {
    std::unique_ptr<T> p(new (std::nothrow) T);
    if (p) {
        p->ext = static_cast<char_port*>(p.get());
        p->del = [](char_port* cp) { std::unique_ptr<T> owned(static_cast<T*>(cp)); };
    }
    return p;
}

template <class T>
static char_port_ptr to_port(std::unique_ptr<T> p) {
    return char_port_ptr(p.release());
}

static int status_lines(char_port*, unsigned* status) {
    *status = CHR_DSR | CHR_CTS | CHR_DCD;
    return 0;
}
static size_t read_nothing(char_port*, void*, size_t) { return 0; }
static size_t write_discard(char_port*, const void*, size_t n) { return n; }
static int accept_ctl(char_port*, unsigned) { return 0; }
static int accept_params(char_port*, unsigned long, unsigned, unsigned, unsigned) { return 0; }

// ---- null -----------------------------------------------------------------

char_port_ptr chr_null_create(const char*) {
    auto p = new_port<char_port>();
    if (!p) return nullptr;
    p->read = read_nothing;
    p->write = write_discard;
    p->get_ctl = status_lines;
    p->set_ctl = accept_ctl;
    p->set_params = accept_params;
    return to_port(std::move(p));
}

// ---- stdio ----------------------------------------------------------------

namespace {
struct stdio_port : char_port {
    FILE* out = nullptr;
    FILE* in = nullptr;
    std::string out_path;
    bool append = false;
    bool flush = true;
    bool reopen = false;

    ~stdio_port() {
        if (out && out != stdout) std::fclose(out);
        if (in && in != stdin) std::fclose(in);
    }
};
}  // namespace

static size_t stdio_read(char_port* p, void* buf, size_t n) {
    auto* sp = static_cast<stdio_port*>(p);
    return sp->in ? std::fread(buf, 1, n, sp->in) : 0;
}

static size_t stdio_write(char_port* p, const void* buf, size_t n) {
    auto* sp = static_cast<stdio_port*>(p);
    if (sp->reopen && !sp->out_path.empty() && sp->out != stdout) {
        struct stat st;
        if (::stat(sp->out_path.c_str(), &st) != 0) {
            // The file was removed (say, collected by another program):
            // start a new one under the same name. A failed creation is
            // tried again at the next write.
            if (sp->out) std::fclose(sp->out);
            sp->out = std::fopen(sp->out_path.c_str(), sp->append ? "ab" : "wb");
        }
    }
    if (!sp->out) return n;
    size_t w = std::fwrite(buf, 1, n, sp->out);
    if (sp->flush) std::fflush(sp->out);
    return w;
}

char_port_ptr chr_stdio_create(const char* opts) {
    auto p = new_port<stdio_port>();
    if (!p) return nullptr;
    p->append = opt_get_bool(opts, "append", 0) != 0;
    p->flush = opt_get_bool(opts, "flush", 1) != 0;
    p->reopen = opt_get_bool(opts, "reopen", 0) != 0;
    // The input first: a creation that fails must not have truncated the
    // output file.
    if (auto in = opt_get_string(opts, "read")) {
        if (*in == "-") p->in = stdin;
        else if (!(p->in = std::fopen(in->c_str(), "rb"))) return nullptr;
    }
    auto out = opt_get_string(opts, "write");
    if (!out) out = opt_get_string(opts, "file");
    if (out) {
        p->out_path = *out;
        if (*out == "-") p->out = stdout;
        else if (!(p->out = std::fopen(out->c_str(), p->append ? "ab" : "wb"))) return nullptr;
    }
    p->read = stdio_read;
    p->write = stdio_write;
    return to_port(std::move(p));
}

// ---- wincom: a host serial line -------------------------------------------

namespace {
struct serial_port : char_port {
    host_serial line;
    ~serial_port() { host_serial_close(&line); }
};
}  // namespace

static size_t serial_read(char_port* p, void* buf, size_t n) {
    return host_serial_read(&static_cast<serial_port*>(p)->line, buf, n);
}
static size_t serial_write(char_port* p, const void* buf, size_t n) {
    return host_serial_write(&static_cast<serial_port*>(p)->line, buf, n);
}
static int serial_get_ctl(char_port* p, unsigned* status) {
    return host_serial_get_status(&static_cast<serial_port*>(p)->line, status);
}
static int serial_set_ctl(char_port* p, unsigned flags) {
    return host_serial_set_lines(&static_cast<serial_port*>(p)->line, (flags & CHR_DTR) != 0,
                                 (flags & CHR_RTS) != 0);
}
static int serial_set_params(char_port* p, unsigned long baud, unsigned bits, unsigned parity,
                             unsigned stop) {
    return host_serial_set_line(&static_cast<serial_port*>(p)->line, baud, bits, parity, stop);
}

char_port_ptr chr_wincom_create(const char* opts) {
    auto port = opt_get_string(opts, "port");
    if (!port) {
        auto p = new_port<char_port>();
        if (!p) return nullptr;
        p->read = read_nothing;
        p->write = write_discard;
        p->get_ctl = status_lines;
        p->set_params = accept_params;
        return to_port(std::move(p));
    }
    auto p = new_port<serial_port>();
    if (!p || host_serial_open(&p->line, port->c_str()) != 0) return nullptr;
    p->read = serial_read;
    p->write = serial_write;
    p->get_ctl = serial_get_ctl;
    p->set_ctl = serial_set_ctl;
    p->set_params = serial_set_params;
    return to_port(std::move(p));
}
