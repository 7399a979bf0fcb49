// The null terminal driver.
#include "terminal/null_term.h"

#include <cstring>
#include <new>

static void null_del(void* ext) {
    std::unique_ptr<term_device> owned(static_cast<term_device*>(ext));
}

static int null_open(void*, uint32_t, uint32_t) { return 0; }
static int null_close(void*) { return 0; }
static void null_update(void*) {}
static void null_check(void*) {}

static int null_set_msg(void*, const char* name, const char*) {
    static const char* const known[] = {"term.grab", "term.release", "term.title",
                                        "term.fullscreen.toggle", "term.fullscreen"};
    for (const char* k : known)
        if (std::strcmp(name, k) == 0) return 0;
    return -1;
}

term_ptr null_term_create() {
    term_ptr term(new (std::nothrow) term_device);
    if (!term) return term;
    term->del = null_del;
    term->open = null_open;
    term->close = null_close;
    term->set_msg = null_set_msg;
    term->update = null_update;
    term->check = null_check;
    return term;
}
