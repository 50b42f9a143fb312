// The one question the fault guard asks of an x86 instruction's bytes.
#pragma once

namespace pageout::platform {

// Whether the instruction at bytes is one that only the kernel may execute (HLT, CLI, STI, port
// I/O, the control, debug and descriptor-table registers, the model-specific registers, cache
// invalidation), after any legacy prefixes and, in long mode, REX prefixes. Reads at most 17
// bytes: up to 14 prefixes, the opcode and, after 0x0F, the second opcode byte and ModRM. Linux
// reports such an instruction as a SIGSEGV from the kernel without an address, where Windows
// decodes it and raises a privileged-instruction exception; the POSIX fault guard decodes it to
// raise the same.
bool IsPrivilegedX86Instruction(const unsigned char* bytes, bool long_mode);

}  // namespace pageout::platform
