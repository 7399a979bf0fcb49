// Memory image readers and writers.
#include "images/mem_image.h"

#include "common/out_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- reading --------------------------------------------------------------

int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two hex digits as a byte; -1 when they are not there (a line end, the end
// of the file or anything else).
int read_byte(FILE* f) {
    int h = hex_digit(std::fgetc(f));
    if (h < 0) return -1;
    int l = hex_digit(std::fgetc(f));
    if (l < 0) return -1;
    return h * 16 + l;
}

// Consumes the rest of a line, its end included (LF, CR or CR LF; a CR LF
// leaves an empty line behind, which every reader skips).
void skip_line(FILE* f) {
    for (;;) {
        int c = std::fgetc(f);
        if (c == EOF || c == '\n' || c == '\r') return;
    }
}

// Reads up to the next line that starts with the mark; false at the end of
// the file. The mark itself is consumed.
bool next_record(FILE* f, int mark) {
    for (;;) {
        int c = std::fgetc(f);
        if (c == EOF) return false;
        if (c == mark) return true;
        if (c != '\n' && c != '\r') skip_line(f);
    }
}

// Reads n bytes into buf, adding them to *sum; false when one is missing.
bool read_bytes(FILE* f, uint8_t* buf, int n, uint32_t* sum) {
    for (int i = 0; i < n; ++i) {
        int b = read_byte(f);
        if (b < 0) return false;
        buf[i] = uint8_t(b);
        *sum += uint32_t(b);
    }
    return true;
}

// Result of a record that is cut short or not hex: reading ends. Such a
// record means the file is damaged, so the load fails; the bytes before it
// stay stored.
constexpr int bad_record = 1;

} // namespace

int ihex_load(FILE* f, void* ext, mem_store8_fn store8) {
    uint32_t base = 0;
    bool segmented = false;
    uint8_t rec[4 + 255 + 1];
    while (next_record(f, ':')) {
        uint32_t sum = 0;
        if (!read_bytes(f, rec, 4, &sum)) return bad_record;
        int count = rec[0];
        if (!read_bytes(f, rec + 4, count + 1, &sum)) return bad_record;
        if ((sum & 0xFF) != 0) return 1;  // checksum
        uint32_t addr = uint32_t(rec[1]) << 8 | rec[2];
        const uint8_t* data = rec + 4;
        switch (rec[3]) {
        case 0x00:
            for (int j = 0; j < count; ++j) {
                uint32_t a = segmented ? base + ((addr + uint32_t(j)) & 0xFFFF)
                                       : base + addr + uint32_t(j);
                store8(ext, a, data[j]);
            }
            break;
        case 0x01:
            return 0;
        case 0x02:
            if (count != 2) return 1;
            base = (uint32_t(data[0]) << 8 | data[1]) * 16;
            segmented = true;
            break;
        case 0x04:
            if (count != 2) return 1;
            base = (uint32_t(data[0]) << 8 | data[1]) << 16;
            segmented = false;
            break;
        default:
            break;
        }
        skip_line(f);
    }
    return 0;
}

int mhex_load(FILE* f, void* ext, mem_store8_fn store8) {
    uint32_t records = 0;  // data records of the current section
    uint8_t rec[3 + 255];
    uint8_t check[2];
    while (next_record(f, ';')) {
        uint32_t sum = 0;
        uint32_t unused = 0;
        if (!read_bytes(f, rec, 3, &sum)) return records ? 1 : 0;
        int count = rec[0];
        if (!read_bytes(f, rec + 3, count, &sum) || !read_bytes(f, check, 2, &unused))
            return records ? 1 : 0;
        if ((sum & 0xFFFF) != (uint32_t(check[0]) << 8 | check[1])) return 1;
        uint32_t addr = uint32_t(rec[1]) << 8 | rec[2];
        if (count == 0) {
            if (addr != (records & 0xFFFF)) return 1;
            records = 0;
        } else {
            for (int j = 0; j < count; ++j) store8(ext, addr + uint32_t(j), rec[3 + j]);
            ++records;
        }
        skip_line(f);
    }
    return records ? 1 : 0;
}

int srec_load(FILE* f, void* ext, mem_store8_fn store8) {
    static const int addr_len[16] = {2, 2, 3, 4, 2, 2, 2, 4, 3, 2, 2, 2, 2, 2, 2, 2};
    uint8_t rec[1 + 255];
    while (next_record(f, 'S')) {
        int c = std::fgetc(f);
        int type = hex_digit(c);
        if (type < 0) {
            if (c != '\n' && c != '\r' && c != EOF) skip_line(f);
            continue;
        }
        uint32_t sum = 0;
        if (!read_bytes(f, rec, 1, &sum)) return bad_record;
        int count = rec[0];
        int alen = addr_len[type];
        if (count < alen + 1) return 0;
        if (!read_bytes(f, rec + 1, count, &sum)) return bad_record;
        // The checksum byte makes the total 0xFF.
        if ((sum & 0xFF) != 0xFF) return 1;
        uint32_t addr = 0;
        for (int i = 0; i < alen; ++i) addr = addr << 8 | rec[1 + i];
        const uint8_t* data = rec + 1 + alen;
        int n = count - alen - 1;
        if (type >= 1 && type <= 3) {
            for (int i = 0; i < n; ++i) store8(ext, addr + uint32_t(i), data[i]);
        } else if (type >= 7 && type <= 9) {
            return 0;
        }
        skip_line(f);
    }
    return 0;
}

