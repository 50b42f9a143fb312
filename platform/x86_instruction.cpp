// Written by hand: the question is a handful of opcodes, which no disassembler library is worth
// linking into a program's fault path for.
#include "platform/x86_instruction.h"

namespace pageout::platform {
namespace {

bool IsPrefix(unsigned char b, bool long_mode) {
  switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67:
    case 0xF0: case 0xF2: case 0xF3:
      return true;
    default:
      return long_mode && b >= 0x40 && b <= 0x4F;  // REX
  }
}

}  // namespace

bool IsPrivilegedX86Instruction(const unsigned char* bytes, bool long_mode) {
  int index = 0;
  // An instruction has at most 15 bytes; prefixes beyond that make no instruction of this kind.
  while (index < 14 && IsPrefix(bytes[index], long_mode)) ++index;
  const unsigned char opcode = bytes[index];
  switch (opcode) {
    case 0xF4: case 0xFA: case 0xFB:                        // HLT, CLI, STI
    case 0x6C: case 0x6D: case 0x6E: case 0x6F:             // INS, OUTS
    case 0xE4: case 0xE5: case 0xE6: case 0xE7:             // IN, OUT with an immediate port
    case 0xEC: case 0xED: case 0xEE: case 0xEF:             // IN, OUT with the port in DX
      return true;
    case 0x0F: break;
    default: return false;
  }
  const unsigned char second = bytes[index + 1];
  const unsigned reg = (bytes[index + 2] >> 3) & 7u;
  switch (second) {
    case 0x00: return reg == 2 || reg == 3;                 // LLDT, LTR
    case 0x01: return reg == 2 || reg == 3 || reg == 6 || reg == 7;  // LGDT, LIDT, LMSW, INVLPG
    case 0x06: case 0x08: case 0x09:                        // CLTS, INVD, WBINVD
    case 0x20: case 0x21: case 0x22: case 0x23:             // MOV to or from CR and DR
    case 0x30: case 0x32:                                   // WRMSR, RDMSR
      return true;
    default: return false;
  }
}

}  // namespace pageout::platform
