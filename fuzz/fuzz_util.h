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

// A broken expectation: the report names it (visible when the target runs
// on the saved input without -close_fd_mask).
#define FUZZ_CHECK(cond)                                                           \
    do {                                                                           \
        if (!(cond)) {                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                          \
        }                                                                          \
    } while (0)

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

// An output stream for a writer, read back after close() through data()
// and size(). A temporary file, because some writers seek back to fill in
// a header (a memory stream's size would then be the position).
struct fuzz_out {
    FILE* f = std::tmpfile();
    std::string bytes;
    ~fuzz_out() { close(); }
    void close() {
        if (!f) return;
        std::rewind(f);
        char b[65536];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) bytes.append(b, n);
        std::fclose(f);
        f = nullptr;
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes.data()); }
    size_t size() const { return bytes.size(); }
};

inline std::string fuzz_read_file(const std::string& name) {
    std::string s;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
        std::fclose(f);
    }
    return s;
}
