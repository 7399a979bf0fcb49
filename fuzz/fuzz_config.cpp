// The configuration language on arbitrary bytes, from a stream and from a
// string.
#include <string>

#include "config/cfg.h"
#include "config/cfg_parse.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto root = cfg_section_new(nullptr);
    if (FILE* f = fuzz_stream(data, size)) {
        cfg_parse_file(root.get(), f, "fuzz.cfg");
        std::fclose(f);
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    auto root2 = cfg_section_new(nullptr);
    cfg_parse_string(root2.get(), text.c_str());
    return 0;
}
