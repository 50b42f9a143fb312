/*
 * Supplies the program's compressors: each block compressor owns one libdeflate compressor and
 * writes a whole zlib stream into a string sized to libdeflate's bound in one call, while each
 * stream compressor drives a zlib deflate stream and hands its output to the emit function in
 * pieces of at most 16384 bytes. A stream compressor stays failed after its first error.
 * LibraryCompression returns one shared factory that makes new compressors on every call.
 */
#include "converter/compression.h"

#include <libdeflate.h>
#include <zlib.h>

namespace pageout::converter {
namespace {

class LibdeflateCompressor final : public BlockCompressor {
 public:
  LibdeflateCompressor() : compressor_(libdeflate_alloc_compressor(kBlockLevel)) {}
  ~LibdeflateCompressor() override {
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
  }
  LibdeflateCompressor(const LibdeflateCompressor&) = delete;
  LibdeflateCompressor& operator=(const LibdeflateCompressor&) = delete;

  bool Compress(std::string_view data, std::string* out) override {
    if (compressor_ == nullptr) return false;  // its tables could not be allocated
    // With room for the bound, the call cannot run out of space; a zero return is still a failure.
    out->resize(libdeflate_zlib_compress_bound(compressor_, data.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor_, data.data(), data.size(), out->data(), out->size());
    // Shrinking to the bytes written keeps the capacity at least at the bound, so a later call of
    // similar size does not allocate again.
    out->resize(size);
    return size != 0;
  }

 private:
  libdeflate_compressor* compressor_;
};

class ZlibStream final : public StreamCompressor {
 public:
  explicit ZlibStream(std::function<void(std::string_view)> emit) : emit_(std::move(emit)) {
    // initialized_ records whether deflateEnd is owed; ok_ starts equal to it but turns false on a
    // later error, while deflateEnd is still needed.
    ok_ = deflateInit(&stream_, Z_DEFAULT_COMPRESSION) == Z_OK;
    initialized_ = ok_;
  }
  ~ZlibStream() override {
    if (initialized_) deflateEnd(&stream_);
  }
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;

  bool Add(std::string_view data) override { return Run(data, Z_NO_FLUSH); }
  bool Finish() override { return Run({}, Z_FINISH); }

 private:
  bool Run(std::string_view data, int flush) {
    if (!ok_) return false;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    for (;;) {
      // The buffer is reused on every round, so emit_ must copy whatever it keeps before the next
      // round.
      char piece[16384];
      stream_.next_out = reinterpret_cast<Bytef*>(piece);
      stream_.avail_out = sizeof piece;
      const int status = deflate(&stream_, flush);
      // Z_BUF_ERROR only says that no progress was possible this time; anything else but Z_OK
      // and the end of the stream is a failure.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        ok_ = false;
        return false;
      }
      emit_(std::string_view(piece, sizeof piece - stream_.avail_out));
      // Finish loops until deflate reports the stream's end. Otherwise the loop stops once all
      // input is consumed and deflate left room in the buffer; a full buffer means more output may
      // be pending, so another round runs.
      if (flush == Z_FINISH ? status == Z_STREAM_END
                            : stream_.avail_in == 0 && stream_.avail_out != 0) {
        return true;
      }
    }
  }

  z_stream stream_{};
  std::function<void(std::string_view)> emit_;
  bool initialized_ = false;
  bool ok_ = false;
};

class Libraries final : public Compression {
 public:
  std::unique_ptr<BlockCompressor> NewBlockCompressor() override {
    return std::make_unique<LibdeflateCompressor>();
  }
  std::unique_ptr<StreamCompressor> NewStreamCompressor(
      std::function<void(std::string_view)> emit) override {
    return std::make_unique<ZlibStream>(std::move(emit));
  }
};

}  // namespace

// A function-local static is constructed once, on first call, even when several threads make that
// call at once.
Compression& LibraryCompression() {
  static Libraries libraries;
  return libraries;
}

}  // namespace pageout::converter
