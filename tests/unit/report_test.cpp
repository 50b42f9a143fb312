/*
 * Tests the diagnostic reporter against a fake platform that records what reaches standard error
 * and whose exit is observed as a thrown ExitCalled. Severe diagnostics end the program, so each
 * runs through StatusOf, which catches the throw and yields the status; error-severity diagnostics
 * return normally and set no exit status. CountingMemory replaces the allocator to force the cases
 * where the full text buffer, or any buffer at all, cannot be had, and to check that every block
 * handed out is released. Standard error is a text stream that turns each LF into CR LF, so a line
 * built ending in CR LF arrives as CR CR LF.
 */
#include "diagnostics/report.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diagnostics/catalogue.h"
#include "platform/fault_context.h"
#include "tests/unit/fake_os.h"

namespace pageout::diagnostics {
namespace {

using testing::ExitCalled;
using testing::FakeOs;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Returns the status carried by the ExitCalled thrown from body, or -1 if body returns, so a test
// expecting an exit status fails when the diagnostic does not end the program.
template <typename Body>
int StatusOf(Body body) {
  try {
    body();
  } catch (const ExitCalled& exit) {
    return exit.status;
  }
  return -1;
}

// Memory that refuses requests of refused_from bytes and more, and counts what it hands out.
class CountingMemory final : public Memory {
 public:
  explicit CountingMemory(std::size_t refused_from) : refused_from_(refused_from) {}

  // Every request is recorded, refused ones too. Only a fresh allocation (a null block) counts as
  // outstanding, since resizing an existing block hands out no new one.
  void* Resize(void* block, std::size_t size) override {
    requests.push_back(size);
    // A refused request returns null before any counting and leaves the block untouched.
    if (size >= refused_from_) return nullptr;
    if (block == nullptr) ++outstanding;
    return std::realloc(block, size);
  }
  void Release(void* block) override {
    // Releasing null hands nothing back, so the count is unchanged.
    if (block != nullptr) --outstanding;
    std::free(block);
  }

  std::vector<std::size_t> requests;
  int outstanding = 0;

