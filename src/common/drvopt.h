// Options inside driver strings such as "sdl:lowpass=8000:wav=out.wav".
// Items are separated by single ':'; a "::" stands for ':' inside a value.
#pragma once
#include <optional>
#include <string>

// Value of the first item "key = value", or nullopt when no item has the key.
std::optional<std::string> opt_get_string(const char* str, const char* key);
// 1 for "1"/"true"/"yes", 0 for "0"/"false"/"no", otherwise def.
int opt_get_bool(const char* str, const char* key, int def);
