#include "core/link/Board.h"

namespace vantor {

std::string DevicePathForCom(int comPort) {
  if (comPort <= 0) return {};
  return "/dev/ttyS" + std::to_string(comPort - 1);
}

int ComNumberForDevicePath(std::string_view path) {
  constexpr std::string_view kPrefix = "/dev/ttyS";
  if (path.substr(0, kPrefix.size()) != kPrefix || path.size() == kPrefix.size()) return 0;
  long long n = 0;
  for (const char c : path.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
    if (n > 100000) return 0;
  }
  return static_cast<int>(n) + 1;
}

std::string ConnectionParameters::DevicePath() const {
  return portPath.empty() ? DevicePathForCom(comPort) : portPath;
}

}  // namespace vantor
