// The message dispatcher, the machine's own message table and the frame's
// answer to the machine's requests.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "emulator/message.h"
#include "emulator/menu_host.h"
#include "emulator/signals.h"
#include "monitor/monitor.h"
#include "snapshot/snapshot.h"
#include "spectrum/cassette.h"
#include "spectrum/machine.h"
#include "spectrum/run.h"
#include "terminal/term.h"

namespace {

using machine_handler = int (*)(zx_machine* m, const char* name, const char* value);

struct machine_msg {
    const char* name;
    machine_handler fn;
};

int msg_speed(zx_machine* m, const char*, const char* value) { return speed_message(m, value); }

int msg_speed_step(zx_machine* m, const char*, const char* value) {
    return speed_step_message(m, value);
}

// emu.model NAME ("16K", "48K", "128K", "+2") switches the machine to that
// model once the run has unwound (run_setup builds it from reset).
int msg_model(zx_machine* m, const char*, const char* value) {
    const zx_model* md = model_by_name(value);
    if (!md) {
        log_error("*** unknown machine model (%s)\n", value);
        return 1;
    }
    if (md->id == m->model) return 0;
    m->model_wanted = md->id;
    m->stop_request = ZX_STOP_REBUILD;
    return 0;
}

int msg_exit(zx_machine* m, const char*, const char*) {
    if (mon_current) mon_current->terminate = true;
    m->stop_request = 2;
    return 0;
}

int msg_reset(zx_machine* m, const char*, const char*) {
    machine_reset(m);
    return 0;
}

// A stop that would enter a monitor with no input to read would end the
// program at once; the machine runs on and says why instead.
void stop_to_monitor(zx_machine* m) {
    if (mon_current && mon_current->follows_stop && mon_input_at_end(mon_current)) {
        console_print("the monitor has no input (standard input is at its end): the machine runs on\n");
        if (m->term) term_set_msg(m->term.get(), "term.title", "orv - the monitor has no input: running on");
        return;
    }
    m->stop_request = 1;
}

int msg_stop(zx_machine* m, const char*, const char*) {
    stop_to_monitor(m);
    return 0;
}

// emu.ay.record <file> starts a register log of the AY's writes; without a
// file it ends the log.
int msg_ay_record(zx_machine* m, const char*, const char* value) {
    const char* why = nullptr;
    if (!m->ay_on) {
        log_error("*** this machine has no AY\n");
        return 1;
    }
    if (!*value) {
        if (!ay_rec_active(&m->ay_rec)) return 0;
        if (ay_rec_stop(&m->ay_rec, &why) != 0) {
            log_error("*** writing the AY log failed (%s)\n", why);
            return 1;
        }
        log_info("AY log ended\n");
        return 0;
    }
    if (ay_rec_start(&m->ay_rec, value, m->clock, &why) != 0) {
        log_error("*** cannot write the AY log '%s' (%s)\n", value, why);
        return 1;
    }
    log_info("AY log to '%s'\n", value);
    return 0;
}

// The keypad mode the menu chooses: 0 cursor, 1 and 2 Sinclair, 3 Kempston.
int msg_keypad(zx_machine* m, const char*, const char* value) {
    char* end = nullptr;
    unsigned long mode = std::strtoul(value, &end, 10);
    if (!*value || *end || mode > 3) return 1;
    set_keypad_mode(&m->kbd, unsigned(mode));
    return 0;
}

int msg_snapshot_save(zx_machine* m, const char*, const char* value) {
    return *value ? snap_save(m, value) : 1;
}

int msg_snapshot_load(zx_machine* m, const char*, const char* value) {
    return *value ? snap_load(m, value) : 1;
}

// Searched in order: the first entry whose name matches handles the message.
const machine_msg machine_msgs[] = {
    {"emu.ay.record", msg_ay_record},
    {"emu.cpu.speed", msg_speed},
    {"emu.cpu.speed.step", msg_speed_step},
    {"emu.exit", msg_exit},
    {"emu.keypad", msg_keypad},
    {"emu.model", msg_model},
    {"emu.reset", msg_reset},
    {"emu.snapshot.restore", msg_snapshot_load},
    {"emu.snapshot.save", msg_snapshot_save},
    {"emu.stop", msg_stop},
};

} // namespace

int emu_dispatch(zx_machine* m, const char* name, const char* value) {
    if (!m) m = sig_machine;
    if (!name) return 1;
    if (!value) value = "";
    if (m) {
        for (const machine_msg& e : machine_msgs)
            if (msg_name_matches(e.name, name)) return e.fn(m, name, value);
        int r = cas_message(&m->cas, name, value);
        if (r >= 0) return r;
        if (m->term) {
            r = term_set_msg(m->term.get(), name, value);
            if (r >= 0) return r;
        }
    }
    if (std::strncmp(name, "term.", 5) == 0) return 1;
    log_info("unhandled message (\"%s\", \"%s\")\n", name, value);
    return 1;
}

int machine_message(void* ext, const char* name, const char* value) {
    return emu_dispatch(static_cast<zx_machine*>(ext), name, value);
}

void machine_request(void*, zx_machine* m, unsigned request) {
    switch (request) {
    case ZX_REQ_SNAPSHOT: {
        char name[32];
        std::snprintf(name, sizeof name, "orv%04u.%s", m->snap_count, m->snap_suffix);
        snap_save(m, name);
        m->snap_count++;
        break;
    }
    case ZX_REQ_STOP: stop_to_monitor(m); break;
    case ZX_REQ_MENU: machine_menu_pause(m); break;
    default: break;
    }
}
