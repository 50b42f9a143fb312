// Several inputs in one run: each file from a new page, all opened before the output, and every
// way out of a run through a fake host: error lines, the output committed only when complete,
// the progress line cleared, the terminal's line, the paper warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "converter/compression.h"
#include "converter/converter.h"
#include "converter/host.h"
#include "converter/inputs.h"
#include "converter/paginator.h"
#include "tests/converter/page_recorder.h"

namespace pageout::converter {
namespace {

TEST(FileJoiner, EachFileFromANewPage) {
  struct Case {
    std::vector<std::string> files;  // decoded text
    int lines;
    std::vector<std::string> pages;
  };
  const std::vector<Case> cases = {
      {{"a\n", "b\n"}, 9, {"a", "b"}},
      {{"a", "b"}, 9, {"a", "b"}},            // a last line without its line end
      {{"a\f", "b"}, 9, {"a", "b"}},          // the file's own form feed started the page
      {{"a\f\f", "b"}, 9, {"a", "", "b"}},    // its blank page stays
      {{"1\n2\n", "3"}, 2, {"1|2", "3"}},     // the first file filled its last page
      {{"", "b"}, 9, {"b"}},                  // a file without text adds no page
      {{"a\n", "", "c"}, 9, {"a", "c"}},
      {{"", ""}, 9, {""}},                    // one empty page, as for one empty file
      {{"\n\n", "b"}, 9, {"|", "b"}},         // blank lines are text
      {{"a\tb", "\tc"}, 9, {"a       b", "        c"}},
  };
  for (const Case& c : cases) {
    PageRecorder recorder;
    Paginator paginator(80, c.lines, 8, recorder);
    FileJoiner joiner(paginator);
    std::string shown;
    for (const std::string& file : c.files) {
      joiner.StartFile();
      // In pieces of one byte, as a file may arrive: the joining must not depend on them.
      for (char ch : file) {
        const auto byte = static_cast<unsigned char>(ch);
        joiner.Feed(&byte, 1);
      }
      joiner.Feed(nullptr, 0);
      shown += "[" + file + "]";
    }
    paginator.Finish();
    EXPECT_EQ(recorder.pages, c.pages) << shown;
  }
}

// A host with files in memory that records what the run did with it.
class FakeHost final : public Host {
 public:
  struct File {
    std::string contents;
    std::string open_error;             // OpenInput fails with this reason
    std::size_t read_error_after = 0;   // Read fails once this many bytes were read (0: never)
    std::optional<std::uint64_t> size;  // as OpenInput reports it; default: the contents' size
  };

  class Source final : public ByteSource {
   public:
    explicit Source(const File& file) : file_(file) {}
    std::int64_t Read(char* data, std::size_t size, std::string* reason) override {
      if (file_.read_error_after != 0 && at_ >= file_.read_error_after) {
        *reason = "I/O error";
        return -1;
      }
      std::size_t count = std::min(size, file_.contents.size() - at_);
      if (file_.read_error_after != 0) count = std::min(count, file_.read_error_after - at_);
      file_.contents.copy(data, count, at_);
      at_ += count;
      return static_cast<std::int64_t>(count);
    }

   private:
    const File& file_;
    std::size_t at_ = 0;
  };

  class Output final : public OutputFile {
   public:
    explicit Output(FakeHost& host) : host_(host) {}
    ~Output() override {
      if (!host_.committed) host_.discarded = true;
    }
    bool Write(const char* data, std::size_t size, std::string* reason) override {
      if (host_.write_fails) {
        *reason = "No space left on device";
        return false;
      }
      host_.written.append(data, size);
      return true;
    }
    bool Commit(std::string* reason) override {
      if (host_.commit_fails) {
        *reason = "Permission denied";
        return false;
      }
      host_.committed = true;
      return true;
    }

   private:
    FakeHost& host_;
  };

  std::unique_ptr<ByteSource> OpenInput(const std::string& name,
                                        std::optional<std::uint64_t>* size,
                                        std::string* reason) override {
    // The scan of the characters opens the inputs from a thread of its own.
    std::lock_guard lock(open_mutex_);
    opened.push_back(name);
    if (output_opened) ++opened_after_output;
    auto found = files.find(name);
    if (found == files.end() || !found->second.open_error.empty()) {
      *reason = found == files.end() ? "No such file or directory" : found->second.open_error;
      return nullptr;
    }
    *size = found->second.size.value_or(found->second.contents.size());
    return std::make_unique<Source>(found->second);
  }
  std::unique_ptr<OutputFile> OpenOutput(const std::string& name, std::string* reason) override {
    output_opened = true;
    output_name = name;
    (void)reason;
    return std::make_unique<Output>(*this);
  }
  void WriteOutput(std::string_view text) override { standard_output += text; }
  void WriteError(std::string_view text) override { standard_error += text; }
  bool InputIsTerminal() override { return input_terminal; }
  bool OutputIsTerminal() override { return false; }
  bool ErrorIsTerminal() override { return error_terminal; }
  std::string_view EndOfInputKeys() override { return "Ctrl+D"; }
  std::vector<PaperSetting> PaperSettings() override {
    ++paper_asked;
    return paper_settings;
  }
  bool SameFile(const std::string& a, const std::string& b) override { return a == b; }
  void SetOpenErrorLine(std::size_t length) override { open_line = length; }

