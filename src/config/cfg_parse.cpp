// Configuration language: scanner, statements and expressions.
//
// The scanner keeps a window of up to 256 characters read ahead from a
// stack of inputs (the file being parsed and the files it includes), and
// below them the text of a string parse. Included files simply continue
// the character stream, so they share the including statement list.
#include "config/cfg_parse.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <sys/stat.h>

namespace {

const char* const msg_parse_error = "parse error before";
const char* const msg_cant_open = "can't open include file:";
const char* const msg_include_depth = "include files nested too deeply:";

// Nesting of blocks, parentheses and `defined` that a parse accepts, and
// the depth of the include stack: enough for any real configuration,
// small enough that hostile input cannot exhaust the stack or the file
// descriptors (an include loop ends here with an error).
constexpr int max_nesting = 200;
// A file handed to cfg_parse_file already counts as depth 1, so it can have 63 files open above
// it; a string parse starts at 0 and can have 64. Files read to their end are popped and no longer
// count.
constexpr int max_include_depth = 64;

// One level of the input stack. The top one is being read; `saved_line` remembers where to resume
// counting once the input above it has ended.
struct cfg_input {
    std::unique_ptr<cfg_input> next;  // the input below
    std::string name;
    FILE* stream = nullptr;
    // Set for files opened by `include` only. The stream given to cfg_parse_file stays the
    // caller's, so the destructor must leave it open.
    bool close = false;
    unsigned long saved_line = 0;

    ~cfg_input() {
        if (close && stream) std::fclose(stream);
        // Unlink iteratively: include stacks are bounded, but cheap anyway.
        std::unique_ptr<cfg_input> rest = std::move(next);
        while (rest) rest = std::move(rest->next);
    }
};

// Result of an expression. CFG_NONE means undefined, which is a legal operand but not a legal
// value to assign. An integer keeps `s` empty; store() relies on that when it moves `s` into the
// tree.
struct ev {
    int type = CFG_NONE;
    uint32_t u = 0;
    std::string s;
};

// Parser state that outlives a single token. Characters go from read_raw() into the window through
// peek() and leave it through consume(), which is also where lines are counted, so lookahead that
// fails to match costs nothing.
struct cfg_scanner {
    // Ring buffer: `head` is the next character and `count` the number held. Indexes wrap with `&
    // 255`, so peek() may be asked for 0..255 at most; a larger index would overwrite characters
    // not yet consumed.
    unsigned char window[256];
    int head = 0;
    int count = 0;
    // Latched by the first end of input, after which read_raw() is not called again.
    bool ended = false;
    // Zero-based; messages print `line + 1`. It restarts at 0 for an included file.
    unsigned long line = 0;
    bool cr_seen = false;
    std::unique_ptr<cfg_input> inputs;
    int input_depth = 0;
    const char* text = nullptr;
    unsigned long text_saved_line = 0;
    // Shared by blocks and expression operands, so the limit bounds their combined recursion
    // rather than each kind on its own.
    int nesting = 0;

    // Next raw character, or -1 at the end of all input (also at a NUL).
    int read_raw() {
        for (;;) {
            if (inputs) {
                int c = std::fgetc(inputs->stream);
                // A NUL byte ends the whole parse, even inside an included file: peek() latches
                // `ended` and the inputs below are not resumed.
                if (c != EOF) return c == 0 ? -1 : c;
                // The bottom file stays on the stack when nothing follows
                // it, so that messages at its end still name it.
                if (!inputs->next && !text) return -1;
                // Takes the finished input off the stack before unlinking it. Its `next` must be
                // moved out first, because the destructor of `done`, which closes the file, also
                // frees whatever is still chained behind it.
                std::unique_ptr<cfg_input> done = std::move(inputs);
                inputs = std::move(done->next);
                --input_depth;
                line = inputs ? inputs->saved_line : text_saved_line;
                continue;
            }
            if (text) {
                // Without the cast, bytes from 128 up could turn negative where char is signed and
                // be taken for the end of input.
                unsigned char c = static_cast<unsigned char>(*text);
                if (c == 0) return -1;
                ++text;
                return c;
            }
            return -1;
        }
    }

