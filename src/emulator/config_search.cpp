#include "emulator/config_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

// Set by the build: the configurations' directory relative to the program's
// own directory once installed, the same as an absolute path for the
// configured prefix, the build tree, and the checkout's configs/.
#ifndef ZX_CONFIGS_FROM_BIN
#define ZX_CONFIGS_FROM_BIN "../share/zxorv/configs"
#endif
#ifndef ZX_CONFIGS_INSTALLED
#define ZX_CONFIGS_INSTALLED ""
#endif
#ifndef ZX_BUILD_TREE
#define ZX_BUILD_TREE ""
#endif
#ifndef ZX_CONFIGS_SOURCE
#define ZX_CONFIGS_SOURCE ""
#endif

namespace {

bool is_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void add_dir(std::vector<std::string>& dirs, const std::string& d) {
    if (d.empty()) return;
    for (const std::string& x : dirs)
        if (x == d) return;
    dirs.push_back(d);
}

std::string self_path() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

} // namespace

std::vector<std::string> config_search_dirs(const std::string& exe) {
    std::vector<std::string> dirs{""};
    std::string bin;
    size_t slash = exe.rfind('/');
    if (slash != std::string::npos) bin = exe.substr(0, slash);
    if (!bin.empty())
        add_dir(dirs, (std::filesystem::path(bin) / ZX_CONFIGS_FROM_BIN).lexically_normal().string());
    add_dir(dirs, ZX_CONFIGS_INSTALLED);
    // The program's own path has its links resolved; so must the tree's.
    std::string tree = ZX_BUILD_TREE;
    std::error_code ec;
    if (!tree.empty()) {
        std::string real = std::filesystem::weakly_canonical(tree, ec).string();
        if (!ec) tree = real;
    }
    if (!tree.empty() && exe.compare(0, tree.size() + 1, tree + "/") == 0)
        add_dir(dirs, ZX_CONFIGS_SOURCE);
    return dirs;
}

std::string config_find(const std::string& name, const std::vector<std::string>& dirs, std::string* shadowed) {
    if (shadowed) shadowed->clear();
    if (name.empty() || name.find('/') != std::string::npos) return name;
    bool has_ext = name.size() > 4 && name.compare(name.size() - 4, 4, ".cfg") == 0;
    auto in_dir = [&](const std::string& d) -> std::string {
        std::string base = d.empty() ? name : d + "/" + name;
        if (is_file(base)) return base;
        if (!has_ext && is_file(base + ".cfg")) return base + ".cfg";
        return {};
    };
    for (size_t i = 0; i < dirs.size(); ++i) {
        std::string found = in_dir(dirs[i]);
        if (found.empty()) continue;
        if (shadowed && dirs[i].empty())
            for (size_t j = i + 1; j < dirs.size() && shadowed->empty(); ++j) *shadowed = in_dir(dirs[j]);
        return found;
    }
    return name;
}

std::string config_find(const std::string& name, std::string* shadowed) {
    return config_find(name, config_search_dirs(self_path()), shadowed);
}
