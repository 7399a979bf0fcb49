// Driver-independent terminal operations: frame buffer, messages, the key
// filter with its magic keys, mouse scaling and scale factors.
#include "terminal/term.h"

#include <cstring>
#include <new>

#include "terminal/keys.h"
#include "terminal/menu.h"

void term_destroy(term_device* term) {
    if (term == nullptr) return;
    if (term->is_open) {
        if (term->close == nullptr || term->close(term->ext) == 0) term->is_open = false;
    }
    term->buf.reset();
    term->buf_size = 0;
    term->scale_buf.reset();
    term->scale_buf_size = 0;
    if (term->del != nullptr) term->del(term->ext);
}

int term_set_size(term_device* term, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) {
        term->buf.reset();
        term->buf_w = term->buf_h = term->buf_size = 0;
        return 0;
    }
    if (w == term->buf_w && h == term->buf_h) return 0;
    uint64_t bytes = uint64_t{w} * h * 3;
    if (bytes > UINT32_MAX) return 1;
    if (bytes != term->buf_size) {
        std::unique_ptr<uint8_t[]> nbuf(new (std::nothrow) uint8_t[bytes]);
        if (!nbuf) return 1;
        term->buf = std::move(nbuf);
        term->buf_size = static_cast<uint32_t>(bytes);
    }
    term->buf_w = w;
    term->buf_h = h;
    term_invalidate(term);
    return 0;
}

int term_set_msg(term_device* term, const char* name, const char* value) {
    if (name == nullptr) return -1;
    if (value == nullptr) value = "";
    if (std::strcmp(name, "term.escape") == 0) {
        unsigned code = key_lookup_name(value);
        if (code != 0) term->escape_key = code;
        return 0;
    }
    if (std::strcmp(name, "term.screenshot") == 0) {
        term_screenshot(term, value);
        return 0;
    }
    if (term->set_msg == nullptr) return -1;
    return term->set_msg(term->ext, name, value);
}

static void send(term_device* term, const char* name, const char* value) {
    if (term->on_message != nullptr) term->on_message(term->msg_ext, name, value);
}

static void deliver(term_device* term, unsigned event, unsigned key) {
    if (term->on_key != nullptr) term->on_key(term->key_ext, event, key);
}

// Leaves full screen and releases the mouse before handing control back.
static void leave_window(term_device* term) {
    term_set_msg(term, "term.release", "");
    term_set_msg(term, "term.fullscreen", "0");
}

void term_key_event(term_device* term, unsigned event, unsigned key) {
    uint32_t& st = term->magic_state;
    // The open menu takes every key; F1 opens it.
    if (term_menu* mu = term->menu) {
        if (mu->open) {
            menu_key(mu, term, event, key);
            return;
        }
        if ((event == KEY_EV_PRESS || event == KEY_EV_CHAR) && (key & KEY_CODE_MASK) == KEY_F1 &&
            !(st & TERM_MAGIC_MODE)) {
            menu_open(mu, term);
            return;
        }
    }
    unsigned typed = 0;  // the whole KEY_EV_CHAR key, passed on as it came
    if (event == KEY_EV_CHAR) {
        typed = key;
        key &= KEY_CODE_MASK;
        event = KEY_EV_PRESS;
    }
    if (event == KEY_EV_PRESS) {
        if (key == term->escape_key) st ^= TERM_MAGIC_MODE;
        if (st & TERM_MAGIC_MODE) return;
        uint32_t held = st & (TERM_MAGIC_ALT | TERM_MAGIC_CTRL);
        if (key == KEY_ALTLEFT) {
            st |= TERM_MAGIC_ALT;
            held |= TERM_MAGIC_ALT;
        } else if (key == KEY_CTRLLEFT) {
            st |= TERM_MAGIC_CTRL;
            held |= TERM_MAGIC_CTRL;
        } else if (key == KEY_PAUSE && held == 0) {
            leave_window(term);
            send(term, "emu.exit", "1");
            return;
        }
        if (held == (TERM_MAGIC_ALT | TERM_MAGIC_CTRL)) {
            term_set_msg(term, "term.release", "");
            st &= ~(TERM_MAGIC_ALT | TERM_MAGIC_CTRL);
        }
        if (typed != 0) deliver(term, KEY_EV_CHAR, typed);
        else deliver(term, KEY_EV_PRESS, key);
    } else if (event == KEY_EV_RELEASE) {
        if (st & TERM_MAGIC_MODE) {
            if (key == term->escape_key) return;
            if (term_magic_key(term, key) != 0) deliver(term, KEY_EV_MAGIC, key);
            st &= ~TERM_MAGIC_MODE;
            return;
        }
        if (key == KEY_ALTLEFT) {
            st &= ~TERM_MAGIC_ALT;
        } else if (key == KEY_CTRLLEFT) {
            st &= ~TERM_MAGIC_CTRL;
        } else if (key == KEY_PAUSE) {
            return;
        }
        deliver(term, KEY_EV_RELEASE, key);
    }
}

