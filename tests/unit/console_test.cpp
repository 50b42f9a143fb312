/*
 * Exercises Console over a FakeOs that records each write call, scripts each read and logs events.
 * The output tests cover list lines and templated records, each record going out in one write
 * call. The input tests cover the line rules ReadField applies into a blank-padded field. They
 * also cover three read paths: growing read-ahead for a console, read then seek back for a disk
 * file, and one byte at a time for a pipe. Failures end the program through an ExitCalled thrown
 * from the fake, after a diagnostic on standard error; StatusOf turns that into the status a test
 * checks. The last tests count each console's buffers through its Memory.
 */
#include "services/console.h"

#include <array>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/fake_os.h"

namespace pageout::services {
namespace {

using platform::FileKind;
using std::string_literals::operator""s;
using testing::ExitCalled;
using testing::FakeOs;
using testing::ReadStep;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// A read template of one text field, so ReadField fills the whole field it is given.
constexpr Element kRead[] = {Begin(), TextField(), End()};

class ConsoleTest : public ::testing::Test {
 protected:
  // The console of the next case: both channels unconnected, their buffers from memory.
  void NewConsole(diagnostics::Memory& memory = diagnostics::FreeStore()) {
    console.emplace(os, memory, diagnostics::FreeStore());
  }

  // Runs body and returns the exit status it ended with, or -1 when it returned.
  template <typename Body>
  int StatusOf(Body body) {
    try {
      body();
    } catch (const ExitCalled& exit) {
      return exit.status;
    }
    return -1;
  }

  std::string ReadInto(std::size_t width) {
    // The field starts filled with 'x' so the result shows every position the read left alone; the
    // tests expect each position to be either read or blanked.
    std::string field(width, 'x');
    console->ReadField(kRead, std::span(field.data(), field.size()));
    return field;
  }