    // Character i of the window (0 = next); 0 past the end of input.
    int peek(int i) {
        while (count <= i && !ended) {
            int c = read_raw();
            if (c < 0) {
                ended = true;
                break;
            }
            window[(head + count) & 255] = static_cast<unsigned char>(c);
            ++count;
        }
        return i < count ? window[(head + i) & 255] : 0;
    }

    // Drops only characters already in the window, so callers peek before they consume.
    void consume(int n) {
        for (int i = 0; i < n && count > 0; ++i) {
            unsigned char c = window[head];
            head = (head + 1) & 255;
            --count;
            // CR, LF and CRLF each count as one line: the CR counts and sets `cr_seen`, and an LF
            // right behind it is then not counted again.
            if (c == '\r') {
                ++line;
                cr_seen = true;
            } else if (c == '\n') {
                if (!cr_seen) ++line;
                cr_seen = false;
            } else {
                cr_seen = false;
            }
        }
    }

    const char* input_name() const {
        return inputs && !inputs->name.empty() ? inputs->name.c_str() : "<none>";
    }

    void report(const char* what) {
        std::fprintf(stderr, "%s:%lu: %s\n", input_name(), line + 1, what);
    }

    // Shows up to 64 characters from the current position, cut at a line end. As the match
    // functions leave a token unconsumed when it does not fit, the excerpt normally starts at the
    // token that stopped the parse.
    void report_syntax_error() {
        std::string excerpt;
        for (int i = 0; i < 64; ++i) {
            int c = peek(i);
            if (c == 0) {
                excerpt += "<eof>";
                break;
            }
            if (c == '\r' || c == '\n') {
                excerpt += "<nl>";
                break;
            }
            excerpt += char(c);
        }
        std::fprintf(stderr, "%s:%lu: %s: %s\n", input_name(), line + 1, msg_parse_error,
                     excerpt.c_str());
    }
};

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }

int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 lies above every radix in use, so one comparison with the radix rejects both non-digits
    // and the 0 that peek() gives at the end.
    return 99;
}

