// Helpers shared by the fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// A read-only stream over the input (a temporary file when it is empty:
// fmemopen refuses a zero-length buffer).
inline FILE* fuzz_stream(const uint8_t* data, size_t size) {
    if (size == 0) return std::tmpfile();
    return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

// A private directory for the files a target writes, removed at exit.
struct fuzz_dir {
    std::string path;
    fuzz_dir() {
        char t[] = "/tmp/zxfuzzXXXXXX";
        if (mkdtemp(t)) path = t;
    }
    ~fuzz_dir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

// Writes the input to a file; false on failure.
inline bool fuzz_write_file(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// A growing in-memory output stream: open, write, then read back with
// fuzz_stream(data(), size()) after close().
struct fuzz_out {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = nullptr;
    fuzz_out() { f = open_memstream(&buf, &len); }
    ~fuzz_out() {
        close();
        std::free(buf);
    }
    void close() {
        if (f) std::fclose(f);
        f = nullptr;
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(buf); }
    size_t size() const { return len; }
};
