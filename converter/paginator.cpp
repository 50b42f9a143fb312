/*
 * Cuts decoded text into lines at most columns_ wide and pages of lines_per_page_ lines, and hands
 * each to the PageSink. Feed takes pieces split at any byte: an escape sequence cut at a piece's
 * end is finished, through escape_left_, at the start of the next call. Finish closes the last
 * line and page.
 */
#include "converter/paginator.h"

#include <algorithm>

#include "converter/byte_scan.h"
#include "converter/text_decoder.h"

namespace pageout::converter {

Paginator::Paginator(int columns, int lines_per_page, int tab_width, PageSink& sink)
    : columns_(static_cast<std::size_t>(columns)),
      lines_per_page_(lines_per_page),
      tab_width_(static_cast<std::size_t>(tab_width)),
      sink_(sink) {
  line_.reserve(columns_);
}

void Paginator::Feed(const unsigned char* data, std::size_t size) {
  const unsigned char* p = data;
  const unsigned char* end = data + size;
  if (escape_left_ > 0) p = TakeEscape(p, end);
  while (p < end) {
    if (*p >= 0x20) {
      // Copy the run of characters up to the next control code, a line's width at a time.
      const unsigned char* run = p;
      p = FindControl(p, end);
      while (run < p) {
        // A full line is ended only when more text follows, so text that fills a line exactly adds
        // no empty line.
        if (width_ >= columns_) EndLine();
        // Example: with 80 columns at width 75, a run of 10 takes 5, ends the line, and puts the
        // other 5 on the next one.
        std::size_t take = std::min(static_cast<std::size_t>(p - run), columns_ - width_);
        line_.append(reinterpret_cast<const char*>(run), take);
        width_ += take;
        line_open_ = true;
        run += take;
      }
      continue;
    }
    if (IsEscape(*p)) {
      const std::size_t width = EscapeWidth(*p);
      // An escape wraps only when its width would overflow a line that already has something. Its
      // kEscapeLength bytes count as `width` columns.
      if (width > 0 && width_ > 0 && width_ + width > columns_) EndLine();
      width_ += width;
      line_open_ = true;
      line_escapes_ = true;
      escape_left_ = kEscapeLength;
      p = TakeEscape(p, end);
      continue;
    }
    switch (*p++) {
      case kLineEnd:
        EndLine();
        break;
      case kTab: {
        if (width_ >= columns_) EndLine();
        // Example: tab width 8 at width 13 stops at 16 (3 spaces); at width 78 it stops at the
        // line's end, 80.
        const std::size_t stop = std::min((width_ / tab_width_ + 1) * tab_width_, columns_);
        line_.append(stop - width_, ' ');
        width_ = stop;
        line_open_ = true;
        break;
      }
      case kFormFeed:
        if (line_open_) EndLine();
        // A page just ended by reaching lines_per_page_ takes in one following form feed, so no
        // empty page is added.
        if (lines_on_page_ > 0 || !page_absorbs_feed_) EndPage();
        page_absorbs_feed_ = false;
        break;
      // Other control codes are dropped.
      default:
        break;
    }
  }
}

const unsigned char* Paginator::TakeEscape(const unsigned char* p, const unsigned char* end) {
  const std::size_t take = std::min(escape_left_, static_cast<std::size_t>(end - p));
  line_.append(reinterpret_cast<const char*>(p), take);
  escape_left_ -= take;
  return p + take;
}

void Paginator::EndLine() {
  sink_.Line(line_, line_escapes_);
  line_.clear();
  width_ = 0;
  line_open_ = false;
  line_escapes_ = false;
  if (++lines_on_page_ == lines_per_page_) {
    EndPage();
    page_absorbs_feed_ = true;
  }
}

void Paginator::EndPage() {
  sink_.EndPage();
  ++pages_;
  lines_on_page_ = 0;
}

void Paginator::Finish() {
  if (line_open_) EndLine();
  // pages_ == 0 gives empty input one blank page.
  if (lines_on_page_ > 0 || pages_ == 0) EndPage();
}

}  // namespace pageout::converter
