// Compression levels on the converter's own page content streams: libdeflate at several levels
// side by side with zlib, one thread, in one run. The page streams come from the converter itself
// (decoding, pagination and the document writer, in the landscape layout of the front end), caught
// at the compression seam, so that the figures are those of the real data.
//
// Usage: compression_bench TEXT_FILE [ROUNDS]
// Prints, per compressor, the best round's throughput (MB of page streams per second) and the
// compressed size as a fraction of the page streams.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "converter/compression.h"
#include "converter/options.h"
#include "converter/page_layout.h"
#include "converter/paginator.h"
#include "converter/pdf_writer.h"
#include "converter/text_decoder.h"

namespace {

using namespace pageout::converter;

// Keeps a copy of every page stream handed to it and compresses nothing worth measuring.
class Recorder final : public Compression {
 public:
  std::unique_ptr<BlockCompressor> NewBlockCompressor() override {
    return std::make_unique<Block>(*this);
  }
  std::unique_ptr<StreamCompressor> NewStreamCompressor(
      std::function<void(std::string_view)> emit) override {
    return LibraryCompression().NewStreamCompressor(std::move(emit));
  }
  std::vector<std::string> pages;

 private:
  class Block final : public BlockCompressor {
   public:
    explicit Block(Recorder& owner) : owner_(owner) {}
    bool Compress(std::string_view data, std::string* out) override {
      if (data.substr(0, 2) == "BT") {
        std::lock_guard lock(owner_.mutex_);
        owner_.pages.emplace_back(data);
      }
      out->assign("x");
      return true;
    }

   private:
    Recorder& owner_;
  };
  std::mutex mutex_;
};

class NullSink final : public ByteSink {
 public:
  bool Write(const char*, std::size_t, std::string*) override { return true; }
};

std::vector<std::string> PageStreams(const std::string& text) {
  Recorder recorder;
  NullSink sink;
  Options options;
  options.landscape = true;
  options.columns = 160;
  options.font_size = 8 * kPoint;
  options.line_spacing = 7 * kPoint;
  const PageLayout layout = ComputeLayout(options, kLetter);
  {
    PdfWriter writer(sink, layout, FontFace::kCourier, DocumentInfo{}, 1, recorder);
    Paginator paginator(layout.columns, layout.lines_per_page, 8, writer);
    TextDecoder decoder;
    std::vector<unsigned char> decoded(kMaxExpansion * text.size());
    std::size_t written = 0;
    decoder.Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), true,
                   decoded.data(), &written);
    paginator.Feed(decoded.data(), written);
    paginator.Finish();
    writer.Finish();
  }
  return std::move(recorder.pages);
}

struct Result {
  double seconds;
  std::size_t bytes;
};

Result Measure(const std::vector<std::string>& pages, int rounds,
               const std::function<std::size_t(const std::string&, std::string*)>& compress) {
  Result best{1e30, 0};
  std::string out;
  for (int round = 0; round < rounds; ++round) {
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& page : pages) bytes += compress(page, &out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = {std::min(best.seconds, took.count()), bytes};
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: compression_bench TEXT_FILE [ROUNDS]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::vector<std::string> pages = PageStreams(text);
  std::size_t total = 0;
  for (const std::string& page : pages) total += page.size();
  std::printf("%zu page streams, %.1f MB; best of %d rounds, one thread\n", pages.size(),
              static_cast<double>(total) / (1 << 20), rounds);
  std::printf("%-16s %10s %10s\n", "compressor", "MB/s", "out/in");

  auto report = [&](const char* name, const Result& result) {
    std::printf("%-16s %10.1f %10.3f\n", name,
                static_cast<double>(total) / (1 << 20) / result.seconds,
                static_cast<double>(result.bytes) / static_cast<double>(total));
  };
  for (int level : {1, 2, 3, 4, 6}) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    const Result result = Measure(pages, rounds, [&](const std::string& page, std::string* out) {
      out->resize(libdeflate_zlib_compress_bound(compressor, page.size()));
      return libdeflate_zlib_compress(compressor, page.data(), page.size(), out->data(),
                                      out->size());
    });
    libdeflate_free_compressor(compressor);
    const std::string name = "libdeflate " + std::to_string(level);
    report(name.c_str(), result);
  }
  for (int level : {1, 6}) {
    const Result result = Measure(pages, rounds, [&](const std::string& page, std::string* out) {
      uLongf size = compressBound(static_cast<uLong>(page.size()));
      out->resize(size);
      compress2(reinterpret_cast<Bytef*>(out->data()), &size,
                reinterpret_cast<const Bytef*>(page.data()), static_cast<uLong>(page.size()),
                level);
      return static_cast<std::size_t>(size);
    });
    const std::string name = "zlib " + std::to_string(level);
    report(name.c_str(), result);
  }
  return 0;
}
