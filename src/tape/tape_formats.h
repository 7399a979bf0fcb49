// Readers and writers of the tape image file formats, on files that the
// caller opened in binary mode (tape_load / tape_save choose one by the file
// extension). Readers return a finished image or null and free everything
// on failure; writers return 0 on success and 1 on a write failure.
#pragma once
#include <cstdio>

#include "tape/tape_image.h"

// Binary ".wvl" image in the chunk container.
tape_ptr wvl_read(FILE* f);
int wvl_write(FILE* f, const tape_image* img);

// Text form ".txt".
tape_ptr wvl_text_read(FILE* f);
int wvl_text_write(FILE* f, const tape_image* img);

// WAV: imports the first channel of PCM WAV files at tape_clocks.wav_clock;
// exports 48000 Hz 16-bit mono.
tape_ptr wav_tape_read(FILE* f);
int wav_tape_write(FILE* f, const tape_image* img);

// Raw signed 8-bit PCM at tape_clocks.pcm_srate.
tape_ptr pcm_tape_read(FILE* f);
int pcm_tape_write(FILE* f, const tape_image* img);

// Commodore raw tape ("C64-TAPE-RAW" / "C16-TAPE-RAW", versions 0..2);
// written as version 1.
tape_ptr ctap_read(FILE* f);
int ctap_write(FILE* f, const tape_image* img);

// IBM PC cassette bit file: one cycle per bit, MSB first.
tape_ptr pccas_read(FILE* f);
int pccas_write(FILE* f, const tape_image* img);

// Largest file the WAV, PCM, TAP and CAS writers produce: an image whose
// output would be larger (a long silence at a high sample rate) is refused
// with a message before anything is written.
constexpr uint64_t TAPE_MAX_OUTPUT = uint64_t(1) << 32;
// Bytes the writer of `type` produces for the image (UINT64_MAX when that
// does not fit 64 bits); 0 for the types that have no such limit.
uint64_t tape_output_size(tape_type type, const tape_image* img);

// Spectrum TAP: standard-speed blocks at 3.5 MHz. The writer refuses (1,
// with a message on stderr) a recording that holds any other signal.
tape_ptr zxtap_read(FILE* f);
int zxtap_write(FILE* f, const tape_image* img);

// TZX tape blocks (read: every standard block type; written: standard-speed
// blocks and direct recording).
tape_ptr tzx_read(FILE* f);
int tzx_write(FILE* f, const tape_image* img);

// CSW versions 1 and 2 (RLE, Z-RLE); written as version 2 Z-RLE at the
// image clock.
tape_ptr csw_read(FILE* f);
int csw_write(FILE* f, const tape_image* img);
