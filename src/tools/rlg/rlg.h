// RLG register logs: the binary form, its text form, and playback.
//
// Binary: "RLG" 0x1A, a 32-bit big-endian version (0), then two-byte
// records: 0x0r v register write; 0x1h l, 0x2h l, 0x3h l delays of
// (h:l) us, (h:l) x 4096 us, l x 2^24 + h x 2^32 us; 0x8n k + k bytes text
// note n; 0xFF 0xFF end.
//
// Text: whitespace-separated items, '#' comments: "RLG 0", "DEL us",
// "REG r v" (hex), "TXT n text-to-end-of-line", "END".
//
// Every message goes to stderr and starts with `prog` (the program name as
// invoked).
#pragma once
#include <cstdint>
#include <cstdio>

// Text to binary. Delays below `threshold` us stay pending until they add
// up. 0 success, 1 failure.
int rlg_encode(const char* prog, FILE* in, FILE* out, uint64_t threshold);

// Binary to text; `mark` (us, 0 = none) dumps the registers at that time.
// Returns the exit status.
int rlg_decode(const char* prog, FILE* in, FILE* out, uint64_t threshold, uint64_t mark);

struct rlg_play_options {
    const char* driver = "oss:lowpass=0";  // driver string, empty: no output
    const char* driver_label = nullptr;     // the driver in messages, null: `driver`
    const char* wav_label = nullptr;        // the WAV copy's name in messages, set: rlg reports its failures
    uint32_t srate = 48000;
    uint32_t lowpass = 0;   // cut-off of the output filter, 0 = off
    int highpass = 0;       // DC-removing filter
    bool realtime = true;   // wait for an audio device instead of dropping
};

// Plays a binary log into the sound driver. 0 success, 1 failure.
int rlg_play(const char* prog, FILE* in, const rlg_play_options& opt);

// The program: command line, files, mode. Returns the exit status.
int rlg_main(int argc, char** argv);
