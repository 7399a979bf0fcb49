// The rlg program: options, files and the choice of mode.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/options.h"
#include "common/version.h"
#include "common/out_file.h"
#include "tools/rlg/rlg.h"


namespace {

enum class mode { decode, encode, play };

bool parse_number(const char* s, uint64_t* out) {
    if (!s || !(*s >= '0' && *s <= '9')) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 0);
    if (*end != '\0' || errno == ERANGE) return false;
    *out = v;
    return true;
}

// Driver string for a WAV file: ':' in the name is written "::".
std::string wav_driver(const char* file) {
    std::string s = "wav:wav=";
    for (const char* p = file; *p; ++p) {
        if (*p == ':') s += ':';
        s += *p;
    }
    return s + ":wavfilter=0";
}

}  // namespace

int rlg_main(int argc, char** argv) {
    const char* prog = argc > 0 && argv[0] ? argv[0] : "rlg";
    cmd_option table[] = {
        {'?', 0, "help", nullptr, "Print usage information"},
        {'d', 0, "decode", nullptr, "Decode RLG to text"},
        {'e', 0, "encode", nullptr, "Encode text to RLG"},
        {'h', 0, "highpass", nullptr, "Enable the highpass filter [no]"},
        {'i', 1, "input", "filename", "Set the input file name"},
        {'l', 1, "lowpass", "freq", "Set lowpass frequency [0]"},
        {'m', 1, "mark", "pos", "Mark a file position when decoding"},
        {'o', 1, "output", "filename", "Set the output file name"},
        {'p', 0, "play", nullptr, "Play an RLG file"},
        {'r', 1, "srate", "rate", "Set the sample rate [48000]"},
        {'s', 1, "driver", "driver", "Set the sound driver [oss]"},
        {'t', 1, "threshold", "delay", "Set the delay threshold [0]"},
        {'V', 0, "version", nullptr, "Print version information"},
        {'w', 1, "wav", "file", "Save to a WAV file"},
        {-1, 0, nullptr, nullptr, nullptr},
    };
    if (argc < 2) {
        option_usage("rlg: encode and decode ORV RLG files", "usage: rlg [options] [input [output]]", table);
        return 1;
    }

    mode m = mode::decode;
    std::string input, output;
    const char* wav_name = nullptr;  // -w file, while no -s overrides it
    bool have_input = false, have_output = false;
    std::string driver = "oss:lowpass=0";
    uint64_t threshold = 0, mark = 0, srate = 48000, lowpass = 0;
    int highpass = 0;

    option_reset();
    for (;;) {
        int c = option_next(argc, argv, table);
        if (c == OPTION_END) break;
        if (c == OPTION_ERROR) return 1;
        const char* arg = option_arg(0);
        auto number = [&](uint64_t* out, uint64_t max) {
            if (parse_number(arg, out) && *out <= max) return true;
            std::fprintf(stderr, "%s: bad number (%s)\n", prog, arg);
            return false;
        };
        switch (c) {
        case OPTION_OPERAND:
            if (!have_input) {
                input = arg;
                have_input = true;
            } else if (!have_output) {
                output = arg;
                have_output = true;
            } else {
                std::fprintf(stderr, "%s: too many files (%s)\n", prog, arg);
                return 1;
            }
            break;
        case '?':
            option_usage("rlg: encode and decode ORV RLG files", "usage: rlg [options] [input [output]]", table);
            return 0;
        case 'd': m = mode::decode; break;
        case 'e': m = mode::encode; break;
        case 'h': highpass = 1; break;
        case 'i': input = arg; have_input = true; break;
        case 'l': if (!number(&lowpass, 0xFFFFFFFFu)) return 1; break;
        case 'm': if (!number(&mark, UINT64_MAX)) return 1; break;
        case 'o': output = arg; have_output = true; break;
        case 'p': m = mode::play; break;
        case 'r':
            if (!number(&srate, 1000000)) return 1;
            if (srate == 0) {
                std::fprintf(stderr, "%s: bad number (%s)\n", prog, arg);
                return 1;
            }
            break;
        case 's':
            driver = arg;
            wav_name = nullptr;
            break;
        case 't': if (!number(&threshold, UINT64_MAX)) return 1; break;
        case 'V':
            zx_print_version(stdout, "rlg");
            return 0;
        case 'w':
            driver = wav_driver(arg);
            wav_name = arg;
            m = mode::play;
            break;
        }
    }

    if (m == mode::play) {
        FILE* in = have_input ? std::fopen(input.c_str(), "rb") : nullptr;
        if (!in) {
            std::fprintf(stderr, "%s: can't open rlg file (%s)\n", prog, input.c_str());
            return 1;
        }
        // A -w file is a conversion: it replaces an existing file only when
        // the whole log played, so the sound layer writes its copy to the
        // descriptor of a file beside it (or of the device or FIFO named,
        // which must be opened only once).
        out_file wav;
        const std::string label = driver;
        if (wav_name) {
            if (out_open(&wav, wav_name) != 0) {
                std::fprintf(stderr, "%s: can't open output file (%s): %s\n", prog, wav_name, out_reason(&wav));
                std::fclose(in);
                return 1;
            }
            driver = wav_driver(("/dev/fd/" + std::to_string(fileno(wav.stream))).c_str());
        }
        rlg_play_options opt;
        opt.driver = driver.c_str();
        opt.driver_label = label.c_str();
        opt.wav_label = wav_name;
        opt.srate = uint32_t(srate);
        opt.lowpass = uint32_t(lowpass);
        opt.highpass = highpass;
        int rc = rlg_play(prog, in, opt);
        std::fclose(in);
        if (wav_name && rc == 0 && out_commit(&wav) != 0) {
            std::fprintf(stderr, "%s: error writing output file (%s): %s\n", prog, wav_name, out_reason(&wav));
            rc = 1;
        }
        return rc;
    }

    const bool encode = m == mode::encode;
    FILE* in = stdin;
    if (have_input && !(in = std::fopen(input.c_str(), encode ? "r" : "rb"))) {
        std::fprintf(stderr, "%s: can't open input file (%s)\n", prog, input.c_str());
        return 1;
    }
    out_file file;
    FILE* out = stdout;
    if (have_output) {
        if (out_open(&file, output.c_str()) != 0) {
            std::fprintf(stderr, "%s: can't open output file (%s): %s\n", prog, output.c_str(), out_reason(&file));
            if (in != stdin) std::fclose(in);
            return 1;
        }
        out = file.stream;
    }
    errno = 0;
    int rc = encode ? rlg_encode(prog, in, out, threshold) : rlg_decode(prog, in, out, threshold, mark);
    // A write that failed on the way says so, whatever ended the run.
    int write_err = 0;
    if (std::fflush(out) != 0 || std::ferror(out)) write_err = errno ? errno : EIO;
    if (in != stdin) std::fclose(in);
    const char* out_name = have_output ? output.c_str() : "standard output";
    if (write_err) {
        std::fprintf(stderr, "%s: error writing output file (%s): %s\n", prog, out_name, std::strerror(write_err));
        rc = 1;
    }
    if (have_output) {
        if (rc != 0) {
            out_abort(&file);
        } else if (out_commit(&file) != 0) {
            std::fprintf(stderr, "%s: error writing output file (%s): %s\n", prog, out_name, out_reason(&file));
            rc = 1;
        }
    }
    return rc;
}
