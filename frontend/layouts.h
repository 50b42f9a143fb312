// The layout table: the three page layouts, in the order the questions offer them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "frontend/literals.h"
#include "services/record_template.h"

namespace pageout::frontend {

inline constexpr std::size_t kFileNameSize = 80;
inline constexpr std::size_t kCommandBufferSize = 160;

// Positions count from 1 in the command buffer.
struct Layout {
  std::string_view prefix;   // the converter and its options
  std::size_t prefix_first;  // the prefix field
  std::size_t prefix_last;
  std::size_t name_first;  // the name field: the 80-character file-name field and a blank
  std::size_t name_last;
  services::RecordTemplate question;  // the question that offers the layout
};

// The prefix field of prefix_width positions from position 1, one blank, then the name field.
constexpr Layout MakeLayout(std::string_view prefix, std::size_t prefix_width,
                            services::RecordTemplate question) {
  const std::size_t name_first = prefix_width + 2;
  return {prefix, 1, prefix_width, name_first, name_first + kFileNameSize, question};
}

inline constexpr std::string_view kLandscape132Prefix = "TEXT2PDF.EXE -c160 -L -s8 -v7";
inline constexpr std::string_view kPortrait132Prefix = "TEXT2PDF.EXE -l92 -c132 -s6 -v8";
inline constexpr std::string_view kPortrait80Prefix = "TEXT2PDF.EXE";

inline constexpr Layout kLayouts[] = {
    MakeLayout(kLandscape132Prefix, 34, kLandscapeQuestion),
    MakeLayout(kPortrait132Prefix, 32, kPortrait132Question),
    MakeLayout(kPortrait80Prefix, kPortrait80Prefix.size(), kPortrait80Question),
};

// The widest prefix field of the table.
constexpr std::size_t WidestPrefixField() {
  std::size_t widest = 0;
  for (const Layout& layout : kLayouts) widest = std::max(widest, layout.prefix_last);
  return widest;
}

// The command-line run and the first question.
inline constexpr const Layout& kLandscape132 = kLayouts[0];

}  // namespace pageout::frontend
