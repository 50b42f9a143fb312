/*
 * Reads the run's inputs in turn into one paginator, and can scan them beforehand, on a thread of
 * its own, for characters outside WinAnsi. OpenAll opens each input once before any output, keeps
 * the first kHeldOpen (and standard input wherever it stands) in sources_, and sums their sizes.
 * ReadAll then takes each held source, or opens the input again, and decodes it piece by piece.
 * The scan opens its own sources from names_ and never touches sources_. Both loops keep the
 * undecoded tail of a piece (the carry) at the front of the buffer, so the next read lands after
 * it.
 */
#include "converter/inputs.h"

#include <cstring>

#include "converter/text_decoder.h"

namespace pageout::converter {
namespace {

// Each read asks for this much; buffers hold it plus kCarryRoom so a full read after the carry
// still fits.
constexpr std::size_t kChunkSize = 256 * 1024;
// Room for the bytes a piece may leave undecoded at its end (at most three).
constexpr std::size_t kCarryRoom = 8;
// Inputs held open from the check to their turn; the rest are opened twice.
constexpr std::size_t kHeldOpen = 16;
// Held in storage because Paginator::Feed takes a pointer to the bytes.
constexpr unsigned char kFormFeedByte = '\f';

}  // namespace

// Example: file A ends "x\n", so page_started_ is false; B's first non-empty piece gets a form
// feed first. Had A ended with a form feed, none is added. An empty piece returns before
// file_start_ is cleared, so a file with no text adds no page.
void FileJoiner::Feed(const unsigned char* data, std::size_t size) {
  if (size == 0) return;
  if (file_start_ && !page_started_) paginator_.Feed(&kFormFeedByte, 1);
  file_start_ = false;
  paginator_.Feed(data, size);
  page_started_ = data[size - 1] == kFormFeedByte;
}

InputFiles::InputFiles(Host& host, std::vector<std::string> names)
    : host_(host), names_(std::move(names)), sources_(names_.size()) {}

std::string InputFiles::Shown(const std::string& name) {
  return name.empty() ? "standard input" : "'" + name + "'";
}

std::unique_ptr<ByteSource> InputFiles::Open(std::size_t index,
                                             std::optional<std::uint64_t>* size) {
  std::string reason;
  std::unique_ptr<ByteSource> source = host_.OpenInput(names_[index], size, &reason);
  if (!source) {
    host_.WriteError("text2pdf: cannot open " + Shown(names_[index]) + ": " + reason + "\n");
  }
  return source;
}

// Does not stop at a failed input, so each one that cannot be opened gets its own error line.
bool InputFiles::OpenAll() {
  bool all = true;
  std::uint64_t total = 0;
  bool sizes_known = true;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    std::optional<std::uint64_t> size;
    std::unique_ptr<ByteSource> source = Open(i, &size);
    if (!source) {
      all = false;
      continue;
    }
    // One input of unknown size leaves total_size_ nullopt for the whole run.
    if (size) total += *size;
    else sizes_known = false;
    // Other sources are closed here, when `source` goes out of scope, and ReadAll opens them
    // again.
    if (i < kHeldOpen || names_[i].empty()) sources_[i] = std::move(source);
  }
  if (sizes_known) total_size_ = total;
  return all;
}

// total_size_ is set only when every opened input reported a size.
bool InputFiles::CanReadAhead() const {
  // Only regular files can be read twice: a pipe's text would be gone for the reading proper.
  if (!total_size_) return false;
  for (const std::string& name : names_) {
    if (name.empty()) return false;
  }
  return true;
}

// Stops at the first input that gives true or nullopt; false only when all were read through.
std::optional<bool> InputFiles::AnyOutsideWinAnsi(const std::atomic<bool>& stop) const {
  for (const std::string& name : names_) {
    std::optional<bool> outside;
    if (!AnyOutsideWinAnsi(name, stop, &outside) || *outside) return outside;
  }
  return false;
}

