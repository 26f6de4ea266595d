// Images through standard input and output: `program|verify flash|eeprom -` reads one,
// `read flash|eeprom -` writes one. Standard input is read whole into memory (a pipe cannot be
// read twice, and its first bytes tell the format), so no temporary file is needed.
#pragma once

#include <optional>
#include <string>

#include "core/host/Reporter.h"
#include "core/images/ImageFiles.h"
#include "core/images/MemoryImage.h"

namespace vantor::cli {

// The words of --format: "hex" and "eep" are Intel HEX, "srec" S-records, "elf" an ELF program,
// "bin" binary; nullopt for other words.
std::optional<ImageFormat> ParseFormatWord(const std::string& word);

// Reads the image from standard input in `format`, or without one in the format its first bytes
// say (FormatByContent: ELF, S-records, Intel HEX, else binary), and gives it to `image` (without a
// file name: nothing is ever written back to it). False when no image came: the decoder's messages
// went through `reporter`, and `problem` says what else there is to say (empty when they said it
// all).
bool ReadImageFromStdin(const Reporter& reporter, MemoryImage& image, std::optional<ImageFormat> format,
                        std::string& problem);

// Writes the image to standard output in `format` (not kElf). False with `problem` set when it
// could not be written whole.
bool WriteImageToStdout(const MemoryImage& image, ImageFormat format, std::string& problem);

}  // namespace vantor::cli
