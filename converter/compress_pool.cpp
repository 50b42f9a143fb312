/*
 * Worker threads each take batches off a shared queue and compress every string of a batch with
 * their own block compressor. The caller submits batches, keeps them in submission order in
 * batches_, and takes them back oldest first, waiting until a worker marks one done. Only queue_,
 * done and stopping_ are shared, under mutex_. Recycled batches and strings wait in caller-only
 * spare lists for NewBatch and NewString.
 */
#include "converter/compress_pool.h"

namespace pageout::converter {
namespace {

// A string that has taken its pages of memory: written over once for `size` bytes now, rather than
// bit by bit as longer pages come along.
std::string Prepared(std::size_t size) {
  // Building the string with `size` zero bytes touches its memory now; clear() then empties it and
  // leaves the capacity in place.
  std::string fresh(size, '\0');
  fresh.clear();
  return fresh;
}

}  // namespace

CompressPool::CompressPool(Compression& compression, unsigned threads, std::size_t usual_size)
    : compression_(compression), usual_size_(usual_size) {
  // With no worker at all, TakeOldest would wait forever.
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

CompressPool::~CompressPool() {
  {
    std::lock_guard lock(mutex_);
    // Workers return only once the queue is empty, so batches queued before destruction are still
    // compressed.
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::unique_ptr<CompressPool::Batch> CompressPool::NewBatch() {
  if (spare_batches_.empty()) return std::make_unique<Batch>();
  std::unique_ptr<Batch> batch = std::move(spare_batches_.back());
  spare_batches_.pop_back();
  return batch;
}

std::string CompressPool::NewString() {
  if (spare_strings_.empty()) return Prepared(usual_size_);
  std::string spare = std::move(spare_strings_.back());
  spare_strings_.pop_back();
  return spare;
}

void CompressPool::Recycle(std::unique_ptr<Batch> batch) {
  for (std::string& data : batch->data) {
    data.clear();
    spare_strings_.push_back(std::move(data));
  }
  batch->data.clear();
  batch->failed = false;
  spare_batches_.push_back(std::move(batch));
}

void CompressPool::Submit(std::unique_ptr<Batch> batch) {
  Batch* entry = batch.get();
  entry->done = false;
  batches_.push_back(std::move(batch));
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(entry);
  }
  work_ready_.notify_one();
}

std::unique_ptr<CompressPool::Batch> CompressPool::TakeOldest() {
  // batches_ belongs to the caller and is popped without the lock; the wait holds mutex_ because
  // workers set done under it.
  std::unique_ptr<Batch> oldest = std::move(batches_.front());
  batches_.pop_front();
  std::unique_lock lock(mutex_);
  batch_done_.wait(lock, [&] { return oldest->done; });
  return oldest;
}

void CompressPool::Work() {
  std::unique_ptr<BlockCompressor> compressor = compression_.NewBlockCompressor();
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      batch = queue_.front();
      queue_.pop_front();
    }
    // Strings left in `compressed` by a recycled batch keep their capacity and are overwritten.
    batch->compressed.resize(batch->data.size());
    // After a failure the remaining strings are skipped, which is why `failed` leaves `compressed`
    // incomplete.
    for (std::size_t i = 0; i < batch->data.size() && !batch->failed; ++i) {
      std::string& out = batch->compressed[i];
      if (out.capacity() == 0) out = Prepared(usual_size_);
      batch->failed = !compressor->Compress(batch->data[i], &out);
    }
    {
      std::lock_guard lock(mutex_);
      batch->done = true;
    }
    batch_done_.notify_all();
  }
}

}  // namespace pageout::converter
