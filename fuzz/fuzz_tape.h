// The body of every tape format fuzz target: the input is read by one
// format's reader; an image it accepts is written in every format and read
// back. The native formats must give the image back (the text form exactly,
// the binary form up to pulses of 0 ticks); every writer must accept what
// a reader built, unless its output is over the size limit, and every reader
// must accept what its writer wrote.
#pragma once
#include <cstdlib>
#include <utility>
#include <vector>

#include "fuzz_util.h"
#include "tape/tape_formats.h"

using tape_reader = tape_ptr (*)(FILE*);
using tape_writer_fn = int (*)(FILE*, const tape_image*);

namespace {

struct tape_format {
    tape_type type;
    tape_reader read;
    tape_writer_fn write;
};

const tape_format tape_formats_all[] = {
    {TAPE_WVL, wvl_read, wvl_write},       {TAPE_TXT, wvl_text_read, wvl_text_write},
    {TAPE_WAV, wav_tape_read, wav_tape_write}, {TAPE_PCM, pcm_tape_read, pcm_tape_write},
    {TAPE_TAP, ctap_read, ctap_write},     {TAPE_CAS, pccas_read, pccas_write},
};

// Output a run may write and read back in memory (the writers' own limit
// is far above what one fuzz input should cost).
constexpr uint64_t FUZZ_TAPE_OUTPUT = 256u << 10;

// The signal an image stands for: pulses of 0 ticks left out, equal
// neighbours joined.
std::vector<std::pair<uint64_t, int>> signal_of(const tape_image* img) {
    std::vector<std::pair<uint64_t, int>> out;
    for (uint32_t i = 0; i < img->count; ++i) {
        uint64_t d = tape_pulse_duration(img->pulses[i]);
        int lv = tape_pulse_level(img->pulses[i]);
        if (d == 0) continue;
        if (!out.empty() && out.back().second == lv) out.back().first += d;
        else out.emplace_back(d, lv);
    }
    return out;
}

bool same_pulses(const tape_image* a, const tape_image* b, bool exact) {
    if (!exact) return signal_of(a) == signal_of(b);
    if (a->count != b->count) return false;
    for (uint32_t i = 0; i < a->count; ++i)
        if (tape_pulse_duration(a->pulses[i]) != tape_pulse_duration(b->pulses[i]) ||
            tape_pulse_level(a->pulses[i]) != tape_pulse_level(b->pulses[i]))
            return false;
    return true;
}

int fuzz_tape(tape_reader read, const uint8_t* data, size_t size) {
    FILE* f = fuzz_stream(data, size);
    if (!f) return 0;
    tape_ptr img = read(f);
    std::fclose(f);
    if (!img) return 0;
    // Very long images cost seconds in every writer; the readers' limits
    // are checked, the round trip is not worth it for them.
    if (img->count > (1u << 16)) return 0;
    for (const auto& fmt : tape_formats_all) {
        uint64_t out_size = tape_output_size(fmt.type, img.get());
        if (out_size > FUZZ_TAPE_OUTPUT) {
            // Over the real limit the writer must refuse without writing.
            if (out_size > TAPE_MAX_OUTPUT) {
                fuzz_out o;
                FUZZ_CHECK(fmt.write(o.f, img.get()) != 0);
                o.close();
                FUZZ_CHECK(o.size() == 0);
            }
            continue;
        }
        fuzz_out o;
        if (!o.f) return 0;
        FUZZ_CHECK(fmt.write(o.f, img.get()) == 0);
        o.close();
        FUZZ_CHECK(out_size == 0 || o.size() <= out_size);
        FILE* back_f = fuzz_stream(o.data(), o.size());
        if (!back_f) return 0;
        tape_ptr back = fmt.read(back_f);
        std::fclose(back_f);
        FUZZ_CHECK(back);
        if (fmt.type == TAPE_TXT || fmt.type == TAPE_WVL) {
            FUZZ_CHECK(back->clock == img->clock && back->inverted == img->inverted);
            FUZZ_CHECK(same_pulses(img.get(), back.get(), fmt.type == TAPE_TXT));
        }
    }
    return 0;
}

}  // namespace
