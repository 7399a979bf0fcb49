#include "terminal/menu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "terminal/keys.h"
#include "terminal/term.h"

namespace {

enum action : int {
    ACT_NONE,
    ACT_PAGE,       // value: the page
    ACT_SEND,       // arg: message name, value: its value
    ACT_BACK,
    ACT_SPEED,
    ACT_KEYPAD,
    ACT_TAPE_FILE,  // arg: the file
    ACT_BLOCK,      // value: the block number
    ACT_SNAP_LOAD,  // arg: the file
    ACT_SNAP_NAME,
    ACT_QUIT,
    ACT_MODEL,      // arg: the model's name
};

const char* const tape_extensions[] = {".tap", ".tzx", ".csw", ".wav", ".wvl", ".pcm", ".cas", nullptr};
const char* const snap_extensions[] = {".szx", ".z80", ".sna", ".snap", nullptr};

// The speeds the menu steps through: real time, faster, as fast as possible.
const uint32_t speeds[] = {1, 2, 4, 8, 0};
const char* const keypad_names[] = {"cursor keys", "Sinclair 1", "Sinclair 2", "Kempston"};

const char* const key_help[] = {
    "F1        this menu",
    "F2 F3 F4  speed 4x 8x max",
    "F5        save a snapshot",
    "F8        stop to monitor",
    "F9 F10    play, record tape",
    "F11 F12   rewind, stop tape",
    "PrtScr    screenshot",
    "Pause     quit",
    "Ctrl+Alt  release mouse",
    "ESC then: 1-8 0 speed",
    "  h menu  q quit  r reset",
    "  m monitor  s screenshot",
    "  f full screen  g grab",
    "  Up Down window size",
    "  Left Right slower/faster",
    "  KP_5 keypad mode",
    "  k Kempston joystick",
};

// Colours: ink and paper of the box, of the chosen line and of the title.
struct rgb {
    uint8_t r, g, b;
};
constexpr rgb ink{0, 0, 0}, paper{205, 205, 205};
constexpr rgb sel_ink{255, 255, 255}, sel_paper{0, 0, 205};
constexpr rgb title_ink{255, 255, 255}, title_paper{205, 0, 0};

void send(term_menu* mu, const char* name, const char* value) {
    if (mu->host.send) mu->host.send(mu->host.ext, name, value);
}

std::vector<std::string> host_list(term_menu* mu, int what, int* current) {
    std::vector<std::string> out;
    *current = -1;
    if (mu->host.list) mu->host.list(mu->host.ext, what, &out, current);
    return out;
}

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void add(term_menu* mu, std::string text, int act = ACT_NONE, std::string arg = {}, std::string value = {}) {
    mu->items.push_back({std::move(text), act, std::move(arg), std::move(value)});
}

// The files of the current directory and of the search path's directories.
void add_files(term_menu* mu, const char* const* extensions, int act) {
    int current;
    std::vector<std::string> dirs = host_list(mu, MENU_LIST_PATHS, &current);
    dirs.insert(dirs.begin(), "");
    std::vector<std::string> seen;
    for (const std::string& d : dirs) {
        for (const std::string& f : menu_files(d, extensions)) {
            if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
            seen.push_back(f);
            add(mu, d.empty() ? f : base_name(d) + "/" + base_name(f), act, f);
        }
    }
    if (seen.empty()) add(mu, "(no files here)");
}

void build(term_menu* mu) {
    mu->items.clear();
    int current = -1;
    std::vector<std::string> status = host_list(mu, MENU_LIST_STATUS, &current);
    status.resize(3);
    switch (mu->page) {
    case MENU_MAIN: {
        mu->title = "orv menu";
        uint32_t speed = uint32_t(std::strtoul(status[1].c_str(), nullptr, 10));
        uint32_t pad = uint32_t(std::strtoul(status[2].c_str(), nullptr, 10));
        add(mu, "Keys of the window", ACT_PAGE, {}, std::to_string(MENU_KEYS));
        add(mu, "Tape: " + (status[0].empty() ? std::string("none") : base_name(status[0])), ACT_PAGE, {},
            std::to_string(MENU_TAPE));
        add(mu, "Snapshots", ACT_PAGE, {}, std::to_string(MENU_SNAPSHOTS));
        add(mu, speed ? "Speed: " + std::to_string(speed) + "x" : std::string("Speed: max"), ACT_SPEED);
        add(mu, std::string("Keypad: ") + keypad_names[pad < 4 ? pad : 0], ACT_KEYPAD);
        std::vector<std::string> models = host_list(mu, MENU_LIST_MODELS, &current);
        if (models.size() > 1 && current >= 0 && size_t(current) < models.size())
            add(mu, "Model: " + models[size_t(current)], ACT_PAGE, {}, std::to_string(MENU_MODEL));
        add(mu, "Reset", ACT_SEND, "emu.reset", "1");
        add(mu, "Quit", ACT_QUIT);
        add(mu, "Back to the machine", ACT_BACK);
        break;
    }
    case MENU_KEYS:
        mu->title = "Keys of the window";
        for (const char* line : key_help) add(mu, line);
        break;
    case MENU_TAPE:
        mu->title = "Tape: " + (status[0].empty() ? std::string("none") : base_name(status[0]));
        add(mu, "Insert a tape", ACT_PAGE, {}, std::to_string(MENU_TAPE_FILES));
        add(mu, "Play", ACT_SEND, "emu.cas.play", "");
        add(mu, "Stop", ACT_SEND, "emu.cas.stop", "");
        add(mu, "Rewind", ACT_SEND, "emu.cas.load", "0");
        add(mu, "Record", ACT_SEND, "emu.cas.record", "");
        add(mu, "Blocks of the tape", ACT_PAGE, {}, std::to_string(MENU_BLOCKS));
        break;
    case MENU_TAPE_FILES:
        mu->title = "Insert a tape";
        add_files(mu, tape_extensions, ACT_TAPE_FILE);
        break;
    case MENU_BLOCKS: {
        mu->title = "Blocks: Enter plays from";
        std::vector<std::string> blocks = host_list(mu, MENU_LIST_BLOCKS, &current);
        for (size_t i = 0; i < blocks.size(); ++i)
            add(mu, std::string(int(i) == current ? ">" : " ") + blocks[i], ACT_BLOCK, {}, std::to_string(i + 1));
        if (blocks.empty()) add(mu, "(no tape)");
        if (current > 0) mu->sel = current;
        break;
    }
    case MENU_SNAPSHOTS:
        mu->title = "Snapshots";
        add(mu, "Save a snapshot", ACT_SNAP_NAME);
        add(mu, "Load a snapshot", ACT_PAGE, {}, std::to_string(MENU_SNAP_FILES));
        break;
    case MENU_SNAP_FILES:
        mu->title = "Load a snapshot";
        add_files(mu, snap_extensions, ACT_SNAP_LOAD);
        break;
    case MENU_SNAP_NAME:
        mu->title = "Save as (Enter)";
        add(mu, mu->entry + "_");
        break;
    case MENU_MODEL: {
        mu->title = "Model: Enter resets to it";
        std::vector<std::string> models = host_list(mu, MENU_LIST_MODELS, &current);
        for (size_t i = 0; i < models.size(); ++i)
            add(mu, std::string(int(i) == current ? ">" : " ") + models[i], ACT_MODEL, models[i]);
        if (current > 0 && mu->sel == 0) mu->sel = current;
        break;
    }
    }
    mu->sel = std::clamp(mu->sel, 0, int(mu->items.size()) - 1);
    mu->dirty = true;
}

void go(term_menu* mu, int page) {
    mu->page = page;
    mu->sel = 0;
    mu->top = 0;
    build(mu);
}

// The page one step up.
void back(term_menu* mu, term_device* t) {
    switch (mu->page) {
    case MENU_MAIN: menu_close(mu, t); break;
    case MENU_TAPE_FILES: case MENU_BLOCKS: go(mu, MENU_TAPE); break;
    case MENU_SNAP_FILES: case MENU_SNAP_NAME: go(mu, MENU_SNAPSHOTS); break;
    default: go(mu, MENU_MAIN); break;
    }
}

void choose(term_menu* mu, term_device* t) {
    if (mu->items.empty()) return;
    const menu_item it = mu->items[size_t(mu->sel)];
    int current;
    switch (it.action) {
    case ACT_PAGE: go(mu, std::atoi(it.value.c_str())); break;
    case ACT_SEND:
        send(mu, it.arg.c_str(), it.value.c_str());
        mu->note = it.text;
        build(mu);
        break;
    case ACT_BACK: menu_close(mu, t); break;
    case ACT_SPEED: {
        std::vector<std::string> st = host_list(mu, MENU_LIST_STATUS, &current);
        uint32_t now = st.size() > 1 ? uint32_t(std::strtoul(st[1].c_str(), nullptr, 10)) : 1;
        size_t k = 0;
        while (k < std::size(speeds) && speeds[k] != now) ++k;
        uint32_t next = speeds[(k + 1) % std::size(speeds)];
        send(mu, "emu.cpu.speed", std::to_string(next).c_str());
        build(mu);
        break;
    }
    case ACT_KEYPAD: {
        std::vector<std::string> st = host_list(mu, MENU_LIST_STATUS, &current);
        uint32_t now = st.size() > 2 ? uint32_t(std::strtoul(st[2].c_str(), nullptr, 10)) : 0;
        send(mu, "emu.keypad", std::to_string((now + 1) % 4).c_str());
        build(mu);
        break;
    }
    case ACT_TAPE_FILE:
        send(mu, "emu.cas.read", it.arg.c_str());
        mu->note = "Inserted " + base_name(it.arg);
        go(mu, MENU_TAPE);
        break;
    case ACT_BLOCK:
        send(mu, "emu.cas.block", it.value.c_str());
        mu->note = "Block " + it.value;
        build(mu);
        break;
    case ACT_SNAP_LOAD:
        send(mu, "emu.snapshot.restore", it.arg.c_str());
        mu->note = "Loaded " + base_name(it.arg);
        go(mu, MENU_SNAPSHOTS);
        break;
    case ACT_SNAP_NAME: {
        char name[32];
        std::snprintf(name, sizeof name, "snap%04u.szx", mu->snap_count);
        mu->entry = name;
        go(mu, MENU_SNAP_NAME);
        break;
    }
    case ACT_QUIT:
        menu_close(mu, t);
        send(mu, "emu.exit", "1");
        break;
    case ACT_MODEL: {
        std::vector<std::string> models = host_list(mu, MENU_LIST_MODELS, &current);
        if (current >= 0 && size_t(current) < models.size() && models[size_t(current)] == it.arg) {
            mu->note = "Running the " + it.arg;
            build(mu);
            break;
        }
        // A switch is a power cycle: the new machine starts from reset.
        menu_close(mu, t);
        send(mu, "emu.model", it.arg.c_str());
        break;
    }
    default: break;
    }
}

void name_key(term_menu* mu, unsigned event, unsigned key) {
    unsigned code = key & KEY_CODE_MASK;
    if (event == KEY_EV_CHAR) {
        unsigned ch = key >> KEY_CHAR_SHIFT;
        if (ch >= 0x21 && ch < 0x7F && ch != '/' && mu->entry.size() < 24) mu->entry.push_back(char(ch));
    } else if (code == KEY_BACKSPACE && !mu->entry.empty()) {
        mu->entry.pop_back();
    } else if (code == KEY_RETURN && !mu->entry.empty()) {
        send(mu, "emu.snapshot.save", mu->entry.c_str());
        mu->note = "Saved " + mu->entry;
        ++mu->snap_count;
        go(mu, MENU_SNAPSHOTS);
        return;
    }
    build(mu);
}

void put_char(term_device* t, uint32_t col, uint32_t row, char c, rgb fg, rgb bg, const uint8_t* font) {
    const uint8_t code = uint8_t(c) >= 0x20 && uint8_t(c) < 0x80 ? uint8_t(c) : '?';
    const uint8_t* glyph = font ? font + (code - 0x20) * 8 : nullptr;
    for (uint32_t y = 0; y < 8; ++y) {
        uint8_t bits = glyph ? glyph[y] : 0;
        uint8_t* p = t->buf.get() + ((row * 8 + y) * t->buf_w + col * 8) * 3;
        for (uint32_t x = 0; x < 8; ++x, p += 3) {
            const rgb& c2 = bits & (0x80 >> x) ? fg : bg;
            p[0] = c2.r;
            p[1] = c2.g;
            p[2] = c2.b;
        }
    }
}

void put_text(term_device* t, uint32_t col, uint32_t row, uint32_t width, const std::string& s, rgb fg, rgb bg,
              const uint8_t* font) {
    for (uint32_t i = 0; i < width; ++i) put_char(t, col + i, row, i < s.size() ? s[i] : ' ', fg, bg, font);
}

}  // namespace