// Whether the input goes on to the next: true after reading this one through without finding a
// character outside WinAnsi; false with *outside set (true when one was found, nullopt when the
// input could not be read or the scan was stopped).
bool InputFiles::AnyOutsideWinAnsi(const std::string& name, const std::atomic<bool>& stop,
                                   std::optional<bool>* outside) const {
  std::optional<std::uint64_t> size;
  std::string reason;
  std::unique_ptr<ByteSource> source = host_.OpenInput(name, &size, &reason);
  // No error line here; ReadAll writes it when that input's turn comes.
  if (!source) return false;
  std::vector<unsigned char> in(kChunkSize + kCarryRoom);
  std::vector<unsigned char> decoded;
  TextDecoder decoder;
  std::size_t carry = 0;
  bool first = true;
  bool utf16 = false;
  for (;;) {
    // Checked before each read, so a stop takes effect within one chunk.
    if (stop.load(std::memory_order_relaxed)) return false;
    const std::int64_t count =
        source->Read(reinterpret_cast<char*>(in.data() + carry), kChunkSize, &reason);
    if (count < 0) return false;
    const bool last = count == 0;
    const std::size_t available = carry + static_cast<std::size_t>(count);
    std::size_t start = 0;
    if (first) {
      // UTF-16 is decoded; UTF-8 only scanned, its byte order mark skipped.
      utf16 = available >= 2 &&
              ((in[0] == 0xFF && in[1] == 0xFE) || (in[0] == 0xFE && in[1] == 0xFF));
      if (utf16) decoded.resize(kMaxExpansion * (kChunkSize + kCarryRoom));
      // A UTF-8 byte order mark is counted as consumed, so the first memmove drops it with the
      // rest.
      if (available >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) start = 3;
      first = false;
    }
    std::size_t consumed = 0;
    bool found = false;
    if (utf16) {
      std::size_t written = 0;
      // The decoded text is thrown away; only the decoder's flag is looked at.
      consumed = decoder.Decode(in.data(), available, last, decoded.data(), &written);
      found = decoder.saw_other_characters();
    } else {
      consumed =
          start + ScanForOtherCharacters(in.data() + start, available - start, last, &found);
    }
    if (found) {
      *outside = true;
      return false;
    }
    // `last` is the zero-byte read, which passes the carry with last set so the decoder or scanner
    // can settle it.
    if (last) return true;
    // Example: available 262145, consumed 262143: the 2 leftover bytes move to in[0], and the next
    // read starts at in[2].
    carry = available - consumed;
    std::memmove(in.data(), in.data() + consumed, carry);
  }
}

// thread_ is declared last, so the mutex, condition, result and stop flag exist before the thread
// runs. An input that could not be read through gives nullopt, stored as false.
OutsideWinAnsiScan::OutsideWinAnsiScan(const InputFiles& inputs)
    : thread_([this, &inputs] {
        const std::optional<bool> outside = inputs.AnyOutsideWinAnsi(stop_);
        {
          std::lock_guard lock(mutex_);
          result_ = outside.value_or(false);
        }
        done_.notify_all();
      }) {}

// The scan sees stop_ at its next read and returns; join waits for that.
OutsideWinAnsiScan::~OutsideWinAnsiScan() {
  stop_ = true;
  thread_.join();
}

std::optional<bool> OutsideWinAnsiScan::Result(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) done_.wait(lock, [&] { return result_.has_value(); });
  return result_;
}

// Example: "docs/a.txt" gives "a.txt"; an empty name (standard input) gives "".
std::string InputFiles::Title() const {
  const std::string& first = names_.front();
  std::size_t slash = first.find_last_of("/\\");
  return slash == std::string::npos ? first : first.substr(slash + 1);
}

bool InputFiles::ReadAll(Paginator& paginator, Progress& progress,
                         const std::function<bool()>& stopped) {
  FileJoiner joiner(paginator);
  std::vector<unsigned char> in(kChunkSize + kCarryRoom);
  std::vector<unsigned char> decoded(kMaxExpansion * (kChunkSize + kCarryRoom));
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // Moving the held source out leaves its slot empty; inputs not held are opened again, and a
    // failure there returns false after Open's line.
    std::unique_ptr<ByteSource> source = std::move(sources_[i]);
    if (!source) {
      std::optional<std::uint64_t> size;
      source = Open(i, &size);
      if (!source) return false;
    }
    if (names_[i].empty() && host_.InputIsTerminal()) {
      host_.WriteError("text2pdf: reading the text from the terminal; type " +
                       std::string(host_.EndOfInputKeys()) + " at the start of a line to end it\n");
    }
    joiner.StartFile();
    // A fresh decoder and a zero carry for each file, so no partial sequence runs on from one file
    // into the next.
    TextDecoder decoder;
    std::size_t carry = 0;
    for (;;) {
      std::string reason;
      const std::int64_t count =
          source->Read(reinterpret_cast<char*>(in.data() + carry), kChunkSize, &reason);
      if (count < 0) {
        progress.Clear();
        host_.WriteError("text2pdf: cannot read " + Shown(names_[i]) + ": " + reason + "\n");
        return false;
      }
      const bool last = count == 0;
      // Counts raw bytes over all files, matching total_size_.
      total += static_cast<std::uint64_t>(count);
      const std::size_t available = carry + static_cast<std::size_t>(count);
      std::size_t written = 0;
      const std::size_t consumed =
          decoder.Decode(in.data(), available, last, decoded.data(), &written);
      joiner.Feed(decoded.data(), written);
      carry = available - consumed;
      std::memmove(in.data(), in.data() + consumed, carry);
      // Checked after each piece is handed on; returning true marks this as no read error.
      if (stopped()) return true;
      progress.Update(total);
      if (last) break;
    }
  }
  return true;
}

}  // namespace pageout::converter
