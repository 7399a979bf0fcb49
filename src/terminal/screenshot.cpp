// PPM screenshots of the frame buffer.
#include <cstdio>

#include "common/out_file.h"
#include "terminal/term.h"

// Written through out_file, so a failed write (full disk) never leaves a
// truncated picture in place of an existing file.
int term_screenshot(term_device* term, const char* name) {
    char autoname[32];
    if (name == nullptr || name[0] == '\0') {
        std::snprintf(autoname, sizeof autoname, "orv%04u.ppm", term->shot_count);
        term->shot_count += 1;
        name = autoname;
    }
    out_file out;
    if (out_open(&out, name)) return 1;
    size_t pixels = size_t{term->buf_w} * term->buf_h * 3;
    bool ok = std::fprintf(out.stream, "P6\n%u %u\n%u\n", term->buf_w, term->buf_h, 255u) > 0;
    if (ok && pixels != 0)
        ok = term->buf != nullptr && pixels <= term->buf_size &&
             std::fwrite(term->buf.get(), 1, pixels, out.stream) == pixels;
    if (!ok) return 1;  // the destructor removes the temporary file
    return out_commit(&out) ? 1 : 0;
}
