// Configuration tree: records, path lookup and typed getters.
#include "config/cfg.h"

#include <algorithm>
#include <vector>

#include <cstring>
#include <new>
#include <string_view>

cfg_value::~cfg_value() {
    // Unlink the chain first so that each value dies with no successor.
    std::unique_ptr<cfg_value> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
}

cfg_section::~cfg_section() {
    // Flatten siblings and children into one chain and free it front to
    // back; every section then dies with neither successor nor children.
    std::unique_ptr<cfg_section> work = std::move(next);
    if (first_child) {
        last_child->next = std::move(work);
        work = std::move(first_child);
    }
    while (work) {
        std::unique_ptr<cfg_section> s = std::move(work);
        work = std::move(s->next);
        if (s->first_child) {
            s->last_child->next = std::move(work);
            work = std::move(s->first_child);
        }
    }
}

std::unique_ptr<cfg_section> cfg_section_new(const char* name) {
    std::unique_ptr<cfg_section> s(new (std::nothrow) cfg_section);
    if (!s) return nullptr;
    try {
        if (name) s->name = name;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return s;
}

void cfg_section_free(std::unique_ptr<cfg_section> section) { section.reset(); }

namespace {

cfg_value* value_append(cfg_section* section, std::string_view name) {
    std::unique_ptr<cfg_value> v(new (std::nothrow) cfg_value);
    if (!v) return nullptr;
    try {
        v->name = name;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    cfg_value* raw = v.get();
    if (section->last_value) section->last_value->next = std::move(v);
    else section->first_value = std::move(v);
    section->last_value = raw;
    return raw;
}

cfg_section* section_append(cfg_section* parent, std::string_view name) {
    std::unique_ptr<cfg_section> s(new (std::nothrow) cfg_section);
    if (!s) return nullptr;
    try {
        s->name = name;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    s->parent = parent;
    cfg_section* raw = s.get();
    if (parent->last_child) parent->last_child->next = std::move(s);
    else parent->first_child = std::move(s);
    parent->last_child = raw;
    return raw;
}

// Creating by index appends every missing entry up to it; a bound keeps a
// stray huge index from exhausting memory.
constexpr uint32_t max_created_index = 65535;

cfg_section* child_nth(cfg_section* section, std::string_view name, uint32_t n, bool create) {
    uint32_t seen = 0;
    for (cfg_section* c = section->first_child.get(); c; c = c->next.get()) {
        if (c->name == name) {
            if (seen == n) return c;
            ++seen;
        }
    }
    if (!create || n > max_created_index) return nullptr;
    cfg_section* s = nullptr;
    while (seen <= n) {
        s = section_append(section, name);
        if (!s) return nullptr;
        ++seen;
    }
    return s;
}

cfg_section* child_last(cfg_section* section, std::string_view name) {
    cfg_section* last = nullptr;
    for (cfg_section* c = section->first_child.get(); c; c = c->next.get())
        if (c->name == name) last = c;
    return last;
}

cfg_value* value_nth(cfg_section* section, std::string_view name, uint32_t n, bool create) {
    uint32_t seen = 0;
    for (cfg_value* v = section->first_value.get(); v; v = v->next.get()) {
        if (v->name == name) {
            if (seen == n) return v;
            ++seen;
        }
    }
    if (!create || n > max_created_index) return nullptr;
    cfg_value* v = nullptr;
    while (seen <= n) {
        v = value_append(section, name);
        if (!v) return nullptr;
        ++seen;
    }
    return v;
}

cfg_value* value_last(cfg_section* section, std::string_view name) {
    cfg_value* last = nullptr;
    for (cfg_value* v = section->first_value.get(); v; v = v->next.get())
        if (v->name == name) last = v;
    return last;
}

enum class index_kind { none, number, add, last };

struct path_component {
    std::string_view name;
    index_kind kind = index_kind::none;
    uint32_t n = 0;
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

// Splits a path into components; false when it is invalid. Paths longer
// than the component array are invalid too (a name needs at least one
// character and a separator, so identifiers of 255 characters fit).
constexpr int max_components = 160;

bool split_path(const char* path, path_component* out, int* count) {
    if (!path || !*path) return false;
    const char* p = path;
    int k = 0;
    for (;;) {
        if (k == max_components) return false;
        path_component& c = out[k];
        c = path_component{};
        if (!is_alpha(*p)) return false;
        const char* start = p;
        while (is_alnum(*p)) ++p;
        if (p - start > 255) return false;
        c.name = std::string_view(start, size_t(p - start));
        bool bracketed = false;
        if (*p == '[') {
            ++p;
            if (*p == '+') {
                c.kind = index_kind::add;
                ++p;
            } else if (*p == '-') {
                c.kind = index_kind::last;
                ++p;
            } else if (*p >= '0' && *p <= '9') {
                uint64_t n = 0;
                while (*p >= '0' && *p <= '9') {
                    n = n * 10 + uint64_t(*p - '0');
                    if (n > 0xFFFFFFFFu) return false;
                    ++p;
                }
                c.kind = index_kind::number;
                c.n = uint32_t(n);
            } else {
                return false;
            }
            if (*p != ']') return false;
            ++p;
            bracketed = true;
        }
        ++k;
        if (*p == 0) break;
        if (*p == '.') {
            ++p;
            continue;
        }
        if (bracketed && is_alpha(*p)) continue;
        return false;
    }
    *count = k;
    return true;
}

} // namespace

bool cfg_path_valid(const char* path) {
    path_component comps[max_components];
    int count = 0;
    return split_path(path, comps, &count);
}

cfg_value* cfg_value_new(cfg_section* section, const char* name) {
    if (!section) return nullptr;
    return value_append(section, name ? name : "");
}

cfg_section* cfg_find_section(cfg_section* section, const char* name) {
    if (!section || !name) return nullptr;
    for (cfg_section* c = section->first_child.get(); c; c = c->next.get())
        if (c->name == name) return c;
    return nullptr;
}

cfg_section* cfg_next_section(cfg_section* section, const char* name) {
    if (!section || !name) return nullptr;
    for (cfg_section* c = section->next.get(); c; c = c->next.get())
        if (c->name == name) return c;
    return nullptr;
}

cfg_value* cfg_find_value(cfg_section* section, const char* name) {
    if (!section || !name) return nullptr;
    for (cfg_value* v = section->first_value.get(); v; v = v->next.get())
        if (v->name == name) return v;
    return nullptr;
}

cfg_value* cfg_next_value(cfg_value* value) {
    if (!value) return nullptr;
    for (cfg_value* v = value->next.get(); v; v = v->next.get())
        if (v->name == value->name) return v;
    return nullptr;
}

cfg_section* cfg_child_nth(cfg_section* section, const char* name, uint32_t n, bool create) {
    if (!section || !name) return nullptr;
    return child_nth(section, name, n, create);
}

cfg_value* cfg_value_path(cfg_section* section, const char* path, bool create) {
    if (!section) return nullptr;
    path_component comps[max_components];
    int count = 0;
    if (!split_path(path, comps, &count)) return nullptr;
    cfg_section* cur = section;
    bool first = true;
    for (int i = 0; i + 1 < count; ++i) {
        const path_component& c = comps[i];
        switch (c.kind) {
        case index_kind::add:
            cur = section_append(cur, c.name);
            break;
        case index_kind::last: {
            cfg_section* s = child_last(cur, c.name);
            if (!s && create) s = section_append(cur, c.name);
            cur = s;
            break;
        }
        default:
            cur = child_nth(cur, c.name, c.n, create);
            break;
        }
        if (!cur) return nullptr;
        first = false;
    }
    const path_component& c = comps[count - 1];
    if (c.kind == index_kind::add) return value_append(cur, c.name);
    if (create && first && c.kind == index_kind::none) return value_append(cur, c.name);
    if (c.kind == index_kind::last) {
        cfg_value* v = value_last(cur, c.name);
        if (!v && create) v = value_append(cur, c.name);
        return v;
    }
    return value_nth(cur, c.name, c.n, create);
}

cfg_section* cfg_section_path(cfg_section* section, const char* path) {
    if (!section) return nullptr;
    path_component comps[max_components];
    int count = 0;
    if (!split_path(path, comps, &count)) return nullptr;
    cfg_section* cur = section;
    for (int i = 0; i < count && cur; ++i) {
        const path_component& c = comps[i];
        switch (c.kind) {
        case index_kind::add:
            cur = section_append(cur, c.name);
            break;
        case index_kind::last: {
            cfg_section* s = child_last(cur, c.name);
            cur = s ? s : section_append(cur, c.name);
            break;
        }
        case index_kind::number:
            cur = child_nth(cur, c.name, c.n, true);
            break;
        case index_kind::none:
            if (count == 1) cur = section_append(cur, c.name);
            else cur = child_nth(cur, c.name, 0, true);
            break;
        }
    }
    return cur;
}

cfg_mark cfg_mark_of(const cfg_section* section) {
    return section ? cfg_mark{section->last_child, section->last_value} : cfg_mark{};
}

namespace {

bool listed(const char* const* names, const std::string& name) {
    for (; names && *names; ++names)
        if (name == *names) return true;
    return false;
}

// Unlinks every value or section that `drop` selects, keeping the order of
// the rest, and returns the new last element.
template <class T, class Pred>
T* unlink_if(std::unique_ptr<T>* link, Pred drop) {
    T* last = nullptr;
    while (*link) {
        if (drop(link->get())) {
            std::unique_ptr<T> gone = std::move(*link);
            *link = std::move(gone->next);
        } else {
            last = link->get();
            link = &last->next;
        }
    }
    return last;
}

}  // namespace

void cfg_merge_added(cfg_section* s, cfg_mark mark, const cfg_merge_rules& rules) {
    if (!s) return;
    // Values: an added one hands its payload to the first earlier one of
    // its name and goes.
    cfg_value* added_v = mark.last_value ? mark.last_value->next.get() : s->first_value.get();
    std::vector<cfg_value*> merged_v;
    for (cfg_value* v = added_v; v; v = v->next.get()) {
        if (listed(rules.repeatable, v->name)) continue;
        for (cfg_value* o = s->first_value.get(); o && o != added_v; o = o->next.get()) {
            if (o->name == v->name) {
                cfg_value_copy(o, v);
                merged_v.push_back(v);
                break;
            }
        }
    }
    if (!merged_v.empty())
        s->last_value = unlink_if(&s->first_value, [&](cfg_value* v) {
            return std::find(merged_v.begin(), merged_v.end(), v) != merged_v.end();
        });
    // Sections: the k-th added one of a name goes into the k-th earlier one.
    cfg_section* added_s = mark.last_child ? mark.last_child->next.get() : s->first_child.get();
    std::vector<cfg_section*> merged_s;
    for (cfg_section* n = added_s; n; n = n->next.get()) {
        if (listed(rules.lists, n->name)) continue;
        size_t k = 0;
        for (cfg_section* a = added_s; a != n; a = a->next.get()) k += a->name == n->name;
        cfg_section* target = nullptr;
        for (cfg_section* o = s->first_child.get(); o && o != added_s; o = o->next.get())
            if (o->name == n->name && k-- == 0) {
                target = o;
                break;
            }
        if (!target) continue;
        cfg_mark tm = cfg_mark_of(target);
        if (n->first_value) {
            (target->last_value ? target->last_value->next : target->first_value) = std::move(n->first_value);
            target->last_value = n->last_value;
            n->last_value = nullptr;
        }
        if (n->first_child) {
            for (cfg_section* c = n->first_child.get(); c; c = c->next.get()) c->parent = target;
            (target->last_child ? target->last_child->next : target->first_child) = std::move(n->first_child);
            target->last_child = n->last_child;
            n->last_child = nullptr;
        }
        cfg_merge_added(target, tm, rules);
        merged_s.push_back(n);
    }
    if (!merged_s.empty())
        s->last_child = unlink_if(&s->first_child, [&](cfg_section* c) {
            return std::find(merged_s.begin(), merged_s.end(), c) != merged_s.end();
        });
}

void cfg_value_copy(cfg_value* dst, const cfg_value* src) {
    if (!dst) return;
    dst->str.clear();
    dst->str.shrink_to_fit();
    dst->u32 = 0;
    if (!src) {
        dst->type = CFG_NONE;
        return;
    }
    if (src->type == CFG_INT) {
        dst->type = CFG_INT;
        dst->u32 = src->u32;
    } else if (src->type == CFG_STR) {
        try {
            dst->str = src->str;
            dst->type = CFG_STR;
        } catch (const std::bad_alloc&) {
            dst->type = CFG_NONE;
        }
    } else {
        dst->type = CFG_NONE;
    }
}

namespace {

const cfg_value* typed(cfg_section* section, const char* path, int type) {
    if (!section) return nullptr;
    const cfg_value* v = cfg_value_path(section, path, false);
    return v && v->type == type ? v : nullptr;
}

} // namespace

uint32_t cfg_get_uint32(cfg_section* section, const char* path, uint32_t def) {
    const cfg_value* v = typed(section, path, CFG_INT);
    return v ? v->u32 : def;
}

uint16_t cfg_get_uint16(cfg_section* section, const char* path, uint16_t def) {
    const cfg_value* v = typed(section, path, CFG_INT);
    return v ? uint16_t(v->u32 & 0xFFFF) : def;
}

int16_t cfg_get_sint16(cfg_section* section, const char* path, int16_t def) {
    const cfg_value* v = typed(section, path, CFG_INT);
    if (!v) return def;
    uint32_t w = v->u32;
    // The word 0x80000000 has no positive counterpart and reads as 0.
    if (w == 0x80000000u) return 0;
    int64_t s = w & 0x80000000u ? int64_t(w) - 0x100000000LL : int64_t(w);
    if (s < -32767 || s > 32767) return def;
    return int16_t(s);
}

bool cfg_get_bool(cfg_section* section, const char* path, bool def) {
    const cfg_value* v = typed(section, path, CFG_INT);
    return v ? v->u32 != 0 : def;
}

const char* cfg_get_string(cfg_section* section, const char* path, const char* def) {
    const cfg_value* v = typed(section, path, CFG_STR);
    return v ? v->str.c_str() : def;
}
