#include "core/link/Board.h"

#include "core/project/SettingsStore.h"

namespace vantor {

std::string ConnectionParameters::DevicePath() const {
  return portPath.empty() ? DevicePathForCom(comPort) : portPath;
}

}  // namespace vantor
