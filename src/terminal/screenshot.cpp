// Screenshots of the frame buffer: binary PPM, or PNG for a name that ends
// in .png.
#include <png.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "common/out_file.h"
#include "terminal/term.h"

static bool is_png_name(const char* name) {
    size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* ext = name + n - 4;
    return ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 'p' &&
           std::tolower(static_cast<unsigned char>(ext[2])) == 'n' &&
           std::tolower(static_cast<unsigned char>(ext[3])) == 'g';
}

// An 8-bit RGB PNG of the w x h pixels (3 bytes each) on `f`. libpng
// reports its errors by a long jump back here.
static bool write_png(FILE* f, const uint8_t* pixels, uint32_t w, uint32_t h) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;  // survives the long jump
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < h; y++) png_write_row(png, pixels + size_t{y} * w * 3);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return ok;
}

// The P6 header and the pixels.
static bool write_ppm(FILE* f, const term_device* term, size_t pixels) {
    bool ok = std::fprintf(f, "P6\n%u %u\n%u\n", term->buf_w, term->buf_h, 255u) > 0;
    if (ok && pixels != 0)
        ok = term->buf != nullptr && pixels <= term->buf_size && std::fwrite(term->buf.get(), 1, pixels, f) == pixels;
    return ok;
}

// Written through out_file, so a failed write (full disk) never leaves a
// truncated picture in place of an existing file.
int term_screenshot(term_device* term, const char* name) {
    char autoname[32];
    if (name == nullptr || name[0] == '\0') {
        std::snprintf(autoname, sizeof autoname, term->shot_png ? "orv%04u.png" : "orv%04u.ppm", term->shot_count);
        term->shot_count += 1;
        name = autoname;
    }
    size_t pixels = size_t{term->buf_w} * term->buf_h * 3;
    const bool png = is_png_name(name);
    // PNG has no empty image.
    if (png && (pixels == 0 || term->buf == nullptr || pixels > term->buf_size)) {
        std::fprintf(stderr, "*** screenshot failed (%s): no picture to write\n", name);
        return 1;
    }
    // Each failure is told once, with its reason: a key press gives no
    // other sign that nothing was written.
    out_file out;
    if (out_open(&out, name) == 0) {
        errno = 0;
        bool ok = png ? write_png(out.stream, term->buf.get(), term->buf_w, term->buf_h)
                      : write_ppm(out.stream, term, pixels);
        if (ok && out_commit(&out) == 0) return 0;
        if (!ok) out.err = errno;  // the destructor removes the temporary file
    }
    std::fprintf(stderr, "*** screenshot failed (%s): %s\n", name, out_reason(&out));
    return 1;
}
