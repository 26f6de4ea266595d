// Steps the target commands share.
#pragma once

#include "core/link/BoardConnection.h"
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

// Connects for a target command at `baudCode`; after a failed connection the board is released
// (Disconnect closes the port whatever state the board is in). True when connected; the
// connection has reported its own errors otherwise.
inline bool ConnectTarget(Session& s, BoardConnection& board, int baudCode) {
  if (board.Connect(s.project, s.connection, baudCode)) return true;
  board.Disconnect();
  return false;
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
