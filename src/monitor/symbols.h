// Symbol files of the common Z80 tool chains, read into the monitor's
// symbol table, and the reverse look-up that names addresses.
//
// The format is recognised line by line from the content:
//   NAME EQU 08000H, NAME: EQU 0x8000   (pasmo --equ/--sym, sjasmplus --sym)
//   DEF NAME 0x8000                     (SDCC's linker, .noi)
//   00008000  NAME  module              (SDCC's linker, .map)
//   NAME = $8000 ; ...                  (z88dk, .map)
// Other lines are skipped.
#pragma once
#include <cstdint>
#include <string>

// Loads the file's symbols (replacing values of names already known);
// prints "symbols: %u from %s" or the reason it failed. 0 on success.
int mon_load_symbols(const char* name);

// Parses one line; true with the name and value when it holds a symbol.
bool mon_parse_symbol_line(const char* line, std::string* name, uint32_t* value);

// The loaded name for an address (the first in name order when several
// share it), or null. Only symbols from files are used for names.
const char* mon_symbol_name_at(uint32_t addr);
