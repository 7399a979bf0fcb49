// Unattended runs for scripts and CI: a run that ends after a given
// emulated time, on a condition, or once the screen shows a text, with the
// exit status telling the outcome; the screen read back as text; and the
// file named on the command line recognised as a tape or a snapshot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/scanner.h"

struct zx_machine;

// --exit-on EXPR:N: after any instruction at which EXPR is nonzero the run
// ends with status N.
struct ci_exit_rule {
    std::string text;
    int status = 0;
    mon_program prog;
};

struct ci_options {
    std::string run_for;      // --run-for: "500f", "10s" or seconds alone; empty: none
    std::vector<ci_exit_rule> exit_on;
    std::string expect_text;  // --expect-text; empty: none
    std::string screenshot;   // --screenshot, at the end of any run; empty: none
    bool active() const { return !run_for.empty() || !exit_on.empty() || !expect_text.empty(); }
};

// Splits "EXPR:N" at its last ':' (N decimal, 0..255) and checks the
// expression; false with a message on standard error.
bool ci_parse_exit_rule(const char* arg, ci_exit_rule* rule);

// Runs the machine under the options; returns the exit status: a rule's
// status, 0 when the text appeared or the time ran out without an expected
// text, 1 when an expected text did not appear (the screen is printed) or
// a signal cut the run short, or `exit_status` when the program was told
// to exit. 1 with a message when the time does not parse.
int ci_run(zx_machine* m, ci_options* o, const int* exit_status);

// Saves a screenshot of the frame after the present one (drawn whatever
// the speed's frame skipping); failures are logged.
void ci_screenshot(zx_machine* m, const std::string& name);

// The 32 x 24 character cells of the screen as text, read through the
// ROM's character set (0x3D00) in either polarity: '?' for a cell that is
// no character; trailing blanks of each row removed, rows ended by '\n'.
std::string ci_screen_text(zx_machine* m);

// What a file on the command line holds, by its content where that tells,
// else by its name.
enum ci_file_kind { CI_FILE_MISSING, CI_FILE_TAPE, CI_FILE_SNAPSHOT };
ci_file_kind ci_file_kind_of(const char* name);
