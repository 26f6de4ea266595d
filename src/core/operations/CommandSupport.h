// Steps the target commands share.
#pragma once

#include "core/operations/Operation.h"
#include "core/session/Session.h"

namespace vantor {

// True (after reporting "Select COM port or click 'search board'" and the notice "No board
// specified") when no port is chosen; every target command stops there.
inline bool NoPortChosen(Session& s) {
  if (s.connection.PortChosen()) return false;
  s.Report(msg::kSelectComPort);
  s.ShowNotice(msg::kNoBoardSpecified);
  return true;
}

// Runs `op` in the host's progress display with `image` marked busy (its view draws it neutrally
// meanwhile); the operation's result.
inline int RunOnImage(Session& s, MemoryImage& image, Operation& op) {
  image.busy = true;
  image.RefreshView();
  const int result = s.host().RunOperation(op);
  image.busy = false;
  image.RefreshView();
  return result;
}

}  // namespace vantor
