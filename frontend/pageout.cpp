// PAGEOUT: turns a text file into OT.PDF in one of three page layouts and opens it.
//
// One procedure over three static fields. The traceback report names this routine "_MAIN__" and
// gives the source line of each of its calls, so every field read stands on a line of its own.
#include "frontend/pageout.h"

#include <array>
#include <cstdint>
#include <optional>

#include "diagnostics/exit_status.h"
#include "frontend/compose.h"
#include "frontend/layouts.h"
#include "frontend/literals.h"
#include "services/arguments.h"
#include "services/command.h"
#include "services/console.h"
#include "services/existence.h"
#include "services/fixed_field.h"
#include "services/interpreter.h"

namespace pageout::frontend {
namespace {

std::array<char, kFileNameSize> file_name;   // the name of the text file
std::array<char, kCommandCapacity> command;  // the converter command under composition
std::array<char, 1> answer;                  // the reply to a layout question
std::int16_t argument_status;                // argument 1's length, then the existence status

}  // namespace

int Pageout(platform::Os& os, services::Console& console,
            const std::vector<std::string>& arguments) {
  console.WriteListLine(kBlankItem);
  console.WriteRecords(kBlankLinesTemplate);
  console.WriteRecords(kBannerTemplate);

  // An argument of 32768 characters or more still counts as one: the status saturates. (Written
  // without library templates, whose inlined lines would belong to their headers, not to this
  // routine's source.)
  const std::int32_t argument_length = services::FetchArgument(arguments, 1, file_name);
  argument_status = static_cast<std::int16_t>(argument_length > 32767 ? 32767 : argument_length);

  const Layout* layout = &kLandscape132;
  if (argument_status < 0 || services::IsBlank(services::View(file_name))) {
    for (;;) {
      console.WriteRecords(kFileNamePrompt);
      console.ReadField(kFieldRead, file_name);
      const services::Existence existence = services::TestExistence(os, services::View(file_name));
      argument_status = existence.status;
      if (!services::IsBlank(services::View(file_name)) && argument_status >= 0 &&
          existence.exists != 0) {
        break;
      }
      console.WriteListLine(kBlankItem);
      console.WriteListLine(kFileNameError);
      console.WriteListLine(kBlankItem);
    }

    console.WriteListLine(kBlankItem);
    console.WriteListLine(kLegendYes);
    console.WriteListLine(kLegendNo);
    console.WriteListLine(kLegendQuit);
    console.WriteListLine(kBlankItem);

    // The questions follow the layout table; three no answers bring back the first one.
    for (std::size_t question = 0;; question = (question + 1) % std::size(kLayouts)) {
      console.WriteRecords(kLayouts[question].question);
      console.ReadField(kFieldRead, answer);
      const Answer reply = ClassifyAnswer(answer[0]);
      if (reply == Answer::kYes) {
        layout = &kLayouts[question];
        break;
      }
      if (reply == Answer::kQuit) {
        console.WriteListLine(kBlankItem);
        console.WriteListLine(kFarewell);
        console.WriteListLine(kBlankItem);
        return diagnostics::ToInt(diagnostics::ExitStatus::kNormal);
      }
      if (question == 0) console.WriteListLine(kBlankItem);
    }
  }

  // A converter command that failed leaves no document to view: the run ends with the
  // interpreter's exit code, which the interpreter and the converter have already explained.
  const std::size_t width = ComposeConverterCommand(os, *layout, file_name, command);
  const std::optional<std::int32_t> converted =
      services::ExecuteCommand(os, services::View(std::span(command).first(width)));
  int status = diagnostics::ToInt(diagnostics::ExitStatus::kNormal);
  if (!converted) {
    status = diagnostics::ToInt(diagnostics::ExitStatus::kNoInterpreter);
  } else if (*converted != 0) {
    status = *converted;
  } else {
    services::ExecuteCommand(os, services::InterpreterOf(os).viewer_command);
  }

  // The normal stop: start-up ends the process with the status. Every record has gone out, so the
  // channels hold nothing to write.
  return status;
}

}  // namespace pageout::frontend
