#include <cstdlib>
#include <fstream>
#include <string>

#include "converter/paper.h"

namespace pageout::converter {
namespace {

// A configuration file names its paper on its first lines; reading a few kilobytes keeps a
// PAPERCONF that names some large file from costing more.
constexpr std::streamsize kConfigurationLimit = 4096;

void AddFile(const std::string& path, std::vector<PaperSetting>* settings) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  std::string contents(static_cast<std::size_t>(kConfigurationLimit), '\0');
  file.read(contents.data(), kConfigurationLimit);
  contents.resize(static_cast<std::size_t>(file.gcount()));
  settings->push_back({path, std::move(contents), true});
}

}  // namespace

// Debian's paper tools look at the PAPERSIZE variable first, then at the file named by PAPERCONF,
// then at /etc/papersize.
std::vector<PaperSetting> SystemPaperSettings() {
  std::vector<PaperSetting> settings;
  if (const char* name = std::getenv("PAPERSIZE"); name != nullptr) {
    settings.push_back({"PAPERSIZE", name, false});
  }
  if (const char* path = std::getenv("PAPERCONF"); path != nullptr && *path != '\0') {
    AddFile(path, &settings);
  }
  AddFile("/etc/papersize", &settings);
  return settings;
}

}  // namespace pageout::converter
