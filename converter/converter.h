// The text2pdf program: from its arguments to the exit status.
#pragma once

#include <string>
#include <vector>

#include "converter/compression.h"
#include "converter/host.h"

namespace pageout::converter {

enum class ExitStatus : int {
  kOk = 0,
  kFailure = 1,  // an input could not be opened or read, or the output not written
  kUsage = 2,    // an unknown option or a bad value
};

// Converts as the arguments say: every operand a file, in order, into one document. Each error
// goes to standard error as one line; nothing reaches standard output, and -o's file stays as it
// was, unless every input could be opened. A document that is not complete never replaces -o's
// file. SOURCE_DATE_EPOCH, when set to a number of seconds,
// stands in for the current time in the document's creation date, so that a build can reproduce
// its output byte for byte.
// The document's streams are compressed by `compression`.
ExitStatus Run(const std::vector<std::string>& args, Host& host,
               Compression& compression = LibraryCompression());

}  // namespace pageout::converter
