/*
 * Connects the in-window menu to the machine. Setup needs the terminal to exist and hands the menu
 * two callbacks, one that fills its lists and one that takes its messages. The font is a pointer
 * into the machine's memory, so it has to be fetched again when that memory is replaced. While the
 * menu is open, the pause loop does the drawing and polling.
 */
#include "emulator/menu_host.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/bus.h"
#include "common/log.h"
#include "emulator/message.h"
#include "spectrum/cassette.h"
#include "spectrum/machine.h"
#include "spectrum/run.h"
#include "terminal/menu.h"

namespace {

constexpr uint32_t ROM_FONT = 0x3D00;  // 96 characters of 8 bytes from the space
constexpr uint32_t MENU_POLL_MS = 20;

void list_for_menu(void* ext, int what, std::vector<std::string>* out, int* current) {
    auto* m = static_cast<zx_machine*>(ext);
    cas_deck* d = &m->cas;
    switch (what) {
    case MENU_LIST_STATUS:
        // An image being read takes precedence over one being written. With neither, an empty
        // string is still added, so speed and keypad mode keep their positions.
        out->push_back(d->read_img ? d->read_name : d->write_img ? d->write_name : std::string());
        out->push_back(std::to_string(m->speed));
        out->push_back(std::to_string(kbd_keypad_mode(&m->kbd)));
        break;
    case MENU_LIST_BLOCKS:
        if (const cas_index* x = cas_blocks(d)) {
            for (size_t i = 0; i < x->blocks.size(); ++i) {
                char line[64];
                std::snprintf(line, sizeof line, "%2u %.24s", unsigned(i + 1), x->blocks[i].label.c_str());
                out->push_back(line);
            }
            *current = int(cas_block_at(x, d->pos));
        }
        break;
    case MENU_LIST_PATHS: *out = path_dirs(); break;
    case MENU_LIST_MODELS:
        for (size_t i = 0; i < zx_model_count; ++i) {
            // The size before the push is the index this model is about to get.
            if (zx_models[i].id == m->model) *current = int(out->size());
            out->push_back(zx_models[i].name);
        }
        break;
    default: break;
    }
}

}  // namespace

void machine_menu_setup(zx_machine* m) {
    if (!m->term) return;
    m->menu = std::make_unique<term_menu>();
    m->menu->host = {m, machine_message, list_for_menu};
    machine_menu_font(m);
    m->term->menu = m->menu.get();
}

void machine_menu_font(zx_machine* m) {
    if (m->menu) m->menu->font = m->bus ? bus_get_ptr(m->bus.get(), ROM_FONT, 96 * 8) : nullptr;
}

void machine_menu_pause(zx_machine* m) {
    term_device* t = m->term.get();
    term_menu* mu = m->menu.get();
    if (!t || !mu) return;
    while (mu->open && m->stop_request == 0) {
        menu_draw(mu, t);
        term_present(t);
        run_clock.sleep_ms(run_clock.ext, MENU_POLL_MS);
        // machine_tick makes this call while the machine runs; here the loop must make it itself.
        if (t->check) t->check(t->ext);
    }
    // The picture as it was, at once.
    term_present(t);
    // Without this, the time spent in the menu would count as elapsed host time and leave the
    // machine far behind schedule.
    pacing_restart(m);
}