// Opens a file for reading as text; null also for a directory, which
// would otherwise read as an empty file.
FILE* open_text_file(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return nullptr;
    struct stat st;
    // If fstat itself fails, the file is still accepted; only a confirmed directory is refused.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// Recursive descent parser that evaluates while it reads; there is no syntax tree. The match
// functions skip blanks and comments, then either consume a token and return true or leave it in
// place and return false. In the statement and expression functions false means an error that ends
// the parse.
class parser {
public:
    explicit parser(cfg_scanner& sc) : sc_(sc) {}

    bool parse_all(cfg_section* section) {
        // statements() also returns true when it meets something that is not an identifier, so
        // success needs the check for the end below. A stray `}` at the top level is caught there.
        if (!statements(section)) return false;
        skip();
        return sc_.peek(0) == 0;
    }

private:
    cfg_scanner& sc_;

    // ---- scanning -------------------------------------------------------

    void skip_line() {
        for (;;) {
            int c = sc_.peek(0);
            if (c == 0) return;
            sc_.consume(1);
            if (c == '\n') return;
            if (c == '\r') {
                if (sc_.peek(0) == '\n') sc_.consume(1);
                return;
            }
        }
    }

    // Skips blanks and comments. `#`, `;` and `//` run to the end of the line, so `;` cannot
    // separate statements. A `/` followed by neither `/` nor `*` is left for the division
    // operator.
    void skip() {
        for (;;) {
            int c = sc_.peek(0);
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                sc_.consume(1);
            } else if (c == '#' || c == ';') {
                skip_line();
            } else if (c == '/' && sc_.peek(1) == '/') {
                skip_line();
            } else if (c == '/' && sc_.peek(1) == '*') {
                sc_.consume(2);
                unsigned long depth = 1;
                while (depth > 0) {
                    int d = sc_.peek(0);
                    if (d == 0) return;  // an open comment runs to the end
                    if (d == '/' && sc_.peek(1) == '*') {
                        sc_.consume(2);
                        ++depth;
                    } else if (d == '*' && sc_.peek(1) == '/') {
                        sc_.consume(2);
                        --depth;
                    } else {
                        sc_.consume(1);
                    }
                }
            } else {
                return;
            }
        }
    }

    // Matches a bare prefix without looking at what follows. Callers must therefore try longer
    // operators first, such as `<=` before `<`.
    bool match_lit(const char* lit) {
        skip();
        int n = int(std::strlen(lit));
        for (int i = 0; i < n; ++i)
            if (sc_.peek(i) != static_cast<unsigned char>(lit[i])) return false;
        sc_.consume(n);
        return true;
    }

    // A single operator character not directly followed by itself.
    bool match_single(char op) {
        skip();
        // Refusing a doubled character leaves `||` and `&&` to expr_or and expr_and, which run
        // further out; otherwise `a || b` would be read as `a |` followed by a broken operand.
        if (sc_.peek(0) != op || sc_.peek(1) == op) return false;
        sc_.consume(1);
        return true;
    }

    bool match_keyword(const char* word) {
        skip();
        int n = int(std::strlen(word));
        for (int i = 0; i < n; ++i)
            if (sc_.peek(i) != static_cast<unsigned char>(word[i])) return false;
        // The word must end here, so `elsewhere` or `else_1` is not read as `else`.
        if (is_alnum(sc_.peek(n))) return false;
        sc_.consume(n);
        return true;
    }

    // Reads a whole path as one token, including dots and indexes. `+` and `-` belong to it only
    // right after `[`: `a[+].b` is one identifier, while `a-1` is a subtraction.
    bool match_ident(std::string& out) {
        skip();
        int c = sc_.peek(0);
        if (!is_alpha(c) && c != '$') return false;
        int n = 1;
        for (;;) {
            int d = sc_.peek(n);
            bool ok = is_alnum(d) || d == '.' || d == '[' || d == ']' ||
                      ((d == '+' || d == '-') && sc_.peek(n - 1) == '[');
            if (!ok) break;
            if (n == 255) return false;  // a 256th character: no identifier
            ++n;
        }
        out.clear();
        for (int i = 0; i < n; ++i) out += char(sc_.peek(i));
        sc_.consume(n);
        return true;
    }

    // Decodes the string by peeking and consumes it only when the closing quote is found, so a
    // failure leaves the opening quote for the error message. The 256 characters include both
    // quotes and count escapes as written. Line breaks inside are accepted.
    bool match_string(std::string& out) {
        skip();
        if (sc_.peek(0) != '"') return false;
        std::string s;
        int i = 1;
        for (;;) {
            if (i >= 256) return false;  // must close within 256 characters
            int c = sc_.peek(i);
            if (c == 0) return false;
            if (c == '"') break;
            if (c == '\\') {
                if (i + 1 >= 256) return false;
                int e = sc_.peek(i + 1);
                char v = 0;
                bool esc = true;
                switch (e) {
                case '"': v = '"'; break;
                case '\\': v = '\\'; break;
                case 'a': v = 7; break;
                case 'b': v = 8; break;
                case 'f': v = 12; break;
                case 'n': v = 10; break;
                case 'r': v = 13; break;
                case 'v': v = 11; break;
                // Takes exactly two hex digits: `\x41` gives 4 * 16 + 1 = 65, the letter A, and
                // moves on by four characters.
                case 'x': {
                    if (i + 3 >= 256) return false;
                    int h = digit_value(sc_.peek(i + 2));
                    int l = digit_value(sc_.peek(i + 3));
                    if (h > 15 || l > 15) return false;
                    s += char(h * 16 + l);
                    i += 4;
                    continue;
                }
                // An unknown escape is not an error: the backslash is kept as an ordinary
                // character and the next one is read on its own, so `\q` stays `\q`.
                default: esc = false; break;
                }
                if (esc) {
                    s += v;
                    i += 2;
                    continue;
                }
            }
            s += char(c);
            ++i;
        }
        // `i` is the index of the closing quote, and nothing behind it has been read. include()
        // depends on this: characters left in the window would come before the text of the
        // included file.
        sc_.consume(i + 1);
        // `\x00` can put a NUL into the text, but a stored string must not hold one, so the string
        // is cut there: `ab\x00cd` becomes `ab`.
        size_t nul = s.find('\0');
        if (nul != std::string::npos) s.resize(nul);
        out = std::move(s);
        return true;
    }

    bool match_number(uint32_t& out) {
        skip();
        if (!is_digit(sc_.peek(0))) return false;
        int radix = 10;
        int i = 0;
        if (sc_.peek(0) == '0' && sc_.peek(1) == 'x') {
            radix = 16;
            i = 2;
        } else if (sc_.peek(0) == '0' && sc_.peek(1) == 'b') {
            radix = 2;
            i = 2;
        }
        // Arithmetic is modulo 2^32, for the digits as well as for the suffix shifts below.
        uint32_t v = 0;
        int digits = 0;
        for (;;) {
            int d = digit_value(sc_.peek(i));
            if (d >= radix) break;
            v = v * uint32_t(radix) + uint32_t(d);
            ++digits;
            sc_.consume(1);  // keep the window small for long numbers
            // The prefix goes only together with the first digit. For `0x1F`, `i` is 2 at the `1`,
            // so three characters are dropped and `i` becomes 0 for the `F`. A bare `0x` consumes
            // nothing and fails.
            if (i > 0) {
                sc_.consume(i);
                i = 0;
            }
        }
        if (digits == 0) return false;
        int c = sc_.peek(0);
        // The suffix follows any radix and multiplies by 1024, 1024^2 or 1024^3: `64K` is 65536
        // and `0x10K` is 16384.
        if (c == 'K' || c == 'k') {
            v <<= 10;
            sc_.consume(1);
        } else if (c == 'M' || c == 'm') {
            v <<= 20;
            sc_.consume(1);
        } else if (c == 'G' || c == 'g') {
            v <<= 30;
            sc_.consume(1);
        }
        out = v;
        return true;
    }

    // ---- statements -----------------------------------------------------

    static bool truthy(const ev& v) {
        if (v.type == CFG_INT) return v.u != 0;
        if (v.type == CFG_STR) return !v.s.empty();
        return false;
    }

    // Changes only type and payload; the value keeps its name and its place in the section. The
    // string is moved out, so `v` is spent afterwards.
    static void store(cfg_value* dst, ev& v) {
        dst->type = v.type;
        dst->u32 = v.type == CFG_INT ? v.u : 0;
        dst->str = std::move(v.s);
    }

    // Runs statements against `cur` until the next token is no identifier, and leaves that token
    // to the caller, which expects `}` or the end of input.
    bool statements(cfg_section* cur) {
        std::string name;
        for (;;) {
            if (!match_ident(name)) return true;
            bool renamed = false;
            // After `section` the next identifier is always a name, so `section if { }` opens a
            // section called `if`.
            if (name == "section") {
                if (!match_ident(name)) return false;
                renamed = true;
            }
            // Punctuation is tested before the keywords, so `include = 1` assigns a value named
            // `include`. `include ?"f"` still gets through, because its `?` is not followed by
            // `=`.
            if (match_lit("{")) {
                if (!section_block(cur, name)) return false;
            } else if (match_lit("?=")) {
                if (!assign(cur, name, true)) return false;
            } else if (match_lit("=")) {
                if (!assign(cur, name, false)) return false;
            } else if (!renamed && name == "if") {
                if (!if_statement(cur)) return false;
            } else if (!renamed && (name == "include" || name == "rinclude")) {
                if (!include(name == "rinclude")) return false;
            } else {
                return false;
            }
        }
    }

    bool section_block(cfg_section* cur, const std::string& name) {
        if (sc_.nesting >= max_nesting) return false;
        // A plain name appends a new section each time, so two `disk { }` blocks give two
        // sections, while a dotted or indexed path can reopen an existing one.
        cfg_section* s = cfg_section_path(cur, name.c_str());
        if (!s) return false;
        ++sc_.nesting;
        bool ok = statements(s) && match_lit("}");
        --sc_.nesting;
        return ok;
    }

    bool assign(cfg_section* cur, const std::string& name, bool only_if_absent) {
        if (!cfg_path_valid(name.c_str())) return false;
        // The whole expression reads the tree as it was before the statement.
        ev v;
        // An undefined result is an error: with `b` missing, `a = b` fails but `a = b + 1` stores
        // 1. For `?=` the expression is evaluated and must be valid even if the value already
        // exists.
        if (!expression_tail(cur, v) || v.type == CFG_NONE) return false;
        if (only_if_absent && cfg_value_path(cur, name.c_str(), false)) return true;
        // A plain name appends, so `a = 1` then `a = 2` keeps both, and a later read of `a` finds
        // the first, 1. `a[0] = 2` replaces it instead.
        cfg_value* target = cfg_value_path(cur, name.c_str(), true);
        if (!target) return false;
        store(target, v);
        return true;
    }

    // Runs or skips the braces of an `if` branch. A branch that runs works directly on `cur`; it
    // opens no section. In a skipped one no include is opened and no expression is evaluated.
    bool block(cfg_section* cur, bool run) {
        if (!match_lit("{")) return false;
        if (run) {
            if (sc_.nesting >= max_nesting) return false;
            ++sc_.nesting;
            bool ok = statements(cur) && match_lit("}");
            --sc_.nesting;
            return ok;
        }
        // A skipped block is not parsed: only braces count.
        unsigned long depth = 1;
        for (;;) {
            int c = sc_.peek(0);
            if (c == 0) return false;
            sc_.consume(1);
            if (c == '{') ++depth;
            else if (c == '}' && --depth == 0) return true;
        }
    }

    // Runs at most one branch of the chain. Conditions of later `else if` parts are still
    // evaluated after a branch was taken, so an error in them, such as a division by zero, fails
    // the parse.
    bool if_statement(cfg_section* cur) {
        ev cond;
        if (!expression_tail(cur, cond)) return false;
        bool taken = truthy(cond);
        if (!block(cur, taken)) return false;
        while (match_keyword("else")) {
            if (match_keyword("if")) {
                if (!expression_tail(cur, cond)) return false;
                // `taken` remembers that an earlier branch ran; a later true condition must not
                // run a second one.
                bool t = !taken && truthy(cond);
                if (!block(cur, t)) return false;
                taken = taken || t;
            } else {
                return block(cur, !taken);
            }
        }
        return true;
    }

    // Places a relative name in the directory of the file holding the statement: from
    // `conf/main.cfg`, `sub.cfg` becomes `conf/sub.cfg`. Absolute names, drive names such as `c:`,
    // and names in a string parse or in a file without a directory stay as written.
    std::string resolve_relative(const std::string& name) {
        if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return name;
        if (name.size() >= 2 && name[1] == ':') return name;
        if (!sc_.inputs) return name;
        std::string base = sc_.inputs->name;
        while (!base.empty() && base.back() == '/') base.pop_back();
        size_t slash = base.rfind('/');
        if (slash == std::string::npos) return name;
        return base.substr(0, slash + 1) + name;
    }

    // Opens the file and puts it on top of the input stack; its statements are then read by the
    // statements() loop that called here. The `?` form forgives only a file that cannot be opened,
    // not the depth limit.
    bool include(bool relative) {
        bool optional = match_lit("?");
        std::string written;
        if (!match_string(written)) return false;
        std::string path = relative ? resolve_relative(written) : written;
        if (sc_.input_depth >= max_include_depth) {
            sc_.report(msg_include_depth);
            sc_.report(written.c_str());
            return false;
        }
        FILE* f = open_text_file(path.c_str());
        if (!f) {
            if (optional) return true;
            sc_.report(msg_cant_open);
            sc_.report(written.c_str());
            return false;
        }
        auto in = std::make_unique<cfg_input>();
        in->stream = f;
        in->close = true;
        in->name = path;
        // The counter must be saved before it is reset, in the input being interrupted or, if
        // there is none, for the text; read_raw() restores it when the new file ends.
        if (sc_.inputs) sc_.inputs->saved_line = sc_.line;
        else sc_.text_saved_line = sc_.line;
        sc_.line = 0;
        sc_.cr_seen = false;
        // The old stack has to move under the new input before that becomes the top; the other
        // order would lose it.
        in->next = std::move(sc_.inputs);
        sc_.inputs = std::move(in);
        ++sc_.input_depth;
        return true;
    }

    // ---- expressions ----------------------------------------------------

    bool expression_tail(cfg_section* cur, ev& out) {
        if (!expr_or(cur, out)) return false;
        if (match_lit("?")) {
            ev a, b;
            if (!expr_or(cur, a) || !match_lit(":") || !expr_or(cur, b)) return false;
            out = truthy(out) ? std::move(a) : std::move(b);
        }
        return true;
    }

    // Brings two operands to one type: undefined takes the other's type
    // (0 or ""), two undefined become integers. Mixed integer and string
    // is allowed only where `mixed_ok` (string concatenation).
    static bool unify(ev& a, ev& b, bool mixed_ok) {
        // With `x` missing, both `x == 0` and `x == ""` yield 1, as `x` takes the type of the
        // other side.
        if (a.type == CFG_NONE && b.type == CFG_NONE) {
            a.type = b.type = CFG_INT;
            a.u = b.u = 0;
            return true;
        }
        if (a.type == CFG_NONE) {
            a.type = b.type;
            a.u = 0;
            a.s.clear();
        }
        if (b.type == CFG_NONE) {
            b.type = a.type;
            b.u = 0;
            b.s.clear();
        }
        return a.type == b.type || mixed_ok;
    }

    // Checking `a` alone is enough, since unify() has just made the two types equal. Strings make
    // it fail, and with it the parse.
    static bool ints(ev& a, ev& b) { return unify(a, b, false) && a.type == CFG_INT; }

    static void set_int(ev& v, uint32_t u) {
        v.type = CFG_INT;
        v.u = u;
        v.s.clear();
    }

    // Loosest of the binary levels. Each one reads its operands from the next tighter level and
    // folds from the left, so `10 - 3 - 2` is 5. Types are checked only where an operator occurs;
    // a lone string passes through unchanged.
    bool expr_or(cfg_section* cur, ev& a) {
        if (!expr_and(cur, a)) return false;
        while (match_lit("||")) {
            ev b;
            // There is no short circuit: the right side is evaluated whatever the left gave, so `1
            // || "x"` is an error.
            if (!expr_and(cur, b) || !ints(a, b)) return false;
            set_int(a, (a.u || b.u) ? 1 : 0);
        }
        return true;
    }

    bool expr_and(cfg_section* cur, ev& a) {
        if (!expr_bor(cur, a)) return false;
        while (match_lit("&&")) {
            ev b;
            if (!expr_bor(cur, b) || !ints(a, b)) return false;
            set_int(a, (a.u && b.u) ? 1 : 0);
        }
        return true;
    }

    bool expr_bor(cfg_section* cur, ev& a) {
        if (!expr_xor(cur, a)) return false;
        while (match_single('|')) {
            ev b;
            if (!expr_xor(cur, b) || !ints(a, b)) return false;
            set_int(a, a.u | b.u);
        }
        return true;
    }

    bool expr_xor(cfg_section* cur, ev& a) {
        if (!expr_band(cur, a)) return false;
        while (match_single('^')) {
            ev b;
            if (!expr_band(cur, b) || !ints(a, b)) return false;
            set_int(a, a.u ^ b.u);
        }
        return true;
    }

    // Comparisons bind tighter than the bitwise operators, as in C: `6 & 2 == 2` is `6 & 1`, which
    // is 0, while `(6 & 2) == 2` is 1.
    bool expr_band(cfg_section* cur, ev& a) {
        if (!expr_eq(cur, a)) return false;
        while (match_single('&')) {
            ev b;
            if (!expr_eq(cur, b) || !ints(a, b)) return false;
            set_int(a, a.u & b.u);
        }
        return true;
    }

    // Needs operands already unified to one type, because only the type of `a` is looked at.
    // Integers compare unsigned, so `-1 > 0` holds.
    static int compare(const ev& a, const ev& b) {
        if (a.type == CFG_INT) return a.u < b.u ? -1 : a.u > b.u ? 1 : 0;
        return a.s.compare(b.s);  // byte by byte, unsigned
    }

    bool expr_eq(cfg_section* cur, ev& a) {
        if (!expr_rel(cur, a)) return false;
        for (;;) {
            bool eq;
            if (match_lit("==")) eq = true;
            else if (match_lit("!=")) eq = false;
            else return true;
            ev b;
            if (!expr_rel(cur, b) || !unify(a, b, false)) return false;
            bool same = compare(a, b) == 0;
            // Serves both operators: for `3 != 4`, `same` and `eq` are both false, so they agree
            // and the result is 1.
            set_int(a, same == eq ? 1 : 0);
        }
    }

    bool expr_rel(cfg_section* cur, ev& a) {
        if (!expr_shift(cur, a)) return false;
        for (;;) {
            int op;
            // `<<` and `>>` cannot be mistaken for `<` and `>` here, because expr_shift has
            // already taken them.
            if (match_lit("<=")) op = 0;
            else if (match_lit(">=")) op = 1;
            else if (match_lit("<")) op = 2;
            else if (match_lit(">")) op = 3;
            else return true;
            ev b;
            if (!expr_shift(cur, b) || !unify(a, b, false)) return false;
            int c = compare(a, b);
            bool r = op == 0 ? c <= 0 : op == 1 ? c >= 0 : op == 2 ? c < 0 : c > 0;
            set_int(a, r ? 1 : 0);
        }
    }

    bool expr_shift(cfg_section* cur, ev& a) {
        if (!expr_add(cur, a)) return false;
        for (;;) {
            bool left;
            if (match_lit("<<")) left = true;
            else if (match_lit(">>")) left = false;
            else return true;
            ev b;
            if (!expr_add(cur, b) || !ints(a, b)) return false;
            // Shifting a 32-bit value by 32 or more is undefined in C++, so the count is taken
            // modulo 32: `1 << 33` gives 2.
            uint32_t n = b.u & 31;
            set_int(a, left ? a.u << n : a.u >> n);
        }
    }

    bool expr_add(cfg_section* cur, ev& a) {
        if (!expr_mul(cur, a)) return false;
        for (;;) {
            bool plus;
            if (match_lit("+")) plus = true;
            else if (match_lit("-")) plus = false;
            else return true;
            ev b;
            if (!expr_mul(cur, b)) return false;
            // Subtraction takes integers only and wraps, so `1 - 2` is 4294967295.
            if (!plus) {
                if (!ints(a, b)) return false;
                set_int(a, a.u - b.u);
                continue;
            }
            if (!unify(a, b, true)) return false;
            if (a.type == CFG_INT && b.type == CFG_INT) {
                set_int(a, a.u + b.u);
            } else {
                // With a string on either side `+` joins, writing integers in decimal. Folding
                // from the left matters: `1 + 2 + "v"` is `3v`, but `"v" + 1 + 2` is `v12`.
                std::string l = a.type == CFG_INT ? std::to_string(a.u) : std::move(a.s);
                std::string r = b.type == CFG_INT ? std::to_string(b.u) : std::move(b.s);
                a.type = CFG_STR;
                a.u = 0;
                a.s = std::move(l) + r;
            }
        }
    }

    bool expr_mul(cfg_section* cur, ev& a) {
        if (!expr_unary(cur, a)) return false;
        for (;;) {
            int op;
            if (match_lit("*")) op = 0;
            else if (match_lit("/")) op = 1;
            else if (match_lit("%")) op = 2;
            else return true;
            ev b;
            if (!expr_unary(cur, b) || !ints(a, b)) return false;
            if (op == 0) {
                set_int(a, a.u * b.u);
            } else {
                // A zero divisor for `/` or `%` becomes a parse error instead of a crash.
                if (b.u == 0) return false;
                set_int(a, op == 1 ? a.u / b.u : a.u % b.u);
            }
        }
    }

    // Accepts a single prefix operator: `--1` is an error, `-(-1)` is not. Undefined counts as 0
    // for `+`, `-` and `~`, while `!` takes any type and turns it into 0 or 1.
    bool expr_unary(cfg_section* cur, ev& v) {
        int op = 0;
        if (match_lit("+")) op = '+';
        else if (match_lit("-")) op = '-';
        else if (match_lit("~")) op = '~';
        else if (match_lit("!")) op = '!';
        if (!primary(cur, v)) return false;
        switch (op) {
        case '+':
        case '-':
        case '~':
            if (v.type == CFG_STR) return false;
            if (v.type == CFG_NONE) set_int(v, 0);
            if (op == '-') v.u = 0u - v.u;
            else if (op == '~') v.u = ~v.u;
            return true;
        case '!':
            if (v.type == CFG_STR) set_int(v, v.s.empty() ? 1 : 0);
            else if (v.type == CFG_INT) set_int(v, v.u == 0 ? 1 : 0);
            else set_int(v, 1);
            return true;
        default:
            return true;
        }
    }

    // Each operand passes through here, so this is where recursion through parentheses and
    // repeated `defined` is limited.
    bool primary(cfg_section* cur, ev& v) {
        if (sc_.nesting >= max_nesting) return false;
        ++sc_.nesting;
        bool ok = primary_inner(cur, v);
        --sc_.nesting;
        return ok;
    }

    bool primary_inner(cfg_section* cur, ev& v) {
        // Callers reuse their ev, as if_statement() does with its condition, so leftovers must be
        // cleared first.
        v = ev{};
        if (match_lit("(")) return expression_tail(cur, v) && match_lit(")");
        std::string text;
        if (match_string(text)) {
            v.type = CFG_STR;
            v.s = std::move(text);
            return true;
        }
        if (match_ident(text)) {
            if (text == "defined") {
                ev inner;
                // `defined` applies to one operand, not to the rest of the expression. With `x`
                // missing, `defined x` is 0, but `defined (x + 1)` is 1, because the sum is an
                // integer.
                if (!primary(cur, inner)) return false;
                set_int(v, inner.type != CFG_NONE ? 1 : 0);
                return true;
            }
            if (text == "true" || text == "yes") {
                set_int(v, 1);
                return true;
            }
            if (text == "false" || text == "no") {
                set_int(v, 0);
                return true;
            }
            const char* path = text.c_str();
            // The `$` is dropped only now, after the word tests above, so `$true` reads a value
            // named `true` rather than the constant.
            if (*path == '$') ++path;
            // Looks in the current section first and then outwards to the root, so an inner value
            // hides an outer one of the same path. A CFG_NONE value that is found ends the search
            // too and reads as undefined.
            for (cfg_section* s = cur; s; s = s->parent) {
                if (const cfg_value* found = cfg_value_path(s, path, false)) {
                    v.type = found->type;
                    if (found->type == CFG_INT) v.u = found->u32;
                    else if (found->type == CFG_STR) v.s = found->str;
                    else v.type = CFG_NONE;
                    return true;
                }
            }
            return true;  // undefined
        }
        uint32_t n;
        if (match_number(n)) {
            set_int(v, n);
            return true;
        }
        return false;
    }
};

