#include "cli/ImageCommands.h"

#include <cstdio>

#include "core/images/ImageFiles.h"

namespace vantor::cli {

namespace {

constexpr const char* kImageUsage =
    "usage: vantor-cli image info FILE [--eeprom]\n"
    "       vantor-cli image convert IN OUT [--eeprom]\n"
    "  Files named .bin are binary; other names are read as Intel HEX (or as binary when they are\n"
    "  not HEX) and written as Intel HEX for .hex / .eep (other names: asked, --yes / --no).\n"
    "  Without --eeprom the file is a Flash image (an odd length is padded with one 0xFF).\n";

int ImageUsage(const char* problem) {
  std::fprintf(stderr, "vantor-cli: %s\n%s", problem, kImageUsage);
  return 2;
}

}  // namespace

int RunImageCommand(Workspace& workspace, const Reporter& reporter, const std::vector<std::string>& args) {
  bool eeprom = false;
  std::vector<std::string> words;
  for (const std::string& a : args) {
    if (a == "--eeprom") {
      eeprom = true;
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return ImageUsage("image needs a subcommand");
  MemoryImage& image = workspace.Image(eeprom);
  const std::string& sub = words[0];
  if (sub == "info") {
    if (words.size() != 2) return ImageUsage("image info takes one FILE");
    if (!workspace.LoadFile(reporter, image, words[1])) return 1;
    reporter.Report(ImageStatusText(image, reporter.language()));
    return 0;
  }
  if (sub == "convert") {
    if (words.size() != 3) return ImageUsage("image convert takes IN and OUT");
    if (!workspace.LoadFile(reporter, image, words[1])) return 1;
    if (!workspace.SaveFile(reporter, image, words[2])) return 1;
    reporter.Report(ImageStatusText(image, reporter.language()));
    return 0;
  }
  return ImageUsage("image takes info or convert");
}

}  // namespace vantor::cli
