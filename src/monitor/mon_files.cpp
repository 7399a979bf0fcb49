// load and save: binary and the four record formats of images/mem_image.h.
#include "monitor/mon_files.h"

#include "common/log.h"
#include "common/out_file.h"
#include "images/mem_image.h"

static void store_mem(void* ext, uint32_t addr, uint8_t value) {
    mon_set_mem8(static_cast<monitor*>(ext), addr, value);
}

static uint8_t fetch_mem(void* ext, uint32_t addr) {
    return mon_get_mem8(static_cast<monitor*>(ext), addr);
}

static const char* format_name(int fmt) {
    static const char* const names[] = {"", "bin", "ihex", "mhex", "srec", "thex"};
    return fmt >= 0 && fmt <= 5 ? names[fmt] : "";
}

// File name and format; false (with the message printed) without a name.
static bool match_name_format(mon_scanner* s, char* name, int* fmt) {
    if (!mon_match_string(s, name)) {
        mon_error(s, "need a file name");
        return false;
    }
    if (!mon_match_format(s, fmt)) *fmt = mon_format_from_name(name);
    return true;
}

void mon_cmd_load(monitor* mon, mon_scanner* s) {
    char name[MON_LINE_MAX];
    int fmt;
    if (!match_name_format(s, name, &fmt)) return;
    uint32_t addr = 0, limit = 0;
    if (fmt == MON_FMT_BIN) {
        if (!mon_match_addr(s, &addr)) {
            mon_error(s, "need an address");
            return;
        }
        mon_match_list(s, &limit);
    }
    if (!mon_at_end(s)) {
        mon_error(s, "syntax error");
        return;
    }
    FILE* f = std::fopen(name, "rb");
    if (!f) {
        console_print("can't open file (%s)\n", name);
        return;
    }
    int rc = 0;
    switch (fmt) {
    case MON_FMT_IHEX: rc = ihex_load(f, mon, store_mem); break;
    case MON_FMT_MHEX: rc = mhex_load(f, mon, store_mem); break;
    case MON_FMT_SREC: rc = srec_load(f, mon, store_mem); break;
    case MON_FMT_THEX: rc = thex_load(f, mon, store_mem); break;
    default: bin_load(f, mon, store_mem, addr, limit); break;
    }
    std::fclose(f);
    if (rc != 0) console_print("loading %s failed\n", format_name(fmt));
}

// A long save ends at an interrupt or terminate.
static bool stop_save(void* ext) { return mon_stopped(static_cast<monitor*>(ext)); }

// Through out_file, an existing file is replaced only when every byte
// reached the disk, so a failed save leaves the old file intact.
// A mistyped block list writes nothing either: a typo never replaces the
// old file with a partial one.
void mon_cmd_save(monitor* mon, mon_scanner* s) {
    char name[MON_LINE_MAX];
    int fmt;
    if (!match_name_format(s, name, &fmt)) return;
    out_file out;
    if (out_open(&out, name) != 0) {
        console_print("can't open file (%s): %s\n", name, out_reason(&out));
        return;
    }
    bool failed = mem_image_begin(out.stream, fmt) != 0;
    bool reported = false;
    uint32_t upper = 0;
    while (!mon_at_end(s)) {
        uint32_t addr, cnt;
        const char* missing = nullptr;
        if (!mon_match_addr(s, &addr)) missing = "need an address";
        else if (!mon_match_list(s, &cnt)) missing = "need a byte count";
        if (missing) {
            mon_error(s, missing);
            out_abort(&out);
            return;
        }
        int rc = 0;
        switch (fmt) {
        case MON_FMT_IHEX: rc = ihex_write(out.stream, mon, fetch_mem, addr, cnt, &upper, stop_save); break;
        case MON_FMT_MHEX: rc = mhex_write(out.stream, mon, fetch_mem, addr, cnt, stop_save); break;
        case MON_FMT_SREC: rc = srec_write(out.stream, mon, fetch_mem, addr, cnt, stop_save); break;
        case MON_FMT_THEX:
            rc = thex_write(out.stream, mon, fetch_mem, addr, cnt, stop_save);
            if (rc && !mon_stopped(mon)) {
                console_print("saving thex failed\n");
                reported = true;
            }
            break;
        default: rc = bin_write(out.stream, mon, fetch_mem, addr, cnt, stop_save); break;
        }
        if (rc) {
            failed = true;
            break;
        }
    }
    if (mem_image_end(out.stream, fmt) != 0) failed = true;
    if (failed) {
        // An interrupted save keeps the old file as well.
        out_abort(&out);
        if (!reported && !mon_stopped(mon)) console_print("can't write file (%s)\n", name);
        return;
    }
    if (out_commit(&out) != 0) console_print("can't write file (%s): %s\n", name, out_reason(&out));
}
