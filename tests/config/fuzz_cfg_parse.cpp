// libFuzzer entry: the configuration language on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/cfg.h"
#include "config/cfg_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = std::freopen("/dev/null", "w", stderr) != nullptr;
    (void)quiet;
    auto root = cfg_section_new(nullptr);
    FILE* f = std::tmpfile();
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    cfg_parse_file(root.get(), f, "fuzz.cfg");
    std::fclose(f);
    std::string text(reinterpret_cast<const char*>(data), size);
    auto root2 = cfg_section_new(nullptr);
    cfg_parse_string(root2.get(), text.c_str());
    return 0;
}
