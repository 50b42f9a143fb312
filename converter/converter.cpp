#include "converter/converter.h"

#include <cstdlib>
#include <ctime>
#include <thread>

#include "converter/font_source.h"
#include "converter/inputs.h"
#include "converter/options.h"
#include "converter/page_layout.h"
#include "converter/paginator.h"
#include "converter/pdf_writer.h"
#include "converter/progress.h"

#ifndef PAGEOUT_VERSION
#define PAGEOUT_VERSION "0"
#endif

namespace pageout::converter {
namespace {

constexpr unsigned kMaxThreads = 8;

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

std::int64_t CreationTime() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    long long value = std::strtoll(epoch, &end, 10);
    if (*end == '\0' && value >= 0) return value;
  }
  return static_cast<std::int64_t>(std::time(nullptr));
}

unsigned CompressionThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) cores = 1;
  return cores < kMaxThreads ? cores : kMaxThreads;
}

// Opens the output, once every input is open: an input that cannot be opened leaves no output
// behind, and none is replaced by the document of itself. nullptr after writing the error lines.
std::unique_ptr<OutputFile> OpenOutput(const Options& options, Host& host) {
  if (!options.output.empty()) {
    for (const std::string& input : options.inputs) {
      if (!input.empty() && host.SameFile(input, options.output)) {
        host.WriteError("text2pdf: " + Quoted(options.output) +
                        " is an input file; write the PDF to another file\n");
        return nullptr;
      }
    }
  }
  std::string reason;
  std::unique_ptr<OutputFile> output = host.OpenOutput(options.output, &reason);
  if (!output) {
    host.WriteError("text2pdf: cannot create " + Quoted(options.output) + ": " + reason + "\n");
  }
  return output;
}

// The paper of the system's settings, asked only when the options leave the page's size to it,
// so that a setting they override gets no warning.
PaperSize DefaultPaperOf(const Options& options, Host& host) {
  if (options.paper || (options.page_width && options.page_height)) return kLetter;
  DefaultPaper paper = ChooseDefaultPaper(host.PaperSettings());
  for (const std::string& warning : paper.warnings) host.WriteError(warning + "\n");
  return paper.size;
}

// The system's font service, started on first use: a text that Courier can show never needs it.
class LazyFontSystem final : public FontSystem {
 public:
  std::vector<FontLocation> Primary() override { return System().Primary(); }
  std::vector<FontLocation> Fallbacks(char32_t code_point) override {
    return System().Fallbacks(code_point);
  }
  bool Load(const FontLocation& location, LoadedFont* font, std::string* reason) override {
    return System().Load(location, font, reason);
  }
  bool ReadFile(const std::string& path, FontBytes* bytes, std::string* reason) override {
    return System().ReadFile(path, bytes, reason);
  }

 private:
  FontSystem& System() {
    if (!system_) system_ = MakeSystemFontSystem();
    return *system_;
  }
  std::unique_ptr<FontSystem> system_;
};

// Which fonts draw the document: embedded fonts throughout when the user named fonts or the text
// holds a character outside WinAnsi. Files are scanned for one beside the reading proper; for
// standard input or a pipe, what the first page holds decides.
FontPlan::Kind ChooseFontPlan(const Options& options) {
  return options.font_files.empty() ? FontPlan::kUndecided : FontPlan::kEmbedded;
}

}  // namespace

ExitStatus Run(const std::vector<std::string>& args, Host& host, Compression& compression) {
  ParseResult parsed = ParseCommandLine(args);
  switch (parsed.outcome) {
    case ParseOutcome::kHelp:
      host.WriteOutput(UsageText());
      return ExitStatus::kOk;
    case ParseOutcome::kVersion:
      host.WriteOutput(VersionText());
      return ExitStatus::kOk;
    case ParseOutcome::kError:
      host.WriteError(parsed.error + "\n");
      return ExitStatus::kUsage;
    case ParseOutcome::kRun:
      break;
  }
  const Options& options = parsed.options;
  if (options.output.empty() && host.OutputIsTerminal()) {
    host.WriteError(
        "text2pdf: will not write a PDF to the terminal; redirect the output or use -o FILE; "
        "try 'text2pdf --help'\n");
    return ExitStatus::kUsage;
  }

  // The user's fonts are read first: one that cannot serve ends the run before anything is written.
  LazyFontSystem font_system;
  FontChooser fonts(&font_system);
  std::vector<UserFont> user_fonts;
  for (const std::string& file : options.font_files) user_fonts.push_back(ParseUserFont(file));
  if (std::string reason; !fonts.OpenUserFonts(user_fonts, &reason)) {
    host.WriteError("text2pdf: " + reason + "\n");
    return ExitStatus::kUsage;
  }

  InputFiles inputs(host, options.inputs);
  if (!inputs.OpenAll()) return ExitStatus::kFailure;
  FontPlan plan{ChooseFontPlan(options), &fonts, {}};
  std::optional<OutsideWinAnsiScan> scan;
  if (plan.kind == FontPlan::kUndecided && inputs.CanReadAhead()) {
    scan.emplace(inputs);
    plan.outside_winansi = [&scan](bool wait) { return scan->Result(wait); };
  }
  std::unique_ptr<OutputFile> output = OpenOutput(options, host);
  if (!output) return ExitStatus::kFailure;
  const std::string output_name =
      options.output.empty() ? "the output" : Quoted(options.output);

  const PageLayout layout = ComputeLayout(options, DefaultPaperOf(options, host));
  DocumentInfo info;
  info.title = inputs.Title();
  info.producer = "TEXT2PDF " PAGEOUT_VERSION " (PAGEOUT)";
  info.creation_time = CreationTime();
  PdfWriter writer(*output, layout, options.font, std::move(info), CompressionThreads(),
                   compression, std::move(plan));
  Paginator paginator(layout.columns, layout.lines_per_page, options.tab_width, writer);
  const std::optional<std::uint64_t> input_size = inputs.total_size();
  Progress progress(host, input_size && *input_size > kProgressThreshold && host.ErrorIsTerminal(),
                    input_size.value_or(0));
  if (!inputs.ReadAll(paginator, progress, [&] { return writer.failed(); })) {
    return ExitStatus::kFailure;
  }
  if (!writer.failed()) {
    paginator.Finish();
    writer.Finish();
  }
  progress.Clear();
  if (writer.failure() == PdfWriter::Failure::kCompress) {
    host.WriteError("text2pdf: cannot compress the document: " + writer.error() + "\n");
    return ExitStatus::kFailure;
  }
  if (writer.failure() == PdfWriter::Failure::kFont) {
    host.WriteError("text2pdf: cannot embed " + writer.error() + "\n");
    return ExitStatus::kFailure;
  }
  if (writer.failed()) {
    host.WriteError("text2pdf: cannot write " + output_name + ": " + writer.error() + "\n");
    return ExitStatus::kFailure;
  }
  const TextContent& text = writer.text();
  if (std::string warning = MissingCharactersWarning(text.missing_count(), text.first_missing());
      !warning.empty()) {
    host.WriteError(warning + "\n");
  }
  if (std::string reason; !output->Commit(&reason)) {
    host.WriteError("text2pdf: cannot write " + output_name + ": " + reason + "\n");
    return ExitStatus::kFailure;
  }
  return ExitStatus::kOk;
}

}  // namespace pageout::converter