std::vector<std::string> menu_files(const std::string& dir, const char* const* extensions) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string name = it->path().filename().string();
        size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::string ext = name.substr(dot);
        for (char& c : ext) c = char(std::tolower(uint8_t(c)));
        for (const char* const* e = extensions; *e; ++e)
            if (ext == *e) {
                out.push_back(dir.empty() ? name : (fs::path(dir) / name).string());
                break;
            }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void menu_open(term_menu* mu, term_device* t) {
    if (mu->open) return;
    mu->open = true;
    // The pointer is for the menu now, not for the machine.
    term_set_msg(t, "term.release", "");
    mu->saved.assign(t->buf.get(), t->buf.get() + size_t(t->buf_w) * t->buf_h * 3);
    mu->saved_w = t->buf_w;
    mu->saved_h = t->buf_h;
    mu->note.clear();
    go(mu, MENU_MAIN);
}

void menu_close(term_menu* mu, term_device* t) {
    if (!mu->open) return;
    mu->open = false;
    if (mu->saved_w == t->buf_w && mu->saved_h == t->buf_h && !mu->saved.empty())
        std::copy(mu->saved.begin(), mu->saved.end(), t->buf.get());
    std::vector<uint8_t>().swap(mu->saved);
    term_invalidate(t);
}

void menu_key(term_menu* mu, term_device* t, unsigned event, unsigned key) {
    if (event == KEY_EV_RELEASE || event == KEY_EV_MAGIC) return;
    const unsigned code = key & KEY_CODE_MASK;
    if (code == KEY_F1) {
        menu_close(mu, t);
        return;
    }
    if (mu->page == MENU_SNAP_NAME && code != KEY_ESC) {
        name_key(mu, event, key);
        return;
    }
    const int n = int(mu->items.size());
    switch (code) {
    case KEY_UP: case KEY_KP_8: mu->sel = mu->sel > 0 ? mu->sel - 1 : n - 1; break;
    case KEY_DOWN: case KEY_KP_2: mu->sel = mu->sel + 1 < n ? mu->sel + 1 : 0; break;
    case KEY_PAGEUP: mu->sel = std::max(0, mu->sel - 10); break;
    case KEY_PAGEDOWN: mu->sel = std::min(n - 1, mu->sel + 10); break;
    case KEY_RETURN: case KEY_KP_ENTER: case KEY_SPACE: case KEY_RIGHT: choose(mu, t); return;
    case KEY_ESC: case KEY_BACKSPACE: case KEY_LEFT: back(mu, t); return;
    default: return;
    }
    mu->dirty = true;
}

