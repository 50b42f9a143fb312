// Character searches in names over the system's ANSI code page.
#pragma once

#include <cstddef>
#include <string_view>

namespace pageout::platform {
class Os;
}

namespace pageout::services {

// The index of the first character of text that is one of chars; npos when there is none. A
// double-byte character of the ANSI code page (os.IsLeadByte of its first byte) is stepped over
// whole, so that its trail byte never counts as one of chars.
std::size_t FindFirstOf(platform::Os& os, std::string_view text, std::string_view chars);

// The index of the last such character; npos when there is none.
std::size_t FindLastOf(platform::Os& os, std::string_view text, std::string_view chars);

}  // namespace pageout::services