int term_magic_key(term_device* term, unsigned key) {
    static const char* const speeds[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
    switch (key) {
    case KEY_1: case KEY_2: case KEY_3: case KEY_4:
    case KEY_5: case KEY_6: case KEY_7: case KEY_8:
        send(term, "emu.cpu.speed", speeds[key - KEY_1 + 1]);
        return 0;
    case KEY_0:
        send(term, "emu.cpu.speed", "0");
        return 0;
    case KEY_Q:
        leave_window(term);
        send(term, "emu.exit", "1");
        return 0;
    case KEY_R:
        send(term, "emu.reset", "1");
        return 0;
    case KEY_P:
        send(term, "emu.pause.toggle", "");
        return 0;
    case KEY_A:
        term_set_msg(term, "term.autosize", "");
        return 0;
    case KEY_S:
        term_screenshot(term, nullptr);
        return 0;
    case KEY_F:
        term_set_msg(term, "term.fullscreen.toggle", "");
        return 0;
    case KEY_G:
        term_set_msg(term, "term.grab", "");
        return 0;
    case KEY_M:
        leave_window(term);
        send(term, "emu.stop", "1");
        return 0;
    case KEY_H:
        if (!term->menu) return 1;
        menu_open(term->menu, term);
        return 0;
    case KEY_KP_8: case KEY_UP:
        term->scale += 1;
        if (term->scale == 0) term->scale = 1;
        term_invalidate(term);
        return 0;
    case KEY_KP_2: case KEY_DOWN:
        if (term->scale >= 2) {
            term->scale -= 1;
            term_invalidate(term);
        }
        return 0;
    case KEY_KP_4: case KEY_LEFT:
        send(term, "emu.cpu.speed.step", "-1");
        return 0;
    case KEY_KP_6: case KEY_RIGHT:
        send(term, "emu.cpu.speed.step", "+1");
        return 0;
    default:
        return 1;
    }
}

// a = d * mul + rem; the quotient goes out, the remainder (sign of the
// dividend) is kept. A zero divisor counts as 1.
static int32_t scale_motion(int32_t d, int32_t mul, int32_t div, int32_t& rem) {
    if (div == 0) div = 1;
    int64_t a = int64_t{d} * mul + rem;
    rem = static_cast<int32_t>(a % div);
    return static_cast<int32_t>(a / div);
}

void term_mouse_event(term_device* term, int32_t dx, int32_t dy, uint32_t buttons) {
    int32_t x = scale_motion(dx, term->mouse_mul_x, term->mouse_div_x, term->mouse_rem_x);
    int32_t y = scale_motion(dy, term->mouse_mul_y, term->mouse_div_y, term->mouse_rem_y);
    if (term->on_mouse != nullptr) term->on_mouse(term->mouse_ext, x, y, buttons);
}

// 64-bit intermediates keep large scales and aspect values from wrapping.
term_factors term_scale_factors(const term_device* term, uint32_t w, uint32_t h) {
    uint64_t scale = term->scale == 0 ? 1 : term->scale;
    uint64_t k = 1;
    if (w == 0 || h == 0) return {static_cast<uint32_t>(scale), static_cast<uint32_t>(scale)};
    if (w < term->min_w) {
        while (k * h < term->min_h) {
            ++k;
            if (k * w >= term->min_w) break;
        }
    }
    uint64_t fx = k + scale - 1, fy = fx;
    uint64_t ax = term->aspect_x, ay = term->aspect_y;
    if (ax != 0 && ay != 0) {
        uint64_t W = fx * w, H = fy * h;
        uint64_t Wt = H * ax / ay;
        uint64_t Ht = W * ay / ax;
        while (h * (fy + 1) <= Ht) ++fy;
        while (w * (fx + 1) <= Wt) ++fx;
        if (Wt > w * fx && (w * (fx + 1) - Wt) * ay < (Wt - w * fx) * ax) ++fx;
    }
    return {static_cast<uint32_t>(fx), static_cast<uint32_t>(fy)};
}

void term_present(term_device* term) {
    if (term->upd_w != 0 && term->upd_h != 0 && term->update != nullptr) term->update(term->ext);
    term->upd_x = term->upd_y = term->upd_w = term->upd_h = 0;
}
