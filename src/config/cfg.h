// The configuration tree: named sections holding ordered child sections and
// ordered named values (none, unsigned 32-bit integer or string).
//
// Names are not unique and keep their creation order; a lookup without an
// index takes the first one. A section owns its children, its values and
// the siblings that follow it (`next`), so dropping the root's unique_ptr
// frees the whole tree. Lookups take paths of components `name`,
// `name[N]`, `name[+]` (a new one) and `name[-]` (the last one), joined by
// '.'; after a `]` the '.' is optional. Getters return their default when
// the section is null, the value is missing or holds another type.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

enum : int { CFG_NONE = 0, CFG_INT = 1, CFG_STR = 2 };

struct cfg_value {
    std::unique_ptr<cfg_value> next;  // next value of the same section
    std::string name;
    int type = CFG_NONE;
    uint32_t u32 = 0;  // payload of CFG_INT
    std::string str;   // payload of CFG_STR (no NUL inside)

    cfg_value() = default;
    cfg_value(const cfg_value&) = delete;
    cfg_value& operator=(const cfg_value&) = delete;
    ~cfg_value();  // frees the chain behind it without recursion
};

struct cfg_section {
    std::unique_ptr<cfg_section> next;  // next sibling, in creation order
    cfg_section* parent = nullptr;      // null for the root
    std::string name;                   // "" for the root
    std::unique_ptr<cfg_section> first_child;
    cfg_section* last_child = nullptr;
    std::unique_ptr<cfg_value> first_value;
    cfg_value* last_value = nullptr;

    cfg_section() = default;
    cfg_section(const cfg_section&) = delete;
    cfg_section& operator=(const cfg_section&) = delete;
    ~cfg_section();  // frees siblings behind it and all children, without recursion
};

// New unlinked section (a null name gives ""); null when out of memory.
std::unique_ptr<cfg_section> cfg_section_new(const char* name);
// Frees the section, the siblings that follow it and everything below.
void cfg_section_free(std::unique_ptr<cfg_section> section);

// Appends a CFG_NONE value of that name to the section and returns it;
// null when the section is null or memory runs out. (A value that belongs
// to no section is simply a local cfg_value.)
cfg_value* cfg_value_new(cfg_section* section, const char* name);

// First child section with that name, or null. Never creates.
cfg_section* cfg_find_section(cfg_section* section, const char* name);
// First sibling after the section with that name, or null.
cfg_section* cfg_next_section(cfg_section* section, const char* name);
// First value of the section with that name, or null; and the next value
// after `value` with the same name. For repeatable keys such as `path`.
cfg_value* cfg_find_value(cfg_section* section, const char* name);
cfg_value* cfg_next_value(cfg_value* value);

// The n-th (0-based) child section of that name; with `create`, appends
// sections of that name until it exists. Null otherwise.
cfg_section* cfg_child_nth(cfg_section* section, const char* name, uint32_t n, bool create);

// Finds, or with `create` creates, a value by path. A `[+]` component
// always appends, also without `create`. With `create`, a path that is a
// single plain name always appends a new value, while a dotted or indexed
// path addresses an existing one. Null for a null section, an empty or
// invalid path, or an absent value that may not be created.
cfg_value* cfg_value_path(cfg_section* section, const char* path, bool create);

// True when the text is a well-formed path.
bool cfg_path_valid(const char* path);

// Finds or creates a section by path (for section blocks). A path of one
// plain name always appends a new section; otherwise a plain name takes the
// first existing one. Null for an invalid path or when out of memory.
cfg_section* cfg_section_path(cfg_section* section, const char* path);

// Merging what a parse added into what was there before it. The mark is
// taken before the parse; cfg_merge_added then folds every section added
// after the mark into the earlier section of the same name and position
// (the first added `cassette` into the first earlier `cassette`, and so on),
// key by key: an added value replaces the earlier value of its name, so a
// later assignment wins. Sections named in `lists` (items such as memory
// blocks) and values named in `repeatable` (such as search paths) are kept
// as added. Both lists end with a null pointer.
struct cfg_mark {
    cfg_section* last_child = nullptr;
    cfg_value* last_value = nullptr;
};
struct cfg_merge_rules {
    const char* const* lists = nullptr;
    const char* const* repeatable = nullptr;
};
cfg_mark cfg_mark_of(const cfg_section* section);
void cfg_merge_added(cfg_section* section, cfg_mark mark, const cfg_merge_rules& rules);

// Gives dst the type and payload of src (a string is copied); any other
// type makes dst CFG_NONE.
void cfg_value_copy(cfg_value* dst, const cfg_value* src);

// Typed getters: look the path up without creating; the default when the
// section is null, the value is missing or has the wrong type.
uint32_t cfg_get_uint32(cfg_section* section, const char* path, uint32_t def);
uint16_t cfg_get_uint16(cfg_section* section, const char* path, uint16_t def);
// The value as a 32-bit two's complement number, accepted in -32767..32767;
// the word 0x80000000 reads as 0.
int16_t cfg_get_sint16(cfg_section* section, const char* path, int16_t def);
bool cfg_get_bool(cfg_section* section, const char* path, bool def);
// Borrowed pointer, valid while the tree lives; an integer gives the default.
const char* cfg_get_string(cfg_section* section, const char* path, const char* def);