namespace {

// Running sums of a thex record: s1 of the bytes, s2 of s1 after each.
struct thex_sum {
    uint32_t s1 = 0, s2 = 0;
    void add(uint8_t b) {
        s1 = (s1 + b) & 0xFF;
        s2 = (s2 + s1) & 0xFF;
    }
    uint32_t value() const { return s2 << 8 | ((s2 + s1) & 0xFF); }
};

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

} // namespace

int thex_load(FILE* f, void* ext, mem_store8_fn store8) {
    uint32_t cur = 0;
    uint32_t seg = 0;
    uint8_t rec[2 + 255];
    uint8_t check[2];
    while (next_record(f, 'T')) {
        uint32_t unused = 0;
        if (!read_bytes(f, rec, 2, &unused)) return bad_record;
        int len = rec[1];
        if (!read_bytes(f, rec + 2, len, &unused) || !read_bytes(f, check, 2, &unused))
            return bad_record;
        thex_sum sum;
        for (int i = 0; i < 2 + len; ++i) sum.add(rec[i]);
        if (sum.value() != be16(check)) return 1;
        const uint8_t* data = rec + 2;
        switch (rec[0]) {
        case 0x00:
            for (int i = 0; i < len; ++i) store8(ext, seg + cur + uint32_t(i), data[i]);
            cur += uint32_t(len);
            break;
        case 0x01:
        case 0xFF:
            break;
        case 0x02:
            if (len < 2) return 1;
            cur = be16(data);
            seg = 0;
            break;
        case 0x03:
            if (len < 2 || be16(data) != (cur & 0xFFFF) || seg != 0) return 1;
            break;
        case 0x04:
            if (len < 4) return 1;
            cur = be32(data);
            seg = 0;
            break;
        case 0x05:
            if (len < 4 || be32(data) != cur || seg != 0) return 1;
            break;
        case 0x06:
            if (len < 4) return 1;
            seg = be16(data) * 16;
            cur = be16(data + 2);
            break;
        case 0x07:
            if (len < 4 || be16(data + 2) != (cur & 0xFFFF) || be16(data) * 16 != seg) return 1;
            break;
        case 0xFE:
            return 0;
        default:
            return 1;
        }
        skip_line(f);
    }
    return 0;
}

uint32_t bin_load(FILE* f, void* ext, mem_store8_fn store8, uint32_t addr, uint32_t limit) {
    uint32_t n = 0;
    while (limit == 0 || n < limit) {
        int c = std::fgetc(f);
        if (c == EOF) break;
        store8(ext, addr + n, uint8_t(c));
        ++n;
        if (n == 0) break;  // wrapped after 4 GiB
    }
    return n;
}

// ---- writing --------------------------------------------------------------

namespace {

const char hex_chars[] = "0123456789ABCDEF";

// Collects one line and writes it at once.
struct line_out {
    char buf[2 + 2 * (2 + 4 + 16 + 2) + 2];
    int n = 0;
    void ch(char c) { buf[n++] = c; }
    void byte(uint32_t b) {
        ch(hex_chars[(b >> 4) & 15]);
        ch(hex_chars[b & 15]);
    }
    bool write(FILE* f) {
        ch('\n');
        return std::fwrite(buf, 1, size_t(n), f) == size_t(n);
    }
};

uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t m = a < b ? a : b;
    return m < c ? m : c;
}

bool thex_record(FILE* f, uint8_t type, const uint8_t* data, uint32_t len) {
    line_out l;
    thex_sum sum;
    l.ch('T');
    l.byte(type);
    l.byte(len);
    sum.add(type);
    sum.add(uint8_t(len));
    for (uint32_t i = 0; i < len; ++i) {
        l.byte(data[i]);
        sum.add(data[i]);
    }
    uint32_t v = sum.value();
    l.byte(v >> 8);
    l.byte(v & 0xFF);
    return l.write(f);
}

} // namespace

namespace {

// Every 256 records of 16 bytes, the caller may end a long block.
bool stopped(mem_stop_fn stop, void* ext, uint32_t records) {
    return stop && records % 256 == 0 && records != 0 && stop(ext);
}

}  // namespace

