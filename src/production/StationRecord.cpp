#include "production/StationRecord.h"

#include <unistd.h>

#include <optional>

#include "core/devices/DeviceCatalogue.h"
#include "core/link/BoardIdentity.h"
#include "core/localisation/MessageFormat.h"

namespace vantor {

std::string SerialNumbersText(const Outcome& r) {
  std::string text;
  const auto add = [&](const char* memory, const std::optional<SerialNumberGiven>& t) {
    if (!t) return;
    if (!text.empty()) text += ' ';
    text += FormatText("%s 0x%0*llX", memory, 2 * t->width, static_cast<unsigned long long>(t->number));
  };
  add("EEPROM", r.eepromSerial);
  add("Flash", r.flashSerial);
  return text;
}

std::string BoardSerialNumber(Board& board) {
  PortQuestion question;
  question.clock = &board.clock();
  question.timeout = board.link.timeout();
  question.identity = true;
  const PortAnswer answer = AskPort(board.link, board.connection.DevicePath(), question);
  if (!answer.serial) return {};
  std::string text;
  for (std::uint8_t b : *answer.serial) text += FormatText("%02X", b);
  return text;
}

ChipRecord MakeChipRecord(const Outcome& result, const std::string& port, const std::string& boardSerial,
                          double seconds) {
  ChipRecord line;
  line.time = RecordTime();
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) line.station = host;
  line.port = port;
  line.board = boardSerial;
  if (result.signature) {
    const Signature& sig = *result.signature;
    line.signature = FormatText("%02X %02X %02X", sig[0], sig[1], sig[2]);
  }
  line.chip = std::string(Device(result.device >= 0 ? result.device : 0).name);
  line.serial = SerialNumbersText(result);
  line.result = result.ok() ? "DONE" : "FAILED";
  line.step = FailedStepText(result);
  line.seconds = seconds;
  return line;
}

}  // namespace vantor
