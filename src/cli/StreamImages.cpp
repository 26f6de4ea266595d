#include "cli/StreamImages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

std::optional<StreamFormat> ParseStreamFormat(const std::string& word) {
  if (word == "hex" || word == "eep") return StreamFormat::kIntelHex;
  if (word == "srec") return StreamFormat::kSRecord;
  if (word == "bin") return StreamFormat::kBinary;
  return std::nullopt;
}

bool ReadImageFromStdin(const Reporter& r, MemoryImage& image, std::optional<StreamFormat> format,
                        std::string& problem) {
  const Language language = r.language();
  problem.clear();
  std::vector<std::uint8_t> text;
  const std::size_t limit = format == StreamFormat::kBinary ? kMaxFileBytes : kMaxHexTextBytes;
  if (!ReadStdin(limit, text, language, problem)) return false;
  if (text.empty()) {
    problem = std::string(Text(CliText::kStdinEmpty, language));
    return false;
  }
  if (!format) {
    format = text[0] == ':' ? StreamFormat::kIntelHex : text[0] == 'S' ? StreamFormat::kSRecord : StreamFormat::kBinary;
    if (format == StreamFormat::kBinary && text.size() > kMaxFileBytes) {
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
    case StreamFormat::kBinary:
      bytes = std::move(text);
      break;
    case StreamFormat::kIntelHex: {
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
    case StreamFormat::kSRecord: {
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

bool WriteImageToStdout(const MemoryImage& image, StreamFormat format, std::string& problem) {
  int error = 0;
  const auto write = [&error](std::string_view piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()) return true;
    error = errno;
    return false;
  };
  const bool written = image.ReadBytes([&](std::span<const std::uint8_t> data) {
    switch (format) {
      case StreamFormat::kIntelHex: return EncodeIntelHex(data, write);
      case StreamFormat::kSRecord: return EncodeSRecord(data, write);
      case StreamFormat::kBinary: break;
    }
    return write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  });
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (written && error == 0 && !std::ferror(stdout)) return true;
  problem = std::strerror(error != 0 ? error : EIO);
  return false;
}

}  // namespace vantor::cli
