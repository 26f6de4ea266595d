#include "cli/PortsCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/CliTexts.h"

namespace vantor::cli {

namespace {


constexpr LocalText kUsage{"vantor-cli: ports takes only --probe\nTry 'vantor-cli --help' for more information.\n",
                      "vantor-cli: команда ports принимает только --probe\n"
                      "Подробнее: 'vantor-cli --help'.\n"};
constexpr LocalText kNoneFound{
    "No serial devices found. A USB adapter appears as /dev/ttyUSB* or /dev/ttyACM*; try --port sim:ATmega8/8A for "
    "the simulated board.\n",
    "Последовательные порты не найдены. USB-адаптер появляется как /dev/ttyUSB* или /dev/ttyACM*; для "
    "имитатора платы попробуйте --port sim:ATmega8/8A.\n"};
constexpr LocalText kUsbSerial{"USB serial", "USB-serial"};
constexpr LocalText kSerialPort{"serial port", "последовательный порт"};
constexpr LocalText kNotProbed{"not probed", "не опрошен"};
constexpr LocalText kNoBoard{"no board", "нет платы"};
constexpr LocalText kNoFirmware{"board without firmware", "плата без прошивки"};
constexpr LocalText kBootLoader{"board in its boot loader (update its firmware)", "плата в загрузчике (обновите прошивку)"};
constexpr LocalText kOtherFirmware{"board with other firmware (version conflict)",
                              "плата с другой версией прошивки (конфликт версий)"};
constexpr LocalText kBusy{"busy (another program holds it)", "занят (его держит другая программа)"};
constexpr LocalText kCannotOpen{"cannot open: ", "не открывается: "};


// A column's value; "-" stands for nothing known, so that every line has all its columns.
std::string Column(const std::string& value) { return value.empty() ? "-" : value; }

std::string Product(const FoundPort& port, Language language) {
  if (port.usb && !port.usb->product.empty()) return port.usb->product;
  const std::string name = std::filesystem::path(port.device).filename().string();
  const bool usb = port.usb || name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
  if (!usb) return kSerialPort.In(language);
  std::string text = kUsbSerial.In(language);
  if (port.usb && !port.usb->vendorId.empty()) text += " " + port.usb->vendorId + ":" + port.usb->productId;
  return text;
}

}  // namespace

std::string AnswerText(const PortAnswer& answer, Language language) {
  switch (answer.kind) {
    case PortAnswer::Kind::kBoard: return answer.identification;
    case PortAnswer::Kind::kNoFirmware: return kNoFirmware.In(language);
    case PortAnswer::Kind::kBootLoader: return kBootLoader.In(language);
    case PortAnswer::Kind::kOtherFirmware: return kOtherFirmware.In(language);
    case PortAnswer::Kind::kNoBoard: return kNoBoard.In(language);
    case PortAnswer::Kind::kCannotOpen:
      if (answer.error == EBUSY) return kBusy.In(language);
      return std::string(kCannotOpen.In(language)) + std::strerror(answer.error);
  }
  return kNoBoard.In(language);
}

int RunPortsCommand(const std::vector<std::string>& args, Language language, const PortSearchPlaces& places,
                    const PortQuestion& probe) {
  bool probing = false;
  for (const std::string& arg : args) {
    if (arg != "--probe") {
      std::fputs(kUsage.In(language), stderr);
      return 2;
    }
    probing = true;
  }
  const std::vector<FoundPort> ports = FindSerialPorts(places);
  if (ports.empty()) {
    std::fputs(kNoneFound.In(language), stderr);
    return 1;
  }
  for (const FoundPort& port : ports) {
    const std::string maker = port.usb ? port.usb->manufacturer : "";
    const std::string serial = port.usb ? port.usb->serial : "";
    std::string line = port.path + "\t" + Column(maker) + "\t" + Product(port, language) + "\t" + Column(serial) +
                       "\t" + AccessText(port.access, language);
    if (probing) {
      // A port this user may not open is left alone: the access column already says why.
      line += "\t";
      line += port.access.ok ? AnswerText(AskPort(port.path, probe), language) : kNotProbed.In(language);
    }
    line += "\n";
    std::fputs(line.c_str(), stdout);
    // Probing takes a moment per port: each line shows as soon as it is known.
    if (probing) std::fflush(stdout);
  }
  return 0;
}

}  // namespace vantor::cli
