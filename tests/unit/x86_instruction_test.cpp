#include "platform/x86_instruction.h"

#include <string>

#include <gtest/gtest.h>

namespace pageout::platform {
namespace {

TEST(X86InstructionTest, OnlyKernelInstructionsArePrivileged) {
  struct Case {
    std::string bytes;  // padded with NOPs below, as code that follows would stand there
    bool long_mode;
    bool privileged;
  };
  const Case cases[] = {
      {"\xF4", false, true},                  // HLT
      {"\xFA", false, true},                  // CLI
      {"\xEE", false, true},                  // OUT DX, AL
      {"\xE4\x60", false, true},              // IN AL, 0x60
      {"\x66\xED", false, true},              // IN AX, DX behind an operand-size prefix
      {"\xF3\x6C", false, true},              // REP INSB
      {"\x0F\x20\xC0", true, true},           // MOV RAX, CR0
      {"\x0F\x01\x16", false, true},          // LGDT [ESI]
      {"\x0F\x01\x38", false, true},          // INVLPG [EAX]
      {"\x0F\x30", false, true},              // WRMSR
      {"\x0F\x09", false, true},              // WBINVD
      {"\x48\xF4", true, true},               // HLT behind a REX prefix
      {"\x48\xF4", false, false},             // 0x48 is DEC EAX in 32-bit code, not a prefix
      {"\x0F\x01\x06", false, false},         // SGDT [ESI]: allowed in user mode
      {"\x0F\x01\xC8", false, false},         // reg 1 of 0F 01 (MONITOR): not listed
      {"\x0F\x31", false, false},             // RDTSC
      {"\x0F\x0B", false, false},             // UD2: an illegal instruction, not a privileged one
      {"\xCC", false, false},                 // INT3
      {"\x8B\x00", false, false},             // MOV EAX, [EAX]
      {std::string(15, '\x66') + "\xF4", false, false},  // past 14 prefixes nothing is decoded
      {std::string(14, '\x66') + "\xF4", false, true},
  };
  for (const Case& c : cases) {
    const std::string code = c.bytes + std::string(20, '\x90');
    EXPECT_EQ(IsPrivilegedX86Instruction(reinterpret_cast<const unsigned char*>(code.data()),
                                         c.long_mode),
              c.privileged)
        << c.bytes.size() << " bytes, first " << int{static_cast<unsigned char>(c.bytes[0])};
  }
}

}  // namespace
}  // namespace pageout::platform
