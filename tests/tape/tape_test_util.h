// Helpers for the tape tests: pulse lists written as (duration, level)
// pairs, temporary directories and whole-file reads.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "tape/tape_image.h"

using pulse_list = std::vector<std::pair<uint32_t, int>>;

inline pulse_list pulses_of(const tape_image* img) {
    pulse_list out;
    for (uint32_t i = 0; i < img->count; ++i)
        out.emplace_back(tape_pulse_duration(img->pulses[i]), tape_pulse_level(img->pulses[i]));
    return out;
}

inline tape_ptr image_of(uint32_t clock, const pulse_list& p) {
    tape_ptr img = tape_new();
    img->clock = clock;
    for (auto [d, l] : p) tape_add_pulse(img.get(), d, l);
    return img;
}

inline std::vector<uint8_t> file_bytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
        std::fclose(f);
    }
    return out;
}

inline void put_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline void put_file(const std::string& path, const std::string& text) {
    put_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::string as_text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A fresh directory under /tmp, removed with its files at the end.
struct temp_dir {
    std::string path;
    temp_dir() {
        char tmpl[] = "/tmp/tape-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~temp_dir() {
        std::string cmd = "rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

// Runs f with stderr captured; returns what was written.
template <class F>
std::string capture_stderr(F f) {
    std::fflush(stderr);
    FILE* tmp = std::tmpfile();
    int saved = dup(fileno(stderr));
    dup2(fileno(tmp), fileno(stderr));
    f();
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::string out;
    std::rewind(tmp);
    int c;
    while ((c = std::fgetc(tmp)) != EOF) out.push_back(char(c));
    std::fclose(tmp);
    return out;
}
