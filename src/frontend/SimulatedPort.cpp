#include "frontend/SimulatedPort.h"

#include "core/devices/DeviceCatalogue.h"
#include "sim/Simulator.h"

namespace vantor {

namespace {
constexpr const char* kPrefix = "sim:";
}

bool IsSimulatedPort(const std::string& port) { return port.rfind(kPrefix, 0) == 0; }

SimulatedPort::SimulatedPort() = default;
SimulatedPort::~SimulatedPort() = default;
SimulatedPort::SimulatedPort(SimulatedPort&&) noexcept = default;
SimulatedPort& SimulatedPort::operator=(SimulatedPort&&) noexcept = default;

std::string SimulatedPort::Start(const std::string& port) {
  const std::string device = IsSimulatedPort(port) ? port.substr(4) : port;
  if (FindDeviceByName(device) < 0) return "unknown simulated device '" + device + "'";
  tamko::sim::BoardConfig config;
  config.device = device;
  auto board = std::make_unique<tamko::sim::PtyBoard>(config);
  if (!board->Start()) return "cannot start the simulated board: " + board->LastError();
  board_ = std::move(board);
  return {};
}

std::string SimulatedPort::path() const { return board_ ? board_->SlavePath() : std::string(); }

}  // namespace vantor
