// Compresses batches of page content streams on worker threads, handing the results back in the
// order the batches were submitted, and keeps the batches and strings that come back for reuse.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "converter/compression.h"

namespace pageout::converter {

class CompressPool {
 public:
  // A batch of strings and, once compressed, their zlib streams.
  struct Batch {
    std::vector<std::string> data;
    std::vector<std::string> compressed;
    bool done = false;    // guarded by the pool
    bool failed = false;  // a stream could not be compressed; `compressed` is then incomplete
  };

  // `threads` workers (at least one), each with a block compressor of `compression`. Strings up
  // to `usual_size` bytes long are the rule: new strings, for data and for compressed streams, get
  // room for one from the start, so that memory use is the same early in a run and late.
  CompressPool(Compression& compression, unsigned threads, std::size_t usual_size);
  ~CompressPool();
  CompressPool(const CompressPool&) = delete;
  CompressPool& operator=(const CompressPool&) = delete;

  // An empty batch and an empty string for a page, reused from those handed back where possible,
  // so that a long run stops allocating once warm.
  std::unique_ptr<Batch> NewBatch();
  std::string NewString();
  // Takes back a batch that has been written out, with its strings.
  void Recycle(std::unique_ptr<Batch> batch);

  // Queues a batch; each string of `data` is compressed on its own into one zlib stream, into the
  // string of `compressed` at the same index.
  void Submit(std::unique_ptr<Batch> batch);
  // The number of batches submitted and not yet taken back.
  std::size_t pending() const { return batches_.size(); }
  // Waits for the oldest pending batch and returns it compressed. Call only when pending() > 0.
  std::unique_ptr<Batch> TakeOldest();

 private:
  void Work();

  Compression& compression_;
  std::size_t usual_size_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  std::deque<Batch*> queue_;                    // waiting for a worker
  std::deque<std::unique_ptr<Batch>> batches_;  // submitted, in order; touched by the caller only
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  // Handed back, for reuse; touched by the caller only.
  std::vector<std::unique_ptr<Batch>> spare_batches_;
  std::vector<std::string> spare_strings_;
};

}  // namespace pageout::converter