int ihex_write(FILE* f, void* ext, mem_fetch8_fn fetch8, uint32_t addr, uint32_t count,
               uint32_t* upper, mem_stop_fn stop) {
    uint32_t file_start = 0;
    if (!upper) upper = &file_start;
    bool ok = true;
    for (uint32_t records = 0; count > 0; ++records) {
        if (stopped(stop, ext, records)) return 1;
        // Records of 16 bytes from the block start; one that runs past a
        // 64 KiB boundary is announced by the upper bits of its start.
        uint32_t n = count < 16 ? count : 16;
        uint32_t hi = addr >> 16;
        if (hi != *upper) {
            line_out l;
            l.ch(':');
            l.byte(2);
            l.byte(0);
            l.byte(0);
            l.byte(4);
            l.byte(hi >> 8);
            l.byte(hi & 0xFF);
            l.byte((0u - (2 + 4 + (hi >> 8) + (hi & 0xFF))) & 0xFF);
            ok = l.write(f) && ok;
            *upper = hi;
        }
        line_out l;
        l.ch(':');
        uint32_t sum = n + ((addr >> 8) & 0xFF) + (addr & 0xFF);
        l.byte(n);
        l.byte((addr >> 8) & 0xFF);
        l.byte(addr & 0xFF);
        l.byte(0);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b = fetch8(ext, addr + i);
            sum += b;
            l.byte(b);
        }
        l.byte((0u - sum) & 0xFF);
        ok = l.write(f) && ok;
        addr += n;
        count -= n;
    }
    return ok ? 0 : 1;
}

int mhex_write(FILE* f, void* ext, mem_fetch8_fn fetch8, uint32_t addr, uint32_t count, mem_stop_fn stop) {
    bool ok = true;
    uint32_t a = addr & 0xFFFF;
    uint32_t records = 0;
    while (count > 0) {
        if (stopped(stop, ext, records)) return 1;
        uint32_t n = min3(16, count, 0x10000 - a);
        line_out l;
        l.ch(';');
        uint32_t sum = n + (a >> 8) + (a & 0xFF);
        l.byte(n);
        l.byte(a >> 8);
        l.byte(a & 0xFF);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b = fetch8(ext, (a + i) & 0xFFFF);
            sum += b;
            l.byte(b);
        }
        l.byte((sum >> 8) & 0xFF);
        l.byte(sum & 0xFF);
        ok = l.write(f) && ok;
        ++records;
        a = (a + n) & 0xFFFF;
        count -= n;
    }
    records &= 0xFFFF;
    line_out l;
    l.ch(';');
    l.byte(0);
    l.byte(records >> 8);
    l.byte(records & 0xFF);
    uint32_t sum = (records >> 8) + (records & 0xFF);
    l.byte(sum >> 8);
    l.byte(sum & 0xFF);
    ok = l.write(f) && ok;
    return ok ? 0 : 1;
}

int srec_write(FILE* f, void* ext, mem_fetch8_fn fetch8, uint32_t addr, uint32_t count, mem_stop_fn stop) {
    bool ok = true;
    for (uint32_t records = 0; count > 0; ++records) {
        if (stopped(stop, ext, records)) return 1;
        uint32_t n = count < 16 ? count : 16;
        int type = addr < 0x10000 ? 1 : addr < 0x1000000 ? 2 : 3;
        uint32_t alen = uint32_t(type) + 1;
        line_out l;
        l.ch('S');
        l.ch(char('0' + type));
        uint32_t cnt = alen + n + 1;
        uint32_t sum = cnt;
        l.byte(cnt);
        for (uint32_t i = alen; i-- > 0;) {
            uint32_t b = (addr >> (8 * i)) & 0xFF;
            sum += b;
            l.byte(b);
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b = fetch8(ext, addr + i);
            sum += b;
            l.byte(b);
        }
        l.byte(~sum & 0xFF);
        ok = l.write(f) && ok;
        addr += n;
        count -= n;
    }
    return ok ? 0 : 1;
}

int thex_write(FILE* f, void* ext, mem_fetch8_fn fetch8, uint32_t addr, uint32_t count, mem_stop_fn stop) {
    uint8_t buf[16];
    auto put32 = [&](uint32_t v) {
        buf[0] = uint8_t(v >> 24);
        buf[1] = uint8_t(v >> 16);
        buf[2] = uint8_t(v >> 8);
        buf[3] = uint8_t(v);
    };
    bool ok;
    put32(addr);
    if (addr < 0x10000) ok = thex_record(f, 0x02, buf + 2, 2);
    else ok = thex_record(f, 0x04, buf, 4);
    uint32_t a = addr;
    for (uint32_t records = 0; ok && count > 0; ++records) {
        if (stopped(stop, ext, records)) return 1;
        uint32_t n = count < 16 ? count : 16;
        for (uint32_t i = 0; i < n; ++i) buf[i] = fetch8(ext, a + i);
        ok = thex_record(f, 0x00, buf, n);
        a += n;
        count -= n;
    }
    if (!ok) return 1;
    put32(a);
    if (a < 0x10000) ok = thex_record(f, 0x03, buf + 2, 2);
    else ok = thex_record(f, 0x05, buf, 4);
    return ok ? 0 : 1;
}

