// Screenshots of the frame buffer: binary PPM, or PNG for a name that ends
// in .png.
#include <fcntl.h>
#include <png.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/term.h"

// Writes all of `data`, retrying short writes. False on any error.
static bool write_all(int fd, const uint8_t* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

static bool is_png_name(const char* name) {
    size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* ext = name + n - 4;
    return ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 'p' &&
           std::tolower(static_cast<unsigned char>(ext[2])) == 'n' &&
           std::tolower(static_cast<unsigned char>(ext[3])) == 'g';
}

// An 8-bit RGB PNG of the w x h pixels (3 bytes each) on `fd`, which it
// takes over and closes. libpng reports its errors by a long jump back here.
static bool write_png(int fd, const uint8_t* pixels, uint32_t w, uint32_t h) {
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return false;
    }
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
    bool done = ok;
    if (std::fflush(f) != 0 || std::ferror(f)) done = false;
    if (std::fclose(f) != 0) done = false;
    return done;
}

// The P6 header and the pixels on `fd`, which it closes.
static bool write_ppm(int fd, const term_device* term, size_t pixels) {
    char header[48];
    int hlen = std::snprintf(header, sizeof header, "P6\n%u %u\n%u\n", term->buf_w, term->buf_h, 255u);
    bool ok = write_all(fd, reinterpret_cast<const uint8_t*>(header), static_cast<size_t>(hlen));
    if (ok && pixels != 0) ok = term->buf != nullptr && pixels <= term->buf_size && write_all(fd, term->buf.get(), pixels);
    if (::close(fd) != 0) ok = false;
    return ok;
}

// The image goes to a temporary file in the target's directory that replaces
// the target only once it is complete, so a failed write (full disk) never
// leaves a truncated picture in place of an existing file.
int term_screenshot(term_device* term, const char* name) {
    char autoname[32];
    if (name == nullptr || name[0] == '\0') {
        std::snprintf(autoname, sizeof autoname, term->shot_png ? "orv%04u.png" : "orv%04u.ppm", term->shot_count);
        term->shot_count += 1;
        name = autoname;
    }
    std::string tmp = std::string(name) + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return 1;
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    size_t pixels = size_t{term->buf_w} * term->buf_h * 3;
    bool ok;
    if (is_png_name(name)) {
        // PNG has no empty image.
        ok = pixels != 0 && term->buf != nullptr && pixels <= term->buf_size;
        if (ok) ok = write_png(fd, term->buf.get(), term->buf_w, term->buf_h);
        else ::close(fd);
    } else {
        ok = write_ppm(fd, term, pixels);
    }
    if (ok && ::rename(tmp.c_str(), name) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return 1;
    }
    return 0;
}
