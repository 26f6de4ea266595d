/*
 * Runs the image subcommands on a Workspace image with no board: --eeprom may stand anywhere among
 * the words and picks the EEPROM image instead of the Flash one, and the rest are the subcommand
 * and its files. info loads a file and reports its format and status; convert loads, reports the
 * format, saves, then reports the status. Usage problems print on stderr with the help hint and
 * give 2; a failed load or save gives 1 after the workspace's own message.
 */
#include "cli/ImageCommands.h"

#include <cstdio>

#include "cli/CliTexts.h"
#include "core/images/ImageFiles.h"

namespace vantor::cli {

namespace {

// A usage problem: one line, and where the help is.
int ImageUsage(const Reporter& reporter, const std::string& problem) {
  std::fprintf(stderr, "vantor-cli: %s\n%s\n", problem.c_str(),
               std::string(Text(CliText::kTryHelp, reporter.language())).c_str());
  return 2;
}

// "Format: Intel HEX": what the file was read as.
void ReportFormat(const Reporter& reporter, ImageFormat format) {
  const Language language = reporter.language();
  std::string name = FormatName(format);
  // S-records and binary get the command line's own localised words; other formats keep
  // FormatName's.
  if (format == ImageFormat::kSRecord) name = Text(CliText::kFormatSRecords, language);
  if (format == ImageFormat::kBinary) name = Text(CliText::kFormatBinary, language);
  reporter.Report(Text(CliText::kImageFormatRead, language, {name}));
}

}  // namespace

int RunImageCommand(Workspace& workspace, const Reporter& reporter, const std::vector<std::string>& args,
                    std::optional<ImageFormat> format) {
  bool eeprom = false;
  std::vector<std::string> words;
  for (const std::string& a : args) {
    if (a == "--eeprom") {
      eeprom = true;
    } else {
      words.push_back(a);
    }
  }
  const Language language = reporter.language();
  if (words.empty()) return ImageUsage(reporter, std::string(Text(CliText::kImageNeedsSubcommand, language)));
  MemoryImage& image = workspace.Image(eeprom);
  const std::string& sub = words[0];
  if (sub == "info") {
    if (words.size() != 2) return ImageUsage(reporter, std::string(Text(CliText::kImageInfoTakes, language)));
    // LoadFile overwrites this with the format the file was actually read in, which ReportFormat
    // then names.
    ImageFormat read = ImageFormat::kBinary;
    if (!workspace.LoadFile(reporter, image, words[1], format, &read)) return 1;
    ReportFormat(reporter, read);
    ReportImageStatus(reporter, image);
    return 0;
  }
  if (sub == "convert") {
    if (words.size() != 3) return ImageUsage(reporter, std::string(Text(CliText::kImageConvertTakes, language)));
    ImageFormat read = ImageFormat::kBinary;
    if (!workspace.LoadFile(reporter, image, words[1], format, &read)) return 1;
    ReportFormat(reporter, read);
    // The status is reported only once the save has succeeded.
    if (!workspace.SaveFile(reporter, image, words[2])) return 1;
    ReportImageStatus(reporter, image);
    return 0;
  }
  // Any other first word is named back in the usage problem.
  return ImageUsage(reporter, Text(CliText::kImageTakes, language, {sub}));
}

}  // namespace vantor::cli
