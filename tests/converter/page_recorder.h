// A page sink for the converter's unit tests: it records each page as its lines joined with '|'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "converter/paginator.h"

namespace pageout::converter {

class PageRecorder : public PageSink {
 public:
  void Line(std::string_view text, bool escapes) override {
    page_.push_back(std::string(text));
    escapes_ += escapes;
  }
  // Lines said to hold escapes.
  int escaped_lines() const { return escapes_; }
  void EndPage() override {
    std::string joined;
    for (std::size_t i = 0; i < page_.size(); ++i) joined += (i ? "|" : "") + page_[i];
    pages.push_back(joined);
    page_.clear();
  }
  std::vector<std::string> pages;

 private:
  std::vector<std::string> page_;
  int escapes_ = 0;
};

}  // namespace pageout::converter