// Common end of both entry points: returns 0 on success and 1 on failure, which includes a null
// section and running out of memory while parsing. Statements completed before an error remain in
// the tree; nothing is rolled back.
int run_parse(cfg_scanner& sc, cfg_section* section) {
    bool ok;
    try {
        parser p(sc);
        ok = section && p.parse_all(section);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Must come before the inputs are released, since the message takes the file name from the top
    // of the stack and reads ahead for the excerpt.
    if (!ok) sc.report_syntax_error();
    sc.inputs.reset();
    return ok ? 0 : 1;
}

} // namespace

// The stream is borrowed and left open. A null stream acts as empty input and succeeds if there is
// a section. `name` appears in messages and is the base for `rinclude`.
int cfg_parse_file(cfg_section* section, FILE* stream, const char* name) {
    cfg_scanner sc;
    if (stream) {
        auto in = std::make_unique<cfg_input>();
        in->stream = stream;
        in->close = false;
        if (name) in->name = name;
        sc.inputs = std::move(in);
        sc.input_depth = 1;
    }
    return run_parse(sc, section);
}

// The text is read in place rather than copied. It lies below any included files: when one ends
// and no other is open, reading goes on where the text stopped.
int cfg_parse_string(cfg_section* section, const char* text) {
    cfg_scanner sc;
    sc.text = text ? text : "";
    return run_parse(sc, section);
}