  std::map<std::string, File> files;
  bool input_terminal = false;
  bool error_terminal = false;
  bool write_fails = false;
  bool commit_fails = false;
  std::vector<PaperSetting> paper_settings;

  std::vector<std::string> opened;
  int opened_after_output = 0;  // inputs opened once the output was
  bool output_opened = false;
  std::string output_name;
  std::string written;
  bool committed = false;
  bool discarded = false;
  std::string standard_output;
  std::string standard_error;
  std::size_t open_line = 0;
  int paper_asked = 0;

 private:
  std::mutex open_mutex_;
};

// The number after "/Type/Pages/Count " in the document.
int PageCount(const std::string& pdf) {
  const std::string key = "/Type/Pages/Count ";
  std::size_t at = pdf.find(key);
  return at == std::string::npos ? -1 : std::stoi(pdf.substr(at + key.size()));
}

TEST(Run, SeveralFilesMakeOneDocumentTitledByTheFirst) {
  FakeHost host;
  host.files["notes/a.txt"].contents = "first\n";
  host.files["b.txt"].contents = "second\fthird\f";
  host.files[""].contents = "from standard input";
  EXPECT_EQ(converter::Run({"-A4", "-o", "out.pdf", "notes/a.txt", "b.txt", "-"}, host),
            ExitStatus::kOk);
  EXPECT_EQ(host.standard_error, "");
  EXPECT_EQ(host.opened, (std::vector<std::string>{"notes/a.txt", "b.txt", ""}));
  EXPECT_EQ(host.opened_after_output, 0);
  EXPECT_TRUE(host.committed);
  EXPECT_EQ(host.output_name, "out.pdf");
  EXPECT_EQ(PageCount(host.written), 4);
  EXPECT_NE(host.written.find("/Title(a.txt)"), std::string::npos);

  // More files than are held open from the check to their turn: the later ones open again.
  FakeHost many;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("f" + std::to_string(i));
    many.files[names.back()].contents = names.back();
  }
  EXPECT_EQ(converter::Run(names, many), ExitStatus::kOk);
  EXPECT_EQ(PageCount(many.written), 40);
  // Each opened for the check and once more to be scanned for its characters; the later ones,
  // beyond those held open from the check to their turn, again in their turn.
  int reopened = 0;
  for (const std::string& name : names) {
    const auto opens = std::count(many.opened.begin(), many.opened.end(), name);
    EXPECT_TRUE(opens == 2 || opens == 3) << name << " opened " << opens << " times";
    reopened += opens == 3;
  }
  EXPECT_GT(reopened, 0);
  EXPECT_LT(reopened, 40);

  FakeHost piped;
  piped.files[""].contents = "x";
  piped.files["a.txt"].contents = "y";
  EXPECT_EQ(converter::Run({"-", "a.txt"}, piped), ExitStatus::kOk);
  EXPECT_EQ(PageCount(piped.written), 2);
  EXPECT_EQ(piped.written.find("/Title"), std::string::npos);  // standard input has no name
}

TEST(Run, AnInputThatCannotBeOpenedStopsTheRunBeforeTheOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"a.txt", "missing.txt", "b.txt"},
       "text2pdf: cannot open 'missing.txt': No such file or directory\n"},
      {{"-o", "out.pdf", "gone.txt", "a.txt", "folder"},
       "text2pdf: cannot open 'gone.txt': No such file or directory\n"
       "text2pdf: cannot open 'folder': Is a directory\n"},
      {{"-o", "a.txt", "b.txt", "a.txt"},
       "text2pdf: 'a.txt' is an input file; write the PDF to another file\n"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.files["a.txt"].contents = "a\n";
    host.files["b.txt"].contents = "b\n";
    host.files["folder"].open_error = "Is a directory";
    EXPECT_EQ(converter::Run(c.args, host), ExitStatus::kFailure) << c.error;
    EXPECT_EQ(host.standard_error, c.error);
    EXPECT_FALSE(host.output_opened) << c.error;
    EXPECT_EQ(host.written, "");
  }
}

