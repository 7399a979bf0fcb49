// The serial mouse: "microsoft" (3-byte packets, identifies itself with
// 'M' when DTR and RTS come up) and "msys" (5-byte packets, buttons active
// low, y counted upwards).
#include <cstdlib>
#include <cstring>
#include <new>

#include "chardev/chardev.h"
#include "common/drvopt.h"

char_port* chr_mouse_list[CHR_MOUSE_MAX];

namespace {
struct mouse_port : char_port {
    bool msys = false;
    int dx = 0, dy = 0;
    unsigned buttons = 0;  // bit 0 left, 1 right, 2 middle
    bool report = false;   // a button change waits for a packet
    bool dtr = false, rts = false;
    int xmul = 1, xdiv = 1, ymul = 1, ydiv = 1;
    int xrem = 0, yrem = 0;
    uint8_t ring[256] = {};
    unsigned head = 0, count = 0;

    ~mouse_port() {
        for (char_port*& slot : chr_mouse_list)
            if (slot == this) slot = nullptr;
    }
};

void ring_put(mouse_port* m, uint8_t b) {
    if (m->count == sizeof m->ring) return;
    m->ring[(m->head + m->count) & 0xFF] = b;
    m->count++;
}

// Up to 127 counts of the pending motion in one direction, taken from it.
int take(int* pending) {
    int v = *pending < -127 ? -127 : *pending > 127 ? 127 : *pending;
    *pending -= v;
    return v;
}

void build_packet(mouse_port* m) {
    unsigned left = m->buttons & 1, right = (m->buttons >> 1) & 1, middle = (m->buttons >> 2) & 1;
    m->report = false;
    if (!m->msys) {
        int x = take(&m->dx), y = take(&m->dy);
        ring_put(m, uint8_t(0x40 | left << 5 | right << 4 | ((y >> 6) & 3) << 2 | ((x >> 6) & 3)));
        ring_put(m, uint8_t(x & 0x3F));
        ring_put(m, uint8_t(y & 0x3F));
        return;
    }
    ring_put(m, uint8_t(0x80 | (left ? 0 : 4) | (middle ? 0 : 2) | (right ? 0 : 1)));
    int x1 = take(&m->dx), y1 = take(&m->dy);
    int x2 = take(&m->dx), y2 = take(&m->dy);
    ring_put(m, uint8_t(x1));
    ring_put(m, uint8_t(-y1));
    ring_put(m, uint8_t(x2));
    ring_put(m, uint8_t(-y2));
}

size_t mouse_read(char_port* p, void* buf, size_t n) {
    auto* m = static_cast<mouse_port*>(p);
    if (!m->msys && !(m->dtr && m->rts)) return 0;
    // Bytes still waiting, or else at most one new packet.
    if (m->count == 0) {
        if (m->dx == 0 && m->dy == 0 && !m->report) return 0;
        build_packet(m);
    }
    auto* out = static_cast<uint8_t*>(buf);
    size_t got = 0;
    while (got < n && m->count > 0) {
        out[got++] = m->ring[m->head];
        m->head = (m->head + 1) & 0xFF;
        m->count--;
    }
    return got;
}

int mouse_set_ctl(char_port* p, unsigned flags) {
    auto* m = static_cast<mouse_port*>(p);
    bool dtr = (flags & CHR_DTR) != 0, rts = (flags & CHR_RTS) != 0;
    if (!m->msys && dtr && rts && !(m->dtr && m->rts)) {
        m->dx = m->dy = 0;
        m->report = false;
        m->head = 0;
        m->count = 0;
        ring_put(m, 0x4D);  // 'M': the mouse identifies itself
    }
    m->dtr = dtr;
    m->rts = rts;
    return 0;
}

size_t mouse_write(char_port*, const void*, size_t n) { return n; }
int mouse_get_ctl(char_port*, unsigned* status) {
    *status = CHR_DSR | CHR_CTS | CHR_DCD;
    return 0;
}
int mouse_set_params(char_port*, unsigned long, unsigned, unsigned, unsigned) { return 0; }

// An integer option in C notation; 1 when absent or not wholly a number.
int int_option(const char* opts, const char* key) {
    auto v = opt_get_string(opts, key);
    if (!v || v->empty()) return 1;
    char* end = nullptr;
    long n = std::strtol(v->c_str(), &end, 0);
    if (*end != 0 || n < -1000000 || n > 1000000) return 1;
    return int(n);
}
}  // namespace

char_port_ptr chr_mouse_create(const char* opts) {
    auto proto = opt_get_string(opts, "protocol");
    bool msys = false;
    if (proto && *proto == "msys") msys = true;
    else if (proto && *proto != "microsoft") return nullptr;
    std::unique_ptr<mouse_port> m(new (std::nothrow) mouse_port);
    if (!m) return nullptr;
    m->ext = static_cast<char_port*>(m.get());
    m->del = [](char_port* p) { std::unique_ptr<mouse_port> owned(static_cast<mouse_port*>(p)); };
    m->read = mouse_read;
    m->write = mouse_write;
    m->get_ctl = mouse_get_ctl;
    m->set_ctl = mouse_set_ctl;
    m->set_params = mouse_set_params;
    m->msys = msys;
    m->xmul = int_option(opts, "xmul");
    m->xdiv = int_option(opts, "xdiv");
    m->ymul = int_option(opts, "ymul");
    m->ydiv = int_option(opts, "ydiv");
    if (m->xdiv == 0) m->xdiv = 1;
    if (m->ydiv == 0) m->ydiv = 1;
    for (char_port*& slot : chr_mouse_list) {
        if (!slot) {
            slot = m.get();
            break;
        }
    }
    return char_port_ptr(m.release());
}

static bool is_mouse(char_port* p) {
    return p && p->read == mouse_read;
}

void chr_mouse_motion(char_port* p, int dx, int dy, unsigned buttons) {
    if (!is_mouse(p)) return;
    auto* m = static_cast<mouse_port*>(p);
    long long ax = (long long)dx * m->xmul + m->xrem;
    long long ay = (long long)dy * m->ymul + m->yrem;
    m->xrem = int(ax % m->xdiv);
    m->yrem = int(ay % m->ydiv);
    auto clamp = [](long long v) { return int(v < -1000000 ? -1000000 : v > 1000000 ? 1000000 : v); };
    m->dx = clamp(m->dx + ax / m->xdiv);
    m->dy = clamp(m->dy + ay / m->ydiv);
    if ((buttons & 7) != m->buttons) m->report = true;
    m->buttons = buttons & 7;
}
