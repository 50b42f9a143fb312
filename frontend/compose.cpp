#include "frontend/compose.h"

#include <algorithm>

#include "services/fixed_field.h"
#include "services/interpreter.h"

namespace pageout::frontend {
namespace {

// Assigns text to positions first to last (from 1) of command.
void AssignPositions(std::span<char> command, std::size_t first, std::size_t last,
                     std::string_view text) {
  services::AssignField(command.subspan(first - 1, last - first + 1), text);
}

}  // namespace

std::size_t ComposeConverterCommand(platform::Os& os, const Layout& layout,
                                    std::span<const char, kFileNameSize> file_name,
                                    std::span<char, kCommandCapacity> command) {
  services::AssignField(command, {});

  const std::string_view field = services::View(file_name);
  // The name ends where the existence test ends it: NULs after it are fill like the blanks, and
  // would cut the command short if they stood in it.
  std::size_t end = services::TrimmedLength(field);
  while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == '\0')) --end;
  const std::size_t leading = std::min(field.find_first_not_of(' '), end);
  const std::string_view name = field.substr(leading, end - leading);
  // The converter would read a name beginning with a dash as an option (-oFILE alone sends the
  // document elsewhere); with the current directory in front it stays the input file's name.
  const std::string_view directory =
      name.starts_with('-') ? services::InterpreterOf(os).current_directory : "";
  const bool trailing_fill = end != services::TrimmedLength(field);
  if (!directory.empty() || trailing_fill || services::NeedsQuoting(os, name)) {
    // The leading blanks stay in front of the opening quote, as they stand in the field.
    const std::string path = std::string(directory) + std::string(name);
    const std::string argument =
        services::NeedsQuoting(os, path) ? services::QuoteName(os, path) : path;
    const std::string text = std::string(leading, ' ') + argument;
    AssignPositions(command, layout.name_first, layout.name_first + text.size() - 1, text);
  } else {
    AssignPositions(command, layout.name_first, layout.name_last, field);
  }
  AssignPositions(command, layout.prefix_first, layout.prefix_last, layout.prefix);

  const std::size_t last = services::TrimmedLength(services::View(command));
  AssignPositions(command, last + 1, last + kRedirection.size(), kRedirection);
  return std::max(kCommandBufferSize, last + kRedirection.size());
}

Answer ClassifyAnswer(char reply) {
  if (reply == 'N' || reply == 'n') return Answer::kNo;
  if (reply == 'Q' || reply == 'q') return Answer::kQuit;
  return Answer::kYes;
}

}  // namespace pageout::frontend
