// tapemake: wraps files into IBM PC cassette records (leader, sync byte,
// 256-byte blocks with CRC, trailer) and writes them as a packed bit
// stream, 8-bit signed PCM or tape image text timed in PC timer ticks.
//
// One cas_writer per run carries the encoding state; tapemake_settings
// holds what the options change as they are met, left to right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct cas_writer {
  std::FILE* out = stdout;
  bool pcm = false;              // 8-bit PCM selected
  bool text = false;             // text encoding selected; wins over pcm
  bool header_pending = true;    // text header not emitted yet
  uint32_t clock = 1193182;      // tick rate of the text encoding
  uint32_t srate = 44100;        // PCM sample rate
  uint32_t phase = 0;            // PCM fractional sample accumulator (mod 4000)
  uint8_t bit_acc = 0;           // raw: bits of the current byte
  unsigned bit_cnt = 0;          // raw: number of bits in bit_acc
  uint32_t written = 0;          // raw bytes or PCM samples written for bits
};

struct tapemake_settings {
  uint32_t motor_delay = 1000;   // ms of silence before every leader
  uint32_t segment = 0x0060;
  uint32_t offset = 0x081e;
  bool verbose = false;
  unsigned file_counter = 1;
};

// CRC-16 of a cassette block: polynomial 0x1021, initial 0xFFFF, result
// complemented.
uint16_t cas_crc(const uint8_t* data, size_t n);

void cas_put_bit(cas_writer& w, unsigned bit);
void cas_put_byte(cas_writer& w, uint8_t byte);
void cas_silence(cas_writer& w, uint32_t ms);
// Motor delay silence (none when 0), 254 bytes 0xFF, 0xFE, sync byte 0x16.
void cas_leader(cas_writer& w, uint32_t motor_delay);
// 32 one bits.
void cas_trailer(cas_writer& w);
// Up to 256 bytes, zero-padded to 256, followed by the CRC high byte first.
void cas_block(cas_writer& w, const uint8_t* data, size_t n);
// End of run: in raw encoding writes a last incomplete byte left-aligned.
void cas_finish(cas_writer& w);

// Encodes one file of type a, d, b, p, m or - (any case). Returns 0, or 1
// when the file cannot be read, the type or tape name is refused or
// writing failed; each but the last with its message on err after `prog`.
int cas_encode_file(cas_writer& w, tapemake_settings& s, const char* filename,
                    const char* tapename, const char* type, std::FILE* err,
                    const char* prog = "tapemake");

// The whole program: options from argv, output to out, messages to err.
// Returns the exit status.
int tapemake_main(int argc, char** argv, std::FILE* out, std::FILE* err);
