// The files of a run, read one after the other into one stream of pages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "converter/host.h"
#include "converter/paginator.h"
#include "converter/progress.h"

namespace pageout::converter {

// Passes the decoded text of several files on to the paginator so that the text of each file
// starts on a new page. A file that ends with a form feed has started that page itself, and a file
// without text adds no page.
class FileJoiner {
 public:
  explicit FileJoiner(Paginator& paginator) : paginator_(paginator) {}
  // The text fed from now on is the next file's.
  void StartFile() { file_start_ = true; }
  void Feed(const unsigned char* data, std::size_t size);

 private:
  Paginator& paginator_;
  bool file_start_ = true;
  bool page_started_ = true;  // nothing fed yet, or the last character fed was a form feed
};

class InputFiles {
 public:
  // `names` as in Options::inputs: an empty name is standard input.
  InputFiles(Host& host, std::vector<std::string> names);

  // Opens every input before anything is written, so that an input that cannot be opened stops
  // the run with no document at all. Writes one line to standard error for each such input;
  // false when there was one.
  bool OpenAll();

  // The sum of the inputs' sizes when every one is a regular file; nullopt otherwise.
  std::optional<std::uint64_t> total_size() const { return total_size_; }

  // Whether every input can be read through beforehand: all are regular files (not standard
  // input, not a pipe). Call after OpenAll.
  bool CanReadAhead() const;

  // Whether the text holds a character outside WinAnsi, read through up to the first such
  // character; nullopt when it cannot be read through (the reading proper says why) or `stop`
  // turned true. Only for inputs that CanReadAhead; safe to run beside ReadAll.
  std::optional<bool> AnyOutsideWinAnsi(const std::atomic<bool>& stop) const;

  // The document's title: the base name of the first input; empty when that is standard input.
  std::string Title() const;

  // Reads and decodes every input in turn into `paginator`, each file's text from a new page,
  // and reports the bytes read to `progress`. Stops early, returning true, when `stopped` turns
  // true (the writer failed). False after writing the line of an input that could not be read.
  // Standard input that is a terminal gets a line saying how to end it when its turn comes.
  bool ReadAll(Paginator& paginator, Progress& progress, const std::function<bool()>& stopped);

  // How an error line names the input: 'name', or standard input.
  static std::string Shown(const std::string& name);

 private:
  std::unique_ptr<ByteSource> Open(std::size_t index, std::optional<std::uint64_t>* size);
  bool AnyOutsideWinAnsi(const std::string& name, const std::atomic<bool>& stop,
                         std::optional<bool>* outside) const;

  Host& host_;
  std::vector<std::string> names_;
  // The inputs opened by OpenAll and held open for their turn; the others (beyond the first few,
  // so that a long list does not run out of file handles) are opened again when it comes.
  std::vector<std::unique_ptr<ByteSource>> sources_;
  std::optional<std::uint64_t> total_size_;
};

// InputFiles::AnyOutsideWinAnsi on a thread of its own, started at once, so that the reading
// proper need not wait for it: the document writer holds its first pages until the answer comes.
class OutsideWinAnsiScan {
 public:
  explicit OutsideWinAnsiScan(const InputFiles& inputs);
  // Stops the scan where it is.
  ~OutsideWinAnsiScan();
  OutsideWinAnsiScan(const OutsideWinAnsiScan&) = delete;
  OutsideWinAnsiScan& operator=(const OutsideWinAnsiScan&) = delete;

  // The answer, nullopt while the scan runs; with `wait`, always the answer, once the scan has
  // ended. Inputs that could not be read through count as holding no such character.
  std::optional<bool> Result(bool wait);

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<bool> result_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pageout::converter
