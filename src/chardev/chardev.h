// Character drivers: byte-stream endpoints for emulated serial lines.
//
// A char_port is made from a driver string ("name:key=value:..."): the
// registry maps the name to a create function, which reads its options
// from the rest of the string. Every driver record begins with the
// char_port head; `del` frees the whole record. Slots a driver does not
// provide are empty, so callers test them first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// get_ctl status bits and set_ctl flag bits.
constexpr unsigned CHR_DSR = 1u << 8;
constexpr unsigned CHR_CTS = 1u << 9;
constexpr unsigned CHR_DCD = 1u << 10;
constexpr unsigned CHR_RI = 1u << 11;
constexpr unsigned CHR_DTR = 1u << 0;
constexpr unsigned CHR_RTS = 1u << 1;

constexpr unsigned CHR_PARITY_NONE = 0;
constexpr unsigned CHR_PARITY_ODD = 1;
constexpr unsigned CHR_PARITY_EVEN = 2;

struct char_port {
    void* ext = nullptr;          // the record itself
    uintptr_t owner[6] = {};      // for the owner's use
    void (*del)(char_port* p) = nullptr;
    size_t (*read)(char_port* p, void* buf, size_t n) = nullptr;
    size_t (*write)(char_port* p, const void* buf, size_t n) = nullptr;
    int (*get_ctl)(char_port* p, unsigned* status) = nullptr;
    int (*set_ctl)(char_port* p, unsigned flags) = nullptr;
    int (*set_params)(char_port* p, unsigned long baud, unsigned bits,
                      unsigned parity, unsigned stop) = nullptr;
};

struct char_port_deleter {
    void operator()(char_port* p) const {
        if (p && p->del) p->del(p);
    }
};
using char_port_ptr = std::unique_ptr<char_port, char_port_deleter>;

// Create function: `opts` is the whole driver string; nullptr on failure.
using chr_create_fn = char_port_ptr (*)(const char* opts);

struct chr_driver {
    std::string name;
    chr_create_fn create;
};
// Last registered first.
extern std::vector<chr_driver> chr_registry;

// Returns 0, or 1 when out of memory (nothing registered).
int chr_register(const char* name, chr_create_fn create);
// "wincom", "stdio", "mouse", "null", in that order.
void chr_register_all();
void chr_registry_clear();
// Looks up the name before the first ':' and creates the port.
char_port_ptr chr_open(const char* driver);

char_port_ptr chr_null_create(const char* opts);
char_port_ptr chr_stdio_create(const char* opts);
char_port_ptr chr_wincom_create(const char* opts);
char_port_ptr chr_mouse_create(const char* opts);

// Host motion for a mouse port (buttons: bit 0 left, 1 right, 2 middle),
// scaled by its xmul/xdiv and ymul/ydiv. Ignored for other ports.
void chr_mouse_motion(char_port* p, int dx, int dy, unsigned buttons);
// The mouse ports created so far (at most 7 are listed).
constexpr size_t CHR_MOUSE_MAX = 7;
extern char_port* chr_mouse_list[CHR_MOUSE_MAX];