 private:
  std::size_t refused_from_;
};

TEST(DiagnosticTest, TheChannelDiagnosticLineEndsCrCrLf) {
  FakeOs os;
  // The last field is the platform error code; with 0, no platform line comes before the
  // diagnostic.
  EXPECT_EQ(StatusOf([&] { ReportChannelDiagnostic(os, FreeStore(), 24, {-4, "CONIN$", 0}); }), 24);
  EXPECT_THAT(os.standard_error,
              StartsWith("apperr: severe (24): end-of-file during read, unit -4, file CONIN$"
                         "\r\r\n"));
}

TEST(DiagnosticTest, AnErrorSeverityReturnsWithoutTraceback) {
  FakeOs os;
  for (const char* event : {"control-C", "control-BREAK", "window-CLOSE"}) {
    os.standard_error.clear();
    // Control events are message 200, an error severity, so the call returns instead of exiting.
    ReportDiagnostic(os, FreeStore(), msg::kControlEvent, event);
    EXPECT_EQ(os.standard_error,
              "apperr: error (200): program aborting due to " + std::string(event) +
                  " event\r\r\n");
  }
  EXPECT_FALSE(os.exit_status.has_value());
  // One write per diagnostic shows that each one went out whole, not piece by piece.
  EXPECT_EQ(os.standard_error_writes.size(), 3u);  // each diagnostic in one piece
}

TEST(DiagnosticTest, ANumberNotInTheCatalogueIsSevere) {
  FakeOs os;
  // A number with no catalogue entry is treated as severe, and the program exits with that number.
  EXPECT_EQ(StatusOf([&] { ReportDiagnostic(os, FreeStore(), 999); }), 999);
  EXPECT_THAT(os.standard_error, StartsWith("apperr: severe (999): Message not found\r\n\r\r\n"));
}

// The traceback of a severe diagnostic walks the stack the platform gives: the fake's has one frame
// in no known module.
TEST(DiagnosticTest, TheTracebackWalksTheStackOfThePlatform) {
  FakeOs os;
  EXPECT_EQ(StatusOf([&] { ReportDiagnostic(os, FreeStore(), 24, -4, "CONIN$"); }), 24);
  EXPECT_EQ(os.standard_error,
            "apperr: severe (24): end-of-file during read, unit -4, file CONIN$\r\r\n"
            "Image              PC        Routine            Line        Source             \r\n"
            "                   00401000  Unknown               Unknown  Unknown\r\n");
}

TEST(DiagnosticTest, SeverityPrefixes) {
  EXPECT_STREQ(SeverityPrefix(Severity::kPlain), "apperr");
  EXPECT_STREQ(SeverityPrefix(Severity::kInfo), "apperr: info");
  EXPECT_STREQ(SeverityPrefix(Severity::kWarning), "apperr: warning");
  EXPECT_STREQ(SeverityPrefix(Severity::kError), "apperr: error");
  EXPECT_STREQ(SeverityPrefix(Severity::kSevere), "apperr: severe");
}

TEST(DiagnosticTest, PlatformErrorLineComesFirstWithOrWithoutSystemText) {
  struct Case {
    std::uint32_t code;
    std::optional<std::string> system_text;
    std::string expected;
  };
  // The three cases are a system error code, a code with the 0x20000000 bit whose text also comes
  // from the platform, and a code with no text. The fallback notice for the last has no line end,
  // so the diagnostic follows on the same line.
  const Case cases[] = {
      {109, "The pipe has been ended.\r\n",
       "apperr: The pipe has been ended.\r\r\n"
       "apperr: severe (24): end-of-file during read, unit -4, file CONIN$\r\r\n"},
      {0x20000000u | 32, "Broken pipe\r\n",
       "apperr: Broken pipe\r\r\n"
       "apperr: severe (24): end-of-file during read, unit -4, file CONIN$\r\r\n"},
      {12345, std::nullopt,
       "apperr: FormatMessage failed for sysmem message number 12345"
       "apperr: severe (24): end-of-file during read, unit -4, file CONIN$\r\r\n"},
  };
  for (const Case& c : cases) {
    FakeOs os;
    // The fake knows only the messages put into its table, so the third code finds none.
    if (c.system_text) os.system_messages[c.code] = *c.system_text;
    EXPECT_EQ(StatusOf([&] { ReportChannelDiagnostic(os, FreeStore(), 24, {-4, "CONIN$", c.code}); }), 24);
    EXPECT_THAT(os.standard_error, StartsWith(c.expected)) << c.code;
  }
}

TEST(DiagnosticTest, WithoutTheFullBufferTheLineAloneIsWritten) {
  FakeOs os;
  // Requests of kDiagnosticTextSize bytes or more are refused, so the full buffer fails while a
  // buffer sized to the line succeeds.
  CountingMemory memory(kDiagnosticTextSize);
  EXPECT_EQ(StatusOf([&] { ReportDiagnostic(os, memory, 38, -1, "CONOUT$"); }), 38);
  const std::string line = "apperr: severe (38): error during write, unit -1, file CONOUT$\r\n";
  EXPECT_EQ(os.standard_error,
            "apperr: severe (38): error during write, unit -1, file CONOUT$\r\r\n");
  // The second request is the line's length plus one byte for its NUL.
  EXPECT_THAT(memory.requests, ElementsAre(kDiagnosticTextSize, line.size() + 1));
  EXPECT_EQ(memory.outstanding, 0);
}

TEST(DiagnosticTest, WithoutAnyBufferANoticeNamesTheNumber) {
  FakeOs os;
  // A limit of 0 refuses every request, leaving only the fixed notice.
  CountingMemory memory(0);
  EXPECT_EQ(StatusOf([&] { ReportDiagnostic(os, memory, 24, -4, "CONIN$"); }), 24);
  EXPECT_EQ(os.standard_error, "apperr: no message buffer available for message number 24\r\r\n");
  // An error-severity diagnostic returns after its notice.
  os.standard_error.clear();
  ReportDiagnostic(os, memory, msg::kControlEvent, "control-C");
  EXPECT_EQ(os.standard_error, "apperr: no message buffer available for message number 200\r\r\n");
}

TEST(DiagnosticTest, TheFullBufferIsReleasedBeforeTheSevereEnd) {
  FakeOs os;
  // The full buffer is granted, and nothing smaller is asked for afterwards.
  CountingMemory memory(kDiagnosticTextSize + 1);
  EXPECT_EQ(StatusOf([&] { ReportDiagnostic(os, memory, 39, -4, "CONIN$"); }), 39);
  EXPECT_THAT(memory.requests, ElementsAre(kDiagnosticTextSize));
  // Zero outstanding at the moment ExitCalled is thrown shows the buffer was released before the
  // program ended.
  EXPECT_EQ(memory.outstanding, 0);
  EXPECT_THAT(os.standard_error,
              StartsWith("apperr: severe (39): error during read, unit -4, file CONIN$\r\r\n"));
}

TEST(DiagnosticTest, ExceptionsAreReportedByTheLow16BitsOfTheirCode) {
  struct Case {
    std::uint32_t code;
    std::string line;
  };
  const Case cases[] = {
      {0xC0000005, "apperr: severe (157): Program Exception - access violation\r\r\n"},
      {0x80000002, "apperr: severe (158): Program Exception - datatype misalignment\r\r\n"},
      {0x80000003, "apperr: severe (159): Program Exception - breakpoint\r\r\n"},
      {0x80000004, "apperr: severe (160): Program Exception - single step\r\r\n"},
      {0xC000008C, "apperr: severe (161): Program Exception - array bounds exceeded\r\r\n"},
      {0xC000008D,
       "apperr: severe (162): Program Exception - denormal floating-point operand\r\r\n"},
      {0xC0000092, "apperr: severe (163): Program Exception - floating stack check\r\r\n"},
      {0xC0000094, "apperr: severe (164): Program Exception - integer divide by zero\r\r\n"},
      {0xC0000095, "apperr: severe (165): Program Exception - integer overflow\r\r\n"},
      {0xC0000096, "apperr: severe (166): Program Exception - privileged instruction\r\r\n"},
      {0xC0000006, "apperr: severe (167): Program Exception - in page error\r\r\n"},
      {0xC000001D, "apperr: severe (168): Program Exception - illegal instruction\r\r\n"},
      {0xC0000025, "apperr: severe (169): Program Exception - noncontinuable exception\r\r\n"},
      {0xC00000FD, "apperr: severe (170): Program Exception - stack overflow\r\r\n"},
      {0xC0000026, "apperr: severe (171): Program Exception - invalid disposition\r\r\n"},
      {0x80000001,
       "apperr: severe (172): Program Exception - exception code = 0x80000001 (-2147483647)\r\r\n"},
      {0xE06D7363,
       "apperr: severe (172): Program Exception - exception code = 0xe06d7363 (-529697949)\r\r\n"},
      {0x00000001, "apperr: severe (172): Program Exception - exception code = 0x1 (1)\r\r\n"},
  };
  for (const Case& c : cases) {
    FakeOs os;
    // Without the full buffer the line stands alone, whatever a traceback would add.
    CountingMemory memory(kDiagnosticTextSize);
    // Only the exception code is filled in; both pointers are null.
    const platform::FaultContext fault{c.code, nullptr, nullptr};
    const int status = StatusOf([&] { ReportException(os, memory, fault); });
    EXPECT_EQ(os.standard_error, c.line) << std::hex << c.code;
    // The exit status is the catalogue number for the code; 0xC0000005 gives 157. Codes not in the
    // list fall to 172 and are printed in hex and as a signed 32-bit value, so 0x80000001 reads
    // -2147483647.
    EXPECT_EQ(status, static_cast<int>(ExceptionMessageNumber(c.code)));
  }
}

TEST(DiagnosticTest, StandardErrorIsATextStream) {
  FakeOs os;
  std::string long_text;
  std::string expected;
  // 700 lines of 3 bytes give 2100 bytes in and 2800 out, a long text converted without a line
  // lost.
  for (int i = 0; i < 700; ++i) {
    long_text += "ab\n";
    expected += "ab\r\n";
  }
  WriteStandardErrorText(os, long_text.data(), long_text.size());
  EXPECT_EQ(os.standard_error, expected);
  os.standard_error.clear();
  const std::string mixed = "\n\r\nx\r";
  WriteStandardErrorText(os, mixed.data(), mixed.size());
  // An LF becomes CR LF even right after a CR, and a lone CR passes through unchanged.
  EXPECT_EQ(os.standard_error, "\r\n\r\r\nx\r");
}

}  // namespace
}  // namespace pageout::diagnostics
