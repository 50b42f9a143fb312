#include "services/console.h"

#include <cstring>

#include "diagnostics/catalogue.h"
#include "diagnostics/report.h"
#include "services/fixed_field.h"

namespace pageout::services {
namespace {

namespace msg = diagnostics::msg;
using platform::FileKind;

}  // namespace

struct Console::Line {
  std::size_t length;    // bytes of the line, its LF and the CR before it excluded
  std::size_t consumed;  // bytes to drop from the buffer once the line has been used
};

void Console::StartRecord(Channel& channel) {
  channel.position = 1;
  channel.length = 0;
  channel.hold = false;
}

Console::Line Console::MakeLine(const Channel& channel, std::size_t line_end,
                                std::size_t consumed) {
  std::size_t length = line_end;
  if (length > 0 && channel.buffer[length - 1] == '\r') --length;
  return {length, consumed};
}

Console::Console(platform::Os& os, diagnostics::Memory& buffers, diagnostics::Memory& texts)
    : os_(os), buffers_(buffers), texts_(texts) {}

Console::~Console() {
  buffers_.Release(output_.buffer);
  buffers_.Release(input_.buffer);
}

void Console::Fail(Channel& channel, unsigned number) {
  const diagnostics::ChannelFailure failure{channel.number, channel.device_name, channel.error};
  channel.error = 0;
  diagnostics::ReportChannelDiagnostic(os_, texts_, number, failure);
}

void Console::Connect(Channel& channel) {
  if (channel.connected) return;
  channel.handle = os_.StdHandle(channel.stream);
  channel.is_standard_handle = channel.handle != platform::kInvalidHandle;
  if (!channel.is_standard_handle) {
    std::uint32_t error = 0;
    channel.handle = os_.OpenConsoleDevice(channel.stream, &error);
    if (channel.handle == platform::kInvalidHandle) {
      channel.error = error;
      Fail(channel, msg::kOpenFailure);
    }
  }
  channel.connected = true;
}

// Makes the buffer hold at least needed bytes, doubling its size; failure raises number.
void Console::Reserve(Channel& channel, std::size_t needed, unsigned number) {
  if (needed <= channel.capacity) return;
  std::size_t size = channel.capacity > 0 ? channel.capacity : kInitialRecordBufferSize;
  while (size < needed) size *= 2;
  void* grown = buffers_.Resize(channel.buffer, size);
  if (grown == nullptr) Fail(channel, number);
  channel.buffer = static_cast<char*>(grown);
  channel.capacity = size;
}

void Console::WriteBlock(Channel& channel, const char* bytes, std::size_t size) {
  // One call takes the whole block; a call that reports less is continued with the rest.
  while (size > 0) {
    const platform::IoResult result = os_.Write(channel.handle, bytes, size);
    if (!result.ok || result.bytes == 0) {
      channel.error = result.ok ? 0 : result.error;
      Fail(channel, msg::kWriteError);
    }
    const std::size_t written = result.bytes < size ? result.bytes : size;
    bytes += written;
    size -= written;
  }
}

void Console::WriteCurrentRecord(Channel& channel) {
  Reserve(channel, channel.length + 2, msg::kOutputOverflow);
  std::size_t size = channel.length;
  if (!channel.hold) {
    channel.buffer[size++] = '\r';
    channel.buffer[size++] = '\n';
  }
  WriteBlock(channel, channel.buffer, size);
  StartRecord(channel);
}

void Console::PutLiteral(Channel& channel, std::string_view text) {
  const std::size_t first = channel.position - 1;  // buffer index of the current column
  const std::size_t end = first + text.size();
  Reserve(channel, end + 2, msg::kOutputOverflow);
  if (first > channel.length)
    std::memset(channel.buffer + channel.length, ' ', first - channel.length);
  if (!text.empty()) std::memcpy(channel.buffer + first, text.data(), text.size());
  channel.position += text.size();
  if (end > channel.length) channel.length = end;
}

void Console::FailRead(Channel& channel, std::uint32_t error) {
  if (error == platform::err::kOperationAborted) {
    // A console read aborted by Ctrl+C: the control handler runs on its own thread, and giving up
    // the time slice once lets its diagnostic and exit come first.
    os_.YieldTimeSlice();
  }
  channel.error = error;
  const bool end_of_input = error == platform::err::kHandleEof ||
                            (error == platform::err::kBrokenPipe && channel.is_standard_handle);
  Fail(channel, end_of_input ? msg::kEndOfFile : msg::kReadError);
}

Console::Line Console::ReadNextLine(Channel& channel) {
  std::size_t filled = channel.ahead;
  if (filled > 0) {
    if (const void* lf = std::memchr(channel.buffer, '\n', filled)) {
      const auto line_end = static_cast<std::size_t>(static_cast<const char*>(lf) - channel.buffer);
      return MakeLine(channel, line_end, line_end + 1);
    }
  }

  // The kind is asked anew at every read: the standard input may be handed over between reads.
  const FileKind kind = os_.KindOf(channel.handle);
  for (;;) {
    if (filled == channel.capacity) Reserve(channel, filled + 1, msg::kNoFileBuffer);
    // A console delivers one typed line per call, a disk file as much as asked; a pipe is read one
    // byte per call so that nothing beyond the line's LF is taken from it.
    const std::size_t request = kind == FileKind::kPipe ? 1 : channel.capacity - filled;
    const platform::IoResult result = os_.Read(channel.handle, channel.buffer + filled, request);

    if (!result.ok) {
      // A writer that closes its pipe in the middle of a line leaves that line complete: it is
      // used like a last line without LF, and the end of input comes with the next read.
      if (result.error == platform::err::kBrokenPipe && kind == FileKind::kPipe && filled > 0) {
        channel.ahead = 0;
        return MakeLine(channel, filled, filled);
      }
      channel.ahead = 0;
      FailRead(channel, result.error);
    }
    if (result.bytes == 0) {
      // End of input after part of a line: the part is the last line, as for a short read. Only
      // a read that finds no byte of a line at all is the end of input.
      channel.ahead = 0;
      if (filled > 0) return MakeLine(channel, filled, filled);
      channel.error = 0;
      Fail(channel, msg::kEndOfFile);
    }

    const std::size_t start = filled;
    filled += result.bytes < request ? result.bytes : request;
    if (const void* lf = std::memchr(channel.buffer + start, '\n', filled - start)) {
      const auto line_end = static_cast<std::size_t>(static_cast<const char*>(lf) - channel.buffer);
      const std::size_t beyond = filled - (line_end + 1);
      // A disk file is put back to just after the line, so that the next read, or a child that
      // inherits the handle, goes on from the next line. Should the move fail, the bytes stay
      // in the read-ahead and are not lost.
      if (kind == FileKind::kDisk && beyond > 0 && os_.SeekBack(channel.handle, beyond)) {
        filled = line_end + 1;
      }
      channel.ahead = filled;
      return MakeLine(channel, line_end, line_end + 1);
    }
    if (result.bytes < request) {
      // A short read without an LF ends the line: the last line of a file that lacks its LF.
      channel.ahead = 0;
      return MakeLine(channel, filled, filled);
    }
  }
}

void Console::WriteListLine(std::string_view item) {
  Channel& channel = output_;
  Connect(channel);
  constexpr std::size_t kItemColumns = kListLineWidth - 1;
  do {
    const std::string_view part = item.substr(0, kItemColumns);
    item.remove_prefix(part.size());
    StartRecord(channel);
    PutLiteral(channel, " ");
    PutLiteral(channel, part);
    WriteCurrentRecord(channel);
  } while (!item.empty());
}

void Console::WriteRecords(RecordTemplate elements) {
  Channel& channel = output_;
  Connect(channel);
  StartRecord(channel);
  for (const Element& element : elements) {
    switch (element.kind) {
      case ElementKind::kBegin:
      case ElementKind::kTextField:
        break;
      case ElementKind::kLiteral:
        PutLiteral(channel, element.text);
        break;
      case ElementKind::kColumn:
        channel.position = element.count > 0 ? static_cast<std::size_t>(element.count) : 1;
        break;
      case ElementKind::kRightMove:
        if (element.count > 0) channel.position += static_cast<std::size_t>(element.count);
        break;
      case ElementKind::kRecordBreak:
        WriteCurrentRecord(channel);
        break;
      case ElementKind::kHoldMark:
        channel.hold = true;
        break;
      case ElementKind::kEnd:
        WriteCurrentRecord(channel);
        return;
    }
  }
}

void Console::ReadField(RecordTemplate elements, std::span<char> field) {
  Channel& channel = input_;
  Connect(channel);
  const Line line = ReadNextLine(channel);
  for (const Element& element : elements) {
    if (element.kind == ElementKind::kTextField) {
      AssignField(field, std::string_view(channel.buffer, line.length));
    }
    if (element.kind == ElementKind::kEnd) break;
  }
  // What is left of the line is dropped; bytes beyond its LF stay for the next read.
  const std::size_t rest = channel.ahead > line.consumed ? channel.ahead - line.consumed : 0;
  if (rest > 0) std::memmove(channel.buffer, channel.buffer + line.consumed, rest);
  channel.ahead = rest;
}

}  // namespace pageout::services
