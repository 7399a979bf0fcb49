// Where zxorv looks for the configuration file named by -c.
//
// A name with a '/' in it is a path and is used as given. A bare name
// (zx48.cfg, or zx48 for zx48.cfg) is looked up in the current directory,
// then among the configurations installed beside the program
// (<prefix>/share/zxorv/configs for <prefix>/bin/zxorv, and the configured
// installation prefix), then, for a program run from its build tree, in the
// checkout's configs/.
#pragma once

#include <string>
#include <vector>

// The directories searched for a bare name, in order; "" is the current
// directory. `exe` is the program's own path (empty when unknown).
std::vector<std::string> config_search_dirs(const std::string& exe);

// The first regular file NAME or NAME.cfg in `dirs` (each directory tried for
// both before the next); the name unchanged when it holds a '/' or nothing
// is found, so the caller's open reports the failure.
// When the name was found in the current directory and `shadowed` is
// given, it receives the file of that name the later directories hold
// (an installed configuration the local one hides), else "".
std::string config_find(const std::string& name, const std::vector<std::string>& dirs,
                        std::string* shadowed = nullptr);

// config_find with the directories of the running program.
std::string config_find(const std::string& name, std::string* shadowed = nullptr);