  FakeOs os;
  // The fixture's first console, with both buffers from the free store.
  std::optional<Console> console{std::in_place, os, diagnostics::FreeStore(),
                                 diagnostics::FreeStore()};
};

// Each list line gets a leading blank and holds at most 79 characters of the item, so a written
// line is 80 columns plus CR LF; an item of 159 characters becomes writes of 79, 79 and 1.
TEST_F(ConsoleTest, ListLinesBeginWithABlankAndSplitAt80Columns) {
  struct Case {
    std::string item;
    std::vector<std::string> writes;
  };
  const std::string a79(79, 'a');
  const Case cases[] = {
      {" ", {"  \r\n"}},
      {"EXITING PROGRAM", {" EXITING PROGRAM\r\n"}},
      {"     <Enter> for yes", {"      <Enter> for yes\r\n"}},
      {a79, {" " + a79 + "\r\n"}},
      {a79 + "b", {" " + a79 + "\r\n", " b\r\n"}},
      {a79 + a79 + "c", {" " + a79 + "\r\n", " " + a79 + "\r\n", " c\r\n"}},
  };
  for (const Case& c : cases) {
    os.writes.clear();
    console->WriteListLine(c.item);
    EXPECT_EQ(os.writes[FakeOs::kStdOutput], c.writes) << "item of " << c.item.size();
  }
}

// Column(n) counts from 1, so Column(7) leaves six blanks and Column(2) writes over the second
// character. RecordBreak ends a record, and HoldMark leaves its record without a line end.
TEST_F(ConsoleTest, TemplatesWriteEachRecordInOneCall) {
  struct Case {
    const char* what;
    std::vector<Element> elements;
    std::vector<std::string> writes;
  };
  const std::string pdf = " 1: PDF FILE CREATION FOR VIEWING & PRINTING TO ANY PRINTER";
  const Case cases[] = {
      {"a right move does not extend the record",
       {Begin(), RightMove(1), RecordBreak(), End()},
       {"\r\n", "\r\n"}},
      {"skipped columns are blanks",
       {Begin(), Column(7), Literal(pdf), End()},
       {"      " + pdf + "\r\n"}},
      {"a held prompt has no line end",
       {Begin(), Literal(" Name? "), HoldMark(), End()},
       {" Name? "}},
      {"a move between literals leaves blanks",
       {Begin(), Literal("ab"), RightMove(2), Literal("c"), End()},
       {"ab  c\r\n"}},
      {"a column before the end overwrites",
       {Begin(), Literal("abcdef"), Column(2), Literal("X"), End()},
       {"aXcdef\r\n"}},
      {"the hold ends with its record",
       {Begin(), Literal("p"), HoldMark(), RecordBreak(), Literal("q"), End()},
       {"p", "q\r\n"}},
      {"literals join on one record",
       {Begin(), Literal("ab"), Literal("cd"), RecordBreak(), RecordBreak(), End()},
       {"abcd\r\n", "\r\n", "\r\n"}},
  };
  for (const Case& c : cases) {
    os.writes.clear();
    console->WriteRecords(c.elements);
    EXPECT_EQ(os.writes[FakeOs::kStdOutput], c.writes) << c.what;
  }
}

// The text is far longer than the initial record buffer, yet the record reaches standard output in
// one call, with the two blanks from Column(3) in front.
TEST_F(ConsoleTest, ARecordLongerThanTheBufferGoesOutWhole) {
  const std::string long_text(3 * kInitialRecordBufferSize + 5, 'z');
  const Element elements[] = {Begin(), Column(3), Literal(long_text), End()};
  console->WriteRecords(elements);
  EXPECT_THAT(os.writes[FakeOs::kStdOutput], ElementsAre("  " + long_text + "\r\n"));
}

// The line rules hold whatever the standard input is.
TEST_F(ConsoleTest, LineRulesUnderEveryStrategy) {
  struct Case {
    std::string input;
    std::string field;  // 6 characters
  };
  // Only one CR right before the LF is dropped, so "abc\r\r\n" keeps a CR. A CR elsewhere, a tab
  // and control characters stay. A line longer than the field is cut and a shorter one is padded
  // with blanks. Input that ends without an LF still gives its line, with a final CR dropped.
  const Case cases[] = {
      {"abc\r\n", "abc   "},     {"abc\n", "abc   "},      {"abc\r\r\n", "abc\r  "},
      {"a\tb\n", "a\tb   "},     {"\x1a\n", "\x1a     "},  {"\n", "      "},
      {"\r\n", "      "},        {"a\rb\n", "a\rb   "},    {"abcdefgh\n", "abcdef"},
      {"abc", "abc   "},        {"abc\r", "abc   "},      {" n\n", " n    "},
  };
  // Each kind takes its own read path, yet every case must give the same field.
  for (FileKind kind : {FileKind::kConsole, FileKind::kDisk, FileKind::kPipe}) {
    for (const Case& c : cases) {
      NewConsole();
      os.SetInput(kind, c.input);
      EXPECT_EQ(ReadInto(6), c.field)
          << "kind " << static_cast<int>(kind) << " input '" << c.input << "'";
    }
  }
}

// After the 80 characters that fit, the other 20 and the line end are skipped, so the next read
// starts at "next".
TEST_F(ConsoleTest, ALongLineFillsTheFieldAndTheRestIsDropped) {
  const std::string line(100, 'L');
  os.SetInput(FileKind::kConsole, line + "\r\nnext\r\n");
  EXPECT_EQ(ReadInto(80), std::string(80, 'L'));
  EXPECT_EQ(ReadInto(80), "next" + std::string(76, ' '));
}

// The buffer holds 256 bytes and the first request asks for all of them. With no LF yet, it
// doubles to 512 and asks for the 256 now free, then doubles to 1024 and asks for 512. That brings
// in the LF after 600 bytes and the next line as well.
TEST_F(ConsoleTest, ConsoleReadsAskForTheFreeRoomAndDoubleTheBuffer) {
  const std::string line(600, 'c');
  os.SetInput(FileKind::kConsole, line + "\nend\n");
  EXPECT_EQ(ReadInto(3), "ccc");
  // 256 free, then 256 more after doubling to 512, then 512 after doubling to 1024.
  EXPECT_THAT(os.input().requests, ElementsAre(256u, 256u, 512u));
  EXPECT_EQ(ReadInto(3), "end");
}

// The first request brings "one", "two" and the start of "thr"; the third read keeps "thr" and
// adds "ee" from a second request.
TEST_F(ConsoleTest, ConsoleBytesBeyondTheLineStayForTheNextRead) {
  os.input().script = {ReadStep::Data("one\r\ntwo\nthr"), ReadStep::Data("ee\n")};
  EXPECT_EQ(ReadInto(5), "one  ");
  EXPECT_EQ(ReadInto(5), "two  ");
  EXPECT_EQ(os.input().requests.size(), 1u);  // the second line came from the read-ahead
  EXPECT_EQ(ReadInto(5), "three");
}

// The input is 18 bytes and the first request takes all of them. The line ends after byte 7, so
// the file moves back 11. The second read takes those 11, its line ends 7 bytes later at position
// 14, and it moves back 4. The last line ends at the end of the file, and a fourth read finds
// nothing and ends with status 24.
TEST_F(ConsoleTest, DiskFilePositionStandsRightAfterEachLine) {
  os.SetInput(FileKind::kDisk, "first\r\nsecond\nlast");
  EXPECT_EQ(ReadInto(6), "first ");
  EXPECT_EQ(os.input().position, 7u);
  EXPECT_EQ(ReadInto(6), "second");
  EXPECT_EQ(os.input().position, 14u);
  EXPECT_EQ(ReadInto(6), "last  ");
  EXPECT_THAT(os.input().seek_backs, ElementsAre(11u, 4u));  // the final line needs no move
  EXPECT_EQ(StatusOf([&] { ReadInto(6); }), 24);
}

// The 706 bytes come in three requests totalling 1024; the line ends with its LF at byte 701, so
// the position moves back 5 for the next read.
TEST_F(ConsoleTest, DiskLineLongerThanTheBufferDoublesIt) {
  const std::string line(700, 'd');
  os.SetInput(FileKind::kDisk, line + "\nnext\n");
  EXPECT_EQ(ReadInto(2), "dd");
  EXPECT_THAT(os.input().requests, ElementsAre(256u, 256u, 512u));
  EXPECT_THAT(os.input().seek_backs, ElementsAre(5u));
  EXPECT_EQ(os.input().position, 701u);
  EXPECT_EQ(ReadInto(4), "next");
}

// A pipe gets one request per byte and the read stops at the LF, so "ab\n" takes 3 requests and
// leaves position 3. The request log carries over to the new console, so the 300-character line
// adds 301 requests to those 3.
TEST_F(ConsoleTest, PipesAreReadOneByteAtATimeAndNothingBeyondTheLine) {
  os.SetInput(FileKind::kPipe, "ab\ncd\n");
  EXPECT_EQ(ReadInto(4), "ab  ");
  EXPECT_EQ(os.input().requests, std::vector<std::size_t>(3, 1u));
  EXPECT_EQ(os.input().position, 3u);
  const std::string line(300, 'p');  // longer than the first buffer
  NewConsole();
  os.SetInput(FileKind::kPipe, line + "\n");
  EXPECT_EQ(ReadInto(2), "pp");
  EXPECT_EQ(os.input().requests.size(), 3u + 301u);
}

// Read as a pipe, the first line takes "one\n" byte by byte; read as a disk file, the next takes
// the remaining 10 bytes and moves back the 6 after "two\n".
TEST_F(ConsoleTest, TheKindIsAskedAtEveryRead) {
  os.SetInput(FileKind::kPipe, "one\ntwo\nthree\n");
  EXPECT_EQ(ReadInto(3), "one");
  os.input().kind = FileKind::kDisk;
  EXPECT_EQ(ReadInto(3), "two");
  EXPECT_THAT(os.input().seek_backs, ElementsAre(6u));
}

// A last line whose bytes exactly fill the buffer is not lost when the next call finds no more.
TEST_F(ConsoleTest, EndOfInputAfterAFullBufferCompletesTheLine) {
  // The line is exactly the initial buffer size with no LF; the first read must still deliver it,
  // and only the next read reports end of input.
  const std::string line(kInitialRecordBufferSize, 'f');
  os.SetInput(FileKind::kDisk, line);
  EXPECT_EQ(ReadInto(kInitialRecordBufferSize), line);
  EXPECT_EQ(StatusOf([&] { ReadInto(1); }), 24);
}

// Plain end of input writes only the severe line, naming unit -4 and file CONIN$ for the input
// side, with CR CR LF line ends.
TEST_F(ConsoleTest, EndOfInputRaises24WithoutAPlatformLine) {
  for (FileKind kind : {FileKind::kConsole, FileKind::kDisk, FileKind::kPipe}) {
    NewConsole();
    os.standard_error.clear();
    os.SetInput(kind, "");
    EXPECT_EQ(StatusOf([&] { ReadInto(80); }), 24);
    EXPECT_THAT(os.standard_error,
                StartsWith("apperr: severe (24): end-of-file during read, unit -4, file CONIN$"
                           "\r\r\n"));
  }
}

// End of file, and a broken pipe on the standard input, give 24; the same broken pipe on the
// console input device, and every other failure listed, give 39.
TEST_F(ConsoleTest, FailedReadsRaiseTheirDiagnosticAfterThePlatformLine) {
  struct Case {
    std::uint32_t error;
    bool standard_handle;
    int status;
  };
  const Case cases[] = {
      {platform::err::kHandleEof, true, 24},
      {platform::err::kBrokenPipe, true, 24},
      {platform::err::kBrokenPipe, false, 39},  // the console device, not the standard input
      {platform::err::kAccessDenied, true, 39},
      {platform::err::kOperationAborted, true, 39},
  };
  os.system_messages[platform::err::kHandleEof] = "Reached the end of the file.\r\n";
  os.system_messages[platform::err::kBrokenPipe] = "The pipe has been ended.\r\n";
  os.system_messages[platform::err::kAccessDenied] = "Access is denied.\r\n";
  os.system_messages[platform::err::kOperationAborted] = "The I/O operation has been aborted.\r\n";
  for (const Case& c : cases) {
    NewConsole();
    os.standard_error.clear();
    os.yields = 0;
    // With the standard input handle removed, the console reads from the console input device
    // instead.
    if (c.standard_handle) {
      os.std_handles[platform::StdStream::kInput] = FakeOs::kStdInput;
    } else {
      os.std_handles.erase(platform::StdStream::kInput);
    }
    const platform::Handle handle = c.standard_handle ? FakeOs::kStdInput
                                                      : FakeOs::kConsoleInputDevice;
    os.input(handle).kind = FileKind::kConsole;
    os.input(handle).script = {ReadStep::Fail(c.error)};
    EXPECT_EQ(StatusOf([&] { ReadInto(80); }), c.status) << "error " << c.error;
    const std::string text = c.status == 24 ? "end-of-file during read" : "error during read";
    // The system message follows "apperr: " with one extra CR put in before its LF, and the severe
    // line comes after it.
    std::string expected = "apperr: " + os.system_messages[c.error];
    expected.insert(expected.size() - 1, "\r");
    expected += "apperr: severe (" + std::to_string(c.status) + "): " + text +
                ", unit -4, file CONIN$\r\r\n";
    EXPECT_THAT(os.standard_error, StartsWith(expected)) << "error " << c.error;
    // Only an aborted read yields, and it yields once.
    EXPECT_EQ(os.yields, c.error == platform::err::kOperationAborted ? 1 : 0);
  }
}

// The yield comes between the failed read and the two diagnostic lines, and exit follows them.
TEST_F(ConsoleTest, AnAbortedReadYieldsBeforeItsDiagnostic) {
  os.input().script = {ReadStep::Fail(platform::err::kOperationAborted)};
  StatusOf([&] { ReadInto(1); });
  EXPECT_THAT(os.events, ElementsAre("read", "yield", "stderr", "stderr", "exit"));
}

// A writer that closes its pipe in the middle of a line: the part that arrived is a line of its
// own, and end of input comes with the next read.
TEST_F(ConsoleTest, BrokenPipeAfterPartOfALineCompletesIt) {
  os.system_messages[platform::err::kBrokenPipe] = "The pipe has been ended.\r\n";
  os.SetInput(FileKind::kPipe, "first\nsec");
  // Once the scripted data runs out, the next read fails with a broken pipe instead of returning
  // zero bytes. The partial "sec" still comes back as a line with nothing on standard error; only
  // the read after it reports the platform message and 24.
  os.input().end_result = {false, 0, platform::err::kBrokenPipe};
  EXPECT_EQ(ReadInto(6), "first ");
  EXPECT_EQ(ReadInto(6), "sec   ");
  EXPECT_EQ(os.standard_error, "");
  EXPECT_EQ(StatusOf([&] { ReadInto(6); }), 24);
  EXPECT_THAT(os.standard_error,
              StartsWith("apperr: The pipe has been ended.\r\r\n"
                         "apperr: severe (24): end-of-file during read, unit -4, file CONIN$"));
}

// An ordinary end of a pipe inside a line ends the same way: the part is a line, and the next read
// gives 24.
TEST_F(ConsoleTest, PipeEndAfterPartOfALineCompletesIt) {
  os.SetInput(FileKind::kPipe, "tail");
  EXPECT_EQ(ReadInto(6), "tail  ");
  EXPECT_EQ(StatusOf([&] { ReadInto(6); }), 24);
}

// A write failure ends with status 38, reported for the output side as unit -1 and file CONOUT$,
// after the system message of the write error.
TEST_F(ConsoleTest, AFailedWriteRaises38) {
  os.write_error = 232;
  os.system_messages[232] = "The pipe is being closed.\r\n";
  EXPECT_EQ(StatusOf([&] { console->WriteListLine(" "); }), 38);
  EXPECT_THAT(os.standard_error,
              StartsWith("apperr: The pipe is being closed.\r\r\n"
                         "apperr: severe (38): error during write, unit -1, file CONOUT$\r\r\n"));
}

// With no standard handles, both channels open the console devices: the read comes from the input
// device and the list line goes to the output device.
TEST_F(ConsoleTest, MissingStandardHandlesOpenTheConsoleDevices) {
  os.std_handles.clear();
  os.SetInput(FileKind::kConsole, "typed\r\n", FakeOs::kConsoleInputDevice);
  console->WriteListLine("x");
  EXPECT_EQ(ReadInto(5), "typed");
  EXPECT_THAT(os.writes[FakeOs::kConsoleOutputDevice], ElementsAre(" x\r\n"));
}

// The fake has no message for this error, so a FormatMessage-failure line without a line end comes
// first, then severe 30; the input side reports the same under unit -4.
TEST_F(ConsoleTest, AConsoleDeviceThatCannotBeOpenedEndsTheProgram) {
  os.std_handles.clear();
  os.open_device_error = 2;
  EXPECT_EQ(StatusOf([&] { console->WriteListLine("x"); }), 30);
  EXPECT_THAT(os.standard_error,
              StartsWith("apperr: FormatMessage failed for sysmem message number 2"
                         "apperr: severe (30): open failure, unit -1, file CONOUT$\r\r\n"));
  NewConsole();
  os.standard_error.clear();
  EXPECT_EQ(StatusOf([&] { ReadInto(1); }), 30);
  EXPECT_THAT(os.standard_error, ::testing::HasSubstr("open failure, unit -4, file CONIN$\r\r\n"));
}

// Counts the blocks it hands out that have not come back.
class CountingMemory final : public diagnostics::Memory {
 public:
  // Only a call without a block counts as a new one; a realloc of an existing block keeps the
  // count.
  void* Resize(void* block, std::size_t size) override {
    if (block == nullptr) ++outstanding;
    return std::realloc(block, size);
  }
  void Release(void* block) override {
    if (block != nullptr) --outstanding;
    std::free(block);
  }
  int outstanding = 0;
};

// Two consoles share nothing: the line one has read ahead is not the other's, and each gives its
// buffers back to its own memory when it goes.
TEST_F(ConsoleTest, EachConsoleHasChannelsOfItsOwn) {
  CountingMemory memory;
  std::string field(3, 'x');
  {
    Console first(os, memory, diagnostics::FreeStore());
    os.input().script = {ReadStep::Data("one\ntwo\n")};
    first.ReadField(kRead, field);
    EXPECT_EQ(field, "one");
    first.WriteListLine("a");
    // There is one buffer per channel, so reading and writing give the first console two blocks.
    EXPECT_EQ(memory.outstanding, 2);
    {
      Console second(os, memory, diagnostics::FreeStore());
      // The first console has already read "two\n" ahead, so the second finds the input empty and
      // stops with 24.
      EXPECT_EQ(StatusOf([&] { second.ReadField(kRead, field); }), 24);
      second.WriteListLine("b");
      EXPECT_EQ(memory.outstanding, 4);
    }
    // The second console's buffers are back even though its read ended through ExitCalled.
    EXPECT_EQ(memory.outstanding, 2);
    first.ReadField(kRead, field);
    EXPECT_EQ(field, "two");
  }
  EXPECT_EQ(memory.outstanding, 0);
  EXPECT_THAT(os.writes[FakeOs::kStdOutput], ElementsAre(" a\r\n", " b\r\n"));
}

// Grows buffers up to the first record-buffer size and refuses anything larger.
class RefuseGrowth final : public diagnostics::Memory {
 public:
  void* Resize(void* block, std::size_t size) override {
    return size > kInitialRecordBufferSize ? nullptr : std::realloc(block, size);
  }
  void Release(void* block) override { std::free(block); }
};
// Kept at namespace scope so it lives as long as any console given it.
RefuseGrowth refuse_growth;

// A 300-byte line does not fit the initial buffer and growth is refused, so the read ends with 98.
// A 300-character literal cannot fit the record buffer either, so the write ends with 66.
TEST_F(ConsoleTest, BuffersThatCannotGrowRaise98And66) {
  NewConsole(refuse_growth);
  os.SetInput(FileKind::kConsole, std::string(300, 'i') + "\n");
  EXPECT_EQ(StatusOf([&] { ReadInto(1); }), 98);
  EXPECT_THAT(os.standard_error,
              StartsWith("apperr: severe (98): cannot allocate memory for the file buffer - out of "
                         "memory, unit -4, file CONIN$\r\r\n"));
  os.standard_error.clear();
  const std::string long_text(300, 'o');
  const Element elements[] = {Begin(), Literal(long_text), End()};
  EXPECT_EQ(StatusOf([&] { console->WriteRecords(elements); }), 66);
  EXPECT_THAT(os.standard_error,
              StartsWith("apperr: severe (66): output statement overflows record, unit -1, file "
                         "CONOUT$\r\r\n"));
}

}  // namespace
}  // namespace pageout::services
