// The connection a target command makes, for the command's chip and project, with the reports a
// failure gets: the log, the status line and the notices, in the user's language. The frames are
// the link's (BoardConnection); this is where they are turned into words and reasons.
#pragma once

#include "core/host/Outcome.h"
#include "core/link/BoardConnection.h"

namespace vantor {

class CommandContext;

// The set-up frames for the context's chip and project.
TargetSetup TargetSetupFor(const CommandContext& c);

// Reports why a connection failed (log, status line, notice) and gives the reason.
Reason ReportConnectFailure(CommandContext& c, const ConnectResult& result);

class TargetConnection {
 public:
  explicit TargetConnection(CommandContext& c);
  TargetConnection(const TargetConnection&) = delete;
  TargetConnection& operator=(const TargetConnection&) = delete;

  // Connects for the command (reporting "Reset strobe" and "Connection accepted"); after a failure
  // it has reported why and released the board (when nothing released it yet). The step every
  // target command starts with.
  bool Connect(int baudCode);
  // The same, but a board that did not answer is left as it is (the port closes when this object
  // goes, without a word to the board).
  bool ConnectWithoutRelease(int baudCode);
  // Releases the board; false when it did not acknowledge. A line that hung up under the
  // command, or bytes the board sent nobody asked for, are said (once) as the reason.
  bool Disconnect();
  // Releases the board and says "Warning: incorrect disconnection." when it did not acknowledge.
  void DisconnectOrWarn();
  // Releases the board at the end of a command whose result is only as good as its exchange (a
  // read, a verify, a blank check). False, after saying why, when the board sent bytes nobody
  // asked for since the connection or did not acknowledge the release.
  bool DisconnectClean();

  BoardConnection& link() { return link_; }
  // Why the last Connect failed.
  Reason failure() const { return failure_; }

 private:
  CommandContext& c_;
  BoardConnection link_;
  Reason failure_ = Reason::kNone;
  std::size_t unaskedAtConnect_ = 0;
  bool troubleSaid_ = false;
  // Says why the exchange went wrong, when the line hung up or the board sent bytes unasked;
  // false when neither happened.
  bool SayTrouble();
};

}  // namespace vantor
