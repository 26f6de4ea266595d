#include "cli/StreamImages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "cli/CliTexts.h"
#include "core/images/ImageFiles.h"

namespace vantor::cli {

namespace {

// All of standard input, at most `limit` bytes; false (with `problem`) on a read error or more.
bool ReadStdin(std::size_t limit, std::vector<std::uint8_t>& out, Language language, std::string& problem) {
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      problem = Text(CliText::kStdinCannotRead, language, {std::strerror(errno)});
      return false;
    }
    if (out.size() + static_cast<std::size_t>(got) > limit) {
      problem = Text(CliText::kStdinTooLong, language, {std::to_string(limit)});
      return false;
    }
    out.insert(out.end(), buffer, buffer + got);
  }
}

}  // namespace

std::optional<ImageFormat> ParseFormatWord(const std::string& word) {
  if (word == "hex" || word == "eep") return ImageFormat::kIntelHex;
  if (word == "srec") return ImageFormat::kSRecord;
  if (word == "elf") return ImageFormat::kElf;
  if (word == "bin") return ImageFormat::kBinary;
  return std::nullopt;
}

bool ReadImageFromStdin(const Reporter& r, MemoryImage& image, std::optional<ImageFormat> format,
                        std::string& problem) {
  const Language language = r.language();
  problem.clear();
  std::vector<std::uint8_t> text;
  const std::size_t limit = format == ImageFormat::kBinary ? kMaxFileBytes : kMaxHexTextBytes;
  if (!ReadStdin(limit, text, language, problem)) return false;
  if (text.empty()) {
    problem = std::string(Text(CliText::kStdinEmpty, language));
    return false;
  }
  if (!format) {
    format = FormatByContent(std::span(text).first(std::min(text.size(), kFormatMarkBytes))).value_or(ImageFormat::kBinary);
    if (format == ImageFormat::kBinary && text.size() > kMaxFileBytes) {
      problem = Text(CliText::kStdinTooLong, language, {std::to_string(kMaxFileBytes)});
      return false;
    }
  }
  const auto cannotLoad = [&] {
    r.ShowError(r.Text(MessageId::kCannotLoadFile));
    return false;
  };
  DecodeMessages listener(r);
  std::vector<std::uint8_t> bytes;
  switch (*format) {
    case ImageFormat::kBinary:
      bytes = std::move(text);
      break;
    case ImageFormat::kElf: {
      ElfImage elf = ReadElfImage(text);
      if (!elf.ok()) {
        problem = Text(CliText::kStdinNotElf, language, {elf.ErrorText(language)});
        return false;
      }
      ReportElfSections(r, std::string(Text(CliText::kStandardInput, language)), elf);
      bytes = image.isEeprom() ? std::move(elf.eeprom) : std::move(elf.flash);
      break;
    }
    case ImageFormat::kIntelHex: {
      if (text[0] != ':') {
        r.ShowError(r.Text(MessageId::kErrorInHexFile));
        problem = std::string(Text(CliText::kNotIntelHex, language));
        return false;
      }
      HexDecodeResult hex = DecodeIntelHex(text, listener);
      listener.Show();
      if (hex.status == HexDecodeStatus::kRefused) {
        problem = Text(CliText::kChecksumRefused, language, {std::to_string(listener.checksumLine)});
        return false;
      }
      if (hex.status != HexDecodeStatus::kOk) return cannotLoad();
      bytes = std::move(hex.bytes);
      break;
    }
    case ImageFormat::kSRecord: {
      SRecordDecodeResult srec = DecodeSRecord(text, listener);
      listener.Show();
      switch (srec.status) {
        case SRecordDecodeStatus::kOk: bytes = std::move(srec.bytes); break;
        case SRecordDecodeStatus::kNotSRecord:
          problem = std::string(Text(CliText::kNotSRecord, language));
          return false;
        case SRecordDecodeStatus::kRefused:
          problem = Text(CliText::kChecksumRefused, language, {std::to_string(listener.checksumLine)});
          return false;
        case SRecordDecodeStatus::kBroken:
          problem = Text(CliText::kSRecordBroken, language, {std::to_string(listener.brokenLine)});
          return cannotLoad();
        case SRecordDecodeStatus::kOutOfMemory: return cannotLoad();
      }
      break;
    }
  }
  image.Assign(std::move(bytes), kUnspecified);
  return true;
}

bool WriteImageToStdout(const MemoryImage& image, ImageFormat format, std::string& problem) {
  int error = 0;
  const auto write = [&error](std::string_view piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()) return true;
    error = errno;
    return false;
  };
  const bool written = image.ReadBytes([&](std::span<const std::uint8_t> data) {
    switch (format) {
      case ImageFormat::kIntelHex: return EncodeIntelHex(data, write);
      case ImageFormat::kSRecord: return EncodeSRecord(data, write);
      case ImageFormat::kElf:
      case ImageFormat::kBinary: break;
    }
    return write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  });
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (written && error == 0 && !std::ferror(stdout)) return true;
  problem = std::strerror(error != 0 ? error : EIO);
  return false;
}

}  // namespace vantor::cli
