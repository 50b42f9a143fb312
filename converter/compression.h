// Compression of the document's streams into zlib streams (RFC 1950), as FlateDecode reads them.
// Whole streams (page contents, object streams) are compressed by libdeflate in one call; the
// cross-reference stream, which is produced piece by piece and never held whole, by zlib.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pageout::converter {

// Compresses whole streams. One per thread.
class BlockCompressor {
 public:
  virtual ~BlockCompressor() = default;
  // Replaces *out with the zlib stream of `data`, reusing its capacity. False when it could not
  // (memory ran out); *out is then unspecified.
  virtual bool Compress(std::string_view data, std::string* out) = 0;
};

// Compresses a stream handed over piece by piece, passing each piece of its output to the `emit`
// function it was made with.
class StreamCompressor {
 public:
  virtual ~StreamCompressor() = default;
  // False when the compression failed; it stays failed.
  virtual bool Add(std::string_view data) = 0;
  // Ends the stream; false when the compression failed now or before.
  virtual bool Finish() = 0;
};

// Where the document writer gets its compressors: the libraries in the program, failing ones in
// tests. Failures are reported through reason().
class Compression {
 public:
  virtual ~Compression() = default;
  virtual std::unique_ptr<BlockCompressor> NewBlockCompressor() = 0;
  virtual std::unique_ptr<StreamCompressor> NewStreamCompressor(
      std::function<void(std::string_view)> emit) = 0;
};

// libdeflate for blocks, zlib for streams. Shared by every writer; safe to use from any thread.
Compression& LibraryCompression();

// The libdeflate level of the page streams: the fastest level, which on the converter's pages
// also compresses better than the encoder it replaced (bench/compression_bench.cpp).
constexpr int kBlockLevel = 1;

}  // namespace pageout::converter
