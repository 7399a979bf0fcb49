#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/drvopt.h"
#include "common/options.h"

namespace {

cmd_option table[] = {
    {'c', 1, "config", "string", "Set the config file name [none]"},
    {'v', 0, "verbose", nullptr, "Set the log level to debug [no]"},
    {'q', 0, "quiet", nullptr, "Set the log level to error [no]"},
    {300, 1, "long-only", "n", "Long only"},
    {-1, 0, nullptr, nullptr, nullptr},
};

struct parsed {
    std::vector<std::string> items;  // "c=arg", "v", "op=x", "error"
};

parsed parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    option_reset();
    parsed out;
    for (;;) {
        int c = option_next(int(argv.size()), argv.data(), table);
        if (c == OPTION_END) break;
        if (c == OPTION_ERROR) {
            out.items.push_back("error");
            break;
        }
        if (c == OPTION_OPERAND) out.items.push_back(std::string("op=") + option_arg());
        else if (c == 'c') out.items.push_back(std::string("c=") + option_arg());
        else if (c == 300) out.items.push_back(std::string("long=") + option_arg());
        else out.items.push_back(std::string(1, char(c)));
    }
    return out;
}

TEST(OptionParser, Cases) {
    struct row {
        std::vector<std::string> args;
        std::vector<std::string> expect;
    } rows[] = {
        {{"p", "-cv", "x.cfg"}, {"c=x.cfg", "v"}},
        {{"p", "-c", "-v"}, {"c=-v"}},
        {{"p", "--config", "a", "-qv"}, {"c=a", "q", "v"}},
        {{"p", "--", "-v"}, {"op=-v"}},
        {{"p", "--"}, {}},
        {{"p", "-", "x"}, {"op=-", "op=x"}},
        {{"p", "-c"}, {"error"}},
        {{"p", "--config"}, {"error"}},
        {{"p", "--config=a"}, {"error"}},
        {{"p", "--conf", "a"}, {"error"}},
        {{"p", "-x"}, {"error"}},
        {{"p", "--long-only", "7"}, {"long=7"}},
    };
    for (const auto& r : rows) {
        std::string name;
        for (auto& a : r.args) name += a + " ";
        EXPECT_EQ(parse(r.args).items, r.expect) << name;
    }
}

TEST(OptionParser, MessagesNameProgramAndElement) {
    testing::internal::CaptureStderr();
    parse({"prog", "-c"});
    parse({"prog", "--config"});
    parse({"prog", "--nope"});
    parse({"prog", "-z"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "prog: missing option argument (-c)\n"
              "prog: missing option argument (--config)\n"
              "prog: unknown option (--nope)\n"
              "prog: unknown option (-z)\n");
}

TEST(OptionUsage, SortsAndAligns) {
    cmd_option t[] = {
        {'V', 0, "version", nullptr, "Print version"},
        {300, 0, "zzz", nullptr, "Long"},
        {'v', 0, "verbose", nullptr, "Verbose"},
        {'a', 1, nullptr, "n", "Alpha"},
        {'h', 0, nullptr, nullptr, nullptr},
        {-1, 0, nullptr, nullptr, nullptr},
    };
    testing::internal::CaptureStdout();
    option_usage("title", "usage: x", t);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "title\n\nusage: x\n"
              "  -a n           Alpha\n"
              "  -v, --verbose  Verbose\n"
              "  -V, --version  Print version\n"
              "  --zzz          Long\n");
}

TEST(DriverOptions, StringsAndBools) {
    EXPECT_EQ(opt_get_string("sdl:lowpass=8000:wav=out.wav", "wav"), "out.wav");
    EXPECT_EQ(opt_get_string("sdl: wav = a::b : x=1", "wav"), "a:b");
    EXPECT_EQ(opt_get_string("sdl:wavfilter=0", "wav"), std::nullopt);
    EXPECT_EQ(opt_get_string("sdl:wav=", "wav"), "");
    EXPECT_EQ(opt_get_string("sdl:wav=1:wav=2", "wav"), "1");
    EXPECT_EQ(opt_get_bool("x:f=yes", "f", 7), 1);
    EXPECT_EQ(opt_get_bool("x:f=no", "f", 7), 0);
    EXPECT_EQ(opt_get_bool("x:f=Yes", "f", 7), 7);
    EXPECT_EQ(opt_get_bool("x", "f", 7), 7);
}

} // namespace
