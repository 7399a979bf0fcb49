#include <cstring>

#include "common/message.h"

bool msg_name_matches(const char* entry, const char* name) {
    if (!entry || !name) return false;
    for (const char* p = entry; p; p = std::strchr(p, '.')) {
        if (*p == '.') ++p;
        if (std::strcmp(p, name) == 0) return true;
    }
    return false;
}
