// The converter command, the viewer command and the classes of answers.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "frontend/layouts.h"

namespace pageout::platform {
class Os;
}

namespace pageout::frontend {

// The most positions one character of a name takes once quoted: a ' written as '\'' inside the
// quotes.
constexpr std::size_t kLongestQuotedCharacter = 4;
// Room for the longest command: the widest prefix field, its blank, a name whose every character
// needs the longest quoting, with its two quotes, and the redirection.
constexpr std::size_t kCommandCapacity = WidestPrefixField() + 1 + 2 +
                                         kLongestQuotedCharacter * kFileNameSize +
                                         kRedirection.size();

// Composes the converter command of layout for the file-name field into command, quoting the name
// for the interpreter of the system os runs on, and returns its width: 160 positions, or more when
// a quoted name needs more. A name that needs no quoting lands in the layout's name field exactly;
// a quoted one starts there too, after the field's leading blanks. The redirection follows the
// last character that is not a blank.
std::size_t ComposeConverterCommand(platform::Os& os, const Layout& layout,
                                    std::span<const char, kFileNameSize> file_name,
                                    std::span<char, kCommandCapacity> command);

enum class Answer { kYes, kNo, kQuit };

// "N"/"n" no, "Q"/"q" quit, every other character yes (the blank of an empty reply too).
Answer ClassifyAnswer(char reply);

}  // namespace pageout::frontend