void menu_pointer(term_menu* mu, term_device* t, uint32_t col, uint32_t row, unsigned click) {
    if (!mu->open) return;
    if (click == 2) {
        back(mu, t);
        return;
    }
    const uint32_t cols = t->buf_w / 8, rows = t->buf_h / 8;
    if (col < 1 || col + 1 >= cols || row < 2 || row + 2 >= rows) return;
    const int k = mu->top + int(row - 2);
    if (k >= int(mu->items.size())) return;
    if (k != mu->sel) {
        mu->sel = k;
        mu->dirty = true;
    }
    if (click == 1 && mu->page != MENU_SNAP_NAME) choose(mu, t);
}

void menu_draw(term_menu* mu, term_device* t) {
    if (!mu->open || !mu->dirty || !t->buf || t->buf_w < 64 || t->buf_h < 48) return;
    mu->dirty = false;
    const uint32_t cols = t->buf_w / 8, rows = t->buf_h / 8;
    // The picture, dimmed to a third.
    if (mu->saved_w == t->buf_w && mu->saved_h == t->buf_h && !mu->saved.empty())
        for (size_t i = 0; i < mu->saved.size(); ++i) t->buf[i] = uint8_t(mu->saved[i] / 3);
    // Items shown: the box from row 1 to rows - 2, title and bottom line
    // taking one each; the chosen one kept in view.
    const int shown = int(rows) - 4;
    if (mu->sel < mu->top) mu->top = mu->sel;
    if (mu->sel >= mu->top + shown) mu->top = mu->sel - shown + 1;
    const uint32_t width = cols - 2;
    put_text(t, 1, 1, width, " " + mu->title, title_ink, title_paper, mu->font);
    for (int i = 0; i < shown; ++i) {
        size_t k = size_t(mu->top + i);
        bool chosen = k < mu->items.size() && int(k) == mu->sel;
        std::string text = k < mu->items.size() ? " " + mu->items[k].text : std::string();
        put_text(t, 1, uint32_t(2 + i), width, text, chosen ? sel_ink : ink, chosen ? sel_paper : paper, mu->font);
    }
    put_text(t, 1, rows - 2, width, " " + (mu->note.empty() ? std::string("Enter choose, ESC back") : mu->note),
             title_ink, title_paper, mu->font);
    term_invalidate(t);
}
