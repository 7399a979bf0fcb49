#include "common/drvopt.h"

#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// End of the item starting at p: the next single ':' or the terminating zero.
const char* item_end(const char* p) {
    while (*p) {
        if (p[0] == ':') {
            if (p[1] == ':') {
                p += 2;
                continue;
            }
            break;
        }
        ++p;
    }
    return p;
}

} // namespace

std::optional<std::string> opt_get_string(const char* str, const char* key) {
    if (!str || !key) return std::nullopt;
    size_t klen = std::strlen(key);
    const char* p = str;
    for (;;) {
        const char* end = item_end(p);
        const char* q = p;
        while (q < end && is_blank(*q)) ++q;
        if (size_t(end - q) >= klen && std::strncmp(q, key, klen) == 0) {
            const char* r = q + klen;
            while (r < end && is_blank(*r)) ++r;
            if (r < end && *r == '=') {
                ++r;
                while (r < end && is_blank(*r)) ++r;
                const char* e = end;
                while (e > r && is_blank(e[-1])) --e;
                std::string value;
                for (const char* s = r; s < e; ++s) {
                    value.push_back(*s);
                    if (s[0] == ':' && s + 1 < e && s[1] == ':') ++s;
                }
                return value;
            }
        }
        if (*end == '\0') return std::nullopt;
        p = end + 1;
    }
}

int opt_get_bool(const char* str, const char* key, int def) {
    auto v = opt_get_string(str, key);
    if (!v) return def;
    if (*v == "1" || *v == "true" || *v == "yes") return 1;
    if (*v == "0" || *v == "false" || *v == "no") return 0;
    return def;
}