int bin_write(FILE* f, void* ext, mem_fetch8_fn fetch8, uint32_t addr, uint32_t count, mem_stop_fn stop) {
    uint8_t buf[256];
    for (uint32_t chunks = 0; count > 0; chunks += 16) {
        if (stopped(stop, ext, chunks)) return 1;
        uint32_t n = count < sizeof buf ? count : uint32_t(sizeof buf);
        for (uint32_t i = 0; i < n; ++i) buf[i] = fetch8(ext, addr + i);
        if (std::fwrite(buf, 1, n, f) != n) return 1;
        addr += n;
        count -= n;
    }
    return 0;
}

int mem_image_begin(FILE* f, int format) {
    if (format == MEM_FMT_THEX) return std::fputs("TFF00FEFD\n", f) < 0 ? 1 : 0;
    return 0;
}

int mem_image_end(FILE* f, int format) {
    const char* rec = nullptr;
    if (format == MEM_FMT_IHEX) rec = ":00000001FF\n";
    else if (format == MEM_FMT_SREC) rec = "S9030000FC\n";
    else if (format == MEM_FMT_THEX) rec = "TFE00FCFA\n";
    if (!rec) return 0;
    return std::fputs(rec, f) < 0 ? 1 : 0;
}

int mem_image_load(FILE* f, int format, void* ext, mem_store8_fn store8, uint32_t addr,
                   uint32_t limit) {
    switch (format) {
    case MEM_FMT_BIN:
        bin_load(f, ext, store8, addr, limit);
        return std::ferror(f) ? 1 : 0;
    case MEM_FMT_IHEX:
        return ihex_load(f, ext, store8);
    case MEM_FMT_MHEX:
        return mhex_load(f, ext, store8);
    case MEM_FMT_SREC:
        return srec_load(f, ext, store8);
    case MEM_FMT_THEX:
        return thex_load(f, ext, store8);
    default:
        return 1;
    }
}

int mem_format_for_load(const char* format, const char* path) {
    if (!format) format = "auto";
    if (!std::strcmp(format, "ihex")) return MEM_FMT_IHEX;
    if (!std::strcmp(format, "mhex")) return MEM_FMT_MHEX;
    if (!std::strcmp(format, "srec")) return MEM_FMT_SREC;
    if (!std::strcmp(format, "thex")) return MEM_FMT_THEX;
    if (!std::strcmp(format, "binary")) return MEM_FMT_BIN;
    if (std::strcmp(format, "auto") || !path) return MEM_FMT_NONE;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return MEM_FMT_NONE;
    const char* ext = dot + 1;
    struct {
        const char* ext;
        int format;
    } static const table[] = {
        {"ihex", MEM_FMT_IHEX}, {"ihx", MEM_FMT_IHEX}, {"mhex", MEM_FMT_MHEX},
        {"srec", MEM_FMT_SREC}, {"thex", MEM_FMT_THEX}, {"bin", MEM_FMT_BIN},
        {"rom", MEM_FMT_BIN},
    };
    for (const auto& e : table)
        if (!strcasecmp(ext, e.ext)) return e.format;
    return MEM_FMT_NONE;
}

int mem_image_save(const char* path, int format, void* ext, mem_fetch8_fn fetch8,
                   const mem_block_spec* blocks, uint32_t nblocks) {
    if (format < MEM_FMT_BIN || format > MEM_FMT_THEX) return 1;
    out_file out;
    if (out_open(&out, path)) return 1;
    int err = mem_image_begin(out.stream, format);
    uint32_t upper = 0;
    for (uint32_t i = 0; i < nblocks && !err; ++i) {
        const mem_block_spec& b = blocks[i];
        switch (format) {
        case MEM_FMT_BIN: err = bin_write(out.stream, ext, fetch8, b.addr, b.count); break;
        case MEM_FMT_IHEX: err = ihex_write(out.stream, ext, fetch8, b.addr, b.count, &upper); break;
        case MEM_FMT_MHEX: err = mhex_write(out.stream, ext, fetch8, b.addr, b.count); break;
        case MEM_FMT_SREC: err = srec_write(out.stream, ext, fetch8, b.addr, b.count); break;
        case MEM_FMT_THEX: err = thex_write(out.stream, ext, fetch8, b.addr, b.count); break;
        }
    }
    if (!err) err = mem_image_end(out.stream, format);
    if (err) return 1;  // the destructor removes the temporary file
    return out_commit(&out);
}
