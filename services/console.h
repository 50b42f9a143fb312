// Console records: list lines and record templates on the console output channel, field reads
// from the console input channel.
//
// Each channel connects on its first use: the process's standard handle, or the console device
// when that handle is missing. Every record goes out in one write call as soon as it is finished;
// nothing waits in a buffer. No operation returns a failure: every failure raises a severe channel
// diagnostic (channel -1 "CONOUT$" or -4 "CONIN$"), which ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "diagnostics/memory.h"
#include "platform/os.h"
#include "services/record_template.h"

namespace pageout::services {

constexpr int kOutputChannelNumber = -1;
constexpr const char* kOutputDeviceName = "CONOUT$";
constexpr int kInputChannelNumber = -4;
constexpr const char* kInputDeviceName = "CONIN$";

// A list line holds at most this many columns, its leading blank included.
constexpr std::size_t kListLineWidth = 80;
// The first size of each channel's record buffer; the buffers double as lines need.
constexpr std::size_t kInitialRecordBufferSize = 256;

// The two console channels of one run. Made unconnected, writing nothing; destroyed, it releases
// its buffers, writes nothing and leaves the standard handles open.
class Console {
 public:
  // The channels talk to os; buffers gives their record buffers memory, texts the diagnostics that
  // their failures raise.
  Console(platform::Os& os, diagnostics::Memory& buffers, diagnostics::Memory& texts);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes item as list lines: a blank, the item's bytes unchanged, CR LF, one write call per line;
  // an item that does not fit the 79 columns after the blank continues on further list lines.
  void WriteListLine(std::string_view item);

  // Carries out the elements of an output template and writes the records they describe.
  void WriteRecords(RecordTemplate elements);

  // Reads the next input line and, through the input template's text field, fills field with its
  // first field.size() bytes, blank-padded. The rest of the line is dropped.
  void ReadField(RecordTemplate elements, std::span<char> field);

 private:
  struct Channel {
    int number;
    const char* device_name;
    platform::StdStream stream;
    bool connected = false;
    platform::Handle handle = platform::kInvalidHandle;
    bool is_standard_handle = false;  // the handle came from the standard handle, not the device
    std::uint32_t error = 0;          // the code of the last failed call
    char* buffer = nullptr;
    std::size_t capacity = 0;
    // Output: the current record.
    std::size_t position = 1;  // current column
    std::size_t length = 0;    // highest column written
    bool hold = false;
    // Input: bytes already received beyond the last line's LF, kept at the start of the buffer.
    std::size_t ahead = 0;
  };
  struct Line;

  static void StartRecord(Channel& channel);
  static Line MakeLine(const Channel& channel, std::size_t line_end, std::size_t consumed);
  [[noreturn]] void Fail(Channel& channel, unsigned number);
  [[noreturn]] void FailRead(Channel& channel, std::uint32_t error);
  void Connect(Channel& channel);
  void Reserve(Channel& channel, std::size_t needed, unsigned number);
  void WriteBlock(Channel& channel, const char* bytes, std::size_t size);
  void WriteCurrentRecord(Channel& channel);
  void PutLiteral(Channel& channel, std::string_view text);
  Line ReadNextLine(Channel& channel);

  platform::Os& os_;
  diagnostics::Memory& buffers_;
  diagnostics::Memory& texts_;
  Channel output_{kOutputChannelNumber, kOutputDeviceName, platform::StdStream::kOutput};
  Channel input_{kInputChannelNumber, kInputDeviceName, platform::StdStream::kInput};
};

}  // namespace pageout::services