// Every way out of a run that shows the progress line clears it, and only a complete document is
// committed.
TEST(Run, EveryWayOutClearsTheProgressLineAndCommitsOnlyACompleteDocument) {
  struct Case {
    const char* what;
    bool write_fails, commit_fails, read_fails;
    ExitStatus status;
    std::string error;  // the line after the progress line
  };
  const std::vector<Case> cases = {
      {"done", false, false, false, ExitStatus::kOk, ""},
      {"write fails", true, false, false, ExitStatus::kFailure,
       "text2pdf: cannot write 'out.pdf': No space left on device\n"},
      {"commit fails", false, true, false, ExitStatus::kFailure,
       "text2pdf: cannot write 'out.pdf': Permission denied\n"},
      {"second input fails", false, false, true, ExitStatus::kFailure,
       "text2pdf: cannot read 'b.txt': I/O error\n"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.error_terminal = true;
    host.write_fails = c.write_fails;
    host.commit_fails = c.commit_fails;
    // Two inputs that say they are large, so that the line shows.
    host.files["a.txt"] = {std::string(600000, 'a'), "", 0, 50ull << 20};
    host.files["b.txt"] = {std::string(600000, 'b'), "", c.read_fails ? 300000u : 0u, 50ull << 20};
    EXPECT_EQ(converter::Run({"-o", "out.pdf", "a.txt", "b.txt"}, host), c.status) << c.what;
    const std::string& err = host.standard_error;
    ASSERT_EQ(err.rfind("\rtext2pdf: ", 0), 0u) << c.what << ": " << err;
    const std::size_t cleared = err.rfind('\r');
    ASSERT_NE(cleared, std::string::npos);
    EXPECT_EQ(err.substr(cleared + 1), c.error) << c.what;
    EXPECT_EQ(err[err.find_last_not_of(' ', cleared - 1)], '\r') << c.what << ": not blanked";
    EXPECT_EQ(host.open_line, 0u) << c.what;
    EXPECT_EQ(host.committed, c.status == ExitStatus::kOk && !c.commit_fails) << c.what;
    EXPECT_EQ(host.discarded, !host.committed) << c.what;
  }
}

TEST(Run, StandardInputFromTheTerminalSaysHowToEndIt) {
  const std::string line =
      "text2pdf: reading the text from the terminal; type Ctrl+D at the start of a line to end "
      "it\n";
  struct Case {
    std::vector<std::string> args;
    bool terminal;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, true, line},
      {{"a.txt", "-"}, true, line},
      {{"a.txt"}, true, ""},
      {{"-"}, false, ""},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.input_terminal = c.terminal;
    host.files["a.txt"].contents = "a";
    host.files[""].contents = "typed";
    EXPECT_EQ(converter::Run(c.args, host), ExitStatus::kOk);
    EXPECT_EQ(host.standard_error, c.error);
  }
}

TEST(Run, PaperWarningsOnlyWhenTheDefaultIsUsed) {
  const std::string warning = "text2pdf: unknown paper size 'b9' in PAPERSIZE; using letter\n";
  struct Case {
    std::vector<std::string> args;
    std::string error;
    const char* media_box;
  };
  const std::vector<Case> cases = {
      {{"a.txt"}, warning, "[0 0 612 792]"},
      {{"-x500", "a.txt"}, warning, "[0 0 500 792]"},  // the height is still the default's
      {{"-LEGAL", "a.txt"}, "", "[0 0 612 1008]"},
      {{"-x500", "-y600", "a.txt"}, "", "[0 0 500 600]"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.files["a.txt"].contents = "a";
    host.paper_settings = {{"PAPERSIZE", "b9", false}};
    EXPECT_EQ(converter::Run(c.args, host), ExitStatus::kOk);
    EXPECT_EQ(host.standard_error, c.error) << c.args[0];
    EXPECT_NE(host.written.find(c.media_box), std::string::npos) << c.args[0];
  }
}

// Compression whose every block fails, as when memory runs out.
class NoMemory final : public Compression {
 public:
  class Block final : public BlockCompressor {
   public:
    bool Compress(std::string_view, std::string*) override { return false; }
  };
  std::unique_ptr<BlockCompressor> NewBlockCompressor() override {
    return std::make_unique<Block>();
  }
  std::unique_ptr<StreamCompressor> NewStreamCompressor(
      std::function<void(std::string_view)> emit) override {
    return LibraryCompression().NewStreamCompressor(std::move(emit));
  }
};

// A failed compression ends the run with its own line and status 1; the earlier file that -o
// names is kept, as after any other failure.
TEST(Run, AFailedCompressionIsAFailure) {
  FakeHost host;
  host.files["a.txt"].contents = "text\n";
  NoMemory compression;
  EXPECT_EQ(converter::Run({"-o", "out.pdf", "a.txt"}, host, compression), ExitStatus::kFailure);
  EXPECT_EQ(host.standard_error, "text2pdf: cannot compress the document: not enough memory\n");
  EXPECT_FALSE(host.committed);
  EXPECT_TRUE(host.discarded);
}

}  // namespace
}  // namespace pageout::converter
